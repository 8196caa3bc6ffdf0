// Monero payments in a light-mode core whose Monero state holds a made-up
// scan of the wallet's outputs: the argument refusals, the preview, the
// 24-hour rule for large payments to new addresses, a held payment given
// back by the next prepare (also a refused one) and by cancel, schedules
// and their readiness on both clocks, the approval's text and a declined
// approval that keeps the payment; an export saved only as a new file
// outside cloud-synced folders; and the pure pieces (cloud folders, the
// remembered sends' cap, the send error texts).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app_core/coins/xmr/monero.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "contract/catalog.h"
#include "contract/message.h"
#include "contract/reply.h"
#include "wallet_core/spend/safety_operations.h"
#include "xmr/export_file.h"
#include "xmr/monero_keys.h"
#include "xmr_tx/group.h"

namespace solvenby::app {
namespace {

using app_core_testing::LightCore;
using app_core_testing::PinEnv;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::uint64_t kXmr = 1'000'000'000'000ull;
const std::string kAmountText(contract::english_of("refusals.xmrAmount"));

xmr_tx::Key32 point_of(std::uint64_t i) {
  xmr_tx::group::Ops ops;
  return ops.mul_base(xmr_tx::group::sc_of(i + 7777));
}

// Stagenet addresses nobody here owns: standard, and with a payment ID.
std::string stranger(std::optional<std::array<std::uint8_t, 8>> id = std::nullopt) {
  const auto kind = id ? xmr::XmrAddressKind::Integrated : xmr::XmrAddressKind::Standard;
  return xmr::encode_address(xmr::network_byte(kXmrNetwork, kind), point_of(1), point_of(2), id);
}

class MoneroPayments : public ::testing::Test {
 protected:
  void SetUp() override {
    kept_ = std::getenv("SOLVENBY_XMR") ? std::optional<std::string>(std::getenv("SOLVENBY_XMR")) : std::nullopt;
    ::setenv("SOLVENBY_XMR", "1", 1);
    lc.clock.set_unix_seconds(kXmrReferenceTime);
    xmr().set_node_source([](xmr::MoneroNetwork) { return xmr::MoneroNodeSet{}; });
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    ASSERT_TRUE(lc.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
      if (!w.meta().confirm_backup()) return fail(std::string("backup"));
      auto s = w.safety().state();
      if (!s) return fail(s.error().message());
      s->chain_time = lc.clock.unix_seconds();
      if (!w.safety().save(*s)) return fail(std::string("save"));
      if (!wallet::note_price(w, "XMR", 360'000'000)) return fail(std::string("price"));
      return {};
    }));
    ASSERT_TRUE(xmr().is_open());
  }
  void TearDown() override {
    if (kept_) {
      ::setenv("SOLVENBY_XMR", kept_->c_str(), 1);
    } else {
      ::unsetenv("SOLVENBY_XMR");
    }
  }
  Monero& xmr() { return lc.core->coins().monero(); }
  // Outputs of 1 and 2 XMR found long ago.
  void give_scan() {
    xmr::ScanState s = xmr::ScanState::fresh(0);
    s.next = 400;
    for (std::uint64_t k = 1; k <= 2; ++k) {
      xmr::Owned o;
      o.amount = k * kXmr;
      o.height = 100;
      o.tx[0] = static_cast<std::uint8_t>(k);
      o.key_image[0] = static_cast<std::uint8_t>(k);
      o.wallet_output = Bytes(120, static_cast<std::uint8_t>(k));
      s.outputs.push_back(o);
    }
    xmr().with_state([&](XmrState* st) { st->scan = s; });
  }
  bool holds() {
    return xmr().with_state([](XmrState* st) { return st && st->prepared.has_value(); });
  }
  // The holds of the dollar limits the wallet keeps.
  std::size_t wallet_holds() {
    auto n = lc.core->session().with_open([](Wallet& w) -> std::size_t {
      auto s = wallet::safety_snapshot(w);
      return s ? s->usd.spends.size() : 999;
    });
    return n ? *n : 999;
  }

  PinEnv pins;
  LightCore lc;

 private:
  std::optional<std::string> kept_;
};

