#include "consensus/crypto/signatures.h"

#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <algorithm>
#include <atomic>

#include "consensus/crypto/secp_context.h"

namespace solvenby::signatures {

bool is_valid_compressed_key(const PublicKey& key) {
  if (key[0] != 0x02 && key[0] != 0x03) return false;
  secp256k1_pubkey pk;
  return secp256k1_ec_pubkey_parse(secp::context(), &pk, key.data(), key.size()) == 1;
}

bool verify_schnorr_xonly(ByteView xonly_key32, ByteView message, ByteView signature64) {
  if (xonly_key32.size() != 32 || signature64.size() != 64) return false;
  secp256k1_xonly_pubkey xonly;
  if (!secp256k1_xonly_pubkey_parse(secp::context(), &xonly, xonly_key32.data())) return false;
  return secp256k1_schnorrsig_verify(secp::context(), signature64.data(), message.data(),
                                     message.size(), &xonly) == 1;
}

SchnorrCheck verify_schnorr(const PublicKey& key, const Hash256& message,
                            const SchnorrSignature& signature) {
  if (key[0] != 0x02 && key[0] != 0x03) return SchnorrCheck::BadKey;
  // BIP-340 keys are the x coordinate alone: dropping the parity byte means
  // both encodings of one x verify the same signatures. Parsing the x
  // directly accepts exactly the keys a compressed parse would (x below the
  // field size and on the curve) and lifts the point once instead of twice.
  secp256k1_xonly_pubkey xonly;
  if (!secp256k1_xonly_pubkey_parse(secp::context(), &xonly, key.data() + 1))
    return SchnorrCheck::BadKey;
  if (!secp256k1_schnorrsig_verify(secp::context(), signature.data(), message.data(), 32, &xonly))
    return SchnorrCheck::BadSignature;
  return SchnorrCheck::Ok;
}

bool verify_ecdsa_compact(const PublicKey& key, const Hash256& message,
                          const std::array<std::uint8_t, 64>& signature) {
  if (key[0] != 0x02 && key[0] != 0x03) return false;
  secp256k1_pubkey pk;
  if (!secp256k1_ec_pubkey_parse(secp::context(), &pk, key.data(), key.size())) return false;
  secp256k1_ecdsa_signature sig;
  if (!secp256k1_ecdsa_signature_parse_compact(secp::context(), &sig, signature.data()))
    return false;
  // secp256k1_ecdsa_verify itself refuses a high-S signature; no
  // normalisation is done, so a malleated signature stays invalid.
  return secp256k1_ecdsa_verify(secp::context(), &sig, message.data(), &pk) == 1;
}

std::optional<ParsedKey> parse_key(const PublicKey& key) {
  if (key[0] != 0x02 && key[0] != 0x03) return std::nullopt;
  // A wallet's inputs, and its payments one after another, mostly share a
  // key: each thread keeps the last key it parsed, and the same x again
  // costs a comparison instead of a square root.
  struct LastKey {
    std::array<std::uint8_t, 32> x{};
    ParsedKey parsed{};
    bool set = false;
  };
  thread_local LastKey last;
  if (last.set && std::equal(last.x.begin(), last.x.end(), key.begin() + 1)) return last.parsed;
  // Parsing the x alone accepts exactly the keys a compressed parse would
  // (x below the field size and on the curve).
  ParsedKey parsed;
  if (!secp256k1_xonly_pubkey_parse(secp::context(), &parsed.point, key.data() + 1))
    return std::nullopt;
  std::copy(key.begin() + 1, key.end(), last.x.begin());
  last.parsed = parsed;
  last.set = true;
  return parsed;
}

bool verify_schnorr(const ParsedKey& key, const Hash256& message,
                    const SchnorrSignature& signature) {
  return secp256k1_schnorrsig_verify(secp::context(), signature.data(), message.data(), 32,
                                     &key.point) == 1;
}

void run_loop(const ParallelFor& parallel, std::size_t count,
              const std::function<void(std::size_t)>& body) {
  if (parallel) {
    parallel(count, body);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) body(i);
}

void run_pieces(const ParallelFor& parallel, std::size_t count, std::size_t piece,
                const std::function<void(std::size_t)>& body) {
  if (piece == 0) piece = 1;
  const std::size_t turns = (count + piece - 1) / piece;
  run_loop(parallel, turns, [&](std::size_t t) {
    const std::size_t end = std::min(count, (t + 1) * piece);
    for (std::size_t i = t * piece; i < end; ++i) body(i);
  });
}

std::optional<std::size_t> first_failure(std::span<const SchnorrJob> jobs,
                                         const ParallelFor& parallel) {
  auto verifies = [&](std::size_t i) {
    return verify_schnorr(jobs[i].key, jobs[i].message, jobs[i].signature);
  };
  if (!parallel) {
    for (std::size_t i = 0; i < jobs.size(); ++i)
      if (!verifies(i)) return i;
    return std::nullopt;
  }
  // Only ever lowered: a job is skipped only when a failure at or below its
  // index is known, so every job below the final answer has run.
  std::atomic<std::size_t> first{jobs.size()};
  parallel(jobs.size(), [&](std::size_t i) {
    if (i >= first.load(std::memory_order_relaxed) || verifies(i)) return;
    std::size_t seen = first.load(std::memory_order_relaxed);
    while (i < seen && !first.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
    }
  });
  const std::size_t found = first.load(std::memory_order_relaxed);
  if (found == jobs.size()) return std::nullopt;
  return found;
}

}  // namespace solvenby::signatures
