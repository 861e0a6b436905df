// gongjv: the utility library. The console toolkit (console.h) and the
// keyless text cipher, class jami (jami.h).
#pragma once

#include "gongjv/console.h"
#include "gongjv/jami.h"
