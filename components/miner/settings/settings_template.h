// The commented settings file of the command-line miner `slvb-miner`,
// filled with this wallet's payout address, network and thread count, for
// the user to copy to a mining rig. The file's keys are that tool's
// interface. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace solvenby::miner_settings {

struct SettingsTemplateInput {
  std::optional<std::uint64_t> threads;
  std::string network;  // "mainnet", "testnet" or "regtest"
  std::optional<std::string> address;
  float max_temperature = 85.0f;
  bool pause_on_battery = true;
};

// The text as a double-quoted string: '"' and '\' escaped with a backslash,
// control characters (below U+0020, U+007F to U+009F) as \uXXXX.
std::string quote(std::string_view text);

// The whole file, every line ended by a line feed.
std::string write_template(const SettingsTemplateInput& input);

}  // namespace solvenby::miner_settings