// The address check refuses in the page's words, a phrase for each of its
// sentences.
TEST_F(MoneroPayments, AddressRefusalsCarryTheirPhrase) {
  give_scan();
  const struct {
    std::string address;
    const char* key;
  } cases[] = {
      {"hello", "refusals.xmrAddressInvalid"},
      {"0x" + std::string(40, 'a'), "refusals.xmrAddressEthereum"},
  };
  for (const auto& c : cases) {
    auto r = xmr().prepare_send(c.address, "0.1", XmrPriority::normal);
    ASSERT_FALSE(r) << c.address;
    EXPECT_EQ(r.error().phrase(), Phrase(c.key)) << r.error();
    EXPECT_EQ(contract::Reply::failure(r.error()).failure_phrase(), Phrase(c.key)) << r.error();
  }
}

TEST_F(MoneroPayments, BadArgumentsAreRefusedBeforeAnythingIsHeld) {
  give_scan();
  const struct {
    const char* name;
    std::string address, amount;
    std::string error;
  } cases[] = {
      {"zero", stranger(), "0", kAmountText},
      {"13 decimals", stranger(), "0.0000000000001", kAmountText},
      {"2^64 piconero", stranger(), "18446744.073709551616", kAmountText},
      {"not a number", stranger(), "half", kAmountText},
      {"not an address", "hello", "0.1", ""},
  };
  for (const auto& c : cases) {
    auto r = xmr().prepare_send(c.address, c.amount, XmrPriority::normal);
    ASSERT_FALSE(r) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(r.error().english(), c.error) << c.name;
    }
    EXPECT_FALSE(holds()) << c.name;
    auto s = xmr().schedule_send(c.address, c.amount);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error(), r.error()) << c.name;
  }
  EXPECT_EQ(wallet_holds(), 0u);
}

TEST_F(MoneroPayments, WithoutAScanNothingCanBeSent) {
  auto r = xmr().prepare_send(stranger(), "0.1", XmrPriority::normal);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().english(), "Your XMR hasn't been found yet, so nothing can be sent. Try again once the scan has run.");
}

TEST_F(MoneroPayments, APreviewShowsTheMostFeeAndTheNextPrepareGivesTheHoldBack) {
  give_scan();
  auto v = xmr().prepare_send("  " + stranger() + "\n", "0.25", XmrPriority::low);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->address, stranger());
  EXPECT_EQ(v->amount, "0.25");
  EXPECT_EQ(v->max_fee, "0.01");
  EXPECT_EQ(v->total, "0.26");
  EXPECT_TRUE(v->new_recipient);
  EXPECT_FALSE(v->needs_wait);
  EXPECT_EQ(v->warning, std::nullopt);
  EXPECT_EQ(v->warning_phrase, std::nullopt);
  EXPECT_FALSE(v->fee_capped);
  EXPECT_TRUE(holds());
  EXPECT_EQ(wallet_holds(), 1u);
  EXPECT_EQ(xmr().with_state([](XmrState* s) { return s->prepared_priority; }), 0);

  // A payment-ID address warns; the earlier hold is given back first.
  const std::string integrated = stranger(std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8});
  auto w = xmr().prepare_send(integrated, "0.1", XmrPriority::normal);
  ASSERT_TRUE(w) << w.error();
  ASSERT_TRUE(w->warning);
  EXPECT_NE(w->warning->find("payment ID"), std::string::npos);
  EXPECT_EQ(w->warning_phrase, Phrase("coins.review.xmrPaymentId"));
  EXPECT_EQ(wallet_holds(), 1u);

  // A refused prepare still gives the held one back.
  auto refused = xmr().prepare_send(stranger(), "100", XmrPriority::normal);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(holds());
  EXPECT_EQ(wallet_holds(), 0u);

  ASSERT_TRUE(xmr().prepare_send(stranger(), "0.1", XmrPriority::normal));
  xmr().cancel_send();
  EXPECT_FALSE(holds());
  EXPECT_EQ(wallet_holds(), 0u);
  xmr().cancel_send();  // nothing held: nothing happens
}

