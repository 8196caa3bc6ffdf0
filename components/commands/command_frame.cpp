/*
 * Gives a command body access to the app core and the lent objects, and times its work. The core
 * is fetched from a slot guarded by a mutex; the frame takes its permitted service and lent set
 * from the command's table row and throws when a body asks for anything else. Timing ties an
 * in-flight diagnostics entry to the work's scope, so the entry ends even when an exception skips
 * done().
 */
#include "commands/command_frame.h"

#include <fmt/format.h>

#include <stdexcept>

namespace solvenby::commands {

void CoreSlot::register_core(std::shared_ptr<AppCore> core) {
  MutexLock lock(mutex_);
  core_ = std::move(core);
}

// Returns a copy of the shared pointer, so the caller's core stays alive after the lock is
// released, even if another is registered meanwhile.
std::shared_ptr<AppCore> CoreSlot::get() const {
  MutexLock lock(mutex_);
  return core_;
}

std::string core_not_registered(std::string_view command) {
  return fmt::format("The app core is not registered yet, so command `{}` cannot get its field `core`.",
                     command);
}

CommandFrame::CommandFrame(CommandServices& services, const CommandRequest& request, const CommandName& row)
    : CommandFrame(services, request) {
  service_ = row.service;
  lent_ = row.lent;
}

CommandFrame::CommandFrame(CommandServices& services, const CommandRequest& request)
    : services_(services), request_(request), args_(request.name, request.payload) {
  if (services_.diagnostics) {
    // Not owned: the services' object outlives every command.
    diagnostics_ = std::shared_ptr<diag::Diagnostics>(services_.diagnostics, [](auto*) {});
  } else {
    diagnostics_ = diag::installed();
  }
}

void CommandFrame::require_service(Service s) const {
  if (s != service_) {
    throw std::logic_error(fmt::format("command {} asked for a service its entry does not name", name()));
  }
}

// Tests a bit set: a row lending Approver | Folders holds 3, so Folders (2) passes and Firewall
// (4) throws.
void CommandFrame::require_lent(Lent one) const {
  if (!lends(lent_, one)) {
    throw std::logic_error(fmt::format("command {} asked for a lent object its entry does not name", name()));
  }
}

Approver* CommandFrame::approver() const {
  require_lent(Lent::Approver);
  return services_.approver;
}

FolderChooser* CommandFrame::folders() const {
  require_lent(Lent::Folders);
  return services_.folders;
}

Firewall* CommandFrame::firewall() const {
  require_lent(Lent::Firewall);
  return services_.firewall;
}

updates::Updater* CommandFrame::updater() const {
  require_lent(Lent::Updater);
  return services_.updater;
}

const std::function<void()>& CommandFrame::restart() const {
  require_lent(Lent::Restart);
  return services_.restart;
}

const ChoosePlace& CommandFrame::choose_place() const {
  require_lent(Lent::ChoosePlace);
  return services_.choose_place;
}

CommandFrame::Timing::Timing(diag::Diagnostics* diag, std::string_view name)
    : diag_(diag), name_(name) {
  if (!diag_) return;
  id_ = diag_->begin_command(name_);
  started_ = diag_->clock().now();
}

void CommandFrame::Timing::done() {
  if (!diag_) return;
  // duration_cast below drops the fraction, so 4.9 seconds is passed on as 4.
  const auto took = diag_->clock().now() - started_;
  diag_->log_slow_command(
      name_, static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(took).count()));
}

CommandFrame::Timing::~Timing() {
  if (diag_) diag_->end_command(id_);
}

}  // namespace solvenby::commands
