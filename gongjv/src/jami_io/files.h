// Internal to the project: the cipher's file operations over endpoints that may be standard
// streams (their refusals, and the way they are written: reporter.h).
#pragma once

#include <string_view>

#include "budget.h"
#include "reporter.h"
#include "sources.h"

namespace gongjv::jami_detail {

// jami::encryptFile and jami::decryptFile over endpoints: either end may be a standard stream.
bool encrypt(const Endpoint& in, const Endpoint& out, Reporter& reporter);
bool decrypt(const Endpoint& in, const Endpoint& out, Reporter& reporter);
// Checks the envelope of an input (jami::isEncryptedFileValid, noting why it is not valid).
bool check(const Endpoint& in, Reporter& reporter);

}  // namespace gongjv::jami_detail
