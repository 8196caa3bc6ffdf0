// The program's course over the scripted toolkit: no display, a setup
// error, a second copy on the same folder, a start that shows the window
// and ends through an exit request with "closed", the page's messages and
// an exit request while the node starts beside the window, a node that
// cannot start after the window is up, and the desktop parts
// over it: the tray, closing, hiding and quitting with a swap open, and
// requests that never wait on the main thread.
#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <future>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "app_core/settings/connection_settings.h"
#include "app_core/updates/updates.h"
#include "chain/testing/temp_dir.h"
#include "commands/command_services.h"
#include "commands/dispatcher.h"
#include "common/files.h"
#include "common/testing/eventually.h"
#include "contract/reasons.h"
#include "shell/start/folder_lock.h"
#include "shell/start/program.h"
#include "shell/testing/fake_toolkit.h"

namespace solvenby::shell {
namespace {

// What a build without a release key says of its updates on stderr.
constexpr std::string_view kOffWords = "Updates are off in this build: its release key isn't set yet.";

namespace fs = std::filesystem;
using shell_testing::FakeToolkit;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct ProgramRun {
  FakeToolkit toolkit;
  std::mutex mu;
  std::vector<std::string> lines;
  std::vector<int> ended;
  int restarts = 0;

  ProgramHooks hooks() {
    return {[this](int status) {
              std::lock_guard lock(mu);
              ended.push_back(status);
            },
            [this](const std::string& l) {
              std::lock_guard lock(mu);
              lines.push_back(l);
            },
            {},
            [this] {
              std::lock_guard lock(mu);
              ++restarts;
            },
            {}};
  }
  std::vector<int> endings() {
    std::lock_guard lock(mu);
    return ended;
  }
};

// Whether the desktop shows the notice `said` (its title and body) within a
// minute.
bool notified(FakeToolkit& t, const std::pair<std::string, std::string>& said) {
  return common_testing::eventually(
      [&] {
        auto shown = t.desktop.notifier->shown();
        return std::find(shown.begin(), shown.end(), said) != shown.end();
      },
      std::chrono::seconds(60));
}

// The page naming its language `code` to the shell; the reply's text, or
// "no reply" when none came within a minute.
std::string name_language(FakeToolkit& t, std::string_view code) {
  std::promise<std::string> answer;
  auto reply = answer.get_future();
  t.page_handler(R"({"cmd":"set_dialog_language","args":"{\"code\":\")" + std::string(code) + R"(\"}"})",
                 commands::Responder([&answer](contract::Reply r) { answer.set_value(r.bridge_text()); }));
  if (reply.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return "no reply";
  return reply.get();
}

SetupConfig regtest_in(const fs::path& base) {
  SetupConfig c;
  c.env.network = "regtest";
  c.env.data_dir = base.string();
  // The node on a port of its own: regtest's may be a program's beside it.
  c.env.node_port = "0";
  return c;
}

TEST(ProgramTest, WithoutADisplayItSaysSoAndMakesNothing) {
  chain_testing::TempDir dir;
  ProgramRun run;
  run.toolkit.display = false;
  Program program(run.toolkit, regtest_in(dir.path() / "base"), run.hooks());
  EXPECT_EQ(program.run(), 1);
  EXPECT_EQ(run.lines, std::vector<std::string>{"Solvenby could not start: no display to show its window on"});
  EXPECT_FALSE(fs::exists(dir.path() / "base"));
  EXPECT_TRUE(run.toolkit.errors.empty());
  EXPECT_EQ(run.toolkit.runs, 0);
  EXPECT_EQ(program.runtime(), nullptr);
}

TEST(ProgramTest, ASetupErrorIsShownOnStderrAndInADialogThenStatusOne) {
  chain_testing::TempDir dir;
  // The base folder is a file: the data folder cannot be made.
  std::ofstream(dir.path() / "base") << "x";
  ProgramRun run;
  Program program(run.toolkit, regtest_in(dir.path() / "base"), run.hooks());
  EXPECT_EQ(program.run(), 1);
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0], kOffWords);
  EXPECT_EQ(run.lines[1].rfind("Solvenby could not start: could not make the data folder " +
                                   (dir.path() / "base" / "regtest").string(),
                               0),
            0u)
      << run.lines[1];
  ASSERT_EQ(run.toolkit.errors.size(), 1u);
  EXPECT_EQ(run.toolkit.errors[0].first, "Solvenby could not start");
  EXPECT_EQ(run.toolkit.errors[0].second, run.lines[1]);
  EXPECT_FALSE(run.toolkit.window.has_value());
  EXPECT_FALSE(run.toolkit.page_handler);  // no commands without a core
  EXPECT_EQ(run.toolkit.runs, 0);
}

