// The bodies of the explorer, node tools, update and announcement commands.
//
// Each body reads its parameters in the command's order (the first failure
// is the reply and the app core is not called), runs the one app-core
// operation in its run mode and replies its result or sentence unchanged.
// No argument here is secret; none of them names a path, address or
// command line of this computer: the texts go to the app core, which
// checks them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "commands/body_support.h"
#include "commands/command_names.h"

namespace solvenby::commands {
namespace {

using contract::Reply;

// ---- Explorer ----

Reply explorer_summary(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_of(f.timed([&] { return core->status().explorer_summary(); }));
}

Reply explorer_blocks(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(before, f.args().optional<std::uint64_t>("before"));
  TRY_PARAM(limit, f.args().required<std::uint32_t>("limit"));
  return reply_of(f.timed([&] { return core->status().explorer_blocks(before, limit); }));
}

Reply explorer_lookup(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(query, f.args().required<std::string_view>("query"));
  return reply_of(f.timed([&] { return core->status().explorer_lookup(query); }));
}

// ---- Node tools ----

Reply node_info(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_of(f.timed([&] { return core->status().node_info(); }));
}

// No statistics (another network, a failed request) is null, never an error.
Reply network_stats(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_value(f.timed([&] { return core->status().network_stats(); }));
}

// The firewall's answer joins the app core's; no firewall lent (or one
// that cannot tell, as on Linux) leaves firewall_rule null.
Reply reachability(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  Firewall* firewall = f.services().firewall;
  return reply_value(f.timed([&] {
    app::Reachability r = core->status().reachability();
    r.firewall_rule = firewall ? firewall->rule_present() : std::nullopt;
    return r;
  }));
}

// The rule for the node's peer port, then the node asks its peers again
// whether they can reach it; a rule not added is the firewall's sentence,
// and the node's probe state is left alone.
Reply allow_through_firewall(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  Firewall* firewall = f.services().firewall;
  if (!firewall) return Reply::failure(kNotBuilt);
  return reply_of(f.timed([&]() -> Result<bool, std::string> {
    if (auto added = firewall->add_rule_elevated(core->status().reachability().port); !added)
      return fail(std::move(added).error());
    core->status().recheck_reachability();
    return true;
  }));
}

Reply rpc_console(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(line, f.args().required<std::string_view>("line"));
  return reply_of(f.timed([&] { return core->status().rpc_console(line); }));
}

// The two light-mode approvals wait on the user's answer in the approval
// dialog, so they run as blocking work.
Reply trust_node_key(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(node, f.args().required<std::string_view>("node"));
  TRY_PARAM(key, f.args().required<std::string_view>("key"));
  Approver* approver = f.services().approver;
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_of(f.blocking([core = std::move(core), node = std::string(node),
                              key = std::string(key), approver] {
    return core->status().trust_node_key(*approver, node, key);
  }));
}

Reply approve_light_fork(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(fork, f.args().required<std::string_view>("fork"));
  TRY_PARAM(tip, f.args().required<std::string_view>("tip"));
  Approver* approver = f.services().approver;
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_of(f.blocking([core = std::move(core), fork = std::string(fork),
                              tip = std::string(tip), approver] {
    return core->status().approve_light_fork(*approver, fork, tip);
  }));
}

// ---- Updates and announcements: direct calls, no timing ----

Reply update_status(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_value(core->updates().update_status());
}

Reply set_update_auto_check(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(on, f.args().required<bool>("on"));
  return reply_of(core->updates().set_update_auto_check(on));
}

Reply announcements(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_value(core->updates().announcements());
}

Reply dismiss_announcement(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(id, f.args().required<std::uint64_t>("id"));
  return reply_of(core->updates().dismiss_announcement(id));
}

// The warning's sentence, or null.
Reply network_version_warning(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_value(core->status().network_version_warning());
}

// The check blocks on the update host (at most its time limits); two at
// once: the second answers the status with the running mark.
Reply update_check(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  updates::Updater* updater = f.services().updater;
  if (!updater) return reply_value(core->updates().update_status());
  return reply_value(updater->check(*core));
}

Reply update_install(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  updates::Updater* updater = f.services().updater;
  if (!updater) {
    core->updates().update_needs_download(std::string(updates::kDownloadAgainText));
    return Reply::failure(std::string(updates::kDownloadAgainText));
  }
  auto installed = f.blocking([core, updater] { return updater->install(*core); });
  if (!installed) return Reply::failure(installed.error());
  // The program file is the new one now; it runs once restarted.
  if (f.services().restart) f.services().restart();
  return Reply::success("null");
}

Reply restart_app(CommandFrame& f) {
  if (!f.services().restart) return Reply::failure(kNotBuilt);
  f.timed([&] { f.services().restart(); });
  return Reply::success("null");
}

}  // namespace

std::span<const BuiltBody> node_bodies() {
  static constexpr BuiltBody kBuilt[] = {
    {"explorer_summary", &explorer_summary},
    {"explorer_blocks", &explorer_blocks},
    {"explorer_lookup", &explorer_lookup},
    {"node_info", &node_info},
    {"network_stats", &network_stats},
    {"reachability", &reachability},
    {"allow_through_firewall", &allow_through_firewall},
    {"rpc_console", &rpc_console},
    {"trust_node_key", &trust_node_key},
    {"approve_light_fork", &approve_light_fork},
    {"update_status", &update_status},
    {"set_update_auto_check", &set_update_auto_check},
    {"announcements", &announcements},
    {"dismiss_announcement", &dismiss_announcement},
    {"network_version_warning", &network_version_warning},
    {"update_check", &update_check},
    {"update_install", &update_install},
    {"restart_app", &restart_app},
  };
  return kBuilt;
}

}  // namespace solvenby::commands
