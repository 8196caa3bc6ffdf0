// The twin coins' settings files in the wallet folder: "btc.json"
// {enabled, keep_in_tray} and "ltc.json" {enabled}. Written pretty (two
// blanks, keys in that order, no line feed at the end) by replacing the
// file whole, so a cut write leaves the old settings rather than a torn
// file that would read as the coin turned off. Read strictly; a missing,
// unreadable or malformed file gives the defaults (all false), silently.
// Pure file I/O; any thread.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "contract/message.h"

namespace solvenby::app {

struct BtcSettings {
  bool enabled = false;
  // Closing the window hides it and keeps the program running (the
  // shell's window-close handler reads it).
  bool keep_in_tray = false;
  bool operator==(const BtcSettings&) const = default;

  static BtcSettings load(const std::filesystem::path& wallet_folder);
  // "Could not save the Bitcoin settings." when the file can't be written.
  static MessageOr<void> save(const std::filesystem::path& wallet_folder,
                                        const BtcSettings& settings);
};

struct LtcSettings {
  bool enabled = false;
  bool operator==(const LtcSettings&) const = default;

  static LtcSettings load(const std::filesystem::path& wallet_folder);
  // "Could not save the Litecoin setting." when the file can't be written.
  static MessageOr<void> save(const std::filesystem::path& wallet_folder,
                                        const LtcSettings& settings);
};

}  // namespace solvenby::app
