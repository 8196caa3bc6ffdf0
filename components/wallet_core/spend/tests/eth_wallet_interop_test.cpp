// The wallet's Ethereum payments against a real node: the local hardhat
// node (Sepolia's chain id) is the only server, read and written through
// the eth client as the app core does. A payment is prepared, signed,
// handed out, noted paid, mined and final; a speed-up and then a cancel on
// the same nonce are taken by the node and replace the first; a payment no
// server knows after 900 s (the wallet's manual clock is moved) is marked
// dropped and found mined later; and sixteen payments follow each other's
// nonces with up to fifteen waiting. Mining is held back (automine off)
// wherever a payment must wait.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/testing/outside_program.h"
#include "eth/account_state.h"
#include "eth/http_transport.h"
#include "eth/sending.h"
#include "eth/testing/hardhat_node.h"
#include "wallet_core/testing/eth_wallet_fixture.h"

namespace solvenby {
namespace {

using eth::EthAsset;
using eth::U128;
using eth::rpc::Json;
using test::kEth;

const eth::EthAddress kFriend = test::eth_stranger(0x5a);

class EthWalletOnNode : public test::EthWalletTest {
 protected:
  static void SetUpTestSuite() {
    if (!eth::testing::hardhat_available()) return;
    node_ = new eth::testing::HardhatNode();
    if (!node_->start() || !node_->place_usdc()) setup_error_ = node_->error;
  }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }

  void SetUp() override {
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(eth::testing::hardhat_available(),
                                     "node or the eth npm packages are missing (scripts/setup)");
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
    test::EthWalletTest::SetUp();
    set_ = std::make_unique<eth::EthServerSet>(
        std::vector<eth::EthServer>{eth::rpc::server_entry("your own node", node_->url(), "you")},
        std::make_unique<eth::HttpEthTransport>(), 1, true);
    if (!funded_) {
      const std::string me = eth::rpc::hex_0x(own().bytes);
      ASSERT_TRUE(node_->send(Json{{"from", node_->account(0)}, {"to", me},
                                   {"value", eth::rpc::format_quantity(10 * kEth)}}))
          << node_->last_error;
      ASSERT_TRUE(node_->mint_usdc(own(), 100'000'000)) << node_->last_error;
      funded_ = true;
    }
  }
  void TearDown() override { automine(true); }

  void automine(bool on) {
    if (node_ != nullptr) {
      ASSERT_TRUE(node_->call("evm_setAutomine", Json::array({on})));
    }
  }
  void mine() { ASSERT_TRUE(node_->call("evm_mine", Json::array())) << node_->last_error; }

  // The account and the recipient as the servers report them now.
  EthAccountView read(const eth::EthAddress& to = kFriend) {
    EthAccountView v;
    const auto state = eth::rpc::account_state(*set_, own());
    EXPECT_TRUE(state) << state.error().message();
    if (state) v.state = *state;
    const auto code = eth::rpc::get_code(*set_, to);
    EXPECT_TRUE(code) << code.error().message();
    v.recipient_is_contract = code && code->kind != eth::EthCodeKind::Kind::Plain;
    return v;
  }

  eth::EthFees fees(eth::EthSpeed speed = eth::EthSpeed::Medium) {
    const auto data = eth::rpc::fee_data(*set_);
    EXPECT_TRUE(data) << data.error().message();
    return data ? eth::fees_for_speed(*data, speed) : eth::EthFees{};
  }

  EthSendRequest to_friend(U128 amount, EthAsset asset, const eth::EthFees& f) {
    EthSendRequest r = request(amount, asset, kFriend);
    r.max_fee_per_gas = f.max_fee_per_gas;
    r.tip = f.tip;
    return r;
  }

  // Prepared against a fresh read, signed and handed to the node; the
  // recipient noted paid.
  eth::EthSignedTransfer send(const EthSendRequest& r) {
    view_ = read();
    auto p = prepare(r);
    EXPECT_TRUE(p) << p.error().message();
    if (!p) return {};
    const auto tx = wallet::sign_eth_payment(w(), *p, view_);
    EXPECT_TRUE(tx) << tx.error().message();
    if (!tx) return {};
    const auto out = eth::rpc::send_raw_transaction(*set_, *tx);
    EXPECT_TRUE(out) << out.error().message() << "\n" << node_->logs();
    EXPECT_EQ(wallet::note_eth_recipient_paid_or_warn(w(), *p), std::nullopt);
    return *tx;
  }

  bool known(const safety::Hash32& hash) {
    const auto k = eth::rpc::get_transaction_by_hash(*set_, hash);
    EXPECT_TRUE(k) << k.error().message();
    return k && *k;
  }

