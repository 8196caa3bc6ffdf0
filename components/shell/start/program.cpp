#include "shell/start/program.h"

#include <unistd.h>

#include <cstdio>

#include "commands/bridge.h"
#include "common/files.h"
#include "shell/assets/asset_server.h"
#include "shell/assets/embedded_file.h"
#include "shell/start/crash_log.h"
#include "shell/start/panic.h"

namespace solvenby::shell {

Program::Program(Toolkit& toolkit, SetupConfig config, ProgramHooks hooks)
    : toolkit_(toolkit), config_(std::move(config)), hooks_(std::move(hooks)) {
  if (!config_.report) config_.report = hooks_.report;
}

Program::~Program() {
  if (exit_decider_.joinable()) exit_decider_.join();
}

int Program::run() {
  set_thread_name("main");
  install_terminate_handler();
  if (!toolkit_.init()) {
    hooks_.report(std::string(kNoDisplay));
    return 1;
  }
  toolkit_.on_exit_request([this] { request_exit(); });

  auto failed = [this](const std::string& error) {
    const std::string sentence = std::string(kCouldNotStart) + ": " + error;
    hooks_.report(sentence);
    toolkit_.show_error(kCouldNotStart, sentence);
    return 1;
  };
  auto made = setup(config_);
  if (!made) return failed(made.error());
  runtime_ = std::move(*made);
  start_commands();

  WindowSpec spec;
  spec.web_data_folder = runtime_->data_folder / "webview";
  spec.icon = coin_icon();
  if (auto made = files::create_owner_only_dir(spec.web_data_folder); !made)
    return failed("could not make the web view's folder: " + made.error().message());
  auto shown = toolkit_.show_window(spec, [](std::string_view path) {
    return answer_asset(path, embedded_files(), embedded_script_hashes());
  });
  if (!shown) return failed(shown.error());
  toolkit_.run();
  return 0;
}

void Program::start_commands() {
  command_services_.diagnostics = runtime_->diagnostics.get();
  command_services_.network_name = std::string(network_name(runtime_->network));
  command_services_.record_crash = [](std::string_view line) { crash_log_line(line); };
  command_services_.core.register_core(runtime_->core);
  command_pool_.emplace();
  dispatcher_.emplace(command_services_, *command_pool_);
  toolkit_.on_page_message([this](std::string_view message, commands::Responder responder) {
    commands::handle_message(*dispatcher_, message, kMainWindow, std::move(responder));
  });
}

void Program::request_exit() {
  if (exiting_.exchange(true)) return;
  if (!runtime_) {
    // Only before setup finished: nothing ran that an exit must close.
    hooks_.end_process(1);
    return;
  }
  exit_decider_ = std::jthread([this] {
    set_thread_name("exit");
    guarded([this] { runtime_->exit_steps(); });
    hooks_.end_process(0);
  });
}

ProgramHooks process_hooks() {
  return {[](int status) {
            std::fflush(nullptr);
            ::_exit(status);
          },
          [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }};
}

}  // namespace solvenby::shell
