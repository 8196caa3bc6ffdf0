// The header proof-of-work check of the four lanes, native and merged, the
// work hash that binds a header to its proof-of-work result, and the nonce
// grinder of the regression-test network.
//
// Lanes and what they hash (a hash meets a target when, read in the lane's
// byte order, it is at most the target):
//   0 sha256d  SHA-256d of the 217-byte header, big-endian; or an AuxPow
//   1 scrypt   scrypt N=1024 r=1 p=1 of the 217 bytes, little-endian; or an AuxPow
//   2 randomx  RandomX of the 217 bytes under the seed in `extra`,
//              little-endian (through the hooks); or a MoneroProof
//   3 kawpow   KawPoW of the header hash (nonce and extra zeroed), the nonce
//              and the height, big-endian, its mix carried in `extra`
// Merged parents' hashes are read little-endian (by the proofs' checks).
//
// Engines are reached only through PowHooks. Every function is pure apart
// from the hook calls and safe from any thread the hooks allow.
#pragma once

#include <cstdint>
#include <span>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"
#include "consensus/pow/pow.h"
#include "consensus/pow/pow_hooks.h"
#include "consensus/pow/pow_proof.h"
#include "consensus/pow/randomx_seeds.h"
#include "consensus/primitives/block_header.h"

namespace solvenby::pow {

inline constexpr std::uint64_t kKawpowEpochLength = 7500;

// The header hash for headers whose version's low byte is below 5; from 5
// on, tagged_hash("SLVB/work/v1", header hash || lane byte || pow_result).
Hash256 work_hash(const BlockHeader& header, const Hash256& pow_result);

// SHA-256d of the header's encoding with nonce 0 and extra all zero.
Hash256 kawpow_header_hash(const BlockHeader& header);

// scrypt (N = 1024, r = 1, p = 1, 32 bytes) of `input`, used as password
// and salt. Error: PowEngine when the library refuses to run.
Result<Hash256, BlockError> scrypt_pow_hash(ByteView input);

// out[i] = the scrypt hash of inputs[i] for every i (`out` exactly as long
// as `inputs`), hashed several at a time: for a caller with many headers at
// hand, several times the throughput of one call each.
void scrypt_pow_hashes(std::span<const ByteView> inputs, std::span<Hash256> out);

// The check of a header without a merged-mining proof at `height`, whose
// native RandomX seed is `native_seed`; a scrypt header's hash comes from
// hooks.scrypt_hash. Errors: BadAlgo, BadBits,
// InsufficientWork, BadSeed (a RandomX header naming any other seed), BadMix,
// PowEngine, and whatever the hooks answer.
Result<PowResult, BlockError> check_native_pow(const BlockHeader& header, std::uint64_t height,
                                               const Hash256& native_seed, PowHooks& hooks,
                                               const NetworkParams& params);

// The check of a header with its proof. No proof: check_native_pow. An
// AuxPow: lane 0 or 1 only (ProofNotAllowed), nonce 0 (MergedNonce), under
// 101,000 bytes and, from version 5, a zero parent hash (BadAuxPow), then
// the lane target and AuxPow::check. A MoneroProof: lane 2 only, nonce 0, a
// non-native seed admitted by `seeds` at `height` (SeedNotAllowed), the lane
// target, MoneroProof::check, then the hooks' RandomX check of the parent's
// hashing blob under the header's seed.
Result<PowResult, BlockError> check_header_pow(const BlockHeader& header, const PowProof& proof,
                                               std::uint64_t height, const Hash256& native_seed,
                                               const SeedState& seeds, PowHooks& hooks,
                                               const NetworkParams& params);

// Mines a regression-test header: tries the header's nonce, then nonce + 1,
// + 2, ... (wrapping), at most `max_tries` nonces in all, until its SHA-256d
// hash passes check_hash_bits (whatever the lane). On success the header
// holds the winning nonce; on failure its nonce is unchanged. Errors:
// BadBits for bad bits or any network other than regtest (nothing is
// hashed), InsufficientWork when the tries run out.
Result<void, BlockError> grind_nonce(BlockHeader& header, const NetworkParams& params,
                                     std::uint64_t max_tries);

}  // namespace solvenby::pow
