// The window's command bridge in the real web view: the GTK toolkit on a
// virtual display started here, a test page served through the toolkit's
// asset source (our own scheme, with the program's content policy), the real dispatcher, pool and command
// bodies behind the program's message handling (one body swapped for a
// picture echo). The page reports what it saw through the same bridge
// under a name the test takes before the dispatcher does.
//
// Checked: replies of inline and pool commands, a picture's bytes and
// headers, unknown names, malformed messages answered with their one
// sentence and the view going on; no handler in the page's own world, and
// neither a same-origin sub-frame nor a sandboxed (other-origin) one gets
// the client or reaches the handler.
#include <glib.h>
#include <stdlib.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "chain/testing/temp_dir.h"
#include "commands/bridge.h"
#include "commands/command_frame.h"
#include "commands/command_names.h"
#include "commands/command_pool.h"
#include "commands/dispatcher.h"
#include "contract/envelope.h"
#include "contract/reasons.h"
#include "shell/testing/virtual_display.h"
#include "shell/ui/gtk_toolkit.h"
#include "shell/ui/page_bridge.h"

namespace solvenby {
namespace {

namespace fs = std::filesystem;
using contract::Reply;

constexpr std::string_view kIndex = R"html(<!doctype html>
<html><body>
<iframe src="/frame.html"></iframe>
<iframe sandbox="allow-scripts" src="/other.html"></iframe>
<script src="/index.js"></script>
</body></html>)html";

constexpr std::string_view kIndexScript = R"js(
const post = (m) => window.solvenby.post(m);
const report = (key, value) => post({cmd: "test_report", args: JSON.stringify({key, value: String(value)})});
// Each frame's findings are reported as they come.
const frames = new Promise((resolve) => {
  const seen = new Set();
  window.addEventListener("message", async (e) => {
    if (!e.data || !e.data.frame || seen.has(e.data.frame)) return;
    seen.add(e.data.frame);
    for (const field of ["handler", "client", "parent_client"])
      await report(e.data.frame + "." + field, e.data[field]);
    if (seen.size === 2) resolve();
  });
});
const calls = [
  ["version", {cmd: "app_version", args: "{}"}],
  ["unlock", {cmd: "unlock", args: JSON.stringify({password: "pw"})}],
  ["picture", {cmd: "scan_qr", bytes: new Uint8Array([1, 2, 3, 250]), headers: {"x-width": "2", "x-height": "2"}}],
  ["unknown", {cmd: "no_such_command", args: "{}"}],
  ["no_name", {cmd: 5, args: "{}"}],
  ["null", null],
  ["text", "app_version"],
  ["no_args", {cmd: "app_version"}],
  ["bad_json", {cmd: "app_version", args: "{"}],
  ["big_int", {cmd: "app_version", args: 1n}],
  ["oversized", {cmd: "app_version", args: "x".repeat(1 << 20)}],
  ["too_deep", {cmd: "app_version", args: "[".repeat(40) + "]".repeat(40)}],
  ["again", {cmd: "app_version", args: "{}"}],
];
(async () => {
  await report("main.handler", typeof (window.webkit && window.webkit.messageHandlers &&
                                      window.webkit.messageHandlers.solvenby));
  for (const [key, message] of calls) await report(key, await post(message));
  const many = await Promise.all(Array.from({length: 20}, (_, i) =>
    post(i % 2 ? {cmd: "unlock", args: "{\"password\":\"pw\"}"} : {cmd: "app_version", args: "{}"})));
  await report("many", [...new Set(many)].sort().join("\n"));
  await frames;
  await report("done", "");
})();
)js";

// In each frame: what of the bridge it can see, and a request event sent
// on its own document (no relay runs in a sub-frame to pick it up).
constexpr std::string_view kFrame =
    R"html(<!doctype html><html><body><script src="/frame.js"></script></body></html>)html";
constexpr std::string_view kFrameScript = R"js(
let where;
try { void parent.document.body; where = "same"; } catch (_) { where = "other"; }
const handler = typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.solvenby);
let parent_client;
try { parent_client = typeof parent.solvenby; } catch (_) { parent_client = "refused"; }
document.dispatchEvent(new CustomEvent("solvenby-request",
  {detail: JSON.stringify({id: 7, message: {cmd: "from_frame", args: "{}"}})}));
parent.postMessage({frame: where, handler, client: typeof window.solvenby, parent_client}, "*");
)js";

// scan_qr's place: the picture's bytes counted and summed, with its headers.
Reply picture_echo(commands::CommandFrame& f) {
  const ByteView bytes = f.payload().raw_bytes();
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return Reply::success("\"" + std::to_string(bytes.size()) + " " + std::to_string(sum) + " " +
                        std::string(f.payload().header("x-width").value_or("-")) + "x" +
                        std::string(f.payload().header("x-height").value_or("-")) + "\"");
}

std::string envelope_sentence(std::string_view message) {
  auto read = contract::read_envelope(message);
  return read ? std::string("(read)") : Reply::failure(read.error()).bridge_text();
}

