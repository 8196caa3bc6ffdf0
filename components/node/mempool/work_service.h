// The mining work service: templates for outside miners, merged mining and
// the built-in miner, the merged-mining templates issued and not yet
// solved, and the submission of solved blocks with the outcome in words.
//
// Inputs are gathered in lock order: the stake votes for the tip first (no
// lock), then under the chain lock the attestations and evidence for the
// next block, then under the pool lock the template itself. The issued
// merged-mining templates have a lock of their own, taken last (after the
// chain lock, and after the pool lock were both held); a submission holds it
// only to read and to remove an entry, never while the block is accepted
// (acceptance takes the chain lock).
//
// The finality pools and block acceptance are reached through FinalityInputs
// and BlockAcceptor, so that the node's pools and its acceptance path plug in
// where they live.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "chain/chain_state.h"
#include "common/clock.h"
#include "common/mutex.h"
#include "node/mempool/block_template.h"
#include "node/mempool/mempool_submit.h"
#include "work_api/work_source.h"

namespace solvenby {

// Runs f(ChainState&) under the node's chain lock.
using ChainRunner = std::function<void(const std::function<void(ChainState&)>&)>;

// What the finality pools hand a template. tip_votes is called with no lock
// held; the other two with the chain lock held.
class FinalityInputs {
 public:
  virtual ~FinalityInputs() = default;
  virtual std::vector<Vote> tip_votes() = 0;
  virtual std::vector<Attestation> attestations_for_block(const ChainState& chain) = 0;
  virtual std::vector<Evidence> evidence_for_template(const ChainState& chain) = 0;
  // A vote the block check refused in a template: the pool lets it go, so
  // that no later template carries it again. Called with the chain lock
  // held.
  virtual void drop_vote(const Vote&) {}
  // Evidence the block check refused in a template on `tip`: the pool ranks
  // it last, as evidence found inadmissible there. Called with the chain
  // lock held.
  virtual void drop_evidence(const Hash256& /*tip*/, const std::vector<Evidence>&) {}
  // An attestation the block check refused in a template: the pool lets
  // its votes go, so that no later template on this tip carries it again.
  // Called with the chain lock held.
  virtual void drop_attestation(const Attestation&) {}
};

// No votes, attestations or evidence: a node without finality pools.
class NoFinalityInputs final : public FinalityInputs {
 public:
  std::vector<Vote> tip_votes() override { return {}; }
  std::vector<Attestation> attestations_for_block(const ChainState&) override { return {}; }
  std::vector<Evidence> evidence_for_template(const ChainState&) override { return {}; }
};

// What block acceptance made of a block handed in without a peer.
enum class AcceptOutcome { Connected, StoredNotActive, AlreadyKnown };
using BlockAcceptor = std::function<Result<AcceptOutcome, ChainError>(const Block&)>;

struct IssuedAuxTemplate {
  Block block;
  Hash256 payout{};
};

class WorkService {
 public:
  static constexpr std::size_t kPerPayout = 16;
  static constexpr std::size_t kIssuedLimit = 48;

  WorkService(ChainRunner chain, LockedMempool& pool, FinalityInputs& inputs,
              BlockAcceptor accept, const WallClock& wall)
      : chain_(std::move(chain)),
        pool_(pool),
        inputs_(inputs),
        accept_(std::move(accept)),
        wall_(wall) {}

  // The lane cap comes back as MineError::capped, any other refusal as its
  // text.
  Result<Block, MineError> block_template(const Hash256& payout, std::uint8_t algo)
      EXCLUDES(issued_mutex_);
  // block_template on the SHA-256d lane.
  Result<Block, MineError> template_for_address(const Hash256& payout);
  // A merged-mining template (SHA-256d and Scrypt only), kept until the tip
  // changes or it is submitted; with the block's height.
  Result<std::pair<Block, std::uint64_t>, std::string> aux_block_template(const Hash256& payout,
                                                                          std::uint8_t algo)
      EXCLUDES(issued_mutex_);
  // The issued template under `header_hash` with `proof` as its proof of
  // work, submitted; the entry leaves on success only.
  Result<void, std::string> submit_aux_block(const Hash256& header_hash, PowProof proof)
      EXCLUDES(issued_mutex_);
  Result<void, std::string> submit_block(const Block& block);
  // The same for the miner: a block the node already holds, or one stored
  // off the main chain, comes back as MineError::stale; one the block check
  // refuses as MineError::refused with the broken rule.
  Result<void, MineError> submit_mined(const Block& block);

  // Where the service says what it dropped from a template the block check
  // refused, and a refusal it could not trace (the node's log; stderr
  // unless set). Set before the service is shared.
  void set_log(std::function<void(const std::string&)> log) { log_ = std::move(log); }

  // The issued templates' header hashes with their payout locks.
  std::vector<std::pair<Hash256, Hash256>> issued() EXCLUDES(issued_mutex_);
  Hash256 tip_id();

 private:
  // A template on the tip that the block check (proof of work left out)
  // takes. Each refusal traced to one item drops it (a transaction with
  // whatever spends it from the pool, a vote from `votes` and the vote
  // pool, an attestation from this template and its pool, evidence from
  // this template and its pool; finality data traced to no one item all
  // leaves this template) and builds
  // again, saying so in the log; a refusal traced to nothing is an error
  // naming the rule, said in the log as well.
  Result<Block, MinerError> build(ChainState& chain, std::vector<Vote>& votes,
                                  const Hash256& payout, std::uint8_t algo)
      EXCLUDES(issued_mutex_);
  // The most rebuilds of one template; past them the refusal is an error.
  static constexpr std::size_t kRebuilds = 16;

  ChainRunner chain_;
  LockedMempool& pool_;
  FinalityInputs& inputs_;
  BlockAcceptor accept_;
  const WallClock& wall_;
  std::function<void(const std::string&)> log_;
  Mutex issued_mutex_ ACQUIRED_AFTER(pool_.mutex);
  std::map<Hash256, IssuedAuxTemplate> issued_ GUARDED_BY(issued_mutex_);
};

// The miner's work source over the node: templates and submissions go
// through the work service; the height, seed hash and work generation are
// the node's fixed answers (none, none, 0).
class NodeWorkSource final : public WorkSource {
 public:
  explicit NodeWorkSource(WorkService& work) : work_(work) {}
  Result<Hash256, std::string> tip_id() override { return work_.tip_id(); }
  Result<std::optional<std::uint64_t>, std::string> tip_height() override {
    return std::optional<std::uint64_t>();
  }
  Result<Block, MineError> block_template(const Hash256& payout, PowAlgo lane) override {
    return work_.block_template(payout, static_cast<std::uint8_t>(lane));
  }
  Result<void, MineError> submit_block(const Block& block) override;
  std::optional<Hash256> seed_hash(const Block&) override { return std::nullopt; }
  std::uint64_t work_generation() override { return 0; }

 private:
  WorkService& work_;
};

}  // namespace solvenby
