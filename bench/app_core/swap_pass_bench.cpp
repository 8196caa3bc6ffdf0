// One swap pass as the tick runs it in a quiet moment: the wallet lock
// held, the SLVB tip read, 3 open swaps stepped (each observed before and
// after acting: its SLVB lock from the wallet's swap tables, its coin lock
// from a contract watch) and 50 ended ones kept, nothing to save. Beside
// it, in the same run, the bare figure: the same tip read and the same
// number of wallet and watch reads, with nothing around them. The pass's
// own work (the stage, the words, act-by, the lock sets, the pruning
// check) is the difference; the goal is within 1.5x of the bare figure.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_core/coins/btc_ltc/swap_services.h"
#include "app_core/swaps/hidden_claims.h"
#include "app_core/swaps/swap_legs.h"
#include "app_core/swaps/swap_pass.h"
#include "btc/wallet/account_keys.h"
#include "btc/watch/contract_watch.h"
#include "common/mutex.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/swap/btc_swaps.h"
#include "wallet_core/swap/swap_numbers.h"

namespace solvenby {
namespace {

using namespace swaps;

constexpr std::uint64_t kNow = 1'767'225'600;

SwapRecord record(std::uint32_t counter, Asset give, Asset coin, bool open) {
  SwapRecord r;
  r.counter = counter;
  r.maker = give == Asset::slvb;
  r.give = give;
  r.coin = coin;
  r.give_amount = 123'456'789;
  r.get_amount = 987'654;
  r.their_key = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
  r.hash = std::string(64, 'b');
  r.our_timeout = r.maker ? 1'440 : 300;
  r.their_timeout = r.maker ? 800 : 720;
  r.slvb_from = 10;
  r.btc_from = 5;
  r.ltc_from = 5;
  r.taker_gives_up_at = 1'000;
  r.created = kNow - 600;
  r.our_lock_txid = std::string(64, 'c');
  if (!open) r.outcome = Outcome::swapped;
  r.told = {"locked"};
  return r;
}

// The reads of one observation: the SLVB lock's coin from the wallet's
// swap tables and the coin lock's facts from its watch.
struct Reads {
  HashLockCondition slvb_lock;
  btc::Htlc coin_lock;
  const btc::ContractWatchSet* watches = nullptr;
  std::uint64_t slvb_amount = 0;
  std::uint64_t coin_amount = 0;
};

std::pair<OwnLockCoin, CoinLockFacts> read_once(Wallet& w, const Reads& r) {
  auto slvb = own_lock_coin(w, r.slvb_lock, r.slvb_amount, 0, true, true);
  if (!slvb) std::abort();
  return {std::move(*slvb), coin_lock_facts(*r.watches, r.coin_lock, r.coin_amount)};
}

// Legs that only look: every action is a success that changes nothing.
class LookingLegs final : public LegActions {
 public:
  LookingLegs(Wallet& w, const Reads& reads) : w_(w), reads_(reads) {}
  int observed = 0;

  MessageOr<SwapStatus> observe(SwapRecord& record) override {
    ++observed;
    auto [slvb, facts] = read_once(w_, reads_);
    const LockView slvb_view = slvb_lock_view(slvb, record.give == Asset::slvb);
    const LockView coin_view = coin_lock_view(facts, 5, record.give != Asset::slvb, 3);
    const bool own_slvb = record.give == Asset::slvb;
    return assemble_status(record, SwapHeights{std::nullopt, 20, 5, 5}, own_slvb ? slvb_view : coin_view,
                           own_slvb ? coin_view : slvb_view, std::nullopt);
  }
  MessageOr<void> send_lock(SwapRecord&) override { return {}; }
  MessageOr<void> claim_or_refund(SwapRecord&, const SwapStatus&, const Secret*) override {
    return {};
  }
  void rebroadcast_own_lock(SwapRecord&, const SwapStatus&) override {}
  MessageOr<void> follow_up_spend(SwapRecord&, const SwapStatus&) override { return {}; }

