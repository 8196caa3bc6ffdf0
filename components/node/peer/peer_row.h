// PeerRow: one line of the node's peer list, copied out of the peer table
// so its readers (discovery, the console, the app core) hold no lock.
#pragma once

#include <cstdint>

#include "common/socket_address.h"
#include "transport/noise.h"

namespace solvenby {

struct PeerRow {
  SocketAddress address;
  std::uint64_t number = 0;
  std::uint64_t height = 0;
  noise::PublicKey static_key{};
  std::uint32_t version = 0;
  bool inbound = false;
  bool client = false;
  bool second_role = false;
};

}  // namespace solvenby
