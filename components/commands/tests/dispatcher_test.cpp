// The dispatcher, the command frame and its run modes over a moved clock:
// which requests are handled and how, the one reply each gets, the
// diagnostics around the work, and what an exception or a hostile message
// leaves behind.
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <memory>
#include <ostream>
#include <source_location>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app_core/diag/diagnostics.h"
#include "chain/testing/temp_dir.h"
#include "commands/body_support.h"
#include "commands/bridge.h"
#include "commands/command_frame.h"
#include "commands/command_names.h"
#include "common/clock.h"
#include "common/mutex.h"
#include "common/testing/eventually.h"
#include "contract/envelope.h"
#include "contract/reasons.h"

namespace solvenby::contract {
// Failures show the reply's text.
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

using common_testing::eventually;
using contract::Reply;
using namespace std::chrono_literals;

// Replies collected per call, in the order they came.
class Replies {
 public:
  Responder responder(std::size_t call) {
    return Responder([this, call](Reply r) {
      MutexLock lock(mutex_);
      got_[call].push_back(std::move(r));
    });
  }
  std::vector<Reply> of(std::size_t call) const {
    MutexLock lock(mutex_);
    const auto it = got_.find(call);
    return it == got_.end() ? std::vector<Reply>{} : it->second;
  }
  std::size_t calls_answered() const {
    MutexLock lock(mutex_);
    return got_.size();
  }
  bool answered(std::size_t call) const { return !of(call).empty(); }

 private:
  mutable Mutex mutex_;
  std::map<std::size_t, std::vector<Reply>> got_ GUARDED_BY(mutex_);
};

// Work the test bodies wait in, released by the test (never by time).
struct Gate {
  Mutex mutex;
  CondVar changed;
  int entered GUARDED_BY(mutex) = 0;
  int released GUARDED_BY(mutex) = 0;

  void enter_and_wait() {
    MutexLock lock(mutex);
    const int ticket = entered++;
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (released <= ticket && std::chrono::steady_clock::now() < limit)
      changed.wait_for(lock, 100ms);
  }
  void release_one() {
    MutexLock lock(mutex);
    ++released;
    changed.notify_all();
  }
  int inside() {
    MutexLock lock(mutex);
    return entered;
  }
};

struct Harness {
  Harness() {
    services.diagnostics = &diag;
    services.seed_nodes = {"seed1.example:29333", "seed2.example:29333"};
    services.record_crash = [this](const std::exception_ptr& caught,
                                   const std::source_location& where) {
      MutexLock lock(crash_mutex);
      crashes.push_back(
          {text_of(caught), std::filesystem::path(where.file_name()).filename().string()});
    };
  }
  std::string log() const {
    std::ifstream in(diag.log_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool logged(std::string_view line) const { return log().find(line) != std::string::npos; }
  // What the crash record was handed: the exception's text and the file
  // of the catching place.
  struct Crash {
    std::string what;
    std::string file;
    bool operator==(const Crash&) const = default;
  };
  static std::string text_of(const std::exception_ptr& caught) {
    try {
      std::rethrow_exception(caught);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "?";
    }
  }
  std::vector<Crash> crash_lines() {
    MutexLock lock(crash_mutex);
    return crashes;
  }

  chain_testing::TempDir dir;
  ManualClock clock;
  diag::Diagnostics diag{dir.path(), clock, clock, diag::WatchdogMode::by_hand};
  CommandServices services;
  Mutex crash_mutex;
  std::vector<Crash> crashes GUARDED_BY(crash_mutex);
};

// The test's own work behind real names.
Harness* harness = nullptr;
Gate* gate = nullptr;

Reply gated_blocking(CommandFrame& f) {
  return reply_of(f.blocking([] {
    gate->enter_and_wait();
    return Result<bool, std::string>(true);
  }));
}
Reply throwing_timed(CommandFrame& f) {
  f.timed([] {
    harness->clock.advance(6s);
    throw std::runtime_error("boom");
  });
  return Reply::success("null");
}
Reply nothing_timed(CommandFrame& f) {
  f.timed([] {});
  return Reply::success("null");
}

Dispatcher::Bodies test_bodies() {
  Dispatcher::Bodies bodies = command_bodies();
  bodies[*match_command("confirm_send")] = &gated_blocking;
  bodies[*match_command("overview")] = &throwing_timed;
  bodies[*match_command("status")] = &nothing_timed;
  return bodies;
}

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    harness = &h;
    gate = &g;
  }
  ~DispatcherTest() override {
    // Release whatever still waits, so the pool's threads can end.
    for (int i = 0; i < 8; ++i) g.release_one();
  }
  void send(std::size_t call, std::string_view name, std::string_view args = "{}") {
    handle_message(dispatcher, std::string(R"({"cmd":")") + std::string(name) + R"(","args":")" +
                                   escape(args) + "\"}",
                   1, replies.responder(call));
  }
  static std::string escape(std::string_view args) {
    std::string out;
    for (const char c : args) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  }
  Reply only_reply(std::size_t call) {
    EXPECT_TRUE(eventually([&] { return replies.answered(call); }));
    const auto got = replies.of(call);
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? Reply{} : got.front();
  }

