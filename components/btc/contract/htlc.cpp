/*
 * Turns swap terms into a fixed witness script and builds the signed transactions that spend an
 * output locked to it. The script, its address and each signature hash are recomputed from the
 * terms on demand, so the funding output, the signature and the secret search all depend on
 * witness_script() giving the same bytes. A spend starts in claim_tx or refund_tx, which check the
 * key (and for a claim the secret), then goes through sign_spend for lock fields, fee, payout,
 * signature and witness, in that order. The bump functions rerun that path towards the earlier
 * spend's destination and then apply the replacement fee rule. Failures come back as HtlcError
 * values.
 */
#include "btc/contract/htlc.h"

#include <secp256k1.h>

#include <fmt/format.h>

#include "btc/address/address_checks.h"
#include "btc/chain_data/sighash.h"
#include "btc/chain_data/tx_builder.h"
#include "btc/primitives/script.h"
#include "btc/wallet/btc_error.h"
#include "common/hashes.h"
#include "common/hex.h"
#include "consensus/crypto/secp_context.h"

namespace solvenby::btc {

namespace {

constexpr std::uint8_t kOpNotIf = 0x64;
constexpr std::uint8_t kOpElse = 0x67;
constexpr std::uint8_t kOpEndIf = 0x68;
constexpr std::uint8_t kOpSize = 0x82;
constexpr std::uint8_t kOpSha256 = 0xa8;
constexpr std::uint8_t kOpCheckSigVerify = 0xad;
constexpr std::uint8_t kOpCltv = 0xb1;
constexpr std::uint8_t kOpCsv = 0xb2;
// Lock times below this number are block heights; from it upwards they are read as Unix times.
constexpr std::uint32_t kLockTimeThreshold = 500'000'000;
// A signature with its length prefix and sighash byte (72 + 1).
constexpr std::uint64_t kSignatureItem = 73;
// One length byte plus the 32-byte secret.
constexpr std::uint64_t kSecretItem = 33;

HtlcError err(HtlcError::Kind k) {
  return HtlcError::of(k);
}

void push(Bytes& s, ByteView data) {
  s.push_back(static_cast<std::uint8_t>(data.size()));  // every push here is below 76 bytes
  s.insert(s.end(), data.begin(), data.end());
}

// Zero is refused in both forms: the script leaves this number on the stack as its final result,
// and zero would count as false. An Older value must fit the low 16 bits of the input sequence,
// which hold the BIP 68 block count; a larger one would spill into other bits. So 65,535 passes
// and 65,536 does not.
bool valid_timelock(const HtlcTimelock& t) {
  if (t.form == HtlcTimelock::Form::After) return t.value >= 1 && t.value < kLockTimeThreshold;
  return t.value >= 1 && t.value <= 0xffff;
}

std::optional<std::uint64_t> sum_outputs(const Transaction& tx) {
  std::uint64_t total = 0;
  for (const TxOut& o : tx.outputs) {
    // Unsigned addition wraps, so a sum smaller than the running total means overflow.
    if (total + o.value < total) return std::nullopt;
    total += o.value;
  }
  return total;
}

// Returns true on overflow, and `out` then holds only the wrapped low bits, so callers must test
// the result before using it.
bool mul_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return __builtin_mul_overflow(a, b, &out);
}

}  // namespace

std::string HtlcError::text() const {
  switch (kind) {
    case Kind::SecretLength:
      return fmt::format("the swap secret must be exactly 32 bytes, not {}", first);
    case Kind::SecretMismatch:
      return "the secret does not match this contract's hash";
    case Kind::TimelockRange:
      return "the timelock must be a block height from 1 to 499,999,999, or 1 to 65,535 blocks";
    case Kind::SameKeys:
      return "the claim and refund keys must differ";
    case Kind::WrongKey:
      return fmt::format("this key is not the contract's {} key", claim_role ? "claim" : "refund");
    case Kind::BadSecretKey:
      return "not a valid secp256k1 secret key";
    case Kind::FeeRateRange:
      return "the fee rate must be between 1 and 1000 sat/vB";
    case Kind::FeeTooHigh:
      return "the fee of " + btc_amount_text(first) + " is more than " + btc_amount_text(second) +
             " allowed for this payment";
    case Kind::AmountTooSmall:
      return "the locked amount is too small to pay the fee and leave a spendable output";
    case Kind::NoFundingOutput:
      return "the transaction has no output paying this contract";
    case Kind::FundedTwice:
      return "the transaction pays this contract more than once";
    case Kind::WrongAmount:
      return "the contract holds " + btc_amount_text(second) + ", not the agreed " +
             btc_amount_text(first);
    case Kind::ForeignFunding:
      return "this funding output belongs to another contract";
    case Kind::BadAddress:
      return address.fmt();
    case Kind::BuildFailed:
      return "could not build the contract script";
    case Kind::SignFailed:
      return "could not sign the contract spend";
    case Kind::NotReplaceable:
      return "that transaction is not a spend of this contract's funding to be replaced";
    case Kind::ReplacementFee:
      // The stored rate is in sat per 1000 weight units, and 250 of those make 1 sat/vB. Rounding
      // up keeps the advice sufficient: 500 prints as 2, 501 as 3.
      return fmt::format(
          "a replacement must pay at least {} sat/vB and more fee than the one it replaces",
          first / 250 + (first % 250 != 0 ? 1 : 0));
  }
  return "could not build the contract script";
}

