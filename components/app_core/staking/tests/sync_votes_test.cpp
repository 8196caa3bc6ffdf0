// The finality pass after a sync on a staked regtest chain (node_testing's
// StakeNet) whose stake with voting key 1 carries this wallet's finality
// key: the AppCore's sync registers this computer as the signer, waits out
// the wallet's watch, and then hands the node the wallet's vote for its
// duty, once per epoch; the status reads "other" on the regression-test
// network, where no peers are asked. Signing turned off and on again
// starts a new watch on the next pass and signs after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/testing/core_fixture.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "consensus/rules/genesis.h"
#include "contract/catalog.h"
#include "node/testing/stake_net.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/keys/recovery_phrase.h"
#include "wallet_core/testing/raw_db.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using node_testing::StakeNet;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr std::uint32_t kWalletStaker = 1;

// The votes of the stakes due on `m`'s tip, taken by `m`, so that the
// chain goes on.
void vote_duties_on(StakeNet& net, StakeNet::Member& m) {
  auto duties = m.node->block_votes().vote_duties();
  if (!duties) throw std::runtime_error(duties.error().message());
  for (const StakeEntry& s : duties->due)
    (void)m.node->block_votes().handle_vote(net.signed_vote(s, duties->tip), std::nullopt);
}

class SyncVotes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::WalletDir scratch;
    auto phrase = recovery_phrase::parse(kWords);
    ASSERT_TRUE(phrase);
    const Block g = genesis::block(StakeNet::regtest());
    auto w = Wallet::restore(scratch.path(), Network::regtest,
                             GenesisRow{g.id(), g.header.filter_root}, *phrase, test::kPassword,
                             test::kFastKdf, nullptr);
    ASSERT_TRUE(w) << w.error().message();
    Secret sk = hd::bls_stake_key(w->keys(), 0);
    auto key = bls::SecretKey::from_bytes(sk.view());
    ASSERT_TRUE(key);
    StakeNet::choose_finality_secret(kWalletStaker, *key);
  }

  // The base chain's blocks are built without real block filters, so the
  // wallet starts at the base tip (its stored tip row planted) and syncs
  // only the blocks mined from the node's templates above it.
  void SetUp() override {
    ASSERT_TRUE(core->session().restore_wallet(kPassword, kWords));
    const auto [height, id, filter_root] = host.node->read_chain([](const ChainView& c) {
      return std::tuple(c.tip_height(), c.tip(), c.index_entry(c.tip())->header.filter_root);
    });
    ASSERT_TRUE(core->session().with_open([&](Wallet& w) {
      auto st = sql::prepare(test::raw_db(w),
                             "INSERT OR REPLACE INTO blocks (height, hash, filter_root) "
                             "VALUES (?1, ?2, ?3)");
      ASSERT_TRUE(st);
      ASSERT_TRUE(st->bind(1, static_cast<std::int64_t>(height)));
      ASSERT_TRUE(st->bind(2, id.view()));
      ASSERT_TRUE(st->bind(3, filter_root.view()));
      ASSERT_TRUE(st->run());
    }));
  }

  // One block with the due block votes, mined and synced.
  void mine_and_sync() {
    vote_duties_on(net, host);
    ASSERT_TRUE(host.node->work().submit_block(net.sealed_template(host)));
    auto r = core->chain_sync().sync();
    ASSERT_TRUE(r) << r.error();
  }
  std::optional<std::uint64_t> watch_from() {
    auto s = core->session().with_open([](Wallet& w) -> Result<FfgSignerState, std::string> {
      auto r = w.meta().ffg_signer_state();
      if (!r) return fail(r.error().message());
      return *r;
    });
    EXPECT_TRUE(s) << (s ? "" : s.error());
    return s ? s->watch_from : std::nullopt;
  }
  std::string signing_shown() {
    auto info = core->staking().staking_info();
    EXPECT_TRUE(info) << (info ? "" : info.error());
    return info ? info->finality_signing : std::string();
  }

  // Votes of the wallet's key the node holds for target epochs from `from`.
  std::vector<AttestationData> own_votes_from(const FinalityKey& key, std::uint64_t from) {
    std::vector<AttestationData> out;
    for (const AttestationData& d : host.node->finality().lookup_finality_key(key))
      if (d.target_epoch >= from) out.push_back(d);
    return out;
  }

  app_core_testing::PinEnv env;
  StakeNet net;
  StakeNet::Member& host = net.add_node();
  app_core_testing::DataFolder folder;
  std::shared_ptr<AppCore> core =
      AppCore::open_full_node(host.node, folder.wallet(), app_core_testing::fast_kdf(),
                              app_core_testing::loopback_services(),
                              AppClocks{&net.clock(), &net.clock()});
};