  // Declared so that the pool goes first: its threads end while the
  // dispatcher, the replies and the gate they use are still there.
  Gate g;
  Replies replies;
  Harness h;
  Dispatcher::Bodies bodies = test_bodies();
  Dispatcher dispatcher{h.services, pool, bodies};
  CommandPool pool;
};

TEST_F(DispatcherTest, UnknownNamesAreNotHandledAndAnsweredNotFound) {
  const std::string names[] = {"Status", " status", "status ", "", "abc", std::string(27, 'a')};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    CommandRequest request{names[i], contract::Payload(), 1, replies.responder(i)};
    EXPECT_FALSE(dispatcher.invoke(request)) << names[i];
    EXPECT_EQ(request.name, names[i]);
    EXPECT_FALSE(request.responder.answered());
    request.responder.send(Reply::failure(not_found(request.name)));
  }
  EXPECT_EQ(replies.of(0).front().text, "Command Status not found");
  EXPECT_EQ(replies.of(1).front().text, "Command  status not found");
  // Through the channel: the same answer, and one only.
  send(100, "Status");
  EXPECT_EQ(only_reply(100), Reply::failure("Command Status not found"));
}

TEST_F(DispatcherTest, EveryNameHasABodyAndEachRequestGetsOneReply) {
  // No app core is registered: each command answers that, that it is not
  // built yet, its argument error, or (the inline ones and the word lists,
  // which need no core) its value.
  Dispatcher real(h.services, pool);
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    ASSERT_NE(command_bodies()[i], nullptr);
    const std::string name(kCommandNames[i].name);
    handle_message(real, R"({"cmd":")" + name + R"(","args":"{}"})", 1, replies.responder(i));
  }
  ASSERT_TRUE(eventually([&] { return replies.calls_answered() == kCommandCount; }));
  std::size_t not_built = 0;
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const std::string_view name = kCommandNames[i].name;
    const auto got = replies.of(i);
    ASSERT_EQ(got.size(), 1u) << name;
    const Reply& r = got.front();
    if (r.ok()) {
      EXPECT_TRUE(name == "app_version" || name == "seed_nodes" || name == "recovery_word_list" ||
                  name == "piece_word_list")
          << name;
    } else if (r.text == kNotBuilt) {
      // restart_app has a body, but this dispatcher has no shell to restart.
      if (name != "restart_app") ++not_built;
    } else {
      EXPECT_TRUE(r.text == core_not_registered(name) || r.text.starts_with("invalid args `"))
          << name << ": " << r.text;
    }
  }
  // Exactly the names without a body of their own say they are not built.
  std::size_t built = 0;
  for (const CommandName& c : kCommandNames) built += c.body != &bodies::not_built ? 1 : 0;
  EXPECT_EQ(not_built, kCommandCount - built);
}

TEST_F(DispatcherTest, InlineCommandsAnswerOnTheCallingThread) {
  struct Case {
    const char* name;
    std::string args;
    Reply reply;
  };
  const Case cases[] = {
      {"app_version", "{}", Reply::success(R"({"version":"0.2.4","network":"testnet"})")},
      {"app_version", "[1,2]", Reply::success(R"({"version":"0.2.4","network":"testnet"})")},
      {"seed_nodes", "{}", Reply::success(R"(["seed1.example:29333","seed2.example:29333"])")},
      {"set_screen_protected", R"({"on":true,"extra":[1]})", Reply::success("false")},
      {"set_screen_protected", R"({"on":null})",
       Reply::failure("invalid args `on` for command `set_screen_protected`: invalid type: unit "
                      "value, expected a boolean")},
      {"set_screen_protected", R"({"on":1})",
       Reply::failure("invalid args `on` for command `set_screen_protected`: invalid type: "
                      "integer `1`, expected a boolean")},
      {"set_screen_protected", "[true]",
       Reply::failure("invalid args `on` for command `set_screen_protected`: command "
                      "set_screen_protected missing required key on")},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name + std::string(" ") + cases[i].args);
    send(i, cases[i].name, cases[i].args);
    ASSERT_TRUE(replies.answered(i));  // before invoke returned: no waiting
    EXPECT_EQ(replies.of(i), std::vector<Reply>{cases[i].reply});
  }
  // A picture payload where a JSON argument is read.
  CommandRequest picture{"set_screen_protected", *contract::read_picture(Bytes{1, 2}, {}), 1,
                         replies.responder(50)};
  ASSERT_TRUE(dispatcher.invoke(picture));
  EXPECT_EQ(replies.of(50).at(0).text,
            "invalid args `on` for command `set_screen_protected`: command set_screen_protected "
            "expected a value for key on but the IPC call used a bytes payload");
}

