// Finality committees and the checks of one attestation against a finality
// state and the chain that includes it, with the justification step that
// turns a boundary's marks into a new justified checkpoint.
//
// The chain is reached through FfgChainView (block id and draw seed at a
// height of the branch being checked); committees through a
// CommitteeProvider. The node and the light client pass their own; the rules
// are the same, so there is one function for both.
//
// Attestation checks return the first broken rule as
// BlockError::BadFinalityData with a fixed text; a failed check leaves the
// state unmarked. Everything else never fails. All functions are pure apart
// from the marks check_block_attestation sets on the state it is given, and
// are safe to call from many threads on distinct states; the views and
// providers passed in are only read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"
#include "consensus/finality/attestation.h"
#include "consensus/finality/ffg_state.h"
#include "consensus/primitives/chunked_list.h"

namespace solvenby {

// What the finality rules need of the chain being checked.
class FfgChainView {
 public:
  virtual ~FfgChainView() = default;
  // The id of the block at `height`; none above the tip or when unknown.
  virtual std::optional<Hash256> block_id_at(std::uint64_t height) const = 0;
  // The draw seed (work hash) recorded for the block at `height`; none when
  // unknown.
  virtual std::optional<Hash256> draw_seed_at(std::uint64_t height) const = 0;
};

// Committees of an epoch: committee i is a list of validator indices.
using EpochCommittees = std::vector<std::vector<std::uint32_t>>;

// (target epoch, committee index) -> the committee's validator indices.
class CommitteeProvider {
 public:
  virtual ~CommitteeProvider() = default;
  // Nullptr when the provider has no committees for that epoch or index.
  virtual const std::vector<std::uint32_t>* committee(std::uint64_t epoch,
                                                      std::uint32_t index) const = 0;
};

// A provider that holds computed committees per epoch.
class CommitteeTable : public CommitteeProvider {
 public:
  void set(std::uint64_t epoch, EpochCommittees committees) {
    epochs_[epoch] = std::move(committees);
  }
  const std::vector<std::uint32_t>* committee(std::uint64_t epoch,
                                              std::uint32_t index) const override;

 private:
  std::map<std::uint64_t, EpochCommittees> epochs_;
};

// A justified checkpoint and the justification bits that go with it.
struct JustificationResult {
  Checkpoint justified;
  std::uint8_t bits = 0;
  bool operator==(const JustificationResult&) const = default;
};

namespace ffg_state {

// The position `index` moves to among `count` items under `seed`: the
// swap-or-not shuffle with 90 rounds of SHA-256. `index` must be below
// `count`; a count of 0 gives 0.
std::uint64_t shuffle(std::uint64_t index, std::uint64_t count, const Hash256& seed);

// tagged_hash("SLVB/ffg/seed", draw seed of block (E - 1) * L || u64 E);
// none for epoch 0 or an unknown block.
std::optional<Hash256> committee_seed(const NetworkParams& params, std::uint64_t epoch,
                                      const FfgChainView& chain);

// The epoch_length - committee_offset committees of epoch E: the validators
// with weight in E, shuffled and cut into near-equal runs (some empty when
// there are fewer validators than committees).
EpochCommittees committees(const NetworkParams& params, const FfgState& state, std::uint64_t epoch,
                           const Hash256& seed);

// Checks one attestation for inclusion at height h and returns the indices
// of its signers in bit order. `genesis_id` is the network's genesis block
// id (it enters the signed message). With `verify_signature` clear the
// signature is not examined. Texts, in check order: "attestation for another
// epoch", "attestation slot isn't its committee's", "attestation outside its
// inclusion window", "attestation target isn't this chain's checkpoint",
// "attestation source isn't the justified checkpoint", "no committees for
// the target", "attestation bits the wrong length", "attestation bits
// padded with ones", "attestation with no bit set", "a committee names an
// unknown validator", "attestation signature".
Result<std::vector<std::uint32_t>, BlockError> check_attestation(
    const FfgState& state, const NetworkParams& params, const Hash256& genesis_id,
    std::uint64_t height, const Attestation& attestation, const FfgChainView& chain,
    const CommitteeProvider& committees, bool verify_signature);

// check_attestation, then on success adds mark 0x02 (target in the including
// height's epoch) or 0x01 (the epoch before) to every signer. The light
// client uses the same call.
Result<std::vector<std::uint32_t>, BlockError> check_block_attestation(
    FfgState& state, const NetworkParams& params, const Hash256& genesis_id, std::uint64_t height,
    const Attestation& attestation, const FfgChainView& chain, const CommitteeProvider& committees,
    bool verify_signature);

// The light client's names for the same rules: its chain view is the branch
// being checked over its store.
inline std::optional<Hash256> committee_seed_light(const NetworkParams& params, std::uint64_t epoch,
                                                   const FfgChainView& chain) {
  return committee_seed(params, epoch, chain);
}
inline Result<std::vector<std::uint32_t>, BlockError> check_attestation_light(
    FfgState& state, const NetworkParams& params, const Hash256& genesis_id, std::uint64_t height,
    const Attestation& attestation, const FfgChainView& chain, const CommitteeProvider& committees,
    bool verify_signature) {
  return check_block_attestation(state, params, genesis_id, height, attestation, chain, committees,
                                 verify_signature);
}

// The justified checkpoint and bits the state would have after the boundary
// into epoch `a`; the state is not changed.
JustificationResult justification_step(const FfgState& state, const NetworkParams& params,
                                       std::uint64_t a, const FfgChainView& chain);

// justification_step for the epoch after the tip's: what fork choice ranks
// tips by.
JustificationResult prospective_justified(const FfgState& state, const NetworkParams& params,
                                          std::uint64_t tip_height, const FfgChainView& chain);

}  // namespace ffg_state
}  // namespace solvenby