// --- the contract ---

Result<Htlc, HtlcError> Htlc::make(const HtlcTerms& terms, BtcNetwork network) {
  if (terms.claim_key == terms.refund_key) return fail(err(HtlcError::Kind::SameKeys));
  if (!valid_timelock(terms.timelock)) return fail(err(HtlcError::Kind::TimelockRange));
  // Both keys must be keys: a script with a key no one can sign for would
  // lock the coins for good.
  for (const PublicKey& k : {terms.claim_key, terms.refund_key}) {
    secp256k1_pubkey pk;
    if (k[0] != 0x02 && k[0] != 0x03) return fail(err(HtlcError::Kind::BuildFailed));
    // Parsing fails when the 32 bytes after the prefix are not the x coordinate of a curve point.
    if (secp256k1_ec_pubkey_parse(secp::context(), &pk, k.data(), k.size()) != 1)
      return fail(err(HtlcError::Kind::BuildFailed));
  }
  return Htlc(terms, network);
}

// States the same policy as witness_script() in descriptor form. The two are written out
// separately, so a change to the script must be made here as well.
std::string Htlc::descriptor_text() const {
  const char* form = terms_.timelock.form == HtlcTimelock::Form::After ? "after" : "older";
  return fmt::format("wsh(andor(pk({}),sha256({}),and_v(v:pk({}),{}({}))))",
                     hex::encode(ByteView(terms_.claim_key.data(), terms_.claim_key.size())),
                     hex::encode(terms_.hash.view()),
                     hex::encode(ByteView(terms_.refund_key.data(), terms_.refund_key.size())),
                     form, terms_.timelock.value);
}

// Everything but the timelock number takes 113 bytes. The number takes 1 byte for 1 to 16 and up
// to 5 for the largest height, 499,999,999. Any change to these bytes changes the address, and
// outputs already funded under the old script no longer match this contract.
Bytes Htlc::witness_script() const {
  Bytes s;
  s.reserve(118);
  push(s, ByteView(terms_.claim_key.data(), terms_.claim_key.size()));
  s.push_back(script::kOpCheckSig);
  // The claim signature check leaves true or false. An empty signature gives false and enters the
  // refund branch, where the next stack item is checked against the refund key.
  s.push_back(kOpNotIf);
  push(s, ByteView(terms_.refund_key.data(), terms_.refund_key.size()));
  s.push_back(kOpCheckSigVerify);
  const Bytes n = htlc::script_number_push(terms_.timelock.value);
  s.insert(s.end(), n.begin(), n.end());
  // Both lock opcodes leave their operand on the stack, so the non-zero number is also the
  // branch's true result.
  s.push_back(terms_.timelock.form == HtlcTimelock::Form::After ? kOpCltv : kOpCsv);
  s.push_back(kOpElse);
  // Pins the secret to 32 bytes. Without it a claim could succeed with a preimage of another
  // length, which secret_in would pass over.
  s.push_back(kOpSize);
  const std::uint8_t size32[1] = {0x20};
  push(s, ByteView(size32, 1));
  s.push_back(script::kOpEqualVerify);
  s.push_back(kOpSha256);
  push(s, terms_.hash.view());
  s.push_back(script::kOpEqual);
  s.push_back(kOpEndIf);
  return s;
}

Bytes Htlc::script_pubkey() const {
  const Bytes ws = witness_script();
  return script::witness_program(0, hashes::sha256(ws).view());
}

