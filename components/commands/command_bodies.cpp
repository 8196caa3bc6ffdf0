// The table of command bodies: the bodies built so far, each group from its
// own file; every other name answers kNotBuilt.
#include <array>
#include <cstdio>
#include <cstdlib>

#include "commands/body_support.h"
#include "commands/command_names.h"

namespace solvenby::commands {
namespace {

contract::Reply not_built(CommandFrame&) { return contract::Reply::failure(kNotBuilt); }

[[noreturn]] void bad_table(std::string_view name, const char* why) {
  // The length is passed because a string_view need not end in a null.
  std::fprintf(stderr, "command bodies: %.*s %s\n", static_cast<int>(name.size()), name.data(), why);
  std::abort();
}

// Slots follow kCommandNames, so an index from match_command fits here too. not_built doubles as
// the free mark: a slot holding anything else already has its body.
std::array<Body, kCommandCount> make_bodies() {
  std::array<Body, kCommandCount> bodies{};
  for (Body& b : bodies) b = &not_built;
  for (std::span<const BuiltBody> group :
       {shell_bodies(), wallet_bodies(), sends_bodies(), mining_bodies(), node_bodies()}) {
    for (const BuiltBody& built : group) {
      std::size_t i = 0;
      while (i < kCommandNames.size() && kCommandNames[i].name != built.name) ++i;
      if (i == kCommandNames.size()) bad_table(built.name, "is not a command");
      if (bodies[i] != &not_built) bad_table(built.name, "has two bodies");
      bodies[i] = built.body;
    }
  }
  return bodies;
}

}  // namespace

// Built on the first call, which is when a bad table aborts; C++ runs that initialisation once
// even with concurrent callers.
const std::array<Body, kCommandCount>& command_bodies() {
  static const std::array<Body, kCommandCount> bodies = make_bodies();
  return bodies;
}

}  // namespace solvenby::commands
