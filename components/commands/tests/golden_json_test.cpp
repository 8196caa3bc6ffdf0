// The JSON the page receives and sends, pinned in golden files under
// tests/golden/: one per record the contract binds (records/<Name>.json,
// as the writer emits it in a reply) and one per command whose argument
// list is declared (arguments/<command>.json, an argument object as the
// page sends it). Each file holds the compact text and a line feed; any
// difference fails, and so does a file no case writes. The page's own
// tests read the same files.
//
// SOLVENBY_UPDATE_GOLDEN=1 rewrites the files from the writer instead
// (review the diff before committing it).
//
// Every golden is also read back: records and argument objects through the
// argument reader to the values they were written from, so writer and
// reader agree on each key and value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app_core/settings/connection_settings.h"
#include "app_core/settings/preferences.h"
#include "commands/command_names.h"
#include "commands/dispatcher.h"
#include "commands/record_bindings.h"
#include "contract/envelope.h"
#include "contract/json_writer.h"
#include "contract/payload.h"

namespace solvenby::commands {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(SOLVENBY_SOURCE_DIR) / "components/commands/tests/golden";

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool rewriting() {
  const char* v = std::getenv("SOLVENBY_UPDATE_GOLDEN");
  return v != nullptr && std::string(v) == "1";
}

// Every value differs from its default, so a field written from the wrong
// member or left out shows.
app::Preferences sample_preferences() {
  app::Preferences p;
  p.advanced = true;
  p.text_size = app::TextSize::Large;
  p.notify_received = false;
  p.notify_rewards = true;
  p.notify_amounts = true;
  p.notify_chat = false;
  p.high_contrast = true;
  p.theme = app::Theme::Dark;
  p.chosen = true;
  return p;
}

app::ConnectionSettings sample_connection() {
  app::ConnectionSettings s;
  s.mode = app::ConnectionMode::Light;
  s.nodes = {"node.example:39333", "[2001:db8::1]:39333"};
  s.accept_connections = false;
  s.upnp_off = true;
  s.count_in_stats = false;
  return s;
}

// One argument object: its members in the command's order.
struct ArgumentObject {
  std::function<void(json::Writer&)> members;
  void serialize(json::Writer& w) const {
    w.begin_object();
    members(w);
    w.end_object();
  }
};

template <class T>
std::string compact(const T& v) {
  auto text = json::compact(v);
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

// The reply of command `name` run on this thread with no arguments.
std::string reply_of(std::string_view name) {
  CommandServices services;
  services.network_name = "regtest";
  CommandPool pool;
  Dispatcher dispatcher(services, pool);
  std::optional<contract::Reply> got;
  CommandRequest request{std::string(name), contract::Payload(), 1,
                         Responder([&](contract::Reply r) { got = std::move(r); })};
  dispatcher.run(*match_command(name), request);
  EXPECT_TRUE(got && got->ok()) << name;
  return got ? got->text : "";
}

// Reads `text` as the arguments of `command` and checks them.
void read_back(std::string_view command, const std::string& text,
               const std::function<void(const contract::Arguments&)>& check) {
  auto payload = contract::read_arguments(text);
  ASSERT_TRUE(payload.has_value()) << payload.error();
  check(contract::Arguments(command, *payload));
}

template <class T>
void expect_reads(const contract::Arguments& args, std::string_view key, const T& want) {
  auto got = args.required<T>(key);
  ASSERT_TRUE(got.has_value()) << key << ": " << got.error();
  EXPECT_TRUE(*got == want) << key;
}
void expect_text(const contract::Arguments& args, std::string_view key, std::string_view want) {
  expect_reads<std::string_view>(args, key, want);
}

struct Golden {
  std::string file;  // under tests/golden/
  std::string text;  // what the writer gives, without the line feed
  std::function<void(const std::string&)> check;  // the read-back
};

std::vector<Golden> goldens() {
  const app::Preferences prefs = sample_preferences();
  const app::ConnectionSettings conn = sample_connection();
  std::vector<Golden> out;
  // Records, as a reply carries them; an argument record also read back
  // as an argument.
  out.push_back({"records/Preferences.json", compact(prefs), [prefs](const std::string& t) {
                   read_back("set_preferences", R"({"preferences":)" + t + "}",
                             [&](const auto& a) { expect_reads(a, "preferences", prefs); });
                 }});
  out.push_back({"records/ConnectionSettings.json", compact(conn), [conn](const std::string& t) {
                   read_back("set_connection_settings", R"({"settings":)" + t + "}",
                             [&](const auto& a) { expect_reads(a, "settings", conn); });
                 }});
  out.push_back({"records/AppVersion.json", reply_of("app_version"), [](const std::string& t) {
                   read_back("app_version", t, [](const auto& a) {
                     expect_text(a, "version", kAppVersion);
                     expect_text(a, "network", "regtest");
                   });
                 }});

  // Argument objects of the commands whose lists are declared; texts with
  // an escape and a character beyond ASCII.
  const std::string password = "correct \"horse\" \xc3\xa9";
  const std::string phrase = "abandon ability able about above absent absorb abstract absurd abuse access accident";
  struct Args {
    std::string command;
    std::function<void(json::Writer&)> members;
    std::function<void(const contract::Arguments&)> check;
  };
  const Args args[] = {
      {"set_screen_protected", [](json::Writer& w) { w.field("on", true); },
       [](const auto& a) { expect_reads(a, "on", true); }},
      {"unlock", [=](json::Writer& w) { w.field("password", password); },
       [=](const auto& a) { expect_text(a, "password", password); }},
      {"change_password", [=](json::Writer& w) { w.field("current", password).field("new", std::string("next one")); },
       [=](const auto& a) {
         expect_text(a, "current", password);
         expect_text(a, "new", "next one");
       }},
      {"create_wallet", [=](json::Writer& w) { w.field("password", password); },
       [=](const auto& a) { expect_text(a, "password", password); }},
      {"restore_wallet", [=](json::Writer& w) { w.field("password", password).field("phrase", phrase); },
       [=](const auto& a) {
         expect_text(a, "password", password);
         expect_text(a, "phrase", phrase);
       }},
      {"set_preferences", [=](json::Writer& w) { w.field("preferences", prefs); },
       [=](const auto& a) { expect_reads(a, "preferences", prefs); }},
      {"set_connection_settings", [=](json::Writer& w) { w.field("settings", conn); },
       [=](const auto& a) { expect_reads(a, "settings", conn); }},
  };
  for (const Args& a : args) {
    out.push_back({"arguments/" + a.command + ".json", compact(ArgumentObject{a.members}),
                   [a](const std::string& t) { read_back(a.command, t, a.check); }});
  }
  return out;
}

TEST(GoldenJson, TheWriterGivesExactlyTheCommittedFiles) {
  const bool rewrite = rewriting();
  std::set<std::string> written;
  for (const Golden& g : goldens()) {
    SCOPED_TRACE(g.file);
    written.insert(g.file);
    const fs::path file = kGolden / g.file;
    const std::string want = g.text + "\n";
    if (rewrite) {
      fs::create_directories(file.parent_path());
      const fs::path temp = file.string() + ".new";
      std::ofstream(temp, std::ios::binary | std::ios::trunc) << want;
      fs::rename(temp, file);
    }
    ASSERT_TRUE(fs::exists(file)) << "no golden file; make it with SOLVENBY_UPDATE_GOLDEN=1";
    EXPECT_EQ(read(file), want) << "the writer changed; SOLVENBY_UPDATE_GOLDEN=1 rewrites it";
    g.check(g.text);
  }
  // A golden no case writes (a record or command that went away) is stale.
  for (const auto& entry : fs::recursive_directory_iterator(kGolden)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), kGolden).generic_string();
    EXPECT_TRUE(written.contains(name)) << name << " is written by no case";
  }
}

}  // namespace
}  // namespace solvenby::commands
