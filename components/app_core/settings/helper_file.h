// HelperFile: "helper.json" in the wallet folder, where the wallet's helper
// node runs (this computer or a server), its public node key, the key file
// of a server helper and the lock that receives its commission.
//
// Written pretty-printed, keys in the order runs_on, node_key, key_file,
// payout_lock, absent values as null, by replacing the file whole (a torn
// write never leaves half a file). Read back strictly: runs_on and node_key
// required, the other two may be missing or null, unknown keys skipped, a
// key given twice or anything after the object makes the file unreadable,
// which counts as no helper file. Pure file I/O; any thread (two writers at
// once end with the later file).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "contract/message.h"

namespace solvenby::app {

enum class RunsOn : std::uint8_t { this_computer = 0, server = 1 };

inline constexpr std::array<std::string_view, 2> kRunsOnNames{"this_computer", "server"};
constexpr std::span<const std::string_view> choice_names(RunsOn) {
  return kRunsOnNames;
}

inline constexpr std::string_view kHelperFile = "helper.json";
inline constexpr contract::FixedMessage kHelperSaveFailedSaid{"refusals.helperSaveFailed"};

struct HelperFile {
  RunsOn runs_on = RunsOn::this_computer;
  std::string node_key;  // 66 lower-case hex digits of the compressed public key
  std::optional<std::filesystem::path> key_file;
  std::optional<std::string> payout_lock;  // 64 lower-case hex digits
  bool operator==(const HelperFile&) const = default;

  // The file in `wallet_folder`; none when it is missing, unreadable or not
  // a helper file (nothing is reported and the file is left as it is).
  static std::optional<HelperFile> load(const std::filesystem::path& wallet_folder);
  // Replaces the file: "path contains invalid UTF-8 characters" for a key
  // file path that is not UTF-8, kHelperSaveFailedSaid when it cannot be
  // written.
  static MessageOr<void> save(const std::filesystem::path& wallet_folder, const HelperFile& file);
};

}  // namespace solvenby::app
