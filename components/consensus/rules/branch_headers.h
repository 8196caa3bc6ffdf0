// Checks of a run of headers that leaves the known chain at a fork point,
// one header at a time and before any of them is stored: the bounded view
// of such a branch, its native RandomX seed, the header and proof-of-work
// checks of the branch's next header, and the hook object through which
// header presync puts off the RandomX hashing of a run.
//
// A BranchView is a plain value owned by its caller; a failed check leaves
// it as it was. Nothing here touches stored data. Functions are pure apart
// from the hooks passed in and safe from any thread the hooks allow.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "common/uint256.h"
#include "consensus/base/consensus_errors.h"
#include "consensus/base/network_params.h"
#include "consensus/block/block.h"
#include "consensus/pow/pow.h"
#include "consensus/pow/pow_hooks.h"
#include "consensus/pow/randomx_seeds.h"
#include "consensus/pow/retarget.h"

namespace solvenby {

struct BranchView {
  static constexpr std::size_t kRecent = 11;

  MultiState state;               // after the branch's tip; next_height = tip_height + 1
  std::vector<LaneEntry> recent;  // the last 11 headers' entries, oldest first
  std::uint64_t fork_height = 0;
  BlockHeader tip_header;  // at first the fork point's
  Hash256 tip_id{};
  std::uint64_t tip_height = 0;
  std::map<std::uint64_t, Hash256> seed_ids;  // branch blocks at multiples of 2,048
  U512 total_work{};                          // counted work of the headers added
  std::uint64_t header_count = 0;             // headers added

  // A view at the fork point: `recent` is cut to its last 11 entries, the
  // rest is taken as given; no headers added yet.
  BranchView(const BlockHeader& fork_header, const Hash256& fork_id, std::uint64_t fork_height,
             MultiState state_at_fork, std::span<const LaneEntry> recent_to_fork);

  bool operator==(const BranchView&) const = default;
};

namespace branch {

// The native RandomX seed for the height after the view's tip: the branch's
// own seed id when the seed height lies above the fork, else the known
// chain's id from `ids`. Error: PowEngine("a native seed below the fork is
// unknown") when neither has it.
Result<Hash256, BlockError> native_seed(const BranchView& view, const BlockIdSource& ids);

// Checks `header` as the branch's next header and, on success, adds it to
// the view and answers the work it counts. `proof_hash` is the hash of the
// header's proof (for its id). Errors: the native seed's, pow::check_header's
// and the lane state's, unchanged; PowEngine when the view's lane state is
// not at its tip's next height. On any error the view is unchanged.
Result<U256, BlockError> check_header(BranchView& view, const BlockHeader& header,
                                      const Hash256& proof_hash, std::uint64_t now,
                                      const NetworkParams& params, const BlockIdSource& ids);

// The proof-of-work check of `header` with `proof` as the branch's next
// header: pow::check_header_pow at the tip's next height with the branch's
// native seed and the view's seed state. Needs the view from before the
// header was added; does not change it.
Result<PowResult, BlockError> check_pow(const BranchView& view, const BlockHeader& header,
                                        const PowProof& proof, const NetworkParams& params,
                                        PowHooks& hooks, const BlockIdSource& ids);

}  // namespace branch

// A RandomX check put off for later: the RandomX hash of `input` under
// `seed`, read little-endian, must not exceed `target`.
struct DeferredRandomxCheck {
  Bytes input;  // a native header's 217 bytes or a Monero parent's hashing blob
  Hash256 seed{};
  U256 target{};
  Hash256 block_id{};  // the header whose proof this is
  bool operator==(const DeferredRandomxCheck&) const = default;
};

namespace presync {

// scrypt hashes of native scrypt headers made ahead of their checks, a
// batch at a time, so that the header check of each finds its hash made.
// Holds one batch. Not thread-safe.
class ScryptAhead {
 public:
  // The headers a batch takes: one full group of the widest vector core.
  static constexpr std::size_t kBatch = 8;

  // Hashes `inputs` (at most kBatch encodings) together, in place of the
  // batch held before.
  void hash(std::vector<Bytes> inputs);
  // The hash of `input` when the batch held has it.
  std::optional<Hash256> find(ByteView input) const;

 private:
  std::vector<Bytes> inputs_;
  std::vector<Hash256> hashes_;  // hashes_[i] of inputs_[i]
};

// Hooks that answer RandomX machines and KawPoW contexts from `engines`
// (the caller's engine caches) but hash no RandomX proof: each RandomX
// check is appended to `checks` with the block id set before the header's
// check, and answered as passed without a hash. Lanes 0, 1 and 3 are still
// checked in full; a scrypt hash comes from the ScryptAhead set, when it
// has it, else from `engines`. Not thread-safe; one per presync run.
class DeferringHooks : public PowHooks {
 public:
  DeferringHooks(PowHooks& engines, std::vector<DeferredRandomxCheck>& checks)
      : engines_(engines), checks_(checks) {}

  // The id of the header whose check comes next.
  void set_block_id(const Hash256& id) { block_id_ = id; }
  const Hash256& block_id() const { return block_id_; }
  std::vector<DeferredRandomxCheck>& checks() { return checks_; }
  // scrypt hashes made ahead, looked up before hashing; none by default.
  // `ahead` must outlive the hooks' use.
  void set_scrypt_ahead(const ScryptAhead* ahead) { scrypt_ahead_ = ahead; }

  Result<std::shared_ptr<RandomxMachine>, BlockError> randomx_machine(
      const Hash256& seed) override {
    return engines_.randomx_machine(seed);
  }
  Result<PowResult, BlockError> randomx_check(const Hash256& seed, ByteView input,
                                              const U256& target) override;
  Hash256 scrypt_hash(ByteView input) override;
  Result<std::shared_ptr<const KawpowContext>, BlockError> kawpow_context(
      std::uint64_t epoch) override {
    return engines_.kawpow_context(epoch);
  }
  Result<Hash256, std::string> kawpow_hash_from_mix(std::uint64_t height,
                                                    const Hash256& header_hash, const Hash256& mix,
                                                    std::uint64_t nonce) override {
    return engines_.kawpow_hash_from_mix(height, header_hash, mix, nonce);
  }

 private:
  PowHooks& engines_;
  std::vector<DeferredRandomxCheck>& checks_;
  Hash256 block_id_{};
  const ScryptAhead* scrypt_ahead_ = nullptr;
};

// Appends {a copy of input, seed, target, the hooks' block id} to the hooks'
// list and answers success without a hash. Never fails.
Result<PowResult, BlockError> deferred_randomx_check(DeferringHooks& hooks, const Hash256& seed,
                                                     ByteView input, const U256& target);

// True when the list's last record carries `block_id`: that header's
// RandomX check was deferred and still has to be run.
bool was_deferred(const std::vector<DeferredRandomxCheck>& checks, const Hash256& block_id);

// Runs a deferred check with a RandomX machine from `engines`: the hash, or
// InsufficientWork, or the machine's PowEngine error.
Result<Hash256, BlockError> run_deferred(const DeferredRandomxCheck& check, PowHooks& engines);

}  // namespace presync
}  // namespace solvenby
