// The Solana payments' test ground: a light-mode core whose Solana state is
// open over scripted JSON-RPC servers on loopback, one per operator, each
// acting as told (answering rightly, lying, refusing, stalling, answering
// too long, or being on another network), the wallet's own account funded
// with 10 SOL and SOL priced at $100 for the dollar limits.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_core/coins/sol/solana.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "common/base64.h"
#include "common/base58.h"
#include "common/mutex.h"
#include "common/secret.h"
#include "sol/keys.h"
#include "sol/testing/scripted_rpc_server.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby::app::sol_pay_testing {

using nlohmann::json;

inline constexpr const char* kPassword = "correct horse battery";
inline constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline const std::string kLocalGenesis = "3kWjtsnUvZrHcmeMD6SRV1pbZs5mQkHQj3yVaxEUhVSU";
inline const std::string kDevnetGenesis = "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG";
inline constexpr std::uint64_t kRentMinimum = 890'880;
inline constexpr std::uint64_t kSol = 1'000'000'000;

// An address of an ordinary wallet (a key on the curve) nobody here owns.
inline std::string stranger(std::uint8_t fill = 0x42) {
  return sol::keypair_from_secret(Secret(Bytes(32, fill)))->public_key.fmt();
}
// 32 bytes off the Ed25519 curve, as a program's derived address is.
inline std::string off_curve() {
  for (unsigned fill = 1; fill < 256; ++fill) {
    SolKey32 k;
    k.fill(static_cast<std::uint8_t>(fill));
    if (!sol::is_on_curve(k)) return SolAddress{k}.fmt();
  }
  return {};
}
// A Bitcoin test-network address with a typo that still reads as 32 bytes.
inline const std::string kTypoAddress = "tb1qxy9gf2tvdw3s5jn4khce6mua7qxy9gf2tvdw3s5";

// What the servers that answer rightly agree on.
struct Chain {
  mutable Mutex mu;
  std::map<std::string, std::uint64_t> balances GUARDED_BY(mu);  // others: 0
  std::string blockhash = base58::encode(Bytes(32, 0x33));
  // Where sent transactions stand ("finalized", "failed" or "processed"; the
  // others are not found), and whether blockhashes still carry any.
  std::map<std::string, std::string> statuses GUARDED_BY(mu);
  std::atomic<bool> blockhash_valid{true};
  void set_status(const std::string& id, std::string status) EXCLUDES(mu) {
    MutexLock lock(mu);
    statuses[id] = std::move(status);
  }
  json status_of(const std::string& id) const EXCLUDES(mu) {
    MutexLock lock(mu);
    auto it = statuses.find(id);
    if (it == statuses.end()) return nullptr;
    return {
        {"slot", 12u},
        {"confirmations", nullptr},
        {"err", it->second == "failed" ? json{{"InstructionError", {0, "Custom"}}} : json(nullptr)},
        {"confirmationStatus", it->second == "processed" ? "processed" : "finalized"}};
  }
  void set_balance(const std::string& address, std::uint64_t lamports) EXCLUDES(mu) {
    MutexLock lock(mu);
    balances[address] = lamports;
  }
  std::uint64_t balance(const std::string& address) const EXCLUDES(mu) {
    MutexLock lock(mu);
    auto it = balances.find(address);
    return it == balances.end() ? 0 : it->second;
  }
};

enum class Acts { honest, lying, refusing, stalling, oversized, other_genesis };

// One operator's server.
class Operator {
 public:
  Operator(Acts acts, const Chain& chain) : acts_(acts), chain_(chain), server_([this](const json& r) {
    return answer(r);
  }) {}

