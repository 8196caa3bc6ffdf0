// The firewall rule for the peer port. This computer's firewall is not
// ours to change: nothing is run, the rule's state is undetermined (none),
// and adding it answers the sentence that says what to allow by hand.
// DesktopFirewall lends the two to the commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/command_services.h"
#include "common/result.h"

namespace solvenby::shell::firewall {

// Present (true), absent (false) or undetermined (none): always none here.
std::optional<bool> rule_present();

// "Solvenby can't change this computer's firewall. Allow incoming TCP
// connections on port {port} there."
Result<void, std::string> add_rule_elevated(std::uint16_t port);

// The commands' firewall over the two above.
class DesktopFirewall final : public commands::Firewall {
 public:
  std::optional<bool> rule_present() override { return firewall::rule_present(); }
  Result<void, std::string> add_rule_elevated(std::uint16_t port) override {
    return firewall::add_rule_elevated(port);
  }
};

}  // namespace solvenby::shell::firewall
