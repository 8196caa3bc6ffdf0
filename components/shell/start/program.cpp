#include "shell/start/program.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <future>
#include <thread>
#include <utility>

#include "app_core/core/app_core.h"
#include "app_core/diag/diagnostics.h"
#include "app_core/updates/updates.h"
#include "commands/bridge.h"
#include "common/files.h"
#include "node/discovery/seed_lookup.h"
#include "shell/assets/asset_server.h"
#include "shell/assets/embedded_file.h"
#include "shell/desktop/notice_words.h"
#include "shell/start/crash_log.h"
#include "shell/start/crash_signals.h"
#include "shell/start/panic.h"

namespace solvenby::shell {
namespace {

// The commands' folder dialog, shown by the desktop's file dialogs.
// Asked in the language the page named last, as the other dialogs are.
class DialogFolders final : public commands::FolderChooser {
 public:
  DialogFolders(FileDialogs& dialogs, const LanguageChoice& language) : dialogs_(dialogs), language_(language) {}
  std::optional<std::filesystem::path> choose_folder(const FileDialogRequest& request) override {
    return dialogs_.choose(file_dialog_in(request, language_.get()));
  }

 private:
  FileDialogs& dialogs_;
  const LanguageChoice& language_;
};

}  // namespace

Program::Program(Toolkit& toolkit, SetupConfig config, ProgramHooks hooks)
    : toolkit_(toolkit), config_(std::move(config)), hooks_(std::move(hooks)) {
  if (!config_.report) config_.report = hooks_.report;
}

Program::~Program() {
  // Deciders and confirmations first (they reach everything below), then
  // the refresher and the loops (the reminder reads the desktop core).
  deciders_.join_all();
  watchdog_.reset();
  update_runner_.reset();
  closing_.reset();
  tray_refresher_.reset();
  reminder_core_.store(nullptr);
  if (runtime_ && runtime_->core) runtime_->core->stop();
}

int Program::run() {
  set_thread_name("main");
  install_terminate_handler();
  if (!toolkit_.init()) {
    hooks_.report(std::string(kNoDisplay));
    return 1;
  }
  // Updates that are off in this build (no release key and update host, or
  // not the test network) are said once, on stderr.
  if (const updates::UpdateConfig updates =
          updates::config(network_of(config_.env.network), config_.services);
      !updates.on)
    hooks_.report(updates.off_reason);
  toolkit_.on_exit_request([this] { request_exit(); });
  facilities_ = toolkit_.desktop_facilities(*config_.clock);
  if (facilities_.approval) approver_ = std::make_unique<DialogApprover>(*facilities_.approval, &dialog_language_);

  auto failed = [this](const std::string& error) {
    const std::string sentence = std::string(kCouldNotStart) + ": " + error;
    hooks_.report(sentence);
    toolkit_.show_error(kCouldNotStart, sentence);
    return 1;
  };
  if (!config_.swap_reminder) config_.swap_reminder = [this] { return remind(); };
  // The loops' notices show in the page's language, as the tray and the
  // dialogs do.
  if (config_.notify) {
    config_.notify = [show = std::move(config_.notify), &language = dialog_language_](
                         const Notice& n) { show(notice_in(n, language.get())); };
  }
  // The page hears of a moved overview at once; the toolkit outlives the
  // loops that call this.
  if (!config_.views_changed) {
    config_.views_changed = [&toolkit = toolkit_](std::uint64_t generation) {
      toolkit.post([&toolkit, generation] { toolkit.tell_page_changed(generation); });
    };
  }
  // The folder made and locked first: a second copy or a folder that
  // cannot be made shows no window.
  auto opened = open_data_folder(config_);
  if (!opened) return failed(opened.error());
  std::unique_ptr<ShellRuntime> starting = std::move(*opened);
  const std::filesystem::path web_data_folder = starting->data_folder / "webview";
  crash_log_file_ = starting->data_folder / kCrashLogName;

  // The node and the app core start on a thread of their own while the
  // window and its web view start; the page's messages wait for the
  // commands, and an exit request for the start.
  starting_.store(true);
  std::promise<void> started;
  std::future<void> ready = started.get_future();
  Result<void, std::string> runtime_made;
  std::thread runtime_start([&, config = config_]() mutable {
    set_thread_name("start");
    try {
      runtime_made = start_runtime(*starting, std::move(config));
      started.set_value();
    } catch (...) {
      started.set_exception(std::current_exception());
    }
    toolkit_.post([] {});
  });
  // The window's start, or the error that stopped it; the runtime's start
  // is waited for either way.
  auto window = [&]() -> Result<void, std::string> {
    page_watch_.emplace(*config_.clock);
    toolkit_.on_page_process_ended([this](PageProcessEnd reason) { page_process_ended(reason); });
    toolkit_.on_page_file_chooser([this] { return page_file_dialog_in(dialog_language_.get()); });
    toolkit_.on_page_message([this](std::string_view message, commands::Responder responder) {
      if (!dispatcher_) {
        waiting_messages_.emplace_back(std::string(message), std::move(responder));
        return;
      }
      commands::handle_message(*dispatcher_, message, kMainWindow, std::move(responder));
    });
    WindowSpec spec;
    spec.web_data_folder = web_data_folder;
    spec.icon = coin_icon();
    if (auto made = files::create_owner_only_dir(spec.web_data_folder); !made)
      return fail("could not make the web view's folder: " + made.error().message());
    return toolkit_.show_window(spec, [](std::string_view path) {
      return answer_asset(path, embedded_files(), embedded_script_hashes());
    });
  }();
  if (window)
    toolkit_.run_until(ready);
  else
    ready.wait();
  runtime_start.join();
  starting_.store(false);
  ready.get();
  if (!window || !runtime_made) {
    // No commands come: what the page asked is answered with the failure.
    waiting_messages_.clear();
    return failed(window ? runtime_made.error() : window.error());
  }
  runtime_ = std::move(starting);
  start_commands();
  if (auto desktop = make_desktop(); !desktop) return failed(desktop.error());
  if (hooks_.watch_main_loop) {
    watchdog_ = std::make_unique<MainLoopWatchdog>(
        [this](std::function<void()> beat) { toolkit_.post(std::move(beat)); }, *config_.clock,
        [](std::string_view heading) { write_thread_stacks(heading); },
        [](std::string_view record) { crash_log_line(record); });
  }
  if (exit_waiting_) request_exit();
  toolkit_.run();
  return 0;
}

Result<void, std::string> Program::make_desktop() {
  desktop_core_ = hooks_.desktop_core ? hooks_.desktop_core(*runtime_) : app_core_desktop(runtime_->core);
  if (!facilities_.notifier || !facilities_.quit_dialog)
    return fail(std::string("the desktop's notifications and dialogs are missing"));
  ClosingHooks hooks;
  hooks.hide_window = [this] { toolkit_.post([this] { toolkit_.hide_window(); }); };
  hooks.show_main_window = [this] { show_main_window(); };
  hooks.exit = [this] { finish(); };
  closing_ = std::make_unique<Closing>(desktop_core_.get(), *facilities_.notifier, *facilities_.quit_dialog,
                                       std::move(hooks), &dialog_language_);
  toolkit_.on_close_request([this] { request_close(); });
  if (facilities_.make_tray) {
    const IconImage icon = coin_icon();
    // A close hides the window in the tray only once the tray host shows
    // the tray, so the window can always be brought back.
    auto tray = facilities_.make_tray(
        tray_icon_images(icon), [this](std::string_view id) { closing_->on_menu(id); },
        [this] {
          if (closing_) closing_->set_tray_ready();
        });
    if (!tray) return fail("the tray icon could not be made: " + tray.error());
    tray_ = std::move(*tray);
  }
  if (tray_) {
    tray_refresher_ = std::make_unique<TrayRefreshThread>(desktop_core_.get(), *tray_, true,
                                                          *config_.clock, &dialog_language_);
  }
  reminder_core_.store(desktop_core_.get());
  return {};
}

std::vector<Notice> Program::remind() {
  DesktopCore* core = reminder_core_.load();
  if (core && facilities_.notifier)
    reminder_.run(*core, *config_.wall, *facilities_.notifier, [this] { show_main_window(); },
                  dialog_language_.get());
  return {};
}

void Program::show_main_window() {
  toolkit_.post([this] { toolkit_.present_window(); });
}

void Program::page_process_ended(PageProcessEnd reason) {
  const std::string ended = "the page's process " + std::string(page_process_end_text(reason));
  append_crash_record(crash_log_file_, ended, std::chrono::system_clock::now());
  // While the node starts no restart can be made: the page is loaded
  // again whatever came before.
  const bool again =
      page_watch_->ended() == PageProcessWatch::Step::offer_restart && runtime_ && !exiting_.load();
  diag::log(ended + (again ? "; again within a minute, a restart is offered"
                           : "; the page is loaded again"));
  if (!again) {
    toolkit_.reload_page();
    return;
  }
  // Asked in the language the page named last, as the other dialogs are.
  const Language language = dialog_language_.get();
  if (toolkit_.ask_restart(contract::text_of("desktop.dialog.could_not_show", language),
                           contract::text_of("desktop.dialog.could_not_show_text", language),
                           contract::text_of("desktop.dialog.restart", language)))
    restart();
  else
    request_exit();
}

void Program::start_commands() {
  command_services_.diagnostics = runtime_->diagnostics.get();
  command_services_.network_name = std::string(network_name(runtime_->network));
  command_services_.seed_nodes = seeds::seed_peer_texts(runtime_->network);
  command_services_.record_crash = [](const std::exception_ptr& caught,
                                      const std::source_location& where) {
    record_caught(caught, where);
  };
  command_services_.approver = approver_.get();
  command_services_.dialog_language = &dialog_language_;
  command_services_.firewall = &firewall_;
  if (FileDialogs* files = file_dialogs()) {
    folder_chooser_ = std::make_unique<DialogFolders>(*files, dialog_language_);
    command_services_.folders = folder_chooser_.get();
    command_services_.choose_place = [files, &language = dialog_language_](
                                         std::string_view command,
                                         const ExportArguments& args) -> std::optional<std::filesystem::path> {
      const std::optional<ExportDialog> dialog = export_dialog(command, args);
      if (!dialog) return std::nullopt;
      return files->choose(file_dialog_in(dialog->request, language.get()));
    };
  }
  updates::UpdaterOptions updater;
  updater.program = hooks_.program_file;
  if (facilities_.notifier) {
    updater.notify = [notifier = facilities_.notifier.get(),
                      &language = dialog_language_](const Notice& n) {
      const Notice said = notice_in(n, language.get());
      notifier->notify(said.title, said.body);
    };
  }
  updater_ = std::make_unique<updates::Updater>(*config_.wall, std::move(updater));
  command_services_.updater = updater_.get();
  command_services_.restart = [this] { restart(); };
  command_services_.core.register_core(runtime_->core);
  if (config_.start_loops)
    update_runner_ = std::make_unique<UpdateRunner>(*runtime_->core, *updater_, *config_.clock, *config_.wall);
  command_pool_.emplace();
  dispatcher_.emplace(command_services_, *command_pool_);
  // What the page sent while the node started, in its order.
  std::vector<std::pair<std::string, commands::Responder>> waiting = std::move(waiting_messages_);
  waiting_messages_.clear();
  for (auto& [message, responder] : waiting)
    commands::handle_message(*dispatcher_, message, kMainWindow, std::move(responder));
}

void Program::request_exit() {
  if (starting_.load()) {
    // While the node starts: decided once it has (or setup failed).
    exit_waiting_ = true;
    return;
  }
  if (!runtime_) {
    // Only before setup finished: nothing ran that an exit must close.
    if (!exiting_.exchange(true)) hooks_.end_process(1);
    return;
  }
  deciders_.start("exit", [this] {
    if (!closing_ || closing_->exit_request()) finish();
  });
}

void Program::request_close() {
  if (!closing_) {
    request_exit();
    return;
  }
  deciders_.start("close", [this] {
    // A close that goes ahead leaves no window: the exit request follows.
    if (closing_->close_request() == CloseOutcome::go_ahead && closing_->exit_request()) finish();
  });
}

void Program::finish() {
  if (exiting_.exchange(true)) return;
  // The window goes first: the exit steps (the wallet locked, the address
  // book saved, the router's port mapping removed) finish behind it before
  // the process ends.
  toolkit_.post([this] { toolkit_.hide_window(); });
  if (update_runner_) update_runner_->stop();
  guarded([this] { runtime_->exit_steps(); });
  hooks_.end_process(0);
}

void Program::restart() {
  if (exiting_.exchange(true)) return;
  if (update_runner_) update_runner_->stop();
  guarded([this] { runtime_->exit_steps(); });
  toolkit_.post([this] {
    if (hooks_.restart) hooks_.restart();
    hooks_.end_process(0);
  });
}

ProgramHooks process_hooks() {
  ProgramHooks hooks{[](int status) {
                       std::fflush(nullptr);
                       ::_exit(status);
                     },
                     [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); },
                     {},
                     {},
                     {}};
  hooks.watch_main_loop = true;
  return hooks;
}

}  // namespace solvenby::shell
