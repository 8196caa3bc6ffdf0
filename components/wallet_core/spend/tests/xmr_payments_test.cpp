// XMR through an open wallet: keys and addresses of the seed, receive
// subaddresses, the export data, the checks in their order (own addresses
// by their keys, the one-payment capacity with its fee allowance), the hold
// under the dollar limits, signing once with the inputs marked pending, a
// failed save that leaves the payment unsigned, cancelling, recording, the
// own node behind the password and a day on both clocks, and no secret in
// any text. Wallet outputs are made with the wallet's own keys, so a plan
// here signs into a transaction the builder checks.
#include "wallet_core/spend/xmr_payments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "common/hex.h"
#include "contract/phrase.h"
#include "wallet_core/keys/monero_keys.h"
#include "wallet_core/spend/xmr_refusals.h"
#include "xmr/node/node_url.h"
#include "xmr/send/pending.h"
#include "xmr_tx/group.h"
#include "xmr_tx/monero_scan.h"
#include "xmr_tx/testing/seeded_random.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;
namespace group = xmr_tx::group;
using xmr_tx::Key32;
using xmr_tx::testing::SeededRandom;

// Piconero in one XMR. Amounts in this file are piconero, so kXmr / 10 is a tenth of an XMR.
constexpr std::uint64_t kXmr = 1'000'000'000'000ull;
constexpr std::uint64_t kXmrPrice = 360'000'000;  // $360 an XMR

