// The window's command bridge in the real web view while the machine's
// OpenCL driver is asked its devices beside it, as the first GPU question
// of the status asks: the page asks for 1,500 large replies from pool
// threads, so the script engine collects again and again, and every reply
// must come. Three faults made this fail: an OpenCL driver built on LLVM
// (the software runtime the machine has) replaced the signal handler the
// engine stops threads with (SIGUSR1), so the first collection that
// stopped the main thread waited forever (the window froze); with the
// handlers put back after the driver's call, a collection within the
// driver's start (a second on a busy machine) still froze it at call 0,
// until the driver was started before the view, as the program starts it,
// so that the engine's handler comes after the driver's and stays; and
// replies made in a script context of the bridge's own, a second engine
// in the process, ended in the heap's "deallocation did fail" panic within
// the first hundred calls.
//
// The main loop cannot end a frozen test itself, so a thread of the test
// ends the process after the time limit, saying how far the page got and
// where every thread stood.
#include <glib.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "chain/testing/temp_dir.h"
#include "contract/envelope.h"
#include "miner/gpu/gpu_devices.h"
#include "shell/assets/asset_server.h"
#include "shell/start/crash_log.h"
#include "shell/start/crash_signals.h"
#include "shell/testing/virtual_display.h"
#include "shell/ui/gtk_toolkit.h"
#include "shell/ui/page_bridge.h"

namespace solvenby {
namespace {

using contract::Reply;

constexpr int kCalls = 1'500;
constexpr std::size_t kReplyBytes = 96 * 1024;

constexpr std::string_view kIndex = R"html(<!doctype html>
<html><body><script src="/index.js"></script></body></html>)html";

// Four calls at a time, each reply checked; the count reported every 100.
constexpr std::string_view kIndexScript = R"js(
const post = (m) => window.solvenby.post(m);
(async () => {
  let bad = 0;
  for (let i = 0; i < 1500; i += 4) {
    const replies = await Promise.all([0, 1, 2, 3].map(() => post({cmd: "big", args: "{}"})));
    for (const r of replies) if (r.length < 96 * 1024) ++bad;
    if (i % 100 === 0) await post({cmd: "progress", args: JSON.stringify({i})});
  }
  await post({cmd: "done", args: JSON.stringify({bad})});
})();
)js";

// The crash log's records (the threads' stacks among them) on stderr.
void print_crash_log(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::fprintf(stderr, "%s", text.c_str());
  std::fflush(stderr);
}

// The crash log keeps the stacks within a budget; where the machine has a
// debugger, every thread's whole stack with its names as well.
void print_stacks_by_debugger() {
  if (!std::filesystem::exists("/usr/bin/gdb")) return;
  const std::string command = "timeout 60 /usr/bin/gdb -p " + std::to_string(::getpid()) +
                              " -batch -nx -ex 'set pagination off' -ex 'thread apply all bt 40' 1>&2";
  (void)std::system(command.c_str());
}

