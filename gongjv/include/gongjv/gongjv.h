// gongjv: the utility library. The console toolkit (console.h) and the
// keyless text cipher, class jami (jami.h), and its envelopes over files, descriptors and
// streams with progress and refusals as values (jami_io.h).
#pragma once

#include "gongjv/console.h"
#include "gongjv/jami.h"
#include "gongjv/jami_io.h"
