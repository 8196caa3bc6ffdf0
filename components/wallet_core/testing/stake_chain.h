// A wallet synced to a TestChain, funded from outside, with the consensus
// transaction rules run over what it builds against the chain's coins.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "consensus/rules/tx_validation.h"
#include "wallet_core/spend/payments.h"
#include "wallet_core/sync/wallet_sync.h"
#include "wallet_core/testing/test_chain.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby::test {

class StakeChain : public ::testing::Test {
 protected:
  explicit StakeChain(Network net = Network::regtest) : net_(net) {}
  void SetUp() override {
    auto opened = Wallet::restore(dir_.path(), net_, chain_.genesis_row(), test_words(), kPassword,
                                  kFastKdf, nullptr);
    ASSERT_TRUE(opened) << opened.error().message();
    w_.emplace(std::move(*opened));
  }
  Wallet& w() { return *w_; }
  sqlite3* db() { return test::raw_db(w()); }

  // Pays `amount` to the wallet's first receive address in a new block.
  void fund(std::uint64_t amount, std::uint8_t tag = 1) {
    const Hash256 lock = *w().addresses().derived_lock(KeyKind::Receive, 0);
    chain_.append({TestChain::pay(lock, amount, tag)});
    sync();
  }
  // Mines `txs` (and `empty` more blocks) and syncs the wallet.
  void mine(std::vector<Transaction> txs, std::uint64_t empty = 0) {
    chain_.append(std::move(txs));
    for (std::uint64_t i = 0; i < empty; ++i) chain_.append();
    sync();
  }
  void sync() {
    auto r = wallet::sync_blocks_a(w(), chain_, state_);
    ASSERT_TRUE(r) << r.error().message();
  }

  // The chain's unspent coins, replayed from its blocks.
  CoinView coins() const {
    CoinView view;
    for (std::uint64_t h = 0; h <= chain_.height(); ++h) {
      for (const auto& tx : chain_.at(h).transactions) {
        for (const auto& in : tx.inputs) (void)view.spend(in.prevout);
        const Hash256 id = tx.txid();
        for (std::uint32_t i = 0; i < tx.outputs.size(); ++i)
          if (tx.outputs[i].amount != 0)
            view.add(OutPoint{id, i}, Coin{tx.outputs[i], h, tx.is_coinbase()});
      }
    }
    return view;
  }
  // The consensus verdict on `tx` for the next block: its fee, or the rule
  // it breaks.
  Result<std::uint64_t, TxError> consensus_check(const Transaction& tx) const {
    SOLVENBY_TRY(validate::check_tx_context_free(tx));
    return validate::check_tx(tx, coins(), chain_.height() + 1, NetworkParams::of(net_),
                              chain_.genesis_row().id);
  }
  // A submit step that queues the transaction for the next block.
  SubmitStep submit() {
    return [this](const Transaction& tx) -> Result<void, std::string> {
      submitted_.push_back(tx);
      return {};
    };
  }

  Network net_;
  TestChain chain_;
  WalletDir dir_;
  std::optional<Wallet> w_;
  SyncState state_;
  std::vector<Transaction> submitted_;
};

}  // namespace solvenby::test
