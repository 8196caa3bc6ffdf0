// The payment builder without a daemon: the transaction reads back whole,
// its fee is the rate times its size on the mask, every CLSAG checks
// against the signing message of the bytes as written, the range proof
// checks against the outputs' commitments, the commitments balance, the
// payee's view key finds the payment (primary, subaddress or integrated
// with its payment id) and the wallet's finds the change. The daemon's own
// judgement is the payment interop test's.
#include <gtest/gtest.h>

#include <cstring>

#include "common/keccak.h"
#include "xmr_tx/bulletproof_plus.h"
#include "xmr_tx/group.h"
#include "xmr_tx/monero_build.h"
#include "xmr_tx/monero_scan.h"
#include "xmr_tx/testing/seeded_random.h"

namespace solvenby::xmr_tx {
namespace {

using namespace group;
using testing::SeededRandom;

Secret secret_of(const Key32& k) { return Secret(ByteView(k)); }
// Copies without a bounds check, so the caller must keep at + 32 within b.
Key32 key_at(ByteView b, std::size_t at) {
  Key32 k;
  std::memcpy(k.data(), b.data() + at, 32);
  return k;
}

// A wallet whose keys follow from the seed alone: the same seed gives the same spend and view
// keys, because the two scalars are drawn in a fixed order from a source of its own. The tests use
// seed 1 for the paying side and seed 2 for the payee.
struct Wallet {
  Key32 spend{}, view{}, spend_public{}, view_public{};
  explicit Wallet(std::uint64_t seed) {
    SeededRandom rng(seed);
    spend = *random_scalar(rng);
    view = *random_scalar(rng);
    Ops ops;
    spend_public = ops.mul_base(spend);
    view_public = ops.mul_base(view);
  }
};

// Inputs of given amounts, each the real member at a different place of a
// ring of 16 random members.
struct Inputs {
  // The list is meant to be moved into a request, which empties its entries. The rings are
  // separate copies in the same order, so the test can still verify signatures against them
  // afterwards.
  std::vector<SpendInput> list;
  std::vector<std::vector<RingMember>> rings;
  Inputs(const std::vector<std::uint64_t>& amounts, std::uint64_t seed) {
    SeededRandom rng(seed);
    Ops ops;
    for (std::size_t k = 0; k < amounts.size(); ++k) {
      SpendInput in;
      for (std::size_t i = 0; i < kRingSize; ++i) {
        // Both halves of each member are random points at first, and the real member is
        // overwritten below. The braces evaluate left to right, so the draws from rng come in a
        // fixed order.
        in.ring.push_back({ops.mul_base(*random_scalar(rng)), ops.mul_base(*random_scalar(rng))});
        // Offsets are relative, as in a Monero input: the first is an absolute output index and
        // each later one is the distance from the member before. Input 0 gets 1000, 8, 9 and so
        // on, which means the indexes 1000, 1008, 1017. The first offset differs per input.
        in.offsets.push_back(i == 0 ? 1000 * (k + 1) : 7 + i);
      }
      // Inputs 0, 1 and 2 have their real member at places 3, 8 and 13, so a builder that assumed
      // one fixed place would fail.
      in.real = (3 + 5 * k) % kRingSize;
      const Key32 x = *random_scalar(rng), mask = *random_scalar(rng);
      in.ring[in.real].key = ops.mul_base(x);
      // The commitment is mask*G + amount*H. This is the one ring entry whose key and commitment
      // the test can open, and the input's secret, mask and amount must match it for the builder
      // to accept and balance the payment.
      in.ring[in.real].commitment = ops.add(ops.mul_base(mask), ops.mul(sc_of(amounts[k]), commitment_base()));
      in.secret = secret_of(x);
      in.mask = secret_of(mask);
      in.amount = amounts[k];
      // The ring is copied before the input is moved away on the next line; in the other order the
      // copy would be taken from a moved-from object.
      rings.push_back(in.ring);
      list.push_back(std::move(in));
    }
  }
};

// One payment to build: the amounts of the inputs, the amount to pay, and the kind of payee
// address. All amounts are in atomic units, of which 10^12 make one XMR.
struct Case {
  const char* name;
  std::vector<std::uint64_t> inputs;
  std::uint64_t amount;
  bool subaddress;
  bool integrated;
};

class PaymentBuild : public ::testing::TestWithParam<Case> {};

TEST_P(PaymentBuild, TheTransactionChecksAndEachSideFindsItsOutput) {
  const Case& c = GetParam();
  Wallet ours(1), payee(2);
  Inputs in(c.inputs, 3);
  PaymentRequest req;
  // The inputs leave in.list here. From now on the secrets and amounts are read from req, and the
  // ring members from in.rings.
  for (SpendInput& s : in.list) req.inputs.push_back(std::move(s));
  Key32 payee_spend = payee.spend_public, payee_view = payee.view_public;
  Secret payee_view_secret = secret_of(payee.view);
  if (c.subaddress) {
    // The subaddress replaces both public keys of the payee, but the payee still scans with its
    // main view secret. The pair 0/5 has to match the one registered with the scanner further
    // down.
    auto sub = subaddress_keys(payee_view_secret, payee.spend_public, 0, 5);
    payee_spend = sub->spend_public;
    payee_view = sub->view_public;
  }
  req.payee = {payee_spend, payee_view, c.subaddress, std::nullopt};
  const std::array<std::uint8_t, 8> pid{1, 2, 3, 4, 5, 6, 7, 8};
  if (c.integrated) req.payee.payment_id = pid;
  req.amount = c.amount;
  req.change_spend_public = ours.spend_public;
  const Secret our_view = secret_of(ours.view);
  // The request holds a pointer, not a copy, so our_view must outlive the call to build_payment.
  req.change_view = &our_view;
  req.fee_per_weight = 20'000;
  req.fee_mask = 10'000;
  SeededRandom rng(4);
  auto built = build_payment(req, rng);
  ASSERT_TRUE(built) << built.error().text;

  auto read = read_transaction(built->blob);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->consumed, built->blob.size());
  const Transaction& tx = read->tx;
  EXPECT_EQ(tx.rct_type, RctType::BulletproofPlus);
  EXPECT_EQ(tx.prefix.outputs.size(), 2u);
  EXPECT_EQ(tx.fee, built->fee);
  // Weight and size agree because Monero adds to the weight of a range proof only above two
  // outputs, and this payment has exactly two.
  EXPECT_EQ(built->weight, built->blob.size());
  // The fee is itself written inside the blob whose size sets it, so this checks that the final
  // size and the final fee belong together. A blob of 1500 bytes would cost 1500 * 20,000 =
  // 30,000,000.
  EXPECT_EQ(built->fee, *fee_for_weight(built->blob.size(), 20'000, 10'000));
  EXPECT_EQ(built->fee % 10'000, 0u);
  std::uint64_t total = 0;
  for (std::uint64_t a : c.inputs) total += a;
  EXPECT_EQ(built->change, total - c.amount - built->fee);
  EXPECT_EQ(transaction_hash(tx), built->hash);

  // Inputs in descending key-image order; the images given back in
  // request order.
  std::vector<Key32> images;
  // Collected in the order of the blob, which is also the order of the signatures and
  // pseudo-outputs read below.
  for (const TxInput& i : tx.prefix.inputs) images.push_back(std::get<InputToKey>(i).key_image);
  for (std::size_t k = 1; k < images.size(); ++k)
    EXPECT_GT(std::memcmp(images[k - 1].data(), images[k].data(), 32), 0);
  // The expected images are computed from the secrets still held by req, so this relies on the
  // builder leaving the request's inputs in place.
  for (std::size_t k = 0; k < req.inputs.size(); ++k)
    EXPECT_EQ(built->key_images[k], *key_image(req.inputs[k].secret, req.inputs[k].ring[req.inputs[k].real].key));

  // The proofs as written.
  const ByteView base = tx.base_bytes(), pr = tx.prunable_bytes();
  const std::size_t n_in = images.size();
  BulletproofPlus bp;
  // The prunable part opens with the number of range proofs, a single byte here, so the proof
  // itself starts at 1.
  std::size_t at = 1;
  bp.a = key_at(pr, at), bp.a1 = key_at(pr, at + 32), bp.b = key_at(pr, at + 64);
  bp.r1 = key_at(pr, at + 96), bp.s1 = key_at(pr, at + 128), bp.d1 = key_at(pr, at + 160);
  // Six 32-byte values have been read, 6 * 32 = 192 bytes.
  at += 192;
  for (auto* v : {&bp.l, &bp.r}) {
    // Each list has its length in front as a varint. Two outputs of 64 bits make 128 bits and thus
    // log2(128) = 7 entries, so reading one byte as the length is enough.
    const std::size_t n = pr[at++];
    for (std::size_t i = 0; i < n; ++i, at += 32) v->push_back(key_at(pr, at));
  }
  std::vector<Key32> out_pk;
  for (std::size_t i = 0; i < 2; ++i) {
    // The output commitments are the last thing in the RingCT base, so for two outputs they are
    // its final 64 bytes.
    out_pk.push_back(key_at(base, base.size() - 64 + 32 * i));
    Ops ops;
    // The transaction carries the full commitments, while the proof is stated over an eighth of
    // them; the verifier needs the scaled points.
    bp.v.push_back(ops.mul(inv_eight(), out_pk.back()));
  }
  EXPECT_TRUE(bulletproof_plus_verify(bp));
  const std::size_t sigs_at = at;
  // Each signature takes 16 responses and two more keys, 18 * 32 = 576 bytes. With two inputs the
  // pseudo-outputs start 1152 bytes after the signatures.
  const std::size_t pseudo_at = sigs_at + n_in * (kRingSize + 2) * 32;
  // The pseudo-outputs must end exactly at the end of the prunable part. This has to hold before
  // the loop below, since key_at does not check its offsets.
  ASSERT_EQ(pseudo_at + 32 * n_in, pr.size());
  const Hash32 message = *signing_message(tx);
  Ops ops;
  Key32 pseudo_sum = identity();
  for (std::size_t k = 0; k < n_in; ++k) {
    Clsag sig;
    std::size_t s_at = sigs_at + k * (kRingSize + 2) * 32;
    for (std::size_t i = 0; i < kRingSize; ++i, s_at += 32) sig.s.push_back(key_at(pr, s_at));
    sig.c1 = key_at(pr, s_at);
    sig.d = key_at(pr, s_at + 32);
    const Key32 pseudo = key_at(pr, pseudo_at + 32 * k);
    pseudo_sum = ops.add(pseudo_sum, pseudo);
    // Which request input is this? The one with this key image.
    std::size_t which = 0;
    while (built->key_images[which] != images[k]) ++which;
    // The signature, pseudo-output and image use the blob's index k, while the ring uses the
    // request's index. The two orders differ whenever sorting by key image moved an input.
    EXPECT_TRUE(clsag_verify(message, in.rings[which], pseudo, images[k], sig)) << "input " << k;
    EXPECT_EQ(std::get<InputToKey>(tx.prefix.inputs[k]).key_offsets, req.inputs[which].offsets);
  }
  // The pseudo-outputs add up to the outputs plus the fee.
  EXPECT_EQ(pseudo_sum, ops.add(ops.add(out_pk[0], out_pk[1]), ops.mul(sc_of(built->fee), commitment_base())));

  // The payee finds the amount, the wallet the change.
  auto payee_scan = OutputScanner::make(payee.spend_public, payee_view_secret);
  // Without this entry the scanner would know only the primary address and would not find the
  // payment.
  if (c.subaddress) payee_scan->add_subaddress(0, 5);
  auto found = payee_scan->scan(tx, built->hash, 100);
  ASSERT_TRUE(found);
  // Exactly one output may match: finding two would mean that the payee also recognises the
  // change. The same count is checked for the wallet below.
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].amount, c.amount);
  auto our_scan = OutputScanner::make(ours.spend_public, our_view);
  auto change = our_scan->scan(tx, built->hash, 100);
  ASSERT_TRUE(change);
  ASSERT_EQ(change->size(), 1u);
  EXPECT_EQ((*change)[0].amount, built->change);
  EXPECT_NE((*change)[0].index, (*found)[0].index);