// Appends v as eight bytes, lowest first: 1'100 is 0x044C and becomes 4C 04 followed by six zero
// bytes.
void put_u64(Bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A valid curve point for each small number, made by multiplying the base point. The added
// constant keeps the scalar above zero for i = 0. These points serve as a stranger's keys and as
// ring decoys, where arbitrary bytes might not decode to a point.
Key32 point_of(std::uint64_t i) {
  group::Ops ops;
  return ops.mul_base(group::sc_of(i + 7777));
}

// A stagenet address nobody here owns.
std::string stranger() {
  const Key32 spend = point_of(1), view = point_of(2);
  return xmr::encode_address(xmr::network_byte(kXmrNetwork, xmr::XmrAddressKind::Standard),
                             spend, view, std::nullopt);
}

class XmrPayments : public ::testing::Test {
 protected:
  void SetUp() override { open(Network::regtest); }
  void open(Network net) {
    w_.reset();
    pins_ = std::make_shared<PinFileStore>(pin_dir_.path());
    WalletOptions o{&clock_, &clock_};
    auto w = Wallet::restore(folder(net), net, test::test_genesis(), test::test_words(),
                             test::kPassword, test::kFastKdf, pins_, o);
    ASSERT_TRUE(w) << w.error().message();
    w_.emplace(std::move(*w));
    // The wallet must already be in w_, since set_chain_time goes through it. As in the other
    // fixtures' setup, the price is noted after that save.
    set_chain_time(clock_.unix_seconds());
    ASSERT_TRUE(wallet::note_price(*w_, "XMR", kXmrPrice));
  }
  fs::path folder(Network net) const { return dir_.path() / network_name(net); }
  Wallet& w() { return *w_; }
  safety::SafetyState load() {
    auto s = w().safety().state();
    EXPECT_TRUE(s) << s.error().message();
    return *s;
  }
  // Reads the whole state, changes one field and writes it back, so holds, schedules and the
  // pending node survive the change.
  void set_chain_time(std::uint64_t t) {
    auto s = load();
    s.chain_time = t;
    ASSERT_TRUE(w().safety().save(s));
  }
  std::string primary() { return *wallet::xmr_primary_address(w()); }

  // An output of the wallet at `global`, spendable in a state at 400.
  xmr::Owned owned(std::uint64_t amount, std::uint64_t global) {
    const xmr::MoneroKeys keys = *hd::monero_keys(w().keys().seed.view());
    const xmr::XmrViewPair pair = *xmr::view_pair_from_keys(keys);
    group::Ops ops;
    // The transaction key depends on the global index, so outputs with different indexes get
    // different one-time keys and key images.
    const Key32 tx_public = ops.mul_base(group::sc_of(global * 31 + 5));
    const Key32 s = xmr_tx::derivation_scalar(*xmr_tx::derivation(pair.view, tx_public), 0);
    xmr::Owned o;
    // Monero's one-time key: s times the base point plus the public spend key, with s derived from
    // the view key and the transaction's public key. Because s comes from the wallet's real view
    // key, the signer recognises the output as its own.
    o.key = ops.add(ops.mul_base(s), pair.spend_public);
    o.amount = amount;
    o.global_index = global;
    o.height = 300;
    // The low two bytes of the global index stand in the transaction id, so index 1'100 gives 4C
    // 04 and outputs of one scan differ.
    o.tx[0] = static_cast<std::uint8_t>(global);
    o.tx[1] = static_cast<std::uint8_t>(global >> 8);
    Key32 b{};
    std::memcpy(b.data(), keys.spend.data(), 32);
    // b + s is the private key that belongs to o.key, and the key image is made from it. An image
    // from any other scalar would not match what signing computes.
    o.key_image = *xmr_tx::key_image(Secret(ByteView(group::sc_add(b, s))), o.key);
    // The record the signer reads back: the transaction key and id, 32 bytes each, then four
    // 8-byte numbers, 96 bytes together. Its order and widths must match the reader's, and the
    // index and amount in it must agree with the fields set above.
    Bytes rec(tx_public.begin(), tx_public.end());
    rec.insert(rec.end(), o.tx.begin(), o.tx.end());
    put_u64(rec, 0);
    put_u64(rec, global);
    put_u64(rec, amount);
    put_u64(rec, 0);
    o.wallet_output = rec;
    // The amount commitment: mask times the base point plus amount times the second generator,
    // with the mask derived from the same s. It is kept by global index because plan_for needs it
    // for the real ring member.
    commitments_[global] =
        ops.add(ops.mul_base(xmr_tx::commitment_mask(s)),
                ops.mul(group::sc_of(amount), xmr_tx::commitment_base()));
    return o;
  }
  xmr::ScanState scan_with(std::initializer_list<std::uint64_t> amounts) {
    xmr::ScanState s = xmr::ScanState::fresh(0);
    s.next = 400;
    std::uint64_t global = 1'000;
    // The index is raised before use, so the outputs sit at 1'100, 1'200 and so on. A ring reaches
    // from 7 below to 8 above its output, so the gaps of 100 keep the rings of different outputs
    // apart.
    for (std::uint64_t a : amounts) s.outputs.push_back(owned(a, global += 100));
    return s;
  }
  // A plan spending the first output of `scan`, its ring 16 members around it.
  xmr::send::XmrPaymentPlan plan_for(const xmr::ScanState& scan, std::uint64_t amount) {
    const xmr::Owned& o = scan.outputs.at(0);
    xmr::send::OutputWithDecoys input;
    input.wallet_output = o.wallet_output;
    // The real output stands at place 7. For index 1'100 the ring covers 1'093 to 1'108, and i = 7
    // gives 1'100 itself.
    input.real = 7;
    std::uint64_t last = 0;
    for (std::uint64_t i = 0; i < 16; ++i) {
      const std::uint64_t g = o.global_index - 7 + i;
      // The first offset is absolute and the later ones are distances from the member before:
      // 1'093, then 1 fifteen times.
      input.offsets.push_back(g - last);
      last = g;
      // The real member needs the true key and commitment, or the signature could not be made.
      // Decoys get unrelated points, with 100'000 added so that key and commitment differ. at()
      // throws for an index that owned() did not create.
      if (i == input.real) input.ring.push_back({o.key, commitments_.at(g)});
      else input.ring.push_back({point_of(g), point_of(g + 100'000)});
    }
    xmr::send::XmrPaymentPlan plan;
    // Points into scan.outputs, so it must stay in step with the output taken from place 0 above.
    plan.input_indexes = {0};
    plan.inputs = {input};
    plan.input_total = o.amount;
    plan.amount = amount;
    plan.fee_per_weight = 20'000;
    return plan;
  }

  test::WalletDir dir_, pin_dir_;
  ManualClock clock_{1'700'000'000};
  std::shared_ptr<PinFileStore> pins_;
  std::optional<Wallet> w_;
  std::map<std::uint64_t, Key32> commitments_;
};

// A saver that keeps the state it is given and reports success. It holds a reference, so kept must
// outlive it. If kept is still empty afterwards, signing never got as far as saving.
XmrScanSaver saves_into(std::optional<xmr::ScanState>& kept) {
  return [&kept](const xmr::ScanState& s, const xmr::send::SignedXmrPayment&) -> Result<void, WalletError> {
    kept = s;
    return {};
  };
}

TEST_F(XmrPayments, KeysAndAddressesComeFromTheSeed) {
  const auto keys = wallet::xmr_keys(w());
  ASSERT_TRUE(keys);
  const auto expected = hd::monero_keys(w().keys().seed.view());
  EXPECT_TRUE(keys->spend.equals(expected->spend.view()));
  EXPECT_TRUE(keys->view.equals(expected->view.view()));

  const std::string address = primary();
  // 95 characters is the length of a standard address: 69 bytes (network byte, two keys, checksum)
  // make eight blocks of 11 characters and a last one of 7.
  EXPECT_EQ(address.size(), 95u);
  const auto parsed = xmr::parse_address(address, kXmrNetwork);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->kind, xmr::XmrAddressKind::Standard);
  EXPECT_EQ(parsed->spend_public, hd::monero_view_pair(w().keys().seed.view())->spend_public);

  // Each receive address is a fresh subaddress, its hand-out recorded.
  xmr::ScanState scan = xmr::ScanState::fresh(0);
  const auto first = wallet::xmr_receive_address(w(), scan);
  const auto second = wallet::xmr_receive_address(w(), scan);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_NE(*first, address);
  EXPECT_EQ(xmr::parse_address(*first, kXmrNetwork)->kind, xmr::XmrAddressKind::Subaddress);
  ASSERT_EQ(scan.issued.size(), 2u);
  EXPECT_EQ(scan.issued[0].time, clock_.unix_seconds());
  // Rebuilding the address from the recorded index gives the text that was handed out, so the
  // index alone is enough to recognise it later.
  EXPECT_EQ(*first, *xmr::address_string(*hd::monero_view_pair(w().keys().seed.view()),
                                          kXmrNetwork, 0, scan.issued[0].index));
}

TEST_F(XmrPayments, ExportHoldsSecretsOnlyWhenAsked) {
  const auto keys = hd::monero_keys(w().keys().seed.view());
  // The pair holds the private spend key first and the private view key second. The view key is in
  // both exports, the spend key and the words in the full one alone.
  const auto hex = xmr::seed_pair_encode(*keys);
  const auto plain = wallet::xmr_export_data(w(), false, 1234);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->network, "stagenet");
  EXPECT_EQ(plain->address, primary());
  EXPECT_EQ(plain->restore_height, 1234u);
  EXPECT_EQ(plain->view_key.text(), hex->second.text());
  EXPECT_FALSE(plain->words);
  EXPECT_FALSE(plain->spend_key);

  const auto full = wallet::xmr_export_data(w(), true, 0);
  ASSERT_TRUE(full);
  ASSERT_TRUE(full->words && full->spend_key);
  EXPECT_EQ(full->spend_key->text(), hex->first.text());
  const std::string words(full->words->text());
  // 24 spaces separate 25 words, the length of a Monero seed phrase.
  EXPECT_EQ(std::count(words.begin(), words.end(), ' '), 24);
}

TEST_F(XmrPayments, ChecksRunInTheirOrder) {
  xmr::ScanState scan = scan_with({2 * kXmr});
  // Handed out before the table is built, which records it in scan.issued. No output has arrived
  // on it, so the check can know it as own through that record alone.
  const auto handed_out = wallet::xmr_receive_address(w(), scan);
  ASSERT_TRUE(handed_out);
  const auto pair = hd::monero_view_pair(w().keys().seed.view());
  // The primary's keys with a payment id: the same wallet.
  const auto own = xmr::parse_address(primary(), kXmrNetwork);
  // The wallet's own keys in a different text, with a payment id added. Comparing address strings
  // would miss it; comparing the keys does not.
  const std::string integrated = xmr::encode_address(
      xmr::network_byte(kXmrNetwork, xmr::XmrAddressKind::Integrated), own->spend_public,
      own->view_public, std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8});
  // Index 4'000 was never recorded as issued, and the table expects it to pass. The own-address
  // check covers the primary keys and the issued subaddresses, not each subaddress the seed could
  // make.
  const std::string not_handed_out = *xmr::address_string(*pair, kXmrNetwork, 0, 4'000);
  const std::string mainnet = *xmr::primary_address_string(*pair, xmr::MoneroNetwork::Mainnet);
  // The largest amount that still leaves room for the fee allowance. The rows below use it and the
  // next number up to fix the limit on both sides, and UINT64_MAX to show that adding the
  // allowance must not wrap to a small sum.
  const std::uint64_t most = xmr::send::max_single_payment(scan) - xmr::send::fee_allowance();
  const char* own_text = "that is one of this wallet's own Monero addresses";
  const std::string short_text =
      "not enough XMR can be spent now in one payment: 2 XMR, and the payment needs its amount and a network fee";
  const struct {
    const char* name;
    std::string to;
    std::uint64_t amount;
    std::string error;  // empty: passes
  } cases[] = {
      {"an Ethereum address", "0x52908400098527886E0F7030069857D2E4169EE7", 5,
       xmr::XmrAddressError{xmr::XmrAddressError::Kind::Ethereum}.message().data()},
      {"another Monero network", mainnet, 5,
       xmr::XmrAddressError{xmr::XmrAddressError::Kind::OtherNetwork}.message().data()},
      {"the primary, before the amount is looked at", primary(), 0, own_text},
      {"the primary with a payment id", integrated, 5, own_text},
      {"a handed-out subaddress nothing was received on", *handed_out, 5, own_text},
      {"zero amount", stranger(), 0, "the amount must be more than zero"},
      {"the amount and the allowance exactly fit", stranger(), most, ""},
      {"one piconero more", stranger(), most + 1, short_text},
      {"an amount that overflows with the allowance", stranger(), UINT64_MAX, short_text},
      {"a subaddress never handed out", not_handed_out, 5, ""},
  };
  for (const auto& c : cases) {
    const auto r = wallet::check_xmr_payment(w(), c.to, c.amount, scan);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error().message();
      // The check returns the address in its parsed and reformatted form, which is the text later
      // stored with the payment.
      EXPECT_EQ(r->text, xmr::parse_address(c.to, kXmrNetwork)->fmt()) << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().message(), c.error) << c.name;
      // The shortfall carries what one payment can spend, for the app's words.
      EXPECT_EQ(r.error().short_of ? r.error().short_of->spendable : "-", c.error == short_text ? "2" : "-") << c.name;
    }
  }
  EXPECT_TRUE(load().usd.spends.empty());  // checks store nothing
}

TEST_F(XmrPayments, PreparedPaymentHoldsItsDollarsWithTheCountedFee) {
  const xmr::ScanState scan = scan_with({5 * kXmr});
  // A tenth of an XMR is $36 at the fixture's price, well under the large-payment threshold, so
  // the hold is taken at once.
  const std::uint64_t amount = kXmr / 10;
  auto p = wallet::prepare_xmr_send(w(), stranger(), amount, scan, {});
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_FALSE(p->is_signed);
  EXPECT_EQ(p->amount, amount);
  EXPECT_EQ(p->recipient.text, stranger());
  ASSERT_TRUE(p->price);
  const auto s = load();
  ASSERT_EQ(s.usd.spends.size(), 1u);
  EXPECT_EQ(s.usd.spends[0].id, p->hold_id);
  // Counted as amount + 0.01 XMR, whatever the payment pays later.
  const safety::CoinPayment counted{"XMR", stranger(), amount + kXmrCountedFee, 0, 0, 12, false};
  // The expected dollars come from the stored state's own valuation at the same clock time. Here
  // 0.1 + 0.01 = 0.11 XMR is valued, so a hold for the bare amount would not match.
  EXPECT_EQ(s.usd.spends[0].value, *s.usd_value(counted, clock_.unix_seconds()));

  // Cancelled unsigned, the hold goes back.
  ASSERT_TRUE(wallet::cancel_xmr_payment(w(), *p));
  EXPECT_TRUE(load().usd.spends.empty());
}

TEST_F(XmrPayments, LargePaymentIsRefusedAndGoesThroughTheSchedule) {
  const xmr::ScanState scan = scan_with({5 * kXmr});
  // $216 alone is past the $200 threshold; XMR recipients are never known.
  const auto large = wallet::prepare_xmr_send(w(), stranger(), 6 * kXmr / 10, scan, {});
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().message(),
            "large payments to a new address wait 24 hours; schedule this payment instead");
  EXPECT_TRUE(load().usd.spends.empty());

  const auto sent = wallet::schedule_xmr_send(w(), stranger(), 6 * kXmr / 10, scan, {});
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(sent->asset, "XMR");
  EXPECT_EQ(sent->address, stranger());
  // Too early, and the refusal must not take the entry out: the same id is prepared successfully a
  // day later.
  EXPECT_FALSE(wallet::prepare_scheduled_xmr_send(w(), sent->id, scan, {}));

  clock_.advance(std::chrono::seconds(86'400));
  // The chain time has to follow the wall clock, since the wait is measured on both.
  set_chain_time(clock_.unix_seconds());
  ASSERT_TRUE(wallet::note_price(w(), "XMR", kXmrPrice));
  auto ready = wallet::prepare_scheduled_xmr_send(w(), sent->id, scan, {});
  ASSERT_TRUE(ready) << ready.error().message();
  // The payment carries the entry it was made from. That copy is what the cancel at the end puts
  // back in the schedule.
  EXPECT_EQ(ready->scheduled, *sent);
  EXPECT_EQ(ready->amount, 6 * kXmr / 10);
  EXPECT_TRUE(load().usd.scheduled.empty());
  EXPECT_EQ(wallet::prepare_scheduled_xmr_send(w(), sent->id, scan, {}).error().message(),
            "that scheduled payment was not found");

  // Cancelled before signing: back in the schedule, the hold gone.
  ASSERT_TRUE(wallet::cancel_xmr_payment(w(), *ready));
  EXPECT_EQ(load().usd.scheduled.size(), 1u);
  EXPECT_TRUE(load().usd.spends.empty());
}

TEST_F(XmrPayments, SignsOnceAndMarksTheSpentOutputsPending) {
  xmr::ScanState scan = scan_with({2 * kXmr});
  auto p = wallet::prepare_xmr_send(w(), stranger(), kXmr / 10, scan, {});
  ASSERT_TRUE(p) << p.error().message();
  // A seeded source makes the signature's random values, and with them the whole test, repeatable.
  SeededRandom rng(3);
  std::optional<xmr::ScanState> saved;
  const auto signed_payment =
      wallet::sign_xmr_payment(w(), *p, scan, plan_for(scan, kXmr / 10), saves_into(saved), rng);
  ASSERT_TRUE(signed_payment) << signed_payment.error().message();
  EXPECT_TRUE(p->is_signed);
  EXPECT_EQ(signed_payment->key_images, std::vector<Key32>{scan.outputs[0].key_image});
  // The spent output is marked with the transaction and the time, so the wallet knows it is in use
  // before the chain shows the spend.
  ASSERT_TRUE(scan.outputs[0].pending);
  EXPECT_EQ(scan.outputs[0].pending->tx, signed_payment->tx_id);
  EXPECT_EQ(scan.outputs[0].pending->time, clock_.unix_seconds());
  // The saver received the state with the pending mark already in it, equal to what the caller now
  // holds. If the two differed, a restart could offer the spent output again.
  EXPECT_EQ(saved, scan);

  // The new plan is well formed, since plan_for ignores the pending mark. The refusal comes from
  // the payment's own is_signed flag.
  const auto again =
      wallet::sign_xmr_payment(w(), *p, scan, plan_for(scan, kXmr / 10), saves_into(saved), rng);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "this payment was already signed; review it again to make another");
  EXPECT_EQ(wallet::cancel_xmr_payment(w(), *p).error().message(),
            "a signed payment may be out; its count stays");
  EXPECT_EQ(load().usd.spends.size(), 1u);

  ASSERT_TRUE(wallet::record_xmr_sent(w(), *p));
  const auto s = load();
  EXPECT_EQ(s.usd.spends.size(), 1u);  // still counted today
  ASSERT_EQ(s.usd.paid.size(), 1u);
  EXPECT_EQ(s.usd.paid[0].to, s.usd.spends[0].to);
  EXPECT_TRUE(s.usd.signed_txs.empty());
}

TEST_F(XmrPayments, AFailedSigningLeavesThePaymentUnsignedAndTheScanAsItWas) {
  const xmr::ScanState start = scan_with({2 * kXmr});
  auto p = wallet::prepare_xmr_send(w(), stranger(), kXmr / 10, start, {});
  ASSERT_TRUE(p) << p.error().message();
  SeededRandom rng(5);
  std::optional<xmr::ScanState> saved;
  // Stands for a disk error at the moment the marked state is to be stored. A signed payment must
  // not be handed out then, because its inputs would not be remembered as spent.
  auto refuses_to_save = [](const xmr::ScanState&, const xmr::send::SignedXmrPayment&) -> Result<void, WalletError> {
    return fail(WalletError::with_text(WalletError::Kind::Monero, "disk full"));
  };
  xmr::ScanState foreign = start;  // the plan's output is not in this state
  // One changed bit gives the first output another key image, so the output that the plan spends
  // matches nothing in this state.
  foreign.outputs[0].key_image[0] ^= 1;
  const struct {
    const char* name;
    xmr::ScanState scan;
    std::uint64_t plan_amount;
    XmrScanSaver save;
    std::string error;
    std::optional<Phrase> phrase;  // the page's words; none: the saver's own, passed on
  } cases[] = {
      {"the save fails", start, kXmr / 10, refuses_to_save, "disk full", std::nullopt},
      {"a plan for another amount", start, kXmr / 5, saves_into(saved),
       xmr::send::XmrSendError::build("planned for another amount").message(),
       Phrase("refusals.xmrNotBuilt", {PhraseValue::of_text("planned for another amount")})},
      {"an input the scan state does not have", foreign, kXmr / 10, saves_into(saved),
       xmr::send::XmrSendError::of(xmr::send::XmrSendError::Kind::RecordMismatch).message(),
       Phrase("refusals.xmrRecordMismatch")},
  };
  for (const auto& c : cases) {
    // Each case works on its own copy of the scan but shares p. Reusing p is part of the test: a
    // failure that left it marked as signed would make the next case fail with a different text.
    xmr::ScanState scan = c.scan;
    auto plan = plan_for(start, c.plan_amount);
    const auto r = wallet::sign_xmr_payment(w(), *p, scan, std::move(plan), c.save, rng);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), c.error) << c.name;
    EXPECT_EQ(r.error().phrase, c.phrase) << c.name;
    EXPECT_FALSE(p->is_signed) << c.name;
    EXPECT_EQ(scan, c.scan) << c.name;
    // The two cases with a faulty plan use the recording saver, and it must stay empty: such a
    // plan is refused before anything is saved.
    EXPECT_FALSE(saved) << c.name;
  }
  // Still unsigned, so it can be cancelled and its hold given back.
  ASSERT_TRUE(wallet::cancel_xmr_payment(w(), *p));
  EXPECT_TRUE(load().usd.spends.empty());

  // A copy with another network in it. Everything else, the plan included, fits this wallet, and
  // the expected text names the network as the reason.
  PreparedXmrPayment other_network = *p;
  other_network.network = xmr::MoneroNetwork::Testnet;
  xmr::ScanState scan = start;
  EXPECT_EQ(wallet::sign_xmr_payment(w(), other_network, scan, plan_for(start, kXmr / 10),
                                     saves_into(saved), rng)
                .error()
                .message(),
            "this payment was planned for another network");
}

