#include "app_core/swaps/swap_start.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/core/app_core.h"
#include "app_core/swaps/swap_files.h"
#include "app_core/swaps/swaps.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/fixed_legs.h"
#include "app_core/testing/full_node_core.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/quiet_coin_chain.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/testing/scripted_coin_chain.h"
#include "app_core/testing/swap_book_probe.h"
#include "btc/testing/test_signers.h"
#include "common/hex.h"
#include "common/json_reader.h"
#include "contract/catalog.h"
#include "contract/message.h"
#include "wallet_core/swap/swap_numbers.h"

namespace solvenby::app {
namespace {

using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using swaps::Asset;
using swaps::SwapRecord;
using swaps::SwapTerms;

constexpr const char* kPassword = "correct horse battery";
// What the approver answers when a start reaches the question.
constexpr const char* kAsked = "asked";

std::string other_key(std::uint8_t tag = 0x31) {
  const btc::PublicKey k = btc::test::TestKeySigner(tag).public_key();
  return hex::encode(ByteView(k.data(), k.size()));
}

// ---- The pure rules ----------------------------------------------------------

SwapRecord lock_record(bool maker, Asset give, Asset coin, std::uint32_t ours, std::uint32_t theirs,
                       std::uint32_t coin_from) {
  SwapRecord r;
  r.maker = maker;
  r.give = give;
  r.coin = coin;
  r.our_timeout = ours;
  r.their_timeout = theirs;
  r.slvb_from = 500;
  (coin == Asset::ltc ? r.ltc_from : r.btc_from) = coin_from;
  return r;
}

TEST(SwapLockTimes, TheMakersLockLastsAtLeastTwiceTheTakers) {
  struct Case {
    const char* what;
    SwapRecord record;
    std::string refusal;  // empty: it passes
  };
  const std::string half(contract::english_of("refusals.swapHalfRule"));
  const std::vector<Case> cases{
      {"240 SLVB blocks against 12 Bitcoin blocks: 4 hours against 2", lock_record(true, Asset::slvb, Asset::btc, 240, 112, 100), ""},
      {"against 13 Bitcoin blocks", lock_record(true, Asset::slvb, Asset::btc, 240, 113, 100), half},
      {"the taker sees the same swap", lock_record(false, Asset::btc, Asset::btc, 112, 240, 100), ""},
      {"the taker's side of 13 blocks", lock_record(false, Asset::btc, Asset::btc, 113, 240, 100), half},
      {"a Litecoin maker lock of 96 blocks against 120 SLVB blocks", lock_record(true, Asset::ltc, Asset::ltc, 196, 120, 100), ""},
      {"against 121 SLVB blocks", lock_record(true, Asset::ltc, Asset::ltc, 196, 121, 100), half},
      {"an SLVB deadline of zero", lock_record(true, Asset::slvb, Asset::btc, 0, 112, 100),
       "The SLVB lock's deadline must be in the future."},
      {"a coin deadline at the start height", lock_record(true, Asset::slvb, Asset::btc, 240, 100, 100),
       "The BTC lock's deadline must be in the future."},
      {"a Litecoin own deadline below the start", lock_record(false, Asset::ltc, Asset::ltc, 90, 240, 100),
       "The LTC lock's deadline must be in the future."},
      {"the coin is SLVB", lock_record(true, Asset::slvb, Asset::slvb, 240, 112, 100), "damaged swap record"},
      {"giving the other coin", lock_record(true, Asset::ltc, Asset::btc, 240, 112, 100), "damaged swap record"},
  };
  for (const Case& c : cases) {
    auto checked = swaps::check_lock_times(c.record);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << c.what << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked) << c.what;
      EXPECT_EQ(checked.error().english(), c.refusal) << c.what;
    }
  }
}

TEST(SwapLockTimes, TheTakerGivesUpAfterAQuarterOfTheMakersLockAtMostTheCap) {
  struct Case {
    const char* what;
    SwapRecord record;
    std::optional<std::uint64_t> cap;
    std::uint64_t at;
  };
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  SwapRecord near_top = lock_record(false, Asset::btc, Asset::btc, 112, 240, 100);
  near_top.slvb_from = top - 10;
  const std::vector<Case> cases{
      {"SLVB first lock of 240 blocks, no cap", lock_record(false, Asset::btc, Asset::btc, 112, 240, 100), std::nullopt, 560},
      {"cap above the quarter", lock_record(false, Asset::btc, Asset::btc, 112, 240, 100), 120, 560},
      {"cap below it", lock_record(false, Asset::btc, Asset::btc, 112, 240, 100), 30, 530},
      {"the maker reckons the same", lock_record(true, Asset::slvb, Asset::btc, 240, 112, 100), 30, 530},
      {"a Bitcoin first lock of 48 blocks", lock_record(true, Asset::btc, Asset::btc, 148, 20, 100), std::nullopt, 112},
      {"a taker giving SLVB to a Litecoin first lock", lock_record(false, Asset::slvb, Asset::ltc, 20, 140, 100), std::nullopt, 110},
      {"a coin deadline below its start", lock_record(true, Asset::btc, Asset::btc, 90, 20, 100), std::nullopt, 100},
      {"the sum saturates", near_top, std::nullopt, top},
  };
  for (const Case& c : cases) EXPECT_EQ(swaps::taker_gives_up_at(c.record, c.cap), c.at) << c.what;
}