// While a payment is on its way all coins may go with it: the refusal
// tells the amounts in XMR and the change coming back, with when it can be
// spent.
TEST_F(MoneroPayments, ARefusalWhileChangeIsOnItsWaySaysWhenItCanBeSpent) {
  give_scan();
  xmr::Hash32 sent{};
  sent[0] = 0xAB;
  xmr().with_state([&](XmrState* st) {
    for (xmr::Owned& o : st->scan->outputs) o.pending = xmr::PendingMark{sent, 1};
    st->sends.push_back(XmrSentRecord{sent, kXmr / 2, kXmr / 100});
  });
  EXPECT_EQ(xmr().with_state([](XmrState* st) { return xmr_pay::change_on_its_way(*st->scan, st->sends); }),
            3 * kXmr - kXmr / 2 - kXmr / 100);
  auto r = xmr().prepare_send(stranger(), "0.1", XmrPriority::normal);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().english().find("piconero"), std::string::npos) << r.error();
  EXPECT_NE(r.error().english().find("0 XMR"), std::string::npos) << r.error();
  EXPECT_TRUE(r.error().english().ends_with(" 2.49 XMR of change from a payment on its way comes back with its block and can "
                                  "be spent 10 blocks later, about 20 minutes after that block."))
      << r.error();
  EXPECT_EQ(contract::Reply::failure(r.error()).failure_phrase(),
            Phrase("refusals.xmrOnePaymentChange",
                   {PhraseValue::of_amount("0", "XMR"), PhraseValue::of_amount("2.49", "XMR")}));
  EXPECT_FALSE(holds());
  // Nothing on its way: the refusal as it is.
  EXPECT_EQ(xmr_pay::with_change_waiting(r.error(), WalletError::of(WalletError::Kind::Monero), 0), r.error());
}

// A price far under XMR's floor in its first days: the review tells what
// the payment counts as toward the daily limit, at what rate and why.
TEST_F(MoneroPayments, TheReviewTellsWhatThePaymentCountsAsAndWhy) {
  give_scan();
  ASSERT_TRUE(lc.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
    auto s = w.safety().state();
    if (!s) return fail(s.error().message());
    for (safety::PriceMark& m : s->usd.latest) {
      if (m.asset != "XMR") continue;
      m.per_coin = 16'000'000;
      m.highs.clear();
    }
    if (!w.safety().save(*s)) return fail(std::string("save"));
    return {};
  }));
  auto v = xmr().prepare_send(stranger(), "0.1", XmrPriority::normal);
  ASSERT_TRUE(v) << v.error();
  auto held = lc.core->session().with_open([](Wallet& w) -> std::uint64_t {
    auto s = wallet::safety_snapshot(w);
    return s && s->usd.spends.size() == 1 ? s->usd.spends[0].value : 0;
  });
  ASSERT_TRUE(held && *held > 0);
  const std::uint64_t cents = (*held + 9'999) / 10'000;
  const std::string counted = "$" + std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
                              std::to_string(cents % 100);
  ASSERT_TRUE(v->price_note);
  // The 3-day rule once: in the counted note's reason, not again before it.
  EXPECT_EQ(*v->price_note,
      "This payment counts as " + counted +
      " toward your daily limit, with XMR at $360.00 a coin rather than today's $16.00: the lowest price this "
      "wallet counts XMR at is $180.00, doubled for the first 3 days this wallet tracks XMR's price.")
      << *v->price_note;
  // The page's phrase: the counted note with the same figures as dollar
  // amounts.
  ASSERT_TRUE(v->price_note_phrase);
  const Phrase& counted_phrase = *v->price_note_phrase;
  EXPECT_EQ(counted_phrase.key, "coins.review.countedPayment");
  EXPECT_EQ(counted_phrase.values.at(0), PhraseValue::of_amount(counted.substr(1), "USD"));
  EXPECT_EQ(counted_phrase.values.at(2), PhraseValue::of_amount("360.00", "USD"));
  xmr().cancel_send();
}

TEST_F(MoneroPayments, LockingGivesAPreparedPaymentsHoldBack) {
  give_scan();
  ASSERT_TRUE(xmr().prepare_send(stranger(), "0.25", XmrPriority::normal));
  ASSERT_EQ(wallet_holds(), 1u);
  lc.core->session().lock_wallet();
  EXPECT_FALSE(xmr().is_open());
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  // Never sent, so nothing of it counts against today's limit any more.
  EXPECT_EQ(wallet_holds(), 0u);
}

