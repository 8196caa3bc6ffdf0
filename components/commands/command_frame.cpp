#include "commands/command_frame.h"

#include <fmt/format.h>

namespace solvenby::commands {

void CoreSlot::register_core(std::shared_ptr<AppCore> core) {
  MutexLock lock(mutex_);
  core_ = std::move(core);
}

std::shared_ptr<AppCore> CoreSlot::get() const {
  MutexLock lock(mutex_);
  return core_;
}

std::string core_not_registered(std::string_view command) {
  return fmt::format("The app core is not registered yet, so command `{}` cannot get its field `core`.",
                     command);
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

Result<std::shared_ptr<AppCore>, std::string> CommandFrame::core() const {
  std::shared_ptr<AppCore> core = services_.core.get();
  if (!core) return fail(core_not_registered(name()));
  return core;
}

CommandFrame::Timing::Timing(diag::Diagnostics* diag, std::string_view name)
    : diag_(diag), name_(name) {
  if (!diag_) return;
  id_ = diag_->begin_command(name_);
  started_ = diag_->clock().now();
}

void CommandFrame::Timing::done() {
  if (!diag_) return;
  const auto took = diag_->clock().now() - started_;
  diag_->log_slow_command(
      name_, static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(took).count()));
}

CommandFrame::Timing::~Timing() {
  if (diag_) diag_->end_command(id_);
}

}  // namespace solvenby::commands
