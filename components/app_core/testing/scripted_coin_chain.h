// A Bitcoin or Litecoin chain client for payment tests whose broadcasts and
// fee estimates answer from a script the test holds (and reads back), a
// swap book's view that keeps the payments sent, so a speed-up finds them,
// and the set-up of an open wallet's twins: coins from fake blocks, prices
// known and the chain time now, and addresses of strangers to pay.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/coins/btc_ltc/coin_chain.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "btc/address/address_checks.h"
#include "btc/testing/fake_chain.h"
#include "btc/testing/test_account.h"
#include "wallet_core/spend/safety_operations.h"

namespace solvenby::app_core_testing {

struct PayScript {
  std::vector<btc::Transaction> broadcasts;
  std::vector<btc::Transaction> offered_again;  // broadcast_later
  bool updates = false;                         // each sync wait hands an update over
  std::deque<MessageOr<app::BroadcastOutcome>> outcomes;  // empty: taken
  MessageOr<std::pair<std::uint64_t, std::uint32_t>> estimate =
      std::pair<std::uint64_t, std::uint32_t>{1'000, 3};
  int estimates = 0;
  // Runs at each broadcast before its outcome is taken from `outcomes`.
  std::function<void(const btc::Transaction&)> on_broadcast;
  std::vector<std::shared_ptr<btc::MempoolSource>> sources;  // mempool_sources
};

// A node of the user's as a mempool source whose answer to what it would
// take is scripted (none: it would take it); it counts the questions.
class ScriptedNodeSource final : public btc::MempoolSource {
 public:
  explicit ScriptedNodeSource(Result<std::optional<std::string>, btc::MempoolSourceError> answer =
                                  std::optional<std::string>{})
      : answer(std::move(answer)) {}
  std::string name() const override { return "your own node (scripted)"; }
  Result<void, btc::MempoolSourceError> probe() override { return {}; }
  Result<std::optional<btc::Transaction>, btc::MempoolSourceError> spending_of(
      const btc::OutPoint&) override {
    return std::optional<btc::Transaction>{};
  }
  bool asks_a_node() const override { return true; }
  Result<std::optional<std::string>, btc::MempoolSourceError> refusal_of(
      const btc::Transaction&) override {
    ++asked;
    return answer;
  }
  Result<std::optional<std::string>, btc::MempoolSourceError> answer;
  int asked = 0;
};

class PayChain final : public app::CoinChain {
 public:
  PayChain(app::TwinCoin coin, std::shared_ptr<PayScript> s) : coin_(coin), s_(std::move(s)) {}
  app::TwinCoin coin() const override { return coin_; }
  MessageOr<bool> start(const btc::BtcWallet&, const btc::ContractWatchSet&,
                                  app::CoinStart) override {
    return false;
  }
  MessageOr<app::PendingUpdate> next_update(std::chrono::nanoseconds) override {
    if (!s_->updates) return app::PendingUpdate{};
    return app::PendingUpdate(std::make_unique<app::PendingChainUpdate>());
  }
  MessageOr<std::uint8_t> apply(btc::BtcWallet&, btc::ContractWatchSet&,
                                          const app::PendingChainUpdate&) override {
    return static_cast<std::uint8_t>(0);
  }
  MessageOr<app::BroadcastOutcome> broadcast(const btc::Transaction& tx) override {
    s_->broadcasts.push_back(tx);
    if (s_->on_broadcast) s_->on_broadcast(tx);
    if (s_->outcomes.empty()) return app::BroadcastOutcome::taken;
    auto o = s_->outcomes.front();
    s_->outcomes.pop_front();
    return o;
  }
  void broadcast_later(const btc::Transaction& tx) override { s_->offered_again.push_back(tx); }
  void set_snapshot_file(std::optional<SealedFile>) override {}
  MessageOr<std::pair<std::uint64_t, std::uint32_t>> fee_estimate() override {
    ++s_->estimates;
    return s_->estimate;
  }
  std::vector<std::shared_ptr<btc::MempoolSource>> mempool_sources() override {
    return s_->sources;
  }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> sync_progress() override {
    return std::nullopt;
  }
  std::optional<std::pair<std::uint32_t, std::uint32_t>> restore_progress() override {
    return std::nullopt;
  }
  bool clock_looks_wrong() override { return false; }

 private:
  app::TwinCoin coin_;
  std::shared_ptr<PayScript> s_;
};

// The swap book's view with a list of sent payments per coin.
class SentBook final : public app::CoinSwapView {
 public:
  std::vector<swaps::BtcSendRecord> sent[2];
  std::size_t open_swaps(app::TwinCoin) override { return 0; }
  std::vector<Hash256> sends(app::TwinCoin coin) override {
    std::vector<Hash256> ids;
    for (const auto& r : sent[static_cast<int>(coin)])
      if (auto id = btc::parse_display_hex(r.txid)) ids.push_back(*id);
    return ids;
  }
  void rewatch_open_swaps() override {}
  std::vector<swaps::BtcSendRecord> sent_records(app::TwinCoin coin) override {
    return sent[static_cast<int>(coin)];
  }
  void note_send(app::TwinCoin coin, swaps::BtcSendRecord r) override {
    sent[static_cast<int>(coin)].push_back(std::move(r));
  }
};

// Pays `value` to a fresh address of the open coin wallet in a block from a
// stranger (`tag` tells the payments apart) and buries it under 12 more.
inline void fund_coin_wallet(app::TwinWallets& twins, app::TwinCoin coin, std::uint64_t value,
                             std::uint8_t tag) {
  app_core_testing::with_coin_wallet(twins, coin, [&](app::CoinWalletState* cw) {
    ASSERT_NE(cw, nullptr);
    auto address = cw->wallet.reveal_address();
    ASSERT_TRUE(address) << address.error().text();
    auto recipient = cw->wallet.parse_recipient(*address);
    ASSERT_TRUE(recipient) << recipient.error().text();
    const Bytes s = recipient->script;
    ASSERT_TRUE(cw->wallet.apply_update(
        btc::test::next_block(cw->wallet, {btc::test::foreign_payment(s, value, tag)})));
    ASSERT_TRUE(cw->wallet.apply_update(btc::test::empty_blocks(cw->wallet, 12)));
  });
}

// The safety state's chain time set to `now` and both twins priced at
// `usd_price` (micro-dollars a coin).
inline MessageOr<void> price_twins(AppCore& core, std::uint64_t now, std::uint64_t usd_price) {
  return core.session().with_open([&](Wallet& w) -> MessageOr<void> {
    auto s = w.safety().state();
    if (!s) return fail(s.error().message());
    s->chain_time = now;
    if (auto saved = w.safety().save(*s); !saved) return fail(saved.error().message());
    for (const char* asset : {"BTC", "LTC"})
      if (auto noted = wallet::note_price(w, asset, usd_price); !noted) return fail(noted.error().message());
    return {};
  });
}

// A regtest address of the coin that this wallet does not own.
inline std::string stranger_address(app::TwinCoin coin, std::uint8_t tag) {
  const auto c = coin == app::TwinCoin::bitcoin ? btc::BtcCoin::Bitcoin : btc::BtcCoin::Litecoin;
  const btc::test::TestAccount other(c, Network::regtest, tag);
  const Bytes script = other.script_at(btc::Keychain::External, 0);
  if (coin == app::TwinCoin::bitcoin)
    return *btc::btc_address::from_script(script, btc::btc_network_of(Network::regtest));
  return *btc::ltc_address::from_script(script, btc::LtcNetwork::Regtest);
}

}  // namespace solvenby::app_core_testing
