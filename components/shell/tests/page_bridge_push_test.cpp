// The program's word that what the overview shows moved, in the real web
// view: the GTK toolkit on a virtual display started here (a process of its
// own: GTK takes one display a process), a page of our own scheme under the
// program's content policy that listens for the window event and reports
// each one through the bridge. Checked: both words reach the page, in
// order, with their generations.
#include <glib.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "chain/testing/temp_dir.h"
#include "contract/envelope.h"
#include "shell/testing/virtual_display.h"
#include "shell/ui/gtk_toolkit.h"
#include "shell/ui/page_bridge.h"

namespace solvenby {
namespace {

using contract::Reply;

// A page that reports each word that the views moved, once it listens.
constexpr std::string_view kListenPage =
    R"html(<!doctype html><html><body><script src="/listen.js"></script></body></html>)html";
constexpr std::string_view kListenScript = R"js(
const report = (key, value) =>
  window.solvenby.post({cmd: "test_report", args: JSON.stringify({key, value: String(value)})});
window.addEventListener("solvenby-changed", (e) => report("changed", e.detail));
report("ready", "");
)js";

TEST(PageBridgeView, TheWordThatTheViewsMovedReachesThePageAsItsWindowEvent) {
  chain_testing::TempDir dir;
  shell_testing::VirtualDisplay display(dir.path() / "xvfb.txt");
  ASSERT_FALSE(display.name().empty());
  display.use_in_this_process();
  auto toolkit = shell::make_gtk_toolkit();
  ASSERT_TRUE(toolkit->init());

  std::vector<std::string> changed;
  toolkit->on_page_message([&](std::string_view message, commands::Responder responder) {
    auto envelope = contract::read_envelope(message);
    ASSERT_TRUE(envelope && envelope->name == "test_report");
    const auto value = envelope->payload.json_value();
    const auto key = value ? value->find("key") : std::nullopt;
    const auto text = value ? value->find("value") : std::nullopt;
    responder.send(Reply::success("null"));
    if (!key || !text) return;
    if (key->text() == "ready") {
      toolkit->tell_page_changed(41);
      toolkit->tell_page_changed(42);
    } else if (key->text() == "changed") {
      changed.emplace_back(text->text());
      if (changed.size() == 2) toolkit->quit();
    }
  });
  shell::WindowSpec spec;
  spec.web_data_folder = dir.path() / "webview";
  ASSERT_TRUE(toolkit->show_window(spec, [&](std::string_view path) -> Result<shell::AssetAnswer, std::string> {
    if (path == "/listen.js")
      return shell::AssetAnswer{"/listen.js", "text/javascript", Bytes(kListenScript.begin(), kListenScript.end()),
                                std::nullopt, false};
    return shell::AssetAnswer{"/index.html", "text/html", Bytes(kListenPage.begin(), kListenPage.end()),
                              shell::content_policy(""), false};
  }));
  bool deadline = false;
  struct Deadline {
    shell::Toolkit* toolkit;
    bool* passed;
  } hit{toolkit.get(), &deadline};
  const guint timer = g_timeout_add_seconds(
      120,
      [](gpointer data) -> gboolean {
        auto* d = static_cast<Deadline*>(data);
        *d->passed = true;
        d->toolkit->quit();
        return G_SOURCE_REMOVE;
      },
      &hit);
  toolkit->run();
  if (!deadline) g_source_remove(timer);
  EXPECT_FALSE(deadline) << "the page did not hear both words";
  EXPECT_EQ(changed, (std::vector<std::string>{"41", "42"}));
}

}  // namespace
}  // namespace solvenby
