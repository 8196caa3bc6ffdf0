// The missing-on-enough-nodes rule over scripted node answers: distinct
// operators, a node that still knows the payment, the height condition, the
// own node's sync condition and the own-node-beside-public refusal.
#include "xmr/send/missing_on_nodes.h"

#include <gtest/gtest.h>

#include "xmr/testing/node_stub.h"

namespace solvenby::xmr::send {
namespace {

// A node's answers: knows (true), missing (false) or failing (nothing).
struct ScriptedNode final : testing::NodeStub {
  // The label stands for the node's operator: two nodes with the same one count as a single
  // report.
  std::string l;
  bool own = false;
  // Empty by itself means the lookup fails, which is neither a report of "missing" nor a sign that
  // the payment is known.
  std::optional<bool> knows;
  // The default of 100 is above the least height of 50 used below, so the height condition bites
  // only where a case lowers or clears the tip.
  std::optional<std::uint64_t> tip = 100;
  std::optional<bool> synced = true;
  std::string label() const override { return l; }
  bool is_own() const override { return own; }
  Result<std::uint64_t, XmrNodeError> height() override {
    if (!tip) return std::unexpected(XmrNodeError::unreachable("down"));
    return *tip;
  }
  Result<bool, XmrNodeError> get_transactions(const xmr_tx::Hash32&) override {
    if (!knows) return std::unexpected(XmrNodeError::unreachable("down"));
    return *knows;
  }
  Result<bool, XmrNodeError> get_info() override {
    if (!synced) return std::unexpected(XmrNodeError::unreachable("down"));
    return *synced;
  }
};

// Returns a shared pointer, so a test can still change the tip or sync state of the node it holds
// before putting it in a case.
std::shared_ptr<ScriptedNode> n(std::string label, std::optional<bool> knows, bool own = false) {
  auto s = std::make_shared<ScriptedNode>();
  s->l = std::move(label);
  s->knows = knows;
  s->own = own;
  return s;
}

TEST(MissingOnNodes, Rules) {
  struct Case {
    const char* name;
    MoneroNodeSet nodes;
    bool check_height;
    bool want;
  };
  // Reports the payment missing under a label other than "a", so in its cases the tip of 40
  // against the least height of 50 is all that can keep it from counting.
  auto low = n("c", false);
  low->tip = 40;
  auto unsynced_own = n("own", false, true);
  unsynced_own->synced = false;
  auto heightless = n("c", false);
  heightless->tip.reset();
  // A public set needs two different labels, while an own node that is synchronised suffices
  // alone. In the failing-node case the first "a" uses up its label without reporting, so the
  // second "a" adds nothing and "b" is left as the one report. The two orders with "c" show that a
  // node that knows the payment outweighs two reports wherever it stands.
  const std::vector<Case> cases = {
      {"two operators report it missing", {n("a", false), n("b", false)}, false, true},
      {"one operator twice counts once", {n("a", false), n("a", false)}, false, false},
      {"a failing node still claims its label", {n("a", std::nullopt), n("a", false), n("b", false)}, false, false},
      {"a node that knows it, after two reports", {n("a", false), n("b", false), n("c", true)}, false, false},
      {"a node that knows it, before two reports", {n("c", true), n("a", false), n("b", false)}, false, false},
      {"a node below the least height doesn't count", {n("a", false), low}, true, false},
      {"a failing height doesn't count", {n("a", false), heightless}, true, false},
      {"without the height check it counts", {n("a", false), low}, false, true},
      {"own node alone, synchronised", {n("own", false, true)}, false, true},
      {"own node alone, not synchronised", {unsynced_own}, false, false},
      {"own node beside a public one", {n("own", false, true), n("b", false)}, false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(missing_on_nodes(c.nodes, xmr_tx::Hash32{}, c.check_height, 50), c.want) << c.name;
}

}  // namespace
}  // namespace solvenby::xmr::send
