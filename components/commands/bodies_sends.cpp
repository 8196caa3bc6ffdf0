// The bodies of the wallet's addresses, sends, history, payment links, signing and inheritance commands.
#include "commands/body_support.h"

namespace solvenby::commands {

std::span<const BuiltBody> sends_bodies() { return {}; }

}  // namespace solvenby::commands
