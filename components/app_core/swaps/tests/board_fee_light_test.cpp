// The swap board's posting-fee proof in light mode: a light app core over a
// regtest full node run as a separate process (solvenby_test_node) pays an
// offer's posting fee from its own wallet, the signed offer is put into the
// core's board cache, and swap_board shows it once the fee block is in the
// light client's chain; offers whose named block doesn't hold the named
// fee transaction stay hidden, and so does one whose fee block the light
// client's own vote checks say is cancelled, though its wallet never
// fetched that block.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app_core/testing/chat_relays.h"
#include "app_core/chat/chat_restore.h"
#include "app_core/core/app_core.h"
#include "app_core/swaps/board_messages.h"
#include "app_core/swaps/board_view.h"
#include "app_core/sends/submit_unlocked.h"
#include "app_core/swaps/offer_records.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "btc/testing/test_signers.h"
#include "chain/testing/temp_dir.h"
#include "chat_sync/testing/memory_relay.h"
#include "common/testing/console_process.h"
#include "consensus/primitives/address.h"
#include "node_api/node_api.h"
#include "wallet_core/spend/safety_operations.h"
#include "wallet_core/spend/sending.h"
#include "wallet_core/swap/swap_payments.h"
#include "wire/swap_board.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using process_testing::NodeProcess;
using process_testing::reaches_other_than;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
const std::string kRelayA = "a.example:1";
const std::string kRelayB = "b.example:2";

