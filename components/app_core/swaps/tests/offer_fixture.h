// A full-node core on a mined regtest chain for the offer commands and the
// offer tick: a wallet holding 6 SLVB, Bitcoin switched on over a quiet
// chain, swap legs that lock at once, and a chat on two relays kept in
// memory. Other wallets' board messages are signed with seeds of their own,
// their posting fees paid by the chain's finder, so the board view proves
// them like any other.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_core/chat/chat.h"
#include "app_core/chat/chat_restore.h"
#include "app_core/chat/chat_state.h"
#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/core/app_core.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/swaps/offer_records.h"
#include "app_core/swaps/swaps.h"
#include "app_core/testing/chat_access.h"
#include "app_core/testing/chat_relays.h"
#include "app_core/testing/coin_wallet_probe.h"
#include "app_core/testing/fixed_legs.h"
#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/quiet_coin_chain.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/testing/swap_book_probe.h"
#include "btc/testing/test_signers.h"
#include "chat_sync/testing/memory_relay.h"
#include "common/amount.h"
#include "common/hex.h"
#include "wire/swap_board.h"

namespace solvenby::offers_testing {

using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;

inline constexpr const char* kPassword = "correct horse battery";
inline constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline const std::string kRelayA = "a.example:1";
inline const std::string kRelayB = "b.example:2";

inline Hash256 filled(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

inline Secret seed_of(std::uint8_t b) {
  const Hash256 h = filled(b);
  return Secret(ByteView(h.bytes.data(), h.bytes.size()));
}

// A sell-SLVB-for-Bitcoin draft of 1 SLVB for 0.001 BTC.
inline offers::OfferDraft btc_draft(std::uint32_t hours = 24) {
  return offers::OfferDraft{true, "btc", "1", "0.001", hours};
}

class OfferFixture : public ::testing::Test {
 public:
  OfferFixture() {
    ::setenv("SOLVENBY_BTC", "1", 1);
    ::unsetenv("SOLVENBY_LTC");
  }
  ~OfferFixture() override { ::unsetenv("SOLVENBY_BTC"); }

  void SetUp() override {
    app::TwinWallets& twins = core().coins().twins();
    twins.set_client_maker(app::TwinCoin::bitcoin, []() -> Result<std::unique_ptr<app::CoinChain>, std::string> {
      return std::unique_ptr<app::CoinChain>(std::make_unique<app_core_testing::QuietChain>(app::TwinCoin::bitcoin));
    });
    ASSERT_TRUE(core().session().restore_wallet(kPassword, kWords));
    ASSERT_TRUE(twins.is_open(app::TwinCoin::bitcoin));
    m.pay_wallet(1, 3 * amount::kCoin);
    m.pay_wallet(2, 3 * amount::kCoin);
    m.mine_to_finder(1);
    m.sync_wallet();
    relays.add(kRelayA, filled(0xa1));
    relays.add(kRelayB, filled(0xb2));
    core().chat().set_relay_opener(relays.opener());
    if (!with_chat) return;
    auto fresh = app::chat::chat_start_fresh(core(), {kRelayA, kRelayB}, relays.opener());
    ASSERT_TRUE(fresh) << fresh.error();
    ASSERT_EQ(core().chat().chat_relays(), (std::vector<std::string>{kRelayA, kRelayB}));
    // Only what the board is sent counts from here.
    for (auto& [name, r] : relays.by_name) r->posts.clear();
    use_legs();
  }
  void TearDown() override { core().swaps().set_legs(nullptr); }

  AppCore& core() { return *m.core; }
  app::Swaps& swaps() { return core().swaps(); }
  std::uint64_t now() const { return m.clock.unix_seconds(); }
  void advance(std::uint64_t secs) { m.clock.advance(std::chrono::seconds(secs)); }
  void use_legs() {
    swaps().set_legs([this](Wallet&, const swaps::SwapRecord&) { return &legs; });
  }
  void set_relays(const std::vector<std::string>& names) {
    auto set = app_core_testing::ChatAccess::with_open(core().chat(), [&](app::chat::ChatState& s) -> MessageOr<bool> {
      SOLVENBY_TRY(app::chat::apply_relays(s, names, now()));
      return true;
    });
    ASSERT_TRUE(set) << set.error().english();
  }
  chat_sync::testing::MemoryRelay& relay(const std::string& name) { return *relays.by_name.at(name); }
  std::size_t relay_posts() { return relay(kRelayA).posts.size() + relay(kRelayB).posts.size(); }
  // Every relay refuses what is posted (or, with false, takes it again).
  void relays_refuse(bool refuse) {
    for (auto& [name, r] : relays.by_name) {
      if (!refuse) {
        r->on_post = nullptr;
        continue;
      }
      r->on_post = [](const Hash256&, ByteView) -> std::optional<Result<chat_sync::RelayPostResult, chat_sync::SyncError>> {
        return Result<chat_sync::RelayPostResult, chat_sync::SyncError>(
            fail(chat_sync::SyncError::other("refused")));
      };
    }
  }

  std::optional<swaps::OfferRecord> offer() {
    return app_core_testing::with_book(swaps(),
                                       [](SwapBookSlot* s) -> std::optional<swaps::OfferRecord> {
                                         if (s == nullptr || !s->book.offer) return std::nullopt;
                                         return s->book.offer->clone();
                                       });
  }
  std::vector<swaps::AcceptRecord> accepts() {
    return app_core_testing::with_book(swaps(), [](SwapBookSlot* s) {
      return s ? s->book.accepts : std::vector<swaps::AcceptRecord>{};
    });
  }
  std::optional<swaps::SwapRecord> record(std::uint32_t counter) {
    return app_core_testing::with_book(swaps(),
                                       [&](SwapBookSlot* s) -> std::optional<swaps::SwapRecord> {
                                         if (s == nullptr) return std::nullopt;
                                         for (const swaps::SwapRecord& r : s->book.records)
                                           if (r.counter == counter) return r;
                                         return std::nullopt;
                                       });
  }
  bool logged(const std::string& text) {
    for (const auto& l : core().app_log().lines())
      if (l.text == text) return true;
    return false;
  }
  std::uint32_t btc_tip() {
    return app_core_testing::with_coin_wallet(
        core().coins().twins(), app::TwinCoin::bitcoin,
        [](app::CoinWalletState* cw) { return cw ? cw->wallet.tip_height() : 0u; });
  }

  // Posts the own offer with the approval given; the result's error fails
  // the test.
  void post(const offers::OfferDraft& draft = btc_draft()) {
    ScriptedApprover approver({ScriptedAnswer::approve()});
    auto posted = swaps().post_swap_offer(approver, draft);
    ASSERT_TRUE(posted) << posted.error();
  }
  // The own offer posted and then put on the board by the tick.
  void post_on_board() {
    post();
    m.mine_to_finder(1);
    m.sync_wallet();
    swaps().offer_tick();
    ASSERT_EQ(offer()->state, swaps::OfferState::posted) << offer()->problem.value_or("");
  }

  // Another wallet's offer of 2 SLVB for 0.002 BTC, its fee paid by the
  // finder from the coinbase of `height`, two blocks deep, and sent to the
  // board: its id.
  Hash256 other_offer(const Secret& seed, std::uint64_t height, bool maker_gives_slvb = true) {
    const Hash256 poster = offers::board_public_key(seed);
    const Hash256 fee_txid = pay_fee(height, swap_board::offer_fee_id(Network::regtest, poster));
    const std::uint64_t fee_height = m.node->with_chain([](ChainState& c) { return c.tip_height(); }) + 1;
    m.mine_to_finder(2);
    m.sync_wallet();
    SwapOffer o;
    o.maker_gives_slvb = maker_gives_slvb;
    o.coin = SwapCoin::Bitcoin;
    o.slvb_amount = 2 * amount::kCoin;
    o.coin_amount = 200'000;
    o.maker_key = taker_key(0x55);
    o.secret_hash = filled(0x66);
    const auto windows = swaps::offer_windows(maker_gives_slvb, swaps::Asset::btc);
    o.maker_window = windows->maker;
    o.taker_window = windows->taker;
    o.expires = now() + 86'400;
    o.fee_txid = fee_txid;
    o.fee_height = fee_height;
    const SwapBoardMessage message = offers::sign_with_seed(Network::regtest, seed, o, now());
    EXPECT_TRUE(swaps().send_board_message(message));
    return message.id();
  }
  // A compressed public key of a test signer.
  static CompressedKey taker_key(std::uint8_t tag) {
    const btc::PublicKey k = btc::test::TestKeySigner(tag).public_key();
    CompressedKey out{};
    std::copy(k.begin(), k.end(), out.begin());
    return out;
  }
  // The finder's payment of the default posting fee to the dev fund with
  // the fee id as its note, from its coinbase coin of block `height`.
  Hash256 pay_fee(std::uint64_t height, const Hash256& fee_id) {
    auto found = m.node->with_chain([&](ChainState& c) -> std::pair<OutPoint, Coin> {
      auto block = c.read_block(c.active_id_at(height));
      const Transaction& cb = (*block)->transactions.front();
      for (std::uint32_t i = 0; i < cb.outputs.size(); ++i) {
        if (cb.outputs[i].lock != m.finder.lock()) continue;
        auto coin = c.read_coin(OutPoint{cb.txid(), i});
        if (coin && *coin) return {OutPoint{cb.txid(), i}, **coin};
      }
      throw std::runtime_error("no finder coin");
    });
    const std::uint64_t fee = offers::kDefaultPostingFee;
    Transaction tx;
    tx.inputs.push_back(TxInput{found.first, {}});
    tx.outputs.push_back(TxOutput{fee, m.node->params().dev_fund_lock, OutputKind::Payment{}});
    tx.outputs.push_back(*DataOutput::create(fee_id.view()));
    tx.outputs.push_back(TxOutput{found.second.output.amount - fee - 10'000, m.finder.lock(), OutputKind::Payment{}});
    const Hash256 txid = tx.txid();
    tx.inputs[0].witness =
        m.finder.witness(Transaction::sighash_v1(m.node->params().magic, txid, 0, found.second.output));
    auto sent = m.api->submit_transaction(tx);
    EXPECT_TRUE(sent) << sent.error();
    return txid;
  }

  // False: no chat is started, so no relays are chosen.
  bool with_chat = true;
  app_core_testing::PinEnv pins;
  app_core_testing::MinedCore m;
  chat_sync::testing::MemoryRelays relays;
  swaps_testing::FixedLegs legs{swaps::LockView{}, swaps::LockView{}};
};

}  // namespace solvenby::offers_testing
