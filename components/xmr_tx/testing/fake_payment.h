// Test payments to a Monero wallet, made the way a sender makes them: a
// version-2 transaction (RingCT type BulletproofPlus, no proofs) whose
// outputs go to given (spend, view) public key pairs with the transaction
// key r, each with its view tag, encrypted amount and commitment; or a miner
// transaction with clear amounts. Only what the scanner reads is filled in.
#pragma once

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/keccak.h"
#include "xmr_tx/monero_scan.h"

namespace solvenby::xmr_tx::testing {

struct Recipient {
  Key32 spend{};  // B or D
  Key32 view{};   // A or C
  std::uint64_t amount = 0;
  bool subaddress = false;
};

// A scalar from a small number (never zero).
inline Secret small_scalar(std::uint64_t v) {
  Secret s(32);
  for (int i = 0; i < 8; ++i) s.data()[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return s;
}

// out = s * P, aborting the test program on a point libsodium refuses.
inline void mul(std::uint8_t* out, const std::uint8_t* s, const std::uint8_t* p) {
  if (crypto_scalarmult_ed25519_noclamp(out, s, p) != 0) std::abort();
}

inline Key32 point_of(const Secret& s) {
  Key32 p{};
  crypto_scalarmult_ed25519_base_noclamp(p.data(), s.data());
  return p;
}

struct PaymentOptions {
  std::uint64_t seed = 7;          // the transaction keys come from it
  bool additional_keys = false;    // one key per output (r_i * D_i or r_i * G)
  bool miner = false;              // clear amounts, RingCT type Null
  bool wrong_commitment = false;   // every commitment off by one
  bool drop_view_tags = false;     // outputs without view tags
  std::uint64_t unlock_time = 0;
};

inline Transaction pay(const std::vector<Recipient>& to, const PaymentOptions& o = {}) {
  Transaction tx;
  tx.prefix.version = 2;
  tx.prefix.unlock_time = o.unlock_time;
  tx.rct_type = o.miner ? RctType::Null : RctType::BulletproofPlus;
  if (o.miner) tx.prefix.inputs.push_back(InputGen{0});
  const Secret r = small_scalar(o.seed * 1000 + 1);
  // Main key: r*G, or r*D for a single subaddress recipient.
  Key32 main{};
  if (to.size() == 1 && to[0].subaddress && !o.additional_keys)
    mul(main.data(), r.data(), to[0].spend.data());
  else
    main = point_of(r);
  tx.prefix.extra.push_back(0x01);
  tx.prefix.extra.insert(tx.prefix.extra.end(), main.begin(), main.end());
  std::vector<Key32> additional;
  Bytes ecdh, commitments;
  for (std::size_t i = 0; i < to.size(); ++i) {
    Secret ri = o.additional_keys ? small_scalar(o.seed * 1000 + 2 + i) : r.clone();
    if (o.additional_keys) {
      Key32 k{};
      if (to[i].subaddress)
        mul(k.data(), ri.data(), to[i].spend.data());
      else
        k = point_of(ri);
      additional.push_back(k);
    }
    const Key32 d = *derivation(ri, to[i].view);
    const Key32 s = derivation_scalar(d, i);
    TxOutput out;
    Key32 sg = point_of(Secret(ByteView(s)));
    crypto_core_ed25519_add(out.key.data(), sg.data(), to[i].spend.data());
    if (!o.drop_view_tags) out.view_tag = view_tag(d, i);
    if (o.miner) out.amount = to[i].amount;
    tx.prefix.outputs.push_back(out);
    // amount XOR Keccak("amount" || s); C = mask*G + amount*H
    Bytes in(6 + 32);
    std::memcpy(in.data(), "amount", 6);
    std::memcpy(in.data() + 6, s.data(), 32);
    const auto pad = keccak::keccak256(in);
    for (int b = 0; b < 8; ++b) ecdh.push_back(static_cast<std::uint8_t>((to[i].amount >> (8 * b)) ^ pad[b]));
    Bytes min(15 + 32);
    std::memcpy(min.data(), "commitment_mask", 15);
    std::memcpy(min.data() + 15, s.data(), 32);
    const Key32 mask = hash_to_scalar(min);
    const std::uint64_t committed = to[i].amount + (o.wrong_commitment ? 1 : 0);
    Key32 mg = point_of(Secret(ByteView(mask))), ah{}, c{};
    const Secret a = small_scalar(committed);
    if (committed == 0) {
      c = mg;
    } else {
      mul(ah.data(), a.data(), commitment_base().data());
      crypto_core_ed25519_add(c.data(), mg.data(), ah.data());
    }
    commitments.insert(commitments.end(), c.begin(), c.end());
  }
  if (!additional.empty()) {
    tx.prefix.extra.push_back(0x04);
    tx.prefix.extra.push_back(static_cast<std::uint8_t>(additional.size()));
    for (const auto& k : additional) tx.prefix.extra.insert(tx.prefix.extra.end(), k.begin(), k.end());
  }
  if (!o.miner) {
    tx.blob.push_back(static_cast<std::uint8_t>(RctType::BulletproofPlus));
    tx.blob.push_back(0x10);  // the fee, a one-byte varint
    tx.blob.insert(tx.blob.end(), ecdh.begin(), ecdh.end());
    tx.blob.insert(tx.blob.end(), commitments.begin(), commitments.end());
    tx.base_len = tx.blob.size();
  }
  return tx;
}

}  // namespace solvenby::xmr_tx::testing