  // The receipt round of the app core's tick for the payments final now:
  // each version's receipt, the fee as gas used times the price paid.
  void settle_final(const eth::EthAccountState& account) {
    const auto due = wallet::eth_receipt_candidates(w(), account);
    ASSERT_TRUE(due);
    for (const safety::EthSent& sent : *due) {
      bool mined = false;
      for (const safety::EthSentVersion& v : sent.versions) {
        const auto receipt = eth::rpc::get_receipt(*set_, v.hash);
        ASSERT_TRUE(receipt) << receipt.error().message();
        if (!*receipt) continue;
        const U128 fee = amount::saturating_mul_u128((*receipt)->gas_used,
                                                     (*receipt)->effective_gas_price);
        const auto changed =
            wallet::record_eth_mined(w(), v.hash, (*receipt)->block_number, fee,
                                     (*receipt)->success);
        ASSERT_TRUE(changed) << changed.error().message();
        EXPECT_TRUE(*changed);
        mined = true;
      }
      if (!mined) {
        ASSERT_TRUE(wallet::mark_eth_taken_over(w(), sent.versions.front().hash));
      }
    }
  }

  std::unique_ptr<eth::EthServerSet> set_;
  static inline eth::testing::HardhatNode* node_ = nullptr;
  static inline std::string setup_error_;
  static inline bool funded_ = false;
};

TEST_F(EthWalletOnNode, PaymentIsHandedOutMinedAndFinal) {
  const struct {
    EthAsset asset;
    U128 amount;
  } cases[] = {{EthAsset::Eth, kEth / 50}, {EthAsset::Usdc, 7'500'000}};
  for (const auto& c : cases) {
    const EthAccountView before = read();
    const U128 friend_had = eth::rpc::account_state(*set_, kFriend)->finalized_eth;
    const auto tx = send(to_friend(c.amount, c.asset, fees()));
    ASSERT_FALSE(tx.raw.empty());
    // Mined at once: final on the node, forgotten from the waiting list.
    const EthAccountView after = read();
    EXPECT_EQ(after.state.finalized_nonce, tx.nonce + 1);
    ASSERT_TRUE(wallet::forget_final_eth_pending(w(), after.state));
    EXPECT_TRUE(wallet::eth_waiting(w())->empty());
    settle_final(after.state);
    const auto history = wallet::eth_history_entries(w());
    ASSERT_TRUE(history);
    const safety::EthSent& sent = history->front();
    ASSERT_TRUE(sent.mined.has_value());
    EXPECT_EQ(sent.mined->hash, tx.hash);
    EXPECT_TRUE(sent.mined->success);
    EXPECT_TRUE(sent.mined->fee > 0 && sent.mined->fee <= sent.versions[0].max_fee);
    // The same receipt again changes nothing.
    EXPECT_EQ(wallet::record_eth_mined(w(), tx.hash, sent.mined->block, sent.mined->fee, true),
              false);
    if (c.asset == EthAsset::Eth) {
      const auto paid = eth::rpc::account_state(*set_, kFriend);
      ASSERT_TRUE(paid);
      EXPECT_TRUE(paid->finalized_eth == friend_had + c.amount);
    } else {
      EXPECT_EQ(after.state.finalized_usdc.value(),
                before.state.finalized_usdc.value() - c.amount);
    }
    EXPECT_EQ(load().usd.paid.size(), &c - cases + 1);
  }
}

TEST_F(EthWalletOnNode, SpeedUpAndCancelOnTheSameNonceReplaceTheFirst) {
  automine(false);
  const U128 friend_had = eth::rpc::account_state(*set_, kFriend)->finalized_eth;
  const auto first = send(to_friend(kEth / 100, EthAsset::Eth, fees(eth::EthSpeed::Low)));
  ASSERT_FALSE(first.raw.empty());

  view_ = read();
  const eth::EthFees medium = fees();
  auto speed_up = wallet::prepare_eth_replace(w(), first.hash, false, medium.max_fee_per_gas,
                                              medium.tip, false, view_.state, {});
  ASSERT_TRUE(speed_up) << speed_up.error().message();
  const auto faster = wallet::sign_eth_replacement(w(), *speed_up, view_.state);
  ASSERT_TRUE(faster) << faster.error().message();
  const auto taken = eth::rpc::send_raw_transaction(*set_, *faster);
  ASSERT_TRUE(taken) << taken.error().message() << "\n" << node_->logs();
  EXPECT_EQ(wallet::note_eth_replacement_paid_or_warn(w(), *speed_up), std::nullopt);
  EXPECT_FALSE(known(first.hash));
  EXPECT_TRUE(known(faster->hash));

  view_ = read();
  auto cancel = wallet::prepare_eth_replace(w(), faster->hash, true, 0, 0, false, view_.state, {});
  ASSERT_TRUE(cancel) << cancel.error().message();
  const auto cancelled = wallet::sign_eth_replacement(w(), *cancel, view_.state);
  ASSERT_TRUE(cancelled) << cancelled.error().message();
  const auto taken_too = eth::rpc::send_raw_transaction(*set_, *cancelled);
  ASSERT_TRUE(taken_too) << taken_too.error().message() << "\n" << node_->logs();
  EXPECT_FALSE(known(faster->hash));
  EXPECT_TRUE(known(cancelled->hash));
  EXPECT_EQ(cancelled->nonce, first.nonce);

  // The first version, sent again as the tick does, is refused now.
  EXPECT_FALSE(eth::rpc::send_raw_transaction(*set_, first));

  mine();
  const EthAccountView after = read();
  EXPECT_EQ(after.state.finalized_nonce, first.nonce + 1);
  settle_final(after.state);
  const safety::EthSent sent = wallet::eth_history_entries(w())->front();
  ASSERT_EQ(sent.versions.size(), 3u);
  EXPECT_TRUE(sent.versions[2].cancel);
  ASSERT_TRUE(sent.mined.has_value());
  EXPECT_EQ(sent.mined->hash, cancelled->hash);
  EXPECT_TRUE(eth::rpc::account_state(*set_, kFriend)->finalized_eth == friend_had);
  ASSERT_TRUE(wallet::forget_final_eth_pending(w(), after.state));
  EXPECT_TRUE(wallet::eth_waiting(w())->empty());
}

TEST_F(EthWalletOnNode, PaymentNoServerKnowsIsDroppedAndFoundMinedLater) {
  automine(false);
  const auto tx = send(to_friend(kEth / 100, EthAsset::Eth, fees()));
  ASSERT_FALSE(tx.raw.empty());
  ASSERT_TRUE(node_->call("hardhat_dropTransaction", Json::array({eth::rpc::hex_0x(tx.hash)})))
      << node_->last_error;

  // The tick's look for payments no server has, 900 s after signing.
  auto dropped_round = [&] {
    const EthAccountView v = read();
    const auto due = wallet::eth_drop_candidates(w(), v.state);
    ASSERT_TRUE(due);
    for (const safety::EthPending& p : *due) {
      const auto hashes = p.hashes();
      if (std::none_of(hashes.begin(), hashes.end(), [&](const auto& h) { return known(h); })) {
        ASSERT_TRUE(wallet::mark_eth_dropped(w(), p.hash));
      }
    }
  };
  clock_.advance(std::chrono::seconds(899));
  dropped_round();
  EXPECT_EQ(wallet::eth_waiting(w())->size(), 1u);
  clock_.advance(std::chrono::seconds(1));
  dropped_round();
  EXPECT_TRUE(wallet::eth_waiting(w())->empty());
  EXPECT_TRUE(wallet::eth_pending_outflows(w())->empty());  // its money counts again
  EXPECT_TRUE(wallet::eth_history_entries(w())->front().dropped);

  // Another server had it after all: it is mined, and the history says so.
  ASSERT_TRUE(eth::rpc::send_raw_transaction(*set_, tx));
  mine();
  const EthAccountView after = read();
  EXPECT_EQ(after.state.finalized_nonce, tx.nonce + 1);
  settle_final(after.state);
  const safety::EthSent sent = wallet::eth_history_entries(w())->front();
  ASSERT_TRUE(sent.mined.has_value());
  EXPECT_EQ(sent.mined->hash, tx.hash);
  EXPECT_FALSE(sent.dropped);
  EXPECT_FALSE(sent.taken_over);
}

TEST_F(EthWalletOnNode, NoncesFollowEachOtherWithUpToFifteenWaiting) {
  automine(false);
  const eth::EthFees f = fees();
  const std::uint64_t start = read().state.next_nonce({});
  for (std::uint64_t i = 0; i < safety::kMaxEthPending; ++i) {
    const auto tx = send(to_friend(kEth / 1000, EthAsset::Eth, f));
    ASSERT_EQ(tx.nonce, start + i);
  }
  view_ = read();
  auto p = prepare(to_friend(kEth / 1000, EthAsset::Eth, f));
  ASSERT_TRUE(p);
  EXPECT_FALSE(wallet::sign_eth_payment(w(), *p, view_));
  ASSERT_TRUE(wallet::cancel_eth_payment(w(), *p));

  mine();
  const EthAccountView after = read();
  EXPECT_EQ(after.state.finalized_nonce, start + safety::kMaxEthPending);
  ASSERT_TRUE(wallet::forget_final_eth_pending(w(), after.state));
  EXPECT_TRUE(wallet::eth_waiting(w())->empty());
  // Each one was mined in its own nonce's turn.
  const auto history = wallet::eth_history_entries(w());
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), safety::kMaxEthPending);
  for (const safety::EthSent& sent : *history) {
    const auto receipt = eth::rpc::get_receipt(*set_, sent.versions[0].hash);
    ASSERT_TRUE(receipt && *receipt) << sent.nonce;
    EXPECT_TRUE((*receipt)->success);
  }
}

}  // namespace
}  // namespace solvenby
