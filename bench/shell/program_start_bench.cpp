// The program's start on a regtest data folder of 10,000 blocks whose
// wallet holds 10,000 coins (outputs of payments to its first ten receive
// addresses from matured coinbases of another key), to Home showing the
// balance: the Program over the scripted toolkit from its construction
// (setup: folder, lock, crash records, diagnostics, the full node, the app
// core and its loops; the commands; the window) through the page's first
// commands on the window's channel: `status`, `unlock` with the password,
// `status` again, then the main view's first requests together as the page
// sends them, up to the answer of `overview`, which carries the balance
// Home shows. Beside it, in the same run, the bare figure: the node's
// start-up (start_full_node) on the same folder plus Wallet::unlock of the
// same wallet. Each iteration times one of each, which goes first
// alternating, and reports both means and their ratio, with the means of
// the program's parts (setup to the window, unlock, the main view's
// requests to the overview's answer) and of the bare node's start-up.
// What the toolkit, the web view and the page add on top is measured by
// program_start_xvfb.py beside this file, on the same folder.
//
// The data folder is made once and kept in the temporary folder
// ("solvenby-start-bench-<blocks>-<coins>"; a folder whose making did not
// finish is made again); the pin files live beside it, no keychain. The
// keystore has the program's own key stretching (Argon2id, 64 MiB, 3
// passes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/session/pin_stores.h"
#include "app_core/settings/preferences.h"
#include "app_core/testing/core_fixture.h"
#include "bench_smoke.h"
#include "chain/testing/move_chain.h"
#include "consensus/pow/pow_check.h"
#include "consensus/rules/genesis.h"
#include "node/startup/full_node.h"
#include "shell/start/program.h"
#include "shell/testing/fake_toolkit.h"
#include "wallet_core/db/wallet.h"

