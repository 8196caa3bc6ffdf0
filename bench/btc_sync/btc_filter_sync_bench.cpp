// The Bitcoin client's first sync beside its floor, in one program so the
// ratio compares: a new wallet with 256 watched contracts syncing a
// 5,000-block regtest chain from a scripted peer on loopback (headers,
// filter headers, every filter matched, the update applied), beside the
// bare header checks and filter matching of the same blocks against the
// same scripts.
#include <benchmark/benchmark.h>

#include "bench_smoke.h"
#include "btc/testing/test_account.h"
#include "btc/testing/test_signers.h"
#include "btc_sync/bitcoin/bitcoin_network.h"
#include "btc_sync/bitcoin/btc_sync_client.h"
#include "btc_sync/testing/scripted_peer.h"
#include "common/hashes.h"

namespace {

using namespace solvenby;
using btc_sync_test::ServedChain;

// A served chain and a set of 256 contracts are made once and shared by both benchmarks. The first
// runs a client from start to stop against a scripted peer, with a fresh wallet and watch set in
// each iteration so that there is always a whole chain to sync. The second feeds the same headers
// and filters straight to the header chain and the matcher, with no network, no filter headers and
// no wallet update.
std::uint32_t blocks() {
  return bench::sized<std::uint32_t>(5000, 200);
}

const ServedChain& chain() {
  static const ServedChain c(blocks(), ServedChain::Coin::Bitcoin);
  return c;
}

struct Setup {
  btc::test::TestAccount account{btc::BtcCoin::Bitcoin, Network::regtest, 7};
  btc::test::TestKeySigner claim{0x11};
  btc::test::TestKeySigner refund{0x22};
  std::vector<btc::Htlc> contracts;
  Setup() {
    for (std::uint32_t i = 1; i <= 256; ++i) {
      btc::HtlcTerms t{btc::HtlcTimelock::after(1000 + i), Hash256{}, claim.public_key(),
                       refund.public_key()};
      // The cast wraps only for i = 256, which gives 0, a value no other i takes, so the 256
      // hashes all differ. The timelocks, 1001 to 1256, differ too.
      t.hash.bytes[0] = static_cast<std::uint8_t>(i);
      contracts.push_back(*btc::Htlc::make(t, btc::BtcNetwork::Regtest));
    }
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_FirstSync256Watches(benchmark::State& state) {
  const ServedChain& c = chain();
  // One peer serves all iterations, so starting it isn't timed. The handler holds the chain by
  // reference, which is fine as chain() returns a static.
  btc_sync_test::ScriptedPeer peer([&c](btc_sync_test::ScriptConn& conn) { btc_sync_test::serve(conn, c); },
                                   btc_sync_test::kBitcoinRegtestMagic);
  for (auto _ : state) {
    // The new wallet and its watches are made outside the timing.
    state.PauseTiming();
    auto wallet = *btc::BtcWallet::open_in_memory(setup().account.keys());
    btc::ContractWatchSet watches(btc::BtcNetwork::Regtest, c.blocks[0].hash());
    // Watching from block 0 puts the contracts in force for the whole chain.
    for (const btc::Htlc& h : setup().contracts) (void)watches.watch(h, {{0, c.blocks[0].hash()}});
    state.ResumeTiming();
    // From here on everything is timed, including building the client, starting it and stopping
    // it.
    BtcSyncConfig config;
    config.peers = {peer.address()};
    config.only_these_peers = true;
    config.start = SyncStart::of(SyncStart::Kind::Sync);
    auto client = *btc_sync::build_watching_client(wallet, watches, std::move(config));
    client.start();
    auto got = client.sync_once_watching(wallet, watches, std::chrono::seconds(120));
    // Reaching the served tip is part of the test: a pass that ended early would otherwise show up
    // as a fast one.
    if (!got || !got->applied || wallet.tip_height() != c.tip()) state.SkipWithError("no sync");
    client.stop();
  }
  state.counters["blocks"] = c.tip();
}
BENCHMARK(BM_FirstSync256Watches)->Unit(benchmark::kMillisecond);

void BM_BareHeaderChecksAndMatching(benchmark::State& state) {
  const ServedChain& c = chain();
  auto wallet = *btc::BtcWallet::open_in_memory(setup().account.keys());
  std::vector<Bytes> scripts;
  // The two keychains' lookahead scripts and the 256 contract scripts give 2 * kLookahead + 256 in
  // all, collected before timing starts.
  for (std::uint8_t k = 0; k < 2; ++k)
    for (std::uint32_t i = 0; i < btc::kLookahead; ++i)
      scripts.push_back(*wallet.keychain_index().script_at(static_cast<btc::Keychain>(k), i));
  for (const btc::Htlc& h : setup().contracts) scripts.push_back(h.script_pubkey());
  const LtcCheckpoint record = btc_chain::start_record(btc::BtcNetwork::Regtest);
  for (auto _ : state) {
    // Begun anew in each iteration, since a chain already at the tip would have nothing left to
    // connect.
    HeaderChain hc = HeaderChain::from_checkpoint(btc_chain::pow_params(btc::BtcNetwork::Regtest), record);
    // Batches of at most 2,000 headers, the limit of a Bitcoin headers message: 5,000 blocks go in
    // as 1 to 2000, 2001 to 4000 and 4001 to 5000.
    for (std::uint32_t from = 1; from <= c.tip(); from += 2000)
      if (!hc.connect_headers(c.headers(from, std::min(from + 1999, c.tip())), 2'000'000'000))
        state.SkipWithError("headers refused");
    basic_filter::FilterMatcher matcher;
    std::size_t hits = 0;
    // Filters and blocks are indexed by height, and a filter must be matched with its own block's
    // hash, which keys its item hashes. One that fails to decode counts as no hit.
    for (std::uint32_t h = 1; h <= c.tip(); ++h)
      hits += matcher.match_any(c.filters[h], c.blocks[h].hash(), scripts).value_or(false);
    benchmark::DoNotOptimize(hits);
  }
  state.counters["blocks"] = c.tip();
}
BENCHMARK(BM_BareHeaderChecksAndMatching)->Unit(benchmark::kMillisecond);

}  // namespace