TEST_F(MoneroPayments, ALargePaymentToANewAddressMustWaitAndIsScheduled) {
  give_scan();
  auto v = xmr().prepare_send(stranger(), "1", XmrPriority::normal);
  ASSERT_TRUE(v) << v.error();
  EXPECT_TRUE(v->needs_wait);
  EXPECT_TRUE(v->new_recipient);
  EXPECT_EQ(v->total, "1.01");
  EXPECT_FALSE(holds());
  EXPECT_EQ(wallet_holds(), 0u);

  auto row = xmr().schedule_send(stranger(), "1");
  ASSERT_TRUE(row) << row.error();
  EXPECT_EQ(row->amount, "1 XMR");
  EXPECT_FALSE(row->ready);
  EXPECT_EQ(row->ready_at, lc.clock.unix_seconds() + 86'400);
  auto early = xmr().prepare_scheduled_send(row->id);
  EXPECT_FALSE(early);

  // A day later on the wall clock only: not ready until the chain time is too.
  lc.clock.set_unix_seconds(row->ready_at);
  auto listed = xmr().scheduled();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_FALSE((*listed)[0].ready);
  ASSERT_TRUE(lc.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
    auto s = w.safety().state();
    if (!s) return fail(s.error().message());
    s->chain_time = row->ready_at;
    if (!w.safety().save(*s)) return fail(std::string("save"));
    return {};
  }));
  listed = xmr().scheduled();
  ASSERT_TRUE(listed);
  EXPECT_TRUE((*listed)[0].ready);
  auto p = xmr().prepare_scheduled_send(row->id);
  ASSERT_TRUE(p) << p.error();
  EXPECT_FALSE(p->needs_wait);
  EXPECT_FALSE(p->fee_capped);
  EXPECT_EQ(xmr().with_state([](XmrState* s) { return s->prepared_priority; }), 1);
}

// A scheduled payment takes its part of the daily limit when it is
// scheduled and nothing more when it goes a day later.
TEST_F(MoneroPayments, AScheduledPaymentCountsWhenScheduledNotAgainAsItGoes) {
  const auto usd_left = [&] {
    auto i = lc.core->sends().safety_info();
    return i ? i->usd.left_today : std::optional<std::string>("unread: " + i.error().english());
  };
  give_scan();
  ASSERT_EQ(usd_left(), "1000");
  auto row = xmr().schedule_send(stranger(), "1");
  ASSERT_TRUE(row) << row.error();
  const auto held = usd_left();
  EXPECT_NE(held, "1000");
  lc.clock.set_unix_seconds(row->ready_at);
  ASSERT_TRUE(lc.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
    auto s = w.safety().state();
    if (!s) return fail(s.error().message());
    s->chain_time = row->ready_at;
    if (!w.safety().save(*s)) return fail(std::string("save"));
    return {};
  }));
  EXPECT_EQ(usd_left(), "1000");
  auto p = xmr().prepare_scheduled_send(row->id);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(usd_left(), "1000");
  EXPECT_EQ(wallet_holds(), 1u);  // kept for the payee's note once sent
}

// Approves once the wallet was locked with the dialog open.
class ApproveAfterALock final : public Approver {
 public:
  explicit ApproveAfterALock(LightCore& lc) : lc_(lc) {}
  MessageOr<bool> approve(const ApprovalRequest&) override {
    lc_.core->session().lock_wallet();
    return true;
  }

 private:
  LightCore& lc_;
};

// A scheduled payment approved as the wallet locked was never signed: the
// lock puts it back on its schedule, so the unlock lists it ready to send
// again, with nothing counted against today's limit.
TEST_F(MoneroPayments, AScheduledPaymentALockOvertookIsBackOnItsSchedule) {
  give_scan();
  auto row = xmr().schedule_send(stranger(), "1");
  ASSERT_TRUE(row) << row.error();
  lc.clock.set_unix_seconds(row->ready_at);
  ASSERT_TRUE(lc.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
    auto s = w.safety().state();
    if (!s) return fail(s.error().message());
    s->chain_time = row->ready_at;
    if (!w.safety().save(*s)) return fail(std::string("save"));
    return {};
  }));
  ASSERT_TRUE(xmr().prepare_scheduled_send(row->id));
  ASSERT_TRUE(xmr().scheduled()->empty());
  ApproveAfterALock approver(lc);
  EXPECT_FALSE(xmr().confirm_send(approver));
  ASSERT_TRUE(lc.core->session().unlock(kPassword));
  auto listed = xmr().scheduled();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u) << "the payment fell off its schedule";
  EXPECT_EQ((*listed)[0].id, row->id);
  EXPECT_TRUE((*listed)[0].ready);
  EXPECT_EQ(wallet_holds(), 0u);
}

