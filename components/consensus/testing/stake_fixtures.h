// Small generated stake sets for the stake, vote and reward tests.
#pragma once

#include <cstdint>
#include <vector>

#include "common/hashes.h"
#include "consensus/stake/stake.h"

namespace solvenby::testing_stakes {

inline Hash256 filled(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

inline PublicKey key_of(std::uint32_t n) {
  PublicKey k{};
  k[0] = 0x02;
  for (int i = 0; i < 4; ++i) k[1 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return k;
}

// Entry n: a txid derived from n, index n % 3, the given amount, its own
// voting key key_of(n) and a reward lock of its own.
inline StakeEntry make_entry(std::uint32_t n, std::uint64_t amount, std::uint64_t height = 0) {
  StakeEntry e;
  std::uint8_t seed[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                          static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  e.outpoint.txid = hashes::sha256(ByteView(seed, 4));
  e.outpoint.index = n % 3;
  e.amount = amount;
  e.lock = filled(0x10);
  e.voting_key = key_of(n);
  e.effective_voting_key = e.voting_key;
  e.reward_lock = hashes::sha256(ByteView(seed, 4));
  e.reward_lock.bytes[0] ^= 0xff;
  e.height = height;
  return e;
}

inline std::vector<StakeEntry> make_entries(std::uint32_t count, std::uint64_t amount) {
  std::vector<StakeEntry> v;
  for (std::uint32_t i = 0; i < count; ++i) v.push_back(make_entry(i, amount + i));
  return v;
}

}  // namespace solvenby::testing_stakes

#include <secp256k1.h>

namespace solvenby::testing_stakes {

// Signs with libsecp256k1 (always low S) for the rule tests; key n has the
// secret 0x42 00 .. 00 n.
struct Signer {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  Signer() = default;
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;
  ~Signer() { secp256k1_context_destroy(ctx); }

  static std::array<std::uint8_t, 32> secret(std::uint32_t n) {
    std::array<std::uint8_t, 32> s{};
    s[0] = 0x42;
    s[28] = static_cast<std::uint8_t>(n >> 24);
    s[29] = static_cast<std::uint8_t>(n >> 16);
    s[30] = static_cast<std::uint8_t>(n >> 8);
    s[31] = static_cast<std::uint8_t>(n);
    return s;
  }
  PublicKey key(std::uint32_t n) const {
    secp256k1_pubkey pk;
    auto s = secret(n);
    if (!secp256k1_ec_pubkey_create(ctx, &pk, s.data())) return {};
    PublicKey out;
    std::size_t len = out.size();
    secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &pk, SECP256K1_EC_COMPRESSED);
    return out;
  }
  std::array<std::uint8_t, 64> sign(std::uint32_t n, const Hash256& hash) const {
    secp256k1_ecdsa_signature sig;
    auto s = secret(n);
    std::array<std::uint8_t, 64> out{};
    if (!secp256k1_ecdsa_sign(ctx, &sig, hash.data(), s.data(), nullptr, nullptr)) return out;
    secp256k1_ecdsa_signature_serialize_compact(ctx, out.data(), &sig);
    return out;
  }
};

}  // namespace solvenby::testing_stakes