TEST(PageBridgeCollect, RepliesKeepComingWhileTheOpenClDriverStartsBesideTheView) {
  chain_testing::TempDir dir;
  // As the program starts: crash records first, so that a freeze leaves
  // every thread's stack behind.
  const std::filesystem::path crash_log = dir.path() / "crash.log";
  ASSERT_TRUE(shell::set_crash_log_path(crash_log));
  shell::install_crash_records();
  shell_testing::VirtualDisplay display(dir.path() / "xvfb.txt");
  ASSERT_FALSE(display.name().empty());
  display.use_in_this_process();

  // As the program's main does, before any web view.
  gpu::start_opencl();
  auto toolkit = shell::make_gtk_toolkit();
  ASSERT_TRUE(toolkit->init());

  std::atomic<int> progress{-1};
  std::atomic<int> bad{-1};
  std::atomic<int> sent{0};
  std::atomic<bool> driver_started{false};
  std::mutex mu;
  std::condition_variable finished;
  bool done = false;
  // The time limit, on a thread of its own.
  std::thread limit([&] {
    std::unique_lock l(mu);
    if (!finished.wait_for(l, std::chrono::seconds(120), [&] { return done; })) {
      std::fprintf(stderr,
                   "the page's replies stopped coming after call %d (%d replies sent from the pool, the driver's "
                   "start %s): the window froze; the threads' stacks follow\n",
                   progress.load(), sent.load(), driver_started.load() ? "finished" : "not finished");
      std::fflush(stderr);
      shell::write_thread_stacks("the time limit: the threads' stacks follow");
      print_crash_log(crash_log);
      print_stacks_by_debugger();
      std::_Exit(1);
    }
  });

  // The replies' pool: two threads taking the responders in turn.
  std::mutex queue_mu;
  std::condition_variable queued;
  std::vector<commands::Responder> queue;
  bool closing = false;
  std::vector<std::thread> pool;
  for (int i = 0; i < 2; ++i) {
    pool.emplace_back([&] {
      for (;;) {
        std::unique_lock l(queue_mu);
        queued.wait(l, [&] { return closing || !queue.empty(); });
        if (queue.empty()) return;
        commands::Responder r = std::move(queue.back());
        queue.pop_back();
        l.unlock();
        r.send(Reply::success("\"" + std::string(kReplyBytes, 'x') + "\""));
        ++sent;
      }
    });
  }
  std::thread driver;
  std::atomic<bool> driver_asked{false};
  toolkit->on_page_message([&](std::string_view message, commands::Responder responder) {
    auto envelope = contract::read_envelope(message);
    ASSERT_TRUE(envelope.has_value());
    if (envelope->name == "progress") {
      const auto value = envelope->payload.json_value();
      const auto i = value ? value->find("i") : std::nullopt;
      if (i) progress = std::stoi(std::string(i->text()));
      // The status's first GPU question, asked on a pool thread while the
      // page runs.
      if (!driver_asked.exchange(true)) driver = std::thread([&] {
          (void)gpu::list_devices(CL_DEVICE_TYPE_ALL);
          driver_started = true;
        });
      responder.send(Reply::success("null"));
      return;
    }
    if (envelope->name == "done") {
      const auto value = envelope->payload.json_value();
      const auto n = value ? value->find("bad") : std::nullopt;
      if (n) bad = std::stoi(std::string(n->text()));
      responder.send(Reply::success("null"));
      toolkit->quit();
      return;
    }
    // From another thread, as the command pool answers.
    {
      std::lock_guard l(queue_mu);
      queue.push_back(std::move(responder));
    }
    queued.notify_one();
  });

  const std::string index(kIndex), script(kIndexScript);
  shell::WindowSpec spec;
  spec.web_data_folder = dir.path() / "webview";
  ASSERT_TRUE(toolkit->show_window(spec, [&](std::string_view path) -> Result<shell::AssetAnswer, std::string> {
    if (path == "/index.js")
      return shell::AssetAnswer{"/index.js", "text/javascript", Bytes(script.begin(), script.end()), std::nullopt,
                                false};
    return shell::AssetAnswer{"/index.html", "text/html", Bytes(index.begin(), index.end()),
                              shell::content_policy(""), false};
  }));
  // The engine has taken its stop signal now that its view is made.
  struct sigaction engines;
  ASSERT_EQ(::sigaction(SIGUSR1, nullptr, &engines), 0);
  ASSERT_NE(engines.sa_handler, SIG_DFL)
      << "the engine took no SIGUSR1 handler when its view was made";
  toolkit->run();
  {
    std::lock_guard l(mu);
    done = true;
  }
  finished.notify_all();
  limit.join();
  {
    std::lock_guard l(queue_mu);
    closing = true;
  }
  queued.notify_all();
  for (auto& t : pool) t.join();
  if (driver.joinable()) driver.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GE(progress.load(), kCalls - 100);
  EXPECT_TRUE(driver_asked.load());
  // The driver's question beside the view left the engine's handler in.
  struct sigaction stop;
  ASSERT_EQ(::sigaction(SIGUSR1, nullptr, &stop), 0);
  EXPECT_EQ(stop.sa_sigaction, engines.sa_sigaction)
      << "SIGUSR1, the engine's stop signal, has another handler after the OpenCL driver's "
         "question";
}

}  // namespace
}  // namespace solvenby
