// The types the app core and its services share: the mode, the locked
// refusal and the other shared sentences, the clocks, the chain source and
// the parts an AppCore is built from, and the feature slots' names. The
// services' headers include this one, never app_core.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app_core/context/coin_slots.h"  // FeatureSlot
#include "app_core/context/context_types.h"
#include "app_core/context/outside_services.h"
#include "app_core/mining/mining_control.h"
#include "app_core/text/small_checks.h"
#include "app_ports/chain_ports.h"
#include "common/clock.h"
#include "common/result.h"
#include "consensus/base/network_params.h"
#include "eth/rpc_client.h"
#include "http/http_client.h"
#include "miner/guards/machine_monitor.h"
#include "wallet_core/vault/keystore.h"
#include "xmr/monero_keys.h"
#include "xmr/node/monero_node.h"

namespace solvenby {

class Node;
class LightClient;
class PoolClient;    // miner/pool/pool_client.h
class SolTransport;  // sol/rpc.h
namespace app {
class GpuHeat;  // core/gpu_heat.h
}
class SeedResolver;

// Everything an AppCore is built from (AppCore::create).
struct AppCoreParts {
  AppMode mode = AppMode::full_node;
  ChainSource chain;
  const NetworkParams* params = nullptr;
  std::filesystem::path wallet_folder;  // "wallet" in the per-network data folder
  KdfParams kdf;                        // for new and re-keyed keystores
  std::shared_ptr<guards::MachineMonitor> machine_monitor;
  OutsideServices services;
  AppClocks clocks;
  // The GPU heat check of mining; none: this machine's cards and sensors.
  std::shared_ptr<app::GpuHeat> gpu_heat;
  // How mining reaches the miner (mining_control.h); empty doors are the
  // miner's own.
  app::MiningDoors mining;
  // The HTTP client of the outside services; none: one over the services
  // record's CA file (the system's roots without one).
  std::shared_ptr<const http::HttpClient> http;
  // The Solana and Ethereum clients' checks; an empty Solana check is
  // sol::is_signature_text, the Ethereum lookup stays empty until its
  // feature lands.
  app::CoinChecks coin_checks;
  // The Monero nodes asked when no own node is set; none: the built-in
  // public nodes of the network (app::public_xmr_nodes).
  std::function<std::vector<std::shared_ptr<xmr::MoneroNode>>(xmr::MoneroNetwork)> xmr_node_source;
  // The transport of each new Solana server set; none: HTTP over the
  // system's roots.
  std::function<std::unique_ptr<SolTransport>()> sol_transport;
  // Makes the transport of each Ethereum server set; none: HTTP over the
  // system roots (::solvenby::eth::HttpEthTransport).
  std::function<std::unique_ptr<::solvenby::eth::EthTransport>()> eth_transport;
};

namespace app_core_testing {
struct SessionAccess;  // session/tests/session_access.h
}  // namespace app_core_testing

namespace explorer {
class Source;
struct ExplorerBlocks;
struct ExplorerLookup;
struct ExplorerSummary;
struct LaneRate;
}  // namespace explorer

}  // namespace solvenby