TEST_F(DispatcherTest, TheDialogLanguageTakesOnlyThePagesCodes) {
  // Without the shell's choice the command isn't there.
  send(0, "set_dialog_language", R"({"code":"es"})");
  EXPECT_EQ(only_reply(0), Reply::failure(std::string(kNotBuilt)));

  LanguageChoice choice;
  h.services.dialog_language = &choice;
  struct Case {
    const char* code;
    std::optional<Language> set;  // none: refused, the language unchanged
  };
  const Case cases[] = {
      {"es", Language::es},  {"zh-CN", Language::zh_cn}, {"pt-BR", Language::pt_br},
      {"pt", std::nullopt},  {"ES", std::nullopt},       {"pt-br", std::nullopt},
      {"es ", std::nullopt}, {"", std::nullopt},         {"de", std::nullopt},
      {"ru", Language::ru},  {"en", Language::en},
  };
  Language now = choice.get();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.code);
    send(i + 1, "set_dialog_language", std::string(R"({"code":")") + c.code + "\"}");
    const Reply r = only_reply(i + 1);
    if (c.set) {
      EXPECT_EQ(r, Reply::success("null"));
      now = *c.set;
    } else {
      EXPECT_EQ(r, Reply::failure(std::string(kUnknownDialogLanguage)));
    }
    EXPECT_EQ(choice.get(), now);
  }
}

TEST_F(DispatcherTest, TimedWorkWritesTheSlowLineFromFiveWholeSeconds) {
  struct Case {
    std::chrono::nanoseconds took;
    const char* line;  // nullptr: none
  };
  const Case cases[] = {
      {4990ms, nullptr},
      {5000ms, "command status took 5s"},
      {12700ms, "command status took 12s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.took.count());
    const std::string before = h.log();
    CommandRequest request{"status", contract::Payload(), 1, Responder()};
    CommandFrame frame(h.services, request);
    frame.timed([&] { h.clock.advance(c.took); });
    const std::string added = h.log().substr(before.size());
    if (c.line) {
      EXPECT_NE(added.find(c.line), std::string::npos) << added;
    } else {
      EXPECT_EQ(added.find("took"), std::string::npos) << added;
    }
  }
}

TEST_F(DispatcherTest, BlockingTimeCoversTheReleaseOfTheInputs) {
  // The work is quick; releasing what it holds (a dialog's answer, an
  // approval) is where the time goes, and it is counted.
  struct SlowToRelease {
    ManualClock* clock;
    ~SlowToRelease() {
      if (clock) clock->advance(6s);
    }
  };
  CommandRequest request{"export_history_csv", contract::Payload(), 1, Responder()};
  CommandFrame frame(h.services, request);
  auto held = std::make_shared<SlowToRelease>(SlowToRelease{&h.clock});
  const auto result = frame.blocking([held = std::move(held)] { return 1; });
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(h.logged("command export_history_csv took 6s")) << h.log();
}

TEST_F(DispatcherTest, AnExceptionInTheWorkAnswersTheSentenceAndLeavesNoEntry) {
  send(1, "overview");
  EXPECT_EQ(only_reply(1), Reply::failure(contract::kSomethingWentWrong));
  // The crash record is handed the exception itself and the dispatcher's
  // catch, as every other catch hands it: the record's form is its own.
  EXPECT_EQ(h.crash_lines(), (std::vector<Harness::Crash>{{"boom", "dispatcher.cpp"}}));
  // 6 s passed inside the work, yet no slow line; and nothing is left in
  // flight for the watchdog to report.
  EXPECT_FALSE(h.logged("took")) << h.log();
  h.clock.advance(40s);
  h.diag.watchdog_pass(h.clock.now());
  EXPECT_FALSE(h.logged("waiting")) << h.log();
}

TEST_F(DispatcherTest, TwoCallsOfOneCommandRunAtOnceWithTheirOwnEntries) {
  send(1, "confirm_send");
  ASSERT_TRUE(eventually([&] { return g.inside() == 1; }));
  h.clock.advance(31s);
  h.diag.watchdog_pass(h.clock.now());
  EXPECT_TRUE(h.logged("command confirm_send waiting 31s")) << h.log();

  send(2, "confirm_send");
  ASSERT_TRUE(eventually([&] { return g.inside() == 2; }));  // not queued behind the first
  g.release_one();
  EXPECT_EQ(only_reply(1), Reply::success("true"));
  EXPECT_TRUE(h.logged("command confirm_send answered after 31s")) << h.log();
  EXPECT_FALSE(replies.answered(2));

  // The second is still registered under its own entry.
  h.clock.advance(31s);
  h.diag.watchdog_pass(h.clock.now());
  const std::string log = h.log();
  EXPECT_NE(log.find("waiting 31s"), log.rfind("waiting 31s")) << log;
  g.release_one();
  EXPECT_EQ(only_reply(2), Reply::success("true"));
}

TEST_F(DispatcherTest, HostileMessagesChangeNothingForRequestsInFlight) {
  send(1, "confirm_send");
  ASSERT_TRUE(eventually([&] { return g.inside() == 1; }));
  const std::string hostile[] = {
      std::string(contract::kMaxMessageBytes + 1, '{'),
      R"({"cmd":"confirm_send"})",
      R"({"cmd":"confirm_send","args":"{\"a\":1,\"a\":2}"})",
      "{\"cmd\":\"confirm_send\",\"args\":\"" + std::string(40, '[') + "\"}",
      "{\"cmd\":\"confirm_send\",\"args\":\"\xff\"}",
      R"({"cmd":"confirm_send","args":"{\"n\":123456789012345678901234567890}","x":1})",
  };
  for (std::size_t i = 0; i < std::size(hostile); ++i)
    handle_message(dispatcher, hostile[i], 1, replies.responder(10 + i));
  for (std::size_t i = 0; i < std::size(hostile); ++i) {
    ASSERT_TRUE(replies.answered(10 + i)) << i;  // answered at once, never dispatched
    EXPECT_FALSE(replies.of(10 + i).front().ok());
  }
  EXPECT_EQ(g.inside(), 1);  // none of them reached the command
  EXPECT_FALSE(replies.answered(1));
  g.release_one();
  EXPECT_EQ(only_reply(1), Reply::success("true"));
}