// Updates are off unless the build has the release key and update host,
// and only the test network updates itself: the start says so once, before
// setup, on stderr. (Setup fails here, so nothing else starts.)
TEST(ProgramTest, TheStartSaysOnceWhenUpdatesAreOff) {
  struct Case {
    const char* network;
    bool key_and_host;
    bool off;
  };
  for (const Case& c :
       {Case{"regtest", false, true}, Case{"testnet", false, true}, Case{"mainnet", false, true},
        Case{"mainnet", true, true}, Case{"regtest", true, true}, Case{"testnet", true, false}}) {
    SCOPED_TRACE(std::string(c.network) + (c.key_and_host ? " with a release key" : ""));
    chain_testing::TempDir dir;
    std::ofstream(dir.path() / "base") << "x";  // no data folder: setup fails
    SetupConfig config;
    config.env.network = c.network;
    config.env.data_dir = (dir.path() / "base").string();
    if (c.key_and_host) {
      config.services.release_key = "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3";
      config.services.update_host = "https://127.0.0.1:1";
    }
    ProgramRun run;
    Program program(run.toolkit, std::move(config), run.hooks());
    EXPECT_EQ(program.run(), 1);
    ASSERT_EQ(run.lines.size(), c.off ? 2u : 1u);
    if (c.off) {
      EXPECT_EQ(run.lines[0], kOffWords);
    }
    EXPECT_TRUE(run.lines.back().starts_with("Solvenby could not start: ")) << run.lines.back();
  }
}

TEST(ProgramTest, ASecondCopyOnTheSameFolderIsRefusedBeforeAnyLog) {
  chain_testing::TempDir dir;
  const fs::path folder = dir.path() / "regtest";
  ASSERT_TRUE(files::create_owner_only_dir(folder).has_value());
  auto held = FolderLock::take(folder);
  ASSERT_TRUE(held.has_value()) << held.error();

  ProgramRun run;
  Program program(run.toolkit, regtest_in(dir.path()), run.hooks());
  EXPECT_EQ(program.run(), 1);
  const std::string sentence =
      "Solvenby could not start: Solvenby is already running with this data folder (" + folder.string() + ").";
  EXPECT_EQ(run.lines, (std::vector<std::string>{std::string(kOffWords), sentence}));
  ASSERT_EQ(run.toolkit.errors.size(), 1u);
  EXPECT_EQ(run.toolkit.errors[0].second, sentence);
  for (const char* name : {"crash.log", "diag.log", "chain", "node_key"})
    EXPECT_FALSE(fs::exists(folder / name)) << name;
}

