// The fixed set of the 259 command names the page may call, each with the
// way its work is run, the service and lent objects its body may take, and
// its body; and the matching of a name against them.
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

#include "commands/command_bodies.h"

namespace solvenby::contract {
struct Reply;
}

namespace solvenby::commands {

class CommandFrame;
// A command's body: reads its arguments from the frame, runs its work and
// gives the one reply.
using Body = contract::Reply (*)(CommandFrame&);

enum class RunMode : std::uint8_t {
  Inline,    // answered by the dispatcher on the calling thread
  Timed,     // work in the timing wrapper on the command's pool thread
  Blocking,  // a blocking runner: timing covers the work and the release of its inputs
  Direct,    // the app-core call without the timing wrapper
};

// The app-core service a body asks its frame for: one of the app core's
// handles, the app core itself (Core, for what it keeps), or none.
enum class Service : std::uint8_t {
  None,
  Core,
  Session,
  Addresses,
  Activity,
  Sends,
  Inheritance,
  Staking,
  Mining,
  Status,
  ChainSync,
  Updates,
  Prices,
  Settings,
  Market,
  Swaps,
  Coins,
  CoinPayments,
  VenPay,
  Monero,
  Ethereum,
  Solana,
  Chat,
  Channels,
};

// The lent objects of the command services a body may take, as a set.
enum class Lent : std::uint8_t {
  None = 0,
  Approver = 1,
  Folders = 2,
  Firewall = 4,
  Updater = 8,
  Restart = 16,
  ChoosePlace = 32,
};
constexpr Lent operator|(Lent a, Lent b) {
  return static_cast<Lent>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool lends(Lent set, Lent one) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(one)) != 0;
}

struct CommandName {
  std::string_view name;
  RunMode mode;
  Service service = Service::None;
  Lent lent = Lent::None;
  Body body = nullptr;
};

inline constexpr std::size_t kCommandCount = 259;
inline constexpr std::size_t kShortestName = 4;
inline constexpr std::size_t kLongestName = 26;

// Sorted by (length, bytes); an index into it names a command. The rows are
// generated from the contract schema (schema/contract_schema.py); each
// carries its body: a generated plain one, a hand-written special one, or
// bodies::not_built (command_bodies.h declares them all).
inline constexpr std::array<CommandName, kCommandCount> kCommandNames{{
#include "commands/command_table.inc"
}};

// The index in kCommandNames of the command called exactly `name`, or none.
std::optional<std::size_t> match_command(std::string_view name) noexcept;

}  // namespace solvenby::commands
