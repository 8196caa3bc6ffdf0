// The built-in seed peers. Only the test network has any; the main and
// regression-test networks answer an empty list, so no node ever dials
// another network's port. Names are resolved through the system's lookup
// (blocking); per entry the first IPv4 and the first IPv6 address are kept,
// IPv4 first, without repeats. Thread-safe.
#pragma once

#include <vector>

#include "consensus/rules/network_params.h"
#include "node/net/addresses.h"

namespace solvenby::seeds {

inline constexpr std::uint16_t kTestnetSeedPort = 29333;

std::vector<SocketAddress> resolve_seed_hosts(Network network, bool use_seeds);

}  // namespace solvenby::seeds