TEST(SwapStartQuestion, SaysWhatIsLockedAndWhenItComesBack) {
  SwapRecord r = lock_record(true, Asset::slvb, Asset::btc, 240, 112, 100);
  r.give_amount = 150'000'000;
  r.get_amount = 1'000'000;
  const ApprovalRequest maker = swaps::start_confirmation_text(r, 1'800'000'000, std::nullopt);
  EXPECT_EQ(maker.title, "Start this swap");
  EXPECT_EQ(maker.button, "Start swap");
  EXPECT_EQ(
      maker.message,
      "Swap 1.5 SLVB for 0.01 BTC.\n\n"
      "Your SLVB is locked now, as a payment to a new address. It counts against your sending "
      "limit.\n\n"
      "Keep Solvenby open until the swap says Done (usually 1 to 2 hours). If the other person "
      "disappears, your SLVB comes back by itself after the lock ends (in about 4 hours), less "
      "network fees.\n\n"
      "Network fees: each side pays its own. Locking your SLVB costs one on top of the 1.5 SLVB; "
      "collecting their BTC costs one that comes out of the 0.01 BTC you receive. Done shows what "
      "really arrived.\n\n"
      "Nobody, including Solvenby, can take the locked coins.");
  // With the fees reckoned the same sentence gives them as figures, each in
  // the coin it is paid in.
  const std::string priced = swaps::start_confirmation_text(r, 1'800'000'000, std::nullopt,
                                                            swaps::SwapFeeFigures{2'350, 1'412, 664, 250})
                                 .message;
  // The refund's, should the swap not finish, comes with them.
  EXPECT_NE(
      priced.find("Network fees: each side pays its own. Locking your SLVB costs a network fee of "
                  "about 0.0000235 SLVB on top of the 1.5 SLVB; collecting their BTC costs about "
                  "0.00001412 BTC, which comes out of the 0.01 BTC you receive. Done shows what "
                  "really arrived.\n\nIf the swap doesn't finish, taking your SLVB back costs "
                  "about 0.00000664 SLVB, which comes out of the 1.5 SLVB that comes back.\n\n"
                  "Nobody"),
      std::string::npos)
      << priced;
  EXPECT_EQ(priced.find("costs one"), std::string::npos) << priced;
  // A taker's own Litecoin lock of 40 blocks: 100 minutes.
  SwapRecord t = lock_record(false, Asset::ltc, Asset::ltc, 140, 240, 100);
  t.give_amount = 20'000'000;
  t.get_amount = 50'000'000;
  const std::string taker = swaps::start_confirmation_text(t, 1'800'000'000, std::nullopt).message;
  EXPECT_NE(taker.find("Swap 0.2 LTC for 0.5 SLVB.\n\nYour LTC is locked automatically once their SLVB is "
                       "locked and final, as a payment to a new address."),
            std::string::npos)
      << taker;
  EXPECT_NE(taker.find("after the lock ends (in about 100 minutes)"), std::string::npos) << taker;
}

// Terms come as an object with `hash` and `get` left out or null, or as an
// array of the nine values (hash null allowed) and `get` last or left off.
TEST(SwapTermsJson, ReadsBothFormsAndRefusesAShortArray) {
  const std::string key(66, 'a');
  struct Case {
    const char* what;
    std::string text;
    bool reads;
    std::optional<std::string> hash;
    std::optional<Asset> get;
  };
  const std::string head = R"("counter":7,"maker":false,"give":"ltc","give_amount":"0.2","get_amount":"0.5","their_key":")" + key + R"(")";
  const std::string row = R"([7,false,"ltc","0.2","0.5",")" + key + R"(",)";
  const std::vector<Case> cases{
      {"object, both left out", "{" + head + R"(,"our_timeout":140,"their_timeout":240})", true, std::nullopt, std::nullopt},
      {"object, both given", "{" + head + R"(,"hash":"ab","our_timeout":140,"their_timeout":240,"get":"slvb"})", true, "ab", Asset::slvb},
      {"object, both null", "{" + head + R"(,"hash":null,"our_timeout":140,"their_timeout":240,"get":null})", true, std::nullopt, std::nullopt},
      {"array without get", row + R"(null,140,240])", true, std::nullopt, std::nullopt},
      {"array with get", row + R"("ab",140,240,"slvb"])", true, "ab", Asset::slvb},
      {"array without the hash's place", row + R"(140,240])", false, std::nullopt, std::nullopt},
      {"object without a deadline", "{" + head + R"(,"our_timeout":140})", false, std::nullopt, std::nullopt},
      {"an asset outside the list", "{" + head + R"(,"our_timeout":140,"their_timeout":240,"get":"eth"})", false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    json::Reader r(c.text);
    auto read = SwapTerms::deserialize(r);
    ASSERT_EQ(read.has_value(), c.reads) << c.what << ": " << (read ? "read" : read.error().message);
    if (!read) continue;
    EXPECT_EQ(read->counter, 7u) << c.what;
    EXPECT_EQ(read->give, Asset::ltc) << c.what;
    EXPECT_EQ(read->their_key, key) << c.what;
    EXPECT_EQ(read->our_timeout, 140u) << c.what;
    EXPECT_EQ(read->their_timeout, 240u) << c.what;
    EXPECT_EQ(read->hash, c.hash) << c.what;
    EXPECT_EQ(read->get, c.get) << c.what;
  }
}

// ---- A core that can start swaps ---------------------------------------------

// A regtest full node whose wallet has a Bitcoin wallet over a quiet chain
// and legs that lock at once (or fail to, when told).
class FailingLockLegs : public swaps_testing::FixedLegs {
 public:
  using FixedLegs::FixedLegs;
  std::optional<contract::Message> lock_failure;
  bool lock_went_out = false;
  MessageOr<void> send_lock(SwapRecord& r) override {
    if (!lock_failure) return FixedLegs::send_lock(r);
    if (lock_went_out) r.our_lock_txid = std::string(64, '2');
    return fail(*lock_failure);
  }
};

class SwapStartTest : public ::testing::Test {
 public:
  SwapStartTest() {
    ::setenv("SOLVENBY_BTC", "1", 1);
    ::unsetenv("SOLVENBY_LTC");
  }
  ~SwapStartTest() override { ::unsetenv("SOLVENBY_BTC"); }

  void SetUp() override {
    TwinWallets& twins = core().coins().twins();
    twins.set_client_maker(TwinCoin::bitcoin, []() -> Result<std::unique_ptr<CoinChain>, std::string> {
      return std::unique_ptr<CoinChain>(std::make_unique<app_core_testing::QuietChain>(TwinCoin::bitcoin));
    });
    ASSERT_TRUE(core().session().create_wallet(kPassword));
    ASSERT_TRUE(twins.is_open(TwinCoin::bitcoin));
    app_core_testing::fund_coin_wallet(twins, TwinCoin::bitcoin, 2'000'000, 1);
    core().swaps().set_legs([this](Wallet&, const SwapRecord&) { return &legs; });
  }
  void TearDown() override { core().swaps().set_legs(nullptr); }

  AppCore& core() { return *fc.core; }
  std::uint32_t btc_tip() {
    return app_core_testing::with_coin_wallet(
        core().coins().twins(), TwinCoin::bitcoin,
        [](CoinWalletState* cw) { return cw ? cw->wallet.tip_height() : 0u; });
  }
  std::uint32_t reserve() {
    auto keys = core().swaps().reserve_swap_keys();
    EXPECT_TRUE(keys) << keys.error();
    return keys ? keys->counter : 0;
  }
  // A maker's terms that start: 1 SLVB for 0.01 BTC, 240 SLVB blocks
  // against 12 Bitcoin blocks.
  SwapTerms maker_terms(std::uint32_t counter) {
    SwapTerms t;
    t.counter = counter;
    t.maker = true;
    t.give = Asset::slvb;
    t.give_amount = "1";
    t.get_amount = "0.01";
    t.their_key = other_key();
    t.our_timeout = 240;
    t.their_timeout = btc_tip() + 12;
    return t;
  }
  // The same swap as the taker who gives Bitcoin sees it.
  SwapTerms taker_terms(std::uint32_t counter) {
    SwapTerms t = maker_terms(counter);
    t.maker = false;
    t.give = Asset::btc;
    std::swap(t.give_amount, t.get_amount);
    std::swap(t.our_timeout, t.their_timeout);
    t.hash = std::string(64, 'a');
    return t;
  }
  std::string own_hash(std::uint32_t counter) {
    return *core().session().with_open([&](Wallet& w) {
      const Hash256 h = wallet::swap_secret_hash(w, counter);
      return hex::encode(ByteView(h.bytes.data(), h.bytes.size()));
    });
  }
  std::vector<SwapRecord> records() {
    return app_core_testing::with_book(core().swaps(), [](SwapBookSlot* s) {
      return s ? s->book.records : std::vector<SwapRecord>{};
    });
  }
  void add_open_records(std::uint32_t n) {
    app_core_testing::with_book(core().swaps(), [&](SwapBookSlot* s) {
      for (std::uint32_t i = 0; i < n; ++i) {
        SwapRecord r;
        r.counter = 900'000 + i;
        s->book.records.push_back(r);
      }
    });
  }
  bool logged(const std::string& text) {
    for (const auto& l : core().app_log().lines())
      if (l.text == text) return true;
    return false;
  }

  app_core_testing::PinEnv pins;
  app_core_testing::FullNodeCore fc;
  FailingLockLegs legs{swaps::LockView{}, swaps::LockView{}};
};

// Each case changes the starting terms (or the wallet) one way; the start
// is refused with that sentence before the question, or reaches it.
TEST_F(SwapStartTest, EachRefusalComesInItsOrderBeforeTheQuestion) {
  struct Case {
    const char* what;
    std::function<void(SwapStartTest&, SwapTerms&)> change;
    std::string reply;  // kAsked: the question was asked
  };
  const std::string asked = kAsked;
  const std::string bad_key(contract::english_of("refusals.swapBadKey"));
  const std::vector<Case> cases{
      {"the terms as they are", [](auto&, auto&) {}, asked},
      {"SLVB for nothing named gets Bitcoin", [](auto&, SwapTerms& t) { t.get.reset(); }, asked},
      {"SLVB for Bitcoin named", [](auto&, SwapTerms& t) { t.get = Asset::btc; }, asked},
      {"Bitcoin for Litecoin", [](auto& f, SwapTerms& t) { t = f.taker_terms(t.counter); t.get = Asset::ltc; },
       std::string(contract::english_of("refusals.swapPair"))},
      {"SLVB for SLVB", [](auto&, SwapTerms& t) { t.get = Asset::slvb; }, std::string(contract::english_of("refusals.swapPair"))},
      {"Litecoin isn't available", [](auto&, SwapTerms& t) { t.get = Asset::ltc; }, "*available"},
      {"three swaps open", [](auto& f, auto&) { f.add_open_records(3); }, std::string(contract::english_of("refusals.swapTooManyOpen"))},
      {"two swaps open", [](auto& f, auto&) { f.add_open_records(2); }, asked},
      {"a counter not handed out", [](auto&, SwapTerms& t) { t.counter += 7; },
       std::string(contract::english_of("refusals.swapTermsNotThisSession"))},
      {"a zero amount", [](auto&, SwapTerms& t) { t.give_amount = "0"; },
       "Enter the SLVB amount as a number above zero."},
      {"nine decimals", [](auto&, SwapTerms& t) { t.give_amount = "0.000000001"; },
       "Enter the SLVB amount as a number above zero."},
      {"2^48 base units", [](auto&, SwapTerms& t) { t.give_amount = "2814749.76710656"; },
       "Enter the SLVB amount as a number above zero."},
      {"2^48 - 1 base units, with spaces", [](auto&, SwapTerms& t) { t.give_amount = " 2814749.76710655 "; }, asked},
      {"words for the amount got", [](auto&, SwapTerms& t) { t.get_amount = "ten"; },
       "Enter the BTC amount as a number above zero."},
      {"the taker's Bitcoin amount", [](auto& f, SwapTerms& t) { t = f.taker_terms(t.counter); t.give_amount = "-1"; },
       "Enter the BTC amount as a number above zero."},
      {"a key one byte short", [](auto&, SwapTerms& t) { t.their_key.resize(64); }, bad_key},
      {"a key with a letter past f", [](auto&, SwapTerms& t) { t.their_key[10] = 'g'; }, bad_key},
      {"a key in capitals with spaces",
       [](auto&, SwapTerms& t) {
         std::transform(t.their_key.begin(), t.their_key.end(), t.their_key.begin(), ::toupper);
         t.their_key = " " + t.their_key + "\n";
       },
       asked},
      {"66 digits that are no key", [](auto&, SwapTerms& t) { t.their_key = "05" + std::string(64, '1'); },
       "damaged swap record"},
      {"the maker gives its own hash", [](auto& f, SwapTerms& t) { t.hash = f.own_hash(t.counter); }, asked},
      {"the maker's own hash in capitals",
       [](auto& f, SwapTerms& t) {
         std::string h = f.own_hash(t.counter);
         std::transform(h.begin(), h.end(), h.begin(), ::toupper);
         t.hash = "  " + h;
       },
       asked},
      {"the maker gives another wallet's hash", [](auto&, SwapTerms& t) { t.hash = std::string(64, 'a'); },
       std::string(contract::english_of("refusals.swapNotOwnHash"))},
      {"the maker gives a short hash", [](auto&, SwapTerms& t) { t.hash = "abc"; },
       std::string(contract::english_of("refusals.swapNotOwnHash"))},
      {"a taker without the hash", [](auto& f, SwapTerms& t) { t = f.taker_terms(t.counter); t.hash.reset(); },
       std::string(contract::english_of("refusals.swapTakerNeedsHash"))},
      {"a taker with a bad hash", [](auto& f, SwapTerms& t) { t = f.taker_terms(t.counter); t.hash = std::string(63, 'a'); },
       std::string(contract::english_of("refusals.swapBadHash"))},
      {"a taker giving Bitcoin on regtest", [](auto& f, SwapTerms& t) { t = f.taker_terms(t.counter); }, asked},
      {"a taker giving SLVB",
       [](auto& f, SwapTerms& t) {
         t = f.maker_terms(t.counter);
         t.maker = false;
         t.hash = std::string(64, 'b');
         t.our_timeout = 120;
         t.their_timeout = f.btc_tip() + 48;
       },
       asked},
      {"an SLVB deadline of zero", [](auto&, SwapTerms& t) { t.our_timeout = 0; },
       "The SLVB lock's deadline must be in the future."},
      {"a Bitcoin deadline at the tip", [](auto& f, SwapTerms& t) { t.their_timeout = f.btc_tip(); },
       "The BTC lock's deadline must be in the future."},
      {"a Bitcoin lock of 13 blocks", [](auto& f, SwapTerms& t) { t.their_timeout = f.btc_tip() + 13; },
       std::string(contract::english_of("refusals.swapHalfRule"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app_core_testing::with_book(core().swaps(), [](SwapBookSlot* s) { s->book.records.clear(); });
    SwapTerms terms = maker_terms(reserve());
    c.change(*this, terms);
    ScriptedApprover approver({ScriptedAnswer::refuse(kAsked)});
    auto started = core().swaps().start_swap(approver, terms);
    ASSERT_FALSE(started);
    if (c.reply == "*available") {
      EXPECT_EQ(started.error(), contract::Message(core().coins().twins().available(TwinCoin::litecoin).error()));
    } else {
      EXPECT_EQ(started.error().english(), c.reply);
    }
    EXPECT_EQ(approver.shown().size(), c.reply == asked ? 1u : 0u);
    // Nothing was recorded, and the counter is still good.
    const std::vector<SwapRecord> now = records();
    EXPECT_TRUE(std::none_of(now.begin(), now.end(), [&](const SwapRecord& r) { return r.counter == terms.counter; }));
  }
}

TEST_F(SwapStartTest, AMakerStartRecordsTheSwapAndLocksAtOnce) {
  const std::uint32_t n = reserve();
  const SwapTerms terms = maker_terms(n);
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto view = core().swaps().start_swap(approver, terms);
  ASSERT_TRUE(view) << view.error();
  ASSERT_EQ(approver.shown().size(), 1u);
  EXPECT_EQ(approver.shown()[0].title, "Start this swap");
  const std::vector<SwapRecord> rs = records();
  ASSERT_EQ(rs.size(), 1u);
  const SwapRecord& r = rs[0];
  EXPECT_EQ(r.counter, n);
  EXPECT_TRUE(r.maker);
  EXPECT_EQ(r.coin, Asset::btc);
  EXPECT_EQ(r.give_amount, 100'000'000u);
  EXPECT_EQ(r.get_amount, 1'000'000u);
  EXPECT_EQ(r.hash, own_hash(n));
  EXPECT_EQ(r.btc_from, btc_tip());
  EXPECT_EQ(r.ltc_from, 0u);
  EXPECT_EQ(r.taker_gives_up_at, r.slvb_from + 60);
  EXPECT_TRUE(r.our_lock_txid);
  EXPECT_TRUE(r.open());
  EXPECT_EQ(legs.actions, 1);
  EXPECT_TRUE(logged("A swap was started"));
  const auto notices = core().settings().notices();
  const auto started = std::find_if(notices.begin(), notices.end(), [](const Notice& x) { return x.title == "Swap started"; });
  ASSERT_NE(started, notices.end());
  EXPECT_EQ(started->kind, NoticeKind::swap);
  EXPECT_EQ(started->body,
            "Swap of 1 SLVB for 0.01 BTC \u2014 Your SLVB is locked. Keep Solvenby open until the swap "
            "says Done.");
  EXPECT_EQ(started->title_phrase, notice_said("swapStarted"));
  EXPECT_EQ(started->body_phrase,
            notice_said("swapNamed", {PhraseValue::of_phrase(notice_said("swapName", {PhraseValue::of_amount("1", "SLVB"),
                                                                                      PhraseValue::of_amount("0.01", "BTC")})),
                                      PhraseValue::of_phrase(notice_said("swapStartedBody", {PhraseValue::of_text("SLVB")}))}));
  // Saved: it is there after a lock and an unlock.
  core().session().lock_wallet();
  ASSERT_TRUE(core().session().unlock(kPassword));
  core().swaps().set_legs([this](Wallet&, const SwapRecord&) { return &legs; });
  ASSERT_EQ(records().size(), 1u);
  EXPECT_TRUE(app_core_testing::with_book(core().swaps(), [](SwapBookSlot* s) {
    return s->book.known.contains(s->book.records[0].counter);
  }));

  // The same terms again: the counter was used.
  ScriptedApprover again({ScriptedAnswer::approve()});
  auto second = core().swaps().start_swap(again, terms);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().english(), contract::english_of("refusals.swapTermsNotThisSession"));
  EXPECT_TRUE(again.shown().empty());
}

TEST_F(SwapStartTest, ATakerStartWaitsForTheMakersLock) {
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto view = core().swaps().start_swap(approver, taker_terms(reserve()));
  ASSERT_TRUE(view) << view.error();
  const std::vector<SwapRecord> rs = records();
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_FALSE(rs[0].our_lock_txid);
  EXPECT_TRUE(rs[0].open());
  EXPECT_EQ(rs[0].hash, std::string(64, 'a'));
  EXPECT_EQ(legs.actions, 0);
  EXPECT_TRUE(logged("A swap was started"));
  // The start asked the Bitcoin chain for its fee estimate, so the question
  // gives what locking and collecting will cost.
  ASSERT_EQ(approver.shown().size(), 1u);
  const std::string asked = approver.shown()[0].message;
  EXPECT_TRUE(std::regex_search(
      asked, std::regex("Locking your BTC costs a network fee of about 0\\.0000[0-9]+ BTC "
                        "on top of the 0\\.01 BTC; collecting their SLVB costs about "
                        "0\\.0000[0-9]+ SLVB, which comes out of the 1 SLVB you receive\\.")))
      << asked;
  EXPECT_TRUE(std::regex_search(
      asked, std::regex("If the swap doesn't finish, taking your BTC back costs about "
                        "0\\.0000[0-9]+ BTC, which comes out of the 0\\.01 BTC that comes back\\.")))
      << asked;
  // The rate of those figures is the swap's: its lock, claim and refund
  // pay it whenever they go out.
  const std::uint64_t at = core().context().wall_clock().unix_seconds();
  const std::uint64_t rate = core().coins().twins().with_swap_coin(
      TwinCoin::bitcoin,
      [&](SwapCoinAccess* cw) -> std::uint64_t { return cw ? cw->swap_fee_rate(at) : 0; });
  EXPECT_GT(rate, 0u);
  EXPECT_EQ(rs[0].fee_rate, rate);
}

TEST_F(SwapStartTest, AMakerWhoseLockFailsEndsWithNothingLocked) {
  legs.lock_failure = "Not enough SLVB to lock.";
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto view = core().swaps().start_swap(approver, maker_terms(reserve()));
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().english(), "The swap couldn't lock your SLVB: Not enough SLVB to lock.");
  const std::vector<SwapRecord> rs = records();
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].outcome, swaps::Outcome::nothing_locked);
  EXPECT_EQ(rs[0].problem, "Not enough SLVB to lock.");
  EXPECT_TRUE(logged("A swap was started"));

  // When the lock went out before the failure the swap goes on.
  legs.lock_went_out = true;
  legs.lock_failure = "The payment couldn't be written down.";
  ScriptedApprover next({ScriptedAnswer::approve()});
  auto sent = core().swaps().start_swap(next, maker_terms(reserve()));
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_TRUE(records().back().open());
  EXPECT_EQ(records().back().problem, "The payment couldn't be written down.");
  EXPECT_TRUE(logged("Swap lock sent, but not recorded cleanly: The payment couldn't be written down."));
}

// A lock that fails is refused in the page's words: the coin and the
// reason, worded from its own phrase where this wallet said it, else as the
// legs gave it.
TEST_F(SwapStartTest, ALockThatFailsCarriesItsReasonInThePagesWords) {
  const PhraseValue slvb = PhraseValue::of_text("SLVB");
  const struct {
    const char* name;
    bool no_legs;
    std::string english;
    Phrase phrase;
    std::optional<Phrase> stored;  // the ended record's problem
  } cases[] = {
      {"nothing can lock", true, "The swap couldn't lock your SLVB: Swaps can't lock anything yet.",
       Phrase("refusals.swapLockFailed", {slvb, PhraseValue::of_phrase(Phrase("refusals.swapsCantLock"))}),
       Phrase("refusals.swapsCantLock")},
      {"the legs' own reason", false, "The swap couldn't lock your SLVB: Not enough SLVB to lock.",
       Phrase("refusals.swapLockFailed", {slvb, PhraseValue::of_text("Not enough SLVB to lock.")}), std::nullopt},
  };
  legs.lock_failure = "Not enough SLVB to lock.";
  for (const auto& c : cases) {
    if (c.no_legs) {
      core().swaps().set_legs(nullptr);
      core().swaps().set_coin_legs(nullptr);
    } else {
      core().swaps().set_legs([this](Wallet&, const SwapRecord&) { return &legs; });
    }
    ScriptedApprover approver({ScriptedAnswer::approve()});
    auto view = core().swaps().start_swap(approver, maker_terms(reserve()));
    ASSERT_FALSE(view) << c.name;
    EXPECT_EQ(view.error().english(), c.english) << c.name;
    EXPECT_EQ(view.error().phrase(), c.phrase) << c.name;
    EXPECT_EQ(records().back().problem_phrase(), c.stored) << c.name;
  }
}

TEST_F(SwapStartTest, ADeclinedOrUnshownQuestionStartsNothing) {
  const SwapTerms terms = maker_terms(reserve());
  ScriptedApprover declined({ScriptedAnswer::decline()});
  auto no = core().swaps().start_swap(declined, terms);
  ASSERT_FALSE(no);
  EXPECT_EQ(no.error().english(), contract::english_of("refusals.swapNotStarted"));
  ASSERT_TRUE(no.error().phrase());
  EXPECT_EQ(no.error().phrase()->key, "refusals.swapNotStarted");
  // The gate pauses after a decline: its sentence is the answer.
  ScriptedApprover paused;
  auto later = core().swaps().start_swap(paused, terms);
  ASSERT_FALSE(later);
  EXPECT_NE(later.error().english().find("Approval paused"), std::string::npos) << later.error().english();
  EXPECT_TRUE(paused.shown().empty());
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(core().swaps().session_counters().contains(terms.counter));
}

TEST_F(SwapStartTest, ReservedKeysStayTheSameUntilUsedAndNeverTheOffers) {
  auto first = core().swaps().reserve_swap_keys();
  ASSERT_TRUE(first) << first.error();
  auto again = core().swaps().reserve_swap_keys();
  ASSERT_TRUE(again);
  EXPECT_EQ(*first, *again);
  const std::string key = *core().session().with_open([&](Wallet& w) {
    const PublicKey k = *wallet::swap_public_key(w, first->counter);
    return hex::encode(ByteView(k.data(), k.size()));
  });
  EXPECT_EQ(first->public_key, key);
  EXPECT_EQ(first->hash, own_hash(first->counter));
  EXPECT_EQ(first->public_key.size(), 66u);
  EXPECT_EQ(first->hash.size(), 64u);

  // The own offer took that counter: new terms get another.
  app_core_testing::with_book(core().swaps(), [&](SwapBookSlot* s) {
    s->book.offer.emplace();
    s->book.offer->counter = first->counter;
  });
  auto other = core().swaps().reserve_swap_keys();
  ASSERT_TRUE(other) << other.error();
  EXPECT_NE(other->counter, first->counter);
  EXPECT_EQ(core().swaps().reserve_swap_keys()->counter, other->counter);
}

// A counter the book knows (its record since dropped, as old ended records
// are) is never handed out for new terms, though the wallet never locked it.
TEST_F(SwapStartTest, ACounterTheBookKnowsIsNotHandedOutAgain) {
  const std::uint32_t n = reserve();
  core().session().lock_wallet();
  ASSERT_TRUE(core().session().unlock(kPassword));
  app_core_testing::with_book(core().swaps(), [&](SwapBookSlot* s) { s->book.known.insert(n); });
  EXPECT_NE(reserve(), n);
}

TEST_F(SwapStartTest, TermsFromBeforeALockAreNotForThisSession) {
  const SwapTerms terms = maker_terms(reserve());
  core().session().lock_wallet();
  EXPECT_TRUE(core().swaps().session_counters().empty());
  ASSERT_TRUE(core().session().unlock(kPassword));
  core().swaps().set_legs([this](Wallet&, const SwapRecord&) { return &legs; });
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto started = core().swaps().start_swap(approver, terms);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().english(), contract::english_of("refusals.swapTermsNotThisSession"));
  EXPECT_TRUE(approver.shown().empty());
}

TEST_F(SwapStartTest, RecordingTheSameTermsTwiceRecordsOnce) {
  const std::uint32_t n = reserve();
  auto record = swaps::check_terms(core().session(), maker_terms(n),
                                   swaps::TermsContext{1, 1, Asset::btc, 0, btc_tip(), 0, std::nullopt});
  ASSERT_TRUE(record) << record.error();
  // Two starts past their checks record at once.
  std::vector<MessageOr<void>> results(2, MessageOr<void>{});
  std::vector<std::thread> threads;
  for (auto& out : results) threads.emplace_back([&] { out = swaps::record_new_swap(core().swaps(), *record); });
  for (auto& t : threads) t.join();
  const auto ok = std::count_if(results.begin(), results.end(), [](const auto& r) { return r.has_value(); });
  EXPECT_EQ(ok, 1);
  for (const auto& r : results)
    if (!r) {
      EXPECT_EQ(r.error().english(), contract::english_of("refusals.swapTermsUsed"));
    }
  EXPECT_EQ(records().size(), 1u);

  // A counter handed out again while its record exists is refused too.
  core().swaps().add_session_counters(std::vector<std::uint32_t>{n});
  auto third = swaps::record_new_swap(core().swaps(), *record);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().english(), contract::english_of("refusals.swapTermsUsed"));
  EXPECT_EQ(records().size(), 1u);
}

