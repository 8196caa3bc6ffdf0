// The peer-to-peer table of a network: the magic that begins every frame,
// the default port and the DNS seeds (looked up in table order, always with
// the default port). Litecoin's rows are built in; the Bitcoin client hands
// its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "btc_sync/headers/pow_params.h"
#include "btc_sync/p2p/messages.h"

namespace solvenby::p2p {

struct NetworkTable {
  Magic magic{};
  std::uint16_t default_port = 0;
  std::vector<std::string> seeds;
};

// Litecoin: main fb c0 b6 db / 9333 / five seeds; test fd d2 c8 f1 / 19335 /
// three seeds; regtest fa bf b5 da / 19444 / none.
NetworkTable litecoin_network(LtcNetwork network);

}  // namespace solvenby::p2p
