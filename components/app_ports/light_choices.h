// LightChoicesPort: what only the light client asks of the user, and what
// it shows about the branch it follows: the nodes that showed a new key
// and the pin of one, the branch waiting for approval and its approval,
// and how the followed branch was checked. A full node has none of it.
//
// Errors are values: a store read that fails gives the light client's
// sentence. Every operation may be called from any thread; each takes the
// light client's locks only while it runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"

namespace solvenby::ports {

// How the light client checked the branch it follows.
struct BranchCheck {
  // Blocks above the release checkpoint were taken on proof of work alone,
  // from this height on.
  std::optional<std::uint64_t> work_only_from;
  bool work_only = false;
  enum class Branch : std::uint8_t { up_to_date, heavier_pending, needs_approval };
  Branch branch = Branch::up_to_date;
  std::uint64_t pending_height = 0;  // heavier_pending: the branch's height
  // needs_approval: the branch waiting for the user.
  Hash256 fork_id{};
  std::uint64_t fork_height = 0;
  Hash256 tip_id{};
  std::uint64_t tip_height = 0;
  bool too_deep = false;     // else too far past the split
  std::uint64_t blocks = 0;  // blocks of the followed chain it would replace
  std::optional<std::uint64_t> upgrade_from;
  bool checkpoint_outdated = false;
  std::optional<std::uint64_t> started_from;
  bool operator==(const BranchCheck&) const = default;
};

class LightChoicesPort {
 public:
  virtual ~LightChoicesPort() = default;

  // The branch check at Unix time `now`.
  virtual Result<BranchCheck, std::string> branch_check(std::uint64_t now) = 0;
  // The configured nodes that showed another key, with that key.
  virtual std::vector<std::pair<std::string, std::array<std::uint8_t, 32>>> key_mismatches() = 0;
  // Pins `key` for `node`: true when it was the key the node still shows.
  virtual Result<bool, std::string> accept_node_key(const std::string& node,
                                                    const std::array<std::uint8_t, 32>& key) = 0;
  // The split of the branch waiting for approval; none while none waits.
  virtual std::optional<Hash256> waiting_fork() = 0;
  // Follows the branch from `fork` to `tip`.
  virtual void approve_fork(const Hash256& fork, const Hash256& tip) = 0;
};

}  // namespace solvenby::ports
