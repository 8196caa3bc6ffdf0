// Full nodes on loopback over one staked regtest chain: block votes taken by
// one node travel through the peer sessions, are re-sent by the maintenance
// pass and ride in another node's template into every node's chain; peers
// sending invalid votes are banned; finality votes and a double vote's
// evidence cross the network into a block that burns the key everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "consensus/finality/attestation.h"
#include "node/testing/stake_net.h"

namespace solvenby {
namespace {

using node_testing::eventually;
using node_testing::StakeNet;

std::size_t pending_on_tip(StakeNet::Member& m) {
  const Hash256 tip = StakeNet::tip(m);
  return m.node->block_votes().pending_on(tip).size();
}

std::vector<OutPoint> stakes_of(std::vector<Vote> votes) {
  std::vector<OutPoint> out;
  for (const Vote& v : votes) out.push_back(v.stake);
  std::sort(out.begin(), out.end());
  return out;
}

// The votes of the stakes due on `m`'s tip, taken by `m` as the wallet's.
std::vector<Vote> vote_duties_on(StakeNet& net, StakeNet::Member& m) {
  auto duties = m.node->block_votes().vote_duties();
  if (!duties) throw std::runtime_error(duties.error().message());
  std::vector<Vote> cast;
  for (const StakeEntry& s : duties->due) {
    cast.push_back(net.signed_vote(s, duties->tip));
    auto r = m.node->block_votes().handle_vote(cast.back(), std::nullopt);
    if (!r) throw std::runtime_error(r.error().message());
  }
  return cast;
}

TEST(VotesNetwork, BlockVotesReachOtherNodesAndRideInATemplateEveryNodeAccepts) {
  StakeNet net;
  auto& voter = net.add_node();
  auto& hub = net.add_node();
  auto& miner = net.add_node();
  ASSERT_TRUE(StakeNet::link(voter, hub));
  ASSERT_TRUE(StakeNet::link(miner, hub));

  const std::vector<Vote> cast = vote_duties_on(net, voter);
  ASSERT_FALSE(cast.empty());
  EXPECT_EQ(pending_on_tip(voter), cast.size());
  // The miner hears of them only through the hub.
  ASSERT_TRUE(eventually([&] { return pending_on_tip(miner) == cast.size(); }));
  EXPECT_EQ(pending_on_tip(hub), cast.size());

  Block block = net.sealed_template(miner);
  EXPECT_EQ(stakes_of(block.votes), stakes_of(cast));
  auto submitted = miner.node->work().submit_block(block);
  ASSERT_TRUE(submitted) << submitted.error();
  const Hash256 id = block.id();
  EXPECT_TRUE(eventually([&] {
    return StakeNet::tip(voter) == id && StakeNet::tip(hub) == id && StakeNet::tip(miner) == id;
  }));
  for (StakeNet::Member* m : {&voter, &hub, &miner}) {
    auto stored = m->node->with_chain([&](ChainState& c) { return c.read_block(id); });
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(stakes_of((*stored)->votes), stakes_of(cast));
    // The votes were on the old tip: none is held for the new one.
    EXPECT_EQ(pending_on_tip(*m), 0u);
  }
}

TEST(VotesNetwork, TheMaintenancePassResendsHeldVotesToALaterPeer) {
  StakeNet net;
  auto& voter = net.add_node();
  const std::vector<Vote> cast = vote_duties_on(net, voter);
  ASSERT_FALSE(cast.empty());

  auto& late = net.add_node();
  ASSERT_TRUE(StakeNet::link(late, voter));
  EXPECT_EQ(pending_on_tip(late), 0u);
  voter.node->maintenance_pass();
  EXPECT_TRUE(eventually([&] { return pending_on_tip(late) == cast.size(); }));
}

// A peer's refused votes count against it as the kind says: a vote on the
// previous tip is ordinary, a forged one or a finality vote naming no single
// signer is invalid, and the 21st invalid one gets the peer banned.
TEST(VotesNetwork, InvalidVotesFromAPeerGetItBannedOrdinaryOnesDoNot) {
  StakeNet net;
  auto& node = net.add_node();
  auto context = node.node->with_chain(
      [&](ChainState& c) { return node.node->block_votes().vote_context(c); });
  ASSERT_TRUE(context && context->voters && context->voters->size() >= 2);
  const StakeEntry& first = context->voters->front();
  const Hash256 tip = StakeNet::tip(node);
  const Hash256 parent =
      node.node->with_chain([&](ChainState& c) { return c.block_index().at(tip).header.prev_id; });

  Vote forged = net.signed_vote(first, tip);
  forged.signature[7] ^= 1;
  Message::Attestation no_signer;
  no_signer.attestation.aggregation_bits = Bytes{0, 0};

  struct Case {
    const char* name;
    Message message;
    bool banned;
  };
  const Case cases[] = {
      {"vote on the parent", Message(Message::Vote{net.signed_vote(first, parent)}), false},
      {"forged vote", Message(Message::Vote{forged}), true},
      {"finality vote with no signer", Message(no_signer), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StakeNet::Member& receiver = net.add_node();
    StakeNet::Member& from = net.add_node();
    ASSERT_TRUE(StakeNet::link(from, receiver));
    for (int i = 0; i < 20; ++i) from.node->relay(c.message, std::nullopt);
    // A good vote behind them shows the twenty were read.
    const StakeEntry& second = (*context->voters)[1];
    from.node->relay(Message(Message::Vote{net.signed_vote(second, tip)}), std::nullopt);
    ASSERT_TRUE(eventually([&] { return pending_on_tip(receiver) == 1; }));
    EXPECT_EQ(receiver.node->peer_list().size(), 1u);
    from.node->relay(c.message, std::nullopt);
    if (c.banned) {
      EXPECT_TRUE(eventually([&] { return receiver.node->peer_list().empty(); }));
      EXPECT_TRUE(receiver.node->is_banned(PeerKey::inbound(IpAddress::v4(127, 0, 0, 1))));
    } else {
      // Still connected: one more good vote is taken.
      from.node->relay(Message(Message::Vote{net.signed_vote(first, tip)}), std::nullopt);
      EXPECT_TRUE(eventually([&] { return pending_on_tip(receiver) == 2; }));
      EXPECT_EQ(receiver.node->peer_list().size(), 1u);
    }
  }
}

using Staker = chain_testing::StakeChain::Staker;
using Duty = ChainState::AttestationDuty;

AttestationData data_of(const Duty& d) {
  return AttestationData{d.slot, d.source_epoch, d.source_block, d.target_epoch, d.target_block};
}

Attestation single_vote(StakeNet::Member& m, const Staker& s, const Duty& d,
                        const AttestationData& data) {
  const Hash256 genesis = m.node->with_chain([](ChainState& c) { return c.genesis_id(); });
  Attestation a;
  a.committee_index = d.committee_index;
  a.data = data;
  a.aggregation_bits = *ffg::bits_from_indices(d.committee_size, std::span(&d.position, 1));
  a.signature = s.finality.sign(ffg::vote_message(StakeNet::regtest(), genesis, data).view());
  return a;
}

// Mines a template of `miner`, with the votes due on its tip, and waits
// until every member has it as tip.
Hash256 mine_everywhere(StakeNet& net, StakeNet::Member& miner,
                        std::initializer_list<StakeNet::Member*> all, Block* made = nullptr) {
  (void)vote_duties_on(net, miner);
  Block b = net.sealed_template(miner);
  auto r = miner.node->work().submit_block(b);
  if (!r) throw std::runtime_error("submit: " + r.error());
  const Hash256 id = b.id();
  const bool everywhere = eventually([&] {
    return std::all_of(all.begin(), all.end(),
                       [&](StakeNet::Member* m) { return StakeNet::tip(*m) == id; });
  });
  if (!everywhere) throw std::runtime_error("the block did not reach every node");
  if (made) *made = std::move(b);
  return id;
}

bool key_burned(StakeNet::Member& m, const FinalityKey& key) {
  return m.node->with_chain([&](ChainState& c) {
    auto burned = c.burned_keys_sorted_at(c.tip());
    return burned && std::find(burned->begin(), burned->end(), key) != burned->end();
  });
}

// A staker's finality vote taken on one node crosses the network; a second
// vote of the same key for another block of that epoch, given to a third
// node, becomes evidence that travels back; the middle node's next block
// carries the vote and the evidence, and burns the key on every node.
TEST(VotesNetwork, FinalityVotesRideInBlocksAndADoubleVoteBurnsTheKeyEverywhere) {
  StakeNet net;
  auto& signer = net.add_node();
  auto& hub = net.add_node();
  auto& witness = net.add_node();
  ASSERT_TRUE(StakeNet::link(signer, hub));
  ASSERT_TRUE(StakeNet::link(witness, hub));
  const auto all = {&signer, &hub, &witness};

  // A staker with a duty at the tip whose vote is new to the node.
  const Staker* staker = nullptr;
  Duty duty;
  Attestation first;
  for (int block = 0; block < 40 && staker == nullptr; ++block) {
    for (const Staker& s : net.stakers()) {
      auto d = signer.node->finality().attestation_duty(s.finality_key);
      ASSERT_TRUE(d) << d.error().message();
      if (!*d) continue;
      Attestation a = single_vote(signer, s, **d, data_of(**d));
      auto taken = signer.node->finality().add_own_finality_vote(a);
      ASSERT_TRUE(taken) << taken.error().message();
      if (!*taken) continue;
      staker = &s;
      duty = **d;
      first = std::move(a);
      break;
    }
    if (staker == nullptr) mine_everywhere(net, hub, all);
  }
  ASSERT_NE(staker, nullptr) << "no open duty";
  const FinalityKey key = staker->finality_key;
  ASSERT_TRUE(eventually([&] {
    return witness.node->finality().lookup_finality_key(key) ==
           std::vector<AttestationData>{first.data};
  }));

  // The double vote, given to the witness as a peer's would be, while the
  // key still sits on the tip's committees.
  AttestationData other = first.data;
  other.target_block.bytes[0] ^= 1;
  const Attestation second = single_vote(witness, *staker, duty, other);
  auto r = witness.node->finality().handle_finality_vote(second, key, std::nullopt,
                                                         [] { return true; });
  ASSERT_TRUE(r) << r.error().message();

  // The evidence reaches the signer's templates across the hub.
  const auto held = [&](StakeNet::Member& m) {
    return m.node->with_chain([&](ChainState& c) {
      return m.node->pools().evidence_for_template(ChainStateFinality(c)).size();
    });
  };
  ASSERT_TRUE(eventually([&] { return held(signer) == 1 && held(hub) == 1; }));
  EXPECT_FALSE(key_burned(signer, key));

  // The hub's block carries the signer's vote and the witness's evidence.
  Block burning;
  mine_everywhere(net, hub, all, &burning);
  EXPECT_TRUE(std::any_of(burning.attestations.begin(), burning.attestations.end(),
                          [&](const Attestation& a) { return a.data == first.data; }));
  ASSERT_EQ(burning.evidence.size(), 1u);
  EXPECT_EQ(evidence::slashable_keys(burning.evidence[0]), std::vector<FinalityKey>{key});
  for (StakeNet::Member* m : all) EXPECT_TRUE(key_burned(*m, key));
}

std::uint64_t justified_epoch(StakeNet::Member& m) {
  return m.node->with_chain([](ChainState& c) {
    auto j = c.tip_justified_epoch();
    return j ? *j : 0;
  });
}

// The final checkpoint of the tip's own finality state (epoch 0 with no
// block before any).
Checkpoint final_checkpoint(StakeNet::Member& m) {
  return m.node->with_chain([](ChainState& c) {
    auto s = c.finality_state_at(c.tip());
    return s ? (*s)->finalized : Checkpoint{};
  });
}

// Each staker with a duty at the signer's tip signs it there; waits until
// `miner` holds every vote the signer took.
void sign_duties(StakeNet& net, StakeNet::Member& signer, StakeNet::Member& miner) {
  std::vector<std::pair<FinalityKey, AttestationData>> sent;
  for (const Staker& s : net.stakers()) {
    auto d = signer.node->finality().attestation_duty(s.finality_key);
    ASSERT_TRUE(d) << d.error().message();
    if (!*d) continue;
    Attestation a = single_vote(signer, s, **d, data_of(**d));
    auto taken = signer.node->finality().add_own_finality_vote(a);
    ASSERT_TRUE(taken) << taken.error().message();
    if (*taken) sent.emplace_back(s.finality_key, a.data);
  }
  ASSERT_TRUE(eventually([&] {
    return std::all_of(sent.begin(), sent.end(), [&](const auto& v) {
      const std::vector<AttestationData> seen = miner.node->finality().lookup_finality_key(v.first);
      return std::find(seen.begin(), seen.end(), v.second) != seen.end();
    });
  }));
}

// Every staker's finality votes are signed on one node; blocks mined on a
// node two hops away carry them, and each node's chain justifies the
// epochs they vote for and then finalises them, agreeing on the final
// checkpoint. A heavier branch that forks below the final height, mined
// apart from the votes, is stored by every node and never becomes its
// chain.
TEST(VotesNetwork, FinalityVotesFromOneNodeJustifyAndFinaliseEpochsOnEveryNode) {
  StakeNet net;
  auto& signer = net.add_node();
  auto& hub = net.add_node();
  auto& miner = net.add_node();
  // Off the network: it mines the competing branch from the same base.
  auto& rival = net.add_node();
  ASSERT_TRUE(StakeNet::link(signer, hub));
  ASSERT_TRUE(StakeNet::link(miner, hub));
  const auto all = {&signer, &hub, &miner};
  const std::uint64_t epoch_length = StakeNet::regtest().epoch_length;
  const std::uint64_t base_height = StakeNet::height(miner);
  // Two epochs past the tip's own when the votes start.
  const std::uint64_t start = base_height / epoch_length;

  for (int block = 0; block < 120 && (justified_epoch(miner) < start + 2 ||
                                      final_checkpoint(miner).epoch <= start);
       ++block) {
    ASSERT_NO_FATAL_FAILURE(sign_duties(net, signer, miner));
    mine_everywhere(net, miner, all);
  }
  EXPECT_GE(justified_epoch(miner), start + 2);
  EXPECT_EQ(justified_epoch(signer), justified_epoch(miner));
  EXPECT_EQ(justified_epoch(hub), justified_epoch(miner));

  // Final on every node, at the same checkpoint, a block of each chain.
  const Checkpoint final = final_checkpoint(miner);
  ASSERT_GT(final.epoch, start);
  const std::uint64_t final_height = final.epoch * epoch_length;
  for (StakeNet::Member* m : all) {
    EXPECT_EQ(final_checkpoint(*m), final);
    m->node->with_chain([&](ChainState& c) {
      ASSERT_LT(final_height, c.active_ids().size());
      EXPECT_EQ(c.active_id_at(final_height), final.block_id);
      auto h = c.final_height();
      ASSERT_TRUE(h);
      EXPECT_EQ(*h, final_height);
    });
  }

  // The rival branch forks at the base tip, below the final height, and
  // outgrows the voted chain by three blocks.
  ASSERT_LT(base_height, final_height);
  const std::uint64_t voted_height = StakeNet::height(miner);
  const Hash256 voted_tip = StakeNet::tip(miner);
  std::vector<Block> branch;
  while (StakeNet::height(rival) < voted_height + 3) {
    (void)vote_duties_on(net, rival);
    Block b = net.sealed_template(rival);
    auto r = rival.node->work().submit_block(b);
    ASSERT_TRUE(r) << r.error();
    branch.push_back(std::move(b));
  }
  const auto work_of = [](StakeNet::Member& m) {
    return m.node->with_chain([](ChainState& c) { return c.block_index().at(c.tip()).chain_work; });
  };
  ASSERT_GT(work_of(rival), work_of(miner));

  for (StakeNet::Member* m : all) {
    for (const Block& b : branch) {
      auto added = m->node->accept_block(b);
      ASSERT_TRUE(added) << added.error().message();
      EXPECT_NE(added->kind, AddOutcome::Connected);
    }
    EXPECT_EQ(StakeNet::tip(*m), voted_tip);
    EXPECT_EQ(final_checkpoint(*m), final);
    m->node->with_chain([&](ChainState& c) {
      EXPECT_TRUE(c.block_index().contains(branch.back().id()));
      EXPECT_EQ(c.active_id_at(final_height), final.block_id);
    });
  }
}

// Two nodes apart finalise different checkpoints with the same stakers'
// votes. Given the other branch, a node keeps its own chain and records the
// conflict; choosing the other final checkpoint moves it there, and its
// follower hears of the new tip at once.
TEST(VotesNetwork, ChoosingTheOtherFinalCheckpointMovesTheNodeAndTellsItsPeers) {
  StakeNet net;
  auto& ours = net.add_node();
  auto& follower = net.add_node();
  auto& theirs = net.add_node();
  ASSERT_TRUE(StakeNet::link(follower, ours));
  const std::uint64_t epoch_length = StakeNet::regtest().epoch_length;
  const std::uint64_t base_height = StakeNet::height(ours);
  const std::uint64_t start = base_height / epoch_length;

  const auto finalise = [&](StakeNet::Member& m, std::initializer_list<StakeNet::Member*> group) {
    for (int block = 0; block < 120 && final_checkpoint(m).epoch <= start; ++block) {
      ASSERT_NO_FATAL_FAILURE(sign_duties(net, m, m));
      mine_everywhere(net, m, group);
    }
    ASSERT_GT(final_checkpoint(m).epoch, start);
  };
  ASSERT_NO_FATAL_FAILURE(finalise(ours, {&ours, &follower}));
  ASSERT_NO_FATAL_FAILURE(finalise(theirs, {&theirs}));
  const Hash256 our_tip = StakeNet::tip(ours);
  const Hash256 their_tip = StakeNet::tip(theirs);
  const Checkpoint their_final = final_checkpoint(theirs);

  const ChainError none_to_choose =
      ChainError::refused("there is no conflicting final checkpoint to choose");
  auto early = ours.node->choose_final(their_tip);
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), none_to_choose);

