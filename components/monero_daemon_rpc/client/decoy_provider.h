// What the decoy selection of a payment asks of the nodes in use: the
// output distribution below a block, and the outputs at a list of global
// indexes read with the daemon's own "unlocked" flag. The wallet implements
// it over its nodes; every answer is checked by the selection as well.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.h"
#include "monero_daemon_rpc/client/outputs.h"
#include "monero_daemon_rpc/daemon_error.h"

namespace solvenby::monero_daemon_rpc {

// A range of block heights: from `first` (included) to `end`, which is
// included or not; no end is an open range.
struct HeightRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> end;
  bool end_included = false;
  // The blocks below `end`, from the first block.
  static HeightRange below(std::uint64_t end) { return {0, end, false}; }
};

class DecoyProvider {
 public:
  virtual ~DecoyProvider() = default;
  // The block number up to which the provider serves.
  virtual std::uint64_t block_number() const = 0;
  // The cumulative RingCT output counts of the blocks in `range`, entry k
  // for block k.
  virtual Result<std::vector<std::uint64_t>, DaemonTransportError> output_distribution(HeightRange range) = 0;
  // Per index, in order: nothing when the output is locked (or its key is
  // no curve point), else its key and commitment. `first_request` is the
  // mark that take_first_request() gave right before this request.
  virtual Result<std::vector<std::optional<OutputKeys>>, DaemonTransportError> unlocked_outputs(
      const std::vector<std::uint64_t>& indexes, bool first_request) = 0;
  // The one-time first-request mark: true for the first request of an
  // attempt only (read and cleared in one atomic swap).
  virtual bool take_first_request() = 0;
};

}  // namespace solvenby::monero_daemon_rpc
