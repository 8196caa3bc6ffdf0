// A regtest chain with real stakes for the node's vote tests: a chain state
// grown by StakeChain until voting is open and finality has switched on,
// run under a mutex as the node's chain lock, a relay that records what it
// was handed, a manual clock at the tip's time, the node's block votes and
// finality pools over them, and a staker's key as a helper node's.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "chain/chain_state.h"
#include "chain/testing/stake_chain.h"
#include "chain/testing/temp_dir.h"
#include "common/clock.h"
#include "common/mutex.h"
#include "node/votes/block_votes.h"
#include "node/votes/helper_node.h"
#include "node/votes/finality_intake.h"

namespace solvenby::votes_test {

inline const NetworkParams& regtest() { return NetworkParams::of(Network::regtest); }

class RecordingRelay final : public VoteRelay {
 public:
  struct Sent {
    Message message;
    std::optional<PeerNumber> leave_out;
  };
  void relay(const Message& m, std::optional<PeerNumber> leave_out) override {
    MutexLock lock(mutex);
    sent.push_back({m, leave_out});
  }
  template <class K>
  std::vector<Sent> of_kind() {
    MutexLock lock(mutex);
    std::vector<Sent> out;
    for (const Sent& s : sent) {
      if (s.message.get<K>()) out.push_back(s);
    }
    return out;
  }
  void clear() {
    MutexLock lock(mutex);
    sent.clear();
  }
  Mutex mutex;
  std::vector<Sent> sent;
};

// The voting key of one of the chain's stakers, signing as the wallet's
// helper key would; it signs nothing once wiped.
class TestKey final : public HelperKey {
 public:
  TestKey(const testing_stakes::Signer& signer, std::uint32_t n,
          std::shared_ptr<std::atomic<bool>> wiped = std::make_shared<std::atomic<bool>>(false))
      : signer_(signer), n_(n), key_(signer.key(n)), wiped_(std::move(wiped)) {}
  const PublicKey& public_key() const override { return key_; }
  std::optional<std::array<std::uint8_t, 64>> sign(const Hash256& hash) const override {
    if (*wiped_) return std::nullopt;
    return signer_.sign(n_, hash);
  }
  void wipe() override { *wiped_ = true; }

 private:
  const testing_stakes::Signer& signer_;
  std::uint32_t n_;
  PublicKey key_;
  std::shared_ptr<std::atomic<bool>> wiped_;
};

// Counts the times it is asked; agrees while `agree` is set.
struct CountingAllowance {
  int asked = 0;
  bool agree = true;
  Allowance fn() {
    return [this] {
      ++asked;
      return agree;
    };
  }
};

class VoteChain : public ::testing::Test {
 protected:
  // Five stakes, voting open from 140 on, finality on by 150.
  static inline const std::set<std::uint64_t> kStakeHeights{110, 115, 120, 125, 130};

  void SetUp() override {
    auto created = ChainState::create(dir.path() / "chain", regtest());
    ASSERT_TRUE(created) << created.error().debug();
    cs.emplace(std::move(*created));
    cs->set_move_hooks(chain_tip_hooks());
    chain.emplace(*cs);
    runner = [this](const std::function<void(ChainState&)>& f) {
      MutexLock lock(chain_mutex);
      f(*cs);
    };
    votes.emplace(runner, relay, clock);
    pools.emplace(regtest(), cs->genesis_id());
    intake.emplace(runner, *pools, relay, regtest(), cs->genesis_id());
  }

  void grow(std::uint64_t height) {
    while (cs->tip_height() < height) {
      chain_testing::StakeChain::Options o;
      o.stake = kStakeHeights.contains(cs->tip_height() + 1);
      auto r = chain->next(o);
      ASSERT_TRUE(r) << "height " << cs->tip_height() + 1 << ": " << r.error().debug();
    }
    set_clock_to_tip();
  }

  // The next block, carrying `carried` as its votes.
  Result<Hash256, ChainError> next_with(std::vector<Vote> carried,
                                        std::vector<Evidence> evidence = {}) {
    chain_testing::StakeChain::Options o;
    o.carried_votes = std::move(carried);
    o.evidence = std::move(evidence);
    MutexLock lock(chain_mutex);
    return chain->next(o);
  }

  // The next block, carrying the node's pending votes on the tip in draw
  // order, as a template takes them.
  Result<Hash256, ChainError> next_with_pending() {
    std::vector<Vote> ordered;
    {
      MutexLock lock(chain_mutex);
      auto context = votes->vote_context(*cs);
      if (!context) return std::unexpected(context.error());
      const std::vector<Vote> pending = votes->pending_on(cs->tip());
      if (context->voters) {
        for (const StakeEntry& s : *context->voters) {
          for (const Vote& v : pending) {
            if (v.stake == s.outpoint) ordered.push_back(v);
          }
        }
      }
    }
    return next_with(std::move(ordered));
  }

  void set_clock_to_tip() {
    const std::uint64_t t = cs->block_index().at(cs->tip()).header.time;
    if (clock.unix_seconds() < t) clock.advance(std::chrono::seconds(t - clock.unix_seconds()));
  }

  // The staker's vote on `block`, signed with its voting key.
  Vote signed_vote(const StakeEntry& stake, const Hash256& block, bool approve = true) const {
    Vote v;
    v.stake = stake.outpoint;
    v.block_id = block;
    v.approve = approve;
    v.signature =
        chain->signer().sign(chain->signer_of(stake.voting_key), v.sighash(regtest().magic));
    return v;
  }

  chain_testing::TempDir dir;
  std::optional<ChainState> cs;
  std::optional<chain_testing::StakeChain> chain;
  Mutex chain_mutex;
  ChainRunner runner;
  RecordingRelay relay;
  ManualClock clock{0};
  std::optional<BlockVotes> votes;
  std::optional<FinalityPools> pools;
  std::optional<FinalityIntake> intake;
};

}  // namespace solvenby::votes_test