  // Their branch, block by block: stored, never connected; the conflict is
  // recorded.
  std::vector<Block> branch;
  theirs.node->with_chain([&](ChainState& c) {
    for (std::uint64_t h = base_height + 1; h < c.active_ids().size(); ++h) {
      auto b = c.read_block(c.active_id_at(h));
      ASSERT_TRUE(b && *b);
      branch.push_back(**b);
    }
  });
  for (const Block& b : branch) {
    auto added = ours.node->accept_block(b);
    ASSERT_TRUE(added) << added.error().message();
    EXPECT_NE(added->kind, AddOutcome::Connected);
  }
  EXPECT_EQ(StakeNet::tip(ours), our_tip);
  EXPECT_TRUE(ours.node->conflict_warning());
  EXPECT_TRUE(eventually([&] { return follower.node->in_step_groups() == 1; }));

  auto chosen = ours.node->choose_final(their_tip);
  ASSERT_TRUE(chosen) << chosen.error().message();
  EXPECT_EQ(StakeNet::tip(ours), their_tip);
  EXPECT_FALSE(ours.node->conflict_warning());
  ours.node->with_chain([&](ChainState& c) {
    auto h = c.final_height();
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, their_final.epoch * epoch_length);
  });
  EXPECT_EQ(ours.node->choose_final(their_tip).error(), none_to_choose);
  // The follower's view of ours: a tip off its own chain, no longer in step.
  EXPECT_TRUE(eventually([&] { return follower.node->in_step_groups() == 0; }));
}

