// What the node's vote code needs of the node around it: the chain lock
// (ChainRunner, node/mempool/work_service.h) and the fan-out of one message
// to the connected peers. Small so that the node can hand in itself and
// tests a recording fake.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "wire/message.h"

namespace solvenby {

// The number the node gives a registered peer.
using PeerNumber = std::uint64_t;

class VoteRelay {
 public:
  virtual ~VoteRelay() = default;
  // Passes `m` on to every connected peer but `leave_out`. Called with no
  // lock of the vote code held; must not block on the peers.
  virtual void relay(const Message& m, std::optional<PeerNumber> leave_out) = 0;
};

// Whether a peer may have the node do one more piece of costly work for it
// (a signature check of a vote off the tip's rules, a check of evidence).
// Asked at most once per item; the node's own items pass one that agrees.
using Allowance = std::function<bool()>;

}  // namespace solvenby
