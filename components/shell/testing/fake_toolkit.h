// A scripted toolkit for the program's tests: whether a display is there,
// what the program showed (error dialogs, the window's spec), and a script
// that run() plays on the "main loop" (e.g. an exit request), recording
// everything instead of drawing.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/testing/fake_desktop.h"
#include "shell/ui/toolkit.h"

namespace solvenby::shell_testing {

class FakeToolkit final : public shell::Toolkit {
 public:
  bool display = true;
  // Played by run(), in order, with the toolkit's exit request at hand.
  std::vector<std::function<void(FakeToolkit&)>> script;

  std::vector<std::pair<std::string, std::string>> errors;  // (title, text)
  std::optional<shell::WindowSpec> window;
  shell::AssetSource assets;
  // What the program gave the page's command channel.
  shell::PageMessageHandler page_handler;
  // The words of the dialog that chooses a file for the page.
  std::function<shell::FileDialogRequest()> page_file_words;
  int runs = 0;
  // The page's process: what the program gave to hear of its end, the
  // reloads it asked for, the restart messages it showed (title, text,
  // button) and whether the user presses the button in them.
  std::function<void(shell::PageProcessEnd)> page_process_ended;
  int reloads = 0;
  struct RestartAsk {
    std::string title, text, restart;
    bool operator==(const RestartAsk&) const = default;
  };
  std::vector<RestartAsk> restart_asks;
  bool press_restart = true;

  bool init() override { return display; }
  void on_exit_request(std::function<void()> on_exit) override { on_exit_ = std::move(on_exit); }
  void show_error(std::string_view title, std::string_view text) override {
    errors.emplace_back(std::string(title), std::string(text));
  }
  Result<void, std::string> show_window(const shell::WindowSpec& spec, shell::AssetSource source) override {
    window = spec;
    assets = std::move(source);
    return {};
  }
  void on_page_message(shell::PageMessageHandler handler) override { page_handler = std::move(handler); }
  void on_page_file_chooser(std::function<shell::FileDialogRequest()> words) override {
    page_file_words = std::move(words);
  }
  void on_page_process_ended(std::function<void(shell::PageProcessEnd)> handler) override {
    page_process_ended = std::move(handler);
  }
  void reload_page() override { ++reloads; }
  bool ask_restart(std::string_view title, std::string_view text, std::string_view restart) override {
    restart_asks.push_back({std::string(title), std::string(text), std::string(restart)});
    return press_restart;
  }
  // What the web engine does when the page's process ends.
  void end_page_process(shell::PageProcessEnd reason) {
    if (page_process_ended) page_process_ended(reason);
  }
  void run() override {
    ++runs;
    for (auto& step : script) step(*this);
  }
  void quit() override {}
  // Played by run_until() before it waits: the page and the user acting
  // while the node starts.
  std::function<void(FakeToolkit&)> while_starting;
  void run_until(std::future<void>& ready) override {
    if (while_starting) while_starting(*this);
    ready.wait();
  }

  // What SIGTERM (or closing the window before a close handler is set)
  // does.
  void request_exit() {
    if (on_exit_) on_exit_();
  }

  // ---- The desktop parts ----
  // The clock the fake approval prompt moves, and the fakes handed out.
  ManualClock clock;
  FakeDesktop desktop{clock};
  std::atomic<int> hides{0};
  std::atomic<int> presents{0};

  // What closing the window does.
  void request_close() {
    if (on_close_)
      on_close_();
    else
      request_exit();
  }
  void on_close_request(std::function<void()> on_close) override { on_close_ = std::move(on_close); }
  void hide_window() override { ++hides; }
  void present_window() override { ++presents; }
  // Runs the work at once, on the calling thread.
  void post(std::function<void()> work) override { work(); }
  shell::DesktopFacilities desktop_facilities(const Clock&) override { return desktop.facilities(); }

 private:
  std::function<void()> on_exit_;
  std::function<void()> on_close_;
};

}  // namespace solvenby::shell_testing
