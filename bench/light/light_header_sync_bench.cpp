// Header sync of a light client from a real regtest node on loopback (the
// test node, solvenby_test_node, holding kBlocks mined blocks, one in
// kRandomxEvery on the RandomX lane) beside the node library's own check of
// the same headers as its header presync runs them: the consensus branch
// checks one header after another from genesis with the RandomX hashes put
// off, then the chain state's RandomX batch on all cores for each reply of
// 2,000 headers, nothing stored. A third figure is the bare fetch of those
// headers over one light peer connection, without any check.
//
// The first full sync of a new wallet's light client is timed as a whole
// and by step: the header sync, the period sync that derives every voter
// period up to the tip and follows it, and the block filter of every active
// block as the wallet's block sync asks them through LightChainApi. The
// headers with their periods are also given as a multiple of the header
// part of the same run.
//
// Each round of the header syncs and checks starts with empty RandomX
// caches, as a first sync does. The node is started once for the whole program, in a temporary
// folder that is removed at exit.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain/pow/pow_context.h"
#include "common/testing/console_process.h"
#include "consensus/rules/branch_headers.h"
#include "consensus/rules/genesis.h"
#include "light/headers/header_store.h"
#include "light/peer/light_peer.h"
#include "light/source/light_chain_api.h"
#include "light/source/light_client.h"

#include "bench_smoke.h"

namespace solvenby {
namespace {

// 1,008 voter periods of regtest's 10 blocks.
const std::uint64_t kBlocks = bench::sized<std::uint64_t>(10080, 1000);
constexpr std::uint64_t kRandomxEvery = 100;
constexpr std::size_t kReplyHeaders = 2000;

const NetworkParams& regtest() { return NetworkParams::of(Network::regtest); }

// The node, its chain's headers from height 1, and why it is missing if so.
struct LocalNode {
  std::filesystem::path folder;
  std::unique_ptr<process_testing::NodeProcess> process;
  SocketAddress at;
  std::vector<HeaderWithProof> headers;
  std::string failure;