  std::string url() const { return server_.url(); }
  std::size_t asked(const std::string& method) const { return server_.asked(method); }
  json last_params(const std::string& method) const { return server_.last_params(method); }
  // The transactions handed to it, as sent (base64).
  std::vector<std::string> sent() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return sent_;
  }
  // Runs once when a transaction comes, before it is answered.
  void on_send(std::function<void()> f) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    on_send_ = std::move(f);
  }
  // The answer to sendTransaction while honest: taken, or refused.
  void refuse_sends() { refuse_sends_ = true; }
  // Only the next transaction handed to it is refused.
  void refuse_next_send() { refuse_next_send_ = true; }
  void refuse_blockhash() { refuse_blockhash_ = true; }

 private:
  sol_testing::Reply answer(const json& r) EXCLUDES(mu_) {
    const std::string m = r.value("method", "");
    if (acts_ == Acts::stalling) return sol_testing::hang();
    if (acts_ == Acts::oversized) return sol_testing::raw(std::string(300'000, ' '));
    if (m == "getGenesisHash")
      return sol_testing::result(acts_ == Acts::other_genesis ? kDevnetGenesis : kLocalGenesis);
    if (acts_ == Acts::refusing) return sol_testing::error(-32005, "Node is behind");
    const bool lying = acts_ == Acts::lying;
    const json params = r.value("params", json::array());
    if (m == "getMinimumBalanceForRentExemption") return sol_testing::result(kRentMinimum);
    if (m == "getBalance") {
      const std::string who = params.empty() ? "" : params[0].get<std::string>();
      return sol_testing::result({{"context", {{"slot", 10u}}}, {"value", chain_.balance(who) + (lying ? 7 : 0)}});
    }
    if (m == "getLatestBlockhash") {
      if (refuse_blockhash_) return sol_testing::error(-32005, "Node is behind");
      const std::string hash = lying ? base58::encode(Bytes(32, 0x44)) : chain_.blockhash;
      return sol_testing::result(
          {{"context", {{"slot", 10u}}}, {"value", {{"blockhash", hash}, {"lastValidBlockHeight", 200u}}}});
    }
    if (m == "sendTransaction") {
      const std::string tx = params.empty() ? "" : params[0].get<std::string>();
      std::function<void()> hook;
      {
        MutexLock lock(mu_);
        sent_.push_back(tx);
        hook = std::exchange(on_send_, nullptr);
      }
      if (hook) hook();
      if (refuse_sends_ || refuse_next_send_.exchange(false))
        return sol_testing::error(-32002, "Transaction simulation failed");
      const auto bytes = base64::decode(tx);
      if (!bytes || bytes->size() < 65) return sol_testing::error(-32602, "invalid transaction");
      if (lying) return sol_testing::result(base58::encode(Bytes(64, 0x55)));
      return sol_testing::result(base58::encode(ByteView(bytes->data() + 1, 64)));
    }
    if (m == "getSignaturesForAddress") return sol_testing::result(json::array());
    if (m == "getSignatureStatuses") {
      json value = json::array();
      if (!params.empty() && params[0].is_array())
        for (const json& id : params[0]) value.push_back(chain_.status_of(id.get<std::string>()));
      return sol_testing::result({{"context", {{"slot", 12u}}}, {"value", value}});
    }
    if (m == "isBlockhashValid")
      return sol_testing::result(
          {{"context", {{"slot", 12u}}}, {"value", chain_.blockhash_valid.load()}});
    return sol_testing::error(-32601, "Method not found");
  }

  const Acts acts_;
  const Chain& chain_;
  std::atomic<bool> refuse_sends_{false};
  std::atomic<bool> refuse_blockhash_{false};
  std::atomic<bool> refuse_next_send_{false};
  mutable Mutex mu_;
  std::vector<std::string> sent_ GUARDED_BY(mu_);
  std::function<void()> on_send_ GUARDED_BY(mu_);
  sol_testing::ScriptedRpcServer server_;
};

// Keeps an environment variable for the test and puts it back.
struct EnvVar {
  EnvVar(const char* n, std::optional<std::string> v) : name(n) {
    if (const char* k = std::getenv(n)) kept = k;
    set(v);
  }
  ~EnvVar() { set(kept); }
  void set(const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name, v->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  const char* name;
  std::optional<std::string> kept;
};

class SolPayments : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kNow = 1'800'000'000;

  SolPayments() : node(Acts::honest, chain), sol_on("SOLVENBY_SOL", "1"), rpc("SOLVENBY_SOL_RPC", node.url()) {}

  void SetUp() override {
    lc.clock.set_unix_seconds(kNow);
    ASSERT_TRUE(lc.core->session().restore_wallet(kPassword, kWords));
    ASSERT_TRUE(lc.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
      if (!w.meta().confirm_backup()) return fail(std::string("backup"));
      auto s = w.safety().state();
      if (!s) return fail(s.error().message());
      s->chain_time = kNow;
      if (!w.safety().save(*s)) return fail(std::string("save"));
      if (!wallet::note_price(w, "SOL", 100'000'000)) return fail(std::string("price"));
      return {};
    }));
    ASSERT_TRUE(sol().is_open());
    own = sol().with_state([](SolState* s) { return s->address.fmt(); });
    chain.set_balance(own, 10 * kSol);
  }

  Solana& sol() { return lc.core->coins().solana(); }
  // The balance check of the next tick.
  void check_balance() {
    sol().with_state([](SolState* s) { s->balance_checked_at = 0; });
    sol().tick();
    ASSERT_TRUE(sol().with_state([](SolState* s) { return s->balance.has_value(); }));
  }
  bool holds() {
    return sol().with_state([](SolState* s) { return s && s->prepared.has_value(); });
  }
  // The holds of the dollar limits the wallet keeps.
  std::size_t wallet_holds() {
    auto n = lc.core->session().with_open([](Wallet& w) -> std::size_t {
      auto s = wallet::safety_snapshot(w);
      return s ? s->usd.spends.size() : 999;
    });
    return n ? *n : 999;
  }
  bool logged(std::string_view text) {
    for (const LogLine& l : lc.core->app_log().lines())
      if (l.text == text) return true;
    return false;
  }
  // The state's servers back to the own node alone.
  void use_own_node() {
    std::shared_ptr<SolServerSet> set =
        sol::rpc::server_set(node.url(), true, std::make_unique<SolHttpTransport>());
    sol().with_state([&](SolState* s) { s->client = set; });
  }
  // The state's servers replaced by one per operator acting as told; two
  // identical answers make a quorum.
  std::vector<std::unique_ptr<Operator>> use_operators(const std::vector<Acts>& acts) {
    std::vector<std::unique_ptr<Operator>> ops;
    std::vector<SolServer> servers;
    for (std::size_t i = 0; i < acts.size(); ++i) {
      ops.push_back(std::make_unique<Operator>(acts[i], chain));
      servers.push_back(sol::rpc::server_entry("server " + std::to_string(i), ops.back()->url(),
                                               "operator " + std::to_string(i)));
    }
    auto set = std::make_shared<SolServerSet>(
        std::move(servers), kLocalGenesis,
        std::make_unique<SolHttpTransport>(std::nullopt, std::chrono::milliseconds(400)), 2, false);
    sol().with_state([&](SolState* s) { s->client = set; });
    return ops;
  }

  app_core_testing::PinEnv pins;
  app_core_testing::LightCore lc;
  Chain chain;
  Operator node;
  EnvVar sol_on;
  EnvVar rpc;
  std::string own;
};

}  // namespace solvenby::app::sol_pay_testing
