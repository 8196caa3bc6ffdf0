// "xmr.json", Monero's settings file in the wallet folder: the user's
// switch and where the scan of this wallet starts. The own-node keys of
// the file ("own_node", "own_node_waiting", "own_node_from") are ignored on
// reading and always written as null: the own node lives in the wallet's
// safety state. Read strictly (an unusable `start` makes the whole file
// unusable, giving the defaults: off, no start); written pretty by
// replacing the file whole through "xmr.json.tmp-<random>". Pure file
// work; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "contract/message.h"

namespace solvenby::app {

inline constexpr const char* kXmrSettingsFile = "xmr.json";

// Where the scan of the wallet with `address` starts: `chosen` by the user
// or by the tick; `reset` once the scan records were set aside and the scan
// began again from here.
struct XmrStart {
  std::string address;
  std::uint64_t height = 0;
  bool chosen = false;
  bool reset = false;
  bool operator==(const XmrStart&) const = default;
};

struct XmrSettings {
  bool enabled = false;
  std::optional<XmrStart> start;
  bool operator==(const XmrSettings&) const = default;

  // The start when it belongs to `address`.
  const XmrStart* start_of(const std::string& address) const {
    return start && start->address == address ? &*start : nullptr;
  }

  static XmrSettings load(const std::filesystem::path& wallet_folder);
  // "Could not save the XMR setting." when the file can't be written.
  static MessageOr<void> save(const XmrSettings& settings,
                                        const std::filesystem::path& wallet_folder);
};

}  // namespace solvenby::app
