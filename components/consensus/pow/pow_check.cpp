/*
 * Decides whether a header carries enough work, either in its own hash or through a merged-mining
 * proof. check_header_pow picks the route from the proof: a merged proof is first held to the
 * rules on lane, nonce and size or seed, then checked against the lane's target, and a header
 * without one goes to check_native_pow. RandomX and KawPoW work is reached through the caller's
 * PowHooks, whose errors are passed back. The hash that met the target comes back as a PowResult,
 * which may be empty when a RandomX hook defers its check.
 */
#include "consensus/pow/pow_check.h"

#include <array>

#include "common/hashes.h"
#include "consensus/pow/aux_pow.h"
#include "consensus/pow/monero_proof.h"
#include "pow_algos/scrypt_hash.h"

namespace solvenby {

Result<PowResult, BlockError> PowHooks::randomx_check(const Hash256& seed, ByteView input,
                                                      const U256& target) {
  auto machine = randomx_machine(seed);
  if (!machine) return fail(std::move(machine).error());
  // A hook can succeed and still hand over a null pointer; that becomes a PowEngine error here
  // instead of a null dereference.
  if (!*machine) return fail(BlockError::pow_engine("a RandomX VM went missing"));
  const Hash256 h = (*machine)->hash(input);
  if (!pow::meets_target(h, true, target)) return fail(BlockError::insufficient_work());
  return PowResult{h};
}

Hash256 PowHooks::scrypt_hash(ByteView input) {
  return pow_algos::scrypt_hash(input);
}

namespace pow {

namespace {

constexpr std::uint8_t kLaneSha256d = 0;
constexpr std::uint8_t kLaneScrypt = 1;
constexpr std::uint8_t kLaneRandomx = 2;
constexpr std::uint8_t kLaneKawpow = 3;

// Version rules read only the low byte (a version of 261 counts as 5).
bool is_version5(const BlockHeader& h) {
  return (h.version & 0xFF) >= 5;
}

Result<PowResult, BlockError> check_kawpow(const BlockHeader& header, std::uint64_t height,
                                           const U256& target, PowHooks& hooks) {
  const Hash256 hh = kawpow_header_hash(header);
  const Hash256 claimed{header.extra};
  // The cheap check needs no epoch data, so a wrong or weak header never
  // makes the caller build or touch an epoch context.
  auto cheap = hooks.kawpow_hash_from_mix(height, hh, claimed, header.nonce);
  if (!cheap) return fail(BlockError::pow_engine(std::move(cheap).error()));
  if (!meets_target(*cheap, false, target)) return fail(BlockError::insufficient_work());
  // Epochs are counted by whole division: height 7499 belongs to epoch 0 and height 7500 to epoch
  // 1.
  auto context = hooks.kawpow_context(height / kKawpowEpochLength);
  if (!context) return fail(std::move(context).error());
  if (!*context) return fail(BlockError::pow_engine("a KawPow context went missing"));
  auto full = (*context)->hash(height, hh, header.nonce);
  if (!full) return fail(BlockError::pow_engine(std::move(full).error()));
  // The cheap hash took the mix from the header on its word. Only the full hash computes the mix
  // from the header hash, nonce and height, so without this comparison a made-up mix that happens
  // to give a low final hash would get through.
  if (full->mix != claimed) return fail(BlockError::bad_mix());
  if (!meets_target(full->final_hash, false, target)) return fail(BlockError::insufficient_work());
  return PowResult{full->final_hash};
}

}  // namespace

Hash256 work_hash(const BlockHeader& header, const Hash256& pow_result) {
  const Hash256 hh = header.hash();
  if (!is_version5(header)) return hh;
  // Layout: bytes 0 to 31 hold the header hash, byte 32 the lane, bytes 33 to 64 the proof-of-work
  // result. The fixed widths mean that no two different triples share a message.
  std::array<std::uint8_t, 65> msg{};
  std::copy(hh.bytes.begin(), hh.bytes.end(), msg.begin());
  msg[32] = header.algo;
  std::copy(pow_result.bytes.begin(), pow_result.bytes.end(), msg.begin() + 33);
  return hashes::tagged_hash("SLVB/work/v1", msg);
}

Hash256 kawpow_header_hash(const BlockHeader& header) {
  BlockHeader copy = header;
  // The nonce is passed to KawPoW separately and the mix in extra is an output of that hash, so
  // neither can be part of its input. The zeroing is done on a copy, leaving the caller's header
  // as it was.
  copy.nonce = 0;
  copy.extra = {};
  return copy.hash();
}

Result<Hash256, BlockError> scrypt_pow_hash(ByteView input) {
  // The engine's scrypt scales across threads (libsodium's maps 128 KiB on
  // every call and serialises when many threads verify at once).
  return pow_algos::scrypt_hash(input);
}

void scrypt_pow_hashes(std::span<const ByteView> inputs, std::span<Hash256> out) {
  pow_algos::scrypt_hashes(inputs, out);
}

Result<PowResult, BlockError> check_native_pow(const BlockHeader& header, std::uint64_t height,
                                               const Hash256& native_seed, PowHooks& hooks,
                                               const NetworkParams& params) {
  // This comes before any hashing, so an unknown lane or bad bits cost no engine work, and the
  // switch below sees only lanes that passed.
  const U256 target = SOLVENBY_TRY(lane_target(header.bits, header.algo, params));
  Hash256 h;
  switch (header.algo) {
    case kLaneSha256d:
      h = header.hash();
      break;
    case kLaneScrypt: {
      const auto enc = header.encode();
      h = hooks.scrypt_hash(enc);
      break;
    }
    case kLaneRandomx: {
      if (header.extra != native_seed.bytes) return fail(BlockError::bad_seed());
      const auto enc = header.encode();
      // The hook's answer is returned as it stands, because a deferred check has no hash to
      // compare here. The input is a view of the local encoding, so a hook that records it for
      // later must copy the bytes.
      return hooks.randomx_check(native_seed, enc, target);
    }
    case kLaneKawpow:
    default:  // lane_target has refused every byte above 3
      return check_kawpow(header, height, target, hooks);
  }
  // Only the sha256d and scrypt lanes reach this point; the other two compare with the target on
  // their own paths. Of these two, scrypt alone is read little-endian.
  if (!meets_target(h, header.algo == kLaneScrypt, target)) {
    return fail(BlockError::insufficient_work());
  }
  return PowResult{h};
}

Result<PowResult, BlockError> check_header_pow(const BlockHeader& header, const PowProof& proof,
                                               std::uint64_t height, const Hash256& native_seed,
                                               const SeedState& seeds, PowHooks& hooks,
                                               const NetworkParams& params) {
  if (const AuxPow* aux = proof.aux_pow()) {
    if (header.algo > kLaneScrypt) return fail(BlockError::proof_not_allowed(header.algo));
    if (header.nonce != 0) return fail(BlockError::merged_nonce());
    // encoded_size leaves out the one-byte proof kind, so a payload exactly at the cap would be
    // one byte over with it; hence >= and not >.
    if (aux->encoded_size() >= auxpow::kMaxProofBytes) {
      return fail(BlockError::bad_aux_pow("the proof is over 101,000 bytes"));
    }
    if (is_version5(header) && !aux->parent_hash.is_zero()) {
      return fail(BlockError::bad_aux_pow("parent_hash must be zero"));
    }
    const U256 target = SOLVENBY_TRY(lane_target(header.bits, header.algo, params));
    const Hash256 parent =
        SOLVENBY_TRY(AuxPow::check(*aux, header.hash(), auxpow::kSlvbChainId, header.algo, target));
    return PowResult{parent};
  }
  if (const MoneroProof* monero = proof.monero()) {
    if (header.algo != kLaneRandomx) return fail(BlockError::proof_not_allowed(header.algo));
    if (header.nonce != 0) return fail(BlockError::merged_nonce());
    const Hash256 seed{header.extra};
    // The native seed needs no admission. Any other seed must be admitted at this height before
    // the parent is checked or hashed; only the refusal matters, so the admitted value is dropped.
    if (seed != native_seed) (void)SOLVENBY_TRY(seeds.admit(seed, height));
    const U256 target = SOLVENBY_TRY(lane_target(header.bits, kLaneRandomx, params));
    const Bytes blob =
        SOLVENBY_TRY(MoneroProof::check(*monero, header.hash(), monero::chain_id(params.magic)));
    // The work is the parent's: the hook hashes the rebuilt parent blob, not this header, yet
    // under the seed and target that this header names.
    return hooks.randomx_check(seed, blob, target);
  }
  return check_native_pow(header, height, native_seed, hooks, params);
}

Result<void, BlockError> grind_nonce(BlockHeader& header, const NetworkParams& params,
                                     std::uint64_t max_tries) {
  // Only regtest targets are trivial enough to grind on a caller's thread.
  if (params.network != Network::regtest) return fail(BlockError::bad_bits());
  const std::uint64_t start = header.nonce;
  for (std::uint64_t i = 0; i < max_tries; ++i) {
    // The sum is unsigned and wraps, so a start at the largest nonce goes on with 0. With
    // max_tries 0 the loop is skipped and the result is InsufficientWork.
    header.nonce = start + i;
    auto r = check_hash_bits(header.hash(), header.bits, params);
    if (r) return {};
    // A new nonce cannot mend bad bits, so such an error ends the search at once, with the
    // starting nonce put back.
    if (r.error().kind != BlockError::Kind::InsufficientWork) {
      header.nonce = start;
      return r;
    }
  }
  header.nonce = start;
  return fail(BlockError::insufficient_work());
}

}  // namespace pow
}  // namespace solvenby
