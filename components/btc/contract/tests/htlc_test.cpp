/*
 * Checks the HTLC contract code end to end: which terms it accepts, the exact script and address
 * bytes, the claim and refund transactions it signs, and how it reads funding, earlier spends and
 * revealed secrets back out of transactions. Fixed keys, one fixed secret and an invented funding
 * outpoint feed the tests, so nothing here needs a node. Fee rates are in satoshis per 1,000
 * weight units, so 250 equals 1 sat/vB and 250,000 equals 1,000 sat/vB. Many refusals are compared
 * by their full text, so rewording an error message means changing these tests too.
 */
#include "btc/contract/htlc.h"

#include <gtest/gtest.h>

#include "btc/chain_data/sighash.h"
#include "btc/chain_data/tx_builder.h"
#include "btc/primitives/script.h"
#include "btc/testing/test_signers.h"
#include "common/hashes.h"
#include "common/hex.h"

namespace solvenby::btc {
namespace {

using test::TestKeySigner;
using Kind = HtlcError::Kind;

// Dereferences the decode result without checking it, so pass only literals that are valid hex.
Bytes h(std::string_view text) {
  return *hex::decode(text);
}

// The two sides of one swap with fixed keys and a fixed secret. The hash is computed from the
// secret while members are initialised, so it has to stay declared after it.
struct Parties {
  TestKeySigner claim{0x11};
  TestKeySigner refund{0x22};
  Secret secret{Bytes(32, 0x5c)};
  Hash256 hash = hashes::sha256(secret.view());