TEST(PageBridgeView, ThePageCallsCommandsThroughTheBridgeAndFramesAreRefused) {
  chain_testing::TempDir dir;
  shell_testing::VirtualDisplay display(dir.path() / "xvfb.txt");
  ASSERT_FALSE(display.name().empty());
  display.use_in_this_process();

  auto toolkit = shell::make_gtk_toolkit();
  ASSERT_TRUE(toolkit->init());

  commands::CommandServices services;
  services.network_name = "regtest";
  commands::Dispatcher::Bodies bodies = commands::command_bodies();
  bodies[*commands::match_command("scan_qr")] = &picture_echo;
  auto pool = std::make_unique<commands::CommandPool>();
  commands::Dispatcher dispatcher(services, *pool, bodies);

  const std::thread::id main_thread = std::this_thread::get_id();
  std::map<std::string, std::string> reports;
  std::multiset<std::string> names;  // of every message the dispatcher got
  int messages = 0;
  bool off_main_thread = false;
  toolkit->on_page_message([&](std::string_view message, commands::Responder responder) {
    off_main_thread = off_main_thread || std::this_thread::get_id() != main_thread;
    auto envelope = contract::read_envelope(message);
    if (envelope && envelope->name == "test_report") {
      const auto value = envelope->payload.json_value();
      const auto key = value ? value->find("key") : std::nullopt;
      const auto text = value ? value->find("value") : std::nullopt;
      if (key && text) reports[std::string(key->text())] = std::string(text->text());
      responder.send(Reply::success("null"));
      if (key && key->text() == "done") toolkit->quit();
      return;
    }
    ++messages;
    if (envelope) names.insert(envelope->name);
    commands::handle_message(dispatcher, message, 1, std::move(responder));
  });

  // Served as the program serves its page: HTML with the content policy
  // (scripts from our own origin only), so the bridge's scripts are shown
  // to work under it.
  const std::map<std::string, std::pair<std::string_view, std::string_view>> pages{
      {"/index.html", {kIndex, "text/html"}},
      {"/index.js", {kIndexScript, "text/javascript"}},
      {"/frame.html", {kFrame, "text/html"}},
      {"/frame.js", {kFrameScript, "text/javascript"}}};
  // The sandboxed frame stands for foreign content: an opaque origin, its
  // script inline and no policy of ours.
  const std::string other = "<!doctype html><html><body><script>" + std::string(kFrameScript) +
                            "</script></body></html>";
  shell::WindowSpec spec;
  spec.web_data_folder = dir.path() / "webview";
  ASSERT_TRUE(toolkit->show_window(spec, [&](std::string_view path) -> Result<shell::AssetAnswer, std::string> {
    if (path == "/other.html")
      return shell::AssetAnswer{"/other.html", "text/html", Bytes(other.begin(), other.end()), std::nullopt, false};
    auto page = pages.find(std::string(path));
    if (page == pages.end()) return fail(std::string("no such page"));
    const auto [text, type] = page->second;
    std::optional<std::string> policy;
    if (type == "text/html") policy = shell::content_policy("");
    return shell::AssetAnswer{page->first, std::string(type), Bytes(text.begin(), text.end()), policy, false};
  }));
  // The page's course has two minutes; a page that stalls fails the checks
  // below instead of hanging the test.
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
  EXPECT_FALSE(deadline) << "the page did not finish; what it reported is checked below";

  const std::string version =
      Reply::success(R"({"version":")" + std::string(commands::kAppVersion) + R"(","network":"regtest"})")
          .bridge_text();
  const std::string locked = Reply::failure(commands::core_not_registered("unlock")).bridge_text();
  const std::map<std::string, std::string> expected{
      {"main.handler", "undefined"},
      {"version", version},
      {"unlock", locked},
      {"picture", R"({"ok":"4 256 2x2"})"},
      {"unknown", Reply::failure(commands::not_found("no_such_command")).bridge_text()},
      {"no_name", envelope_sentence(R"({"cmd":5,"args":"{}"})")},
      {"null", envelope_sentence("null")},
      {"text", envelope_sentence(R"("app_version")")},
      {"no_args", envelope_sentence(R"({"cmd":"app_version"})")},
      {"bad_json", envelope_sentence(R"({"cmd":"app_version","args":"{"})")},
      {"big_int", Reply::failure(shell::kBridgeUnreachable).bridge_text()},
      {"oversized", Reply::failure(contract::kRequestUnreadable).bridge_text()},
      {"too_deep", envelope_sentence(R"({"cmd":"app_version","args":")" + std::string(40, '[') +
                                     std::string(40, ']') + "\"}")},
      {"again", version},
      {"many", locked + "\n" + version},
      {"same.handler", "undefined"},
      {"same.client", "undefined"},
      {"same.parent_client", "object"},  // one origin: the page's own frame
      {"other.handler", "undefined"},
      {"other.client", "undefined"},
      {"other.parent_client", "refused"},
      {"done", ""},
  };
  for (const auto& [key, want] : expected) {
    const auto got = reports.find(key);
    EXPECT_EQ(got == reports.end() ? "(not reported)" : got->second, want) << key;
  }
  for (const auto& [key, want] : expected) {
    if (key == "no_name" || key == "null" || key == "text" || key == "no_args" || key == "bad_json" ||
        key == "too_deep") {
      EXPECT_TRUE(want.starts_with(R"({"err":")")) << key << ": " << want;
    }
  }

  // Twelve single calls reached the handler (the BigInt one never left
  // the page) and twenty at once; nothing from either frame.
  EXPECT_EQ(messages, 12 + 20);
  EXPECT_EQ(names.count("from_frame"), 0u);
  EXPECT_EQ(names.count("app_version"), 1u + 1u + 10u);
  EXPECT_EQ(names.count("unlock"), 1u + 10u);
  EXPECT_FALSE(off_main_thread);
  pool.reset();
}

}  // namespace
}  // namespace solvenby
