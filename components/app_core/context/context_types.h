// The shared vocabulary of the app core's floors: the mode, the locked
// refusal and the other shared sentences, the clocks and the chain source.
// Every service may include it; it names no service.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "app_ports/chain_ports.h"
#include "common/clock.h"
#include "common/result.h"
#include "contract/message.h"

namespace solvenby {

enum class AppMode : std::uint8_t { full_node = 0, light = 1 };

// The refusals as messages, each by its phrase's key, for an operation that fails with one.
inline constexpr contract::FixedMessage kWalletLockedSaid{"refusals.walletLocked"};
inline constexpr contract::FixedMessage kWrongPasswordSaid{"refusals.wrongPassword"};
inline constexpr contract::FixedMessage kKeystoreNotReplacedSaid{"refusals.keystoreNotReplaced"};
inline constexpr contract::FixedMessage kNeedsFullNodeSaid{"refusals.needsFullNode"};
// What reads the chain answers when the chain source can't be read (a core
// made over doubles holds none).
inline constexpr contract::FixedMessage kChainUnreadableSaid{"refusals.chainUnreadable"};
inline constexpr contract::FixedMessage kCannotSaveSaid{"refusals.cannotSave"};
inline constexpr contract::FixedMessage kConnectionNotApprovedSaid{"refusals.connectionNotApproved"};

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

// Whether T is a Result that fails with a message, or with words (the
// services' with_* helpers answer the locked refusal through them).
namespace app_core_detail {
template <class T>
struct MessageResult : std::false_type {};
template <class T>
struct MessageResult<MessageOr<T>> : std::true_type {};
template <class T>
struct WordsResult : std::false_type {};
template <class T>
struct WordsResult<Result<T, std::string>> : std::true_type {};
}  // namespace app_core_detail

namespace app {
// The per-network data folder of a wallet folder: the folder above it
// ("data/wallet" and "data/wallet/" give "data"), or the folder itself when
// it has none.
inline std::filesystem::path data_folder_of(const std::filesystem::path& wallet_folder) {
  std::filesystem::path folder = wallet_folder;
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  std::filesystem::path parent = folder.parent_path();
  return parent.empty() ? wallet_folder : parent;
}
}  // namespace app

}  // namespace solvenby