namespace solvenby::shell {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const std::size_t kBlocks = bench::sized<std::size_t>(10'000, 130);
const std::size_t kCoins = bench::sized<std::size_t>(10'000, 20);
// The wallet's coins come in payments of this many outputs (kCoins is a
// multiple of it, or smaller), over its first receive addresses.
constexpr std::size_t kCoinsPerPayment = 500;
constexpr std::uint32_t kWalletAddresses = 10;

double ms_since(Steady::time_point t) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t).count();
}

// The cached folder: base/regtest is the data folder, state/ the pins'
// XDG_STATE_HOME, "ready" written once the wallet has seen every block.
struct Prepared {
  fs::path root;
  fs::path base() const { return root / "base"; }
  fs::path data() const { return base() / "regtest"; }
  fs::path wallet() const { return data() / "wallet"; }
};

FullNodeConfig node_config(const fs::path& data) {
  // As setup starts the program's node with the default connection settings.
  FullNodeConfig node;
  node.network = Network::regtest;
  node.data_folder = data;
  node.accept_inbound = true;
  node.upnp = true;
  node.run_without_listener = true;
  node.connect = "";
  return node;
}

// Mines one block from the node's template paying `payout`; its coinbase.
Transaction mine_block(Node& n, const Hash256& payout) {
  auto block = n.work().block_template(payout, 0);
  if (!block) throw std::runtime_error("template: " + block.error().message());
  if (!pow::grind_nonce(block->header, n.params(), 100'000'000)) throw std::runtime_error("no nonce");
  if (auto s = n.work().submit_block(*block); !s) throw std::runtime_error("submit: " + s.error());
  return block->transactions.front();
}

// Pays the finder's output of `coinbase` to the wallet's locks in
// `outputs` equal outputs, into the node's pool.
void pay_wallet(Node& n, const chain_testing::FinderKey& finder, const Transaction& coinbase,
                const std::vector<Hash256>& locks, std::size_t outputs) {
  std::uint32_t at = 0;
  while (at < coinbase.outputs.size() && coinbase.outputs[at].lock != finder.lock()) ++at;
  if (at == coinbase.outputs.size()) throw std::runtime_error("no finder output");
  const TxOutput& spent = coinbase.outputs[at];
  constexpr std::uint64_t kFee = 200'000;  // above one unit a byte
  const std::uint64_t each = (spent.amount - kFee) / outputs;
  Transaction tx;
  tx.inputs.push_back(TxInput{OutPoint{coinbase.txid(), at}, {}});
  for (std::size_t i = 0; i < outputs; ++i)
    tx.outputs.push_back(TxOutput{each, locks[i % locks.size()], OutputKind::Payment{}});
  const Hash256 txid = tx.txid();
  tx.inputs[0].witness = finder.witness(Transaction::sighash_v1(n.params().magic, txid, 0, spent));
  if (auto sent = n.submit_transaction(std::move(tx)); !sent)
    throw std::runtime_error("payment: " + sent.error().message());
}

// The chain: coinbases to the finder; once the first have matured, each of
// them paid to the wallet (kCoins outputs over its first receive
// addresses); then blocks to the finder up to kBlocks. The wallet is synced
// to the tip, its first-run choices made, and everything stopped.
void prepare(const Prepared& p) {
  std::error_code ec;
  fs::remove_all(p.root, ec);
  fs::create_directories(p.data());
  auto node = start_full_node(node_config(p.data()));
  if (!node) throw std::runtime_error("node: " + node.error());
  auto core = AppCore::open_full_node(node->node, p.wallet(), KdfParams{}, app_core_testing::loopback_services(),
                                      AppClocks{&steady_clock(), &system_wall_clock()});
  if (auto r = core->session().restore_wallet(kPassword, kWords); !r) throw std::runtime_error("restore: " + r.error().english());
  auto locks = core->session().with_open([](Wallet& w) -> Result<std::vector<Hash256>, std::string> {
    std::vector<Hash256> got;
    for (std::uint32_t i = 0; i < kWalletAddresses; ++i) {
      auto l = w.addresses().derived_lock(KeyKind::Receive, i);
      if (!l) return fail(l.error().message());
      got.push_back(*l);
    }
    return got;
  });
  if (!locks) throw std::runtime_error("locks: " + locks.error().english());
  Node& n = *node->node;
  const chain_testing::FinderKey finder;
  const std::size_t per_payment = std::min(kCoinsPerPayment, kCoins);
  const std::size_t payments = kCoins / per_payment;
  const std::uint64_t maturity = n.params().coinbase_maturity;
  std::vector<Transaction> coinbases;
  std::size_t height = 0;
  while (height < maturity + payments) {
    coinbases.push_back(mine_block(n, finder.lock()));
    ++height;
  }
  for (std::size_t i = 0; i < payments; ++i) pay_wallet(n, finder, coinbases[i], *locks, per_payment);
  while (height < kBlocks) {
    mine_block(n, finder.lock());
    ++height;
  }
  if (auto s = core->chain_sync().sync_chain(app::ChainSync::kSyncToCompletion); !s)
    throw std::runtime_error("wallet sync: " + s.error().english());
  // The first-run choices made: the page goes from the unlock to Home.
  app::Preferences prefs;
  prefs.chosen = true;
  if (auto s = app::save_preferences(p.wallet(), prefs); !s) throw std::runtime_error("preferences: " + s.error().english());
  core->session().lock_wallet();
  core->stop();
  core.reset();
  node->port_mapper.reset();
  n.stop();
  std::ofstream(p.root / "ready") << kBlocks << " blocks, " << kCoins << " coins\n";
}

const Prepared& prepared() {
  static const Prepared p = [] {
    Prepared made{fs::temp_directory_path() / ("solvenby-start-bench-" + std::to_string(kBlocks) + "-" + std::to_string(kCoins))};
    // The pins of the cached wallet stay with it; no keychain is asked.
    ::setenv("XDG_STATE_HOME", (made.root / "state").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("SOLVENBY_CONNECT");
    if (!fs::exists(made.root / "ready")) prepare(made);
    return made;
  }();
  return p;
}

struct ProgramFigures {
  double total = 0, setup = 0, unlock = 0, overview = 0;
};

// One start of the program to the overview's answer; the error, if any.
std::string start_program(const Prepared& p, ProgramFigures& figures) {
  shell_testing::FakeToolkit toolkit;
  std::string problem;
  const Steady::time_point launch = Steady::now();
  toolkit.script.push_back([&](shell_testing::FakeToolkit& t) {
    figures.setup += ms_since(launch);
    // Sends `message` on the window's channel; its answer to come.
    auto send = [&](const std::string& message) {
      auto answer = std::make_shared<std::promise<contract::Reply>>();
      std::future<contract::Reply> reply = answer->get_future();
      t.page_handler(message, commands::Responder([answer](contract::Reply r) { answer->set_value(std::move(r)); }));
      return reply;
    };
    auto check = [&](const std::string& message, contract::Reply r) {
      if (!r.ok() && problem.empty()) problem = message + ": " + r.text;
      return r;
    };
    auto ask = [&](const std::string& message) { return check(message, send(message).get()); };
    ask(R"({"cmd":"status","args":"{}"})");
    Steady::time_point t0 = Steady::now();
    ask(std::string(R"({"cmd":"unlock","args":"{\"password\":\")") + kPassword + R"(\"}"})");
    figures.unlock += ms_since(t0);
    ask(R"({"cmd":"status","args":"{}"})");
    // The main view's first requests, sent together as the page sends them;
    // Home shows the balance once the overview is answered.
    t0 = Steady::now();
    std::vector<std::pair<std::string, std::future<contract::Reply>>> beside;
    for (const char* m : {R"({"cmd":"announcements","args":"{}"})", R"({"cmd":"network_version_warning","args":"{}"})",
                          R"({"cmd":"inheritance_info","args":"{}"})"})
      beside.emplace_back(m, send(m));
    const std::string asked = R"({"cmd":"overview","args":"{}"})";
    std::future<contract::Reply> overview_reply = send(asked);
    for (const char* m : {R"({"cmd":"history","args":"{\"limit\":100}"})", R"({"cmd":"scheduled","args":"{}"})",
                          R"({"cmd":"notices","args":"{}"})"})
      beside.emplace_back(m, send(m));
    const contract::Reply overview = check(asked, overview_reply.get());
    figures.overview += ms_since(t0);
    figures.total += ms_since(launch);
    for (auto& [m, reply] : beside) check(m, reply.get());
    if (problem.empty() && overview.text.find(R"("balance":"0")") != std::string::npos)
      problem = "the overview shows no balance: " + overview.text;
  });
  SetupConfig config;
  config.env.network = "regtest";
  config.env.data_dir = p.base().string();
  config.services = app_core_testing::loopback_services();
  ProgramHooks hooks{[](int) {}, [](const std::string&) {}, {}, {}, {}};
  {
    Program program(toolkit, std::move(config), std::move(hooks));
    if (program.run() != 0 && problem.empty()) problem = "the program did not start";
  }
  return problem;
}

struct BareFigures {
  double total = 0, node = 0;
};

// One bare start (the node's start-up, then the wallet's unlock), adding
// its times to `figures` (the node's stop after it is not timed); the
// error, if any.
std::string start_bare(const Prepared& p, const GenesisRow& genesis, const std::shared_ptr<PinStore>& pins,
                       BareFigures& figures) {
  const Steady::time_point t = Steady::now();
  auto node = start_full_node(node_config(p.data()));
  if (!node) return "node: " + node.error();
  figures.node += ms_since(t);
  auto w = Wallet::unlock(p.wallet(), Network::regtest, genesis, kPassword, pins);
  figures.total += ms_since(t);
  std::string problem = w ? "" : "unlock: " + w.error().message();
  benchmark::DoNotOptimize(w);
  node->port_mapper.reset();
  node->node->stop();
  return problem;
}

void BM_ProgramStartToBalanceBesideBareStart(benchmark::State& state) {
  const Prepared* p = nullptr;
  try {
    p = &prepared();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const Block g = genesis::block(NetworkParams::of(Network::regtest));
  const GenesisRow genesis{g.id(), g.header.filter_root};
  const std::shared_ptr<PinStore> pins = app::pin_store_for(p->wallet());
  ProgramFigures program;
  BareFigures bare;
  bool bare_first = true;
  for (auto _ : state) {
    // In turn first, so that neither always meets the other's leftovers.
    std::string problem = bare_first ? start_bare(*p, genesis, pins, bare) : start_program(*p, program);
    if (problem.empty()) problem = bare_first ? start_program(*p, program) : start_bare(*p, genesis, pins, bare);
    bare_first = !bare_first;
    if (!problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["blocks"] = static_cast<double>(kBlocks);
  state.counters["coins"] = static_cast<double>(kCoins);
  state.counters["bare_ms"] = bare.total / n;
  state.counters["bare_node_ms"] = bare.node / n;
  state.counters["program_ms"] = program.total / n;
  state.counters["ratio"] = bare.total > 0 ? program.total / bare.total : 0;
  state.counters["setup_to_window_ms"] = program.setup / n;
  state.counters["unlock_ms"] = program.unlock / n;
  state.counters["home_to_overview_ms"] = program.overview / n;
}
BENCHMARK(BM_ProgramStartToBalanceBesideBareStart)
    ->Iterations(bench::sized<benchmark::IterationCount>(6, 1))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace solvenby::shell
