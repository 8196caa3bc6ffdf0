// ExplorerPort: the chain as the app core's explorer and the history's
// vote figures read it: a source of active-chain facts handed to a caller's
// function (under the full node's chain lock, so one call sees one chain
// state; the light client locks its store per read, so a page may see its
// chain move between rows), and the vote tallies of stored blocks.
//
// Errors are values: each read fails with the source's sentence. Every
// operation may be called from any thread at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"

namespace solvenby::ports {

// The tip's height and the height up to which the chain is final.
struct ChainPosition {
  std::uint64_t tip = 0;
  std::uint64_t final_height = 0;
  bool operator==(const ChainPosition&) const = default;
};

// What a row needs of an active-chain block.
struct BlockFacts {
  Hash256 id{};
  std::uint8_t lane = 0;
  // The block came with a merged-mining proof; none where the source
  // cannot tell (the light client).
  std::optional<bool> merged;
  bool operator==(const BlockFacts&) const = default;
};

// How many of the votes a block carries approve its parent, of how many
// (each capped at 2^32 - 1).
struct VoteCount {
  std::uint32_t approve = 0;
  std::uint32_t of = 0;
  bool operator==(const VoteCount&) const = default;
};

class ExplorerSource {
 public:
  virtual ~ExplorerSource() = default;
  virtual bool light() const = 0;
  // A failing final-height read gives 0, not a failure.
  virtual Result<ChainPosition, std::string> position() const = 0;
  // The active block at `height`; none when there is none.
  virtual Result<std::optional<BlockFacts>, std::string> block_at(std::uint64_t height) const = 0;
  // The votes the active block at height + 1 carries, when it carries any;
  // none without such a block, and always from the light client.
  virtual Result<std::optional<VoteCount>, std::string> tally_after(
      std::uint64_t height) const = 0;
  // Whether the votes of the next active block reject the block `id` at
  // `height`.
  virtual Result<bool, std::string> rejected(std::uint64_t height, const Hash256& id) const = 0;
  // The height of `id` when the active chain holds it there; none else.
  virtual Result<std::optional<std::uint64_t>, std::string> active_height_of(
      const Hash256& id) const = 0;
};

class ExplorerPort {
 public:
  virtual ~ExplorerPort() = default;

  // Runs `f` over the source.
  virtual void explore(const std::function<void(const ExplorerSource&)>& f) = 0;
  // For each height below the tip, in order: (the height, the id of the
  // active block one above it), the block whose votes are about it; the
  // heights at or above the tip are left out. Empty from the light client.
  virtual std::vector<std::pair<std::uint64_t, Hash256>> next_block_ids(
      const std::vector<std::uint64_t>& heights) = 0;
  // The votes the stored block `id` carries; none for a block that is not
  // stored or carries no votes (and always from the light client).
  virtual Result<std::optional<VoteCount>, std::string> vote_tally(const Hash256& id) = 0;
};

}  // namespace solvenby::ports
