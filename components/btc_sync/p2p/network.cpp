/*
 * Picks the built-in table of a Litecoin network with one switch and builds it afresh, by value,
 * on each call.
 */
#include "btc_sync/p2p/network.h"

namespace solvenby::p2p {

NetworkTable litecoin_network(LtcNetwork network) {
  switch (network) {
    case LtcNetwork::Main:
      return {{0xfb, 0xc0, 0xb6, 0xdb},
              9333,
              {"seed-a.litecoin.loshan.co.uk", "dnsseed.thrasher.io", "dnsseed.litecointools.com",
               "dnsseed.litecoinpool.org", "dnsseed.koin-project.com"}};
    case LtcNetwork::Test:
      return {{0xfd, 0xd2, 0xc8, 0xf1},
              19335,
              {"testnet-seed.litecointools.com", "seed-b.litecoin.loshan.co.uk",
               "dnsseed-testnet.thrasher.io"}};
    // Leaves for the last return, which also covers a value outside the enum.
    case LtcNetwork::Regtest:
      break;
  }
  return {{0xfa, 0xbf, 0xb5, 0xda}, 19444, {}};
}

}  // namespace solvenby::p2p
