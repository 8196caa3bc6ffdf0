// The scrypt proof-of-work hash: scrypt (RFC 7914) with N = 1024, r = 1,
// p = 1 and a 32-byte output, the input serving as both password and salt.
//
// It has no failure: the parameters are fixed and valid. Safe from any
// thread; each call uses its own 128 KiB working memory.
#pragma once

#include "common/bytes.h"
#include "common/hash256.h"

namespace solvenby::pow_algos {

Hash256 scrypt_hash(ByteView input);

}  // namespace solvenby::pow_algos