Result<std::string, HtlcError> Htlc::address() const {
  std::optional<std::string> a = btc_address::from_script(script_pubkey(), network_);
  if (!a) return fail(err(HtlcError::Kind::BuildFailed));
  return std::move(*a);
}

// The leading 1 is the script's length byte, enough because the script stays below 253 bytes. A
// claim adds 73 + 33 = 106 and a refund 73 + 1 = 74, so the claim decides: a 118-byte script gives
// 1 + 118 + 106 = 225.
std::uint64_t Htlc::max_satisfaction_weight() const {
  const std::uint64_t ws = witness_script().size();
  return 1 + ws + std::max(kSignatureItem + kSecretItem, kSignatureItem + 1);
}

namespace {

// The last witness item must be this contract's script, so another contract sharing the hash does
// not match. A refund yields nothing, as none of its items hashes to the contract's hash.
// Signatures are not verified here.
std::optional<Secret> secret_in(const TxIn& in, ByteView ws, const Hash256& hash) {
  if (in.witness.empty() || in.witness.back() != Bytes(ws.begin(), ws.end())) return std::nullopt;
  for (const Bytes& item : in.witness) {
    if (item.size() == 32 && hashes::sha256(item) == hash) return Secret(item);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Secret> Htlc::find_secret(const std::vector<TxIn>& inputs) const {
  const Bytes ws = witness_script();
  for (const TxIn& in : inputs)
    if (auto s = secret_in(in, ws, terms_.hash)) return s;
  return std::nullopt;
}

// Two outputs with the same terms share one script, so the script alone cannot tell their spends
// apart; the outpoint does.
std::optional<Secret> Htlc::find_secret_spending(const std::vector<TxIn>& inputs,
                                                 const OutPoint& outpoint) const {
  const Bytes ws = witness_script();
  for (const TxIn& in : inputs) {
    if (in.prevout != outpoint) continue;
    if (auto s = secret_in(in, ws, terms_.hash)) return s;
  }
  return std::nullopt;
}

// --- spends ---

std::optional<Hash256> Htlc::spend_sighash(const Transaction& unsigned_spend,
                                           std::uint64_t funding_value) const {
  // BIP 143 commits to the amount being spent, so a wrong funding_value yields a signature the
  // network rejects.
  return bip143_sighash_all(unsigned_spend, 0, witness_script(), funding_value);
}

std::optional<std::uint64_t> Htlc::spend_fee(ByteView destination, std::uint64_t fee_rate) const {
  // One input and one output; the lock time and sequence are fixed-size,
  // so a claim and a refund weigh the same outside the witness.
  Transaction tx;
  tx.version = 2;
  tx.inputs.emplace_back();
  tx.outputs.push_back({0, Bytes(destination.begin(), destination.end())});
  // Non-witness bytes weigh 4 each; the 3 covers the segwit marker, flag and witness item count.
  // With a 22-byte destination script the base is 82 bytes, so a 118-byte witness script gives 328
  // + 3 + 225 = 556, and a rate of 253 costs 140.668, charged as 141 sat.
  const std::uint64_t weight =
      4 * tx.serialize_without_witness().size() + 3 + max_satisfaction_weight();
  std::uint64_t product = 0;
  if (mul_overflows(fee_rate, weight, product)) return std::nullopt;
  return product / 1000 + (product % 1000 != 0 ? 1 : 0);
}

// Does not compare the key or the secret with the terms; claim_tx and refund_tx do that first, and
// a direct caller must do the same.
Result<Transaction, HtlcError> Htlc::sign_spend(const HtlcFunding& funding, ByteView destination,
                                                std::uint64_t fee_rate, const HtlcSigner& key,
                                                const Secret* secret) const {
  if (funding.script_pubkey != script_pubkey()) return fail(err(HtlcError::Kind::ForeignFunding));
  if (fee_rate < kMinFeeRate || fee_rate > kMaxFeeRate)
    return fail(err(HtlcError::Kind::FeeRateRange));
  // This value signals replaceability, keeps the lock time in force (0xffffffff would switch it
  // off) and carries no relative lock.
  std::uint32_t sequence = kSpendSequence;
  std::uint32_t lock_time = 0;
  if (secret == nullptr) {
    if (terms_.timelock.form == HtlcTimelock::Form::After) {
      if (terms_.timelock.value >= kLockTimeThreshold)
        return fail(err(HtlcError::Kind::TimelockRange));
      // The lowest lock time the script accepts. A transaction with lock time n can first be mined
      // in block n + 1.
      lock_time = terms_.timelock.value;
    } else {
      // The plain block count serves both the script's OP_CSV test and the network's relative
      // lock, and is still low enough to signal replaceability.
      sequence = terms_.timelock.value;
    }
  }
  Transaction tx;
  // Relative locks apply only from version 2; an Older refund would fail OP_CSV with version 1.
  tx.version = 2;
  TxIn in;
  in.prevout = funding.outpoint;
  in.sequence = sequence;
  tx.inputs.push_back(std::move(in));
  tx.outputs.push_back({0, Bytes(destination.begin(), destination.end())});
  tx.lock_time = lock_time;

  const std::optional<std::uint64_t> charged = spend_fee(destination, fee_rate);
  if (!charged) return fail(err(HtlcError::Kind::AmountTooSmall));
  const std::uint64_t fee = *charged;
  // Must come before the subtraction, which would otherwise wrap to a huge payout.
  if (funding.value < fee) return fail(err(HtlcError::Kind::AmountTooSmall));
  const std::uint64_t payout = funding.value - fee;
  if (payout < dust_limit(destination)) return fail(err(HtlcError::Kind::AmountTooSmall));
  const std::uint64_t allowed = htlc::fee_ceiling(payout);
  if (fee > allowed) {
    HtlcError e = err(HtlcError::Kind::FeeTooHigh);
    e.first = fee;
    e.second = allowed;
    return fail(e);
  }
  tx.outputs[0].value = payout;

  // The signature covers the output value, sequence and lock time, so all of them must be final by
  // now. The witness is not covered and can be filled in afterwards.
  const std::optional<Hash256> hash = spend_sighash(tx, funding.value);
  if (!hash) return fail(err(HtlcError::Kind::SignFailed));
  std::optional<Bytes> sig = key.sign(*hash);
  if (!sig || sig->empty()) return fail(err(HtlcError::Kind::SignFailed));
  sig->push_back(static_cast<std::uint8_t>(kSighashAll));
  // The secret goes straight into the witness; no other copy is made.
  std::vector<Bytes>& w = tx.inputs[0].witness;
  if (secret != nullptr) {
    w.emplace_back(secret->view().begin(), secret->view().end());
    w.push_back(std::move(*sig));
  } else {
    w.push_back(std::move(*sig));
    // The empty item sits on top of the stack as the failed claim signature. It has to be empty: a
    // non-empty invalid signature is refused under the nodes' relay rules instead of selecting the
    // refund branch.
    w.emplace_back();
  }
  w.push_back(witness_script());
  return tx;
}

Result<Transaction, HtlcError> Htlc::claim_tx(const HtlcFunding& funding, ByteView destination,
                                              std::uint64_t fee_rate, const Secret& secret,
                                              const HtlcSigner& key) const {
  if (secret.size() != 32 || hashes::sha256(secret.view()) != terms_.hash)
    return fail(err(HtlcError::Kind::SecretMismatch));
  if (key.public_key() != terms_.claim_key) {
    HtlcError e = err(HtlcError::Kind::WrongKey);
    e.claim_role = true;
    return fail(e);
  }
  return sign_spend(funding, destination, fee_rate, key, &secret);
}

// Does not look at the chain height. The transaction can be built and signed at any time, but
// nodes refuse it until the timelock has passed.
Result<Transaction, HtlcError> Htlc::refund_tx(const HtlcFunding& funding, ByteView destination,
                                               std::uint64_t fee_rate,
                                               const HtlcSigner& key) const {
  if (key.public_key() != terms_.refund_key) {
    HtlcError e = err(HtlcError::Kind::WrongKey);
    e.claim_role = false;
    return fail(e);
  }
  return sign_spend(funding, destination, fee_rate, key, nullptr);
}

// Limits a replacement to a spend with one input, on this funding, and one output of a known
// address type, because the bump functions reuse that output's script as their destination. It
// must run before they read outputs[0].
Result<void, HtlcError> Htlc::check_replaced_spend(const Transaction& earlier,
                                                   const HtlcFunding& funding) const {
  if (funding.script_pubkey != script_pubkey()) return fail(err(HtlcError::Kind::ForeignFunding));
  if (earlier.inputs.size() != 1 || earlier.outputs.size() != 1 ||
      earlier.inputs[0].prevout != funding.outpoint)
    return fail(err(HtlcError::Kind::NotReplaceable));
  const Bytes& dest = earlier.outputs[0].script;
  if (!script::as_p2pkh(dest) && !script::as_p2sh(dest) && !script::as_witness_program(dest))
    return fail(err(HtlcError::Kind::NotReplaceable));
  return {};
}

Result<Transaction, HtlcError> Htlc::bump_claim(const Transaction& earlier,
                                                const HtlcFunding& funding, std::uint64_t fee_rate,
                                                const Secret& secret,
                                                const HtlcSigner& key) const {
  SOLVENBY_TRY(check_replaced_spend(earlier, funding));
  Transaction tx =
      SOLVENBY_TRY(claim_tx(funding, earlier.outputs[0].script, fee_rate, secret, key));
  // Compares fees actually paid, so it needs the finished replacement; on failure that signed
  // transaction is dropped.
  SOLVENBY_TRY(htlc::check_replacement_fee(earlier, tx, funding.value, fee_rate));
  return tx;
}

Result<Transaction, HtlcError> Htlc::bump_refund(const Transaction& earlier,
                                                 const HtlcFunding& funding,
                                                 std::uint64_t fee_rate,
                                                 const HtlcSigner& key) const {
  SOLVENBY_TRY(check_replaced_spend(earlier, funding));
  Transaction tx = SOLVENBY_TRY(refund_tx(funding, earlier.outputs[0].script, fee_rate, key));
  SOLVENBY_TRY(htlc::check_replacement_fee(earlier, tx, funding.value, fee_rate));
  return tx;
}

// Scans all outputs even after a match, so a double payment is reported ahead of a wrong amount.
// The amount must be exact: overpaying is refused as well as underpaying.
Result<HtlcFunding, HtlcError> Htlc::match_funding(const Transaction& tx,
                                                   std::uint64_t agreed) const {
  const Bytes spk = script_pubkey();
  std::optional<std::uint32_t> found;
  for (std::uint32_t i = 0; i < tx.outputs.size(); ++i) {
    if (tx.outputs[i].script != spk) continue;
    if (found) return fail(err(HtlcError::Kind::FundedTwice));
    found = i;
  }
  if (!found) return fail(err(HtlcError::Kind::NoFundingOutput));
  const TxOut& out = tx.outputs[*found];
  if (out.value != agreed) {
    HtlcError e = err(HtlcError::Kind::WrongAmount);
    e.first = agreed;
    e.second = out.value;
    return fail(e);
  }
  return HtlcFunding{spk, out.value, OutPoint{tx.txid(), *found}};
}

// --- helpers ---

namespace htlc {

Result<Secret, HtlcError> parse_secret(ByteView bytes) {
  if (bytes.size() != 32) {
    HtlcError e = err(HtlcError::Kind::SecretLength);
    e.first = bytes.size();
    return fail(e);
  }
  return Secret(bytes);
}

Result<Secret, HtlcError> parse_secret_key(ByteView bytes) {
  // The length test comes first because the library call reads 32 bytes whatever the view holds.
  if (bytes.size() != 32 || secp256k1_ec_seckey_verify(secp::context(), bytes.data()) != 1)
    return fail(err(HtlcError::Kind::BadSecretKey));
  return Secret(bytes);
}

// Larger numbers are little-endian magnitude bytes with the sign in the top bit of the last one.
// 500 becomes 02 f4 01.
Bytes script_number_push(std::int64_t n) {
  if (n == 0) return {script::kOp0};
  if (n >= 1 && n <= 16) return {static_cast<std::uint8_t>(script::kOp1 + n - 1)};
  if (n == -1) return {0x4f};
  Bytes data;
  const bool negative = n < 0;
  // Negating in unsigned arithmetic keeps the smallest int64 value from overflowing.
  std::uint64_t abs = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  while (abs != 0) {
    data.push_back(static_cast<std::uint8_t>(abs & 0xff));
    abs >>= 8;
  }
  // If the top bit is already taken by the magnitude, an extra byte carries the sign: 128 is 80
  // 00, where a lone 80 would read as negative zero.
  if (data.back() & 0x80)
    data.push_back(negative ? 0x80 : 0x00);
  else if (negative)
    data.back() |= 0x80;
  Bytes out;
  push(out, data);
  return out;
}

// The flat 100,000 sat rules up to a payout of 5,000,000 and 2% above it, so 10,000,000 allows
// 200,000. For small payouts the payout itself is the cap: 40,000 allows 40,000, so the fee never
// takes more than half of the funding.
std::uint64_t fee_ceiling(std::uint64_t payout) {
  std::uint64_t doubled = 0;
  if (mul_overflows(payout, 2, doubled)) doubled = UINT64_MAX;
  return std::min(std::max<std::uint64_t>(doubled / 100, 100'000), payout);
}

// Fees are funding_value minus outputs, so both transactions must spend just that one funding
// output. An old fee of 600 at weight 600 is a rate of 1,000; the replacement then needs a rate of
// 1,250 and, at equal weight, at least 150 sat more.
Result<void, HtlcError> check_replacement_fee(const Transaction& earlier,
                                              const Transaction& replacement,
                                              std::uint64_t funding_value,
                                              std::uint64_t fee_rate) {
  const HtlcError not_replaceable = err(HtlcError::Kind::NotReplaceable);
  const std::optional<std::uint64_t> old_out = sum_outputs(earlier);
  if (!old_out || *old_out > funding_value) return fail(not_replaceable);
  const std::uint64_t old_fee = funding_value - *old_out;
  const std::uint64_t old_weight = tx_weight(earlier);
  std::uint64_t product = 0;
  if (old_weight == 0 || mul_overflows(old_fee, 1000, product)) return fail(not_replaceable);
  const std::uint64_t old_rate = product / old_weight;
  std::uint64_t scaled = 0;
  // The new rate must beat the old by 25% (rounded up) or by 250, whichever is more. From 400 the
  // step wins with 650 against 500; from 2,000 the share wins with 2,500.
  const std::uint64_t by_share =
      mul_overflows(old_rate, 125, scaled) ? UINT64_MAX : scaled / 100 + (scaled % 100 != 0);
  const std::uint64_t by_step = old_rate > UINT64_MAX - 250 ? UINT64_MAX : old_rate + 250;
  // Capped at the highest rate sign_spend accepts, so the minimum reported is one a caller can ask
  // for. The fee difference below is still required at the cap.
  const std::uint64_t min_rate = std::min(std::max(by_share, by_step), kMaxFeeRate);
  const std::optional<std::uint64_t> new_out = sum_outputs(replacement);
  if (!new_out || *new_out > funding_value) return fail(not_replaceable);
  const std::uint64_t new_fee = funding_value - *new_out;
  const std::uint64_t w = tx_weight(replacement);
  // 1 sat/vB on the replacement's own weight, rounded up, to pay for relaying it again.
  const std::uint64_t incremental = (250 * w) / 1000 + ((250 * w) % 1000 != 0);
  // The new_fee < old_fee test must precede the subtraction, which would wrap.
  if (fee_rate < min_rate || new_fee < old_fee || new_fee - old_fee < incremental) {
    HtlcError e = err(HtlcError::Kind::ReplacementFee);
    e.first = min_rate;
    return fail(e);
  }
  return {};
}

}  // namespace htlc

// Scripts that do not fit the accepted shape are skipped without an error, so the result can be
// shorter than the list of outputs and its positions do not map back to output indexes. A bare
// OP_RETURN gives an empty payload.
std::vector<Bytes> op_return_payloads(const std::vector<TxOut>& outputs) {
  std::vector<Bytes> out;
  for (const TxOut& o : outputs) {
    const Bytes& s = o.script;
    if (s.empty() || s[0] != script::kOpReturn) continue;
    if (s.size() == 1) {
      out.emplace_back();
      continue;
    }
    // One push: a direct push (0..75), PUSHDATA1, PUSHDATA2 or PUSHDATA4,
    // covering exactly the rest of the script.
    const std::uint8_t op = s[1];
    std::size_t at = 2;
    std::uint64_t len = 0;
    if (op <= 75) {
      len = op;
    } else if (op == 0x4c || op == 0x4d || op == 0x4e) {
      const std::size_t width = op == 0x4c ? 1 : op == 0x4d ? 2 : 4;
      if (s.size() < at + width) continue;
      // The length is little-endian: 4d 00 01 announces 256 bytes.
      for (std::size_t i = 0; i < width; ++i) len |= std::uint64_t{s[at + i]} << (8 * i);
      at += width;
    } else {
      continue;
    }
    // Refuses both a truncated push and anything after it. The subtraction cannot wrap, since the
    // script is known to hold at least `at` bytes here.
    if (s.size() - at != len) continue;
    out.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(at), s.end());
  }
  return out;
}

}  // namespace solvenby::btc
