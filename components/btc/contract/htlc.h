// Htlc: the hash-time-locked swap contract, a P2WSH output whose witness
// script lets the claim key take the coins with a 32-byte secret whose
// SHA-256 is the contract's hash, and the refund key take them back once
// the timelock has passed. The witness script is assembled directly:
//
//   <claim key> OP_CHECKSIG
//   OP_NOTIF <refund key> OP_CHECKSIGVERIFY <n> OP_CLTV (After) | OP_CSV (Older)
//   OP_ELSE OP_SIZE <0x20> OP_EQUALVERIFY OP_SHA256 <hash> OP_EQUAL
//   OP_ENDIF
//
// It also builds, signs and replaces the claim and refund spends, matches
// the funding output and reads a revealed secret out of a spend. Signing
// goes through an HtlcSigner, which holds the one swap key (the wallet's
// key code makes it); the contract computes every hash, check and witness.
// An Htlc is a plain value; every function here is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "btc/address/address_errors.h"
#include "btc/primitives/bip32.h"
#include "btc/primitives/transaction.h"
#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "common/secret.h"

namespace solvenby::btc {

struct HtlcError {
  enum class Kind : std::uint8_t {
    SecretLength,
    SecretMismatch,
    TimelockRange,
    SameKeys,
    WrongKey,
    BadSecretKey,
    FeeRateRange,
    FeeTooHigh,
    AmountTooSmall,
    NoFundingOutput,
    FundedTwice,
    WrongAmount,
    ForeignFunding,
    BadAddress,
    BuildFailed,
    SignFailed,
    NotReplaceable,
    ReplacementFee,
  };
  Kind kind = Kind::BuildFailed;
  // SecretLength: the length; FeeTooHigh: fee, allowed; WrongAmount:
  // agreed, held; ReplacementFee: the minimum rate in sat/kwu (first).
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  bool claim_role = true;    // WrongKey: "claim" or "refund"
  BtcAddressError address;   // BadAddress

  static HtlcError of(Kind k) {
    HtlcError e;
    e.kind = k;
    return e;
  }
  std::string text() const;
  bool operator==(const HtlcError&) const = default;
};

struct HtlcTimelock {
  enum class Form : std::uint8_t { After, Older };
  Form form = Form::After;
  std::uint32_t value = 0;  // After: a block height; Older: a block count

  static HtlcTimelock after(std::uint32_t height) { return {Form::After, height}; }
  static HtlcTimelock older(std::uint32_t blocks) { return {Form::Older, blocks}; }
  bool operator==(const HtlcTimelock&) const = default;
};

struct HtlcTerms {
  HtlcTimelock timelock;
  Hash256 hash;  // SHA-256 of the secret, in byte order
  PublicKey claim_key{};
  PublicKey refund_key{};
  bool operator==(const HtlcTerms&) const = default;
};

struct HtlcFunding {
  Bytes script_pubkey;
  std::uint64_t value = 0;
  OutPoint outpoint;
  bool operator==(const HtlcFunding&) const = default;
};

// The holder of one swap key.
class HtlcSigner {
 public:
  virtual ~HtlcSigner() = default;
  virtual const PublicKey& public_key() const = 0;
  // A DER ECDSA signature of `hash`: RFC 6979 nonce, ground to a low R
  // (a counter as extra nonce data, 1, 2, ...), low S. Nothing on failure.
  virtual std::optional<Bytes> sign(const Hash256& hash) const = 0;
};

inline constexpr std::uint64_t kMinFeeRate = 250;      // sat per 1000 weight units
inline constexpr std::uint64_t kMaxFeeRate = 250'000;  // 1000 sat/vB
inline constexpr std::uint32_t kSpendSequence = 0xfffffffd;

class Htlc {
 public:
  // SameKeys, then TimelockRange.
  static Result<Htlc, HtlcError> make(const HtlcTerms& terms, BtcNetwork network);