  ~LocalNode() {
    process.reset();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
};

// Every header after genesis, asked with the last id received until the
// node sends none.
LightResult<std::vector<HeaderWithProof>> fetch_all(const SocketAddress& at) {
  auto peer = SOLVENBY_TRY(LightPeer::connect(at, regtest().magic, 1, false));
  std::vector<HeaderWithProof> out;
  Hash256 last = genesis::block(regtest()).id();
  while (true) {
    auto batch = SOLVENBY_TRY(peer->get_headers_with_proofs({last}));
    if (batch.empty()) break;
    last = Block::id_from_parts(batch.back());
    out.insert(out.end(), batch.begin(), batch.end());
  }
  peer->shutdown();
  return out;
}

void start(LocalNode& n) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "light-sync-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    n.failure = "could not make a temporary folder";
    return;
  }
  n.folder = tmpl;
  n.process = std::make_unique<process_testing::NodeProcess>((n.folder / "node").string(), "");
  if (!n.process->ok()) {
    n.failure = "the test node did not start";
    return;
  }
  // Runs of kRandomxEvery - 1 SHA-256d blocks, each closed by one RandomX
  // block; a last run short of a whole one is SHA-256d only.
  for (std::uint64_t made = 0; made < kBlocks;) {
    const std::uint64_t sha = std::min(kRandomxEvery - 1, kBlocks - made);
    std::vector<std::string> lines{"generate " + std::to_string(sha)};
    if (made + sha < kBlocks) lines.emplace_back("generate 1 randomx");
    for (const std::string& line : lines) {
      const std::string r = n.process->result(line);
      if (r.empty() || r.front() != '[') {
        n.failure = line + ": " + r.substr(0, 200);
        return;
      }
    }
    made += sha + (lines.size() - 1);
  }
  auto at = n.process->endpoint();
  if (!at) {
    n.failure = "no listening port";
    return;
  }
  n.at = *at;
  auto headers = fetch_all(n.at);
  if (!headers) {
    n.failure = headers.error().message();
  } else if (headers->size() != kBlocks) {
    n.failure = "the node served " + std::to_string(headers->size()) + " headers";
  } else {
    n.headers = std::move(*headers);
  }
}

LocalNode& local_node() {
  static LocalNode node;
  static const bool started = (start(node), true);
  (void)started;
  return node;
}

bool node_ready(benchmark::State& state) {
  const LocalNode& n = local_node();
  if (n.failure.empty()) return true;
  state.SkipWithError(n.failure.c_str());
  return false;
}

void BM_LightClientHeaderSync(benchmark::State& state) {
  if (!node_ready(state)) return;
  LocalNode& n = local_node();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto folder = n.folder / ("light-" + std::to_string(++round));
    auto store = HeaderStore::open(folder / "headers.db", regtest());
    if (!store) {
      state.SkipWithError(store.error().message().c_str());
      break;
    }
    auto client = std::make_unique<LightClient>(std::move(*store), std::vector<NodeEndpoint>{n.at});
    state.ResumeTiming();

    auto synced = client->sync_headers();

    state.PauseTiming();
    auto height = client->with_store([](HeaderStore& s) -> LightResult<std::optional<std::uint64_t>> {
      const Hash256 best = SOLVENBY_TRY(s.best());
      return s.height_of(best);
    });
    client.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!synced || !height || *height != std::optional<std::uint64_t>(kBlocks)) {
      state.SkipWithError(synced ? "the sync stopped short" : synced.error().message().c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlocks));
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The processor time of every thread of this process (the node's is its
// own), which a busy computer disturbs less than the time on the clock.
double process_cpu_s() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_LightClientFirstSync(benchmark::State& state) {
  if (!node_ready(state)) return;
  LocalNode& n = local_node();
  const std::uint64_t periods = kBlocks / regtest().snapshot_interval;
  double header_s = 0, period_s = 0, filter_s = 0;
  double header_cpu_s = 0, period_cpu_s = 0;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto folder = n.folder / ("first-" + std::to_string(++round));
    auto store = HeaderStore::open(folder / "headers.db", regtest());
    if (!store) {
      state.SkipWithError(store.error().message().c_str());
      break;
    }
    auto client = std::make_shared<LightClient>(std::move(*store), std::vector<NodeEndpoint>{n.at});
    LightChainApi api(client);
    std::string failure;
    state.ResumeTiming();

    auto t = std::chrono::steady_clock::now();
    double cpu = process_cpu_s();
    if (auto synced = client->sync_headers(); !synced) failure = synced.error().message();
    header_s += seconds_since(t);
    header_cpu_s += process_cpu_s() - cpu;

    t = std::chrono::steady_clock::now();
    cpu = process_cpu_s();
    // One call follows the chain as far as its periods are derived; a
    // second finds nothing left when the first reached the tip.
    for (int i = 0; i < 3 && failure.empty(); ++i) {
      if (auto synced = client->sync_periods(); !synced) failure = synced.error().message();
      auto tip = client->active_tip();
      if (!tip) failure = tip.error().message();
      if (tip && tip->first == kBlocks) break;
    }
    period_s += seconds_since(t);
    period_cpu_s += process_cpu_s() - cpu;

    t = std::chrono::steady_clock::now();
    std::uint64_t filters = 0;
    for (std::uint64_t h = 0; h <= kBlocks && failure.empty(); ++h) {
      auto id = api.block_id_at(h);
      if (!id || !*id) {
        failure = "no active block at " + std::to_string(h);
        break;
      }
      auto f = api.block_filter(**id);
      if (!f || !*f) {
        failure = f ? "no filter at " + std::to_string(h) : f.error();
        break;
      }
      ++filters;
    }
    filter_s += seconds_since(t);

    state.PauseTiming();
    auto tip = client->active_tip();
    client.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (failure.empty() && (!tip || tip->first != kBlocks)) failure = "the active chain stopped short";
    if (failure.empty() && filters != kBlocks + 1) failure = "filters missing";
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    state.ResumeTiming();
  }
  const double rounds = static_cast<double>(state.iterations());
  if (rounds == 0 || header_s == 0) return;
  state.counters["headers_per_s"] = rounds * static_cast<double>(kBlocks) / header_s;
  state.counters["periods_per_s"] = rounds * static_cast<double>(periods) / period_s;
  state.counters["filters_per_s"] = rounds * static_cast<double>(kBlocks + 1) / filter_s;
  state.counters["header_s"] = header_s / rounds;
  state.counters["period_s"] = period_s / rounds;
  state.counters["filter_s"] = filter_s / rounds;
  // The headers and their periods beside the header part alone (the same
  // headers taken without the period work), the first sync's goal being
  // at most 1.3 times it.
  state.counters["headers_periods_s"] = (header_s + period_s) / rounds;
  state.counters["x_header_part"] = (header_s + period_s) / header_s;
  state.counters["header_cpu_s"] = header_cpu_s / rounds;
  state.counters["period_cpu_s"] = period_cpu_s / rounds;
}

// The ids of the checked run by height, as the node's index would give them.
class RunIds final : public BlockIdSource {
 public:
  std::map<std::uint64_t, Hash256> ids;
  std::optional<Hash256> block_id_at(std::uint64_t height) const override {
    auto it = ids.find(height);
    if (it == ids.end()) return std::nullopt;
    return it->second;
  }
};

void BM_NodeLibraryHeaderCheck(benchmark::State& state) {
  if (!node_ready(state)) return;
  const LocalNode& n = local_node();
  const Block genesis = genesis::block(regtest());
  MultiState start;
  start.next_height = 1;
  const std::vector<LaneEntry> recent{
      LaneEntry{genesis.header.time, genesis.header.bits, genesis.header.algo}};
  const std::uint64_t now = system_wall_clock().unix_seconds();
  std::uint64_t randomx = 0;
  for (auto _ : state) {
    PowContext ctx;
    BranchView view(genesis.header, genesis.id(), 0, start, recent);
    RunIds ids;
    ids.ids[0] = genesis.id();
    randomx = 0;
    for (std::size_t from = 0; from < n.headers.size(); from += kReplyHeaders) {
      std::vector<DeferredRandomxCheck> deferred;
      const std::size_t to = std::min(n.headers.size(), from + kReplyHeaders);
      for (std::size_t i = from; i < to; ++i) {
        const HeaderWithProof& h = n.headers[i];
        Result<PowResult, BlockError> pow = [&] {
          std::lock_guard lock(ctx.mu);
          ChainPowEngine engine(ctx.engine, ctx.prepared);
          presync::DeferringHooks hooks(engine, deferred);
          hooks.set_block_id(Block::id_from_parts(h));
          return branch::check_pow(view, h.header, h.proof, regtest(), hooks, ids);
        }();
        auto work = pow ? branch::check_header(view, h.header, h.proof.hash(), now, regtest(), ids)
                        : Result<U256, BlockError>(fail(pow.error()));
        if (!work) {
          state.SkipWithError(work.error().message().c_str());
          return;
        }
        ids.ids[view.tip_height] = view.tip_id;
      }
      randomx += deferred.size();
      if (auto batch = check_randomx_batch(ctx, deferred); !batch) {
        state.SkipWithError(batch.error().error.message().c_str());
        return;
      }
    }
    benchmark::DoNotOptimize(view.tip_id);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlocks));
  state.counters["randomx_headers"] = static_cast<double>(randomx);
}

void BM_BareHeaderFetch(benchmark::State& state) {
  if (!node_ready(state)) return;
  const LocalNode& n = local_node();
  for (auto _ : state) {
    auto got = fetch_all(n.at);
    if (!got || got->size() != kBlocks) {
      state.SkipWithError(got ? "short fetch" : got.error().message().c_str());
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlocks));
}

BENCHMARK(BM_LightClientHeaderSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LightClientFirstSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_NodeLibraryHeaderCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareHeaderFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace solvenby