TEST_F(DispatcherTest, ThePagesErrorReportsAreBoundedLinesAHandfulAMinute) {
  // What a page could send: a stack over several lines, an escape and a
  // direction mark, a message far past the log's bound.
  send(
      1, "report_page_error",
      R"j({"screen":"home","message":"RangeError: Invalid Date\u001b[2J","stack":"at dayBefore (a.js:1:2)\n  at listTime\u202e (a.js:3:4)"})j");
  EXPECT_EQ(only_reply(1), Reply::success("null"));
  EXPECT_TRUE(
      h.logged(" page error on home: RangeError: Invalid Date[2J | at dayBefore (a.js:1:2) | at "
               "listTime (a.js:3:4)\n"))
      << h.log();

  send(2, "report_page_error",
       R"j({"screen":"send","message":")j" + std::string(100'000, 'm') + R"j(","stack":""})j");
  EXPECT_EQ(only_reply(2), Reply::success("null"));
  std::istringstream lines(h.log());
  std::size_t longest = 0;
  for (std::string line; std::getline(lines, line);) longest = std::max(longest, line.size());
  EXPECT_LT(longest, diag::kPageErrorBytes + 100);

  // Five a minute are written; the others are counted and told before the
  // next minute's first.
  for (std::size_t i = 3; i < 10; ++i) {
    send(i, "report_page_error", R"j({"screen":"chat","message":"Error: again","stack":""})j");
    EXPECT_EQ(only_reply(i), Reply::success("null"));
  }
  h.clock.advance(diag::kPageErrorWindow);
  send(10, "report_page_error", R"j({"screen":"chat","message":"Error: later","stack":""})j");
  EXPECT_EQ(only_reply(10), Reply::success("null"));
  const std::string log = h.log();
  std::size_t again = 0;
  for (std::size_t at = log.find("Error: again"); at != std::string::npos;
       at = log.find("Error: again", at + 1))
    ++again;
  EXPECT_EQ(again, 3u);  // 5 in the minute, 2 taken by the first reports
  const std::size_t told = log.find("4 more page errors were not written\n");
  ASSERT_NE(told, std::string::npos) << log;
  EXPECT_LT(told, log.find("page error on chat: Error: later"));

  // A report without its texts is refused as any command's arguments are.
  send(11, "report_page_error", R"j({"screen":"chat","message":"m"})j");
  EXPECT_EQ(only_reply(11).text,
            "invalid args `stack` for command `report_page_error`: command report_page_error "
            "missing required key stack");
}

}  // namespace
}  // namespace solvenby::commands
