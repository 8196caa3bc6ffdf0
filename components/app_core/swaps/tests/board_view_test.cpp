// The swap board as the Swap page sees it: timing words, offer rows, the
// posting-fee checks over a scripted chain source (the board filled through
// the swaps service's board lock with signed messages), accept rows and the
// own offer's state, and swap_board over a full-node core.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/chat/chat_state.h"
#include "app_core/coins/btc_ltc/coin_chain.h"
#include "app_core/coins/btc_ltc/twin_payments.h"
#include "app_core/coins/coins.h"
#include "app_core/core/app_core.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/swaps/board_view.h"
#include "app_core/swaps/fee_checks.h"
#include "app_core/testing/chat_access.h"
#include "app_core/testing/full_node_core.h"
#include "app_core/testing/quiet_coin_chain.h"
#include "app_core/testing/scripted_coin_chain.h"
#include "app_core/testing/swap_book_probe.h"
#include "chat_sync/testing/memory_relay.h"
#include "consensus/base/network_params.h"
#include "contract/catalog.h"
#include "contract/message.h"
#include "node_api/node_api.h"
#include "wire/swap_board.h"

namespace solvenby::offers {
namespace {

using chat_sync::swap_board::BoardAccept;
using chat_sync::swap_board::BoardOffer;

// Checks how board data turns into what a page shows, first through helpers that take the time as
// an argument, then through a full-node core. The fee tests share a fixture: offers go onto the
// core's board as signed messages, a scripted chain holds the fee transactions they name, and
// check_board leaves its findings in the board's cache, so each view depends on the ones before
// it. The core tests write the own offer straight into the swap book and read everything back
// through swap_board. There the time is the core's clock, not kNow.
constexpr std::uint64_t kNow = 1'800'000'000;

// The same byte gives the same seed and so the same poster, which lets a test sign a later
// message, such as a withdrawal, as the maker of an earlier offer.
Secret seed_of(std::uint8_t b) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(b);
  return Secret(ByteView(bytes.data(), bytes.size()));
}

Hash256 filled(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// One SLVB for 0.0005 BTC, open for a day from kNow. Tests that run on a core's clock must replace
// `expires`, since that clock need not be near kNow.
SwapOffer offer_terms(std::uint64_t fee_height, const Hash256& fee_txid) {
  SwapOffer o;
  o.maker_gives_slvb = true;
  o.coin = SwapCoin::Bitcoin;
  o.slvb_amount = 100'000'000;
  o.coin_amount = 50'000;
  o.maker_key[0] = 2;
  o.maker_key[1] = 7;
  o.secret_hash = filled(0x33);
  o.maker_window = 1'440;
  o.taker_window = 66;
  o.expires = kNow + 86'400;
  o.fee_txid = fee_txid;
  o.fee_height = fee_height;
  return o;
}

// ---- Timing words ----

TEST(TimingWordsTest, RoundsMinutesUpAndSwitchesUnits) {
  // Times round up within their unit: 61 s is 2 minutes, 172,740 s (47 h 59 min) is 48 hours and
  // 216,000 s (2.5 days) is 3 days. Hours begin at 7,200 s and days at 172,800 s. Zero and past
  // times still read as 1 minute, so the words never say "0 minutes".
  const struct {
    std::int64_t secs;
    const char* words;
  } cases[] = {
      {119, "in about 2 minutes"},   {60, "in about 1 minute"},    {61, "in about 2 minutes"},
      {0, "in about 1 minute"},      {-5, "in about 1 minute"},    {7'140, "in about 119 minutes"},
      {7'200, "in about 2 hours"},   {129'600, "in about 36 hours"}, {172'740, "in about 48 hours"},
      {172'800, "in about 2 days"},  {216'000, "in about 3 days"},
  };
  for (const auto& c : cases) EXPECT_EQ(timing_words(c.secs), c.words) << c.secs;
  // The page's phrase of the same time counts the same in the same unit.
  for (const auto& c : cases) {
    const Phrase p = timing_phrase(c.secs);
    ASSERT_TRUE(p.key.starts_with("soon.selfSwap.inAbout.") && p.at(1)) << c.secs;
    const std::string units = p.key.substr(p.key.rfind('.') + 1);
    const std::uint64_t n = p.at(1)->count;
    // Rebuilds the English from the phrase. The key's last part is plural, so a count of 1 drops
    // its final letter: "minutes" with 1 gives "in about 1 minute".
    EXPECT_EQ("in about " + std::to_string(n) + " " + (n == 1 ? units.substr(0, units.size() - 1) : units), c.words)
        << c.secs;
  }
}

// ---- Offer rows ----

BoardOffer board_offer(std::uint8_t id, const SwapOffer& o, std::uint64_t last_seen = kNow) {
  // The maker is the id plus 100, so each offer in a test has a maker of its own that can't be
  // mistaken for an offer id. `last_seen` is what decides whether the maker counts as online.
  BoardOffer b;
  b.id = filled(id);
  b.maker = filled(static_cast<std::uint8_t>(id + 100));
  b.time = last_seen;
  b.last_seen = last_seen;
  b.offer = o;
  return b;
}

TEST(OfferRowsTest, AmountsAndRateFollowTheDirection) {
  // The rate is the coin amount times 10^8 divided by the SLVB amount. In the second row that is
  // 100,000,000 x 10^8 / 250,000,000 = 40,000,000 units, shown as 0.4. "You" is the taker, so a
  // maker who gives SLVB puts SLVB under `you_get`.
  const struct {
    bool maker_gives_slvb;
    SwapCoin coin;
    std::uint64_t slvb, coin_amount;
    const char* you_get;
    const char* you_get_amount;
    const char* you_pay;
    const char* you_pay_amount;
    const char* rate;
  } cases[] = {
      {true, SwapCoin::Bitcoin, 100'000'000, 50'000, "SLVB", "1", "BTC", "0.0005", "1 SLVB = 0.0005 BTC"},
      {false, SwapCoin::Litecoin, 250'000'000, 100'000'000, "LTC", "1", "SLVB", "2.5", "1 SLVB = 0.4 LTC"},
      // No SLVB amount counts as one base unit; a quotient past u64 is capped.
      {true, SwapCoin::Bitcoin, 0, 3, "SLVB", "0", "BTC", "0.00000003", "1 SLVB = 3 BTC"},
      {true, SwapCoin::Bitcoin, 1, ~std::uint64_t{0}, "SLVB", "0.00000001", "BTC",
       "184467440737.09551615", "1 SLVB = 184467440737.09551615 BTC"},
  };
  for (const auto& c : cases) {
    SwapOffer o = offer_terms(5, filled(1));
    o.maker_gives_slvb = c.maker_gives_slvb;
    o.coin = c.coin;
    o.slvb_amount = c.slvb;
    o.coin_amount = c.coin_amount;
    // Passes no own maker and an empty coin check, because this test looks only at amounts, labels
    // and times.
    const auto rows = offer_rows({board_offer(1, o)}, std::nullopt, kNow, {});
    ASSERT_EQ(rows.size(), 1u);
    const OfferView& v = rows[0];
    EXPECT_EQ(v.you_get, c.you_get) << c.rate;
    EXPECT_EQ(v.you_get_amount, c.you_get_amount) << c.rate;
    EXPECT_EQ(v.you_pay, c.you_pay) << c.rate;
    EXPECT_EQ(v.you_pay_amount, c.you_pay_amount) << c.rate;
    EXPECT_EQ(v.rate, c.rate);
    EXPECT_EQ(v.coin, c.coin == SwapCoin::Litecoin ? "LTC" : "BTC");
    EXPECT_EQ(v.id, filled(1).hex());
    EXPECT_EQ(v.maker, filled(101).hex().substr(0, 12));
    // 86,400 s is under the two days where the words switch to days, so a full day is still told
    // in hours.
    EXPECT_EQ(v.expires, "in about 24 hours");
    EXPECT_EQ(v.expires_at, kNow + 86'400);
  }
}

// Each reason comes with its phrase: the fixed ones their own, the coin
// check's as the check gave it (none for a reason that came without one).
TEST(OfferRowsTest, WhyNotTakesTheCoinCheckThenOwnThenOffline) {
  const SwapOffer o = offer_terms(5, filled(1));
  const BoardOffer online = board_offer(1, o, kNow - kOnlineSecs);       // just online
  const BoardOffer offline = board_offer(2, o, kNow - kOnlineSecs - 1);  // just not
  const RowRefusal said{"Bitcoin is off.", Phrase("refusals.coinOff", {PhraseValue::of_text("Bitcoin")})};
  const RowRefusal bare{"Bitcoin isn't available.", std::nullopt};
  const struct {
    const char* name;
    std::optional<RowRefusal> refused;
    bool own;
    const BoardOffer* offer;
    std::optional<std::string> why_not;
    std::optional<Phrase> why_not_phrase;
    bool online;
  } cases[] = {
      {"online other", std::nullopt, false, &online, std::nullopt, std::nullopt, true},
      {"offline other", std::nullopt, false, &offline, std::string(contract::english_of("refusals.makerOffline")), Phrase("refusals.makerOffline"),
       false},
      {"own offline", std::nullopt, true, &offline, std::string(contract::english_of("refusals.ownOffer")), Phrase("refusals.ownOffer"), false},
      {"refused beats own", said, true, &online, said.text, said.phrase, true},
      {"refused beats offline", said, false, &offline, said.text, said.phrase, false},
      {"refused without a phrase", bare, false, &online, bare.text, std::nullopt, true},
  };
  for (const auto& c : cases) {
    // Gives the row's prepared answer whatever it is asked, so the table tests only which reason
    // wins when several apply.
    const RowCoinCheck check = [&](SwapCoin, bool, bool) { return c.refused; };
    // An offer is the wallet's own when its maker equals the key passed here; without a key no
    // offer counts as own.
    const std::optional<Hash256> own = c.own ? std::optional(c.offer->maker) : std::nullopt;
    const auto rows = offer_rows({*c.offer}, own, kNow, check);
    ASSERT_EQ(rows.size(), 1u) << c.name;
    EXPECT_EQ(rows[0].why_not, c.why_not) << c.name;
    EXPECT_EQ(rows[0].why_not_phrase, c.why_not_phrase) << c.name;
    EXPECT_EQ(rows[0].can_accept, !c.why_not) << c.name;
    EXPECT_EQ(rows[0].mine, c.own) << c.name;
    EXPECT_EQ(rows[0].online, c.online) << c.name;
  }
}

TEST(OfferRowsTest, EachCoinCheckIsAskedOncePerCoinOwnAndDirection) {
  std::vector<BoardOffer> offers;
  // Coin and direction repeat every four offers: 0 is Bitcoin and 1 Litecoin with the maker giving
  // SLVB, 2 and 3 the same coins with the maker giving the coin. Each pairing comes ten times, so
  // a check asked per row would be counted far more than once.
  for (std::uint8_t i = 0; i < 40; ++i) {
    SwapOffer o = offer_terms(5, filled(1));
    o.coin = i % 2 == 0 ? SwapCoin::Bitcoin : SwapCoin::Litecoin;
    o.maker_gives_slvb = i % 4 < 2;
    offers.push_back(board_offer(i, o));
  }
  // Offer 3 is Litecoin with the maker giving the coin. Makers are id + 100, so no other row
  // shares this one.
  const Hash256 own = offers[3].maker;
  std::map<std::tuple<SwapCoin, bool, bool>, int> asked;
  const RowCoinCheck check = [&](SwapCoin coin, bool mine, bool give) -> std::optional<RowRefusal> {
    ++asked[{coin, mine, give}];
    // A taker giving the coin is refused here, as off the test network.
    if (!mine && give) return RowRefusal{"paused", std::nullopt};
    return std::nullopt;
  };
  const auto rows = offer_rows(offers, own, kNow, check);
  ASSERT_EQ(rows.size(), 40u);
  // Others: 2 coins x 2 directions; the own (Litecoin) offer: once, and its
  // check never says the wallet gives the coin.
  EXPECT_EQ(asked.size(), 5u);
  // A count above 1 means an answer was asked for again instead of being reused for the rows that
  // share coin, ownership and direction.
  for (const auto& [key, n] : asked) EXPECT_EQ(n, 1);
  EXPECT_EQ(asked.count({SwapCoin::Litecoin, true, false}), 1u);
  EXPECT_EQ(rows[3].why_not, std::string(contract::english_of("refusals.ownOffer")));
  EXPECT_EQ(rows[0].why_not, std::string("paused"));  // maker gives SLVB: we give the coin
  EXPECT_EQ(rows[2].why_not, std::nullopt);           // maker gives the coin
}

// ---- Fee checks ----

// A chain source whose blocks are set by the test; every call counted.
class ScriptedChain final : public NodeApi {
 public:
  std::map<std::uint64_t, Block> blocks;  // by height
  std::set<std::uint64_t> rejected;       // heights whose child's votes reject them
  // Makes the three scripted calls below fail. The other calls fail in any case, so a fee check
  // that began to use one of them would show up as a failure.
  bool failing = false;
  // Counts only the scripted calls, failed ones included. Tests compare it before and after a view
  // to show that a settled offer costs the node nothing.
  int calls = 0;

  Result<ChainTip, std::string> tip() override { return fail(std::string("unused")); }
  Result<std::optional<Hash256>, std::string> block_id_at(std::uint64_t height) override {
    ++calls;
    if (failing) return fail(std::string("node down"));
    // A height without a block is a successful answer that holds nothing, which a caller can tell
    // apart from a node that failed.
    if (!blocks.contains(height)) return std::optional<Hash256>{};
    return std::optional(id_of(height));
  }
  Result<std::optional<HeaderWithProofHash>, std::string> header(const Hash256&) override {
    return fail(std::string("unused"));
  }
  Result<std::optional<BlockFilter>, std::string> block_filter(const Hash256&) override {
    return fail(std::string("unused"));
  }
  Result<std::optional<Block>, std::string> block(const Hash256& id) override {
    ++calls;
    if (failing) return fail(std::string("node down"));
    // Ids come from the height alone, so a test can change a block's transactions after posting
    // and the block is still found under the same id.
    for (const auto& [h, b] : blocks)
      if (id_of(h) == id) return std::optional(b);
    return std::optional<Block>{};
  }
  Result<std::vector<EvidenceKeys>, std::string> block_transactions(const Hash256&) override {
    return fail(std::string("unused"));
  }
  Result<CoinStatus, std::string> coin(const OutPoint&) override { return fail(std::string("unused")); }
  Result<std::vector<FinalityKey>, std::string> finality_keys_at(const Hash256&) override {
    return fail(std::string("unused"));
  }
  Result<std::vector<Transaction>, std::string> pending_summaries() override {
    return fail(std::string("unused"));
  }
  Result<Hash256, std::string> submit_transaction(const Transaction&) override {
    return fail(std::string("unused"));
  }
  Result<VoteVerdict, std::string> votes_on_block(const Hash256& id) override {
    ++calls;
    if (failing) return fail(std::string("node down"));
    for (const std::uint64_t h : rejected)
      if (id_of(h) == id) return VoteVerdict::Rejected;
    return VoteVerdict::NotRejected;
  }

  static Hash256 id_of(std::uint64_t height) {
    Hash256 h;
    h.bytes[0] = 0xb1;
    // Writes the height into bytes 1 to 8, lowest byte first, so different heights have different
    // ids. Height 258, for example, gives 2 and then 1.
    for (int i = 0; i < 8; ++i) h.bytes[1 + i] = static_cast<std::uint8_t>(height >> (8 * i));
    return h;
  }
};

// A board kept by a full-node core's swaps service, filled with signed
// offers whose fee transactions the scripted chain holds.
class FeeCheckTest : public ::testing::Test {
 protected:
  app_core_testing::FullNodeCore f;
  ScriptedChain chain;
  FeeCheckReach reach;
  // Moved by hand and separate from the core's clock: view() and post() both read it, so advancing
  // f.clock would not make a fee check due.
  std::uint64_t now = kNow;
  // The network the checks go by (the test network: not final at once);
  // the messages are the core's, of the regression-test network.
  Network network = Network::testnet;
  Hash256 dev_fund = filled(0xdf);

  FeeCheckTest() {
    reach.chain = &chain;
    // Copied once, here. A test that changes `network` has to set `reach.network` as well, or the
    // posted notes and the checks would go by different networks.
    reach.network = network;
    reach.dev_fund = dev_fund;
  }

  BoardAccess access() {
    // Lends the cache only while `fn` runs, inside with_board. The flag is ignored, so both of its
    // values reach the same board.
    return [this](bool, const std::function<void(SwapBoardCache&)>& fn) {
      f.core->swaps().with_board([&](SwapBoardCache& cache) { fn(cache); });
    };
  }
  // More than a read: it runs the checks that are due and stores their results, which is why some
  // tests call it and drop what it returns.
  BoardView view() { return check_board(access(), reach, now); }

  // Posts offer number `n` (its own maker key) naming fee block `height`,
  // the block holding its fee transaction paying `fee` with the note
  // `note` (the offer's fee id unless given). The offer's board id.
  Hash256 post(std::uint8_t n, std::uint64_t height, std::uint64_t fee = kDefaultPostingFee,
               std::optional<Hash256> note = std::nullopt) {
    const Secret seed = seed_of(n);
    const Hash256 maker = board_public_key(seed);
    Transaction tx;
    tx.inputs.push_back(TxInput{});
    // Gives each offer's fee transaction an input of its own, so transactions with equal amount
    // and note still have different ids.
    tx.inputs.back().prevout.txid = filled(n);
    TxOutput pay;
    pay.amount = fee;
    pay.lock = dev_fund;
    tx.outputs.push_back(pay);
    // The note ties the payment to one maker on one network. It is built from the fixture's
    // `network`, so a test that wants another network must set it before posting.
    tx.outputs.push_back(*DataOutput::create(note.value_or(swap_board::offer_fee_id(network, maker)).view()));
    // Creates the block on first use and otherwise adds to it, so several offers can name the same
    // fee block.
    Block& block = chain.blocks[height];
    block.header.time = now - 100;
    block.transactions.push_back(tx);
    // Signed only once the transaction is complete, because the offer carries its id and any later
    // change to the transaction would give it another one.
    const SwapBoardMessage m = sign_with_seed(Network::regtest, seed, offer_terms(height, tx.txid()), now);
    std::optional<Hash256> id;
    f.core->swaps().with_board([&](SwapBoardCache& c) { id = c.board().apply(m, std::nullopt, now); });
    EXPECT_TRUE(id) << int(n);
    return id.value_or(Hash256{});
  }
  // An empty result means the offer has no stored check at all, which differs from a check that
  // ran and ended as kUnknown.
  std::optional<FeeCheck> check_of(const Hash256& id) {
    return f.core->swaps().with_board([&](SwapBoardCache& c) -> std::optional<FeeCheck> {
      auto it = c.fee_checks().find(id);
      if (it == c.fee_checks().end()) return std::nullopt;
      return it->second;
    });
  }
  // Keeps the view's order, so comparing with a list also pins the order in which offers are
  // shown.
  static std::vector<Hash256> ids(const BoardView& v) {
    std::vector<Hash256> out;
    for (const BoardOffer& o : v.offers) out.push_back(o.id);
    return out;
  }
};

TEST_F(FeeCheckTest, AFeeHeightAboveTheTipWaitsLongerWhenFar) {
  reach.tip = 100;
  const Hash256 near = post(1, 110);  // 10 above: a minute
  const Hash256 far = post(2, 111);   // 11 above: ten minutes
  EXPECT_TRUE(view().offers.empty());
  EXPECT_EQ(chain.calls, 0);  // nothing asked of the node
  EXPECT_EQ(check_of(near), (FeeCheck{FeeCheck::kUnknown, false, kNow + 60}));
  EXPECT_EQ(check_of(far), (FeeCheck{FeeCheck::kUnknown, false, kNow + 600}));
  // Nothing is checked again before its due time.
  now += 59;
  (void)view();
  EXPECT_EQ(check_of(near)->due, kNow + 60);
  // The near offer falls due at exactly kNow + 60, is checked, is still above the tip and waits
  // another minute. The far one isn't due before kNow + 600 and keeps its first entry.
  now += 1;
  (void)view();
  EXPECT_EQ(check_of(near)->due, kNow + 120);
  EXPECT_EQ(check_of(far)->due, kNow + 600);
  // Once the tip reaches the fee block it is found.
  reach.tip = 111;
  // By now both are due. With the tip at 111, block 110 is one deep and block 111 is the tip
  // itself, so both offers are shown but neither fee is final yet.
  now = kNow + 600;
  EXPECT_EQ(ids(view()), (std::vector{near, far}));
  EXPECT_EQ(check_of(near)->status, FeeCheck::kShallow);
}

TEST_F(FeeCheckTest, AFeeInTheTipIsShownAtOnceAndFinalTwoBlocksLater) {
  reach.tip = 50;
  const Hash256 id = post(1, 50);
  EXPECT_EQ(ids(view()), std::vector{id});
  EXPECT_EQ(check_of(id), (FeeCheck{FeeCheck::kShallow, false, now + 60}));
  // Rechecked at its due time, still one block short.
  reach.tip = 51;
  now += 60;
  EXPECT_EQ(ids(view()), std::vector{id});
  EXPECT_EQ(check_of(id)->status, FeeCheck::kShallow);
  // The fee block is at 50, so this tip puts two blocks on top of it, and the next due check makes
  // the result final. The due time of 0 goes with a result that is never checked again.
  reach.tip = 52;
  now += 60;
  EXPECT_EQ(ids(view()), std::vector{id});
  EXPECT_EQ(check_of(id), (FeeCheck{FeeCheck::kFinal, true, 0}));
  // Final: never asked again, even with the node gone.
  const int calls = chain.calls;
  // A check made now would fail and be counted, so the unchanged count shows that the stored
  // result is used.
  chain.failing = true;
  now += 3'600;
  EXPECT_EQ(ids(view()), std::vector{id});
  EXPECT_EQ(chain.calls, calls);
}

TEST_F(FeeCheckTest, OnTheRegressionTestNetworkAFoundFeeIsFinalAtOnce) {
  // Both copies are set, and before post(), since the note of the fee payment is built from this
  // one.
  network = Network::regtest;
  reach.network = network;
  reach.tip = 50;
  const Hash256 id = post(1, 50);
  EXPECT_EQ(ids(view()), std::vector{id});
  EXPECT_EQ(check_of(id), (FeeCheck{FeeCheck::kFinal, true, 0}));
}

TEST_F(FeeCheckTest, APaymentThatDoesntCountIsHiddenForGoodOnceDeep) {
  reach.tip = 12;
  const struct {
    const char* name;
    std::uint64_t fee;
    std::optional<Hash256> note;
    bool rejected;
  } cases[] = {
      {"underpaid", kDefaultPostingFee - 1, std::nullopt, false},
      {"another offer's note", kDefaultPostingFee, filled(0x99), false},
      {"block rejected by its child's votes", kDefaultPostingFee, std::nullopt, true},
  };
  std::uint8_t n = 1;
  std::vector<Hash256> posted;
  for (const auto& c : cases) {
    // The bad payments sit in blocks 1 to 3 and the tip is 12, so all are deep enough for one view
    // to settle them against their offers.
    const std::uint64_t height = n;  // each in its own block, at least 2 deep
    posted.push_back(post(n++, height, c.fee, c.note));
    if (c.rejected) chain.rejected.insert(height);
  }
  const Hash256 good = post(n, 5);
  // The good offer shows that the others are hidden for their own payments and not because the
  // view as a whole came back empty.
  EXPECT_EQ(ids(view()), std::vector{good});
  for (std::size_t i = 0; i < posted.size(); ++i)
    EXPECT_EQ(check_of(posted[i]), (FeeCheck{FeeCheck::kFinal, false, 0})) << cases[i].name;
  const int calls = chain.calls;
  now += 3'600;
  EXPECT_EQ(ids(view()), std::vector{good});
  EXPECT_EQ(chain.calls, calls);
}

TEST_F(FeeCheckTest, AnUnderpaidFeeNotYetDeepIsCheckedAgain) {
  reach.tip = 10;
  // The fee block is the tip itself, so the short payment only hides the offer and leaves the
  // check open. With the tip at 12 the same payment, now two blocks deep, settles it for good.
  const Hash256 id = post(1, 10, kDefaultPostingFee - 1);
  EXPECT_TRUE(view().offers.empty());
  EXPECT_EQ(check_of(id), (FeeCheck{FeeCheck::kUnknown, false, now + 60}));
  reach.tip = 12;
  now += 60;
  EXPECT_TRUE(view().offers.empty());
  EXPECT_EQ(check_of(id), (FeeCheck{FeeCheck::kFinal, false, 0}));
}

TEST_F(FeeCheckTest, AFailingNodeHidesTheOfferAndItIsCheckedAgainAMinuteLater) {
  reach.tip = 20;
  const Hash256 id = post(1, 10);
  chain.failing = true;
  EXPECT_TRUE(view().offers.empty());
  EXPECT_EQ(check_of(id), (FeeCheck{FeeCheck::kUnknown, false, now + 60}));
  chain.failing = false;
  now += 59;
  EXPECT_TRUE(view().offers.empty());  // not yet due
  now += 1;
  // Block 10 is ten below the tip, so the first check that gets an answer is final at once. That
  // is why this offer stays listed further down when there is no chain source.
  EXPECT_EQ(ids(view()), std::vector{id});
  // No chain source at all reads the same as a failing one.
  const Hash256 other = post(2, 11);
  reach.chain = nullptr;
  EXPECT_EQ(ids(view()), std::vector{id});
  EXPECT_EQ(check_of(other)->status, FeeCheck::kUnknown);
}

TEST_F(FeeCheckTest, AMissingFeeBlockOrTransactionIsNotYetKnownUntilDeep) {
  reach.tip = 20;
  const Hash256 gone = post(1, 10);
  chain.blocks.erase(10);  // the source has no block there (yet)
  const Hash256 missing = post(2, 19);
  // Empties the block but leaves it in place, so its id and the block itself are still found and
  // only the transaction is missing.
  chain.blocks[19].transactions.clear();  // the block holds no such transaction
  EXPECT_TRUE(view().offers.empty());
  // A block the source doesn't have stays unknown even ten below the tip. A transaction missing
  // from a block that is there is settled against the offer once two blocks follow it, as the last
  // lines show.
  EXPECT_EQ(check_of(gone)->status, FeeCheck::kUnknown);
  EXPECT_EQ(check_of(missing), (FeeCheck{FeeCheck::kUnknown, false, now + 60}));
  reach.tip = 21;
  now += 60;
  (void)view();
  EXPECT_EQ(check_of(missing), (FeeCheck{FeeCheck::kFinal, false, 0}));
}

TEST_F(FeeCheckTest, AtMostTwentyChecksAViewTheLatestOffersFirst) {
  reach.tip = 100;
  std::vector<Hash256> posted;
  // Every fee is at least 70 blocks deep, so a single check settles an offer and the only thing
  // that can hold one back is the limit per view.
  for (std::uint8_t n = 1; n <= 30; ++n) posted.push_back(post(n, n));
  // Skips offers 1 to 10. The checks start from the latest offers, yet the view lists those that
  // passed in the order they were posted.
  const std::vector<Hash256> last20(posted.begin() + 10, posted.end());
  EXPECT_EQ(ids(view()), last20);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(check_of(posted[i]), std::nullopt) << i;
  // The next view checks the other ten, the first twenty being final.
  EXPECT_EQ(ids(view()), posted);
}

TEST_F(FeeCheckTest, ChecksOfOffersThatLeftTheBoardAreDropped) {
  reach.tip = 100;
  const Hash256 kept = post(1, 5);
  const Hash256 withdrawn = post(2, 6);
  EXPECT_EQ(view().offers.size(), 2u);
  // Signed with seed 2, the one post() used for the second offer, so the withdrawal comes from
  // that offer's own maker.
  const SwapBoardMessage w = sign_with_seed(Network::regtest, seed_of(2), SwapWithdraw{withdrawn}, now);
  // Applied to the board directly, so the stored fee check outlives its offer until the next view
  // clears it out.
  f.core->swaps().with_board([&](SwapBoardCache& c) { ASSERT_TRUE(c.board().apply(w, std::nullopt, now)); });
  EXPECT_EQ(ids(view()), std::vector{kept});
  EXPECT_EQ(check_of(withdrawn), std::nullopt);
  EXPECT_TRUE(check_of(kept));
}

// ---- Accept rows and the own offer ----

BoardAccept accept_at(std::uint8_t n, std::uint64_t time, std::uint8_t key) {
  BoardAccept a;
  a.id = filled(n);
  a.signer = filled(static_cast<std::uint8_t>(n + 1));
  a.time = time;
  a.accept.offer_id = filled(1);
  a.accept.taker_key[0] = 3;
  a.accept.taker_key[1] = key;
  return a;
}

TEST(AcceptRowsTest, OnlyUnlapsedAcceptsNewestFirst) {
  // An accept lapses at 600 s: the one exactly that old is left out, while the one of 599 s has a
  // second left, which rounds up to 1 minute.
  const std::vector<BoardAccept> all = {accept_at(1, kNow - 601, 1), accept_at(2, kNow - 600, 2),
                                        accept_at(3, kNow - 599, 3), accept_at(4, kNow, 4)};
  const auto rows = accept_rows(all, kNow, offer_terms(5, filled(1)), std::nullopt);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, filled(4).hex());
  EXPECT_EQ(rows[0].at, kNow);
  EXPECT_EQ(rows[0].lapses, "in about 10 minutes");
  EXPECT_EQ(rows[0].lapses_phrase, Phrase("soon.selfSwap.inAbout.minutes", {PhraseValue::of_count(10)}));
  EXPECT_EQ(rows[1].id, filled(3).hex());
  EXPECT_EQ(rows[1].lapses, "in about 1 minute");
  EXPECT_EQ(rows[1].lapses_phrase, Phrase("soon.selfSwap.inAbout.minutes", {PhraseValue::of_count(1)}));
}

// The maker is told of each new accept once, at once, with its time left
// (in the body's phrase as the minutes the English says); a lapsed one is
// never told, and one gone from the board is forgotten.
TEST(AcceptNoticesTest, EachUnlapsedAcceptToldOnceWithItsTimeLeft) {
  // The caller owns this set and passes it to every call. It is the only memory of what was told,
  // so a fresh one would repeat the notice of each accept still open.
  std::set<Hash256> told;
  const auto bodies = [](const std::vector<NewNotice>& notices) {
    std::vector<std::string> out;
    for (const NewNotice& n : notices) {
      EXPECT_EQ(n.title.english(), "Someone accepted your swap offer");
      EXPECT_EQ(n.kind, NoticeKind::swap);
      EXPECT_EQ(n.title.phrase(), notice_said("offerAccepted"));
      const PhraseValue* minutes = n.body.phrase() ? n.body.phrase()->at(1) : nullptr;
      EXPECT_EQ(n.body.phrase() ? n.body.phrase()->key : "", notice_said("offerAcceptedBody").key);
      out.push_back(n.body.english() + " [" + (minutes ? std::to_string(minutes->count) : "none") + "]");
    }
    return out;
  };
  const std::vector<BoardAccept> first = {accept_at(1, kNow - 600, 1), accept_at(2, kNow - 30, 2)};
  // The first accept is exactly 600 s old and has lapsed. The second has 570 s left, 9.5 minutes,
  // which rounds up to the 10 in both the sentence and the phrase.
  EXPECT_EQ(bodies(accept_notices(first, kNow, told)),
            std::vector<std::string>{"It lapses in about 10 minutes unless you confirm it. Open Swap to confirm. [10]"});
  EXPECT_TRUE(accept_notices(first, kNow + 20, told).empty());
  // A second accept a little later: only it is told.
  std::vector<BoardAccept> more = first;
  more.push_back(accept_at(3, kNow + 100, 3));
  // Accept 3 is 300 s old here, which leaves 5 minutes. Accept 2, at 430 s, hasn't lapsed either
  // but is already in the set and stays silent.
  EXPECT_EQ(bodies(accept_notices(more, kNow + 400, told)),
            std::vector<std::string>{"It lapses in about 5 minutes unless you confirm it. Open Swap to confirm. [5]"});
  EXPECT_EQ(told, (std::set<Hash256>{filled(2), filled(3)}));
  // Lapsed or gone from the board: dropped, so the set stays small.
  EXPECT_TRUE(accept_notices(more, kNow + 600, told).empty());
  // At kNow + 600 accept 2 is 630 s old and is dropped, while accept 3, 500 s old, has to stay in
  // the set or it would be told again.
  EXPECT_EQ(told, std::set<Hash256>{filled(3)});
  EXPECT_TRUE(accept_notices({}, kNow + 600, told).empty());
  EXPECT_TRUE(told.empty());
}

TEST(AcceptRowsTest, CopiesCountOverEveryHeldAcceptAndAClosedCoinWalletIsNamed) {
  // Accept 1 lapsed but still held: accept 3 copies its key.
  const std::vector<BoardAccept> all = {accept_at(1, kNow - 700, 9), accept_at(2, kNow - 10, 2),
                                        accept_at(3, kNow - 5, 9)};
  for (const SwapCoin coin : {SwapCoin::Bitcoin, SwapCoin::Litecoin}) {
    SwapOffer o = offer_terms(5, filled(1));
    o.coin = coin;
    const auto rows = accept_rows(all, kNow, o, std::nullopt);
    ASSERT_EQ(rows.size(), 2u);
    // Being a copy is named before the closed coin wallet: no height is passed, so both reasons
    // hold for this row. The next row has a key of its own and gets the wallet reason.
    EXPECT_EQ(rows[0].why_not, std::string(contract::english_of("refusals.acceptCopied")));
    EXPECT_FALSE(rows[0].ok);
    const std::string name = coin == SwapCoin::Litecoin ? "Litecoin" : "Bitcoin";
    EXPECT_EQ(rows[1].why_not, name + " isn't open, so this can't be checked.");
    EXPECT_EQ(rows[1].why_not_phrase, Phrase("refusals.acceptCoinNotOpen", {PhraseValue::of_text(name)}));
    EXPECT_FALSE(rows[1].ok);
  }
}

// Every reason an accept row gives comes with its phrase; a row that can be
// confirmed has neither.
TEST(AcceptRowsTest, EachWhyNotCarriesItsPhrase) {
  constexpr std::uint64_t h = 800'000;
  // Takes the coin lock as a 64-bit number so that h + 66 can be written directly, then narrows it
  // to the accept's 32-bit field.
  const auto accept = [&](std::uint8_t n, std::uint8_t key, std::uint32_t maker_window, std::uint64_t taker_window) {
    BoardAccept a = accept_at(n, kNow - 10, key);
    a.accept.maker_window = maker_window;
    a.accept.taker_window = static_cast<std::uint32_t>(taker_window);
    return a;
  };
  SwapOffer no_taker_window = offer_terms(5, filled(1));
  // With no window the offer expects the coin lock at h itself. An accept with that lock agrees
  // with the offer, so the refusal left is the one about the locks' lengths.
  no_taker_window.taker_window = 0;
  const struct {
    const char* name;
    std::vector<BoardAccept> all;
    SwapOffer offer;
    std::optional<std::uint64_t> h;
    std::optional<std::string> why_not;
    std::optional<Phrase> phrase;
  } cases[] = {
      {"agrees", {accept(1, 1, 1'440, h + 66)}, offer_terms(5, filled(1)), h, std::nullopt, std::nullopt},
      {"copied", {accept(1, 1, 1'440, h + 66), accept(2, 1, 1'440, h + 66)}, offer_terms(5, filled(1)), h,
       std::string(contract::english_of("refusals.acceptCopied")), Phrase("refusals.acceptCopied")},
      {"lock times differ", {accept(1, 1, 1'439, h + 66)}, offer_terms(5, filled(1)), h,
       std::string(contract::english_of("refusals.acceptLockTimesDiffer")), Phrase("refusals.acceptLockTimesDiffer")},
      {"second lock too long", {accept(1, 1, 1'440, h)}, no_taker_window, h, std::string(contract::english_of("refusals.acceptLockTimesShort")),
       Phrase("refusals.acceptLockTimesShort")},
      {"coin wallet closed", {accept(1, 1, 1'440, h + 66)}, offer_terms(5, filled(1)), std::nullopt,
       std::string("Bitcoin isn't open, so this can't be checked."),
       Phrase("refusals.acceptCoinNotOpen", {PhraseValue::of_text("Bitcoin")})},
  };
  for (const auto& c : cases) {
    // In the copied case both accepts have the same key and time, so the first row must give that
    // reason whichever of them it is.
    const auto rows = accept_rows(c.all, kNow, c.offer, c.h);
    ASSERT_FALSE(rows.empty()) << c.name;
    EXPECT_EQ(rows[0].why_not, c.why_not) << c.name;
    EXPECT_EQ(rows[0].why_not_phrase, c.phrase) << c.name;
    EXPECT_EQ(rows[0].ok, !c.why_not) << c.name;
  }
}

// A Bitcoin-for-SLVB offer with two hours left at kNow. Its counter of 4 is what links it to a
// swap record in the tests of started offers, and its key text is sound hex.
swaps::OfferRecord own_record(swaps::OfferState state, std::optional<std::string> id) {
  swaps::OfferRecord r;
  r.counter = 4;
  r.key = Secret::from_text(std::string(64, '5'));
  r.maker_gives_slvb = true;
  r.slvb_amount = 100'000'000;
  r.coin_amount = 50'000;
  r.created = kNow - 3'600;
  r.expires = kNow + 7'200;
  r.fee = kDefaultPostingFee;
  r.fee_txid = std::string(64, 'a');
  r.id = std::move(id);
  r.state = state;
  return r;
}

Phrase status_said(std::string_view name, std::vector<PhraseValue> values = {}) {
  return Phrase("soon.selfSwap.offerStatus." + std::string(name), std::move(values));
}

TEST(OwnOfferTest, StateAndStatusSentences) {
  const std::string id = filled(1).hex();
  OfferView row;
  row.id = id;
  // The posted offer seen at kNow + 7,200 is exactly at its end and already reads as expired,
  // although the stored state is still posted and the board still lists it.
  const struct {
    swaps::OfferState state;
    std::uint64_t now;
    bool on_board;
    const char* shown_state;
    const char* status;
    Phrase said;  // the status in the page's texts
  } cases[] = {
      {swaps::OfferState::paying, kNow, false, "paying",
       "Paying the posting fee. Your offer goes on the board once it's in a block (about a minute).",
       status_said("paying")},
      {swaps::OfferState::posted, kNow, false, "posted", "Posted. Waiting for the board to show it.",
       status_said("postedWaiting")},
      {swaps::OfferState::posted, kNow, true, "posted",
       "On the board. It ends in about 2 hours. Keep Solvenby open so people can take it.",
       status_said("onBoard", {PhraseValue::of_phrase(
                                  Phrase("soon.selfSwap.inAbout.hours", {PhraseValue::of_count(2)}))})},
      {swaps::OfferState::posted, kNow + 7'200, true, "expired", "It ended without being taken.",
       status_said("expired")},
      {swaps::OfferState::started, kNow, true, "started",
       "Someone took it and the swap has started: see it in your swaps below.", status_said("started")},
      {swaps::OfferState::withdrawn, kNow, false, "withdrawn", "You took it off the board.",
       status_said("withdrawn")},
      {swaps::OfferState::expired, kNow, false, "expired", "It ended without being taken.", status_said("expired")},
  };
  for (const auto& c : cases) {
    swaps::OfferRecord r = own_record(c.state, id);
    r.problem = "a problem";
    int asked = 0;
    const AcceptsFor accepts_for = [&](const Hash256&) -> std::optional<OwnOfferBoard> {
      // Counts the lookups, so the test can tell an offer whose accepts were never asked for from
      // one whose list was empty.
      ++asked;
      // The accept is one second old at the case's own time, so it can't be missing from the
      // result for having lapsed.
      return OwnOfferBoard{offer_terms(5, filled(1)), {accept_at(7, c.now - 1, 1)}, std::nullopt};
    };
    const std::vector<OfferView> rows = c.on_board ? std::vector{row} : std::vector<OfferView>{};
    const OfferPostResult out = describe_offer_state(r, rows, c.now, accepts_for);
    EXPECT_EQ(out.state, c.shown_state) << c.status;
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.status_phrase, c.said) << c.status;
    EXPECT_EQ(out.offer.has_value(), c.on_board) << c.status;
    EXPECT_EQ(out.problem, std::optional<std::string>("a problem"));
    // Accepts only for a posted offer before its end.
    const bool live = std::string(c.shown_state) == "posted";
    EXPECT_EQ(asked, live ? 1 : 0) << c.status;
    EXPECT_EQ(out.accepts.size(), live ? 1u : 0u) << c.status;
  }
}

// Only a paying offer's refused posting fee is named as that kind, with the
// network's reason kept apart from the sentence around it; the kind
// decides, never the problem's English.
TEST(OwnOfferTest, ARefusedPostingFeeIsAKindWithItsReason) {
  using std::nullopt;
  const auto refused = [](swaps::OfferRecord& r) { r.set_fee_refused("mempool is full: fee too low"); };
  const auto other = [](swaps::OfferRecord& r) { r.set_problem("The relays didn't answer."); };
  // Sets the exact English of a refused fee as an ordinary problem, without marking its kind; the
  // result must then have no kind and no reason.
  const auto english_alone = [](swaps::OfferRecord& r) {
    r.set_problem(std::string(kFeeRefusedStart) + "mempool is full: fee too low");
  };
  // The reverse case: the kind is set and the sentence is then replaced, and kind and reason must
  // both survive that.
  const auto other_words = [](swaps::OfferRecord& r) {
    r.set_fee_refused("mempool is full: fee too low");
    r.problem = "The posting fee was turned down.";
  };
  const auto none = [](swaps::OfferRecord&) {};
  const struct {
    const char* name;
    swaps::OfferState state;
    // A plain function pointer, which works because the lambdas capture nothing; one with a
    // capture wouldn't convert.
    void (*problem)(swaps::OfferRecord&);
    std::optional<std::string> kind, reason;
  } cases[] = {
      {"paying, fee refused", swaps::OfferState::paying, refused, "fee_refused", "mempool is full: fee too low"},
      {"paying, fee refused in other words", swaps::OfferState::paying, other_words, "fee_refused",
       "mempool is full: fee too low"},
      {"paying, the refusal's English without its kind", swaps::OfferState::paying, english_alone, nullopt,
       nullopt},
      {"paying, another problem", swaps::OfferState::paying, other, nullopt, nullopt},
      {"paying, no problem", swaps::OfferState::paying, none, nullopt, nullopt},
      {"withdrawn after it", swaps::OfferState::withdrawn, refused, nullopt, nullopt},
  };
  for (const auto& c : cases) {
    swaps::OfferRecord r = own_record(c.state, filled(1).hex());
    c.problem(r);
    // None of these records is posted, so the accepts are never asked for and no function is
    // needed.
    const OfferPostResult out = describe_offer_state(r, {}, kNow, nullptr);
    EXPECT_EQ(out.problem_kind, c.kind) << c.name;
    EXPECT_EQ(out.problem_reason, c.reason) << c.name;
    // A refused fee's status is its own text; any other is the state's.
    EXPECT_EQ(out.status_phrase, status_said(c.kind ? "feeRefused" : c.state == swaps::OfferState::paying ? "paying" : "withdrawn"))
        << c.name;
    EXPECT_EQ(out.problem, r.problem) << c.name;
  }
}

// The offer's other problems reach the page with their phrase where they
// have one; a refused fee is said by its kind, and a reason as it came has
// none.
TEST(OwnOfferTest, AProblemReachesThePageWithItsPhrase) {
  const Phrase relays("refusals.relaysDidntTake");
  const struct {
    const char* name;
    void (*problem)(swaps::OfferRecord&);
    std::optional<Phrase> said;
  } cases[] = {
      {"a refusal passed on",
       [](swaps::OfferRecord& r) { r.set_problem(offers::kRelaysDidntTakeSaid); }, relays},
      {"a reason as it came", [](swaps::OfferRecord& r) { r.set_problem("node: connection reset"); }, std::nullopt},
      {"a refused fee", [](swaps::OfferRecord& r) { r.set_fee_refused("mempool is full"); }, std::nullopt},
      {"no problem", [](swaps::OfferRecord&) {}, std::nullopt},
  };
  for (const auto& c : cases) {
    swaps::OfferRecord r = own_record(swaps::OfferState::paying, filled(1).hex());
    c.problem(r);
    EXPECT_EQ(describe_offer_state(r, {}, kNow, nullptr).problem_phrase, c.said) << c.name;
  }
}

TEST(OwnOfferTest, NoReadableIdOrNoBoardEntryMeansNoAccepts) {
  int asked = 0;
  const AcceptsFor none = [&](const Hash256&) -> std::optional<OwnOfferBoard> {
    ++asked;
    return std::nullopt;
  };
  EXPECT_TRUE(describe_offer_state(own_record(swaps::OfferState::posted, std::nullopt), {}, kNow, none)
                  .accepts.empty());
  EXPECT_TRUE(describe_offer_state(own_record(swaps::OfferState::posted, "not an id"), {}, kNow, none)
                  .accepts.empty());
  // A missing id and a text that isn't an id both stop before the board is asked. Only the
  // readable id below asks once, and an empty answer again means no accepts.
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(describe_offer_state(own_record(swaps::OfferState::posted, filled(1).hex()), {}, kNow, none)
                  .accepts.empty());
  EXPECT_EQ(asked, 1);
}

// ---- swap_board over a core ----

TEST(SwapBoardTest, WithoutRelaysTheBoardIsOffAndTheOwnOfferStillShows) {
  app_core_testing::FullNodeCore f;
  AppCore& core = *f.core;
  // No book: no own offer, an empty snapshot.
  EXPECT_FALSE(core.swaps().own_offer_snapshot().offer);
  ASSERT_TRUE(core.session().create_wallet("a long enough password"));
  const std::uint64_t now = f.clock.unix_seconds();
  const bool loaded = app_core_testing::with_book(core.swaps(), [&](SwapBookSlot* slot) {
    // The slot is null when no book is loaded. Returning false turns that into a failed assertion
    // instead of a null access.
    if (slot == nullptr) return false;
    swaps::OfferRecord r = own_record(swaps::OfferState::posted, filled(1).hex());
    // Measured from the core's clock, because swap_board takes its time from there; one second
    // past the end is enough to show the offer as expired.
    r.expires = now - 1;  // posted, but past its end
    slot->book.offer = std::move(r);
    slot->book.accepts.push_back({filled(2).hex(), filled(3).hex(), 9, now - 30});
    return true;
  });
  ASSERT_TRUE(loaded);

  const OwnOfferSnapshot snap = core.swaps().own_offer_snapshot();
  ASSERT_TRUE(snap.offer);
  EXPECT_EQ(snap.offer->key.text(), std::string(64, '5'));  // a deep copy, key included
  ASSERT_EQ(snap.accepts.size(), 1u);
  EXPECT_EQ(snap.accepts[0].counter, 9u);

  const SwapBoardInfo info = core.swaps().swap_board();
  EXPECT_FALSE(info.available);
  // Asks the helper with no relays, the state this core is in, so the board's note must be the
  // very refusal the helper gives, in English and as a phrase.
  const auto off = board_availability(core.params(), 0);
  ASSERT_FALSE(off);
  EXPECT_EQ(info.note, off.error().english());
  EXPECT_EQ(info.note_phrase, off.error().phrase());
  ASSERT_TRUE(info.note_phrase);
  EXPECT_EQ(info.problem, std::nullopt);
  EXPECT_EQ(info.fee, "0.01");
  EXPECT_TRUE(info.offers.empty());
  ASSERT_TRUE(info.mine);
  EXPECT_EQ(info.mine->state, "expired");
  EXPECT_EQ(info.mine->status, "It ended without being taken.");
  EXPECT_TRUE(info.mine->accepts.empty());
}

// The card of an offer someone took stays while its swap runs, and goes
// once that swap has ended or isn't in the book.
TEST(SwapBoardTest, AStartedOfferShowsOnlyWhileItsSwapRuns) {
  app_core_testing::FullNodeCore f;
  AppCore& core = *f.core;
  ASSERT_TRUE(core.session().create_wallet("a long enough password"));
  // The own offer has counter 4, so only a swap with that counter and no outcome keeps the card. A
  // running swap with counter 5 belongs to something else and doesn't.
  const struct {
    const char* name;
    std::optional<std::uint32_t> swap_counter;
    std::optional<swaps::Outcome> outcome;
    bool shown;
  } cases[] = {
      {"its swap running", 4, std::nullopt, true},
      {"its swap done", 4, swaps::Outcome::swapped, false},
      {"its swap refunded", 4, swaps::Outcome::refunded, false},
      {"only another swap running", 5, std::nullopt, false},
      {"no swap in the book", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(app_core_testing::with_book(core.swaps(), [&](SwapBookSlot* slot) {
      if (slot == nullptr) return false;
      slot->book.offer = own_record(swaps::OfferState::started, filled(1).hex());
      // The core and its book are shared by all the cases, so the last case's swap has to go
      // before the next one is set up.
      slot->book.records.clear();
      if (c.swap_counter) {
        swaps::SwapRecord r;
        r.counter = *c.swap_counter;
        r.maker = true;
        r.outcome = c.outcome;
        slot->book.records.push_back(std::move(r));
      }
      return true;
    }));
    const SwapBoardInfo info = core.swaps().swap_board();
    EXPECT_EQ(info.mine.has_value(), c.shown) << c.name;
    if (c.shown && info.mine) {
      EXPECT_EQ(info.mine->state, "started") << c.name;
    }
  }
  // A posted offer shows without any swap.
  ASSERT_TRUE(app_core_testing::with_book(core.swaps(), [&](SwapBookSlot* slot) {
    if (slot == nullptr) return false;
    slot->book.offer = own_record(swaps::OfferState::posted, filled(1).hex());
    slot->book.records.clear();
    return true;
  }));
  EXPECT_TRUE(core.swaps().swap_board().mine);
}

TEST(SwapBoardTest, TheOwnPostedOfferListsTheBoardsAcceptsThatHaveNotLapsed) {
  app_core_testing::FullNodeCore f;
  AppCore& core = *f.core;
  ASSERT_TRUE(core.session().create_wallet("a long enough password"));
  const Network network = core.params().network;
  const std::uint64_t t0 = f.clock.unix_seconds();
  const Secret seed = seed_of(0x41);
  SwapOffer terms = offer_terms(5, filled(1));
  terms.expires = t0 + 7'200;
  const SwapBoardMessage offer = sign_with_seed(network, seed, terms, t0);
  // Each accept is signed by a taker seed of its own and has its own taker key, so the two don't
  // count as copies and the closed wallet remains the reason given.
  auto accept = [&](std::uint8_t taker, std::uint64_t at) {
    SwapAccept a;
    a.offer_id = offer.id();
    a.taker_key[0] = 2;
    a.taker_key[1] = taker;
    a.maker_window = 1'440;
    a.taker_window = 66;
    return sign_with_seed(network, seed_of(taker), a, at);
  };
  const SwapBoardMessage older = accept(0x51, t0);
  const SwapBoardMessage newer = accept(0x52, t0 + 2);
  core.swaps().with_board([&](SwapBoardCache& c) {
    ASSERT_TRUE(c.board().apply(offer, std::nullopt, t0));
    ASSERT_TRUE(c.board().apply(older, std::nullopt, t0));
    // Applied with the time the message carries, two seconds ahead of the core's clock, which has
    // not moved yet.
    ASSERT_TRUE(c.board().apply(newer, std::nullopt, t0 + 2));
  });
  ASSERT_TRUE(app_core_testing::with_book(core.swaps(), [&](SwapBookSlot* slot) {
    if (slot == nullptr) return false;
    swaps::OfferRecord r = own_record(swaps::OfferState::posted, offer.id().hex());
    std::string key_hex;
    // The record's key has to be the hex of the seed that signed the offer, so that the book's
    // offer and the board's have the same maker.
    for (int i = 0; i < 32; ++i) key_hex += "41";  // seed_of(0x41)
    r.key = Secret::from_text(key_hex);
    r.expires = terms.expires;
    slot->book.offer = std::move(r);
    return true;
  }));

  const auto listed = [&] {
    const SwapBoardInfo info = core.swaps().swap_board();
    std::vector<std::string> ids;
    if (info.mine)
      for (const OfferAcceptView& a : info.mine->accepts) {
        ids.push_back(a.id);
        // No coin wallet is open in this core.
        EXPECT_EQ(a.why_not, std::string("Bitcoin isn't open, so this can't be checked."));
        EXPECT_EQ(a.why_not_phrase, Phrase("refusals.acceptCoinNotOpen", {PhraseValue::of_text("Bitcoin")}));
      }
    return ids;
  };
  // Newest first, even though the older accept was put on the board first.
  EXPECT_EQ(listed(), (std::vector{newer.id().hex(), older.id().hex()}));
  f.clock.advance(std::chrono::seconds(601));  // the older 601 s old, the newer 599 s
  EXPECT_EQ(listed(), std::vector{newer.id().hex()});
}

// The core's chat on one relay in memory, as the board's view needs it.
void chat_on_a_relay(app_core_testing::FullNodeCore& f, chat_sync::testing::MemoryRelays& relays) {
  // The opener has to be in place before the relay name is applied. An ASSERT in here leaves only
  // this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
  relays.add("a.example:1", filled(0xa1));
  f.core->chat().set_relay_opener(relays.opener());
  ASSERT_TRUE(app_core_testing::ChatAccess::with_open(f.core->chat(), [&](app::chat::ChatState& s) {
    return app::chat::apply_relays(s, {"a.example:1"}, f.clock.unix_seconds());
  }));
}

TEST(SwapBoardTest, WithRelaysTheViewChecksFeesAgainstTheCoresOwnChain) {
  app_core_testing::FullNodeCore f;
  AppCore& core = *f.core;
  ASSERT_TRUE(core.session().create_wallet("a long enough password"));
  chat_sync::testing::MemoryRelays relays;
  ASSERT_NO_FATAL_FAILURE(chat_on_a_relay(f, relays));
  const std::uint64_t now = f.clock.unix_seconds();
  // The node is at genesis (tip 0): fee blocks 10 and 11 above it.
  std::vector<Hash256> ids;
  // Ten and eleven blocks above the tip lie on either side of the limit between a wait of one
  // minute and one of ten, as the stored checks below show.
  for (const std::uint64_t height : {10u, 11u}) {
    // The fee transaction ids are made up. That does no harm here, because a fee height above the
    // tip is put off without looking for the transaction.
    SwapOffer terms = offer_terms(height, filled(static_cast<std::uint8_t>(height)));
    terms.expires = now + 7'200;
    const SwapBoardMessage m =
        sign_with_seed(core.params().network, seed_of(static_cast<std::uint8_t>(height)), terms, now);
    ids.push_back(m.id());
    core.swaps().with_board([&](SwapBoardCache& c) { ASSERT_TRUE(c.board().apply(m, std::nullopt, now)); });
  }
  const SwapBoardInfo info = core.swaps().swap_board();
  EXPECT_TRUE(info.available);
  EXPECT_EQ(info.note, std::nullopt);
  EXPECT_EQ(info.fee, "0.01");
  EXPECT_TRUE(info.offers.empty());
  EXPECT_EQ(info.mine, std::nullopt);
  core.swaps().with_board([&](SwapBoardCache& c) {
    EXPECT_EQ(c.fee_checks().at(ids[0]), (FeeCheck{FeeCheck::kUnknown, false, now + 60}));
    EXPECT_EQ(c.fee_checks().at(ids[1]), (FeeCheck{FeeCheck::kUnknown, false, now + 600}));
  });
}

// A row the coin check refuses carries the refusal's phrase as a reply with
// that refusal would: here Bitcoin is off.
TEST(SwapBoardTest, ARowTheCoinCheckRefusesCarriesTheRefusalsPhrase) {
  ::unsetenv("SOLVENBY_BTC");
  app_core_testing::FullNodeCore f;
  AppCore& core = *f.core;
  ASSERT_TRUE(core.session().create_wallet("a long enough password"));
  chat_sync::testing::MemoryRelays relays;
  ASSERT_NO_FATAL_FAILURE(chat_on_a_relay(f, relays));
  const std::uint64_t now = f.clock.unix_seconds();
  SwapOffer terms = offer_terms(5, filled(1));
  terms.expires = now + 7'200;
  const SwapBoardMessage offer = sign_with_seed(core.params().network, seed_of(0x42), terms, now);
  core.swaps().with_board([&](SwapBoardCache& c) {
    ASSERT_TRUE(c.board().apply(offer, std::nullopt, now));
    // Stores a finished check by hand. The node has no block 5, so the offer's own check would
    // leave the fee unknown and hide the row this test reads.
    c.fee_checks()[offer.id()] = FeeCheck{FeeCheck::kFinal, true, 0};
  });
  const SwapBoardInfo info = core.swaps().swap_board();
  ASSERT_EQ(info.offers.size(), 1u);
  const OfferView& row = info.offers[0];
  ASSERT_TRUE(row.why_not);
  EXPECT_FALSE(row.can_accept);
  EXPECT_EQ(row.why_not_phrase, Phrase("refusals.coinOff", {PhraseValue::of_text("Bitcoin")})) << *row.why_not;
}

// A Bitcoin client whose fee estimate waits until the test lets it answer
// (a slow client: up to its minute), counting the requests and answers.
struct SlowEstimate {
  // Guards the flag and both counters, which the test and the background request use from
  // different threads.
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int asked = 0;
  int answered = 0;
  void let_answer() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  void hold() {
    std::lock_guard lock(mu);
    open = false;
  }
  // Reads both counters under one lock, so the pair belongs to a single moment.
  std::pair<int, int> counts() {
    std::lock_guard lock(mu);
    return {asked, answered};
  }
};

class SlowFeeChain final : public app_core_testing::QuietChain {
 public:
  explicit SlowFeeChain(std::shared_ptr<SlowEstimate> e) : QuietChain(app::TwinCoin::bitcoin), e_(std::move(e)) {}
  MessageOr<std::pair<std::uint64_t, std::uint32_t>> fee_estimate() override {
    // The wait below gives the lock up while it sleeps, so the test can still read the counters or
    // let the answer through during a request.
    std::unique_lock lock(e_->mu);
    ++e_->asked;
    // Bounded, so that a caller waiting on it can't hang the test for good.
    e_->cv.wait_for(lock, std::chrono::seconds(5), [&] { return e_->open; });
    ++e_->answered;
    return std::pair<std::uint64_t, std::uint32_t>{2'000, 3};
  }

 private:
  std::shared_ptr<SlowEstimate> e_;
};

// The board's fee figures never wait on the coin's fee estimate: a due one
// is asked in the background and the view answers at once with the last
// one (none at first), the next view has the new one, and ten minutes on
// the view keeps the last one while a new request is on its way.
TEST(SwapBoardTest, TheFeeFiguresUseTheLastEstimateWhileANewOneIsAsked) {
  ::setenv("SOLVENBY_BTC", "1", 1);
  ::unsetenv("SOLVENBY_LTC");
  // Shared by the test and each client made from it, so a request still running in the background
  // never uses a destroyed object.
  auto estimate = std::make_shared<SlowEstimate>();
  app_core_testing::FullNodeCore f;
  AppCore& core = *f.core;
  app::TwinWallets& twins = core.coins().twins();
  // Has to be set before the wallet is created: that step opens the Bitcoin wallet, which then
  // gets this slow client instead of a real one.
  twins.set_client_maker(app::TwinCoin::bitcoin, [estimate]() -> Result<std::unique_ptr<app::CoinChain>, std::string> {
    return std::unique_ptr<app::CoinChain>(std::make_unique<SlowFeeChain>(estimate));
  });
  ASSERT_TRUE(core.session().create_wallet("a long enough password"));
  ::unsetenv("SOLVENBY_BTC");
  ASSERT_TRUE(twins.is_open(app::TwinCoin::bitcoin));
  app_core_testing::fund_coin_wallet(twins, app::TwinCoin::bitcoin, 2'000'000, 1);
  chat_sync::testing::MemoryRelays relays;
  ASSERT_NO_FATAL_FAILURE(chat_on_a_relay(f, relays));

  // The own offer, Bitcoin for SLVB, on the board with its fee found.
  const std::uint64_t now = f.clock.unix_seconds();
  SwapOffer terms = offer_terms(5, filled(1));
  terms.maker_gives_slvb = false;
  terms.expires = now + 7'200;
  const SwapBoardMessage offer = sign_with_seed(core.params().network, seed_of(0x41), terms, now);
  core.swaps().with_board([&](SwapBoardCache& c) {
    ASSERT_TRUE(c.board().apply(offer, std::nullopt, now));
    // Marks the fee as found and final, since the made-up transaction is on no chain and the offer
    // would otherwise be missing from the view.
    c.fee_checks()[offer.id()] = FeeCheck{FeeCheck::kFinal, true, 0};
  });
  ASSERT_TRUE(app_core_testing::with_book(core.swaps(), [&](SwapBookSlot* slot) {
    if (slot == nullptr) return false;
    swaps::OfferRecord r = own_record(swaps::OfferState::posted, offer.id().hex());
    std::string key_hex;
    for (int i = 0; i < 32; ++i) key_hex += "41";  // seed_of(0x41)
    r.key = Secret::from_text(key_hex);
    r.expires = terms.expires;
    slot->book.offer = std::move(r);
    return true;
  }));
  // Empty unless the offer is both in the book and listed on the board, so asserting on the result
  // also covers the set-up above.
  const auto own_row = [&]() -> std::optional<OfferView> {
    const SwapBoardInfo info = core.swaps().swap_board();
    if (!info.mine || !info.mine->offer) return std::nullopt;
    return info.mine->offer;
  };

  // No estimate yet: the view answers while the client is still at it.
  std::optional<OfferView> row = own_row();
  ASSERT_TRUE(row);
  // Checks only the answers. The background request may or may not have begun by now, so the
  // number asked could be 0 or 1.
  EXPECT_EQ(estimate->counts().second, 0);
  EXPECT_EQ(row->lock_fee, std::nullopt);
  estimate->let_answer();
  // Must follow let_answer(): joining first would sit out the client's five-second limit.
  // Afterwards the request is complete and the counts can be compared exactly.
  core.swaps().join_board_fee_requests();
  EXPECT_EQ(estimate->counts(), std::pair(1, 1));

  // The next view has its figures, asking nothing new.
  f.clock.advance(std::chrono::seconds(1));
  row = own_row();
  ASSERT_TRUE(row);
  ASSERT_TRUE(row->lock_fee) << "no figures from the estimate that came in";
  ASSERT_TRUE(row->collect_fee);
  const std::string lock_fee = *row->lock_fee;
  // Joining before counting makes sure that a request this view had started by mistake would be in
  // the numbers.
  core.swaps().join_board_fee_requests();
  EXPECT_EQ(estimate->counts(), std::pair(1, 1));

  // Ten minutes on the estimate is due again: the client is asked in the
  // background and the view shows the last one's figures at once.
  estimate->hold();
  f.clock.advance(std::chrono::seconds(app::kFreshFeeReuseSeconds));
  row = own_row();
  ASSERT_TRUE(row);
  EXPECT_EQ(estimate->counts().second, 1);
  // The figure has to equal the earlier one while the second request is still held, which shows
  // that the last estimate is kept and not cleared when it falls due.
  EXPECT_EQ(row->lock_fee, lock_fee);
  estimate->let_answer();
  core.swaps().join_board_fee_requests();
  EXPECT_EQ(estimate->counts(), std::pair(2, 2));
}

}  // namespace
}  // namespace solvenby::offers