TEST_F(SyncVotes, TheSyncSignsTheWalletsFinalityDutyAfterItsWatch) {
  auto key = core->staking().finality_key();
  ASSERT_TRUE(key) << key.error();
  ASSERT_TRUE(std::any_of(net.stakers().begin(), net.stakers().end(),
                          [&](const auto& s) { return s.finality_key == *key; }));
  const std::uint64_t E = StakeNet::regtest().epoch_length;
  const std::uint64_t registered_at = StakeNet::height(host) / E;

  // The first sync registers this computer; nothing is signed during the
  // watch (the base chain's own votes of the key are older than it).
  {
    auto first = core->chain_sync().sync();
    ASSERT_TRUE(first) << first.error();
  }
  EXPECT_TRUE(own_votes_from(*key, registered_at + 1).empty());
  auto running = core->staking().long_check_running();
  ASSERT_TRUE(running) << running.error();
  EXPECT_FALSE(*running);  // no long check where no peers are asked

  std::vector<AttestationData> signed_votes;
  for (int block = 0; block < 80 && signed_votes.empty(); ++block) {
    vote_duties_on(net, host);
    ASSERT_TRUE(host.node->work().submit_block(net.sealed_template(host)));
    auto r = core->chain_sync().sync();
    ASSERT_TRUE(r) << r.error();
    signed_votes = own_votes_from(*key, registered_at + 1);
  }
  ASSERT_FALSE(signed_votes.empty()) << "the wallet never signed its duty";
  // The vote is for the duty's epoch, and the signing height lies within
  // it: its slot's block at most the epoch's last.
  const AttestationData& v = signed_votes.front();
  EXPECT_EQ(v.slot / E, v.target_epoch);
  EXPECT_LE(v.slot, (v.target_epoch + 1) * E - 1);

  // Another sync in the same epoch signs nothing new for it.
  ASSERT_TRUE(core->chain_sync().sync());
  const auto again = own_votes_from(*key, v.target_epoch);
  EXPECT_EQ(std::count_if(again.begin(), again.end(),
                          [&](const AttestationData& d) { return d.target_epoch == v.target_epoch; }),
            1);

  const auto lines = core->app_log().lines();
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const LogLine& l) {
    return l.text == app::kSignedElsewhereLine || l.text == app::kLongCheckStoppedLine;
  }));

  auto status = core->staking().finality_status();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->kind, app::FinalityStatus::Kind::other);
  EXPECT_EQ(status->seeds_connected, std::nullopt);  // no designated nodes on regtest
  EXPECT_EQ(core->staking().votes_cast(), 0u);  // the wallet holds none of the stakes' voting keys
}

TEST_F(SyncVotes, SigningTurnedOffAndOnAgainWatchesAfreshAndSigns) {
  auto key = core->staking().finality_key();
  ASSERT_TRUE(key) << key.error();
  const std::uint64_t E = StakeNet::regtest().epoch_length;
  ASSERT_TRUE(core->chain_sync().sync());
  const std::optional<std::uint64_t> first_watch = watch_from();
  ASSERT_TRUE(first_watch);
  EXPECT_EQ(signing_shown(), "watching");

  // Off: the passes sign nothing, and the page reads "off" whatever watch
  // a pass leaves behind.
  app_core_testing::ScriptedApprover approver({app_core_testing::ScriptedAnswer::approve()});
  ASSERT_TRUE(core->staking().set_finality_signing(approver, false));
  for (std::uint64_t block = 0; block < 3 * E; ++block) ASSERT_NO_FATAL_FAILURE(mine_and_sync());
  EXPECT_EQ(signing_shown(), "off");
  EXPECT_TRUE(own_votes_from(*key, *first_watch + 1).empty());

  // On again: the watch is cleared, so nothing signs until the next pass
  // starts a new one from the current epoch and it is over.
  ASSERT_TRUE(core->staking().set_finality_signing(approver, true));
  EXPECT_FALSE(watch_from());
  EXPECT_EQ(signing_shown(), "watching");
  ASSERT_NO_FATAL_FAILURE(mine_and_sync());
  const std::optional<std::uint64_t> second_watch = watch_from();
  ASSERT_TRUE(second_watch);
  EXPECT_EQ(*second_watch, StakeNet::height(host) / E);
  EXPECT_GT(*second_watch, *first_watch);
  EXPECT_EQ(signing_shown(), "watching");

  std::vector<AttestationData> signed_votes;
  for (int block = 0; block < 80 && signed_votes.empty(); ++block) {
    ASSERT_NO_FATAL_FAILURE(mine_and_sync());
    signed_votes = own_votes_from(*key, *second_watch + 1);
  }
  ASSERT_FALSE(signed_votes.empty()) << "signing turned back on never signed";
  EXPECT_EQ(signing_shown(), "on");
}

TEST_F(SyncVotes, ALockedWalletEndsThePass) {
  core->session().lock_wallet();
  EXPECT_EQ(core->staking().sign_finality_votes().error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(core->staking().finality_status().error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(core->staking().finality_key().error().english(), contract::english_of("refusals.walletLocked"));
  EXPECT_EQ(core->staking().long_check_running().error().english(), contract::english_of("refusals.walletLocked"));
}

}  // namespace
}  // namespace solvenby
