// WorkSource: the miner's door to work. The built-in node and the pool
// client each implement it; the miner engine takes its block templates from
// it and hands back what it finds, without knowing which one it talks to.
//
// MineError is a source's refusal of a template or a block: the lane cap
// (`Capped`, with the lane) or any other reason as a text (`Other`), with
// the block rule a template broke when the source's block check refused it.
//
// Thread-safety: every implementation must be callable from several threads
// at once (the engine's work thread and its hashing threads).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/pow_algo.h"
#include "consensus/block/block.h"

namespace solvenby {

struct MineError {
  // Stale: a solved block the node already holds, or stored off the main
  // chain because another block got there first; found work that came too
  // late, not a fault of the miner.
  enum class Kind { Capped, Stale, Other };

  Kind kind = Kind::Other;
  PowAlgo lane = PowAlgo::sha256d;  // Capped only
  std::string text;                 // Other only
  // Other only: the block rule the source's own block check found the
  // template breaking, when that is why it has none.
  std::optional<BlockError> rule;
  // Other only: the stake votes the source's next block still waits for on
  // its tip (found so far, of those needed), when that is why it has no
  // template: a wait the chain's rules ask for, no fault.
  struct VotesAwaited {
    std::uint64_t found = 0;
    std::uint64_t needed = 0;
    bool operator==(const VotesAwaited&) const = default;
  };
  std::optional<VotesAwaited> votes;

  static MineError capped(PowAlgo lane) { return {Kind::Capped, lane, {}, {}, {}}; }
  static MineError other(std::string text) {
    return {Kind::Other, PowAlgo::sha256d, std::move(text), {}, {}};
  }
  static MineError stale(std::string text) {
    return {Kind::Stale, PowAlgo::sha256d, std::move(text), {}, {}};
  }
  static MineError refused(std::string text, BlockError rule) {
    return {Kind::Other, PowAlgo::sha256d, std::move(text), std::move(rule), {}};
  }
  static MineError waiting_for_votes(std::string text, std::uint64_t found, std::uint64_t needed) {
    return {Kind::Other, PowAlgo::sha256d, std::move(text), {}, VotesAwaited{found, needed}};
  }

  bool is_capped() const { return kind == Kind::Capped; }
  bool is_stale() const { return kind == Kind::Stale; }

  // The sentence shown to the user (console, mining screen).
  std::string message() const {
    if (kind == Kind::Capped) {
      return "algorithm " + std::to_string(static_cast<unsigned>(lane)) +
             " has 40 of the last 100 blocks while the cap is in force; wait, or mine another";
    }
    return text;  // Stale and Other
  }
  bool operator==(const MineError&) const = default;
};

// A share target: a 256-bit number as 32 little-endian bytes.
using ShareTarget = std::array<std::uint8_t, 32>;

class WorkSource {
 public:
  virtual ~WorkSource() = default;

  // The id of the block that new work builds on, or why it is not known.
  virtual Result<Hash256, std::string> tip_id() = 0;
  // That block's height when the source knows it; none when it does not.
  virtual Result<std::optional<std::uint64_t>, std::string> tip_height() = 0;
  // A block to solve for `payout` on `lane`: header, transactions and body
  // lists, its proof of work not yet filled in.
  virtual Result<Block, MineError> block_template(const Hash256& payout, PowAlgo lane) = 0;
  // Hands in a solved block (or, for a pool, a share).
  virtual Result<void, MineError> submit_block(const Block& block) = 0;
  // The seed or epoch hash of the source's current job for the RandomX and
  // KawPoW lanes; none means the miner takes it from the block itself.
  virtual std::optional<Hash256> seed_hash(const Block& block) = 0;
  // A counter that changes when the source's work changes.
  virtual std::uint64_t work_generation() = 0;

  // Pool work only; the defaults are the node's answers (no share target,
  // nonces counted from 0), so solo mining is always block mode.
  //
  // The share target of the job `block` was made from: a found nonce whose
  // hash meets it is handed in as a share.
  virtual std::optional<ShareTarget> share_target(const Block& /*block*/) { return std::nullopt; }
  // The value whose high bits every nonce of this link must carry.
  virtual std::uint64_t nonce_base() { return 0; }
};

}  // namespace solvenby
