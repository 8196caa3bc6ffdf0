// The wallet's keys signing at a running node on loopback: the helper-node
// runtime signs a delegated stake's block vote with the helper key the
// wallet keeps, and the wallet's finality key signs its duty through the
// wallet's protection, which refuses a conflicting second vote; what is
// signed reaches a peer, and a vote of the same key seen from elsewhere
// stops the wallet signing.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_core/votes/own_finality_votes.h"
#include "app_core/votes/wallet_helper_key.h"
#include "consensus/finality/attestation.h"
#include "consensus/rules/genesis.h"
#include "node/api/node_ports.h"
#include "node/testing/stake_net.h"
#include "wallet_core/keys/helper_signing.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/stake/finality_signing.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using node_testing::eventually;
using node_testing::StakeNet;

// The stake with voting key 1 has the wallet's finality key.
constexpr std::uint32_t kWalletStaker = 1;

// A regtest wallet on the network's real genesis, restored from the test
// words; its signer past its watch, so votes are signed.
class WalletVotes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::WalletDir scratch;
    Wallet w = wallet(scratch.path());
    Secret sk = hd::bls_stake_key(w.keys(), 0);
    auto key = bls::SecretKey::from_bytes(sk.view());
    ASSERT_TRUE(key);
    StakeNet::choose_finality_secret(kWalletStaker, *key);
  }

  static Wallet wallet(const std::filesystem::path& folder) {
    const Block g = genesis::block(StakeNet::regtest());
    auto w = Wallet::restore(folder, Network::regtest, GenesisRow{g.id(), g.header.filter_root},
                             test::test_words(), test::kPassword, test::kFastKdf, nullptr);
    if (!w) throw std::runtime_error(w.error().message());
    test::run_sql(test::raw_db(*w),
                  "UPDATE ffg_signer SET watch_from = 0;"
                  "INSERT INTO meta VALUES ('ffg_duties', x'05000000000000000100000000000000')");
    return std::move(*w);
  }

  test::WalletDir dir_;
  Wallet w_ = wallet(dir_.path());
  StakeNet net_;
};

// The votes of the stakes due on `m`'s tip, taken by `m`.
void vote_duties_on(StakeNet& net, StakeNet::Member& m) {
  auto duties = m.node->block_votes().vote_duties();
  if (!duties) throw std::runtime_error(duties.error().message());
  for (const StakeEntry& s : duties->due) {
    (void)m.node->block_votes().handle_vote(net.signed_vote(s, duties->tip), std::nullopt);
  }
}

// The member's vote port, over its running node.
std::unique_ptr<NodePorts> votes_of(StakeNet::Member& m) {
  return std::make_unique<NodePorts>(m.node, NodePortsOptions{.running = true, .anchors = {}});
}

// The wallet's helper key as the node's runtime holds a key.
class SignerKey final : public HelperKey {
 public:
  explicit SignerKey(std::unique_ptr<ports::HelperSigner> signer) : signer_(std::move(signer)) {}
  const PublicKey& public_key() const override { return signer_->public_key(); }
  std::optional<std::array<std::uint8_t, 64>> sign(const Hash256& hash) const override {
    return signer_->sign(hash);
  }
  void wipe() override { signer_->wipe(); }

 private:
  std::unique_ptr<ports::HelperSigner> signer_;
};

bool holds(StakeNet::Member& m, const FinalityKey& key, const AttestationData& data) {
  const std::vector<AttestationData> seen = m.node->finality().lookup_finality_key(key);
  return std::find(seen.begin(), seen.end(), data) != seen.end();
}

TEST_F(WalletVotes, TheWalletsFinalityKeySignsItsDutyOnceAndRefusesAConflictingVote) {
  auto& host = net_.add_node();
  auto& peer = net_.add_node();
  ASSERT_TRUE(StakeNet::link(peer, host));
  const FinalityKey key = wallet::bls_vote_key(w_);
  ASSERT_TRUE(std::any_of(net_.stakers().begin(), net_.stakers().end(),
                          [&](const auto& s) { return s.finality_key == key; }));

  // Blocks until the wallet's key has a duty at the tip that the chain
  // does not count yet (the base chain's own blocks carry its votes).
  const auto votes = votes_of(host);
  std::optional<ports::FinalityDuty> duty;
  for (int block = 0; block < 40 && !duty; ++block) {
    auto d = votes->duty(key);
    ASSERT_TRUE(d) << d.error();
    if (*d) {
      auto cast = app::cast_own_finality_vote(*votes, w_);
      ASSERT_TRUE(cast) << cast.error().message();
      ASSERT_NE(*cast, app::OwnVoteOutcome::Refused);
      if (*cast == app::OwnVoteOutcome::Taken) duty = **d;
    }
    if (!duty) {
      vote_duties_on(net_, host);
      Block b = net_.sealed_template(host);
      ASSERT_TRUE(host.node->work().submit_block(b));
    }
  }
  ASSERT_TRUE(duty) << "no open duty for the wallet's key";
  const AttestationData data = duty->data;
  EXPECT_TRUE(eventually([&] { return holds(peer, key, data); }));

  // The same vote again is signed again (the same bytes) and already held.
  auto again = app::cast_own_finality_vote(*votes, w_);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, app::OwnVoteOutcome::Held);

  // Another block for the same target epoch, and an earlier target after
  // it: the wallet signs neither, so the node never sees them.
  AttestationData other_block = data;
  other_block.target_block.bytes[0] ^= 1;
  AttestationData earlier = data;
  earlier.target_epoch -= 1;
  for (const AttestationData& conflicting : {other_block, earlier}) {
    auto r = app::sign_own_finality_vote(*votes, w_, *duty, conflicting);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, app::OwnVoteOutcome::Refused);
    EXPECT_FALSE(holds(host, key, conflicting));
  }
  EXPECT_TRUE(holds(host, key, data));

  // The same key signs another block of that target on another computer;
  // once the node has seen it, the wallet stops signing.
  const auto staker = std::find_if(net_.stakers().begin(), net_.stakers().end(),
                                   [&](const auto& s) { return s.finality_key == key; });
  Attestation elsewhere;
  elsewhere.committee_index = duty->committee_index;
  elsewhere.data = other_block;
  elsewhere.aggregation_bits =
      *ffg::bits_from_indices(duty->committee_size, std::span(&duty->position, 1));
  elsewhere.signature = staker->finality.sign(
      ffg::vote_message(StakeNet::regtest(), genesis::block(StakeNet::regtest()).id(), other_block)
          .view());
  auto seen = host.node->finality().handle_finality_vote(elsewhere, key, std::nullopt,
                                                         [] { return true; });
  ASSERT_TRUE(seen) << seen.error().message();
  ASSERT_TRUE(holds(host, key, other_block));
  auto stopped = app::cast_own_finality_vote(*votes, w_);
  ASSERT_TRUE(stopped) << stopped.error().message();
  EXPECT_EQ(*stopped, app::OwnVoteOutcome::Refused);
  auto gate = w_.coins().signing_gate(votes->tip_epoch());
  ASSERT_TRUE(gate);
  EXPECT_EQ(gate->state, SigningGate::State::Stopped);
}