TEST_F(MoneroPayments, TheReviewKnowsAnAddressThisWalletPaidBefore) {
  give_scan();
  ASSERT_TRUE(lc.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
    auto s = w.safety().state();
    if (!s) return fail(s.error().message());
    s->usd.paid.push_back({safety::recipient_hash("XMR", stranger()), lc.clock.unix_seconds() - 3'600});
    if (!w.safety().save(*s)) return fail(std::string("save"));
    return {};
  }));
  // The approval says what the review said: no new-recipient sentence for
  // the payee paid before, in English or in phrases.
  ScriptedApprover approver({ScriptedAnswer::decline(), ScriptedAnswer::decline()});
  auto again = xmr().prepare_send(stranger(), "0.25", XmrPriority::normal);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->new_recipient);
  ASSERT_FALSE(xmr().confirm_send(approver));
  lc.clock.advance(ApprovalGate::kMaxPause);  // the pause after a decline
  auto other = xmr().prepare_send(stranger(std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}), "0.25",
                                  XmrPriority::normal);
  ASSERT_TRUE(other) << other.error();
  EXPECT_TRUE(other->new_recipient);
  ASSERT_FALSE(xmr().confirm_send(approver));
  const auto shown = approver.shown();
  ASSERT_EQ(shown.size(), 2u);
  const Phrase new_recipient("desktop.payment.new_recipient");
  EXPECT_EQ(shown[0].message.find("never paid"), std::string::npos) << shown[0].message;
  EXPECT_EQ(std::count(shown[0].paragraphs.begin(), shown[0].paragraphs.end(), new_recipient), 0);
  EXPECT_NE(shown[1].message.find("This wallet has never paid this address before. Check it."), std::string::npos)
      << shown[1].message;
  EXPECT_EQ(std::count(shown[1].paragraphs.begin(), shown[1].paragraphs.end(), new_recipient), 1);
}

// With a local regtest node addresses are read and shown in its form (the
// main network's); the waiting list names the payee as it was typed.
TEST_F(MoneroPayments, TheWaitingListNamesThePayeeAsTyped) {
  give_scan();
  const char* kept = std::getenv("SOLVENBY_XMR_RPC");
  const std::optional<std::string> before = kept ? std::optional<std::string>(kept) : std::nullopt;
  ::setenv("SOLVENBY_XMR_RPC", "http://127.0.0.1:1", 1);
  const std::string typed = xmr::encode_address(
      xmr::network_byte(xmr::MoneroNetwork::Mainnet, xmr::XmrAddressKind::Standard), point_of(1), point_of(2),
      std::nullopt);
  auto row = xmr().schedule_send(typed, "1");
  auto listed = xmr().scheduled();
  if (before) {
    ::setenv("SOLVENBY_XMR_RPC", before->c_str(), 1);
  } else {
    ::unsetenv("SOLVENBY_XMR_RPC");
  }
  ASSERT_TRUE(row) << row.error();
  EXPECT_EQ(row->address, typed);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].address, typed);
  // Without the local node the list names it in the wallet's own form.
  listed = xmr().scheduled();
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)[0].address, stranger());
}

TEST_F(MoneroPayments, TheApprovalShowsThePaymentAndADeclineKeepsIt) {
  ScriptedApprover approver({ScriptedAnswer::decline()});
  auto none = xmr().confirm_send(approver);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().english(), "There is no XMR payment waiting to be confirmed.");
  give_scan();
  const std::string integrated = stranger(std::array<std::uint8_t, 8>{9, 9, 9, 9, 9, 9, 9, 9});
  ASSERT_TRUE(xmr().prepare_send(integrated, "0.25", XmrPriority::low));
  auto declined = xmr().confirm_send(approver);
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error().english(), "You didn't approve it, so nothing was sent. You can confirm it again or cancel it.");
  EXPECT_TRUE(holds());
  const auto shown = approver.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Approve this XMR payment");
  EXPECT_EQ(shown[0].button, "Send");
  const std::string& m = shown[0].message;
  EXPECT_EQ(m.find("Send 0.25 XMR to\n" + integrated + "\n\nNetwork fee: at most 0.01 XMR, usually far less. In "
                   "all, at most 0.26 XMR leaves this wallet.\n\nFee speed: Slower (a lower fee; it may take "
                   "longer).\n\nThis wallet has never paid this address before. Check it.\n\nThis address includes "
                   "a payment ID"),
            0u)
      << m;
  EXPECT_TRUE(m.ends_with("\n\nPayments can't be undone.")) << m;
}

