// "connection.json": the cleaning of node lists, what loads from which file,
// what a save writes, and what a change asks the user.
#include "app_core/settings/connection_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "wallet_core/testing/temp_folder.h"

namespace solvenby::app {
namespace {

using test::slurp;
using test::spill;
using test::TempFolder;

constexpr auto kFull = ConnectionMode::Full;
constexpr auto kLight = ConnectionMode::Light;

// The refusal of an entry, its quoted start as the page's value.
contract::Message not_a_node(std::string_view quoted) {
  // The expected quote is the entry after trimming and shortening, not as typed: an entry of three
  // spaces is quoted as an empty string.
  return contract::Message(
      Phrase("refusals.notANodeAddress", {PhraseValue::of_text(std::string(quoted))}),
      "\"" + std::string(quoted) + "\" is not a node address. Write it as host:port, for example 192.0.2.7:39333.");
}

// Nothing is cleaned here, so a test can hand over raw entries with spaces, repeats or errors. The
// members not named keep their defaults, among them accept_connections, which is true.
ConnectionSettings with_nodes(ConnectionMode mode, std::vector<std::string> nodes) {
  ConnectionSettings s;
  s.mode = mode;
  s.nodes = std::move(nodes);
  return s;
}

// Each case gives normalize a raw list and expects either the cleaned list or the exact refusal.
// One bad entry refuses the whole list; no shortened list comes back.
TEST(ConnectionSettings, NormalizeCleansOrRefusesTheNodeList) {
  struct Case {
    const char* name;
    ConnectionMode mode;
    std::vector<std::string> nodes;
    // The cleaned list, or the refusal.
    std::variant<std::vector<std::string>, contract::Message> expected;
  };
  // The longest accepted entry. The refused one further down puts one more "a" before the colon,
  // 254 + 1 + 6 = 261 bytes, so the two cases hold the limit from both sides.
  const std::string long_host(254, 'a');  // with ":39333", 260 bytes
  std::string accents;
  // Each of these characters takes two bytes in UTF-8, so the entry is 140 bytes long: well under
  // the 260-byte limit, and refused for its form rather than its length.
  for (int i = 0; i < 70; ++i) accents += "\xc3\xa9";
  std::string accents64;
  // The expected quote is 64 characters, which is 128 bytes. A cut at 64 bytes would leave only 32
  // of them, so this case tells the two ways of counting apart.
  for (int i = 0; i < 64; ++i) accents64 += "\xc3\xa9";
  const std::vector<Case> cases = {
      {"spaces around are trimmed",
       kFull,
       {"  192.0.2.7:39333 \t"},
       std::vector<std::string>{"192.0.2.7:39333"}},
      {"a node listed twice is kept once, first place",
       kFull,
       {"192.0.2.7:39333", "node.example:1", " 192.0.2.7:39333"},
       std::vector<std::string>{"192.0.2.7:39333", "node.example:1"}},
      {"a bracketed IPv6 socket address",
       kLight,
       {"[2001:db8::1]:39333"},
       std::vector<std::string>{"[2001:db8::1]:39333"}},
      {"a port with a leading plus, kept as written",
       kFull,
       {"node.example:+39333"},
       std::vector<std::string>{"node.example:+39333"}},
      {"the highest port and a single-letter host",
       kFull,
       {"n:65535"},
       std::vector<std::string>{"n:65535"}},
      {"a 260-byte entry",
       kFull,
       {long_host + ":39333"},
       std::vector<std::string>{long_host + ":39333"}},
      {"an empty list in full mode", kFull, {}, std::vector<std::string>{}},
      {"an empty list in light mode",
       kLight,
       {},
       contract::Message(kLightNeedsNodeSaid)},
      {"a host name with port 0", kFull, {"node.example:0"}, not_a_node("node.example:0")},
      {"an IPv4 address with port 0", kFull, {"192.0.2.7:0"}, not_a_node("192.0.2.7:0")},
      {"an IPv6 address with port 0", kFull, {"[2001:db8::1]:0"}, not_a_node("[2001:db8::1]:0")},
      {"a dotted quad out of range", kFull, {"300.1.1.1:5"}, not_a_node("300.1.1.1:5")},
      {"three numbers", kFull, {"10.1.1:5"}, not_a_node("10.1.1:5")},
      {"a number as top-level domain", kFull, {"node.123:5"}, not_a_node("node.123:5")},
      {"an IPv4 address with a leading plus",
       kFull,
       {"192.0.2.7:+5"},
       std::vector<std::string>{"192.0.2.7:+5"}},
      {"digits inside a host name",
       kFull,
       {"10.node7.example:5"},
       std::vector<std::string>{"10.node7.example:5"}},
      {"a port above 65535", kFull, {"node.example:65536"}, not_a_node("node.example:65536")},
      {"a host starting with -", kFull, {"-node.example:1"}, not_a_node("-node.example:1")},
      {"a host ending with -", kFull, {"node-:1"}, not_a_node("node-:1")},
      {"a host starting with .", kFull, {".node.example:1"}, not_a_node(".node.example:1")},
      {"a host ending with .", kFull, {"node.example.:1"}, not_a_node("node.example.:1")},
      {"nothing after the colon", kFull, {"node.example:"}, not_a_node("node.example:")},
      {"no port", kFull, {"node.example"}, not_a_node("node.example")},
      {"no host", kFull, {":39333"}, not_a_node(":39333")},
      {"a sign alone", kFull, {"node.example:+"}, not_a_node("node.example:+")},
      {"a minus sign", kFull, {"node.example:-1"}, not_a_node("node.example:-1")},
      {"a character outside the host set",
       kFull,
       {"node_1.example:1"},
       not_a_node("node_1.example:1")},
      {"an IPv6 address without brackets",
       kFull,
       {"2001:db8::1:39333"},
       not_a_node("2001:db8::1:39333")},
      {"an empty entry", kFull, {"192.0.2.7:1", "   "}, not_a_node("")},
      {"a 261-byte entry", kFull, {long_host + "a:39333"}, not_a_node(std::string(64, 'a'))},
      {"the quote keeps 64 characters, not bytes", kFull, {accents}, not_a_node(accents64)},
      {"the first refused entry is named",
       kLight,
       {"192.0.2.7:1", "bad", "worse"},
       not_a_node("bad")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionSettings in = with_nodes(c.mode, c.nodes);
    // Set away from its default of true, so the comparison below also shows that normalize leaves
    // the members other than the node list as they were.
    in.accept_connections = false;
    in.count_in_stats = false;
    const auto out = ConnectionSettings::normalize(in);
    // The alternative held by the variant picks the branch: get_if gives null when the case
    // expects a refusal.
    if (const auto* nodes = std::get_if<std::vector<std::string>>(&c.expected)) {
      // The streamed error is evaluated only when the assertion fails, so error() is not called on
      // a result that holds a value. A failed ASSERT also ends the whole test, leaving the later
      // cases unrun.
      ASSERT_TRUE(out.has_value()) << out.error();
      ConnectionSettings expected = in;
      expected.nodes = *nodes;
      EXPECT_EQ(*out, expected);
    } else {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error(), std::get<contract::Message>(c.expected));
    }
  }
}

// The limit applies to the list left after repeats are dropped, not to the number of entries
// handed in.
TEST(ConnectionSettings, AtMostSixteenNodesAfterRepeatsAreDropped) {
  std::vector<std::string> nodes;
  // Seventeen different hosts, n1 to n17, so no repeat can bring the list under the limit.
  for (int i = 1; i <= 17; ++i) nodes.push_back("n" + std::to_string(i) + ".example:39333");
  const auto seventeen = ConnectionSettings::normalize(with_nodes(kLight, nodes));
  ASSERT_FALSE(seventeen);
  EXPECT_EQ(seventeen.error().english(), "List at most 16 nodes.");
  // The value in the phrase is the limit, 16, not the 17 entries that were given.
  EXPECT_EQ(seventeen.error().phrase(), Phrase("refusals.tooManyNodes", {PhraseValue::of_count(16)}));

  // There are still seventeen entries, but the last now repeats n1. Sixteen different ones remain,
  // which is exactly the limit and is accepted.
  nodes.back() = nodes.front();
  const auto sixteen = ConnectionSettings::normalize(with_nodes(kLight, nodes));
  ASSERT_TRUE(sixteen) << sixteen.error();
  EXPECT_EQ(sixteen->nodes.size(), 16u);
}

// Loading is all or nothing for a damaged file, with one leniency: a node entry of valid shape
// that could never be dialled is dropped by itself instead of spoiling the file.
TEST(ConnectionSettings, LoadsWhatTheFileHoldsOrTheDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    ConnectionSettings expected;
  };
  // Full mode, no nodes, connections accepted, UPnP not turned off and no counting in the
  // statistics.
  const ConnectionSettings defaults;
  ConnectionSettings upnp_off;
  upnp_off.upnp_off = true;
  // Counting in the network stats is asked for, not assumed; a file that
  // asked for it keeps it.
  ConnectionSettings counted;
  counted.count_in_stats = true;
  // Every member differs from its default except count_in_stats, so a key that was read but not
  // stored would show up in the comparison.
  ConnectionSettings everything = with_nodes(kLight, {"192.0.2.7:39333", "[2001:db8::1]:1"});
  everything.accept_connections = false;
  everything.upnp_off = true;
  everything.count_in_stats = false;
  EXPECT_FALSE(defaults.count_in_stats);
  const std::vector<Case> cases = {
      {"no file", std::nullopt, defaults},
      {"every key",
       R"({"mode":"light","nodes":["192.0.2.7:39333","[2001:db8::1]:1"],"accept_connections":false,)"
       R"("upnp_off":true,"count_in_stats":false})",
       everything},
      {"only mode", R"({"mode":"full"})", defaults},
      {"counted in the stats", R"({"mode":"full","count_in_stats":true})", counted},
      {"mode and one other key", R"({"upnp_off":true,"mode":{"full":null}})", upnp_off},
      {"light mode with its node", R"({"mode":"light","nodes":["node.example:1"]})",
       with_nodes(kLight, {"node.example:1"})},
      {"nodes are cleaned on reading", R"({"mode":"full","nodes":[" a.example:1","a.example:1 "]})",
       with_nodes(kFull, {"a.example:1"})},
      {"unknown keys are skipped", R"({"mode":"light","proxy":null,"nodes":["a.example:1"]})",
       with_nodes(kLight, {"a.example:1"})},
      {"mode missing", R"({"nodes":["a.example:1"],"upnp_off":true})", defaults},
      {"a mode in capitals", R"({"mode":"Light","nodes":["a.example:1"]})", defaults},
      {"light mode without nodes", R"({"mode":"light"})", defaults},
      {"entries that can never be dialled are dropped",
       R"({"mode":"light","nodes":["300.1.1.1:5","192.0.2.7:0","a.example:1"]})",
       with_nodes(kLight, {"a.example:1"})},
      {"a refused node", R"({"mode":"full","upnp_off":true,"nodes":["a.example"]})", defaults},
      {"a key given twice", R"({"mode":"full","upnp_off":true,"mode":"light"})", defaults},
      {"bytes after the object", R"({"mode":"full","upnp_off":true} {})", defaults},
      {"a wrong type", R"({"mode":"full","upnp_off":1})", defaults},
      {"cut short", R"({"mode":"full","upnp_off":true)", defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that no file from an earlier case is found by one that
    // expects none.
    TempFolder dir;
    if (c.file) spill(dir / "connection.json", *c.file);
    EXPECT_EQ(ConnectionSettings::load(dir.path()), c.expected);
    if (c.file) {
      // Loading must not write: even a file that was refused, or whose nodes were cleaned on
      // reading, keeps its bytes.
      EXPECT_EQ(slurp(dir / "connection.json"), *c.file);
    }
  }
}

// Checks the three results of a save against each other: the settings it returns, the exact bytes
// on disk, and what a later load makes of them.
TEST(ConnectionSettings, SaveWritesTheNormalizedSettingsPrettyInFieldOrder) {
  TempFolder dir;
  const auto folder = dir / "a" / "b";  // missing folders are made
  // Three entries go in and two come out: the second equals the first once its spaces are trimmed,
  // and "+1" stays as it was typed.
  ConnectionSettings s =
      with_nodes(kLight, {" 192.0.2.7:39333 ", "192.0.2.7:39333", "node.example:+1"});
  s.upnp_off = true;
  const auto saved = ConnectionSettings::save(s, folder);
  ASSERT_TRUE(saved) << saved.error();
  ConnectionSettings expected = s;
  expected.nodes = {"192.0.2.7:39333", "node.example:+1"};
  EXPECT_EQ(*saved, expected);
  EXPECT_EQ(slurp(folder / "connection.json"),
            "{\n"
            "  \"mode\": \"light\",\n"
            "  \"nodes\": [\n"
            "    \"192.0.2.7:39333\",\n"
            "    \"node.example:+1\"\n"
            "  ],\n"
            "  \"accept_connections\": true,\n"
            "  \"upnp_off\": true,\n"
            "  \"count_in_stats\": false\n"
            "}");
  EXPECT_EQ(ConnectionSettings::load(folder), expected);

  // Saved over the longer file from above, so any remains of the old text would show. It also
  // fixes the layout of an empty list, which stays on one line.
  ASSERT_TRUE(ConnectionSettings::save(ConnectionSettings{}, folder));
  EXPECT_EQ(slurp(folder / "connection.json"),
            "{\n"
            "  \"mode\": \"full\",\n"
            "  \"nodes\": [],\n"
            "  \"accept_connections\": true,\n"
            "  \"upnp_off\": false,\n"
            "  \"count_in_stats\": false\n"
            "}");
}

// The settings are refused before the file is touched, so a failed save leaves the earlier choice
// in force for the next start.
TEST(ConnectionSettings, ARefusedSaveWritesNothing) {
  TempFolder dir;
  // Compact and with a single key, unlike anything a save writes, so unchanged bytes prove that
  // the file was not rewritten even with equal settings.
  const std::string old = R"({"mode":"full"})";
  spill(dir / "connection.json", old);
  const auto refused = ConnectionSettings::save(with_nodes(kLight, {}), dir.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().english(), "Light mode needs at least one node to connect to.");
  EXPECT_EQ(slurp(dir / "connection.json"), old);
}

TEST(ConnectionSettings, AFolderThatCannotBeMadeFailsWithItsSentence) {
  TempFolder dir;
  // A plain file stands where a parent folder is needed, so making "file/data" fails without
  // depending on access rights.
  spill(dir / "file", "x");
  const auto failed = ConnectionSettings::save(ConnectionSettings{}, dir / "file" / "data");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().english(), "Could not save the connection settings.");
  EXPECT_EQ(failed.error().phrase(), Phrase("refusals.connectionSaveFailed"));
}

// Taking the parent path alone would not do for two of the cases: for a path with a final
// separator it only removes that separator, and for a bare "wallet" it is empty.
TEST(ConnectionSettings, TheDataFolderIsTheWalletFoldersParent) {
  struct Case {
    const char* wallet;
    const char* data;
  };
  const Case cases[] = {
      {"/data/main/wallet", "/data/main"},
      {"/home/u/.solvenby/regtest/wallet/", "/home/u/.solvenby/regtest"},  // a final separator
      {"main/wallet", "main"},
      {"/wallet", "/"},
      {"wallet", "wallet"},  // no parent: the wallet folder itself
  };
  for (const Case& c : cases) {
    EXPECT_EQ(data_folder_of(c.wallet), std::filesystem::path(c.data)) << c.wallet;
  }
}

// ---- what a change asks ------------------------------------------------

constexpr const char* kLightPara =
    "From the next start, get the chain from these nodes instead of this computer's own: ";
// Like the light-mode text, this ends in a colon and a space: a case appends the new nodes, joined
// with ", " and closed by a full stop.
constexpr const char* kFullNodesPara =
    "From the next start, use this computer's own node and connect to these nodes: ";
constexpr const char* kOwnNode = "From the next start, use this computer's own node.";
constexpr const char* kAccept =
    "Other nodes may connect to this computer, and its internet address becomes public.";
constexpr const char* kUpnp =
    "If your router allows it, the wallet asks it to open a port for them (UPnP), so nodes outside "
    "your home "
    "can reach this one.";
// Expected in each case below that names nodes, mode or reachability, but not where statistics are
// the only thing asked about.
constexpr const char* kOwnChoice = "Only use nodes you chose yourself.";
constexpr const char* kStats =
    "Count this node in Solvenby's network stats: once a day this computer connects to one of "
    "Solvenby's "
    "seed servers to say it is online, with a random ID for that day and its release. The seed "
    "sees this "
    "computer's address for that moment, records only its country, and keeps no address.";

// Builds the settings of one case in a single expression. Change{} starts from the defaults and
// Change{light_setup} from a copy, so the original stays unchanged; each setter returns the same
// object for chaining, and the final .s is copied into the case before the temporary goes away.
struct Change {
  ConnectionSettings s;
  Change& mode(ConnectionMode m) {
    s.mode = m;
    return *this;
  }
  Change& nodes(std::vector<std::string> n) {
    s.nodes = std::move(n);
    return *this;
  }
  Change& accept(bool on) {
    s.accept_connections = on;
    return *this;
  }
  Change& upnp_off(bool off) {
    s.upnp_off = off;
    return *this;
  }
  Change& stats(bool on) {
    s.count_in_stats = on;
    return *this;
  }
};

// Each case compares saved settings with new ones and lists the paragraphs in the order the dialog
// shows them: where the chain comes from, who may connect, UPnP, the nodes dropped, the advice on
// choosing nodes, and last the statistics.
TEST(ConnectionChange, AsksOnlyWhatTheChangeNeeds) {
  struct Case {
    const char* name;
    ConnectionSettings old_settings;
    ConnectionSettings new_settings;
    std::vector<std::string> paragraphs;  // empty: nothing is asked
  };
  const ConnectionSettings defaults;
  // Its upnp_off stays false, yet no light-mode case expects the UPnP paragraph: accepting
  // connections and UPnP are spoken of only for a full node.
  const ConnectionSettings light_setup =
      Change{}.mode(kLight).nodes({"192.0.2.7:39333", "node.example:1"}).accept(false).s;
  const std::vector<Case> cases = {
      {"the saved settings again", light_setup, light_setup, {}},
      {"the defaults again", defaults, defaults, {}},
      {"only statistics turned on", defaults, Change{}.stats(true).s, {kStats}},
      {"only statistics turned on in light mode",
       light_setup,
       Change{light_setup}.stats(true).s,
       {kStats}},
      {"only statistics turned off", Change{}.stats(true).s, defaults, {}},
      {"back to the default from a light setup",
       light_setup,
       defaults,
       {kOwnNode, kAccept, kUpnp, "Stop using these saved nodes: 192.0.2.7:39333, node.example:1.",
        kOwnChoice}},
      {"back to the default from a full node without nodes",
       Change{}.accept(false).upnp_off(true).s,
       defaults,
       {}},
      {"back to the default from a full node without nodes, statistics on",
       Change{}.accept(false).s,
       Change{}.stats(true).s,
       {kStats}},
      {"back to the default from a full node with nodes",
       Change{}.nodes({"a.example:1"}).s,
       defaults,
       {kOwnNode, kAccept, kUpnp, "Stop using these saved nodes: a.example:1.", kOwnChoice}},
      {"from the default to a light setup",
       defaults,
       light_setup,
       {std::string(kLightPara) + "192.0.2.7:39333, node.example:1.", kOwnChoice}},
      {"to light mode with the full node's choices left on: nothing of them is said",
       defaults,
       Change{light_setup}.accept(true).s,
       {std::string(kLightPara) + "192.0.2.7:39333, node.example:1.", kOwnChoice}},
      {"a full node with nodes, accepting without UPnP",
       defaults,
       Change{}.nodes({"a.example:1", "b.example:2"}).upnp_off(true).s,
       {std::string(kFullNodesPara) + "a.example:1, b.example:2.", kAccept, kOwnChoice}},
      {"UPnP turned off alone",
       defaults,
       Change{}.upnp_off(true).s,
       {kOwnNode, kAccept, kOwnChoice}},
      {"the same nodes in another order",
       Change{}.nodes({"a.example:1", "b.example:2"}).s,
       Change{}.nodes({"b.example:2", "a.example:1"}).s,
       {std::string(kFullNodesPara) + "b.example:2, a.example:1.", kAccept, kUpnp, kOwnChoice}},
      {"one node replaced, statistics on",
       light_setup,
       Change{light_setup}.nodes({"192.0.2.7:39333", "other.example:2"}).stats(true).s,
       {std::string(kLightPara) + "192.0.2.7:39333, other.example:2.",
        "Stop using these saved nodes: node.example:1.", kOwnChoice, kStats}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = connection_change_request(c.old_settings, c.new_settings);
    // No paragraphs means no request at all, not a request with an empty message. The message is
    // read only if the expectation fails, that is, when a request does exist.
    if (c.paragraphs.empty()) {
      EXPECT_FALSE(request.has_value()) << request->message;
      continue;
    }
    ASSERT_TRUE(request.has_value());
    std::string body;
    // A blank line goes between paragraphs and none before the first: "a" and "b" give "a\n\nb".
    // The comparison therefore covers the order and the separators as well as the words.
    for (const auto& p : c.paragraphs) body += (body.empty() ? "" : "\n\n") + p;
    EXPECT_EQ(request->title, "Change how the wallet connects");
    EXPECT_EQ(request->message, body);
    EXPECT_EQ(request->button, "Save");
    // The same paragraphs for the dialog to word.
    EXPECT_EQ(request->title_phrase, Phrase("desktop.connection.title"));
    // Only the number of phrases is compared for each case; their names and values are checked on
    // the single request below.
    EXPECT_EQ(request->paragraphs.size(), c.paragraphs.size());
    EXPECT_EQ(request->button_phrase, Phrase("desktop.connection.button"));
  }
  // The nodes as the user wrote them, a value of the dialog's words.
  const auto request = connection_change_request(light_setup, Change{light_setup}.nodes({"192.0.2.7:39333"}).s);
  // Must stop the test here, since the next lines read through the optional.
  ASSERT_TRUE(request.has_value());
  // One node is kept and one removed, which gives three phrases. The node texts are passed without
  // the full stop that closes the English paragraph, as that belongs to the wording and not to the
  // value.
  EXPECT_EQ(request->paragraphs,
            (std::vector<Phrase>{Phrase("desktop.connection.light", {PhraseValue::of_text("192.0.2.7:39333")}),
                                 Phrase("desktop.connection.stop_using", {PhraseValue::of_text("node.example:1")}),
                                 Phrase("desktop.connection.chosen_only")}));
}

}  // namespace
}  // namespace solvenby::app