TEST(ProgramTest, TheWindowShowsOurPageAndAnExitRequestClosesOnce) {
  chain_testing::TempDir dir;
  const fs::path folder = dir.path() / "regtest";
  ProgramRun run;
  Program program(run.toolkit, regtest_in(dir.path()), run.hooks());
  run.toolkit.script.push_back([&](FakeToolkit& t) {
    // The window is up and serving while the loop runs.
    ASSERT_TRUE(t.window.has_value());
    ASSERT_TRUE(t.assets);
    auto page = t.assets("/");
    ASSERT_TRUE(page.has_value()) << page.error();
    EXPECT_EQ(page->content_type, "text/html");
    EXPECT_TRUE(page->policy.has_value());
    EXPECT_TRUE(read(folder / "crash.log").ends_with(" started\n"));
    t.request_exit();
    t.request_exit();  // a second request while the first decides
    ASSERT_TRUE(common_testing::eventually([&] { return !run.endings().empty(); }));
  });
  EXPECT_EQ(program.run(), 0);
  EXPECT_EQ(run.endings(), std::vector<int>{0});

  const WindowSpec& spec = *run.toolkit.window;
  EXPECT_EQ(spec.title, "Solvenby");
  EXPECT_EQ(std::make_pair(spec.width, spec.height), std::make_pair(960, 720));
  EXPECT_EQ(std::make_pair(spec.min_width, spec.min_height), std::make_pair(640, 560));
  EXPECT_EQ(spec.url, "solvenby://app/index.html");
  EXPECT_EQ(spec.web_data_folder, folder / "webview");
  // The coin as icon: 256 pixels square, clear in the corners, solid in
  // the middle.
  ASSERT_EQ(std::make_pair(spec.icon.width, spec.icon.height), std::make_pair(256, 256));
  ASSERT_EQ(spec.icon.rgba.size(), 256u * 256u * 4u);
  EXPECT_EQ(spec.icon.rgba[3], 0);  // top left pixel's alpha
  EXPECT_EQ(spec.icon.rgba[(128u * 256u + 128u) * 4u + 3u], 255);
  struct stat st{};
  ASSERT_EQ(::stat(spec.web_data_folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string log = read(folder / "crash.log");
  EXPECT_TRUE(log.ends_with(" closed\n")) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

// The update runner comes with the commands: its first pass, at once,
// records the check's start (updates are off on regtest, so the check ends
// at its gate), after which no check is due for 12 hours.
TEST(ProgramTest, TheUpdateRunnerMakesItsFirstPassAtStart) {
  chain_testing::TempDir dir;
  ProgramRun run;
  Program program(run.toolkit, regtest_in(dir.path()), run.hooks());
  run.toolkit.script.push_back([&](FakeToolkit& t) {
    AppCore& core = *program.runtime()->core;
    EXPECT_TRUE(common_testing::eventually(
        [&] { return !core.updates().update_check_due(system_wall_clock().unix_seconds()); }));
    t.request_exit();
    ASSERT_TRUE(common_testing::eventually([&] { return !run.endings().empty(); }));
  });
  EXPECT_EQ(program.run(), 0);
}

// The program's desktop core, a scripted one the test keeps; with a gate,
// swap_hold waits for it as the swap lock can make it wait.
class ForwardingCore final : public DesktopCore {
 public:
  explicit ForwardingCore(shell_testing::FakeDesktopCore& core, std::shared_future<void> gate = {})
      : core_(core), gate_(std::move(gate)) {}
  Result<bool, std::string> wallet_unlocked() override { return core_.wallet_unlocked(); }
  std::optional<SwapHold> swap_hold() override {
    if (gate_.valid()) gate_.wait();
    return core_.swap_hold();
  }
  std::optional<SwapsDue> swaps_due() override { return core_.swaps_due(); }
  bool keep_in_tray() override { return core_.keep_in_tray(); }
  std::optional<std::vector<MiningLane>> tray_mining_lanes() override { return core_.tray_mining_lanes(); }
  std::vector<MiningLane> mining_menu_state() override { return core_.mining_menu_state(); }
  bool helper_node_running() override { return core_.helper_node_running(); }
  void stop_mining() override { core_.stop_mining(); }
  void lock_wallet() override { core_.lock_wallet(); }

 private:
  shell_testing::FakeDesktopCore& core_;
  std::shared_future<void> gate_;
};

TEST(ProgramTest, TheSyncLoopRemindsOfADueSwapWhileLockedAndBringsTheWindowUp) {
  chain_testing::TempDir dir;
  shell_testing::FakeDesktopCore core;
  core.set([](auto& s) { s.due = SwapsDue{{0}}; });
  ProgramRun run;
  ProgramHooks hooks = run.hooks();
  hooks.desktop_core = [&](ShellRuntime&) { return std::make_unique<ForwardingCore>(core); };
  Program program(run.toolkit, regtest_in(dir.path()), std::move(hooks));
  run.toolkit.script.push_back([&](FakeToolkit& t) {
    EXPECT_TRUE(notified(t, {"A swap needs Solvenby unlocked", "Unlock Solvenby now to finish your swap: it is due."}));
    EXPECT_TRUE(common_testing::eventually([&] { return t.presents.load() >= 1; }));
    t.request_exit();
    ASSERT_TRUE(common_testing::eventually([&] { return !run.endings().empty(); }));
  });
  EXPECT_EQ(program.run(), 0);
}

TEST(ProgramTest, TheMainThreadNeverWaitsOnTheSwapLock) {
  chain_testing::TempDir dir;
  shell_testing::FakeDesktopCore core;
  std::promise<void> open_gate;
  std::shared_future<void> gate = open_gate.get_future().share();
  std::atomic<bool> released{false};
  ProgramRun run;
  ProgramHooks hooks = run.hooks();
  hooks.desktop_core = [&](ShellRuntime&) { return std::make_unique<ForwardingCore>(core, gate); };
  Program program(run.toolkit, regtest_in(dir.path()), std::move(hooks));
  run.toolkit.script.push_back([&](FakeToolkit& t) {
    // Should the requests wait for the lock, this lets them go in the end.
    std::jthread watchdog([&](std::stop_token stop) {
      for (int i = 0; i < 1000 && !stop.stop_requested(); ++i) ::poll(nullptr, 0, 10);
      if (!released.exchange(true)) open_gate.set_value();
    });
    t.request_close();
    t.request_exit();
    EXPECT_FALSE(released.load()) << "a request waited on the main thread";
    if (!released.exchange(true)) open_gate.set_value();
    watchdog.request_stop();
    // Without a swap both go ahead: one exit.
    ASSERT_TRUE(common_testing::eventually([&] { return !run.endings().empty(); }));
  });
  EXPECT_EQ(program.run(), 0);
  EXPECT_EQ(run.endings(), std::vector<int>{0});
}

TEST(ProgramTest, ClosingTheWindowWithoutASwapClosesAndExits) {
  chain_testing::TempDir dir;
  ProgramRun run;
  Program program(run.toolkit, regtest_in(dir.path()), run.hooks());
  run.toolkit.script.push_back([&](FakeToolkit& t) {
    ASSERT_NE(program.closing(), nullptr);
    // The tray host is there: the tray was made with the badged coin.
    EXPECT_TRUE(program.closing()->tray_ready());
    ASSERT_TRUE(t.desktop.tray_images.has_value());
    EXPECT_EQ(t.desktop.tray_images->badged.width, 256);
    EXPECT_NE(t.desktop.tray_images->badged.rgba, t.desktop.tray_images->plain.rgba);
    t.request_close();
    ASSERT_TRUE(common_testing::eventually([&] { return !run.endings().empty(); }));
  });
  EXPECT_EQ(program.run(), 0);
  EXPECT_EQ(run.endings(), std::vector<int>{0});
  // Not hidden in the tray: the one hide there may be is the exit's own,
  // which takes the window away before the exit steps run; nothing told
  // of a program still running.
  EXPECT_LE(run.toolkit.hides.load(), 1);
  EXPECT_TRUE(run.toolkit.desktop.notifier->shown().empty());
  EXPECT_TRUE(run.toolkit.desktop.quit->asked().empty());
  // (The crash log's path is set once per process, so "closed" is looked
  // for by the first exit test and the process test.)
  EXPECT_NE(program.approver(), nullptr);
  EXPECT_NE(program.file_dialogs(), nullptr);
}

TEST(ProgramTest, WithASwapOpenACloseHidesInTheTrayAndAnExitAsksFirst) {
  for (const bool tray : {true, false}) {
    chain_testing::TempDir dir;
    shell_testing::FakeDesktopCore core;
    core.set([](auto& s) { s.hold = SwapHold{1, "in about 2 hours", 1'700'007'200, 1'700'000'000, std::nullopt}; });
    ProgramRun run;
    run.toolkit.desktop.with_tray = tray;
    ProgramHooks hooks = run.hooks();
    hooks.desktop_core = [&](ShellRuntime&) { return std::make_unique<ForwardingCore>(core); };
    Program program(run.toolkit, regtest_in(dir.path()), std::move(hooks));
    auto& quit = *run.toolkit.desktop.quit;
    run.toolkit.script.push_back([&](FakeToolkit& t) {
      EXPECT_EQ(program.closing()->tray_ready(), tray);
      t.request_close();
      if (tray) {
        // Hidden in the tray with the first "still running" notice; the
        // tray's "Open Solvenby" brings it back.
        ASSERT_TRUE(common_testing::eventually([&] { return t.hides.load() == 1; }));
        ASSERT_TRUE(common_testing::eventually([&] { return t.desktop.notifier->shown().size() == 1; }));
        EXPECT_EQ(t.desktop.notifier->shown()[0].first, "Solvenby is still running");
        t.desktop.on_menu(kMenuOpen);
        EXPECT_EQ(t.presents.load(), 1);
        EXPECT_TRUE(quit.asked().empty());
      } else {
        // No tray: the close asks; "Keep running" keeps it.
        ASSERT_TRUE(common_testing::eventually([&] { return quit.asked().size() == 1; }));
        EXPECT_EQ(t.hides.load(), 0);
      }
      // SIGTERM with the swap open asks; "Quit anyway" ends it.
      quit.answer(true);
      t.request_exit();
      ASSERT_TRUE(common_testing::eventually([&] { return !run.endings().empty(); }));
    });
    EXPECT_EQ(program.run(), 0);
    EXPECT_EQ(run.endings(), std::vector<int>{0}) << tray;
    EXPECT_EQ(quit.asked().size(), tray ? 1u : 2u);
    EXPECT_EQ(quit.asked().back(), Closing::quit_message(SwapHold{1, "in about 2 hours", 1'700'007'200, 1'700'000'000, std::nullopt}));
    EXPECT_GE(core.locks(), 1);
  }
}

// The page names its language; the quit question then asks in it. A code
// that isn't one of the page's is refused and changes nothing.
TEST(ProgramTest, TheQuitQuestionAsksInTheLanguageThePageNamed) {
  chain_testing::TempDir dir;
  shell_testing::FakeDesktopCore core;
  const SwapHold hold{2, "in about 2 hours"};
  core.set([&](auto& s) { s.hold = hold; });
  ProgramRun run;
  ProgramHooks hooks = run.hooks();
  hooks.desktop_core = [&](ShellRuntime&) { return std::make_unique<ForwardingCore>(core); };
  Program program(run.toolkit, regtest_in(dir.path()), std::move(hooks));
  auto& quit = *run.toolkit.desktop.quit;
  std::vector<std::string> replies;
  run.toolkit.script.push_back([&](FakeToolkit& t) {
    ASSERT_TRUE(t.page_handler);
    for (const char* code : {"ru", "xx"}) replies.push_back(name_language(t, code));
    quit.answer(true);
    t.request_exit();
    ASSERT_TRUE(common_testing::eventually([&] { return !run.endings().empty(); }));
  });
  EXPECT_EQ(program.run(), 0);
  EXPECT_EQ(replies, (std::vector<std::string>{R"({"ok":null})", contract::Reply::failure(
                                                                      std::string(commands::kUnknownDialogLanguage))
                                                                      .bridge_text()}));
  ASSERT_EQ(quit.questions().size(), 1u);
  EXPECT_EQ(quit.questions()[0], Closing::quit_question(hold, Language::ru));
  EXPECT_EQ(quit.questions()[0].title, "Выйти из Solvenby?");
}

// The swap reminder, the sync loop's, speaks the language the page named.
TEST(ProgramTest, TheSwapReminderSpeaksTheLanguageThePageNamed) {
  chain_testing::TempDir dir;
  shell_testing::FakeDesktopCore core;
  ProgramRun run;
  ProgramHooks hooks = run.hooks();
  hooks.desktop_core = [&](ShellRuntime&) { return std::make_unique<ForwardingCore>(core); };
  Program program(run.toolkit, regtest_in(dir.path()), std::move(hooks));
  run.toolkit.script.push_back([&](FakeToolkit& t) {
    ASSERT_TRUE(t.page_handler);
    EXPECT_EQ(name_language(t, "pt-BR"), R"({"ok":null})");
    // Only now is a swap due.
    core.set([](auto& s) { s.due = SwapsDue{{0}}; });
    EXPECT_TRUE(notified(t, {"Uma troca precisa do Solvenby desbloqueado",
                             "Desbloqueie o Solvenby agora para terminar a sua troca: chegou a hora."}));
    t.request_exit();
    ASSERT_TRUE(common_testing::eventually([&] { return !run.endings().empty(); }));
  });
  EXPECT_EQ(program.run(), 0);
}

// The restart question after the page lost its process twice asks in the
// language the page named before.
TEST(ProgramTest, TheRestartQuestionAsksInTheLanguageThePageNamed) {
  chain_testing::TempDir dir;
  ProgramRun run;
  run.toolkit.press_restart = false;
  SetupConfig config = regtest_in(dir.path());
  config.clock = &run.toolkit.clock;
  Program program(run.toolkit, std::move(config), run.hooks());
  run.toolkit.script.push_back([&](FakeToolkit& t) {
    ASSERT_TRUE(t.page_handler && t.page_process_ended);
    EXPECT_EQ(name_language(t, "ru"), R"({"ok":null})");
    t.end_page_process(PageProcessEnd::crashed);
    t.clock.advance(std::chrono::seconds(10));
    t.end_page_process(PageProcessEnd::crashed);
    ASSERT_TRUE(common_testing::eventually([&] { return !run.endings().empty(); }));
  });
  EXPECT_EQ(program.run(), 0);
  ASSERT_EQ(run.toolkit.restart_asks.size(), 1u);
  const FakeToolkit::RestartAsk& asked = run.toolkit.restart_asks[0];
  EXPECT_EQ(asked.title, "Solvenby перестал показывать своё окно");
  EXPECT_EQ(asked.restart, "Перезапустить");
  EXPECT_NE(asked.text, kCouldNotShowText);
  EXPECT_EQ(asked.text.find("Restart"), std::string::npos) << asked.text;
}

// The page's file inputs get the shell's own dialog, said in the language
// the page last named when it opens.
TEST(ProgramTest, ThePagesFileDialogIsSaidInTheLanguageThePageNamed) {
  chain_testing::TempDir dir;
  ProgramRun run;
  SetupConfig config = regtest_in(dir.path());
  config.clock = &run.toolkit.clock;
  Program program(run.toolkit, std::move(config), run.hooks());
  run.toolkit.script.push_back([&](FakeToolkit& t) {
    ASSERT_TRUE(t.page_handler && t.page_file_words);
    EXPECT_EQ(t.page_file_words(), page_file_dialog_in(Language::en));
    EXPECT_EQ(name_language(t, "zh-CN"), R"({"ok":null})");
    const FileDialogRequest said = t.page_file_words();
    EXPECT_EQ(said, page_file_dialog_in(Language::zh_cn));
    EXPECT_NE(said.title, page_file_dialog_in(Language::en).title);
    t.request_exit();
  });
  EXPECT_EQ(program.run(), 0);
}

// The page's messages, as the window's bridge hands them over, reach the
// commands with setup's app core already registered: a task command
// answers from the core, not with the unregistered sentence.
TEST(ProgramTest, ThePagesCommandsMeetTheRegisteredCore) {
  chain_testing::TempDir dir;
  ProgramRun run;
  Program program(run.toolkit, regtest_in(dir.path()), run.hooks());
  std::map<std::string, std::string> replies;
  run.toolkit.script.push_back([&](FakeToolkit& t) {
    ASSERT_TRUE(t.page_handler);
    const std::pair<const char*, std::string> messages[] = {
        {"version", R"({"cmd":"app_version","args":"{}"})"},
        {"lock", R"({"cmd":"lock_wallet","args":"{}"})"},
        {"unknown", R"({"cmd":"no_such_command","args":"{}"})"},
        {"malformed", R"({"cmd":"lock_wallet"})"},
    };
    for (const auto& [key, message] : messages) {
      std::promise<std::string> answer;
      auto reply = answer.get_future();
      t.page_handler(message, commands::Responder([&answer](contract::Reply r) {
                       answer.set_value(r.bridge_text());
                     }));
      ASSERT_EQ(reply.wait_for(std::chrono::seconds(60)), std::future_status::ready) << key;
      replies[key] = reply.get();
    }
  });
  EXPECT_EQ(program.run(), 0);
  ASSERT_NE(program.runtime(), nullptr);
  EXPECT_EQ(replies["version"],
            R"({"ok":{"version":")" + std::string(commands::kAppVersion) + R"(","network":"regtest"}})");
  EXPECT_EQ(replies["lock"], R"({"ok":null})");
  EXPECT_EQ(replies["unknown"], contract::Reply::failure(commands::not_found("no_such_command")).bridge_text());
  EXPECT_EQ(replies["malformed"], contract::Reply::failure(contract::kRequestUnreadable).bridge_text());
}

// The window starts while the node does: what the page sends meanwhile
// waits for the registered core and is then answered, and an exit request
// is held until the start is done, then decided as any other (status 0,
// not the bare end of a start that made nothing).
TEST(ProgramTest, WhileTheNodeStartsThePagesMessagesAndAnExitWaitForIt) {
  chain_testing::TempDir dir;
  ProgramRun run;
  Program program(run.toolkit, regtest_in(dir.path()), run.hooks());
  std::mutex mu;
  std::vector<std::string> replies;
  run.toolkit.while_starting = [&](FakeToolkit& t) {
    ASSERT_TRUE(t.window.has_value());
    ASSERT_TRUE(t.page_handler);
    EXPECT_EQ(program.runtime(), nullptr);
    for (const char* message : {R"({"cmd":"lock_wallet","args":"{}"})", R"({"cmd":"app_version","args":"{}"})"})
      t.page_handler(message, commands::Responder([&](contract::Reply r) {
                       std::lock_guard lock(mu);
                       replies.push_back(r.bridge_text());
                     }));
    t.request_exit();
    std::lock_guard lock(mu);
    EXPECT_TRUE(replies.empty());
    EXPECT_TRUE(run.endings().empty());
  };
  run.toolkit.script.push_back([&](FakeToolkit&) {
    ASSERT_TRUE(common_testing::eventually([&] {
      std::lock_guard lock(mu);
      return replies.size() == 2 && !run.endings().empty();
    }));
  });
  EXPECT_EQ(program.run(), 0);
  EXPECT_EQ(run.endings(), std::vector<int>{0});
  std::lock_guard lock(mu);
  std::sort(replies.begin(), replies.end());
  EXPECT_EQ(replies, (std::vector<std::string>{
                         R"({"ok":null})",
                         R"({"ok":{"version":")" + std::string(commands::kAppVersion) + R"(","network":"regtest"}})"}));
}

// A node that cannot start (its key's place is a folder) fails after the
// window is up: the sentence on stderr and in the dialog, status 1, and
// what the page asked meanwhile answered with the failure.
TEST(ProgramTest, ANodeThatCannotStartIsShownOverTheWindowThenStatusOne) {
  chain_testing::TempDir dir;
  fs::create_directories(dir.path() / "regtest" / "node_key");
  fs::permissions(dir.path() / "regtest", fs::perms::owner_all);
  ProgramRun run;
  std::string early;
  run.toolkit.while_starting = [&](FakeToolkit& t) {
    t.page_handler(R"({"cmd":"status","args":"{}"})",
                   commands::Responder([&](contract::Reply r) { early = r.bridge_text(); }));
  };
  Program program(run.toolkit, regtest_in(dir.path()), run.hooks());
  EXPECT_EQ(program.run(), 1);
  EXPECT_TRUE(run.toolkit.window.has_value());
  ASSERT_EQ(run.toolkit.errors.size(), 1u);
  EXPECT_EQ(run.toolkit.errors[0].second.rfind("Solvenby could not start: could not read the node key", 0), 0u)
      << run.toolkit.errors[0].second;
  EXPECT_EQ(run.lines.back(), run.toolkit.errors[0].second);
  EXPECT_EQ(early, contract::Reply::failure(contract::kSomethingWentWrong).bridge_text());
  EXPECT_EQ(run.toolkit.runs, 0);
  EXPECT_EQ(program.runtime(), nullptr);
}

// seed_nodes answers the network's built-in seed peers: none yet on the
// test network, which has no published seed node, and none elsewhere.
TEST(ProgramTest, SeedNodesAreTheNetworksSeedPeers) {
  const std::pair<const char*, std::string> cases[] = {
      {"testnet", R"({"ok":[]})"},
      {"regtest", R"({"ok":[]})"},
  };
  for (const auto& [network, want] : cases) {
    SCOPED_TRACE(network);
    chain_testing::TempDir dir;
    // Light mode on a node nobody runs: nothing listens, and no seed is
    // dialled.
    app::ConnectionSettings settings;
    settings.mode = app::ConnectionMode::Light;
    settings.nodes = {"127.0.0.1:1"};
    ASSERT_TRUE(files::create_owner_only_dir(dir.path() / network).has_value());
    ASSERT_TRUE(app::ConnectionSettings::save(settings, dir.path() / network).has_value());
    SetupConfig config;
    config.env.network = network;
    config.env.data_dir = dir.path().string();
    ProgramRun run;
    Program program(run.toolkit, std::move(config), run.hooks());
    std::string reply;
    run.toolkit.script.push_back([&](FakeToolkit& t) {
      ASSERT_TRUE(t.page_handler);
      std::promise<std::string> answer;
      auto got = answer.get_future();
      t.page_handler(
          R"({"cmd":"seed_nodes","args":"{}"})",
          commands::Responder([&answer](contract::Reply r) { answer.set_value(r.bridge_text()); }));
      ASSERT_EQ(got.wait_for(std::chrono::seconds(60)), std::future_status::ready);
      reply = got.get();
    });
    EXPECT_EQ(program.run(), 0);
    EXPECT_EQ(reply, want);
  }
}

// restart_app ends through the exit steps and the restart hook, once; an
// install with nothing downloaded restarts nothing.
TEST(ProgramTest, ARestartClosesFirstAndAnInstallWithoutADownloadDoesNot) {
  chain_testing::TempDir dir;
  ProgramRun run;
  Program program(run.toolkit, regtest_in(dir.path()), run.hooks());
  std::map<std::string, std::string> replies;
  run.toolkit.script.push_back([&](FakeToolkit& t) {
    ASSERT_TRUE(t.page_handler);
    const std::pair<const char*, std::string> messages[] = {
        {"install", R"({"cmd":"update_install","args":"{}"})"},
        {"restart", R"({"cmd":"restart_app","args":"{}"})"},
        {"again", R"({"cmd":"restart_app","args":"{}"})"},
    };
    for (const auto& [key, message] : messages) {
      std::promise<std::string> answer;
      auto reply = answer.get_future();
      t.page_handler(message, commands::Responder([&answer](contract::Reply r) {
                       answer.set_value(r.bridge_text());
                     }));
      ASSERT_EQ(reply.wait_for(std::chrono::seconds(60)), std::future_status::ready) << key;
      replies[key] = reply.get();
      if (std::string(key) == "install") {
        EXPECT_EQ(run.restarts, 0);
        EXPECT_TRUE(run.endings().empty());
      }
    }
  });
  EXPECT_EQ(program.run(), 0);
  EXPECT_EQ(replies["install"],
            contract::Reply::failure(contract::Message(updates::kDownloadAgainSaid)).bridge_text());
  EXPECT_EQ(replies["restart"], R"({"ok":null})");
  EXPECT_EQ(run.restarts, 1);
  EXPECT_EQ(run.endings(), std::vector<int>{0});
}

// The window's page losing its process. Every end goes to the crash log and
// diag.log with its reason; the first loads the page again, and so does one
// a minute or more after the last; one within the minute shows the restart
// message instead of a blank window: "Restart" restarts through the exit
// steps, closing the message is an exit request.
TEST(ProgramTest, APageThatLosesItsProcessIsLoadedAgainAndASecondLossWithinAMinuteOffersARestart) {
  using std::chrono::seconds;
  struct End {
    seconds after;  // since the last end (the first: since the start)
    PageProcessEnd reason;
  };
  struct Case {
    const char* name;
    bool press_restart;
    int reloads;
    int asks;
    int restarts;
    std::vector<End> ends;
  };
  const Case cases[] = {
      {"one crash", true, 1, 0, 0, {{seconds(5), PageProcessEnd::crashed}}},
      {"a second end 59 s later, restart pressed",
       true,
       1,
       1,
       1,
       {{seconds(5), PageProcessEnd::crashed}, {seconds(59), PageProcessEnd::exceeded_memory}}},
      {"a second end 30 s later, the message closed",
       false,
       1,
       1,
       0,
       {{seconds(5), PageProcessEnd::ended_by_program}, {seconds(30), PageProcessEnd::crashed}}},
      {"ends a minute apart",
       true,
       3,
       0,
       0,
       {{seconds(5), PageProcessEnd::crashed},
        {seconds(60), PageProcessEnd::crashed},
        {seconds(61), PageProcessEnd::exceeded_memory}}},
      {"within a minute of the last reload, not of the first",
       true,
       2,
       1,
       1,
       {{seconds(5), PageProcessEnd::crashed},
        {seconds(70), PageProcessEnd::crashed},
        {seconds(10), PageProcessEnd::crashed}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chain_testing::TempDir dir;
    const fs::path folder = dir.path() / "regtest";
    ProgramRun run;
    run.toolkit.press_restart = c.press_restart;
    SetupConfig config = regtest_in(dir.path());
    config.clock = &run.toolkit.clock;
    Program program(run.toolkit, std::move(config), run.hooks());
    run.toolkit.script.push_back([&](FakeToolkit& t) {
      ASSERT_TRUE(t.page_process_ended);
      for (const End& end : c.ends) {
        t.clock.advance(end.after);
        t.end_page_process(end.reason);
      }
      if (c.restarts == 0) t.request_exit();
      ASSERT_TRUE(common_testing::eventually([&] { return !run.endings().empty(); }));
    });
    EXPECT_EQ(program.run(), 0);
    EXPECT_EQ(run.toolkit.reloads, c.reloads);
    ASSERT_EQ(run.toolkit.restart_asks.size(), static_cast<std::size_t>(c.asks));
    if (c.asks > 0) {
      EXPECT_EQ(run.toolkit.restart_asks[0],
                (FakeToolkit::RestartAsk{std::string(kCouldNotShow), std::string(kCouldNotShowText), "Restart"}));
    }
    EXPECT_EQ(run.restarts, c.restarts);
    EXPECT_EQ(run.endings(), std::vector<int>{0});

    const std::string crash = read(folder / "crash.log");
    const std::string diag = read(folder / "diag.log");
    std::size_t from = 0;
    for (const End& end : c.ends) {
      const std::string line =
          "the page's process " + std::string(page_process_end_text(end.reason));
      from = crash.find(" " + line + "\n", from);
      ASSERT_NE(from, std::string::npos) << line << " missing in the crash log:\n" << crash;
      EXPECT_NE(diag.find(" " + line + "; "), std::string::npos) << diag;
    }
    EXPECT_EQ(diag.find("; again within a minute, a restart is offered") != std::string::npos,
              c.asks > 0)
        << diag;
  }
}

}  // namespace
}  // namespace solvenby::shell