TEST_F(SwapStartTest, ARecordThatCantBeSavedLeavesNoOpenSwap) {
  // A folder where the book's file goes: every save fails.
  std::filesystem::create_directories(fc.folder.wallet() / swaps::kBookFile / "in the way");
  ScriptedApprover approver({ScriptedAnswer::approve()});
  const SwapTerms terms = maker_terms(reserve());
  auto started = core().swaps().start_swap(approver, terms);
  ASSERT_FALSE(started);
  const std::vector<SwapRecord> rs = records();
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0].outcome, swaps::Outcome::nothing_locked);
  EXPECT_EQ(rs[0].problem, started.error().english());
  EXPECT_FALSE(rs[0].our_lock_txid);
  EXPECT_EQ(legs.actions, 0) << "no lock for a swap that wasn't recorded";
  EXPECT_TRUE(app_core_testing::with_book(core().swaps(), [&](SwapBookSlot* s) {
    return s->book.retired_counters.contains(terms.counter);
  }));
  EXPECT_FALSE(logged("A swap was started"));
}

TEST_F(SwapStartTest, OnlyATakersUnlockedOpenSwapEndsAsNothingLocked) {
  struct Case {
    const char* what;
    bool maker;
    bool locked;
    bool ended;
    bool changes;
  };
  const std::vector<Case> cases{
      {"a taker's open swap with nothing sent", false, false, false, true},
      {"a maker's", true, false, false, false},
      {"a taker's whose lock was sent", false, true, false, false},
      {"a taker's that ended", false, false, true, false},
  };
  std::uint32_t counter = 5'000;
  for (const Case& c : cases) {
    SwapRecord r;
    r.counter = ++counter;
    r.maker = c.maker;
    r.give = Asset::btc;
    if (c.locked) r.our_lock_txid = std::string(64, '3');
    if (c.ended) r.outcome = swaps::Outcome::refunded;
    app_core_testing::with_book(core().swaps(),
                                [&](SwapBookSlot* s) { s->book.records.push_back(r); });
    core().swaps().end_swap_nothing_locked(r.counter, "The offer was taken by someone else.");
    const SwapRecord after = records().back();
    const bool retired = app_core_testing::with_book(core().swaps(), [&](SwapBookSlot* s) {
      return s->book.retired_counters.contains(r.counter);
    });
    if (c.changes) {
      EXPECT_EQ(after.outcome, swaps::Outcome::nothing_locked) << c.what;
      EXPECT_EQ(after.problem, "The offer was taken by someone else.") << c.what;
      EXPECT_TRUE(retired) << c.what;
    } else {
      EXPECT_EQ(after, r) << c.what;
      EXPECT_FALSE(retired) << c.what;
    }
  }
  // Locked, nothing is there to change.
  core().session().lock_wallet();
  core().swaps().end_swap_nothing_locked(counter, "gone");
}