  // The payment id: the integrated payee's, readable with its view key.
  const ExtraKeys keys = extra_keys(tx.prefix.extra);
  ASSERT_TRUE(keys.main);
  // The payee's view secret and the transaction's public key give the shared value that the sender
  // used. It works for the subaddress case too, where that public key is built on the subaddress's
  // spend key.
  const Key32 d = *derivation(payee_view_secret, *keys.main);
  Bytes hin(d.begin(), d.end());
  // The first 8 bytes of the Keccak hash of the derivation followed by 0x8d are the pad over the
  // payment id.
  hin.push_back(0x8d);
  const Key32 h = keccak::keccak256(hin);
  const ByteView extra = tx.prefix.extra;
  // The extra is a tag and the 32-byte main key, then 11 bytes: the nonce tag at 33, its length at
  // 34, the payment id tag at 35 and the 8 masked bytes at 36 to 43.
  ASSERT_EQ(extra.size(), 33u + 11u);
  EXPECT_EQ(extra[33], 0x02);
  EXPECT_EQ(extra[35], 0x01);
  std::array<std::uint8_t, 8> got{};
  for (int i = 0; i < 8; ++i) got[i] = extra[36 + i] ^ h[i];
  // A payment without an id still carries the field, and it unmasks to eight zeros, so the extra
  // has the same length for each kind of payee.
  const std::array<std::uint8_t, 8> want = c.integrated ? pid : std::array<std::uint8_t, 8>{};
  EXPECT_EQ(got, want);
}

