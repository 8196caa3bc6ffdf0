// The user's display and notification choices, kept in "preferences.json"
// in the wallet folder and read afresh at every use (nothing caches them).
//
// The file is the record as one JSON object in the pretty layout, keys in
// field order. Reading never fails: a missing, unreadable or damaged file
// (bad JSON, `advanced` or `text_size` missing, a wrong type or an unknown
// name, a key given twice, anything but white space after the object) gives
// the defaults, and the file is left as it is on disk. Keys of other names
// are skipped. Saving replaces the file whole (temporary file and rename),
// so a failed or concurrent save never leaves a partial file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app_core/json/choice.h"
#include "common/json_reader.h"
#include "common/result.h"
#include "contract/json_writer.h"
#include "contract/message.h"

namespace solvenby::app {

enum class TextSize : std::uint8_t { Normal, Large, Larger };
enum class Theme : std::uint8_t { System, Light, Dark };

inline constexpr std::array<std::string_view, 3> kTextSizeNames{"normal", "large", "larger"};
inline constexpr std::array<std::string_view, 3> kThemeNames{"system", "light", "dark"};
constexpr std::span<const std::string_view> choice_names(TextSize) {
  return kTextSizeNames;
}
constexpr std::span<const std::string_view> choice_names(Theme) {
  return kThemeNames;
}

inline constexpr std::string_view kPreferencesFile = "preferences.json";
inline constexpr contract::FixedMessage kPreferencesSaveFailedSaid{"refusals.preferencesSaveFailed"};
inline constexpr contract::FixedMessage kNoWalletYetSaid{"refusals.createWalletFirst"};

struct Preferences {
  bool advanced = false;  // show the advanced parts of the front-end
  TextSize text_size = TextSize::Normal;
  bool notify_received = true;  // a payment was received
  bool notify_rewards = false;
  bool notify_amounts = false;  // include amounts in notifications
  bool notify_chat = true;
  bool high_contrast = false;
  Theme theme = Theme::System;
  bool chosen = false;  // set and read by the front-end only

  // What folder/"preferences.json" holds, or the defaults. Never fails.
  static Preferences load(const std::filesystem::path& wallet_folder);

  static json::Read<Preferences> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
  bool operator==(const Preferences&) const = default;
};

// Writes `prefs` over folder/"preferences.json" (replacing it whole). A
// failure of the JSON writer is returned as its text, any other failure as
// "Could not save your preferences.".
MessageOr<void> save_preferences(const std::filesystem::path& wallet_folder, const Preferences& prefs);

// The save of the set_preferences command: refuses with "Create or restore
// a wallet first." when no wallet exists in the folder, else
// save_preferences.
MessageOr<void> save_preferences_of_wallet(const std::filesystem::path& wallet_folder, const Preferences& prefs);

}  // namespace solvenby::app