  const HtlcTerms& terms() const { return terms_; }
  BtcNetwork network() const { return network_; }
  // wsh(andor(pk(C),sha256(H),and_v(v:pk(R),after(n)|older(n)))), no checksum.
  std::string descriptor_text() const;
  Bytes witness_script() const;  // 114 to 118 bytes
  Bytes script_pubkey() const;   // OP_0 <sha256(witness script)>
  Result<std::string, HtlcError> address() const;

  // The secret revealed by any input whose last witness item is this
  // contract's witness script: its first 32-byte item hashing to the hash.
  std::optional<Secret> find_secret(const std::vector<TxIn>& inputs) const;
  // The same test on the inputs that spend `outpoint` only.
  std::optional<Secret> find_secret_spending(const std::vector<TxIn>& inputs,
                                             const OutPoint& outpoint) const;

  // The weight of the larger of the two satisfactions (with its script).
  std::uint64_t max_satisfaction_weight() const;

  Result<Transaction, HtlcError> claim_tx(const HtlcFunding& funding, ByteView destination,
                                          std::uint64_t fee_rate, const Secret& secret,
                                          const HtlcSigner& key) const;
  Result<Transaction, HtlcError> refund_tx(const HtlcFunding& funding, ByteView destination,
                                           std::uint64_t fee_rate, const HtlcSigner& key) const;
  Result<Transaction, HtlcError> bump_claim(const Transaction& earlier, const HtlcFunding& funding,
                                            std::uint64_t fee_rate, const Secret& secret,
                                            const HtlcSigner& key) const;
  Result<Transaction, HtlcError> bump_refund(const Transaction& earlier,
                                             const HtlcFunding& funding, std::uint64_t fee_rate,
                                             const HtlcSigner& key) const;
  Result<HtlcFunding, HtlcError> match_funding(const Transaction& tx,
                                               std::uint64_t agreed) const;

  // The fee a claim or refund to `destination` pays at `fee_rate` (sat per
  // 1000 weight units), rounded up; none when it overflows.
  std::optional<std::uint64_t> spend_fee(ByteView destination, std::uint64_t fee_rate) const;

  // The common builder: a claim when `secret` is given, else a refund.
  Result<Transaction, HtlcError> sign_spend(const HtlcFunding& funding, ByteView destination,
                                            std::uint64_t fee_rate, const HtlcSigner& key,
                                            const Secret* secret) const;
  // The BIP-143 hash of input 0 with the witness script as script code.
  std::optional<Hash256> spend_sighash(const Transaction& unsigned_spend,
                                       std::uint64_t funding_value) const;

 private:
  Htlc(HtlcTerms terms, BtcNetwork network) : terms_(terms), network_(network) {}
  Result<void, HtlcError> check_replaced_spend(const Transaction& earlier,
                                               const HtlcFunding& funding) const;

  HtlcTerms terms_;
  BtcNetwork network_ = BtcNetwork::Bitcoin;
};

namespace htlc {

// Exactly 32 bytes, else SecretLength with the length.
Result<Secret, HtlcError> parse_secret(ByteView bytes);
// Non-zero and below the group order, else BadSecretKey.
Result<Secret, HtlcError> parse_secret_key(ByteView bytes);
// The minimal push of a script number (OP_1..OP_16 for 1..16).
Bytes script_number_push(std::int64_t n);
// min(max(floor(2 * payout / 100), 100,000), payout).
std::uint64_t fee_ceiling(std::uint64_t payout);
// The replace-by-fee rule against the spend replaced.
Result<void, HtlcError> check_replacement_fee(const Transaction& earlier,
                                              const Transaction& replacement,
                                              std::uint64_t funding_value,
                                              std::uint64_t fee_rate);

}  // namespace htlc

// The payloads of the outputs that are OP_RETURN alone or with one push.
std::vector<Bytes> op_return_payloads(const std::vector<TxOut>& outputs);

}  // namespace solvenby::btc