// The integrated case needs both of its inputs, as neither covers 6,000,000,000 alone. Three
// inputs leave 100,000,000 for fee and change, enough at 20,000 a unit for a weight up to 5,000.
INSTANTIATE_TEST_SUITE_P(
    Payees, PaymentBuild,
    ::testing::Values(Case{"primary", {5'000'000'000}, 1'000'000'000, false, false},
                      Case{"subaddress", {5'000'000'000}, 1'000'000'000, true, false},
                      Case{"integrated", {3'000'000'000, 4'000'000'000}, 6'000'000'000, false, true},
                      Case{"three inputs", {1'000'000'000, 2'000'000'000, 3'000'000'000}, 5'900'000'000, false, false}),
    [](const auto& info) {
      std::string n = info.param.name;
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, so "three
      // inputs" becomes "three_inputs".
      std::replace(n.begin(), n.end(), ' ', '_');
      return n;
    });

// Makes valid requests for the tests below, which then spoil them. Each request points at the
// member view, so the Simple object must outlive it; view is built from ours and must stay
// declared after it.
struct Simple {
  Wallet ours{1}, payee{2};
  Secret view = secret_of(ours.view);
  PaymentRequest request(std::vector<std::uint64_t> amounts, std::uint64_t amount) {
    // The fixed seed makes equal calls return equal requests, which the test of repeated bytes
    // depends on.
    Inputs in(amounts, 7);
    PaymentRequest r;
    for (SpendInput& s : in.list) r.inputs.push_back(std::move(s));
    r.payee = {payee.spend_public, payee.view_public, false, std::nullopt};
    r.amount = amount;
    r.change_spend_public = ours.spend_public;
    r.change_view = &view;
    r.fee_per_weight = 20'000;
    return r;
  }
};

TEST(PaymentBuildFailures, InputsThatDoNotCoverOrCannotSign) {
  Simple s;
  SeededRandom rng(1);
  // 1.5 kB at 20,000 a unit is about 0.03 XMR of fee: a payment of the
  // whole input is not covered.
  auto r = build_payment(s.request({1'000'000'000}, 1'000'000'000), rng);
  ASSERT_FALSE(r);
  // The input equals the amount exactly, so a fee of any size leaves it short. This failure has
  // its own kind; the malformed requests below are all Invalid.
  EXPECT_EQ(r.error().kind, BuildFailure::Kind::NotCovered);
  // One way to spoil a valid request, with the failure text it must give.
  struct Bad {
    const char* name;
    std::function<void(PaymentRequest&)> edit;
    std::string text;
  };
  const std::vector<Bad> cases = {
      {"no inputs", [](PaymentRequest& q) { q.inputs.clear(); }, "a payment spends 1 to 16 outputs"},
      {"zero amount", [](PaymentRequest& q) { q.amount = 0; }, "the amount is zero"},
      {"no fee rate", [](PaymentRequest& q) { q.fee_per_weight = 0; }, "no fee rate"},
      {"no view key", [](PaymentRequest& q) { q.change_view = nullptr; }, "the wallet's view key is not a scalar"},
      {"another member's place", [](PaymentRequest& q) { q.inputs[0].real = (q.inputs[0].real + 1) % 16; },
       "an input's one-time key does not open its output"},
      {"offsets short", [](PaymentRequest& q) { q.inputs[0].offsets.pop_back(); }, "an input's ring is malformed"},
      {"payee key no point",
       [](PaymentRequest& q) {
         q.payee.view_public.fill(0xff);
       },
       "an address key is not a point"},
  };
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.name);
    // A fresh request for each case, with far more input than the payment needs, so the single
    // edit is the only reason to fail.
    PaymentRequest q = s.request({9'000'000'000}, 1'000'000'000);
    b.edit(q);
    auto f = build_payment(q, rng);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().kind, BuildFailure::Kind::Invalid);
    EXPECT_EQ(f.error().text, b.text);
  }
  PaymentRequest twice = s.request({9'000'000'000}, 1'000'000'000);
  SpendInput copy;
  copy.offsets = twice.inputs[0].offsets;
  copy.ring = twice.inputs[0].ring;
  copy.real = twice.inputs[0].real;
  // The secrets are duplicated through clone(). The copy holds the same one-time key and so would
  // give the same key image as the first input.
  copy.secret = twice.inputs[0].secret.clone();
  copy.mask = twice.inputs[0].mask.clone();
  copy.amount = twice.inputs[0].amount;
  twice.inputs.push_back(std::move(copy));
  auto t = build_payment(twice, rng);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().text, "two inputs spend the same output");
  SeededRandom broken(1, 0);
  auto b = build_payment(s.request({9'000'000'000}, 1'000'000'000), broken);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().text, "the random source failed");
}

TEST(PaymentBuildFailures, AFixedRandomSourceGivesTheSameBytes) {
  Simple s;
  // Separate sources, because a build advances the one it is given: a second build from the same
  // object would start from other random values.
  SeededRandom a(5), b(5), c(6);
  const auto x = build_payment(s.request({9'000'000'000}, 1'000'000'000), a);
  const auto y = build_payment(s.request({9'000'000'000}, 1'000'000'000), b);
  const auto z = build_payment(s.request({9'000'000'000}, 1'000'000'000), c);
  ASSERT_TRUE(x && y && z);
  EXPECT_EQ(x->blob, y->blob);
  EXPECT_NE(x->blob, z->blob);
}

TEST(FeeForWeight, RoundsUpToTheMaskWithoutOverflow) {
  struct Row {
    std::uint64_t weight, rate, mask;
    std::optional<std::uint64_t> fee;
  };
  // 1500 * 20,000 is already a multiple of the mask and stays 30,000,000, while products of 1 and
  // 1501 both rise to 10,000. A weight of zero costs nothing. A product beyond 64 bits and a mask
  // of zero give no fee at all.
  for (const Row& r : {Row{1500, 20'000, 10'000, 30'000'000}, Row{1, 1, 10'000, 10'000},
                       Row{1501, 1, 10'000, 10'000}, Row{0, 5, 10'000, 0},
                       Row{UINT64_MAX, 2, 10'000, std::nullopt}, Row{10, 10, 0, std::nullopt}}) {
    EXPECT_EQ(fee_for_weight(r.weight, r.rate, r.mask), r.fee) << r.weight << " " << r.rate;
  }
}

}  // namespace
}  // namespace solvenby::xmr_tx
