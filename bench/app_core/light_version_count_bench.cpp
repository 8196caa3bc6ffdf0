// The network version warning in light mode: AppCore::network_version_warning
// counting one main-network activation window (10,080 stored headers, read
// through the light client one lock at a time) on a fresh AppCore, beside
// bare reads of the same window's ids and headers straight from the header
// store under one hold of its lock, in the same run. Each iteration times
// one of each and reports both means and their ratio (the goal: at most
// 1.3). The store is written directly (the headers' proofs are not checked
// on reading), with every other block signalling a bit this release does
// not expect.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>

#include "app_core/core/app_core.h"
#include "app_core/testing/core_fixture.h"
#include "bench_smoke.h"
#include "chain/testing/temp_dir.h"
#include "consensus/rules/genesis.h"
#include "light/headers/header_record.h"
#include "light/source/light_client.h"

namespace solvenby {
namespace {

const NetworkParams& mainnet() { return NetworkParams::of(Network::mainnet); }

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// Writes the active chain's heights 1 .. `tip` above the genesis row.
bool write_chain(HeaderStore& store, std::uint64_t tip) {
  sqlite3* db = store.raw_db();
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  sqlite3_stmt* header = nullptr;
  sqlite3_stmt* active = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO headers (hash, height, header, work, last_of_algo, proof_hash) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                     -1, &header, nullptr);
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO active (height, hash) VALUES (?1, ?2)", -1,
                     &active, nullptr);
  const Block genesis = genesis::block(mainnet());
  Hash256 prev = genesis.id();
  const Hash256 zero{};
  bool ok = header != nullptr && active != nullptr;
  for (std::uint64_t h = 1; ok && h <= tip; ++h) {
    BlockHeader b = genesis.header;
    b.prev_id = prev;
    b.time = genesis.header.time + 60 * h;
    b.version = 5 | (h % 2 == 0 ? (1u << 27) : 0u);
    b.nonce = h;
    const Hash256 id = b.hash();
    const auto enc = b.encode();
    const auto work = headers::encode_work(U512(h + 1));
    const auto back = headers::encode_back_pointers({});
    sqlite3_bind_blob(header, 1, id.data(), 32, SQLITE_STATIC);
    sqlite3_bind_int64(header, 2, static_cast<sqlite3_int64>(h));
    sqlite3_bind_blob(header, 3, enc.data(), static_cast<int>(enc.size()), SQLITE_STATIC);
    sqlite3_bind_blob(header, 4, work.data(), static_cast<int>(work.size()), SQLITE_STATIC);
    sqlite3_bind_blob(header, 5, back.data(), static_cast<int>(back.size()), SQLITE_STATIC);
    sqlite3_bind_blob(header, 6, zero.data(), 32, SQLITE_STATIC);
    ok = sqlite3_step(header) == SQLITE_DONE;
    sqlite3_reset(header);
    sqlite3_bind_int64(active, 1, static_cast<sqlite3_int64>(h));
    sqlite3_bind_blob(active, 2, id.data(), 32, SQLITE_STATIC);
    ok = ok && sqlite3_step(active) == SQLITE_DONE;
    sqlite3_reset(active);
    prev = id;
  }
  sqlite3_finalize(header);
  sqlite3_finalize(active);
  return sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

void BM_LightVersionCountBesideBareHeaderReads(benchmark::State& state) {
  // One whole window ends at the tip: heights 0 .. window - 1 (smoke: the
  // same rule over a store that holds less than a window, so nothing is
  // counted but both reads still run over what is stored).
  const std::uint64_t window = mainnet().activation_window;
  const std::uint64_t tip = bench::sized<std::uint64_t>(window - 1, 200);
  chain_testing::TempDir dir;
  auto store = HeaderStore::open(dir.path() / "headers.db", mainnet());
  if (!store) {
    state.SkipWithError(store.error().message().c_str());
    return;
  }
  if (!write_chain(*store, tip)) {
    state.SkipWithError("the chain could not be written");
    return;
  }
  ManualClock clock;
  LightClientEnv env;
  env.clock = &clock;
  env.wall = &clock;
  env.peer_options.clock = &clock;
  auto client = std::make_shared<LightClient>(std::move(*store), std::vector<NodeEndpoint>{}, env);
  app_core_testing::DataFolder folder;

  double bare = 0, app = 0;
  std::uint64_t read = 0;
  for (auto _ : state) {
    {
      const auto t = std::chrono::steady_clock::now();
      std::uint64_t versions = 0;
      const bool ok = client->with_store([&](HeaderStore& s) {
        for (std::uint64_t h = 0; h <= tip; ++h) {
          auto id = s.active_hash_at(h);
          if (!id || !*id) return false;
          auto record = s.header(**id);
          if (!record || !*record) return false;
          versions += (*record)->header.version & 1;
        }
        return true;
      });
      bare += ms_since(t);
      benchmark::DoNotOptimize(versions);
      if (!ok) {
        state.SkipWithError("a stored header could not be read");
        break;
      }
      read = tip + 1;
    }
    {
      auto core = AppCore::open_light(client, mainnet(), folder.wallet(),
                                      app_core_testing::fast_kdf(),
                                      app_core_testing::loopback_services(),
                                      AppClocks{&clock, &clock});
      const auto t = std::chrono::steady_clock::now();
      const std::optional<std::string> warning = core->status().network_version_warning();
      app += ms_since(t);
      const bool counted = core->status().version_counts() == 1;
      // A whole window of which every other block signals an unknown bit:
      // no majority, no warning.
      if (!counted || warning) {
        state.SkipWithError(!counted ? "no count was made" : "an unexpected warning");
        break;
      }
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["headers"] = static_cast<double>(read);
  state.counters["bare_ms"] = bare / n;
  state.counters["app_core_ms"] = app / n;
  state.counters["ratio"] = bare > 0 ? app / bare : 0;
}
BENCHMARK(BM_LightVersionCountBesideBareHeaderReads)
    ->Iterations(bench::sized<benchmark::IterationCount>(20, 1))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace solvenby
