// The bodies of the wallet's recovery words, safety, family backups, status and notices commands.
#include "commands/body_support.h"

namespace solvenby::commands {

std::span<const BuiltBody> wallet_bodies() { return {}; }

}  // namespace solvenby::commands