 private:
  Wallet& w_;
  const Reads& reads_;
};

struct Fixture {
  std::filesystem::path dir;
  std::optional<Wallet> wallet;
  std::optional<btc::ContractWatchSet> watches;
  std::vector<Reads> reads;  // of each open record, in book order
  SwapBook book;
  Mutex wallet_mu;

  Fixture() {
    char tmpl[] = "/tmp/solvenby_bench_XXXXXX";
    dir = ::mkdtemp(tmpl);
    auto words = recovery_phrase::parse(
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "about");
    GenesisRow genesis;
    genesis.id.bytes.fill(0x11);
    auto w = Wallet::restore(dir, Network::regtest, genesis, *words, "bench password",
                             KdfParams{64, 1, 1}, nullptr);
    if (!w) std::abort();
    wallet.emplace(std::move(*w));
    const Hash256 btc_genesis = btc::genesis_hash_of(btc::BtcCoin::Bitcoin, Network::regtest);
    watches.emplace(btc::BtcNetwork::Regtest, btc_genesis);

    for (std::uint32_t i = 0; i < 50; ++i) book.records.push_back(record(100 + i, Asset::btc, Asset::btc, false));
    book.records.push_back(record(1, Asset::slvb, Asset::btc, true));
    book.records.push_back(record(2, Asset::btc, Asset::btc, true));
    book.records.push_back(record(3, Asset::slvb, Asset::btc, true));
    for (const SwapRecord& r : book.records) {
      book.known.insert(r.counter);
      if (!r.open()) continue;
      const std::optional<SwapDeal> deal = app::swap_deal_of(r);
      if (!deal) std::abort();
      auto lock = wallet::swap_contract(*wallet, r.counter, *deal);
      auto htlc = wallet::swap_htlc(*wallet, btc::BtcCoin::Bitcoin, r.counter, *deal, r.give != Asset::slvb);
      if (!lock || !htlc) std::abort();
      if (!watches->watch(*htlc, {{0, btc_genesis}})) std::abort();
      reads.push_back(Reads{*lock, *htlc, &*watches, r.give_amount, r.get_amount});
    }
  }
  ~Fixture() {
    wallet.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

void BM_SwapPassThreeOpenFiftyEnded(benchmark::State& st) {
  Fixture f;
  std::vector<LookingLegs> legs;
  legs.reserve(f.reads.size());
  for (const Reads& r : f.reads) legs.emplace_back(*f.wallet, r);
  PassHooks hooks;
  hooks.context = [](const SwapRecord&) { return StepContext{Network::regtest, kNow, {}}; };
  hooks.legs = [&](const SwapRecord& r) -> LegActions* { return &legs[r.counter - 1]; };
  // The first pass settles what a loaded book may still lack (act-by).
  run_pass(f.book, hooks);
  for (const SwapRecord& r : f.book.records)
    if (r.counter < 100 && !r.open()) std::abort();
  for (LookingLegs& l : legs) l.observed = 0;
  for (auto _ : st) {
    MutexLock lock(f.wallet_mu);
    auto tip = f.wallet->meta().tip_height();
    if (!tip) std::abort();
    PassResult pass = run_pass(f.book, hooks);
    if (pass.changed) std::abort();  // a quiet pass saves nothing
    benchmark::DoNotOptimize(pass);
  }
  int observed = 0;
  for (const LookingLegs& l : legs) observed += l.observed;
  st.counters["observations_per_pass"] =
      static_cast<double>(observed) / static_cast<double>(st.iterations());
}
BENCHMARK(BM_SwapPassThreeOpenFiftyEnded)->Unit(benchmark::kMicrosecond);

// The bare figure: the tip and, for each open record, the two
// observations' reads.
void BM_BareWalletAndWatchReadsOfThePass(benchmark::State& st) {
  Fixture f;
  for (auto _ : st) {
    auto tip = f.wallet->meta().tip_height();
    if (!tip) std::abort();
    for (const Reads& r : f.reads) {
      for (int i = 0; i < 2; ++i) benchmark::DoNotOptimize(read_once(*f.wallet, r));
    }
  }
}
BENCHMARK(BM_BareWalletAndWatchReadsOfThePass)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace solvenby
