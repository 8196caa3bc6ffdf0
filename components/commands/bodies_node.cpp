// The special bodies of the node tools, update and restart commands: those
// that take the firewall, the approval dialog, the updater or the restart
// lent by the shell.
//
// Each body reads its parameters in the command's order (the first failure
// is the reply and the service is not called), runs its work in its run
// mode and replies its result or sentence unchanged. No argument here is
// secret; none of them names a path, address or command line of this
// computer: the texts go to the app core, which checks them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "commands/body_support.h"

namespace solvenby::commands::bodies {

using contract::Reply;

// ---- Node tools ----

// The firewall's answer joins the app core's; no firewall lent (or one
// that cannot tell, as on Linux) leaves firewall_rule null.
Reply reachability(CommandFrame& f) {
  TRY_PARAM(status, f.service<Service::Status>());
  Firewall* firewall = f.firewall();
  return reply_value(f.timed([&] {
    app::Reachability r = status->reachability();
    r.firewall_rule = firewall ? firewall->rule_present() : std::nullopt;
    return r;
  }));
}

// The rule for the node's peer port, then the node asks its peers again
// whether they can reach it; a rule not added is the firewall's sentence,
// and the node's probe state is left alone.
Reply allow_through_firewall(CommandFrame& f) {
  TRY_PARAM(status, f.service<Service::Status>());
  Firewall* firewall = f.firewall();
  if (!firewall) return Reply::failure(kNotBuilt);
  return reply_of(f.timed([&]() -> Result<bool, std::string> {
    if (auto added = firewall->add_rule_elevated(status->reachability().port); !added)
      return fail(std::move(added).error());
    status->recheck_reachability();
    return true;
  }));
}

// The two light-mode approvals wait on the user's answer in the approval
// dialog, so they run as blocking work.
Reply trust_node_key(CommandFrame& f) {
  TRY_PARAM(status, f.service<Service::Status>());
  TRY_PARAM(node, f.args().required<std::string_view>("node"));
  TRY_PARAM(key, f.args().required<std::string_view>("key"));
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_of(f.blocking([status = std::move(status), node = std::string(node),
                              key = std::string(key), approver] {
    return status->trust_node_key(*approver, node, key);
  }));
}

Reply approve_light_fork(CommandFrame& f) {
  TRY_PARAM(status, f.service<Service::Status>());
  TRY_PARAM(fork, f.args().required<std::string_view>("fork"));
  TRY_PARAM(tip, f.args().required<std::string_view>("tip"));
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_of(f.blocking([status = std::move(status), fork = std::string(fork),
                              tip = std::string(tip), approver] {
    return status->approve_light_fork(*approver, fork, tip);
  }));
}

// ---- Updates and the restart ----

// The updater works on the app core's updates. The check blocks on the
// update host (at most its time limits); two at once: the second answers
// the status with the running mark.
Reply update_check(CommandFrame& f) {
  TRY_PARAM(service, f.service<Service::Updates>());
  updates::Updater* updater = f.updater();
  if (!updater) return reply_value(service->update_status());
  return reply_value(updater->check(*service));
}

Reply update_install(CommandFrame& f) {
  TRY_PARAM(service, f.service<Service::Updates>());
  updates::Updater* updater = f.updater();
  if (!updater) {
    service->update_needs_download(updates::kDownloadAgainSaid);
    return Reply::failure(contract::Message(updates::kDownloadAgainSaid));
  }
  auto installed = f.blocking([service, updater] { return updater->install(*service); });
  if (!installed) return Reply::failure(installed.error());
  // The program file is the new one now; it runs once restarted.
  if (f.restart()) f.restart()();
  return Reply::success("null");
}

Reply restart_app(CommandFrame& f) {
  const std::function<void()>& restart = f.restart();
  if (!restart) return Reply::failure(kNotBuilt);
  f.timed([&] { restart(); });
  return Reply::success("null");
}

}  // namespace solvenby::commands::bodies
