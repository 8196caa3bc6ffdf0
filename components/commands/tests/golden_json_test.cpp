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

#include "app_core/core/announcements.h"
#include "app_core/core/network_stats.h"
#include "app_core/core/status_entries.h"
#include "app_core/core/status_views.h"
#include "app_core/core/updates.h"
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

// The node, explorer, statistics, update and announcement replies, with
// every optional field set (and a second, empty form where one field's
// null is what the page must handle) and each value unlike its neighbours.
struct NodeSamples {
  app::NodeInfo info;
  explorer::ExplorerSummary summary;
  explorer::ExplorerBlocks blocks;
  explorer::ExplorerLookup lookup;
  app::Reachability reach;
  netstats::NetworkStatsDay stats;
  updates::UpdateStatus update;
  AnnouncementView announcement;
};

NodeSamples node_samples() {
  NodeSamples s;
  const std::string hash_a(64, 'a'), hash_b(64, 'b'), hash_c(64, 'c');
  app::ChainCheck check;
  check.label = "work_only";
  check.work_only_from = 120;
  check.branch = "needs_approval";
  check.pending_height = 130;
  check.approval = app::ForkApproval{hash_b, 100, hash_c, 140, "too_deep", 12};
  check.upgrade_from = 90;
  check.checkpoint_outdated = true;
  check.started_from = 7;
  s.info = app::NodeInfo{"light", "testnet", 140, hash_a, 1'700'000'000, 139, 3,
                         {app::PeerView{4, "192.0.2.1:39333", true, true, 138, "fp:peer \"4\""}},
                         std::string("fp:own"),
                         {app::RelayKeyView{"relay.example:39333", std::string("fp:relay")}},
                         {"198.51.100.7:39333"},
                         {app::NodeKeyChange{"node.example:39333", "fp:new"}},
                         2, true, check, app::LastSync{1'700'000'100, 139, 5, 6, 1},
                         std::string("The node didn't answer.")};
  s.summary = explorer::ExplorerSummary{true, 128, std::string("1,234.5 SLVB"), "21,000,000,000 SLVB",
                                        std::string("12.5 SLVB"), "nodes", 210'000, "about 3 years",
                                        {explorer::LaneShare{"SHA-256", 40}, explorer::LaneShare{"RandomX", 60}}};
  const explorer::BlockView merged{140, hash_a, "SHA-256", std::string("Merged (AuxPoW)"),
                                   app::VoteTally{5, 8}, "Confirming"};
  const explorer::BlockView plain{139, hash_b, "Scrypt", std::nullopt, std::nullopt, "Final"};
  s.blocks = explorer::ExplorerBlocks{false, {merged, plain}};
  s.lookup = explorer::ExplorerLookup{false, merged, std::nullopt};
  s.reach = app::Reachability{true, false, 39333, std::nullopt};
  s.stats = netstats::NetworkStatsDay{"2026-12-27", 41, 2, 3, {netstats::CountryCount{"DE", 9}},
                                      {netstats::VersionShare{"0.2.4", 7500}}, 1200, 55};
  s.update.current_version = "0.2.4";
  s.update.configured = true;
  s.update.auto_check = false;
  s.update.checking = true;
  s.update.last_checked = 1'700'000'200;
  s.update.available = updates::ReleaseNotes{"0.3.0-rc.1", std::string("• Faster sync")};
  s.update.downloaded = true;
  s.update.problem = "Couldn't check for updates. Solvenby will try again later.";
  s.update.install_note = std::string(updates::kInstallNote);
  s.announcement = AnnouncementView{17, "important", "Upgrade before block 1000.", 1'700'000'000,
                                    1'800'000'000, false, true};
  return s;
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

  // The replies that are only written, never read back.
  const NodeSamples n = node_samples();
  const auto written = [&out](std::string name, std::string text) {
    out.push_back({"records/" + name + ".json", std::move(text), [](const std::string&) {}});
  };
  written("NodeInfo", compact(n.info));
  written("PeerView", compact(n.info.peers.at(0)));
  written("RelayKeyView", compact(n.info.relay_keys.at(0)));
  written("NodeKeyChange", compact(n.info.key_changed_nodes.at(0)));
  written("ChainCheck", compact(*n.info.stake_check));
  written("ForkApproval", compact(*n.info.stake_check->approval));
  written("LastSync", compact(*n.info.last_sync));
  written("ExplorerSummary", compact(n.summary));
  written("LaneShare", compact(n.summary.lane_share.at(0)));
  written("ExplorerBlocks", compact(n.blocks));
  written("BlockView", compact(n.blocks.blocks.at(0)));
  written("VoteTally", compact(*n.blocks.blocks.at(0).votes));
  written("ExplorerLookup", compact(n.lookup));
  written("Reachability", compact(n.reach));
  written("NetworkStatsDay", compact(n.stats));
  written("CountryCount", compact(n.stats.countries.at(0)));
  written("VersionShare", compact(n.stats.versions.at(0)));
  written("UpdateStatus", compact(n.update));
  written("ReleaseNotes", compact(*n.update.available));
  written("AnnouncementView", compact(n.announcement));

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
      {"explorer_blocks", [](json::Writer& w) { w.field("before", std::uint64_t{120}).field("limit", std::uint32_t{20}); },
       [](const auto& a) {
         expect_reads(a, "before", std::uint64_t{120});
         expect_reads(a, "limit", std::uint32_t{20});
       }},
      {"explorer_lookup", [](json::Writer& w) { w.field("query", std::string("#1,024")); },
       [](const auto& a) { expect_text(a, "query", "#1,024"); }},
      {"rpc_console", [](json::Writer& w) { w.field("line", std::string("getblock \"00ff\" 1")); },
       [](const auto& a) { expect_text(a, "line", "getblock \"00ff\" 1"); }},
      {"trust_node_key", [](json::Writer& w) { w.field("node", std::string("node.example:39333")).field("key", std::string("fp:new")); },
       [](const auto& a) {
         expect_text(a, "node", "node.example:39333");
         expect_text(a, "key", "fp:new");
       }},
      {"approve_light_fork", [](json::Writer& w) { w.field("fork", std::string(64, 'b')).field("tip", std::string(64, 'c')); },
       [](const auto& a) {
         expect_text(a, "fork", std::string(64, 'b'));
         expect_text(a, "tip", std::string(64, 'c'));
       }},
      {"set_update_auto_check", [](json::Writer& w) { w.field("on", false); },
       [](const auto& a) { expect_reads(a, "on", false); }},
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
