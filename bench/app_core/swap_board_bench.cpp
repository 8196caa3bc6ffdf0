// The swap_board command over a full board (2,000 offers, every posting
// fee already proven, so the view asks the chain source nothing), beside
// the bare work of the same answer in the same run: the board's offer
// listing under the board lock (BoardState::offers) and the rows written
// from it. The wallet is open with two chat relays kept in memory, the
// board read from them once before the measurement (the clock stands
// still, so no later view reads them again). Each iteration times a batch
// of single calls of each; the counters are the medians per call and their
// ratio (the goal: at most 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/chat/chat_state.h"
#include "app_core/core/app_core.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/swaps/board_view.h"
#include "app_core/testing/chat_access.h"
#include "app_core/testing/light_core.h"
#include "bench_smoke.h"
#include "chat_sync/board/board_state.h"
#include "chat_sync/testing/memory_relay.h"

namespace solvenby {
namespace {

constexpr const char* kPassword = "correct horse battery";
const std::string kA = "a.example:1";
const std::string kB = "b.example:2";

Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

double median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

SwapOffer terms(std::size_t i, std::uint64_t now) {
  SwapOffer o;
  o.maker_gives_slvb = i % 2 == 0;
  o.coin = i % 3 == 0 ? SwapCoin::Litecoin : SwapCoin::Bitcoin;
  o.slvb_amount = 100'000'000 + i;
  o.coin_amount = 50'000 + i;
  o.maker_key[0] = 2;
  o.maker_key[1] = static_cast<std::uint8_t>(i);
  o.secret_hash = fill(0x33);
  o.maker_window = 1'440;
  o.taker_window = 66;
  o.expires = now + 86'400;
  o.fee_txid = fill(static_cast<std::uint8_t>(i));
  o.fee_height = 1;
  return o;
}

void BM_SwapBoardOfAFullBoard(benchmark::State& state) {
  app_core_testing::LightCore c;
  chat_sync::testing::MemoryRelays relays;
  relays.add(kA, fill(0xa1));
  relays.add(kB, fill(0xb2));
  if (!c.core->session().create_wallet(kPassword)) {
    state.SkipWithError("no wallet");
    return;
  }
  app::Chat& chat = c.core->chat();
  chat.set_relay_opener(relays.opener());
  (void)app_core_testing::ChatAccess::with_open(chat, [&](app::chat::ChatState& s) {
    return app::chat::apply_relays(s, {kA, kB}, c.clock.unix_seconds());
  });
  app::Swaps& swaps = c.core->swaps();
  const std::uint64_t now = c.clock.unix_seconds();
  // The first view reads the (empty) relays; the board is then filled.
  (void)swaps.swap_board();

  const std::size_t count = bench::sized<std::size_t>(chat_sync::swap_board::kMaxOffers, 50);
  std::vector<SwapBoardMessage> messages;
  messages.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::array<std::uint8_t, 32> seed{};
    seed[0] = static_cast<std::uint8_t>(i);
    seed[1] = static_cast<std::uint8_t>(i >> 8);
    seed[2] = 0x5b;
    messages.push_back(offers::sign_with_seed(c.core->params().network, Secret(ByteView(seed)),
                                              terms(i, now), now - 60));
  }
  std::size_t held = 0;
  swaps.with_board([&](offers::SwapBoardCache& cache) {
    for (const SwapBoardMessage& m : messages) {
      if (auto id = cache.board().apply(m, std::nullopt, now)) {
        cache.fee_checks()[*id] = offers::FeeCheck{offers::FeeCheck::kFinal, true, 0};
        ++held;
      }
    }
  });
  const offers::SwapBoardInfo first = swaps.swap_board();
  if (held != count || first.offers.size() != count) {
    state.SkipWithError("the board does not show every offer");
    return;
  }

  const offers::RowCoinCheck no_check = [](SwapCoin, bool, bool) -> std::optional<offers::RowRefusal> {
    return std::nullopt;
  };
  const std::size_t batch = bench::sized<std::size_t>(50, 3);
  std::vector<double> board_ns, bare_ns;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    board_ns.clear();
    bare_ns.clear();
    for (std::size_t i = 0; i < batch; ++i) {
      const auto t0 = Clock::now();
      offers::SwapBoardInfo info = swaps.swap_board();
      const auto t1 = Clock::now();
      benchmark::DoNotOptimize(info);
      const auto listed = swaps.with_board(
          [&](offers::SwapBoardCache& cache) { return cache.board().offers(now); });
      std::vector<offers::OfferView> rows = offers::offer_rows(listed, std::nullopt, now, no_check);
      const auto t2 = Clock::now();
      benchmark::DoNotOptimize(rows);
      board_ns.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      bare_ns.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
  }
  const double board = median(board_ns);
  const double bare = median(bare_ns);
  state.counters["offers"] = static_cast<double>(count);
  state.counters["swap_board_us"] = board;
  state.counters["bare_us"] = bare;
  state.counters["ratio"] = bare > 0 ? board / bare : 0;
}
BENCHMARK(BM_SwapBoardOfAFullBoard)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace solvenby
