#include "app_core/swaps/swap_stages.h"

#include <gtest/gtest.h>

#include <limits>

namespace solvenby::swaps {
namespace {

using L = LockView;
using S = SwapStage;

constexpr std::uint64_t kRefund = 1'000;

L lock(std::uint8_t state, std::uint8_t spent = L::kUnspent, bool agreed = true,
       std::uint64_t refund_from = kRefund) {
  return L{refund_from, spent, agreed, state};
}

struct Row {
  const char* name;
  L maker;
  L taker;
  std::uint64_t maker_tip;
  std::uint64_t taker_tip;
  bool secret = false;
  bool pending = false;
  bool pending_claim = false;
  S want;
};

void run(bool taker, const SwapWindows& w, std::initializer_list<Row> rows) {
  for (const Row& r : rows) {
    const StageInputs in{r.maker, r.taker, r.maker_tip, r.taker_tip, r.secret, r.pending,
                         r.pending_claim};
    EXPECT_EQ(action_code(taker, w, in), r.want) << r.name;
  }
}

// Maker margin 300, taker margin 100, give up at 500.
constexpr SwapWindows kWindows{300, 100, 500};

TEST(SwapStages, Taker) {
  run(true, kWindows,
      {
          {"own lock sent, not seen", lock(L::kFinal), lock(L::kSentNotSeen), 0, 0, false, false,
           false, S::wait},
          // Own lock not sent.
          {"maker lock not on chain, before giving up", lock(L::kNotSent), lock(L::kNotSent), 499,
           0, false, false, false, S::wait},
          {"maker lock not on chain, giving up", lock(L::kNotSent), lock(L::kNotSent), 500, 0,
           false, false, false, S::nothing_locked},
          {"maker lock sent not seen, giving up", lock(L::kSentNotSeen), lock(L::kNotSent), 500, 0,
           false, false, false, S::nothing_locked},
          {"maker lock not as agreed", lock(L::kFinal, L::kUnspent, false), lock(L::kNotSent), 0,
           0, false, false, false, S::nothing_locked},
          {"maker margin equal: lock now", lock(L::kFinal), lock(L::kNotSent), 700, 0, false,
           false, false, S::taker_lock},
          {"maker margin one block short", lock(L::kFinal), lock(L::kNotSent), 701, 0, false,
           false, false, S::nothing_locked},
          {"maker lock final but spent", lock(L::kFinal, L::kRefunded), lock(L::kNotSent), 0, 0,
           false, false, false, S::nothing_locked},
          {"maker lock not final, spent", lock(L::kLocked, L::kClaimed), lock(L::kNotSent), 0, 0,
           false, false, false, S::nothing_locked},
          {"maker lock not final, margin gone", lock(L::kLocked), lock(L::kNotSent), 701, 0, false,
           false, false, S::nothing_locked},
          {"maker lock not final, waiting", lock(L::kLocked), lock(L::kNotSent), 499, 0, false,
           false, false, S::wait},
          {"maker lock not final at the give-up height", lock(L::kLocked), lock(L::kNotSent), 500,
           0, false, false, false, S::nothing_locked},
          // Own lock on chain, maker's lock claimed (by this wallet).
          {"both claimed, secret known", lock(L::kFinal, L::kClaimed), lock(L::kFinal, L::kClaimed),
           0, 0, true, false, false, S::swapped},
          {"both claimed, secret unknown", lock(L::kFinal, L::kClaimed),
           lock(L::kFinal, L::kClaimed), 0, 0, false, false, false, S::lost},
          {"maker claimed, own refunded", lock(L::kLocked, L::kClaimed),
           lock(L::kFinal, L::kRefunded), 0, 0, false, false, false, S::refunded},
          {"maker claimed, own unspent, secret known", lock(L::kFinal, L::kClaimed),
           lock(L::kFinal), 0, 0, true, false, false, S::swapped},
          {"maker claimed, own unspent, refund open", lock(L::kFinal, L::kClaimed),
           lock(L::kFinal), 0, kRefund, false, false, false, S::taker_refund},
          {"maker claimed, own unspent, refund not open", lock(L::kFinal, L::kClaimed),
           lock(L::kFinal), 0, kRefund - 1, false, false, false, S::wait},
          // The maker claimed the own lock.
          {"own claimed, maker lock gone", lock(L::kNotSent), lock(L::kFinal, L::kClaimed), 0, 0,
           true, false, false, S::lost},
          {"own claimed, maker lock refunded", lock(L::kFinal, L::kRefunded),
           lock(L::kFinal, L::kClaimed), 0, 0, true, false, false, S::lost},
          {"own claimed, claim pending", lock(L::kFinal), lock(L::kFinal, L::kClaimed), 0, 0, true,
           true, true, S::wait},
          {"own claimed, secret known: claim", lock(L::kFinal), lock(L::kFinal, L::kClaimed), 0, 0,
           true, false, false, S::taker_claim},
          {"own claimed, secret not yet found", lock(L::kFinal), lock(L::kFinal, L::kClaimed), 0,
           0, false, false, false, S::wait},
          {"own refunded", lock(L::kFinal, L::kRefunded), lock(L::kFinal, L::kRefunded), 0, 0,
           false, false, false, S::refunded},
          // Own lock unspent.
          {"secret known from the mempool: claim", lock(L::kFinal), lock(L::kLocked), 0, 0, true,
           false, false, S::taker_claim},
          {"claim pending", lock(L::kFinal), lock(L::kLocked), 0, 0, true, true, true, S::wait},
          {"refund pending, secret known: claim", lock(L::kFinal), lock(L::kLocked), 0, 0, true,
           true, false, S::taker_claim},
          {"refund open", lock(L::kFinal), lock(L::kFinal), 0, kRefund, false, false, false,
           S::taker_refund},
          {"refund open, refund pending", lock(L::kFinal), lock(L::kFinal), 0, kRefund, false,
           true, false, S::wait},
          {"refund not open", lock(L::kFinal), lock(L::kFinal), 0, kRefund - 1, false, false,
           false, S::wait},
          {"maker lock gone, refund open", lock(L::kNotSent), lock(L::kFinal), 0, kRefund, true,
           false, false, S::taker_refund},
      });
}

TEST(SwapStages, Maker) {
  run(false, kWindows,
      {
          {"own lock not sent", lock(L::kNotSent), lock(L::kNotSent), 0, 0, false, false, false,
           S::maker_unsent},
          {"own lock sent, not seen", lock(L::kSentNotSeen), lock(L::kNotSent), 0, 0, false, false,
           false, S::wait},
          // No taker lock on chain.
          {"no taker lock, own claimed", lock(L::kFinal, L::kClaimed), lock(L::kNotSent), 0, 0,
           false, false, false, S::lost},
          {"no taker lock, own refunded", lock(L::kFinal, L::kRefunded), lock(L::kSentNotSeen), 0,
           0, false, false, false, S::refunded},
          {"no taker lock, refund pending", lock(L::kFinal), lock(L::kNotSent), kRefund, 0, false,
           true, false, S::wait},
          {"no taker lock, refund not open", lock(L::kFinal), lock(L::kNotSent), kRefund - 1, 0,
           false, false, false, S::wait},
          {"no taker lock, refund open", lock(L::kFinal), lock(L::kNotSent), kRefund, 0, false,
           false, false, S::maker_refund},
          // Taker lock on chain.
          {"taker lock claimed", lock(L::kFinal), lock(L::kLocked, L::kClaimed), 0, 0, true, false,
           false, S::swapped},
          {"own claimed, taker refunded", lock(L::kFinal, L::kClaimed),
           lock(L::kFinal, L::kRefunded), 0, 0, true, false, false, S::lost},
          {"own claimed, claim now", lock(L::kFinal, L::kClaimed), lock(L::kLocked), 0, 0, true,
           false, false, S::maker_claim},
          {"own claimed, claim pending", lock(L::kFinal, L::kClaimed), lock(L::kLocked), 0, 0,
           true, true, true, S::wait},
          {"own refunded", lock(L::kFinal, L::kRefunded), lock(L::kFinal), 0, 0, true, false, false,
           S::refunded},
          {"pending spend", lock(L::kFinal), lock(L::kFinal), kRefund, 0, true, true, false,
           S::wait},
          {"taker margin one block left: claim", lock(L::kFinal), lock(L::kFinal), 0, 899, true,
           false, false, S::maker_claim},
          {"a quarter of the taker lock left: wait", lock(L::kFinal), lock(L::kFinal), kRefund - 1,
           900, true, false, false, S::wait},
          {"a quarter left and own refund open", lock(L::kFinal), lock(L::kFinal), kRefund, 900,
           true, false, false, S::maker_refund},
          {"taker lock not final", lock(L::kFinal), lock(L::kLocked), 0, 0, true, false, false,
           S::wait},
          {"taker lock not as agreed, refund open", lock(L::kFinal),
           lock(L::kFinal, L::kUnspent, false), kRefund, 0, true, false, false, S::maker_refund},
      });
}

TEST(SwapStages, SaturatingSumsNeverWrap) {
  const SwapWindows w{std::numeric_limits<std::uint64_t>::max(), 0, 0};
  const StageInputs in{lock(L::kFinal, L::kUnspent, true, L::kNoCoinRefund), lock(L::kNotSent), 5,
                       0};
  EXPECT_EQ(action_code(true, w, in), S::nothing_locked);
  const StageInputs slvb{lock(L::kFinal, L::kUnspent, true, L::kNoSlvbRefund), lock(L::kNotSent),
                         5, 0};
  EXPECT_EQ(action_code(true, w, slvb), S::taker_lock);
}

TEST(SwapStages, LegMargins) {
  SwapRecord r;
  r.maker = true;
  r.give = Asset::btc;
  r.coin = Asset::btc;
  r.btc_from = 5'000;
  r.our_timeout = 6'000;
  r.their_timeout = 400;
  r.taker_gives_up_at = 77;
  EXPECT_EQ(leg_margins(r), (SwapWindows{750, 100, 77}));
  // Taker giving Litecoin: its own lock is on Litecoin, counted from ltc_from.
  r.maker = false;
  r.give = Asset::ltc;
  r.coin = Asset::ltc;
  r.ltc_from = 5'900;
  r.their_timeout = 1'440;
  EXPECT_EQ(leg_margins(r), (SwapWindows{1'080, 25, 77}));
  r.ltc_from = 7'000;  // deadline below the start: no length
  EXPECT_EQ(leg_margins(r).taker_margin, 0u);
  // A maker giving SLVB: the taker's Bitcoin lock counts from btc_from.
  r.maker = true;
  r.give = Asset::slvb;
  r.coin = Asset::btc;
  r.our_timeout = 1'440;
  r.their_timeout = 5'066;
  EXPECT_EQ(leg_margins(r), (SwapWindows{1'080, 16, 77}));
  // Naming no coin: both deadlines as stored.
  r.coin = Asset::slvb;
  EXPECT_EQ(leg_margins(r), (SwapWindows{1'080, 1'266, 77}));
}

TEST(SwapMargins, MarginAmount) {
  const BlockPace slvb_fast = BlockPace::of(Asset::slvb, 50);
  const BlockPace slvb_slow = BlockPace::of(Asset::slvb, 70);
  const BlockPace btc = BlockPace::of(Asset::btc, 1);  // never observed on a coin chain
  EXPECT_EQ(btc.fastest(), 600u);
  EXPECT_EQ(slvb_fast.fastest(), 50u);
  EXPECT_EQ(slvb_fast.slowest(), 60u);
  EXPECT_EQ(slvb_slow.fastest(), 60u);
  EXPECT_EQ(slvb_slow.slowest(), 70u);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t a;
    BlockPace pa;
    std::uint64_t b;
    BlockPace pb;
    std::uint64_t c;
    __int128 want;
  };
  const Case cases[] = {
      // (100 - 20) * 50 - ((25 + 10) * 600 + 1800)
      {100, slvb_fast, 25, btc, 1'800, 80 * 50 - (35 * 600 + 1'800)},
      {0, slvb_fast, 0, btc, 0, 0},
      {3, slvb_fast, 0, btc, 0, 0},  // 3 - isqrt(12) = 0
      {1'440, slvb_slow, 66, btc, 0, (1'440 - 75) * 60 - (66 + 16) * 600},
      // The first term saturates at u64::MAX; the difference is still exact.
      {kMax, btc, 0, btc, 0, static_cast<__int128>(kMax)},
      // The second term saturates and c is added past it in 128 bits.
      {0, btc, kMax, btc, 5, -(static_cast<__int128>(kMax) + 5)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(margin_amount(c.a, c.pa, c.b, c.pb, c.c) == c.want) << c.a << " " << c.b;
  }
}

// A taker giving SLVB against a maker's Bitcoin lock, the maker's lock
// final and as agreed with its margin left.
struct SafeCase {
  SwapRecord record;
  SafetyInputs status;
  SafeCase() {
    record.maker = false;
    record.give = Asset::slvb;
    record.coin = Asset::btc;
    record.btc_from = 800'000;
    record.their_timeout = 800'144;  // the maker's Bitcoin lock, 144 blocks
    record.our_timeout = 660;        // the own SLVB lock, 660 blocks
    record.taker_gives_up_at = 800'036;
    status.locks.maker_lock = lock(L::kFinal, L::kUnspent, true, 800'144);
    status.locks.maker_tip = 800'010;
    status.locks.taker_tip = 5'000;
  }
};

TEST(SwapMargins, LockStillSafe) {
  SafeCase s;
  // a = 134 blocks, at least (134 - 23) * 600 = 66,600 s; b = 660 + 51 SLVB
  // blocks at 60 s and 1,800 s: 44,460 s. Margin 22,140 s.
  EXPECT_TRUE(lock_still_safe(Network::testnet, s.record, s.status));
  // A slower observed SLVB pace takes the margin below six hours.
  s.status.slvb_pace = 61;
  EXPECT_EQ(margin_amount(134, BlockPace::of(Asset::btc), 660, BlockPace::of(Asset::slvb, 61),
                          1'800),
            66'600 - (711 * 61 + 1'800));
  EXPECT_FALSE(lock_still_safe(Network::testnet, s.record, s.status));
  EXPECT_TRUE(lock_still_safe(Network::regtest, s.record, s.status));
  s.status.slvb_pace.reset();

  // A taker lock already sent is ignored by the stage check.
  s.status.locks.taker_lock = lock(L::kLocked);
  EXPECT_TRUE(lock_still_safe(Network::mainnet, s.record, s.status));

  // Taker giving Bitcoin: only on regtest.
  SafeCase coin;
  coin.record.give = Asset::btc;
  coin.record.our_timeout = 800'066;
  coin.record.their_timeout = 1'440;
  coin.status.locks.maker_lock = lock(L::kFinal, L::kUnspent, true, 6'440);
  coin.status.locks.maker_tip = 5'000;
  coin.status.locks.taker_tip = 800'000;
  coin.record.taker_gives_up_at = 5'360;
  EXPECT_FALSE(lock_still_safe(Network::testnet, coin.record, coin.status));
  EXPECT_TRUE(lock_still_safe(Network::regtest, coin.record, coin.status));

  // Not stage 5: a maker record, or a maker lock without its margin.
  SafeCase maker;
  maker.record.maker = true;
  EXPECT_FALSE(lock_still_safe(Network::regtest, maker.record, maker.status));
  SafeCase late;
  late.status.locks.maker_tip = 800'037;  // 107 left, 108 needed
  EXPECT_FALSE(lock_still_safe(Network::regtest, late.record, late.status));
}

TEST(SwapMargins, SafetyAtTheSixHourBoundary) {
  // The maker's Bitcoin refund 115 blocks ahead: at least 94 * 600 =
  // 56,400 s. The own SLVB lock of 506 blocks at 60 s (550 with two
  // deviations) and 1,800 s leaves exactly 21,600 s; 497 blocks (541) at an
  // observed 61 s leaves 21,599 s.
  SafeCase s;
  s.status.locks.maker_lock.refund_from = 800'125;
  s.record.our_timeout = 506;
  EXPECT_TRUE(margin_amount(115, BlockPace::of(Asset::btc), 506, BlockPace::of(Asset::slvb),
                            1'800) == 21'600);
  EXPECT_TRUE(lock_still_safe(Network::mainnet, s.record, s.status));
  EXPECT_TRUE(lock_still_safe(Network::testnet, s.record, s.status));

  s.record.our_timeout = 497;
  s.status.slvb_pace = 61;
  EXPECT_TRUE(margin_amount(115, BlockPace::of(Asset::btc), 497, BlockPace::of(Asset::slvb, 61),
                            1'800) == 21'599);
  EXPECT_FALSE(lock_still_safe(Network::mainnet, s.record, s.status));
  EXPECT_FALSE(lock_still_safe(Network::testnet, s.record, s.status));

  // On regtest a margin of zero is enough, and a negative one is not.
  SafeCase r;
  r.status.locks.maker_lock.refund_from = 800'118;  // a = 108: (108 - 20) * 600 = 52,800
  const auto margin = [&](std::uint32_t b) {
    return margin_amount(108, BlockPace::of(Asset::btc), b, BlockPace::of(Asset::slvb), 1'800);
  };
  // The largest own lock that still leaves a margin of zero.
  std::uint32_t b = 0;
  while (margin(b + 1) >= 0) ++b;
  ASSERT_TRUE(margin(b) >= 0 && margin(b + 1) < 0);
  r.record.our_timeout = b;
  EXPECT_TRUE(lock_still_safe(Network::regtest, r.record, r.status));
  r.record.our_timeout = b + 1;
  EXPECT_FALSE(lock_still_safe(Network::regtest, r.record, r.status));
}

}  // namespace
}  // namespace solvenby::swaps
