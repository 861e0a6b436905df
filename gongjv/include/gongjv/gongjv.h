/// @file gongjv.h
/// @brief gongjv (工具, gōngjù, "tools"): the utility library. The console
/// toolkit (console.h) and the keyless text cipher, class gongjv::jami (jami.h).
///
/// Define `GONGJV_NO_GLOBAL_NAMES` before including to keep every name inside
/// `namespace gongjv` (no unqualified `cd`, `jami`, …).
#pragma once

#include "gongjv/console.h"
#include "gongjv/jami.h"
