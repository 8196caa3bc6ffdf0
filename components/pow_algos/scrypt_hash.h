// The scrypt proof-of-work hash: scrypt (RFC 7914) with N = 1024, r = 1,
// p = 1 and a 32-byte output, the input serving as both password and salt.
//
// A batch goes through our own core (salsa20/8, BlockMix, ROMix), which runs
// several inputs side by side, one in each 32-bit lane of a vector: 8 with
// AVX2 where the processor has it (chosen at run time), else 4 with SSE2.
// One input alone goes through OpenSSL's EVP_PBE_scrypt, whose scalar core
// is faster for one than a vector with all lanes but one idle. The results
// are byte-identical either way; the tests and the fuzz target hold the
// core to OpenSSL.
//
// It has no failure: the parameters are fixed and valid. Safe from any
// thread; each thread that has hashed a batch keeps its own working memory
// (128 KiB per lane, 1 MiB in all) for its lifetime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/bytes.h"
#include "common/hash256.h"

namespace solvenby::pow_algos {

// One input. A caller with many inputs at hand gets several times the
// throughput from scrypt_hashes.
Hash256 scrypt_hash(ByteView input);

// out[i] = scrypt_hash(inputs[i]) for every i; `out` must be exactly as long
// as `inputs`. Hashes the inputs a full vector of lanes at a time.
void scrypt_hashes(std::span<const ByteView> inputs, std::span<Hash256> out);

// The vector widths of the core, for tests and benchmarks that hold each to
// the same results.
enum class ScryptKernel { sse2, avx2 };
bool scrypt_kernel_available(ScryptKernel kernel);
// scrypt_hashes with the given kernel, which must be available.
void scrypt_hashes_with(ScryptKernel kernel, std::span<const ByteView> inputs,
                        std::span<Hash256> out);

// The same core at other parameters, for the published test vectors, which
// use them: scrypt with r = 1, p = 1 and N = n (a power of two from 2 to
// 1024) of each input (password and salt alike) into dk_len bytes (a
// multiple of 32 up to 128), the outputs one after another in `out`
// (inputs.size() * dk_len bytes).
void scrypt_r1(ScryptKernel kernel, std::size_t n, std::span<const ByteView> inputs,
               std::size_t dk_len, std::span<std::uint8_t> out);

}  // namespace solvenby::pow_algos
