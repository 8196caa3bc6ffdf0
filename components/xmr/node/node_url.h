// The user's own Monero node: the checks its address must pass, each with
// its sentence, and the node made from a checked address. Plain http is for
// a node on this computer only (common's local-host rule). Pure functions
// apart from making the node.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "xmr/node/monero_node.h"

namespace solvenby::xmr::node {

inline constexpr std::size_t kMaxNodeUrl = 200;

struct NodeUrlError {
  enum class Kind : std::uint8_t { Empty, TooLong, NotHttp, HasUserInfo, PlainHttpNotLocal, Invalid };
  Kind kind = Kind::Empty;
  std::string detail;  // Invalid only
  std::string message() const;
  bool operator==(const NodeUrlError&) const = default;
};

// The trimmed address as written, trailing "/" removed; or why it is refused.
Result<std::string, NodeUrlError> check_node_url(std::string_view text);

// The own node ("your own node", own, reached without pins) of a checked
// address; the refusal's sentence otherwise. `genesis` is the network's
// block 0, checked when the node's client opens.
Result<std::shared_ptr<MoneroDaemonNode>, std::string> own_node_from_url(std::string_view text,
                                                                         const xmr_tx::Hash32& genesis);

}  // namespace solvenby::xmr::node