Hash256 filled(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

Secret seed_of(std::uint8_t b) {
  const Hash256 h = filled(b);
  return Secret(ByteView(h.bytes.data(), h.bytes.size()));
}

CompressedKey swap_key(std::uint8_t tag) {
  const btc::PublicKey k = btc::test::TestKeySigner(tag).public_key();
  CompressedKey out{};
  std::copy(k.begin(), k.end(), out.begin());
  return out;
}

std::string quoted(const Hash256& id) { return "\"" + id.hex() + "\""; }

class BoardFeeLight : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(node->ok());
    // The node's blocks carry today's times: the manual clock starts there.
    f.clock.set_unix_seconds(system_wall_clock().unix_seconds());
    ASSERT_TRUE(f.core->session().restore_wallet(kPassword, kWords));

    // Two blocks pay the wallet; their coinbases mature under the blocks
    // after.
    const NetworkParams& params = NetworkParams::of(Network::regtest);
    auto lock = f.core->session().with_open([](Wallet& w) -> Result<Hash256, std::string> {
      auto l = w.addresses().derived_lock(KeyKind::Receive, 0);
      if (!l) return fail(l.error().message());
      return *l;
    });
    ASSERT_TRUE(lock) << lock.error();
    const std::string address = *address::encode(params.address_prefix, *lock);
    ASSERT_EQ(node->result("generatetoaddress 2 " + address).front(), '[');
    ASSERT_EQ(node->result("generate " + std::to_string(params.coinbase_maturity + 1)).front(), '[');
    ASSERT_NO_FATAL_FAILURE(sync_light());

    relays.add(kRelayA, filled(0xa1));
    relays.add(kRelayB, filled(0xb2));
    ASSERT_NO_FATAL_FAILURE(start_chat(f));
  }
  // The core's chat on the two relays kept in memory, so that its board can
  // be used.
  void start_chat(app_core_testing::LightCore& c) {
    c.core->chat().set_relay_opener(relays.opener());
    auto fresh = app::chat::chat_start_fresh(*c.core, {kRelayA, kRelayB}, relays.opener());
    ASSERT_TRUE(fresh) << fresh.error();
  }
  void TearDown() override {
    f.core->stop();
    if (node) (void)node->stop();
  }

  std::uint64_t now() const { return f.clock.unix_seconds(); }
  NodeApi& light_api() { return light_api(f); }
  static NodeApi& light_api(app_core_testing::LightCore& c) { return c.core->chain().door->chain_api(); }
  std::uint64_t node_height() { return std::stoull(node->result("getblockcount")); }

  // A sync tick a little later on the manual clock, so that the light
  // client asks its node again; it must reach the node's tip.
  void sync_light() { sync_light(f); }
  void sync_light(app_core_testing::LightCore& c) {
    c.clock.advance(31s);
    auto synced = c.core->chain_sync().sync();
    ASSERT_TRUE(synced) << synced.error();
    auto tip = light_api(c).block_id_at(node_height());
    ASSERT_TRUE(tip) << tip.error();
    ASSERT_TRUE(*tip);
    ASSERT_EQ(quoted(**tip), node->result("getbestblockhash"));
  }

  // The wallet pays the default posting fee for the maker `seed` to the
  // dev fund the way the offer command does (recorded as sending, sent
  // through the light client, then recorded as sent); the node has it in
  // its pool.
  Hash256 pay_fee(const Secret& seed) {
    const Hash256 fee_id = swap_board::offer_fee_id(Network::regtest, offers::board_public_key(seed));
    auto prepared = f.core->session().with_open([&](Wallet& w) -> Result<Transaction, std::string> {
      auto p = wallet::prepare_swap_offer_payment(w, fee_id, offers::kDefaultPostingFee);
      if (!p) return fail(p.error().message());
      if (auto noted = wallet::record_sending(w, *p); !noted) return fail(noted.error().message());
      return p->tx;
    });
    EXPECT_TRUE(prepared) << prepared.error();
    if (!prepared) return {};
    EXPECT_TRUE(offers::pays_offer_fee(*prepared, NetworkParams::of(Network::regtest).dev_fund_lock,
                                       fee_id, offers::kDefaultPostingFee));
    const Hash256 txid = prepared->txid();
    const MessageOr<void> submitted = app::submit_unlocked(f.core->sends(), f.core->session(), *prepared);
    EXPECT_TRUE(submitted) << submitted.error().english();
    auto finished = f.core->session().with_open([&](Wallet& w) -> Result<void, std::string> {
      SafetyLimits limits;
      std::vector<UnrecordedPayment> unrecorded;
      Result<void, std::string> answer;
      if (!submitted) answer = fail(submitted.error().english());
      auto sent = wallet::finish_sending(w, txid, answer, limits, unrecorded);
      if (!sent) return fail(sent.error().message());
      return {};
    });
    EXPECT_TRUE(finished) << finished.error();
    EXPECT_TRUE(reaches_other_than(*node, "getrawmempool", "[]"))
        << "the fee payment never reached the node's pool";
    return txid;
  }

  // The maker `seed`'s signed offer naming that fee, put into the core's
  // board cache as if a relay had brought it: its id.
  Hash256 offer(const Secret& seed, const Hash256& fee_txid, std::uint64_t fee_height) {
    return offer(f, seed, fee_txid, fee_height);
  }
  static Hash256 offer(app_core_testing::LightCore& c, const Secret& seed, const Hash256& fee_txid,
                       std::uint64_t fee_height) {
    const std::uint64_t now = c.clock.unix_seconds();
    SwapOffer o;
    o.maker_gives_slvb = true;
    o.coin = SwapCoin::Bitcoin;
    o.slvb_amount = 2 * amount::kCoin;
    o.coin_amount = 200'000;
    o.maker_key = swap_key(0x55);
    o.secret_hash = filled(0x66);
    const auto windows = swaps::offer_windows(true, swaps::Asset::btc);
    o.maker_window = windows->maker;
    o.taker_window = windows->taker;
    o.expires = now + 86'400;
    o.fee_txid = fee_txid;
    o.fee_height = fee_height;
    const SwapBoardMessage message = offers::sign_with_seed(Network::regtest, seed, o, now);
    const Hash256 id = message.id();
    c.core->swaps().with_board([&](offers::SwapBoardCache& cache) {
      EXPECT_EQ(cache.board().apply(message, std::uint16_t{0}, now), std::optional<Hash256>(id));
    });
    return id;
  }

  // The ids of the offers swap_board shows.
  std::vector<std::string> shown() { return shown(f); }
  static std::vector<std::string> shown(app_core_testing::LightCore& c) {
    const offers::SwapBoardInfo info = c.core->swaps().swap_board();
    EXPECT_TRUE(info.available) << info.note.value_or("");
    std::vector<std::string> ids;
    for (const offers::OfferView& v : info.offers) ids.push_back(v.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // The cache's fee check of an offer (unchecked when it has none).
  offers::FeeCheck fee_check(const Hash256& id) { return fee_check(f, id); }
  static offers::FeeCheck fee_check(app_core_testing::LightCore& c, const Hash256& id) {
    offers::FeeCheck check;
    c.core->swaps().with_board([&](offers::SwapBoardCache& cache) {
      auto it = cache.fee_checks().find(id);
      if (it != cache.fee_checks().end()) check = it->second;
    });
    return check;
  }

  app_core_testing::PinEnv env;
  chain_testing::TempDir dir;
  std::unique_ptr<NodeProcess> node = std::make_unique<NodeProcess>((dir.path() / "node").string(), "");
  app_core_testing::LightCore f{std::vector<NodeEndpoint>{*node->endpoint()}};
  chat_sync::testing::MemoryRelays relays;
};

TEST_F(BoardFeeLight, AnOfferShowsOnceItsPaidFeeIsInTheLightChainAndMisnamedFeesStayHidden) {
  const Secret maker = seed_of(0x31);
  const Hash256 fee_txid = pay_fee(maker);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::uint64_t f_height = node_height() + 1;

  // Named before the fee block exists: not yet known, hidden, asked again
  // a minute later.
  const Hash256 early = offer(maker, fee_txid, f_height);
  EXPECT_TRUE(shown().empty());
  EXPECT_EQ(fee_check(early), (offers::FeeCheck{offers::FeeCheck::kUnknown, false, now() + 60}));

  ASSERT_EQ(node->result("generate 1").front(), '[');
  ASSERT_NO_FATAL_FAILURE(sync_light());
  // The light client's three answers match the node's for the fee block.
  auto id = light_api().block_id_at(f_height);
  ASSERT_TRUE(id && *id);
  EXPECT_EQ(quoted(**id), node->result("getblockhash " + std::to_string(f_height)));
  auto rejected = light_api().votes_on_block(**id);
  ASSERT_TRUE(rejected) << rejected.error();
  EXPECT_EQ(*rejected, VoteVerdict::NotRejected);
  auto block = light_api().block(**id);
  ASSERT_TRUE(block && *block);
  EXPECT_EQ((*block)->id(), **id);

  // Other makers naming what the fee block doesn't hold: the same payment
  // a block too low, and a transaction that was never made.
  struct Misnamed {
    const char* what;
    std::uint8_t seed;
    Hash256 txid;
    std::uint64_t height;
  };
  const std::vector<Misnamed> misnamed = {
      {"the real fee one block below its block", 0x41, fee_txid, f_height - 1},
      {"a transaction the fee block doesn't hold", 0x42, filled(0x09), f_height},
  };
  const offers::FeeCheck unpaid{offers::FeeCheck::kFinal, false, 0};
  std::vector<Hash256> hidden;
  for (const Misnamed& m : misnamed) hidden.push_back(offer(seed_of(m.seed), m.txid, m.height));

  // The early offer waits for its recheck; the misnamed ones are final at
  // once on regtest, unpaid.
  EXPECT_TRUE(shown().empty());
  for (std::size_t i = 0; i < misnamed.size(); ++i) {
    EXPECT_EQ(fee_check(hidden[i]), unpaid) << misnamed[i].what;
  }

  f.clock.advance(61s);
  EXPECT_EQ(shown(), std::vector<std::string>{early.hex()});
  EXPECT_EQ(fee_check(early), (offers::FeeCheck{offers::FeeCheck::kFinal, true, 0}));

  // An offer arriving after the block is proven on its first view; the
  // misnamed ones stay hidden for good.
  const Secret second = seed_of(0x32);
  const Hash256 second_fee = pay_fee(second);
  ASSERT_FALSE(::testing::Test::HasFailure());
  ASSERT_EQ(node->result("generate 1").front(), '[');
  ASSERT_NO_FATAL_FAILURE(sync_light());
  const Hash256 late = offer(second, second_fee, node_height());
  std::vector<std::string> both{early.hex(), late.hex()};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(shown(), both);
  for (std::size_t i = 0; i < misnamed.size(); ++i) {
    EXPECT_EQ(fee_check(hidden[i]), unpaid) << misnamed[i].what;
  }
}

// The fee proof asks the light client for its votes verdict on a block the
// wallet never fetched: a wallet that pays nothing itself (so no block was
// ever downloaded for it) knows from its own vote checks that the child of
// one fee block cancels it. That offer stays hidden for good; the other,
// whose fee block stands, is shown.
TEST_F(BoardFeeLight, AFeeInABlockItsChildCancelsIsHiddenThoughTheWalletNeverFetchedTheBlock) {
  struct Maker {
    const char* what;
    std::uint8_t seed;
    std::uint8_t child_outcome;  // the stored vote check of the fee block's child
    bool shown;
  };
  const std::vector<Maker> makers = {
      {"a fee block its child's votes cancel", 0x51, 2, false},
      {"a fee block its child's votes let stand", 0x52, 1, true},
  };
  std::vector<Hash256> txids;
  std::vector<std::uint64_t> heights;
  for (const Maker& m : makers) {
    txids.push_back(pay_fee(seed_of(m.seed)));
    ASSERT_FALSE(::testing::Test::HasFailure()) << m.what;
    ASSERT_EQ(node->result("generate 1").front(), '[');
    heights.push_back(node_height());
    ASSERT_NO_FATAL_FAILURE(sync_light());
  }
  // Every fee block has a child.
  ASSERT_EQ(node->result("generate 1").front(), '[');

  app_core_testing::LightCore reader{std::vector<NodeEndpoint>{*node->endpoint()}};
  reader.clock.set_unix_seconds(f.clock.unix_seconds());
  ASSERT_TRUE(reader.core->session().restore_wallet(
      kPassword, "legal winner thank year wave sausage worth useful legal winner thank yellow"));
  ASSERT_NO_FATAL_FAILURE(sync_light(reader));
  ASSERT_NO_FATAL_FAILURE(start_chat(reader));

  std::vector<Hash256> ids;
  for (std::size_t i = 0; i < makers.size(); ++i) {
    const std::uint64_t h = heights[i];
    auto child = light_api(reader).block_id_at(h + 1);
    auto block = light_api(reader).block_id_at(h);
    ASSERT_TRUE(child && *child && block && *block);
    auto set = reader.client->with_store([&](HeaderStore& s) -> LightResult<bool> {
      SOLVENBY_TRY(s.save_vote_check(**child, h + 1, makers[i].child_outcome));
      return s.is_downloaded(**block);
    });
    ASSERT_TRUE(set) << set.error().message();
    ASSERT_FALSE(*set) << makers[i].what << ": the reader's wallet fetched the fee block";
    // Until the fee proof fetches it, the light client gives no verdict.
    auto verdict = light_api(reader).votes_on_block(**block);
    ASSERT_TRUE(verdict) << verdict.error();
    EXPECT_EQ(*verdict, VoteVerdict::Unknown) << makers[i].what;
    ids.push_back(offer(reader, seed_of(makers[i].seed), txids[i], h));
  }

  std::vector<std::string> want;
  for (std::size_t i = 0; i < makers.size(); ++i) {
    if (makers[i].shown) want.push_back(ids[i].hex());
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(shown(reader), want);
  for (std::size_t i = 0; i < makers.size(); ++i) {
    EXPECT_EQ(fee_check(reader, ids[i]), (offers::FeeCheck{offers::FeeCheck::kFinal, makers[i].shown, 0}))
        << makers[i].what;
  }
  reader.core->stop();
}

}  // namespace
}  // namespace solvenby
