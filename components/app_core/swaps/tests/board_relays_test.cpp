// The swap board over three real relays on loopback: the swaps service
// sends its own messages through the chat's relays, a reader of its own
// finds them there, and a stopped relay or all of them stopped change what
// each side reports.
#include <gtest/gtest.h>
#include <sodium.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app_core/testing/chat_relays.h"
#include "app_core/chat/chat_restore.h"
#include "app_core/core/app_core.h"
#include "app_core/swaps/board_cache.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/testing/light_core.h"
#include "chain/testing/temp_dir.h"
#include "chat_sync/link/resolver.h"
#include "chat_sync/testing/relay_node.h"
#include "contract/catalog.h"

namespace solvenby {
namespace {

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr int kRelayBits = 2;

class BoardRelays : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    for (int i = 0; i < 3; ++i) {
      nodes.push_back(std::make_unique<chat_sync::testing::RelayNode>(
          dir.path() / ("relay" + std::to_string(i)), kRelayBits));
      ASSERT_TRUE(nodes.back()->process.ok());
      names.push_back(nodes.back()->name());
    }
    // The relays check message times against their own clock.
    app.clock.set_unix_seconds(static_cast<std::uint64_t>(std::time(nullptr)));
    ASSERT_TRUE(app.core->session().restore_wallet(kPassword, kWords));
    auto fresh = app::chat::chat_start_fresh(*app.core, names, opener());
    ASSERT_TRUE(fresh) << fresh.error();
    ASSERT_EQ(app.core->chat().chat_relays(), names);
    auto key = offers::new_board_key();
    ASSERT_TRUE(key);
    auto decoded = offers::offer_signing_key(*key);
    ASSERT_TRUE(decoded);
    seed = std::move(*decoded);
  }
  void TearDown() override {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (!stopped[i]) {
        EXPECT_TRUE(nodes[i]->process.stop().has_value());
      }
    }
  }
  void stop(std::size_t i) {
    EXPECT_TRUE(nodes[i]->process.stop().has_value());
    stopped[i] = true;
  }
  chat_sync::RelayOpener opener() {
    return chat_sync::lookup_opener(app::chat::relay_lookup_settings(app.core->params()), resolver);
  }
  std::uint64_t now() const { return app.clock.unix_seconds(); }
  SwapBoardMessage signed_by_maker(SwapBoardMessage::Body body) {
    return offers::sign_with_seed(Network::regtest, seed, std::move(body), now());
  }
  SwapBoardMessage offer_message() {
    SwapOffer o;
    o.maker_gives_slvb = true;
    o.slvb_amount = 100'000'000;
    o.coin_amount = 20'000;
    o.maker_window = 1'440;
    o.taker_window = 66;
    o.expires = now() + 3'600;
    o.fee_txid.bytes.fill(9);
    o.fee_height = 5;
    return signed_by_maker(o);
  }

  chain_testing::TempDir dir;
  chat_sync::SystemResolver resolver;
  std::vector<std::unique_ptr<chat_sync::testing::RelayNode>> nodes;
  bool stopped[3] = {false, false, false};
  std::vector<std::string> names;
  app_core_testing::LightCore app;
  Secret seed;
};

TEST_F(BoardRelays, OwnMessagesGoOutThroughTheChatsRelaysAndAreReadBackWithOneStopped) {
  app::Swaps& swaps = app.core->swaps();
  const SwapBoardMessage offer = offer_message();
  ASSERT_TRUE(swaps.send_board_message(offer));
  // The own view shows it before any read, from no relay.
  swaps.with_board([&](offers::SwapBoardCache& cache) {
    ASSERT_TRUE(cache.board().entry(offer.id()));
    EXPECT_TRUE(cache.board().entry(offer.id())->relays.empty());
    EXPECT_EQ(cache.last_fetch(), std::nullopt);
  });

  // Another wallet's reader finds it on all three relays.
  offers::SwapBoardCache reader{Network::regtest, app::chat::relay_lookup_settings(app.core->params())};
  reader.refresh(opener(), names, now(), true);
  EXPECT_EQ(reader.problem(), std::nullopt);
  ASSERT_TRUE(reader.board().entry(offer.id()));
  EXPECT_EQ(reader.board().entry(offer.id())->relays.size(), 3u);

  // Posting again is no fault: the relays already hold it.
  const offers::BoardPostReport again =
      offers::post_offer_to_relays(true, Network::regtest, opener(), names, offer, now());
  EXPECT_EQ(again.relays, names);
  EXPECT_TRUE(again.failures.empty());

  // With one relay stopped, the withdrawal still goes out and is read.
  stop(1);
  const SwapBoardMessage withdraw = signed_by_maker(SwapWithdraw{offer.id()});
  ASSERT_TRUE(swaps.send_board_message(withdraw));
  swaps.with_board([&](offers::SwapBoardCache& cache) {
    ASSERT_TRUE(cache.board().outcome(offer.id()));
    EXPECT_EQ(cache.board().outcome(offer.id())->kind, chat_sync::swap_board::OfferOutcome::Kind::Withdrawn);
  });
  const auto report = chat_sync::swap_board::fetch_board(reader.board(), opener(), names, now());
  EXPECT_EQ(report.answered, 2u);
  EXPECT_EQ(report.applied, 1u);
  EXPECT_EQ(report.refused, 0u);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].rfind(names[1] + ": ", 0), 0u) << report.failures[0];
  ASSERT_TRUE(reader.board().outcome(offer.id()));
  EXPECT_EQ(reader.board().outcome(offer.id())->kind, chat_sync::swap_board::OfferOutcome::Kind::Withdrawn);
  reader.refresh(opener(), names, now(), true);
  EXPECT_EQ(reader.problem(), std::nullopt);

  // With every relay stopped nothing is taken and the reader says so.
  stop(0);
  stop(2);
  const auto lost = swaps.send_board_message(signed_by_maker(SwapOfferNotice{offer.id()}));
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().english(), contract::english_of("refusals.relaysDidntTake"));
  reader.refresh(opener(), names, now(), true);
  EXPECT_EQ(reader.problem(), std::string(contract::english_of(offers::kRelaysNotAnsweringKey)));
}

}  // namespace
}  // namespace solvenby