TEST_F(WalletVotes, AWalletWithoutAFinalityDutyCastsNothing) {
  auto& host = net_.add_node();
  test::WalletDir other_dir;
  auto other = Wallet::restore(other_dir.path(), Network::regtest,
                               GenesisRow{genesis::block(StakeNet::regtest()).id(), {}},
                               test::test_words("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong"),
                               test::kPassword, test::kFastKdf, nullptr);
  ASSERT_TRUE(other) << other.error().message();
  auto cast = app::cast_own_finality_vote(*votes_of(host), *other);
  ASSERT_TRUE(cast) << cast.error().message();
  EXPECT_EQ(*cast, app::OwnVoteOutcome::NoDuty);
}

TEST_F(WalletVotes, TheHelperSlotSignsADelegatedStakesVoteWithTheWalletsHelperKey) {
  auto& host = net_.add_node();
  auto& peer = net_.add_node();
  ASSERT_TRUE(StakeNet::link(peer, host));

  // No helper key kept yet: nothing to start.
  auto none = app::WalletHelperKey::from_wallet(w_);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_EQ(*none, nullptr);

  // The wallet keeps the secret of a due stake's voting key as its helper
  // key, as if that stake had been handed to this wallet's helper node.
  auto duties = host.node->block_votes().vote_duties();
  ASSERT_TRUE(duties && !duties->due.empty());
  const StakeEntry due = duties->due.front();
  const auto secret = testing_stakes::Signer::secret(net_.keys().signer_of(due.voting_key));
  ASSERT_TRUE(helper_key::store_in_meta(Secret(ByteView(secret)), test::raw_db(w_)));
  auto key = app::WalletHelperKey::from_wallet(w_);
  ASSERT_TRUE(key && *key) << (key ? "none" : key.error().message());
  EXPECT_EQ((*key)->public_key(), due.voting_key);

  auto helper = host.node->start_helper_node(std::make_unique<SignerKey>(std::move(*key)));
  ASSERT_TRUE(helper && helper->has_thread());
  EXPECT_TRUE(eventually([&] {
    const std::vector<Vote> held = peer.node->block_votes().pending_on(duties->tip);
    return std::any_of(held.begin(), held.end(), [&](const Vote& v) {
      return v.stake == due.outpoint && v.signature == net_.signed_vote(due, duties->tip).signature;
    });
  }));
  ASSERT_TRUE(helper->wait_for_rounds(1, std::chrono::seconds(10)));
  const std::optional<ServiceNodeStatus> status = host.node->helper_node().status();
  ASSERT_TRUE(status);
  EXPECT_GE(status->votes_signed, 1u);
  host.node->helper_node().stop();
  EXPECT_FALSE(host.node->helper_node().status());
}

TEST(WalletHelperKey, SignsNothingOnceWiped) {
  test::WalletDir dir;
  Wallet w = test::restored_wallet(dir.path());
  const auto secret = testing_stakes::Signer::secret(7);
  ASSERT_TRUE(helper_key::store_in_meta(Secret(ByteView(secret)), test::raw_db(w)));
  auto key = app::WalletHelperKey::from_wallet(w);
  ASSERT_TRUE(key && *key);
  Hash256 hash;
  hash.bytes.fill(0x33);
  testing_stakes::Signer signer;
  EXPECT_EQ((*key)->public_key(), signer.key(7));
  const auto signature = (*key)->sign(hash);
  ASSERT_TRUE(signature);
  // RFC 6979 nonces: the same signature as libsecp256k1's own signer.
  EXPECT_EQ(*signature, signer.sign(7, hash));
  (*key)->wipe();
  EXPECT_FALSE((*key)->sign(hash));
}

}  // namespace
}  // namespace solvenby