// Each case of the send's own sentence goes to the page as a phrase, its
// amounts in XMR and a node's or the builder's reason as it came.
TEST(XmrSendRefusals, EachCaseCarriesItsPhraseWithItsValues) {
  using E = xmr::send::XmrSendError;
  const auto xmr = [](const char* units) { return PhraseValue::of_amount(units, "XMR"); };
  // Amounts reach the phrase as decimal text without trailing zeros: 2'148'182'000'000 piconero
  // becomes 2.148182, while 10'000'000'001 keeps all twelve places as 0.010000000001.
  const struct {
    E error;
    Phrase phrase;
  } cases[] = {
      {E::not_enough(2'148'182'000'000, 500'000'000'000),
       Phrase("refusals.xmrNotEnoughNow", {xmr("2.148182"), xmr("0.5")})},
      {E::nodes("only one operator"),
       Phrase("refusals.xmrNodesAnswered", {PhraseValue::of_text("only one operator")})},
      {E::of(E::Kind::NodesDisagree), Phrase("refusals.xmrNodesDisagree")},
      {E::fee_too_high(10'000'000'001), Phrase("refusals.xmrFeeTooHigh", {xmr("0.010000000001")})},
      {E::of(E::Kind::NotCovered), Phrase("refusals.xmrNotCovered")},
      {E::of(E::Kind::RingRetryNeeded), Phrase("refusals.xmrRingRetryAsk")},
      {E::of(E::Kind::TooManyInputs), Phrase("refusals.xmrTooManyInputs", {PhraseValue::of_count(16)})},
      {E::of(E::Kind::ZeroAmount), Phrase("refusals.zeroAmount")},
  };
  for (const auto& c : cases) {
    // The plain sentence and the phrase come from one conversion, so both are compared here; a new
    // kind of error needs both.
    const WalletError said = wallet::xmr_send_refusal(c.error);
    EXPECT_EQ(said.message(), c.error.message());
    EXPECT_EQ(said.phrase, c.phrase) << said.message();
  }
}

TEST_F(XmrPayments, RecordThatFailsIsAWarningAndTheHoldStays) {
  xmr::ScanState scan = scan_with({2 * kXmr});
  auto p = wallet::prepare_xmr_send(w(), stranger(), kXmr / 10, scan, {});
  ASSERT_TRUE(p);
  // The payment is prepared but not signed in this test. Recording works from the hold and the
  // recipient, so what fails here is the write of the safety file.
  const fs::path file = folder(Network::regtest) / "safety.json";
  const fs::path kept = dir_.path() / "kept.json";
  fs::rename(file, kept);
  fs::create_directories(file / "blocker");
  const std::optional<std::string> warning = wallet::record_xmr_sent_or_warn(w(), *p);
  ASSERT_TRUE(warning.has_value());
  EXPECT_TRUE(warning->starts_with("the payment was sent, but the wallet could not record it yet"))
      << *warning;
  fs::remove_all(file);
  fs::rename(kept, file);
  EXPECT_EQ(wallet::record_xmr_sent_or_warn(w(), *p), std::nullopt);
  EXPECT_EQ(load().usd.paid.size(), 1u);
  EXPECT_EQ(load().usd.spends.size(), 1u);
}

TEST_F(XmrPayments, RingRetryReleasesTriedOutputsWithoutARing) {
  // Three outputs for three situations: tried without getting a ring, tried with a ring already
  // stored, and never tried. Just the first is released, hence the count of 1. The second keeps
  // its stored ring and its count of tries.
  xmr::ScanState scan = scan_with({kXmr, kXmr, kXmr});
  scan.outputs[0].ring_tries = 2;
  scan.outputs[1].ring_tries = 1;
  scan.outputs[1].ring = Bytes{1, 2, 3};
  EXPECT_EQ(wallet::xmr_allow_ring_retry(w(), scan), 1u);
  EXPECT_EQ(scan.outputs[0].ring_tries, 0);
  EXPECT_EQ(scan.outputs[1].ring_tries, 1);
}

TEST_F(XmrPayments, OwnNodeChangesWaitADayOnBothClocksBehindThePassword) {
  const std::uint64_t t0 = clock_.unix_seconds();
  const std::string a = "https://node-a.example:38081", b = "https://node-b.example:38081";
  // Passes the two optionals straight through: no URL means clear the node, and no password means
  // none was given.
  auto set = [&](std::optional<std::string_view> url, std::optional<std::string_view> password) {
    return wallet::set_xmr_own_node(w(), url, password);
  };
  // Asks the wallet anew on each call, because the answer depends on the time: a waiting node
  // becomes the own node once its time has come, with no further call to set it.
  auto now_node = [&] { return *wallet::xmr_own_node(w()); };

  // Refused before anything is looked at or changed.
  EXPECT_EQ(set("http://node-a.example:38081", test::kPassword).error().message(),
            (xmr::node::NodeUrlError{xmr::node::NodeUrlError::Kind::PlainHttpNotLocal, ""}.message()));
  EXPECT_EQ(set(a, std::nullopt).error().message(), "wrong password, or the wallet file is damaged");
  EXPECT_EQ(set(a, "not the password").error().message(),
            "wrong password, or the wallet file is damaged");
  // None of the three refused calls left a waiting change behind.
  EXPECT_EQ(now_node(), XmrOwnNode{});

  const auto first = set(a, test::kPassword);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, (safety::Waiting{true, t0 + 86'400}));
  EXPECT_EQ(now_node(), (XmrOwnNode{std::nullopt, a, t0 + 86'400}));

  // The same address again keeps its time; another restarts the day.
  clock_.advance(std::chrono::seconds(3'600));
  // An hour has passed. Repeating the waiting address keeps t0 + 86,400, switching to b starts a
  // full day from now, and going back to a starts one too: the earlier time of a is not
  // remembered.
  EXPECT_EQ(*set(a, test::kPassword), (safety::Waiting{true, t0 + 86'400}));
  EXPECT_EQ(*set(b, test::kPassword), (safety::Waiting{true, t0 + 3'600 + 86'400}));
  EXPECT_EQ(*set(a, test::kPassword), (safety::Waiting{true, t0 + 3'600 + 86'400}));

  // The wall clock alone is not enough; the chain time must come too.
  clock_.advance(std::chrono::seconds(86'400));
  EXPECT_EQ(now_node().own, std::nullopt);
  // Equal to the due time and not past it, which is enough: the change takes effect at that very
  // second.
  set_chain_time(t0 + 3'600 + 86'400);
  EXPECT_EQ(now_node(), (XmrOwnNode{a, std::nullopt, std::nullopt}));

  // The own address again needs no password and drops a pending change.
  ASSERT_TRUE(set(b, test::kPassword));
  EXPECT_EQ(now_node().pending, b);
  // The added slash is the same node once the URL is normalised, so this counts as keeping the
  // current one. The empty Waiting says that nothing is pending any more.
  EXPECT_EQ(*set(a + "/", std::nullopt), safety::Waiting{});
  EXPECT_EQ(now_node(), (XmrOwnNode{a, std::nullopt, std::nullopt}));

  // Clearing is at once and needs no password.
  ASSERT_TRUE(set(b, test::kPassword));
  // Clears both the node in use and the waiting one. If b were left waiting, it would come into
  // force a day after the user had asked for no own node.
  EXPECT_EQ(*set(std::nullopt, std::nullopt), safety::Waiting{});
  EXPECT_EQ(now_node(), XmrOwnNode{});
  EXPECT_EQ(load().xmr_own_node, std::nullopt);
}

TEST_F(XmrPayments, NoTextCarriesASecretKey) {
  const auto keys = hd::monero_keys(w().keys().seed.view());
  const auto hex = xmr::seed_pair_encode(*keys);
  // Both private keys are searched for, spend and view, in the hex form that the export shows.
  const std::string secrets[] = {std::string(hex->first.text()), std::string(hex->second.text())};
  std::vector<std::string> texts;
  auto note = [&](const auto& r) {
    if (!r) texts.push_back(r.error().message());
  };
  xmr::ScanState scan = scan_with({2 * kXmr});
  note(wallet::check_xmr_payment(w(), primary(), 1, scan));
  note(wallet::check_xmr_payment(w(), stranger(), 0, scan));
  note(wallet::check_xmr_payment(w(), stranger(), 10 * kXmr, scan));
  auto p = wallet::prepare_xmr_send(w(), stranger(), kXmr / 10, scan, {});
  ASSERT_TRUE(p);
  SeededRandom rng(9);
  std::optional<xmr::ScanState> saved;
  // The plan is for 1 XMR while the payment is for a tenth, so signing refuses and leaves p
  // unsigned. That is why the next call with a matching plan can still succeed.
  note(wallet::sign_xmr_payment(w(), *p, scan, plan_for(scan, kXmr), saves_into(saved), rng));
  const auto tx =
      wallet::sign_xmr_payment(w(), *p, scan, plan_for(scan, kXmr / 10), saves_into(saved), rng);
  ASSERT_TRUE(tx);
  note(wallet::sign_xmr_payment(w(), *p, scan, plan_for(scan, kXmr / 10), saves_into(saved), rng));
  note(wallet::cancel_xmr_payment(w(), *p));
  // Three checks, the mismatched plan, the second signing and the late cancel: six refusals. A
  // smaller number would mean that one of them had passed and its text was never searched.
  ASSERT_EQ(texts.size(), 6u);
  const std::string tx_hex = hex::encode(tx->transaction);
  for (const std::string& s : secrets) {
    EXPECT_EQ(tx_hex.find(s), std::string::npos);
    for (const std::string& t : texts) EXPECT_EQ(t.find(s), std::string::npos) << t;
  }
}

TEST_F(XmrPayments, MainNetworkIsRefused) {
  open(Network::mainnet);
  const std::string refusal(xmr::XmrTestnetOnly{}.message());
  // The scan can be built on this network because the fixture derives the keys directly and does
  // not go through the wallet calls that refuse.
  xmr::ScanState scan = scan_with({2 * kXmr});
  EXPECT_EQ(wallet::xmr_keys(w()).error().message(), refusal);
  EXPECT_EQ(wallet::xmr_primary_address(w()).error().message(), refusal);
  EXPECT_EQ(wallet::xmr_receive_address(w(), scan).error().message(), refusal);
  // The refusal comes before the hand-out is recorded, so no index is used up.
  EXPECT_TRUE(scan.issued.empty());
  EXPECT_EQ(wallet::xmr_export_data(w(), true, 0).error().message(), refusal);
  EXPECT_EQ(wallet::check_xmr_payment(w(), stranger(), 1, scan).error().message(), refusal);
  EXPECT_EQ(wallet::prepare_xmr_send(w(), stranger(), 1, scan, {}).error().message(), refusal);
  // A default payment will do: signing must refuse the network before it looks at the payment or
  // the plan.
  PreparedXmrPayment p;
  std::optional<xmr::ScanState> saved;
  EXPECT_EQ(wallet::sign_xmr_payment(w(), p, scan, plan_for(scan, 1), saves_into(saved))
                .error()
                .message(),
            refusal);
  EXPECT_TRUE(load().usd.spends.empty());
}

}  // namespace
}  // namespace solvenby
