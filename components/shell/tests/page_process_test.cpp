// The window's page and its process in the real web view (WebKitGTK on a
// virtual display started here): the engine starts without refusing
// anything in the program's environment (its "invalid option" lines, from
// this process and from the page's), and a page whose process is killed is
// heard of as a crash and, loaded again, runs in a new process.
//
// The engine's processes write to this process's stderr, which the test
// sends to a file while the engine runs and then prints.
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chain/testing/temp_dir.h"
#include "common/files.h"
#include "contract/envelope.h"
#include "shell/assets/asset_server.h"
#include "shell/testing/virtual_display.h"
#include "shell/ui/gtk_toolkit.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;
using contract::Reply;

constexpr std::string_view kIndex = R"html(<!doctype html>
<html><body><script src="/index.js"></script></body></html>)html";
constexpr std::string_view kIndexScript = R"js(
window.solvenby.post({cmd: "loaded", args: "{}"});
)js";

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The web engine's page processes this process started.
std::vector<pid_t> page_processes() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process can end between the listing and the read, which then fails
    // (ESRCH): it is no page process of ours any more.
    const auto bytes = files::read_file(entry.path() / "stat", 4096);
    if (!bytes) continue;
    const std::string stat(bytes->begin(), bytes->end());
    // "pid (comm) state ppid ..."
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
      continue;
    if (stat.substr(open + 1, close - open - 1) != "WebKitWebProces")
      continue;  // comm keeps 15 characters
    const bool gone = stat[close + 2] == 'Z';  // ended, not yet reaped
    if (!gone && std::stol(stat.substr(close + 4)) == ::getpid()) out.push_back(std::stoi(name));
  }
  return out;
}

// Sends this process's stderr (and so its children's) to a file while it
// lives.
class StderrToFile {
 public:
  explicit StderrToFile(const fs::path& file) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 2);
      ::close(fd);
    }
  }
  ~StderrToFile() { restore(); }
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  int saved_ = -1;
};

TEST(PageProcess, TheEngineTakesTheEnvironmentAsItIsAndAKilledPageProcessIsHeardOfAndReplaced) {
  chain_testing::TempDir dir;
  shell_testing::VirtualDisplay display(dir.path() / "xvfb.txt");
  ASSERT_FALSE(display.name().empty());
  display.use_in_this_process();
  const fs::path engine_log = dir.path() / "engine.txt";

  std::vector<pid_t> loads;  // the page process of each load
  std::vector<shell::PageProcessEnd> ends;
  std::optional<std::string> never_came;
  {
    StderrToFile capture(engine_log);
    auto toolkit = shell::make_gtk_toolkit();
    ASSERT_TRUE(toolkit->init());
    toolkit->on_page_message([&](std::string_view message, commands::Responder responder) {
      responder.send(Reply::success("null"));
      auto envelope = contract::read_envelope(message);
      if (!envelope || envelope->name != "loaded") return;
      const std::vector<pid_t> running = page_processes();
      loads.push_back(running.size() == 1 ? running[0] : -1);
      if (loads.size() == 1) {
        // The first load: its process is killed as a crash would end it.
        if (loads[0] > 0)
          ::kill(loads[0], SIGKILL);
        else
          toolkit->quit();
      } else {
        toolkit->quit();
      }
    });
    toolkit->on_page_process_ended([&](shell::PageProcessEnd reason) {
      ends.push_back(reason);
      toolkit->reload_page();
    });
    const std::string index(kIndex), script(kIndexScript);
    shell::WindowSpec spec;
    spec.web_data_folder = dir.path() / "webview";
    ASSERT_TRUE(toolkit->show_window(
        spec, [&](std::string_view path) -> Result<shell::AssetAnswer, std::string> {
          if (path == "/index.js")
            return shell::AssetAnswer{"/index.js", "text/javascript",
                                      Bytes(script.begin(), script.end()), std::nullopt, false};
          return shell::AssetAnswer{"/index.html", "text/html", Bytes(index.begin(), index.end()),
                                    shell::content_policy(""), false};
        }));
    // The deadline of what the test waits for: both loads.
    struct Limit {
      shell::Toolkit* toolkit;
      std::optional<std::string>* never_came;
      std::vector<pid_t>* loads;
    } limit{toolkit.get(), &never_came, &loads};
    const guint timer = g_timeout_add_seconds(
        120,
        [](gpointer data) -> gboolean {
          auto* l = static_cast<Limit*>(data);
          *l->never_came = l->loads->empty() ? "the page's first load"
                                             : "the page's load after its process was killed";
          l->toolkit->quit();
          return G_SOURCE_REMOVE;
        },
        &limit);
    toolkit->run();
    if (!never_came) g_source_remove(timer);
    // Long enough for the engine's other processes to have started and
    // said what they had to say: the page is on screen.
    capture.restore();
  }
  const std::string said = read(engine_log);
  std::fprintf(stderr, "the engine said:\n%s\n", said.c_str());
  ASSERT_FALSE(never_came) << "never came: " << *never_came;
  EXPECT_EQ(said.find("invalid option"), std::string::npos)
      << "the engine refused something in the environment the program gave it";
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_GT(loads[0], 0) << "no page process of ours was found";
  EXPECT_GT(loads[1], 0) << "no page process of ours was found after the reload";
  EXPECT_NE(loads[0], loads[1]);
  EXPECT_EQ(ends, std::vector<shell::PageProcessEnd>{shell::PageProcessEnd::crashed});
}

}  // namespace
}  // namespace solvenby
