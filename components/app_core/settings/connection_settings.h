// How the wallet connects to the network, kept in "connection.json" in the
// per-network data folder (the folder that holds the "wallet" folder): the
// built-in full node or the light client, the nodes to connect to, whether
// other nodes may connect here, UPnP and the network statistics choice. The
// desktop shell reads it at start; a change takes effect at the next start.
//
// The file is the record as one JSON object in the pretty layout, keys in
// field order. "mode" is required; a missing "nodes" is empty, a missing
// "accept_connections" true, "upnp_off" false, "count_in_stats" false; keys of
// other names are skipped. Reading never fails: a missing, unreadable or
// damaged file, or one whose node list normalize() refuses, gives the
// defaults and is left alone. Saving replaces the file whole (temporary file
// and rename). No state beyond the file; all functions are pure or touch
// only that file, and may run on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/context/context_types.h"
#include "app_core/context/approval_gate.h"
#include "app_core/json/choice.h"
#include "common/json_reader.h"
#include "common/result.h"
#include "contract/json_writer.h"
#include "contract/message.h"

namespace solvenby::app {

enum class ConnectionMode : std::uint8_t { Full, Light };

inline constexpr std::array<std::string_view, 2> kConnectionModeNames{"full", "light"};
constexpr std::span<const std::string_view> choice_names(ConnectionMode) {
  return kConnectionModeNames;
}

inline constexpr std::string_view kConnectionFile = "connection.json";
inline constexpr contract::FixedMessage kConnectionSaveFailedSaid{"refusals.connectionSaveFailed"};
inline constexpr contract::FixedMessage kLightNeedsNodeSaid{"refusals.lightNeedsNode"};
inline constexpr std::size_t kMaxNodes = 16;
inline constexpr std::size_t kMaxNodeEntryBytes = 260;

struct ConnectionSettings {
  ConnectionMode mode = ConnectionMode::Full;
  std::vector<std::string> nodes;  // "host:port" or a socket address each
  bool accept_connections = true;
  bool upnp_off = false;
  // Off until asked for: the daily report goes only to seed servers, and
  // no seed server is built in yet.
  bool count_in_stats = false;

  // What folder/"connection.json" holds, normalized, or the defaults.
  static ConnectionSettings load(const std::filesystem::path& data_folder);

  // Normalizes `settings`, writes them over folder/"connection.json"
  // (creating the folder and its missing parents) and returns what was
  // written. Fails with normalize's refusal, the JSON writer's text, or
  // "Could not save the connection settings."; then nothing was written and
  // an existing file is unchanged.
  static MessageOr<ConnectionSettings> save(const ConnectionSettings& settings,
                                            const std::filesystem::path& data_folder);

  // The settings with the node list cleaned, the other fields unchanged.
  // Each entry is trimmed of white space and must be 1 to 260 bytes and
  // either a socket address (IPv4, or bracketed IPv6, with a port) or
  // host:port, split at the last ":", with a port of 1 to 65535 in decimal
  // digits (a leading "+" allowed) and a host of ASCII letters, digits, "-"
  // and ".", neither starting nor ending with "-" or ".". The first refused
  // entry ends the call: "\"<its first 64 characters>\" is not a node
  // address. Write it as host:port, for example 192.0.2.7:39333.". A repeat
  // of an earlier entry (byte for byte, after trimming) is dropped. Then
  // more than 16 entries give "List at most 16 nodes.", and an empty list in
  // light mode "Light mode needs at least one node to connect to.".
  static MessageOr<ConnectionSettings> normalize(ConnectionSettings settings);

  static json::Read<ConnectionSettings> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
  bool operator==(const ConnectionSettings&) const = default;
};

// What a change from the saved settings `old_settings` to the normalized
// `new_settings` must ask the user, or nothing when it may pass unasked.
// Nothing is asked when new equals old in mode, nodes (same entries, same
// order), accept_connections and upnp_off, or when new is the default
// connection (full mode, no nodes, accepting connections, UPnP on) and old
// is in full mode, unless saved nodes would be dropped; in those cases only
// turning count_in_stats on asks, with the statistics paragraph alone. Every
// other change asks with the paragraphs of the new mode and nodes, the
// incoming connections, the dropped nodes and the own-choice reminder, and
// the statistics paragraph when count_in_stats is turned on.
std::optional<ApprovalRequest> connection_change_request(const ConnectionSettings& old_settings,
                                                         const ConnectionSettings& new_settings);

}  // namespace solvenby::app