// Saving an export: a cloud-synced folder is named back with nothing written
// before the password is looked at (and taken when the user says so), a
// wrong password, a short
// file password, a name already there and a folder that isn't there are
// refused with nothing written; a saved file is owner-only and opens with
// its password.
TEST_F(MoneroPayments, AnExportIsSavedOnlyAsANewFileOutsideTheCloud) {
  namespace fs = std::filesystem;
  const fs::path dir = lc.store_dir.path() / "exports";
  fs::create_directories(dir / "Dropbox");
  { std::ofstream(dir / "taken.json") << "kept"; }
  struct Case {
    const char* what;
    std::string password, file_password;
    fs::path path;
    bool allow_cloud;
    std::string refusal;  // empty: saved, or named a cloud folder
    bool cloud_folder = false;
  };
  const Case cases[] = {
      {"cloud, password unchecked", "wrong", "file password", dir / "Dropbox" / "a.json", false, "", true},
      {"cloud, a folder inside it", kPassword, "file password", dir / "Dropbox" / "x" / "a.json", false, "", true},
      {"wrong password", "wrong", "file password", dir / "b.json", false, "That password is not right."},
      {"seven characters", kPassword, "1234567", dir / "c.json", false,
       "the file's password must be at least 8 characters"},
      {"already there", kPassword, "file password", dir / "taken.json", false,
       "A file with that name is already there. Choose a new name."},
      {"no such folder", kPassword, "file password", dir / "missing" / "d.json", false,
       "Could not save the file there."},
      {"cloud, saved anyway", kPassword, "file password", dir / "Dropbox" / "e.json", true, ""},
      {"a plain folder", kPassword, "file password", dir / "f.json", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto saved = xmr().save_export(c.password, true, c.file_password, c.path, c.allow_cloud);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().english(), c.refusal);
      if (c.password != kPassword) {
        EXPECT_EQ(saved.error().phrase(), Phrase("refusals.wrongPassword"));
      }
      if (c.path.filename() == "taken.json") {
        EXPECT_EQ(saved.error().phrase(), Phrase("refusals.xmrExportNameTaken"));
      }
      if (c.path.filename() == "d.json") {
        EXPECT_EQ(saved.error().phrase(), Phrase("refusals.xmrExportNotSaved"));
      }
      if (c.path.filename() != "taken.json") {
        EXPECT_FALSE(fs::exists(c.path));
      }
      continue;
    }
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->path, c.path.string());
    EXPECT_EQ(saved->cloud_folder, c.cloud_folder);
    if (c.cloud_folder) {
      EXPECT_FALSE(fs::exists(c.path));
      continue;
    }
    EXPECT_EQ(fs::status(c.path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream in(c.path, std::ios::binary);
    auto opened = xmr::open_export_file(std::string((std::istreambuf_iterator<char>(in)), {}), c.file_password);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_TRUE(opened->spend_key.has_value());
    EXPECT_EQ(opened->restore_height, 0u);
  }
  std::ifstream kept(dir / "taken.json");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "kept");
}