// A taker giving a coin off the regression-test network is refused before
// anything else is read; a maker goes on to the next check.
TEST(SwapStartPaused, ATakerGivingTheCoinIsPausedOffRegtest) {
  app_core_testing::PinEnv pins;
  ::setenv("SOLVENBY_BTC", "1", 1);
  app_core_testing::LightCore lc({}, app_core_testing::loopback_services(), Network::testnet);
  ASSERT_TRUE(lc.core->session().create_wallet(kPassword));
  SwapTerms t;
  t.give = Asset::btc;
  t.maker = false;
  ScriptedApprover approver;
  auto taker = lc.core->swaps().start_swap(approver, t);
  ASSERT_FALSE(taker);
  EXPECT_EQ(taker.error().english(),
            "Swaps where you give Bitcoin to someone's offer are paused for now: this wallet can't yet "
            "watch for a trick that could cost you the Bitcoin. Offers that ask you for SLVB still work.");
  EXPECT_EQ(taker.error().phrase(),
            Phrase("refusals.swapGiveCoinPaused", {PhraseValue::of_text("Bitcoin")}));
  t.maker = true;
  auto maker = lc.core->swaps().start_swap(approver, t);
  ASSERT_FALSE(maker);
  EXPECT_NE(maker.error(), taker.error());
  ::unsetenv("SOLVENBY_BTC");
}

}  // namespace
}  // namespace solvenby::app
