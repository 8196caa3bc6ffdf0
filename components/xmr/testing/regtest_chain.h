// One regtest chain for the Monero payment tests of a test run, long enough
// for the age model of the decoy selection: a funder wallet mines, then
// spreads its coinbase over a few thousand outputs (transfers of fifteen
// destinations each, four to a block), and more blocks unlock them. The
// chain is made once per run (ctest's fixture test makes it first, in the
// folder SOLVENBY_XMR_CHAIN names) and each test starts its monerod on a
// copy of the daemon's folder and its monero-wallet-rpc on a copy of the
// funder's wallet, so tests never share a daemon or change the chain of
// another. A test program run by hand, without the variable, makes the
// chain once in a temporary folder of its own, removed when it ends.
#pragma once

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "consensus/testing/daemon_harness.h"
#include "common/testing/temp_template.h"

namespace solvenby::xmr::testing {

struct RegtestChain {
  std::string daemon_dir;   // Monerod::from_copy
  std::string wallet_dir;   // WalletRpc::from_copy; the wallet is kFunder
  std::string funder_address;
  std::string genesis_hex;
  std::uint64_t outputs = 0;  // RingCT outputs on the chain
  std::uint64_t height = 0;   // blocks, the genesis included
};

inline constexpr const char* kFunder = "funder";
// The chain holds at least this many RingCT outputs.
inline constexpr std::uint64_t kChainOutputs = 2'000;

namespace detail {

inline std::optional<RegtestChain> read_chain(const std::string& dir) {
  std::ifstream in(dir + "/ready.json");
  if (!in) return std::nullopt;
  const auto j = daemon_harness::Json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  RegtestChain c;
  c.daemon_dir = dir + "/daemon";
  c.wallet_dir = dir + "/wallets";
  c.funder_address = j.value("funder", "");
  c.genesis_hex = j.value("genesis", "");
  c.outputs = j.value("outputs", std::uint64_t{0});
  c.height = j.value("height", std::uint64_t{0});
  return c;
}

// Makes the chain in `dir` (which must not exist); the failure, or empty.
inline std::string make_chain(const std::string& monerod, const std::string& wallet_rpc, const std::string& dir) {
  using daemon_harness::Json;
  daemon_harness::Monerod node;
  if (!node.start(monerod)) return node.start_error;
  daemon_harness::WalletRpc funder;
  if (!funder.start(wallet_rpc, node.port())) return "monero-wallet-rpc did not start\n" + funder.logs();
  std::optional<Json> address;
  if (!funder.call("create_wallet", Json{{"filename", kFunder}, {"language", "English"}}) ||
      !(address = funder.call("get_address", Json{{"account_index", 0}})))
    return "the funder wallet: " + funder.last_error;
  const std::string to = (*address)["address"];
  // Mines in steps of ten blocks, each well inside one call's limit however
  // busy the machine is; a failure says how far it got.
  int mined = 0;
  auto mine = [&](int n) {
    for (int done = 0; done < n;) {
      const int step = std::min(10, n - done);
      if (!node.call("generateblocks", Json{{"amount_of_blocks", step}, {"wallet_address", to}})) {
        node.last_error = "block " + std::to_string(mined + 1) + " never came: " + node.last_error;
        return false;
      }
      done += step;
      mined += step;
    }
    return true;
  };
  // 200 coinbase outputs, 140 of them unlocked, to spend from.
  if (!mine(200)) return "mining: " + node.last_error;
  constexpr int kRounds = 36, kPerBlock = 4, kDestinations = 15;
  constexpr std::uint64_t kCent = 10'000'000'000ull;
  for (int k = 0; k < kRounds; ++k) {
    for (int t = 0; t < kPerBlock; ++t) {
      Json d = Json::array();
      for (int i = 0; i < kDestinations; ++i)
        d.push_back(Json{{"amount", kCent + static_cast<std::uint64_t>(100 * k + i)}, {"address", to}});
      if (!funder.pay(node, d)) return "spreading outputs: " + funder.last_error + "\n" + funder.logs();
    }
    if (!mine(1)) return "mining: " + node.last_error;
  }
  // The spread outputs unlock; the funder's coinbase outputs stay plenty.
  if (!mine(70)) return "mining: " + node.last_error;
  (void)funder.call("refresh", Json::object());
  if (!funder.call("close_wallet", Json::object())) return "closing the funder wallet: " + funder.last_error;
  auto genesis = node.call("on_get_block_hash", Json::array({0}));
  auto dist = node.call("get_output_distribution", Json{{"amounts", Json::array({0})}, {"cumulative", true}, {"binary", false}});
  auto height = node.route("/get_height", Json::object());
  if (!genesis || !dist || !height) return "reading the chain: " + node.last_error;
  const auto& counts = (*dist)["distributions"][0]["distribution"];
  if (!counts.is_array() || counts.empty()) return "no output distribution";
  const std::string part = dir + ".part";
  std::error_code ec;
  std::filesystem::remove_all(part, ec);
  if (!funder.keep_wallets(part + "/wallets")) return "copying the funder wallet";
  if (!node.stop_keeping(part + "/daemon")) return node.start_error;
  {
    std::ofstream out(part + "/ready.json");
    out << Json{{"funder", to},
                {"genesis", genesis->get<std::string>()},
                {"outputs", counts.back().get<std::uint64_t>()},
                {"height", (*height)["height"].get<std::uint64_t>()}}
               .dump();
    if (!out) return "writing ready.json";
  }
  std::filesystem::rename(part, dir, ec);
  return ec ? "renaming the chain folder: " + ec.message() : std::string{};
}

// A temporary folder of this process, removed at its end.
struct OwnFolder {
  std::string path;
  OwnFolder() {
    std::string tmpl = solvenby::test_folders::temp_template("slvb-xmr-chain-");
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  ~OwnFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace detail

// Mines blocks on `node` until the transaction `tx_hash` is in one (the
// daemon may leave a transaction it has just taken out of the next block),
// then `more` blocks on top; false when it was not mined within 10 blocks.
inline bool mine_in(daemon_harness::Monerod& node, const std::string& tx_hash, int more) {
  for (int i = 0; i < 10; ++i) {
    if (!node.generate(1)) return false;
    if (node.mined(tx_hash)) return more == 0 || node.generate(more);
  }
  return false;
}

// The folder the chain of this run is kept in.
inline std::string regtest_chain_folder() {
  if (const char* env = std::getenv("SOLVENBY_XMR_CHAIN"); env && *env) return env;
  static detail::OwnFolder own;
  return own.path.empty() ? std::string{} : own.path + "/chain";
}

// The chain of this run, made now when it is not there yet (one maker at a
// time: the others wait on a lock beside the folder); the failure as text.
inline std::optional<RegtestChain> regtest_chain(const std::string& monerod, const std::string& wallet_rpc,
                                                 std::string& error) {
  const std::string dir = regtest_chain_folder();
  if (dir.empty()) {
    error = "no folder for the regtest chain";
    return std::nullopt;
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
  const int lock = ::open((dir + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) ::close(lock);
    error = "no lock beside " + dir;
    return std::nullopt;
  }
  auto chain = detail::read_chain(dir);
  if (!chain) {
    std::filesystem::remove_all(dir, ec);
    error = detail::make_chain(monerod, wallet_rpc, dir);
    if (error.empty()) chain = detail::read_chain(dir);
    if (!chain && error.empty()) error = "the chain made could not be read back";
  }
  ::close(lock);
  return chain;
}

}  // namespace solvenby::xmr::testing
