/*
 * Gives two fixed answers without touching the system: an unknown rule state, and a failure whose
 * text names the port.
 */
#include "shell/desktop/firewall.h"

namespace solvenby::shell::firewall {

std::optional<bool> rule_present() { return std::nullopt; }

Result<void, std::string> add_rule_elevated(std::uint16_t port) {
  return fail("Solvenby can't change this computer's firewall. Allow incoming TCP connections on port " +
              std::to_string(port) + " there.");
}

}  // namespace solvenby::shell::firewall
