// "eth.json", Ethereum's settings file in the wallet folder: the user's
// switch for ETH and USDC. Read strictly (a missing, unreadable or
// malformed file, or one whose "enabled" is not a boolean, reads as off);
// written pretty by replacing the file whole through "eth.json.tmp-<random>",
// so a cut write leaves the previous setting. Pure file work; any thread.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"
#include "contract/message.h"

namespace solvenby::app {

inline constexpr const char* kEthSettingsFile = "eth.json";

struct EthSettings {
  bool enabled = false;
  bool operator==(const EthSettings&) const = default;

  static EthSettings load(const std::filesystem::path& wallet_folder);
  // refusals.coinSettingSaveFailed when the file can't be written.
  static MessageOr<void> save(const std::filesystem::path& wallet_folder, const EthSettings& settings);
};

}  // namespace solvenby::app