TEST(MoneroPaymentPieces, CloudFoldersAreKnownByTheirNames) {
  const struct {
    const char* path;
    bool cloud;
  } cases[] = {
      {"/home/a/OneDrive - Work/keys.json", true}, {"/home/a/Dropbox/keys.json", true},
      {"/home/a/GOOGLE DRIVE/keys.json", true},    {"/home/a/backup/keys.json", false},
      {"/home/a/Sync/keys.json", true},            {"/home/a/Syncthing/keys.json", false},
      {"/home/a/Megasync/keys.json", true},        {"/home/a/Megadrive/keys.json", false},
      {"/home/a/Mobile Documents/k.json", true},   {"/home/a/Mobile Documents 2/k.json", false},
      {"/home/a/Dropbox notes.json", true},        {"/media/usb/solvenby-monero-keys.json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(xmr_pay::cloud_folder_check(c.path), c.cloud) << c.path;
}

TEST(MoneroPaymentPieces, RememberedSendsKeepTheNewestOnceEach) {
  XmrStore store;
  for (std::uint32_t i = 0; i <= xmr_pay::kMaxSends; ++i) {
    xmr::Hash32 h{};
    std::memcpy(h.data(), &i, sizeof i);
    xmr_pay::remember_send(store, XmrSentRecord{h, i, 1});
  }
  ASSERT_EQ(store.sends.size(), xmr_pay::kMaxSends);
  EXPECT_EQ(store.sends.front().amount, 1u);  // the oldest dropped
  const XmrSentRecord again = store.sends[5];
  xmr_pay::remember_send(store, XmrSentRecord{again.hash, 77, 2});
  ASSERT_EQ(store.sends.size(), xmr_pay::kMaxSends);
  EXPECT_EQ(store.sends.back().amount, 77u);
  EXPECT_EQ(std::count_if(store.sends.begin(), store.sends.end(),
                          [&](const XmrSentRecord& s) { return s.hash == again.hash; }),
            1);
}

TEST(MoneroPaymentPieces, SendErrorsAreToldInTheUsersWords) {
  using E = xmr::send::XmrSendError;
  EXPECT_EQ(xmr_pay::send_error(E::nodes("fee")).english(),
            "Not enough Monero nodes answered to make the payment. Nothing was sent: try again in a moment.");
  EXPECT_EQ(xmr_pay::send_error(E::of(E::Kind::NotCovered)).english(),
            "There isn't enough XMR for this amount and the network fee. Nothing was sent: try a little less.");
  EXPECT_TRUE(xmr_pay::send_error(E::of(E::Kind::RingRetryNeeded)).english().ends_with(
      ". Nothing was sent. Choose \"Try again\" to go ahead; using other Monero nodes first is better."));
}

// Each refusal goes to the page as a phrase beside its English, an amount
// as XMR with its decimals (never a count of piconero).
TEST(MoneroPaymentPieces, SendErrorsCrossAsPhrases) {
  using E = xmr::send::XmrSendError;
  struct Case {
    E error;
    Phrase phrase;
  };
  const Case cases[] = {
      {E::nodes("fee"), Phrase("refusals.xmrNodes")},
      // An answer refused is no missing answer.
      {E::of(E::Kind::NodesDisagree), Phrase("refusals.xmrNodesDisagree")},
      // Nor is a chain too young to hide the payment in.
      {E::nodes("internal error (hit decoy selection round limit)"), Phrase("refusals.xmrFewDecoys")},
      {E::nodes("internal error (not enough decoy candidates)"), Phrase("refusals.xmrFewDecoys")},
      {E::nodes("internal error (not enough blocks to select decoys)"), Phrase("refusals.xmrFewDecoys")},
      {E::nodes("interface error (not enough decoy candidates)"), Phrase("refusals.xmrNodes")},
      {E::of(E::Kind::Build), Phrase("refusals.xmrBuild")},
      {E::of(E::Kind::RingRetryNeeded), Phrase("refusals.xmrRingRetry")},
      {E::of(E::Kind::NotEnough), Phrase("refusals.xmrNotEnough")},
      {E::of(E::Kind::NotCovered), Phrase("refusals.xmrNotEnough")},
      {E::of(E::Kind::ZeroAmount), Phrase("refusals.zeroAmount")},
      {E::fee_too_high(1'500'000'000'000),
       Phrase("refusals.xmrFeeTooHigh", {PhraseValue::of_amount("1.5", "XMR")})},
      {E::of(E::Kind::RecordMismatch), Phrase("refusals.xmrRecordMismatch")},
      {E::of(E::Kind::Behind), Phrase("refusals.xmrBehind")},
      {E::of(E::Kind::TooManyInputs), Phrase("refusals.xmrTooManyInputs", {PhraseValue::of_count(16)})},
      {E::of(E::Kind::GivenUpUnspendable), Phrase("refusals.xmrGivenUpUnspendable")},
  };
  for (const Case& c : cases) {
    const contract::Message said = xmr_pay::send_error(c.error);
    EXPECT_EQ(said.phrase(), c.phrase) << said;
    EXPECT_EQ(said.english().find("piconero"), std::string::npos) << said;
  }
  EXPECT_EQ(xmr_pay::send_error(E::fee_too_high(1'500'000'000'000)).english(),
            "The network fee would be 1.5 XMR, more than any payment should cost; nothing was signed.");
}

}  // namespace
}  // namespace solvenby::app