// The helper's key over the test signer's voting key `n`.
class TestHelperKey final : public HelperKey {
 public:
  TestHelperKey(const testing_stakes::Signer& signer, std::uint32_t n)
      : signer_(signer), n_(n), key_(signer.key(n)) {}
  const PublicKey& public_key() const override { return key_; }
  std::optional<std::array<std::uint8_t, 64>> sign(const Hash256& hash) const override {
    if (wiped_) return std::nullopt;
    return signer_.sign(n_, hash);
  }
  void wipe() override { wiped_ = true; }

 private:
  const testing_stakes::Signer& signer_;
  std::uint32_t n_;
  PublicKey key_;
  std::atomic<bool> wiped_{false};
};

// The node's helper-node slot runs the helper over the node's own votes:
// the due vote of a stake handed to the helper is signed and reaches a peer.
TEST(VotesNetwork, AHelperNodeOnOneNodeSignsItsStakesVoteForThePeers) {
  StakeNet net;
  auto& host = net.add_node();
  auto& peer = net.add_node();
  ASSERT_TRUE(StakeNet::link(peer, host));
  auto duties = host.node->block_votes().vote_duties();
  ASSERT_TRUE(duties && !duties->due.empty());
  const StakeEntry due = duties->due.front();
  const std::uint32_t n = net.keys().signer_of(due.voting_key);

  auto helper =
      host.node->start_helper_node(std::make_unique<TestHelperKey>(net.keys().signer(), n));
  ASSERT_TRUE(helper && helper->has_thread());
  EXPECT_TRUE(eventually([&] {
    const std::vector<Vote> held = peer.node->block_votes().pending_on(duties->tip);
    return std::any_of(held.begin(), held.end(),
                       [&](const Vote& v) { return v.stake == due.outpoint; });
  }));
  // The round counts its votes once it has handed them all to the node, which
  // may relay one to the peer first.
  std::optional<ServiceNodeStatus> status;
  EXPECT_TRUE(eventually([&] {
    status = host.node->helper_node().status();
    return status && status->votes_signed >= 1;
  }));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->node_key, due.voting_key);
  // A second start hands back the running helper.
  EXPECT_EQ(host.node->start_helper_node(std::make_unique<TestHelperKey>(net.keys().signer(), n)),
            helper);
}

}  // namespace
}  // namespace solvenby
