// The fixed set of the 256 command names the page may call, each with the
// way its work is run, and the matching of a name against them.
//
// Matching is exact (case-sensitive, no trimming or normalising) and
// allocates nothing: the table is sorted by length and then by bytes, so a
// name is looked up by a branch on its length and a binary search among the
// (at most 27) names of that length. Pure; safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace solvenby::commands {

enum class RunMode : std::uint8_t {
  Inline,    // answered by the dispatcher on the calling thread
  Timed,     // work in the timing wrapper on the command's pool thread
  Blocking,  // a blocking runner: timing covers the work and the release of its inputs
  Direct,    // the app-core call without the timing wrapper
};

struct CommandName {
  std::string_view name;
  RunMode mode;
};

inline constexpr std::size_t kCommandCount = 256;
inline constexpr std::size_t kShortestName = 4;
inline constexpr std::size_t kLongestName = 26;

// Sorted by (length, bytes); an index into it names a command. The rows are
// generated from the contract schema (schema/contract_schema.py).
inline constexpr std::array<CommandName, kCommandCount> kCommandNames{{
#include "commands/command_table.inc"
}};

// The index in kCommandNames of the command called exactly `name`, or none.
std::optional<std::size_t> match_command(std::string_view name) noexcept;

}  // namespace solvenby::commands
