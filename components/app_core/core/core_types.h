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

#include "app_core/mining/mining_control.h"
#include "app_core/core/outside_services.h"
#include "app_core/text/small_checks.h"
#include "app_ports/chain_ports.h"
#include "common/clock.h"
#include "common/result.h"
#include "consensus/base/network_params.h"
#include "http/http_client.h"
#include "miner/guards/machine_monitor.h"
#include "wallet_core/vault/keystore.h"
#include "eth/rpc_client.h"
#include "xmr/monero_keys.h"
#include "xmr/node/monero_node.h"

namespace solvenby {

class Node;
class LightClient;
class PoolClient;  // miner/pool/pool_client.h
class SolTransport;  // sol/rpc.h
namespace app {
class GpuHeat;  // core/gpu_heat.h
}
class SeedResolver;

enum class AppMode : std::uint8_t { full_node = 0, light = 1 };

// The shared refusal of every function that needs the open wallet.
inline constexpr std::string_view kWalletLocked =
    "The wallet is locked. Enter your password to open it.";

// change_password's answers to a wrong current password and to a keystore
// file that could not be replaced.
inline constexpr std::string_view kWrongPassword = "That password is not right.";
inline constexpr std::string_view kKeystoreNotReplaced =
    "The wallet file couldn't be replaced: another program may have it open (a backup or sync "
    "program). Your old password still works; try again in a moment.";

// The refusal of what only a full node does, asked in light mode.
inline constexpr std::string_view kNeedsFullNode =
    "This needs full-node mode. You can switch in Settings, under Connection.";

// A chain whose tip is older than this many seconds (one more) has not
// moved: sends wait, the overview and the signing pass say so.
inline constexpr std::uint64_t kStaleAfter = 1'800;

// A file the user chose a place for could not be written there.
inline constexpr std::string_view kCannotSaveText =
    "The file could not be saved there. Try another folder.";

// The refusal of a connection change the user declined.
inline constexpr std::string_view kConnectionNotApproved =
    "You didn't approve it, so the settings weren't changed.";

// Where the app core reads the time; both must outlive the AppCore.
struct AppClocks {
  const Clock* clock = nullptr;     // monotonic: pauses, deadlines, ages
  const WallClock* wall = nullptr;  // Unix seconds: what is stored or shown
};

// The chain source as the app core holds it: its doors, the owner that
// keeps the source and the doors alive as long as the AppCore, and its
// kind, published once by whoever opens the core over it (AppCoreParts's
// mode). The services ask the source what it offers, or for a door that is
// null where it offers none; the kind itself is read only where it is what
// they show.
struct ChainSource {
  std::shared_ptr<void> owner;
  ports::ChainPorts ports;
  AppMode kind = AppMode::full_node;

  // The built-in full node keeps the chain itself: its own block index
  // (recent blocks can be searched, no block is left uncertain, it catches
  // up with its peers on its own) and its own balance check.
  bool keeps_chain() const { return kind == AppMode::full_node; }
  // Its own peer table: it accepts connections (reachability), lists its
  // peers one by one, and has a key and a pending pool of its own.
  bool keeps_peer_table() const { return kind == AppMode::full_node; }
  // The light client reaches the chain only through the nodes it is
  // connected to: with none it is offline on every network.
  bool through_nodes() const { return kind == AppMode::light; }
  // Stakes, block votes, finality signing and the helper node.
  bool offers_staking() const { return kind == AppMode::full_node; }
  // Block templates for mining without a pool.
  bool offers_mining_work() const { return kind == AppMode::full_node; }
  // The light client's own decisions about its nodes: pinned node keys
  // and forks set aside.
  bool offers_node_decisions() const { return kind == AppMode::light; }

  // The doors that exist only where the source offers what they reach;
  // null otherwise, and null where a core over doubles was given none.
  ports::VotePort* votes() const { return offers_staking() ? ports.votes : nullptr; }
  ports::ConsolePort* console() const { return keeps_chain() ? ports.console : nullptr; }
  ports::ExplorerPort* explorer() const { return keeps_chain() ? ports.explorer : nullptr; }
  ports::MiningPort* mining_work() const { return offers_mining_work() ? ports.mining : nullptr; }

  // The kind as the status records show it.
  const char* kind_text() const { return kind == AppMode::full_node ? "full" : "light"; }
};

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

// The coins and the features whose state AppCore::slot_filled tells; the
// first five are the coins, in the order of the coins' array (coins.h).
enum class FeatureSlot {
  bitcoin,
  litecoin,
  monero,
  solana,
  ethereum,
  chat,
  swap_book,
  board,  // the swap board's cache, made the first time it is used
  market,
};

namespace app_core_testing {
struct CoinStandIns;  // testing/coin_stand_ins.h
struct SessionAccess;  // session/tests/session_access.h
}

namespace explorer {
class Source;
struct ExplorerBlocks;
struct ExplorerLookup;
struct ExplorerSummary;
struct LaneRate;
}  // namespace explorer

namespace app_core_detail {
template <class T>
struct TextResult : std::false_type {};
template <class T>
struct TextResult<Result<T, std::string>> : std::true_type {};
}  // namespace app_core_detail

}  // namespace solvenby
