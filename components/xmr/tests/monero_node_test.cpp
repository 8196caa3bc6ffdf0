// A MoneroDaemonNode over a scripted daemon: the client is opened by the
// first call and kept, a failed opening keeps nothing and is tried again at
// the next call, and a daemon of another network is refused; node failures
// carry the daemon client's text inside the node's sentence.
#include "xmr/node/monero_node.h"

#include <gtest/gtest.h>

#include <atomic>

#include "monero_daemon_rpc/testing/fake_chain.h"
#include "monero_daemon_rpc/testing/scripted_daemon.h"

namespace solvenby::xmr {
namespace {

using monero_daemon_rpc::batch_probe_body;
using monero_daemon_rpc::testing::FakeChain;
using monero_daemon_rpc::testing::ScriptedDaemon;
using monero_daemon_rpc::testing::ScriptedReply;
using monero_daemon_rpc::testing::ScriptedRequest;

// A daemon with a 30-block chain whose answers to the opening probe can be spoiled. The handler
// holds a pointer to this object, so the object must stay where it was built.
struct Daemon {
  FakeChain chain{30};
  std::atomic<int> refuse_probes{0};  // the next n probes get an HTTP 500
  std::atomic<bool> text_probe{false};
  // Declared after the members its handler reads, so it is built after them and destroyed before
  // them.
  ScriptedDaemon daemon{[this](const ScriptedRequest& r) {
    if (r.body == batch_probe_body()) {
      // Only probes use up the count, so a refused opening leaves the other routes working.
      if (refuse_probes > 0) {
        --refuse_probes;
        return ScriptedReply(500, "busy");
      }
      if (text_probe) return ScriptedReply(200, "not json at all");
    }
    // The daemon reports the number of blocks, 30, while the node gives the height of the top
    // block, 29, because the first block has height 0.
    if (r.path == "/get_height") return ScriptedReply(200, R"({"height":30,"status":"OK"})");
    return chain.answer(r);
  }};
  // Counts over every request since the daemon started, so tests compare running totals.
  int probes() const {
    int n = 0;
    for (const auto& r : daemon.requests()) n += r.body == batch_probe_body();
    return n;
  }
  MoneroDaemonNode node(const xmr_tx::Hash32& genesis) const {
    return MoneroDaemonNode("n", false, transport::make(daemon.url()), genesis);
  }
  xmr_tx::Hash32 genesis() const { return chain.blocks[0].id; }
};

TEST(MoneroDaemonNode, OpensOnceAndKeepsTheClient) {
  Daemon d;
  auto n = d.node(d.genesis());
  auto h = n.height();
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_EQ(*h, 29u);
  EXPECT_EQ(d.probes(), 1);
  const auto first = d.daemon.requests();
  // The probe is the first request of all: the node must open its client before it asks for a
  // height.
  EXPECT_EQ(first.front().body, batch_probe_body());
  ASSERT_TRUE(n.height());
  ASSERT_TRUE(n.block_hash(3));
  EXPECT_EQ(*n.block_hash(3), d.chain.blocks[3].id);
  // Three more calls have been made since the first count, and none of them opened the client
  // again.
  EXPECT_EQ(d.probes(), 1);
  auto blocks = n.scannable_blocks(2, 5);
  ASSERT_TRUE(blocks) << blocks.error().message();
  // Both ends of the range are included: blocks 2, 3, 4 and 5.
  EXPECT_EQ(blocks->size(), 4u);
}

TEST(MoneroDaemonNode, AFailedOpeningKeepsNothingAndIsTriedAgain) {
  struct Case {
    const char* name;
    int refused;
    bool text;
    const char* in_message;
  };
  // The two failures end differently: the refusal count drops to 0 by itself after one probe,
  // while the text answer lasts until the test clears it.
  const Case cases[] = {
      {"refused once", 1, false, "the Monero node couldn't be reached or answered badly ("},
      {"an answer that is no JSON", 0, true, "invalid node ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Daemon d;
    d.refuse_probes = c.refused;
    d.text_probe = c.text;
    auto n = d.node(d.genesis());
    auto h = n.height();
    ASSERT_FALSE(h);
    EXPECT_NE(h.error().message().find(c.in_message), std::string::npos) << h.error().message();
    // One probe for one failed call: the node doesn't try again within the call but leaves that to
    // the next one.
    EXPECT_EQ(d.probes(), 1);
    d.text_probe = false;
    ASSERT_TRUE(n.height());
    EXPECT_EQ(d.probes(), 2);  // opened afresh, then kept
    ASSERT_TRUE(n.height());
    EXPECT_EQ(d.probes(), 2);
  }
}

TEST(MoneroDaemonNode, ADaemonOfAnotherNetworkIsRefusedEveryTime) {
  Daemon d;
  xmr_tx::Hash32 other = d.genesis();
  // One flipped bit is enough to make the expected genesis differ from block 0 of the chain.
  other[0] ^= 1;
  auto n = d.node(other);
  for (int i = 1; i <= 2; ++i) {
    auto h = n.height();
    ASSERT_FALSE(h);
    EXPECT_NE(h.error().message().find("the node is on another Monero network"), std::string::npos)
        << h.error().message();
    // The count grows with each call, so a client that reached the wrong network isn't kept,
    // although the daemon answered its probe.
    EXPECT_EQ(d.probes(), i);
  }
}

TEST(MoneroDaemonNode, TransactionLookupAndSyncAnswers) {
  const std::string h = std::string(63, 'a') + "b";
  const std::string H = std::string(63, 'A') + "B";
  struct Case {
    const char* name;
    std::string route;
    std::string answer;
    std::string want;  // "true", "false" or the error's sentence
  };
  const std::string bad_tx = "the Monero node couldn't be reached or answered badly (a bad answer about a transaction)";
  const std::string bad_info = "the Monero node couldn't be reached or answered badly (a bad answer about the node's sync)";
  // A lookup gives true or false only when the status is OK, the answer isn't marked untrusted and
  // the hash is in exactly one list. Anything else must be an error, because false counts as a
  // report that the payment is missing. For the sync answer, busy_syncing overrides synchronized,
  // and a missing field is an error, not false.
  const std::vector<Case> cases = {
      {"known, letters in capitals", "/get_transactions", R"({"status":"OK","txs":[{"tx_hash":")" + H + R"("}]})", "true"},
      {"missed", "/get_transactions", R"({"status":"OK","missed_tx":[")" + h + R"("]})", "false"},
      {"in both lists", "/get_transactions", R"({"status":"OK","txs":[{"tx_hash":")" + h + R"("}],"missed_tx":[")" + h + R"("]})", bad_tx},
      {"in neither", "/get_transactions", R"({"status":"OK"})", bad_tx},
      {"untrusted", "/get_transactions", R"({"status":"OK","missed_tx":[")" + h + R"("],"untrusted":true})", bad_tx},
      {"status busy", "/get_transactions", R"({"status":"BUSY","missed_tx":[")" + h + R"("]})", bad_tx},
      {"synchronised", "/get_info", R"({"status":"OK","synchronized":true})", "true"},
      {"busy syncing", "/get_info", R"({"status":"OK","synchronized":true,"busy_syncing":true})", "false"},
      {"untrusted info", "/get_info", R"({"status":"OK","synchronized":true,"untrusted":true})", bad_info},
      {"no synchronized field", "/get_info", R"({"status":"OK"})", bad_info},
  };
  xmr_tx::Hash32 tx{};
  // These bytes spell the hash h above: 31 times "aa" and then "ab" make 63 letters a and a b.
  for (std::size_t i = 0; i < 31; ++i) tx[i] = 0xaa;
  tx[31] = 0xab;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDaemon d([&](const ScriptedRequest& r) {
      // Any other path gets a 404, so a call to the wrong route fails its case.
      return r.path == c.route ? ScriptedReply(200, c.answer) : ScriptedReply(404, "");
    });
    MoneroDaemonNode n("n", false, transport::make(d.url()), xmr_tx::Hash32{});
    auto r = c.route == "/get_info" ? n.get_info() : n.get_transactions(tx);
    // Value and error are folded into one string, so an error can't pass for false.
    EXPECT_EQ(r ? (*r ? "true" : "false") : r.error().message(), c.want);
    // No opening probe: these two post straight to the daemon.
    ASSERT_EQ(d.requests().size(), 1u);
    if (c.route == "/get_transactions") {
      // The hash is sent in lower case, also in the case whose answer has it in capitals.
      EXPECT_EQ(d.requests()[0].body, R"({"txs_hashes":[")" + h + R"("]})");
    } else {
      EXPECT_EQ(d.requests()[0].body, "{}");
    }
  }
}

TEST(MoneroDaemonNode, PaymentCallsOpenOnceAndSayWhoTurnedThemDown) {
  const std::string unreachable = "the Monero node couldn't be reached or answered badly (";
  // monerod names every flag of its verdict.
  const auto verdict = [](std::string status, std::string reason, bool double_spend) {
    return R"({"status":")" + status + R"(","reason":")" + reason + R"(","double_spend":)" +
           (double_spend ? "true" : "false") +
           R"(,"fee_too_low":false,"invalid_input":false,"invalid_output":false,"low_mixin":false,)"
           R"("not_relayed":false,"overspend":false,"too_big":false,"too_few_outputs":false})";
  };
  struct Case {
    const char* name;
    bool fee;            // the fee estimate, else a send
    int status;          // of the route's answer
    std::string answer;  // the route's answer
    std::string want;    // the value, "sent", or the start of the node's sentence
  };
  // With a list the second entry, 20, is taken and the single fee of 9 ignored; without one the
  // result is 9 * 5 = 45. For sends, only a verdict from the daemon reads as a refusal. An HTTP
  // failure or an unreadable answer says nothing about whether the payment was taken, so it keeps
  // the "couldn't be reached" sentence.
  const std::vector<Case> cases = {
      {"a fee list", true, 200,
       R"({"id":0,"result":{"status":"OK","fee":9,"fees":[10,20,30,40],"quantization_mask":10000}})",
       "20"},
      {"a single fee, times five", true, 200,
       R"({"id":0,"result":{"status":"OK","fee":9,"quantization_mask":10000}})", "45"},
      {"a busy daemon's fee", true, 200,
       R"({"id":0,"result":{"status":"BUSY","fee":9,"quantization_mask":10000}})",
       unreachable + "invalid fee)"},
      {"a fee answer that is no JSON", true, 200, "fee: 9", unreachable + "interface error (invalid node ("},
      {"taken", false, 200, verdict("OK", "", false), "sent"},
      {"turned down", false, 200, verdict("Failed", "double spend", true),
       "the Monero node refused the payment (double spend)"},
      {"an HTTP failure is no refusal", false, 500, "broken",
       unreachable + "interface error (interface error (unreachable: "},
      {"an answer that is no JSON is no refusal", false, 200, "<html>", unreachable + "interface error (invalid node ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeChain chain(3);
    const std::string route = c.fee ? "/json_rpc" : "/send_raw_transaction";
    ScriptedDaemon d([&](const ScriptedRequest& r) {
      // Other calls share /json_rpc with the fee estimate, so the body decides too; without that
      // check the scripted answer would also replace those the opening needs from the chain.
      if (r.path == route && (!c.fee || r.body.find("get_fee_estimate") != std::string::npos))
        return ScriptedReply(c.status, c.answer);
      return chain.answer(r);
    });
    // The chain's own first block is the expected genesis, so the opening succeeds and what fails
    // is the call under test.
    MoneroDaemonNode n("n", false, transport::make(d.url()), chain.blocks[0].id);
    const Bytes tx = {2, 0, 1};
    auto run = [&]() -> std::string {
      if (c.fee) {
        auto f = n.fee_estimate({});
        return f ? std::to_string(*f) : f.error().message();
      }
      auto s = n.send_raw_transaction(tx);
      return s ? "sent" : s.error().message();
    };
    const std::string got = run();
    EXPECT_TRUE(got.starts_with(c.want)) << got;
    // The second run must give the same text, and the counts below show that it reuses the client
    // even after a failed call.
    EXPECT_EQ(run(), got);
    // One opening for both calls, each call one request to its route.
    int probes = 0, calls = 0;
    for (const auto& r : d.requests()) {
      probes += r.body == batch_probe_body();
      // Probes are left out here, so a probe sent to the same route isn't taken for a call.
      calls += r.path == route && r.body != batch_probe_body() &&
               (!c.fee || r.body.find("get_fee_estimate") != std::string::npos);
    }
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(calls, 2);
    if (!c.fee) {
      // The bytes 2, 0, 1 become two hex digits each, leading zeros kept. The match includes the
      // space after the colon, so it depends on how the client writes its JSON.
      EXPECT_NE(d.requests().back().body.find(R"("tx_as_hex": "020001")"), std::string::npos)
          << d.requests().back().body;
    }
  }
}

}  // namespace
}  // namespace solvenby::xmr
