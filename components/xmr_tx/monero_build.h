// Building and signing a Monero payment: one payee output and one change
// output to the wallet's primary address, in the form the chain takes
// since view tags came in (transaction version 2, RingCT type 6: CLSAG
// ring signatures and one aggregated Bulletproofs+ proof).
//
// The transaction key r is fresh; the extra field carries R (r*G, or r*D
// for a subaddress payee, whose derivation is then 8 r C) and an encrypted
// payment id (the integrated payee's, else zeros, as wallets write for two
// outputs). Output i to a payee with derivation d has the key
// Hs(d || i) G + spend key, the view tag of (d, i), the commitment mask
// Hs("commitment_mask" || Hs(d || i)) and the amount XORed with
// Keccak("amount" || Hs(d || i)); the change output's derivation is 8 a R,
// as the wallet's own scan computes it. The two outputs are put in a random
// order. Inputs are written in descending order of their key images, as
// the chain demands; each input's pseudo-output has a random mask, the last
// one's chosen so that the pseudo-outputs add up to the outputs'
// commitments plus fee*H.
//
// The fee is fee_per_weight times the transaction's weight (its size, for
// two outputs), rounded up to a multiple of fee_mask, found by writing the
// transaction until its size no longer changes.
//
// Secrets (one-time keys, masks, r, the view key) arrive in Secret buffers
// and working copies are wiped; they never enter a failure text. Every
// random draw comes from the caller's source, so a fixed source gives the
// same bytes. Pure functions, safe on any thread at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/random.h"
#include "common/result.h"
#include "common/secret.h"
#include "xmr_tx/clsag.h"
#include "xmr_tx/monero_crypto.h"
#include "xmr_tx/monero_tx.h"

namespace solvenby::xmr_tx {

inline constexpr std::size_t kRingSize = 16;
inline constexpr std::size_t kMaxInputs = 16;

// One input: its ring (ascending global index) with the real member's
// place, and the real output's one-time secret x, commitment mask and
// amount.
struct SpendInput {
  std::vector<std::uint64_t> offsets;  // the first absolute, then differences
  std::vector<RingMember> ring;
  std::size_t real = 0;
  Secret secret;
  Secret mask;
  std::uint64_t amount = 0;
};

struct Payee {
  Key32 spend_public{};
  Key32 view_public{};
  bool subaddress = false;
  std::optional<std::array<std::uint8_t, 8>> payment_id;  // integrated addresses
};

struct PaymentRequest {
  std::vector<SpendInput> inputs;
  Payee payee;
  std::uint64_t amount = 0;
  // The wallet's primary address, and its view secret for the change
  // output's derivation.
  Key32 change_spend_public{};
  const Secret* change_view = nullptr;
  std::uint64_t fee_per_weight = 0;
  std::uint64_t fee_mask = 10'000;
};

struct BuiltPayment {
  Bytes blob;  // the whole transaction as the daemon takes it
  Hash32 hash{};
  std::vector<Key32> key_images;  // in the order of the request's inputs
  std::uint64_t fee = 0;
  std::uint64_t change = 0;
  std::uint64_t weight = 0;
};

struct BuildFailure {
  enum class Kind : std::uint8_t {
    NotCovered,  // the inputs do not cover the amount and the fee
    Invalid,     // anything else; `text` says what
  };
  Kind kind = Kind::Invalid;
  std::string text;
};

// The fee of a transaction of `weight` at the rate: weight * rate rounded
// up to a multiple of mask (128-bit product; nothing when it passes 2^64).
std::optional<std::uint64_t> fee_for_weight(std::uint64_t weight, std::uint64_t fee_per_weight,
                                            std::uint64_t fee_mask);

Result<BuiltPayment, BuildFailure> build_payment(const PaymentRequest& request, const RandomSource& rng);

// The message every CLSAG of a RingCT type-6 transaction signs:
// Keccak(prefix hash || Keccak(RingCT base) || Keccak(the proof's A, A1, B,
// r1, s1, d1, L.., R..)), for a transaction read from its bytes.
std::optional<Hash32> signing_message(const Transaction& tx);

}  // namespace solvenby::xmr_tx
