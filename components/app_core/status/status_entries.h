// The records of the app core's status entries: whether peers can reach the
// built-in node (Reachability) and the small status the front-end polls
// (AppStatus). Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "contract/json_writer.h"
#include "app_core/settings/preferences.h"

namespace solvenby::app {

struct Reachability {
  bool accepting = false;               // the node takes incoming connections
  std::optional<bool> reachable;        // what its probes found; none when not asked
  std::uint16_t port = 0;               // the network's peer port
  std::optional<bool> firewall_rule;    // filled only by the firewall command
  bool operator==(const Reachability&) const = default;
  void serialize(json::Writer& w) const;
};

struct AppStatus {
  std::string network;  // "mainnet", "testnet" or "regtest"
  bool wallet_exists = false;
  bool unlocked = false;
  bool backup_confirmed = false;  // false while locked
  Preferences preferences;
  bool family_available = false;  // any network but the main one
  std::string mode;               // "full" or "light"
  bool swaps_live = false;        // the network's chain takes the swaps' hash locks
  bool market_open = false;
  bool operator==(const AppStatus&) const = default;
};

// The network's name by its byte: 0 "mainnet", 1 "testnet", else "regtest".
std::string network_name(std::uint8_t network);

}  // namespace solvenby::app
