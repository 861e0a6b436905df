/// @file gongjv.h
/// @brief gongjv (工具, gōngjù, "tools"): the utility library. The console
/// toolkit (console.h), the keyless text cipher, class gongjv::jami (jami.h), and
/// its envelopes over files, descriptors and streams with progress and refusals
/// as values (jami_io.h).
///
/// Define `GONGJV_NO_GLOBAL_NAMES` before including to keep every name inside
/// `namespace gongjv` (no unqualified `cd`, `jami`, …).
#pragma once

#include "gongjv/console.h"
#include "gongjv/jami.h"
#include "gongjv/jami_io.h"