  // Returns unvalidated terms, which lets tests spoil a key or the timelock before calling make.
  HtlcTerms terms(HtlcTimelock t) const {
    return HtlcTerms{t, hash, claim.public_key(), refund.public_key()};
  }
  // Unwraps the result of make directly, so it suits only timelocks that make accepts. Cases that
  // expect a refusal go through terms instead.
  Htlc htlc(HtlcTimelock t = HtlcTimelock::after(850'000)) const {
    return *Htlc::make(terms(t), BtcNetwork::Regtest);
  }
};

// Builds the funding record by hand rather than from a transaction. The output index is 1, not 0,
// so code that lost the index and fell back to zero would show up in the prevout comparison.
HtlcFunding funding_of(const Htlc& c, std::uint64_t value) {
  HtlcFunding f;
  f.script_pubkey = c.script_pubkey();
  f.value = value;
  f.outpoint.txid.bytes.fill(0xab);
  f.outpoint.vout = 1;
  return f;
}

// Copies a view into an owned buffer, so that it can be compared with other Bytes values.
Bytes bytes_of(ByteView v) {
  return Bytes(v.begin(), v.end());
}

// The default payout script. Its 22 bytes are part of the worked weight of 555 further down, so a
// script of another length would change the expected fees.
const Bytes kP2wpkh = script::p2wpkh(Hash160{});

TEST(Htlc, TermsAreCheckedKeysFirst) {
  const Parties p;
  // These terms break two rules at once, equal keys and height 0. The message about the keys shows
  // that the keys are checked before the timelock.
  HtlcTerms same = p.terms(HtlcTimelock::after(0));  // also out of range
  same.refund_key = same.claim_key;
  auto r = Htlc::make(same, BtcNetwork::Regtest);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the claim and refund keys must differ");

  struct Case {
    HtlcTimelock lock;
    bool ok;
  };
  // Both edges of each range. Consensus reads an absolute lock of 500,000,000 or more as a Unix
  // time instead of a height, and a relative lock has only 16 bits for its block count, hence
  // 65,535.
  const Case cases[] = {
      {HtlcTimelock::after(1), true},         {HtlcTimelock::after(499'999'999), true},
      {HtlcTimelock::after(0), false},        {HtlcTimelock::after(500'000'000), false},
      {HtlcTimelock::older(1), true},         {HtlcTimelock::older(65'535), true},
      {HtlcTimelock::older(0), false},        {HtlcTimelock::older(65'536), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock.value);
    auto made = Htlc::make(p.terms(c.lock), BtcNetwork::Regtest);
    EXPECT_EQ(made.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(made.error().text(),
                "the timelock must be a block height from 1 to 499,999,999, or 1 to 65,535 "
                "blocks");
    }
  }
  // A key that is no point on the curve would lock the coins for good.
  HtlcTerms bad = p.terms(HtlcTimelock::after(10));
  // A compressed key starts with 0x02 or 0x03. The two keys still differ and height 10 is in
  // range, so only the prefix can cause this failure.
  bad.refund_key[0] = 0x04;
  EXPECT_EQ(Htlc::make(bad, BtcNetwork::Regtest).error().kind, Kind::BuildFailed);
}

TEST(Htlc, ScriptNumbersOfTheTimelock) {
  struct Case {
    std::int64_t n;
    const char* push;
  };
  // Script numbers are little-endian with the sign in the top bit of the last byte. 1 to 16 and -1
  // have one-byte opcodes. 127 fits in one byte (7f), but 128 needs a padding byte (8000) or it
  // would read as negative. 850,000 is 0x0cf850, so it becomes 03 50 f8 0c, where 03 is the
  // length.
  const Case cases[] = {
      {1, "51"},          {16, "60"},           {17, "0111"},         {127, "017f"},
      {128, "028000"},    {255, "02ff00"},      {256, "020001"},      {32'767, "02ff7f"},
      {32'768, "03008000"}, {65'535, "03ffff00"}, {850'000, "0350f80c"}, {8'388'607, "03ffff7f"},
      {8'388'608, "0400008000"}, {499'999'999, "04ff64cd1d"}, {-1, "4f"}, {-129, "028180"},
  };
  const Parties p;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(hex::encode(htlc::script_number_push(c.n)), c.push);
    // Zero and negative numbers are no timelocks, and the cast to an unsigned type below would
    // turn them into huge ones.
    if (c.n < 1) continue;
    for (auto lock : {HtlcTimelock::after(static_cast<std::uint32_t>(c.n)),
                      HtlcTimelock::older(static_cast<std::uint32_t>(c.n))}) {
      auto made = Htlc::make(p.terms(lock), BtcNetwork::Regtest);
      if (!made) continue;  // beyond 65,535 blocks
      const Bytes ws = made->witness_script();
      // All of the script except the timelock push has a fixed size of 113 bytes. Two hex digits
      // make one byte, so 850,000 with its 4-byte push gives 117.
      EXPECT_EQ(ws.size(), 113 + std::string_view(c.push).size() / 2);
      // The other 107 units are the largest claim witness around the script: 73 for a 72-byte
      // signature with its length, 33 for the secret with its length, and 1 for the script's own
      // length.
      EXPECT_EQ(ws.size(), made->max_satisfaction_weight() - 107);
    }
  }
}

TEST(Htlc, ScriptDescriptorAndAddress) {
  const Parties p;
  const Htlc c = p.htlc(HtlcTimelock::after(850'000));
  const std::string claim = hex::encode(ByteView(p.claim.public_key().data(), 33));
  const std::string refund = hex::encode(ByteView(p.refund.public_key().data(), 33));
  const std::string hash = hex::encode(p.hash.view());
  EXPECT_EQ(c.descriptor_text(), "wsh(andor(pk(" + claim + "),sha256(" + hash +
                                     "),and_v(v:pk(" + refund + "),after(850000))))");
  // Read in order: check the claim signature (ac), and if it fails (64) require the refund
  // signature (ad) and the timelock (b1). Otherwise (67) require an item of exactly 32 bytes (82
  // 01 20 88) whose SHA-256 equals the hash (a8 20 ... 87). The secret is therefore looked at only
  // after a valid claim signature.
  EXPECT_EQ(hex::encode(c.witness_script()),
            "21" + claim + "ac64" + "21" + refund + "ad" + "0350f80c" + "b1" + "67" +
                "82012088a820" + hash + "87" + "68");
  const Htlc older = p.htlc(HtlcTimelock::older(144));
  EXPECT_TRUE(older.descriptor_text().ends_with("older(144))))"));
  // Index 74 follows from the layout: 34 bytes of claim key push, 2 opcodes, 34 bytes of refund
  // key push and 1 opcode make 71, then come 3 bytes of push (02 90 00).
  EXPECT_EQ(older.witness_script()[74], 0xb2);  // OP_CSV after the 3-byte push of 144

  const Bytes spk = c.script_pubkey();
  ASSERT_EQ(spk.size(), 34u);
  const Hash256 program = hashes::sha256(c.witness_script());
  // The first two bytes are the witness version 0 and the push length 32. The rest is the single
  // SHA-256 of the witness script.
  EXPECT_EQ(Bytes(spk.begin() + 2, spk.end()), bytes_of(program.view()));
  struct Net {
    BtcNetwork n;
    const char* hrp;
  };
  for (const Net& n : {Net{BtcNetwork::Bitcoin, "bc1q"}, Net{BtcNetwork::Testnet, "tb1q"},
                       Net{BtcNetwork::Testnet4, "tb1q"}, Net{BtcNetwork::Signet, "tb1q"},
                       Net{BtcNetwork::Regtest, "bcrt1q"}}) {
    auto a = Htlc::make(p.terms(HtlcTimelock::after(850'000)), n.n)->address();
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->starts_with(n.hrp)) << *a;
    // The prefixes in the table already include the separator and the version character q. What
    // remains is 52 characters for 32 bytes at 5 bits each, plus 6 of checksum, which makes 58.
    EXPECT_EQ(a->size(), std::string_view(n.hrp).size() + 58);
  }
}

TEST(Htlc, SecretsAndSecretKeys) {
  for (std::size_t n : {0u, 31u, 33u}) {
    auto r = htlc::parse_secret(Bytes(n, 1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "the swap secret must be exactly 32 bytes, not " + std::to_string(n));
  }
  EXPECT_EQ(bytes_of(htlc::parse_secret(Bytes(32, 7))->view()), Bytes(32, 7));

  // This is the order of the secp256k1 group. Valid secret keys run from 1 to one less than it, so
  // the order itself must fail, while the same bytes ending in 0x40 are the largest key that
  // passes.
  const Bytes order = h("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
  Bytes below = order;
  below.back() = 0x40;
  // Zero, the order, a value above it and a wrong length all give the same message, so a caller
  // can't tell from the text which rule was broken.
  for (const Bytes& bad : {Bytes(32, 0), order, Bytes(32, 0xff), Bytes(31, 1)}) {
    auto r = htlc::parse_secret_key(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "not a valid secp256k1 secret key");
  }
  EXPECT_TRUE(htlc::parse_secret_key(below));
  EXPECT_TRUE(htlc::parse_secret_key(Bytes(32, 1)));
}

TEST(Htlc, SpendShapesSignaturesAndFees) {
  const Parties p;
  struct Case {
    const char* what;
    HtlcTimelock lock;
    bool claim;
    std::uint32_t sequence;
    std::uint32_t lock_time;
  };
  // An absolute refund puts the height in the lock time and needs a sequence below 0xffffffff, or
  // the lock time would be ignored. A relative refund puts the block count in the sequence and
  // leaves the lock time at 0. A claim waits for nothing, so its lock time is 0 as well.
  const Case cases[] = {
      {"claim", HtlcTimelock::after(850'000), true, 0xfffffffd, 0},
      {"refund after", HtlcTimelock::after(850'000), false, 0xfffffffd, 850'000},
      {"refund older", HtlcTimelock::older(144), false, 144, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Htlc htlc = p.htlc(c.lock);
    const HtlcFunding f = funding_of(htlc, 100'000);
    auto tx = c.claim ? htlc.claim_tx(f, kP2wpkh, 2'500, p.secret, p.claim)
                      : htlc.refund_tx(f, kP2wpkh, 2'500, p.refund);
    ASSERT_TRUE(tx) << tx.error().text();
    // Relative timelocks are enforced only in transactions of version 2 or higher, so the older
    // refund depends on this.
    EXPECT_EQ(tx->version, 2);
    ASSERT_EQ(tx->inputs.size(), 1u);
    ASSERT_EQ(tx->outputs.size(), 1u);
    EXPECT_EQ(tx->inputs[0].prevout, f.outpoint);
    EXPECT_TRUE(tx->inputs[0].script_sig.empty());
    EXPECT_EQ(tx->inputs[0].sequence, c.sequence);
    EXPECT_EQ(tx->lock_time, c.lock_time);
    EXPECT_EQ(tx->outputs[0].script, kP2wpkh);
    const auto& w = tx->inputs[0].witness;
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[2], htlc.witness_script());
    // The script checks the top item against the claim key first. A claim is therefore secret,
    // signature, script, and a refund is signature, empty item, script, where the empty item makes
    // the claim check fail and selects the refund branch.
    const Bytes& sig = c.claim ? w[1] : w[0];
    if (c.claim) {
      EXPECT_EQ(w[0], bytes_of(p.secret.view()));
    } else {
      EXPECT_TRUE(w[1].empty());
    }
    // With R and S both at most 32 bytes and no sign padding, the DER signature takes at most 70
    // bytes, and the sighash type adds one.
    EXPECT_LE(sig.size(), 71u);
    // The trailing byte is the sighash type, here SIGHASH_ALL. It is not part of the DER
    // signature, so it is cut off before the verification below.
    EXPECT_EQ(sig.back(), 0x01);
    EXPECT_LT(sig[4], 0x80);  // low R: no sign byte, top bit clear
    const PublicKey& key = c.claim ? p.claim.public_key() : p.refund.public_key();
    // Recomputes the digest from a copy without its witness, as it stood before signing. The
    // segwit digest also commits to the spent amount, which is why the funding value is passed in.
    Transaction bare = *tx;
    bare.inputs[0].witness.clear();
    const auto hash = htlc.spend_sighash(bare, f.value);
    ASSERT_TRUE(hash);
    EXPECT_TRUE(verify_ecdsa(ByteView(sig.data(), sig.size() - 1), key, *hash));
    // The fee is the rate times the estimate, never below the real weight.
    const std::uint64_t fee = f.value - tx->outputs[0].value;
    // Multiplied out to avoid rounding. For the first claim with a 71-byte signature this is
    // 1,388,000 against 2,500 * 554 = 1,385,000.
    EXPECT_GE(fee * 1000, 2'500 * tx_weight(*tx));
    EXPECT_EQ(htlc.find_secret(tx->inputs).has_value(), c.claim);
  }
  // The worked example: P2WPKH destination, after(850,000), estimate 555.
  const Htlc htlc = p.htlc(HtlcTimelock::after(850'000));
  const HtlcFunding f = funding_of(htlc, 100'000);
  struct Fee {
    std::uint64_t rate, fee;
  };
  // Fees round up to a whole satoshi: 250 * 555 / 1,000 = 138.75 gives 139, and 2,500 * 555 /
  // 1,000 = 1,387.5 gives 1,388.
  for (const Fee& e : {Fee{250, 139}, Fee{2'500, 1'388}, Fee{1'000, 555}}) {
    auto tx = htlc.claim_tx(f, kP2wpkh, e.rate, p.secret, p.claim);
    ASSERT_TRUE(tx);
    EXPECT_EQ(tx->outputs[0].value, f.value - e.fee) << e.rate;
  }
}

TEST(Htlc, SpendRefusalsInOrder) {
  const Parties p;
  const Htlc htlc = p.htlc();
  const Secret wrong(Bytes(32, 0x5d));
  const HtlcFunding f = funding_of(htlc, 100'000);
  HtlcFunding foreign = f;
  // One block more in the timelock changes the witness script and so its hash, which is enough to
  // make this the output of another contract.
  foreign.script_pubkey = p.htlc(HtlcTimelock::after(850'001)).script_pubkey();
  struct Case {
    const char* what;
    Result<Transaction, HtlcError> got;
    const char* text;
  };
  // Some rows break two rules to pin the order of the checks. The first has a wrong secret and the
  // wrong key, and the secret is reported. The foreign funding row also has rate 1, below the
  // minimum of 250, and the funding is reported. In the last row the fee is 250,000 * 555 / 1,000
  // = 138,750, which leaves 61,250 of 200,000, less than the fee itself.
  const Case cases[] = {
      {"wrong secret before the key", htlc.claim_tx(f, kP2wpkh, 250, wrong, p.refund),
       "the secret does not match this contract's hash"},
      {"claim with the refund key", htlc.claim_tx(f, kP2wpkh, 250, p.secret, p.refund),
       "this key is not the contract's claim key"},
      {"refund with the claim key", htlc.refund_tx(f, kP2wpkh, 250, p.claim),
       "this key is not the contract's refund key"},
      {"another contract's funding", htlc.refund_tx(foreign, kP2wpkh, 1, p.refund),
       "this funding output belongs to another contract"},
      {"rate 249", htlc.claim_tx(f, kP2wpkh, 249, p.secret, p.claim),
       "the fee rate must be between 1 and 1000 sat/vB"},
      {"rate 250,001", htlc.refund_tx(f, kP2wpkh, 250'001, p.refund),
       "the fee rate must be between 1 and 1000 sat/vB"},
      {"fee above the funding", htlc.claim_tx(f, kP2wpkh, 250'000, p.secret, p.claim),
       "the locked amount is too small to pay the fee and leave a spendable output"},
      {"fee above the ceiling", htlc.claim_tx(funding_of(htlc, 200'000), kP2wpkh, 250'000, p.secret, p.claim),
       "the fee of 0.00138750 BTC is more than 0.00061250 BTC allowed for this payment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.got);
    EXPECT_EQ(c.got.error().text(), c.text);
  }
  EXPECT_TRUE(htlc.claim_tx(f, kP2wpkh, 250, p.secret, p.claim));
  // The same fee of 138,750 passes here, because the payout of 9,861,250 allows a higher ceiling.
  EXPECT_TRUE(htlc.claim_tx(funding_of(htlc, 10'000'000), kP2wpkh, 250'000, p.secret, p.claim));

  // Exactly fee + dust is spendable, one satoshi less is not (fee 139).
  struct Dust {
    Bytes dest;
    std::uint64_t dust;
  };
  // The limits follow the usual relay rule of 3 satoshis for each byte of the output and of the
  // input that would spend it. P2WPKH gives (31 + 67) * 3 = 294 and P2PKH gives (34 + 148) * 3 =
  // 546.
  const Dust dests[] = {{kP2wpkh, 294},
                        {script::witness_program(0, Bytes(32, 1)), 330},
                        {script::witness_program(1, Bytes(32, 1)), 330},
                        {script::p2sh(Hash160{}), 540},
                        {script::p2pkh(Hash160{}), 546}};
  for (const Dust& d : dests) {
    EXPECT_EQ(dust_limit(d.dest), d.dust);
    // The fee depends on the length of the destination script, so it is measured for each
    // destination with ample funding. The 43-byte P2WSH output weighs 48 units more than P2WPKH,
    // which gives 603 and a fee of 151.
    Transaction probe = *htlc.claim_tx(funding_of(htlc, 1'000'000), d.dest, 250, p.secret, p.claim);
    const std::uint64_t fee = 1'000'000 - probe.outputs[0].value;
    EXPECT_TRUE(htlc.claim_tx(funding_of(htlc, fee + d.dust), d.dest, 250, p.secret, p.claim));
    auto short_one = htlc.claim_tx(funding_of(htlc, fee + d.dust - 1), d.dest, 250, p.secret, p.claim);
    ASSERT_FALSE(short_one);
    EXPECT_EQ(short_one.error().kind, Kind::AmountTooSmall);
  }
}

TEST(Htlc, FeeCeiling) {
  struct Case {
    std::uint64_t payout, allowed;
  };
  // The allowed share shrinks as the payout grows: all of 60,000, a tenth of 1,000,000, a fiftieth
  // of 10,000,000 and a hundredth at the top. The largest value also catches arithmetic that
  // multiplies before it divides and overflows.
  for (const Case& c : {Case{10'000'000, 200'000}, Case{1'000'000, 100'000}, Case{60'000, 60'000},
                        Case{0, 0}, Case{UINT64_MAX, UINT64_MAX / 100}}) {
    EXPECT_EQ(htlc::fee_ceiling(c.payout), c.allowed) << c.payout;
  }
}

TEST(Htlc, FundingMatch) {
  const Parties p;
  const Htlc htlc = p.htlc();
  const Bytes spk = htlc.script_pubkey();
  Transaction tx;
  tx.inputs.resize(1);
  // The contract's output comes second, so the match has to report index 1 and not just the first
  // output.
  tx.outputs = {{5'000, kP2wpkh}, {100'000, spk}};
  auto ok = htlc.match_funding(tx, 100'000);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->outpoint, (OutPoint{tx.txid(), 1}));
  EXPECT_EQ(ok->value, 100'000u);
  EXPECT_EQ(ok->script_pubkey, spk);

  struct Case {
    std::vector<TxOut> outputs;
    const char* text;
  };
  // Two outputs to the contract are refused even though one holds the agreed amount, so a
  // duplicate is never settled by picking the fitting one.
  const Case cases[] = {
      {{{100'000, kP2wpkh}}, "the transaction has no output paying this contract"},
      {{{100'000, spk}, {90'000, spk}}, "the transaction pays this contract more than once"},
      {{{90'000, spk}}, "the contract holds 0.00090000 BTC, not the agreed 0.00100000 BTC"},
  };
  for (const Case& c : cases) {
    tx.outputs = c.outputs;
    auto r = htlc.match_funding(tx, 100'000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
  }
}

// An earlier spend of the usual size whose measured rate is exactly
// `rate`: one input, one output, an even weight (so that each rate below
// times the weight is a whole number of thousands).
Transaction spend_at_rate(const HtlcFunding& f, std::uint64_t rate) {
  Transaction tx;
  TxIn in;
  in.prevout = f.outpoint;
  in.witness = {Bytes(71, 1), {}, Bytes(117, 2)};
  tx.inputs = {in};
  tx.outputs = {{0, kP2wpkh}};
  // A witness byte weighs one unit, so putting one byte into the empty item turns an odd weight
  // into an even one.
  if (tx_weight(tx) % 2 != 0) tx.inputs[0].witness[1] = Bytes(1, 3);
  const std::uint64_t weight = tx_weight(tx);
  EXPECT_EQ(rate * weight % 1000, 0u);
  // The amount is a fixed 8-byte field, so setting it after measuring leaves the weight unchanged.
  // A weight of 522 at rate 500 makes a fee of 261.
  tx.outputs[0].value = f.value - rate * weight / 1000;
  return tx;
}

TEST(Htlc, ReplacementRule) {
  const Parties p;
  const Htlc htlc = p.htlc();
  const HtlcFunding f = funding_of(htlc, 10'000'000);
  struct Case {
    std::uint64_t old_rate, min_rate;
    const char* shown;
  };
  // The minimums fit a step of 250 or a quarter of the old rate, whichever is larger, held at the
  // maximum of 250,000. 500 becomes 750, 2,000 becomes 2,500, and 240,000 stops at 250,000 instead
  // of reaching 300,000.
  for (const Case& c : {Case{500, 750, "3"}, Case{2'000, 2'500, "10"},
                        Case{240'000, 250'000, "1000"}}) {
    SCOPED_TRACE(c.old_rate);
    const Transaction earlier = spend_at_rate(f, c.old_rate);
    auto bumped = htlc.bump_claim(earlier, f, c.min_rate, p.secret, p.claim);
    ASSERT_TRUE(bumped) << bumped.error().text();
    // No destination is passed to the bump, so the payout script has to come from the earlier
    // transaction's only output.
    EXPECT_EQ(bumped->outputs[0].script, kP2wpkh);
    for (std::uint64_t low : {c.min_rate - 1, c.old_rate}) {
      auto r = htlc.bump_refund(earlier, f, low, p.refund);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), std::string("a replacement must pay at least ") + c.shown +
                                      " sat/vB and more fee than the one it replaces");
      EXPECT_EQ(r.error().first, c.min_rate);
    }
  }
  // Shapes that are not a spend of this funding.
  const Transaction base = spend_at_rate(f, 500);
  Transaction two = base;
  two.outputs.push_back({1'000, kP2wpkh});
  Transaction elsewhere = base;
  elsewhere.inputs[0].prevout.vout = 7;
  Transaction no_address = base;
  // An OP_RETURN output has no address to pay again, so there is no destination to carry over.
  no_address.outputs[0].script = {0x6a, 0x01, 0x00};
  Transaction two_inputs = base;
  two_inputs.inputs.push_back(base.inputs[0]);
  for (const Transaction* t : {&two, &elsewhere, &no_address, &two_inputs}) {
    // Uses the highest allowed rate, so the refusal can only come from the shape of the earlier
    // transaction and not from the replacement fee.
    auto r = htlc.bump_claim(*t, f, 250'000, p.secret, p.claim);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "that transaction is not a spend of this contract's funding to be replaced");
  }
  // Outputs above the funding cannot be measured.
  Transaction overpaid = base;
  overpaid.outputs[0].value = f.value + 1;
  EXPECT_EQ(htlc.bump_claim(overpaid, f, 250'000, p.secret, p.claim).error().kind,
            Kind::NotReplaceable);
  HtlcFunding foreign = f;
  foreign.script_pubkey = kP2wpkh;
  EXPECT_EQ(htlc.bump_refund(base, foreign, 250'000, p.refund).error().kind, Kind::ForeignFunding);
}

TEST(Htlc, SecretFoundOnlyInAClaimOfTheContract) {
  const Parties p;
  const Htlc htlc = p.htlc();
  const HtlcFunding f = funding_of(htlc, 100'000);
  const Transaction claim = *htlc.claim_tx(f, kP2wpkh, 250, p.secret, p.claim);
  const Transaction refund = *htlc.refund_tx(f, kP2wpkh, 250, p.refund);

  TxIn other;
  other.prevout.txid.bytes.fill(1);
  other.witness = {Bytes(72, 1), Bytes(33, 2)};
  Transaction mixed;
  mixed.inputs = {other, claim.inputs[0]};
  auto found = htlc.find_secret(mixed.inputs);
  ASSERT_TRUE(found);
  EXPECT_EQ(bytes_of(found->view()), bytes_of(p.secret.view()));
  // The plain search looks through all inputs, while this one accepts the secret only from the
  // input that spends the given outpoint.
  EXPECT_TRUE(htlc.find_secret_spending(mixed.inputs, f.outpoint));
  EXPECT_FALSE(htlc.find_secret_spending(mixed.inputs, other.prevout));
  EXPECT_FALSE(htlc.find_secret(refund.inputs));

  // A 32-byte item that is no preimage, and the preimage under another script.
  TxIn decoy = claim.inputs[0];
  decoy.witness[0] = Bytes(32, 0x5d);
  EXPECT_FALSE(htlc.find_secret({decoy}));
  TxIn foreign = claim.inputs[0];
  // The secret still hashes correctly here. Only the last witness item, the script, differs, so
  // the search must compare it with the contract's own.
  foreign.witness.back() = p.htlc(HtlcTimelock::after(9)).witness_script();
  EXPECT_FALSE(htlc.find_secret({foreign}));
  // An input without any witness items must be passed over without reading a first or last item.
  EXPECT_FALSE(htlc.find_secret({TxIn{}}));
}

TEST(Htlc, OpReturnPayloads) {
  const Bytes eighty(80, 0x42);
  Bytes push80{0x6a, 0x4c, 80};
  push80.insert(push80.end(), eighty.begin(), eighty.end());
  Bytes direct{0x6a, 3, 1, 2, 3};
  const std::vector<TxOut> outputs = {
      {0, {0x6a}},                   // bare: an empty payload
      {0, push80},                   // PUSHDATA1 of 80 bytes
      {0, {0x6a, 1, 9, 1, 8}},       // two pushes: skipped
      {0, {0x6a, 0x51}},             // an opcode after OP_RETURN: skipped
      {0, {0x6a, 5, 1}},             // a push longer than the script: skipped
      {0, {0x6a, 0x4d, 1}},          // a cut PUSHDATA2: skipped
      {0, kP2wpkh},                  // not OP_RETURN
      {0, direct},
      {0, {0x6a, 0x00}},             // an empty push
  };
  // Payloads keep the order of the outputs. Both the bare OP_RETURN and the one with an empty push
  // yield an empty entry, while skipped outputs yield none.
  const std::vector<Bytes> want = {{}, eighty, {1, 2, 3}, {}};
  EXPECT_EQ(op_return_payloads(outputs), want);
}

TEST(Htlc, ErrorTexts) {
  HtlcError e = HtlcError::of(Kind::FeeTooHigh);
  e.first = 100'000'000;
  e.second = 150'000'000;
  EXPECT_EQ(e.text(), "the fee of 1 BTC is more than 1.50000000 BTC allowed for this payment");
  e = HtlcError::of(Kind::ReplacementFee);
  // 3,251 / 250 is just over 13 and is shown as 14. Rounding down would tell the user a rate that
  // is then refused.
  e.first = 3'251;
  EXPECT_EQ(e.text(),
            "a replacement must pay at least 14 sat/vB and more fee than the one it replaces");
  e = HtlcError::of(Kind::BadAddress);
  e.address = BtcAddressError{BtcAddressError::Kind::OtherNetwork, BtcNetwork::Signet};
  EXPECT_EQ(e.text(), e.address.fmt());
  EXPECT_EQ(HtlcError::of(Kind::SignFailed).text(), "could not sign the contract spend");
}

}  // namespace
}  // namespace solvenby::btc
