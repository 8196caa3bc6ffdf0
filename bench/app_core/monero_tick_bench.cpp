// Monero in the app core, each beside the bare library in the same run:
// - one xmr tick scanning 2,000 regtest blocks (the run's shared chain,
//   mined on to that height, paying the wallet a few outputs) from a
//   chosen start, over Debian's monerod as the own node alone, beside bare
//   xmr::scan::scan_blocks passes over the same node from the same start
//   until it is up to date (goal: within 1.2 times);
// - XmrScan::save of records holding 20,000 outputs beside a bare sealed
//   write of the same JSON text (goal: within 3 times).
// Pin files under a temporary XDG_STATE_HOME, no keychain.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "app_core/coins/xmr/monero.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "bench_smoke.h"
#include "chain/testing/temp_dir.h"
#include "common/hex.h"
#include "consensus/testing/daemon_harness.h"
#include "wallet_core/keys/monero_keys.h"
#include "wallet_core/keys/recovery_phrase.h"
#include "wallet_core/vault/at_rest_db.h"
#include "wallet_core/vault/sealed_file.h"
#include "xmr/node/node_url.h"
#include "xmr/testing/regtest_chain.h"

namespace solvenby {
namespace {

using daemon_harness::Json;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::uint64_t kXmr = 1'000'000'000'000ull;

std::uint64_t blocks_to_scan() { return bench::sized<std::uint64_t>(2'000, 40); }

// Both dereferences rest on kWords being a valid phrase, as nothing is checked here. The funded
// address, the bare scan's keys and the wallet BM_Tick restores come from these same words, so a
// payment made once is found by both scans.
Secret words_seed() { return recovery_phrase::seed(*recovery_phrase::parse(kWords)); }

// The chain, its daemon and the own node over it, made once.
struct Chain {
  daemon_harness::Monerod node;
  daemon_harness::WalletRpc funder;
  xmr::MoneroNodeSet nodes;
  std::uint64_t start = 0;
  // Empty when the set-up succeeded. Otherwise it holds the reason, and the other fields may be
  // only partly filled, so callers check it before they use anything else.
  std::string error;
};

// The lambda runs on the first call only, and each later call returns the same object, including a
// failed one: its error is kept and the set-up is not tried again. The object is never deleted, so
// references to it stay valid until the process ends.
Chain& chain() {
  static Chain* c = [] {
    auto* out = new Chain;
    auto program = daemon_harness::find_program("monerod");
    auto wallet_program = daemon_harness::find_program("monero-wallet-rpc");
    if (!program || !wallet_program) {
      out->error = "monerod or monero-wallet-rpc is not installed";
      return out;
    }
    auto made = xmr::testing::regtest_chain(*program, *wallet_program, out->error);
    if (!made) return out;
    out->node.from_copy(made->daemon_dir);
    if (!out->node.start(*program)) {
      out->error = out->node.start_error;
      return out;
    }
    out->funder.from_copy(made->wallet_dir);
    const auto pair = hd::monero_view_pair(words_seed().view());
    if (!out->funder.start(*wallet_program, out->node.port()) ||
        !out->funder.call("open_wallet", Json{{"filename", xmr::testing::kFunder}}) || !pair) {
      out->error = "the funder wallet: " + out->funder.last_error;
      return out;
    }
    // A regtest monerod uses the main network's address format, hence Mainnet here.
    const std::string ours = *xmr::address_string(*pair, xmr::MoneroNetwork::Mainnet, 0, 0);
    Json d = Json::array();
    // Three outputs of 0.2, 0.3 and 0.4 XMR, for k = 0, 1 and 2. Their sum of 0.9 XMR is what both
    // scan benchmarks check, so a change here must be made there too.
    for (int k = 0; k < 3; ++k) d.push_back(Json{{"amount", (k + 2) * kXmr / 10}, {"address", ours}});
    auto paid = out->funder.transfer(out->node, Json{{"destinations", d}});
    if (!paid || !xmr::testing::mine_in(out->node, (*paid)["tx_hash"].get<std::string>(), 9)) {
      out->error = "paying the wallet: " + out->funder.last_error;
      return out;
    }
    auto h = out->node.route("/get_height", Json::object());
    if (!h) {
      out->error = "the height: " + out->node.last_error;
      return out;
    }
    std::uint64_t height = (*h)["height"].get<std::uint64_t>();
    // Mined in steps, each answered well within the harness's time limit.
    while (height < blocks_to_scan() + 2) {
      // The cap of 100 also keeps the cast to int in range; the last step mines just the
      // remainder.
      const auto more = static_cast<int>(std::min<std::uint64_t>(100, blocks_to_scan() + 2 - height));
      if (!out->node.generate(more)) {
        out->error = "mining: " + out->node.last_error;
        return out;
      }
      height += static_cast<std::uint64_t>(more);
    }
    // A daemon's height counts its blocks, so the range from start up to height - 1 holds exactly
    // blocks_to_scan() blocks. Mined on to 2,002, the chain is scanned from 2. If it was already
    // longer, start moves up, and the payment just mined still lies in the range.
    out->start = height - blocks_to_scan();
    xmr_tx::Hash32 genesis{};
    hex::decode_into(made->genesis_hex, genesis);
    auto own = xmr::node::own_node_from_url(out->node.url(), genesis);
    if (!own) {
      out->error = own.error();
      return out;
    }
    out->nodes = {*own};
    return out;
  }();
  return *c;
}

void BM_Tick(benchmark::State& state) {
  Chain& c = chain();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  ::setenv("SOLVENBY_XMR", "1", 1);
  // Declared before the core, so the temporary state folder exists first and is removed only after
  // the core is gone.
  app_core_testing::PinEnv pins;
  app_core_testing::LightCore lc;
  auto& xmr = lc.core->coins().monero();
  // Set before the wallet is restored, so the opened wallet has this node to ask. The lambda
  // ignores the network and returns a copy of the list.
  xmr.set_node_source([&c](xmr::MoneroNetwork) { return c.nodes; });
  if (!lc.core->session().restore_wallet(kPassword, kWords) || !xmr.is_open()) {
    state.SkipWithError("the wallet did not open");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Puts the scan back to the start, untimed. Without it, every tick after the first would find
    // nothing left to scan.
    auto from = xmr.set_scan_from(c.start);
    state.ResumeTiming();
    if (!from) {
      state.SkipWithError(from.error().english().c_str());
      return;
    }
    xmr.tick();
    state.PauseTiming();
    const auto st = xmr.status();
    // One tick has to do the whole scan: the sum of 0.9 shows that all three payments were found,
    // so a tick that stopped early is not counted as a fast one.
    if (st.sync != "ok" || st.spendable != "0.9") {
      state.SkipWithError(("the tick did not reach the tip: " + st.sync_words).c_str());
      return;
    }
    state.ResumeTiming();
  }
  state.counters["blocks"] = static_cast<double>(blocks_to_scan());
}
// Real time, because much of the work is waiting for the daemon, which runs in another process and
// would not show in this thread's processor time.
BENCHMARK(BM_Tick)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareScanPasses(benchmark::State& state) {
  Chain& c = chain();
  if (!c.error.empty()) {
    state.SkipWithError(c.error.c_str());
    return;
  }
  auto keys = hd::monero_keys(words_seed().view());
  if (!keys) {
    state.SkipWithError("keys");
    return;
  }
  // Kept across passes and iterations, while the scan state is made anew for each iteration.
  xmr::scan::ScannerCache cache;
  for (auto _ : state) {
    xmr::ScanState s = xmr::ScanState::fresh(c.start);
    // Each pass carries on from where the last one left `s`; the loop ends only on an error or
    // once the scan is up to date.
    for (;;) {
      auto r = xmr::scan::scan_blocks(s, *keys, c.nodes, &cache);
      if (!r) {
        state.SkipWithError(r.error().message().c_str());
        return;
      }
      if (r->kind == xmr::scan::ScanProgress::Kind::UpToDate) break;
    }
    // The same 0.9 XMR as in BM_Tick, here in atomic units: 900,000,000,000.
    if (s.balances().spendable != 9 * kXmr / 10) {
      state.SkipWithError("the bare scan found other outputs");
      return;
    }
  }
  state.counters["blocks"] = static_cast<double>(blocks_to_scan());
}
BENCHMARK(BM_BareScanPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

// Records of 20,000 outputs as a long-used wallet holds them.
app::XmrStore big_store(const app::HistorySealing& sealing) {
  app::XmrStore s = app::XmrStore::fresh(std::string(95, '5'), sealing);
  xmr::ScanState scan = xmr::ScanState::fresh(1'000);
  const std::size_t n = bench::sized<std::size_t>(20'000, 200);
  for (std::size_t i = 0; i < n; ++i) {
    xmr::Owned o;
    for (std::size_t b = 0; b < 32; ++b) {
      // The casts keep the low byte, so these patterns repeat every 256 outputs; global_index and
      // amount still differ for each one.
      o.tx[b] = static_cast<std::uint8_t>(i * 7 + b);
      o.key[b] = static_cast<std::uint8_t>(i * 13 + b);
      o.key_image[b] = static_cast<std::uint8_t>(i * 17 + b);
    }
    o.index = i % 16;
    o.global_index = 1'000'000 + i;
    o.amount = 123'456'789'012ull + i;
    // Ten outputs share a height: with 20,000 of them, heights run from 1,000 to 2,999.
    o.height = 1'000 + i / 10;
    o.minor = static_cast<std::uint32_t>(i % 200);
    o.wallet_output = Bytes(160, static_cast<std::uint8_t>(i));
    // One output in ten is marked spent, so the saved records hold both kinds.
    if (i % 10 == 0) o.spent = xmr::SpentBy{o.tx, o.height + 5};
    scan.outputs.push_back(std::move(o));
  }
  // Past the last output's height: 3,001 for 20,000 outputs.
  scan.next = 1'000 + n / 10 + 1;
  s.scan = std::move(scan);
  return s;
}

struct Folder {
  // Must stay above `sealing`, which is built from its path; members are initialised in the order
  // they are declared.
  chain_testing::TempDir dir;
  app::HistorySealing sealing{dir.path(),
                              std::make_shared<const AtRestKey>(at_rest::derive_key(Bytes(64, 3), "regtest")),
                              true};
};

void BM_SaveRecords(benchmark::State& state) {
  Folder f;
  const app::XmrStore store = big_store(f.sealing);
  for (auto _ : state) {
    // The records are built once, outside the timing, and each iteration saves the same ones
    // again.
    if (!app::XmrScan::save(store)) {
      state.SkipWithError("save failed");
      return;
    }
  }
}
BENCHMARK(BM_SaveRecords)->Unit(benchmark::kMillisecond);

void BM_BareSealedWrite(benchmark::State& state) {
  Folder f;
  const app::XmrStore store = big_store(f.sealing);
  // The text is made before the loop, so only sealing and writing it are timed.
  const std::string text = *app::xmr_scan_json::write(store);
  auto handle = at_rest::history_file_key(*f.sealing.key, f.dir.path(), app::kXmrScanFile);
  if (!handle) {
    state.SkipWithError("handle");
    return;
  }
  // A view into `text`, which must stay alive and unchanged while the loop runs.
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  for (auto _ : state) {
    if (!sealed_file::write(*handle, ByteView(data, text.size()))) {
      state.SkipWithError("write failed");
      return;
    }
  }
  state.counters["json_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_BareSealedWrite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
