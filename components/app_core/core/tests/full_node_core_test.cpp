// AppCore in full-node mode, over a regtest node on loopback: fresh, and
// changing the connection settings, which needs the user's approval and
// switches the running node's daily statistics at once.
#include "app_core/testing/full_node_core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_core/testing/fresh_core.h"
#include "app_core/testing/scripted_approver.h"
#include "node/peer/daily_stats.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;
using app_core_testing::FullNodeCore;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;

TEST(FullNodeCoreTest, AFreshFullNodeCoreIsLockedWithEverythingAtItsStart) {
  FullNodeCore f;
  app_core_testing::expect_fresh(f, AppMode::full_node);
  // Opened over a running node: start() has nothing to do.
  EXPECT_TRUE(f.core->chain().control->start());
  // Addresses are compared, not values: the core must hand out the node's own parameter object, so
  // an equal copy would fail here.
  EXPECT_EQ(&f.core->params(), &f.node.node->params());
}

// The rows run in order against one core, one approver and one clock, so each starts from the
// settings, pause and log its predecessors left. Moving or dropping a row changes what later ones
// should expect.
TEST(FullNodeCoreTest, ConnectionChangesNeedApprovalAndSwitchTheNodesStatisticsAtOnce) {
  FullNodeCore f;
  AppCore& core = *f.core;
  const std::string node = f.node.address.to_string();
  const std::filesystem::path file = f.folder.data() / "connection.json";

  app::ConnectionSettings typed;  // full mode, accepting, UPnP on
  // One address spelled twice, once padded with spaces, so a single save exercises both the
  // trimming and the dropping of repeats.
  typed.nodes = {"  " + node + " ", node};
  typed.count_in_stats = true;  // asked for: off by default
  app::ConnectionSettings mine = typed;  // as saved: trimmed, the repeat dropped
  mine.nodes = {node};
  app::ConnectionSettings uncounted = mine;
  uncounted.count_in_stats = false;
  app::ConnectionSettings light = mine;
  light.mode = app::ConnectionMode::Light;
  app::ConnectionSettings bad = mine;
  // With no port this entry cannot be parsed as host:port, and the refusal has to come before the
  // approver is asked.
  bad.nodes = {"nohost"};

  // The address appears once and without padding although the request lists it twice, so the user
  // is shown the cleaned list, not what was typed.
  const std::string nodes_para =
      "From the next start, use this computer's own node and connect to these nodes: " + node +
      ".";
  const std::string light_para =
      "From the next start, get the chain from these nodes instead of this computer's own: " +
      node + ".";
  const std::string rest =
      "Other nodes may connect to this computer, and its internet address becomes public.\n\n"
      "If your router allows it, the wallet asks it to open a port for them (UPnP), so nodes "
      "outside your home can reach this one.\n\n"
      "Only use nodes you chose yourself.";
  // Asked only when counting goes from off to on. The last row keeps it on while changing the
  // mode, and its body leaves this paragraph out.
  const std::string stats_para =
      "Count this node in Solvenby's network stats: once a day this computer connects to one of "
      "Solvenby's seed servers to say it is online, with a random ID for that day and its "
      "release. The seed sees this computer's address for that moment, records only its country, "
      "and keeps no address.";

  using Outcome = std::variant<contract::Message, app::ConnectionSettings>;
  struct Step {
    const char* what;
    // The first row's decline starts a 5-second pause. The second row waits 0 s and is refused
    // with 5 seconds left; the third waits 5 s, reaches the pause's end exactly and is asked.
    std::chrono::seconds wait;  // the clock moves this far first
    app::ConnectionSettings requested;
    std::optional<ScriptedAnswer> answer;  // none: nothing may be asked
    std::string body;                      // what is asked, when it is
    Outcome outcome;                       // the refusal, or the settings saved
    std::optional<app::ConnectionSettings> on_disk;  // none: no file
    // Stays true in the light-mode row: the mode takes effect at the next start, while the node
    // now running goes on counting.
    bool node_reports;                               // the node has a daily report
  };
  const Step steps[] = {
      {"declined: nothing written", 0s, typed, ScriptedAnswer::decline(),
       nodes_para + "\n\n" + rest + "\n\n" + stats_para, contract::Message(kConnectionNotApprovedSaid),
       std::nullopt, false},
      {"the gate's pause refuses before asking", 0s, typed, std::nullopt, "",
       contract::Message(Phrase("refusals.approvalPaused", {PhraseValue::of_span(5)}),
                         "Approval paused for about 1 minute after a cancelled request."),
       std::nullopt, false},
      {"approved: saved, the node counted at once", 5s, typed, ScriptedAnswer::approve(),
       nodes_para + "\n\n" + rest + "\n\n" + stats_para, mine, mine, true},
      {"the same again asks nothing", 0s, mine, std::nullopt, "", mine, mine, true},
      {"statistics off asks nothing and stops at once", 0s, uncounted, std::nullopt, "",
       uncounted, uncounted, false},
      {"statistics on asks with their paragraph alone", 0s, mine, ScriptedAnswer::approve(),
       stats_para, mine, mine, true},
      {"a node list refused asks nothing", 0s, bad, std::nullopt, "",
       contract::Message(Phrase("refusals.notANodeAddress", {PhraseValue::of_text("nohost")}),
                         "\"nohost\" is not a node address. Write it as host:port, for example "
                         "192.0.2.7:39333."),
       mine, true},
      {"light mode from the next start", 0s, light, ScriptedAnswer::approve(),
       light_para + "\n\nOnly use nodes you chose yourself.", light, light, true},
  };

  ScriptedApprover approver;
  // Grows across the rows, because the approver's record of shown requests does too. A question in
  // a row without an answer would make the two lists differ.
  std::vector<ApprovalRequest> asked;
  // Counts accepted calls, not changed settings: sending the same settings again also adds a log
  // line, so the total ends at 5 for the eight rows.
  std::size_t saves = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    f.clock.advance(s.wait);
    if (s.answer) {
      approver.push(*s.answer);
      asked.push_back({"Change how the wallet connects", s.body, "Save"});
    }
    const auto got = core.settings().set_connection_settings(approver, s.requested);
    if (const auto* refusal = std::get_if<contract::Message>(&s.outcome)) {
      // A fatal check, since a success has no error to read below and would leave later rows on
      // the wrong settings.
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *refusal);
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, std::get<app::ConnectionSettings>(s.outcome));
      ++saves;
    }
    std::vector<ApprovalRequest> shown = approver.shown();
    // Rebuilt from three fields because the expected requests carry no phrases, which would
    // otherwise take part in the comparison.
    for (ApprovalRequest& r : shown) r = ApprovalRequest{r.title, r.message, r.button};  // its English
    EXPECT_EQ(shown, asked);
    EXPECT_EQ(std::filesystem::exists(file), s.on_disk.has_value());
    // Before the first save there is no file, and the core must report default settings.
    EXPECT_EQ(core.settings().connection_settings(), s.on_disk.value_or(app::ConnectionSettings{}));
    // Read back through the node itself.
    EXPECT_EQ(netstats::daily_report(f.node.node->daily_stats(), f.clock.unix_seconds())
                  .has_value(),
              s.node_reports);
    // One log line per save, naming the saved mode.
    const std::vector<LogLine> log = core.app_log().lines();
    ASSERT_EQ(log.size(), saves);
    // After a refusal the newest line belongs to an earlier save, and `got` holds no settings to
    // compare it with.
    if (!log.empty() && got) {
      EXPECT_EQ(log.back().text, got->mode == app::ConnectionMode::Light
                                     ? "Connection settings changed (light mode next start)"
                                     : "Connection settings changed (full mode next start)");
    }
  }
  // An answer left over would mean a call finished without asking when it should have.
  EXPECT_EQ(approver.answers_left(), 0u);
}

}  // namespace
}  // namespace solvenby
