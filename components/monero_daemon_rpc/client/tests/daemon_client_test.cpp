// The daemon client against a scripted daemon over a small made chain:
// the opening probe, limits and answer checks, the queries' texts, batching
// of transactions and outputs, and the blocks-to-scan paths (binary, the
// JSON-RPC fallback in batches or one by one, the genesis block by hash).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

#include "common/hex.h"
#include "monero_daemon_rpc/client/chain_queries.h"
#include "monero_daemon_rpc/client/daemon_client.h"
#include "monero_daemon_rpc/client/outputs.h"
#include "monero_daemon_rpc/client/scan_blocks.h"
#include "monero_daemon_rpc/client/transactions.h"
#include "monero_daemon_rpc/json/answers.h"
#include "monero_daemon_rpc/testing/fake_chain.h"

namespace solvenby::monero_daemon_rpc {
namespace {

using testing::FakeBlock;
using testing::FakeChain;
using testing::ScriptedDaemon;
using testing::ScriptedReply;
using testing::ScriptedRequest;
using Json = nlohmann::json;

// A scripted daemon over a chain; `override_` answers first when it gives
// a reply.
struct Node {
  explicit Node(std::size_t blocks, std::size_t txs = 1) : chain(blocks, txs) {}
  FakeChain chain;
  std::function<std::optional<ScriptedReply>(const ScriptedRequest&)> override_;
  // Declared last because the handler reads `chain` and `override_`: both exist before the daemon
  // starts and outlive it, as members are destroyed in reverse order. The handler captures `this`,
  // so a Node has to stay where it was built.
  ScriptedDaemon daemon{[this](const ScriptedRequest& r) {
    if (override_) {
      // An override that returns nullopt lets the chain answer, so a test can replace one path and
      // leave the others working.
      if (auto o = override_(r)) return *o;
    }
    return chain.answer(r);
  }};
  // Sets batch support directly, so the requests recorded in a test begin with the call under test
  // and not with the opening probe.
  DaemonClient client(bool batch_ok) const {
    return ClientAccess::without_probe(xmr::transport::make(daemon.url()), batch_ok);
  }
  // Keeps the order of arrival, which lets tests compare the first and last request on a path.
  std::vector<ScriptedRequest> on(const std::string& path) const {
    std::vector<ScriptedRequest> out;
    for (auto& r : daemon.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }
};

TEST(DaemonClient, ProbeBodyAndLimits) {
  EXPECT_EQ(batch_probe_body().size(), 176u);
  struct Case {
    std::uint64_t hint, json, binary;
  };
  // The rows fit 8 * max(hint, 1024) + 65,535 for JSON and max(hint, 1024) + 65,535 for binary,
  // both capped at 104,857,600. For 235,296 that is 1,882,368 + 65,535 = 1,947,903. The last two
  // hints would wrap in a plain 64-bit multiplication by 8, so they show that the cap holds there
  // too.
  const Case cases[] = {
      {0, 73'727, 66'559},
      {1024, 73'727, 66'559},
      {235'296, 1'947'903, 300'831},
      {104'857'600, 104'857'600, 104'857'600},
      {std::uint64_t{1} << 61, 104'857'600, 104'857'600},
      {UINT64_MAX, 104'857'600, 104'857'600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_limit(c.hint), c.json) << c.hint;
    EXPECT_EQ(binary_limit(c.hint), c.binary) << c.hint;
  }
  // A call without params sends an empty array, not an absent field.
  EXPECT_EQ(json_rpc_body("get_fee_estimate", std::nullopt),
            R"({ "jsonrpc": "2.0", "method": "get_fee_estimate", "params": [], "id": 0 })");
}

TEST(DaemonClient, Opening) {
  struct Case {
    const char* name;
    std::optional<std::string> probe_answer;  // none: the chain's own
    bool batches;
    std::string want;  // "batch on", "batch off" or the error
  };
  // Only an error with the chain's own code turns batches off quietly; another code, a code of the
  // wrong type or no code at all makes the node invalid. The last row shows that an array counts
  // as batch support whatever it contains, even with the chain's own batches off.
  const Case cases[] = {
      {"parse error turns batches off", std::nullopt, false, "batch off"},
      {"the chain's batch answer", std::nullopt, true, "batch on"},
      {"another code", R"({"error":{"code":-32600}})", false,
       "invalid node (interface returned error when attempting a batch request, code Some(-32600))"},
      {"a code that is no number", R"({"error":{"code":"x"}})", false,
       "invalid node (interface returned error when attempting a batch request, code Some(not a number))"},
      {"no code", R"({"error":{}})", false,
       "invalid node (interface returned error when attempting a batch request, code None)"},
      {"not JSON", "[1,", false, "invalid node (response wasn't the expected json)"},
      {"not UTF-8", "[\"\xff\"]", false, "invalid node (response wasn't utf-8)"},
      {"an array of anything (block 0 then asked alone)", "[1, 2]", false, "batch on"},
  };
  for (const Case& c : cases) {
    Node n(3);
    n.chain.batches = c.batches;
    n.override_ = [&](const ScriptedRequest& r) -> std::optional<ScriptedReply> {
      // The probe is an array, so the leading bracket tells it from the single request for block
      // 0, which still reaches the chain.
      if (c.probe_answer && r.body.starts_with("[")) return ScriptedReply{200, *c.probe_answer};
      return std::nullopt;
    };
    // Passes the chain's real genesis hash, so the network check succeeds and the outcome depends
    // on the probe alone.
    auto cl = block_hashes_batch(xmr::transport::make(n.daemon.url()), n.chain.blocks[0].id);
    const std::string got = cl ? (cl->batch_ok() ? "batch on" : "batch off") : cl.error().display();
    EXPECT_EQ(got, c.want) << c.name;
    // The probe has to be the first thing sent, before any other request.
    EXPECT_EQ(n.daemon.requests().front().body, batch_probe_body()) << c.name;
  }
  // The network check, from the probe's answer and from the single request.
  for (bool batches : {true, false}) {
    Node n(3);
    n.chain.batches = batches;
    // Block 1's hash stands in for the genesis hash of another network. Both rounds must fail
    // alike, whether block 0's hash came in the batch or alone.
    auto cl = block_hashes_batch(xmr::transport::make(n.daemon.url()), n.chain.blocks[1].id);
    ASSERT_FALSE(cl);
    EXPECT_EQ(cl.error().display(), "invalid node (the node is on another Monero network)");
  }
}

TEST(DaemonClient, AnswerChecks) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::string want;
  };
  // The node reports a count of blocks while `get_height` returns the newest block's number, so 1
  // becomes 0 and a count of 0 has no answer. The limit rows pad a 12-byte object with spaces:
  // 73,727 bytes is the smallest JSON limit of the table above and passes, one byte more is
  // refused.
  const Case cases[] = {
      {"height 1", {200, R"({"height":1,"status":"OK"})"}, "0"},
      {"height 0", {200, R"({"height":0})"},
       "invalid node (node claimed the blockchain didn't even have the genesis block)"},
      {"not the record", {200, R"({"count":1})"}, "invalid node (response wasn't the expected json)"},
      {"not UTF-8", {200, "{\"height\":1,\"x\":\"\xc3\"}"}, "invalid node (response wasn't utf-8)"},
      {"HTTP 500", {500, "x"}, "interface error (unreachable: ..."},
      {"exactly the limit", {200, "{\"height\":2}" + std::string(73'727 - 12, ' ')}, "1"},
      {"one byte over", {200, "{\"height\":2}" + std::string(73'728 - 12, ' ')},
       "invalid node (the node's answer was too long)"},
  };
  for (const Case& c : cases) {
    Node n(1);
    n.override_ = [&](const ScriptedRequest&) -> std::optional<ScriptedReply> { return c.reply; };
    auto h = get_height(n.client(false));
    const std::string got = h ? std::to_string(*h) : h.error().display();
    // A trailing "..." asks for a prefix match only, because the rest of the text comes from the
    // transport.
    if (c.want.ends_with("...")) {
      EXPECT_TRUE(got.starts_with(c.want.substr(0, c.want.size() - 3))) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.name;
    }
    EXPECT_EQ(n.daemon.requests().front().body, "") << c.name;  // no body
  }
}

TEST(DaemonClient, BlockHashes) {
  Node n(4);
  const DaemonClient c = n.client(false);
  auto h = block_hash(c, 2);
  ASSERT_TRUE(h);
  EXPECT_EQ(*h, n.chain.blocks[2].id);
  // The height travels as a bare array of one number, not as a named field.
  EXPECT_EQ(Json::parse(n.daemon.requests().back().body)["params"], Json::array({2}));
  // The chain has blocks 0 to 3, so 9 lies past its end; that is an interface error and not an
  // invalid node.
  EXPECT_EQ(block_hash(c, 9).error().display(),
            "interface error (requested hash for block 9, which the interface did not have)");
  // The answer is well-formed JSON with a string result, so the failure comes from decoding the
  // hash and not from reading the record.
  n.override_ = [](const ScriptedRequest&) -> std::optional<ScriptedReply> {
    return ScriptedReply{200, R"({"id":0,"result":"abc"})"};
  };
  EXPECT_EQ(block_hash(c, 1).error().display(), "invalid node (expected hex wasn't hex)");
}

TEST(FeeEstimate, Choice) {
  // Each value differs, so the fee that comes back shows which position was picked.
  const std::vector<std::uint64_t> four{20000, 80000, 320000, 4000000};
  using K = FeePriority::Kind;
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint64_t>> fees;
    std::uint64_t fee;
    FeePriority p;
    std::string want;
  };
  // With a list, a custom level n picks position n - 1: 0 counts as 1, and 9 is held to the fourth
  // entry. The named priority isn't held back that way and fails on a list of two. Without a list
  // the single fee is multiplied, by 5 for custom 0 (20,000 becomes 100,000) and by 1000 for
  // custom 4, and level 5 is refused. In the overflow row, 2^62 times 4 or more no longer fits 64
  // bits.
  const Case cases[] = {
      {"elevated from the list", four, 1, {K::Elevated, 0}, "320000"},
      {"custom 9 from the list", four, 1, {K::Custom, 9}, "4000000"},
      {"custom 0 from the list", four, 1, {K::Custom, 0}, "20000"},
      {"custom 2 from the list", four, 1, {K::Custom, 2}, "80000"},
      {"priority past a list of two", std::vector<std::uint64_t>{1, 2}, 1, {K::Priority, 0},
       "invalid fee priority"},
      {"priority without a list", std::nullopt, 20000, {K::Priority, 0}, "20000000"},
      {"custom 0 without a list", std::nullopt, 20000, {K::Custom, 0}, "100000"},
      {"custom 4 without a list", std::nullopt, 20000, {K::Custom, 4}, "20000000"},
      {"custom 5 without a list", std::nullopt, 20000, {K::Custom, 5}, "invalid fee priority"},
      {"an overflow", std::nullopt, std::uint64_t{1} << 62, {K::Normal, 0}, "invalid fee"},
      {"a zero fee", std::vector<std::uint64_t>{0, 0}, 1, {K::Normal, 0}, "invalid fee"},
      {"an empty list", std::vector<std::uint64_t>{}, 1, {K::Unimportant, 0}, "invalid fee priority"},
  };
  for (const Case& c : cases) {
    // The status and the last field are good in all these rows, so only the fees and the priority
    // decide the outcome.
    FeeResponse r{"OK", c.fees, c.fee, 10000};
    auto f = choose_fee(r, c.p);
    EXPECT_EQ(f ? std::to_string(f->per_weight) : f.error().display(), c.want) << c.name;
  }
  // A status other than OK is refused even though the fee list itself is usable.
  FeeResponse busy{"BUSY", four, 1, 10000};
  EXPECT_EQ(choose_fee(busy, {K::Normal, 0}).error().display(), "invalid fee");
  // A 0 in the last field is refused as well, with the same list and status OK.
  FeeResponse no_mask{"OK", four, 1, 0};
  EXPECT_EQ(choose_fee(no_mask, {K::Normal, 0}).error().display(), "invalid fee");

  // An unreachable node: "interface error" twice before the transport's text.
  Node n(1);
  n.override_ = [](const ScriptedRequest&) -> std::optional<ScriptedReply> {
    return ScriptedReply{503, ""};
  };
  auto e = fee_estimate(n.client(false), {K::Normal, 0});
  ASSERT_FALSE(e);
  // The prefix stops before the transport's own words, which this test leaves open.
  EXPECT_TRUE(e.error().display().starts_with("interface error (interface error (unreachable: "))
      << e.error().display();
  // The params are compared as a whole object, so an additional field would fail too.
  EXPECT_EQ(Json::parse(n.daemon.requests().back().body)["params"], (Json{{"grace_blocks", 10}}));
}

TEST(Transactions, BatchesAndChecks) {
  // 250 / 2 + 1 is 126 blocks with 2 transactions each. The first 250 hashes are used, enough for
  // two full requests and a partial one.
  Node n(250 / 2 + 1, 2);  // 252 RingCT transactions
  const DaemonClient c = n.client(false);
  std::vector<xmr_tx::Hash32> hashes;
  for (const auto& b : n.chain.blocks) {
    for (const auto& t : b.txs) {
      if (hashes.size() < 250) hashes.push_back(t.hash);
    }
  }
  auto p = get_pruned_transactions(c, hashes);
  ASSERT_TRUE(p) << p.error().display();
  ASSERT_EQ(p->size(), 250u);
  const auto reqs = n.on("/get_transactions");
  // 250 hashes go out as 100, 100 and 50.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(Json::parse(reqs[0].body)["txs_hashes"].size(), 100u);
  EXPECT_EQ(Json::parse(reqs[2].body)["txs_hashes"].size(), 50u);
  EXPECT_EQ(Json::parse(reqs[2].body)["prune"], true);
  EXPECT_TRUE(check_pruned_transactions(c, *p, hashes));
  // A pruned transaction that is not the one asked for.
  std::vector<xmr_tx::Hash32> swapped = hashes;
  // Both transactions are still in the list, only in each other's place, so the check has to
  // compare position by position and not as a set. The first mismatch is the one reported.
  std::swap(swapped[0], swapped[1]);
  auto bad = check_pruned_transactions(c, *p, swapped);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "interface error (invalid node (interface returned TX " +
                                       hex::encode(hashes[0]) + " when " + hex::encode(hashes[1]) +
                                       " was requested))");
  // An empty list succeeds without a request; the count of 3 from before must not change.
  EXPECT_TRUE(get_pruned_transactions(c, {}).value().empty());
  EXPECT_EQ(n.on("/get_transactions").size(), 3u);  // nothing sent for none
}

TEST(Transactions, AnswerTexts) {
  Node n(3, 1);
  const FakeBlock& b = n.chain.blocks[1];
  const std::string h = hex::encode(b.txs[0].hash);
  // Builds one entry of the answer. The prunable hash is the real one in every case, so only the
  // two hex fields and the stated hash vary.
  auto entry = [&](std::string as_hex, std::string pruned, std::string tx_hash) {
    return Json{{"tx_hash", tx_hash}, {"as_hex", as_hex}, {"pruned_as_hex", pruned}, {"prunable_hash", hex::encode(b.txs[0].prunable)}};
  };
  struct Case {
    const char* name;
    Json answer;
    bool pruned;
    std::string want;
  };
  // The real transaction in both forms; rows break it by appending a byte or by putting it in the
  // field the call doesn't accept.
  const std::string whole = hex::encode(b.txs[0].whole), pruned_hex = hex::encode(b.txs[0].pruned);
  // A miner transaction has no prunable part, so its whole form may arrive in the pruned field and
  // still be accepted as whole.
  const std::string miner = hex::encode(b.miner.whole);
  // A version-2 spend without RingCT data: its pruned form reads whole.
  const std::string null_spend = hex::encode(
      xmr_tx::testing::write_tx({.inputs = 1, .ring = 2, .outputs = 1, .rct_type = 0}).pruned());
  // `pruned` selects the call under test. When whole transactions are wanted, a pruned entry gives
  // different errors: one that still reads as a whole transaction is reported as pruned, while a
  // pruned RingCT one can't be read and is invalid. The message names the hash the node stated, or
  // None when that isn't hex.
  const Case cases[] = {
      {"missed", {{"missed_tx", {h}}, {"txs", Json::array()}}, true, "transaction wasn't found"},
      {"99 of 100 (here 0 of 1)", {{"txs", Json::array()}}, true,
       "interface error (invalid node (not missing any transactions yet didn't return all pruned transactions))"},
      {"none of one, whole", {{"txs", Json::array()}}, false,
       "interface error (invalid node (not missing any transactions yet didn't return all transactions))"},
      {"only pruned, not a miner", {{"txs", {entry("", null_spend, h)}}}, false, "transaction was unexpectedly pruned"},
      {"only pruned RingCT", {{"txs", {entry("", pruned_hex, h)}}}, false,
       "interface error (invalid node (node yielded transaction allegedly with hash Some(" + h + ") which was invalid))"},
      {"only pruned, a miner", {{"txs", {entry("", miner, h)}}}, false, "ok"},
      {"a byte over, whole", {{"txs", {entry(whole + "00", "", h)}}}, false,
       "interface error (invalid node (transaction had extra bytes after it))"},
      {"a byte over, pruned", {{"txs", {entry("", pruned_hex + "00", h)}}}, true,
       "interface error (invalid node (pruned transaction had extra bytes after it))"},
      {"unreadable with a hash that is no hex", {{"txs", {entry("", "0201", "zz")}}}, true,
       "interface error (invalid node (node yielded transaction allegedly with hash None which was invalid))"},
      {"unreadable", {{"txs", {entry("", "0201", h)}}}, true,
       "interface error (invalid node (node yielded transaction allegedly with hash Some(" + h + ") which was invalid))"},
  };
  for (const Case& c : cases) {
    // Answers every path with the same text, so the first reply to the call already decides the
    // result.
    n.override_ = [&](const ScriptedRequest&) -> std::optional<ScriptedReply> {
      return ScriptedReply{200, c.answer.dump()};
    };
    std::string got;
    if (c.pruned) {
      auto r = get_pruned_transactions(n.client(false), {b.txs[0].hash});
      got = r ? "ok" : r.error().display();
    } else {
      auto r = get_transactions(n.client(false), {b.txs[0].hash});
      got = r ? "ok" : r.error().display();
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(Transactions, Publication) {
  Node n(1);
  // `fee_too_low` is true in both rows that use these flags, which shows that the status decides:
  // with OK the call succeeds in spite of the flag. Leaving the flags out altogether is a
  // malformed answer and not a rejection.
  const std::string flags =
      R"("double_spend":false,"fee_too_low":true,"invalid_input":false,"invalid_output":false,)"
      R"("low_mixin":false,"not_relayed":false,"overspend":false,"too_big":false,"too_few_outputs":false)";
  struct Case {
    std::string answer, want;
  };
  const Case cases[] = {
      {"{\"status\":\"OK\"," + flags + ",\"reason\":\"\"}", "ok"},
      {"{\"status\":\"Failed\"," + flags + ",\"reason\":\"fee too low\"}", "transaction was rejected (fee too low)"},
      {"{\"status\":\"OK\",\"reason\":\"\"}", "interface error (invalid node (response wasn't the expected json))"},
  };
  for (const Case& c : cases) {
    n.override_ = [&](const ScriptedRequest&) -> std::optional<ScriptedReply> { return ScriptedReply{200, c.answer}; };
    auto r = send_raw_transaction(n.client(false), Bytes{0xAB, 0x01});
    EXPECT_EQ(r ? "ok" : r.error().display(), c.want);
  }
  // The whole body is compared, down to the spacing and the lower-case hex.
  EXPECT_EQ(n.daemon.requests().back().body, R"({ "tx_as_hex": "ab01", "do_sanity_checks": false })");
}

// Reads the start height and count back out of each recorded get_blocks.bin request, so tests can
// compare the exact series of requests.
std::vector<std::pair<std::uint64_t, std::uint64_t>> binary_asks(const Node& n) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& r : n.on("/get_blocks.bin")) {
    // 32 bytes of fixed prefix and 33 per request. A longer body would mean the previous request's
    // fields weren't cut off.
    EXPECT_EQ(r.body.size(), 65u);
    std::uint64_t s = 0, m = 0;
    const Bytes b(r.body.begin(), r.body.end());
    epee::Reader rd(b);
    (void)rd.root([&](epee::Field& f) -> epee::Step {
      // Fields are found by name, so this doesn't depend on their order; a missing one leaves 0.
      if (f.key() == "start_height") s = *f.single_u64();
      if (f.key() == "max_block_count") m = *f.single_u64();
      return epee::Next::Continue;
    });
    out.emplace_back(s, m);
  }
  return out;
}

// Compares only as many blocks as were received, so callers check the size first. A fatal
// assertion in here ends this function and not the test that called it.
void expect_chain(const std::vector<ScanBlock>& got, const FakeChain& chain, std::uint64_t start) {
  for (std::size_t i = 0; i < got.size(); ++i) {
    const FakeBlock& b = chain.blocks[start + i];
    EXPECT_EQ(xmr_tx::block_hash(got[i].block), b.id) << i;
    // The miner transaction comes first in a block, so its first output has the block's first
    // index.
    EXPECT_EQ(got[i].first_rct_output_index, b.miner.indexes[0]) << i;
    ASSERT_EQ(got[i].transactions.size(), b.txs.size());
  }
}

TEST(ScannableBlocks, BinaryAnswersInPieces) {
  Node n(120);
  // 100 blocks at 30 an answer take four requests, and the last one asks only for the 10 that are
  // left.
  n.chain.blocks_per_answer = 30;
  auto r = scannable_blocks(n.client(false), 10, 109);
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->size(), 100u);
  expect_chain(*r, n.chain, 10);
  using P = std::pair<std::uint64_t, std::uint64_t>;
  // The start rises and the count falls by the 30 blocks received, so each pair still ends at 109.
  EXPECT_EQ(binary_asks(n), (std::vector<P>{{10, 100}, {40, 70}, {70, 40}, {100, 10}}));
  // Surplus blocks of an answer are dropped.
  Node m(50);
  // Only 5, 6 and 7 may come back, however many blocks the answer holds.
  auto s = scannable_blocks(m.client(false), 5, 7);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size(), 3u);
}

TEST(ScannableBlocks, GenesisAloneByHash) {
  Node n(3);
  auto r = scannable_blocks(n.client(false), 0, 0);
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->size(), 1u);
  // The range ends at 0, so the binary loop must not run at all.
  EXPECT_TRUE(n.on("/get_blocks.bin").empty());
  // The block, its transaction fetched, one get_o_indexes for the miner's.
  EXPECT_EQ(n.on("/get_o_indexes.bin").size(), 1u);
  expect_chain(*r, n.chain, 0);
}

TEST(ScannableBlocks, JsonFallbackAfterTheUnavailableOutcome) {
  for (bool batches : {true, false}) {
    Node n(101);
    n.chain.blocks_per_answer = 40;
    // The first binary answer brings blocks 1 to 40. The second starts at 41, where prunable
    // hashes are lacking, so blocks 41 to 100 are left for JSON-RPC.
    n.chain.no_prunable_from = 41;
    auto r = scannable_blocks(n.client(batches), 1, 100);
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(r->size(), 100u);
    expect_chain(*r, n.chain, 1);
    std::size_t items = 0, posts = 0;
    for (const auto& q : n.on("/json_rpc")) {
      const Json j = Json::parse(q.body);
      ++posts;
      // A batch counts as its number of items and a bare object as one, which makes both rounds
      // comparable.
      items += j.is_array() ? j.size() : 1;
    }
    EXPECT_EQ(items, 60u);
    // 60 blocks are fewer than the first batch size of 408, so they fit one request; without
    // batches each needs its own.
    EXPECT_EQ(posts, batches ? 1u : 60u);
    // One get_o_indexes per block fetched over JSON-RPC.
    EXPECT_EQ(n.on("/get_o_indexes.bin").size(), 60u);
  }
}

TEST(ScannableBlocks, BatchOrderAndIds) {
  Node n(20);
  // Block 1 arrives in binary, and blocks 2 to 19 go out as one batch whose answers come back
  // reversed. The client has to sort them by id before they link up.
  n.chain.blocks_per_answer = 1;
  n.chain.no_prunable_from = 2;
  n.chain.reverse_batches = true;
  auto r = scannable_blocks(n.client(true), 1, 19);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->size(), 19u);

  Node m(20);
  m.chain.no_prunable_from = 2;
  // A gap in the ids leaves 5 where 4 is due after sorting. The number of answers still matches,
  // or the count check would have reported first.
  m.chain.skip_id = true;
  auto s = scannable_blocks(m.client(true), 1, 19);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().display(),
            "invalid node (request with ID 4 received response in complimentary position with ID Some(5))");
}

TEST(ScannableBlocks, Refusals) {
  struct Case {
    const char* name;
    std::function<std::optional<ScriptedReply>(const ScriptedRequest&)> lie;
    std::string want;
    std::optional<std::uint64_t> json_from;  // blocks from here come over JSON-RPC
  };
  // A good status with no `blocks` field at all, which is read as zero blocks and not as a
  // malformed answer.
  const Bytes no_blocks = epee_testing::answer({epee_testing::str_field("status", "OK")});
  // Each row replaces the answer on one path. The row with the missing transaction needs JSON-RPC
  // from block 2 on, because only blocks fetched that way have their transactions requested
  // separately.
  const Case cases[] = {
      {"zero blocks",
       [&](const ScriptedRequest& r) -> std::optional<ScriptedReply> {
         if (r.path == "/get_blocks.bin") return ScriptedReply{200, std::string(no_blocks.begin(), no_blocks.end())};
         return std::nullopt;
       },
       "invalid node (received zero blocks when requesting multiple)", std::nullopt},
      {"a missing transaction",
       [&](const ScriptedRequest& r) -> std::optional<ScriptedReply> {
         if (r.path == "/get_transactions") return ScriptedReply{200, R"({"missed_tx":["aa"],"status":"OK"})"};
         return std::nullopt;
       },
       "invalid node (daemon sent us a block it doesn't have the transactions for)", 2},
      {"a failing status",
       [&](const ScriptedRequest& r) -> std::optional<ScriptedReply> {
         if (r.path != "/get_blocks.bin") return std::nullopt;
         const Bytes a = epee_testing::answer({epee_testing::str_field("status", "BUSY")});
         return ScriptedReply{200, std::string(a.begin(), a.end())};
       },
       "invalid node (epee `status` wasn't \"OK\")", std::nullopt},
  };
  for (const Case& c : cases) {
    Node n(10);
    n.override_ = c.lie;
    n.chain.no_prunable_from = c.json_from;
    // Begins at 2, so the genesis path plays no part and the first request is the binary one.
    auto r = scannable_blocks(n.client(false), 2, 6);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().display(), c.want) << c.name;
  }
  // A chain that does not link.
  Node n(10);
  // The swapped blocks keep their own numbers, so the number check fails at the second block of
  // the range, before its link is compared.
  std::swap(n.chain.blocks[3], n.chain.blocks[4]);
  auto r = scannable_blocks(n.client(false), 2, 6);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "invalid node (requested block #3, received #4)");
  // 0 to UINT64_MAX is 2^64 blocks, one more than a 64-bit count can hold.
  auto all = scannable_blocks(n.client(false), 0, UINT64_MAX);
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().display(),
            "internal error (the number of blocks requested can't be represented as a count)");
  std::vector<ScanBlock> none;
  // The loop refuses 0 itself, independently of `scannable_blocks`, and must leave the vector
  // untouched.
  auto from0 = fetch_contiguous_blocks(n.client(false), 0, 3, none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(from0.error().display(), "internal error (attempting to fetch contiguous blocks from 0)");
}

TEST(ScannableBlocks, BatchSizeRule) {
  struct Case {
    std::size_t size;
    std::uint64_t len;
    std::size_t want;
  };
  // Traced rows: 100 and 1,000,000 average 10,000 bytes, so 8383 would fit and growth to 150
  // decides. An answer exactly on target keeps the size, and a size of 1 can't shrink further. An
  // empty answer has an average of 0, which sets no limit, so 408 grows by 204 to 612.
  const Case cases[] = {
      {100, 1'000'000, 150},
      {100, 90'000'000, 50},
      {1, 90'000'000, 1},
      {100, 83'833'652, 100},
      {1000, 83'000'000, 1010},
      {408, 0, 612},
  };
  for (const Case& c : cases) EXPECT_EQ(next_batch_size(c.size, c.len), c.want) << c.size << " " << c.len;
  EXPECT_EQ(get_block_item(7),
            "{\n      \"jsonrpc\": \"2.0\",\n      \"method\": \"get_block\",\n      \"params\": { \"height\": 7 },\n"
            "      \"id\": 7\n    }");
}

}  // namespace
}  // namespace solvenby::monero_daemon_rpc

namespace solvenby::monero_daemon_rpc {
namespace {

using testing::ScriptedDaemon;
using testing::ScriptedReply;
using testing::ScriptedRequest;
using namespace epee_testing;

// Serves as key and commitment wherever these must decode; 32 bytes of 0xFF take its place for a
// key that must not.
const Bytes kPoint = [] {
  Bytes b(32, 0x66);
  b[0] = 0x58;  // the base point
  return b;
}();

// get_outs.bin answering as many outputs as were asked (the count read
// from the request), each at height 100 + index.
ScriptedReply outs_answer(const ScriptedRequest& r) {
  const Bytes body(r.body.begin(), r.body.end());
  std::vector<Bytes> outs;
  epee::Reader rd(body);
  (void)rd.root([&](epee::Field& f) -> epee::Step {
    // The callback gets the array field once and reads its objects until nothing is left, so the
    // answer has as many outputs as this one request named.
    while (f.left() > 0) {
      std::uint64_t index = 0;
      (void)f.object([&](epee::Field& g) -> epee::Step {
        // The index is the only field used; other fields of the object are passed over.
        if (g.key() == "index") index = *g.single_u64();
        return epee::Next::Continue;
      });
      // Key and flag follow from the index, so a test can tell what to expect at each position: 3,
      // 10, 17 and so on have a bad key, and odd ones are unlocked. The height plays no part in
      // plain evaluation.
      outs.push_back(object({u64_field("height", 100 + index), bytes_field("key", index % 7 == 3 ? Bytes(32, 0xFF) : kPoint),
                             bytes_field("mask", kPoint), bytes_field("txid", Bytes(32, 9)),
                             bool_field("unlocked", index % 2)}));
    }
    return epee::Next::Continue;
  });
  const Bytes a = answer({str_field("status", "OK"), array_field("outs", 12, outs)});
  return {200, std::string(a.begin(), a.end())};
}

TEST(Outputs, ChunksAndPlainEvaluation) {
  ScriptedDaemon d(outs_answer);
  const DaemonClient c = ClientAccess::without_probe(xmr::transport::make(d.url()), false);
  // More than two chunks of 5000, so the requests carry 5000, 5000 and 2000 indexes.
  std::vector<std::uint64_t> indexes(12'000);
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
  auto r = get_outs(c, UnlockEvaluation{}, indexes);
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->size(), 12'000u);
  const auto reqs = d.requests();
  ASSERT_EQ(reqs.size(), 3u);
  const std::size_t per = 32;  // bytes per requested output
  // 19 and 8 are the bytes around the entries, the same in a full and in a partial request.
  EXPECT_EQ(reqs[0].body.size(), 19 + 8 + 5000 * per);
  EXPECT_EQ(reqs[2].body.size(), 19 + 8 + 2000 * per);
  // Of these, only 1 and 11,999 are present: 0 is locked, 3 is unlocked but has a bad key, and 10
  // is both locked and bad. The last index also shows that order holds across chunks.
  for (std::size_t i : {0u, 1u, 3u, 10u, 11'999u}) {
    // Odd indexes are unlocked; a key that is no point (index % 7 == 3) is absent.
    EXPECT_EQ((*r)[i].has_value(), i % 2 == 1 && i % 7 != 3) << i;
  }
}

TEST(Outputs, DeterministicUnlock) {
  struct Case {
    std::uint64_t n, h, unlock_time;
    bool unlocked;
  };
  // Two conditions show here. The output needs n to be at least h + 9, so 991 passes at 1000 and
  // 992 doesn't; and a timelock may be at most n + 1, so 1001 passes and 1002 doesn't. Near
  // UINT64_MAX those sums would wrap, as MAX - 8 + 9 is 0, and a locked output would look
  // unlocked. In the last row the timelock is below n and the output is still locked: a value that
  // large doesn't count as a block height.
  const Case cases[] = {
      {1000, 991, 0, true},      {1000, 992, 0, false},      {1000, 900, 1002, false},
      {1000, 900, 1001, true},   {1000, 900, 1'600'000'000, false},
      {UINT64_MAX, UINT64_MAX - 9, 0, true}, {UINT64_MAX, UINT64_MAX - 8, 0, false},
      {UINT64_MAX, 5, UINT64_MAX - 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unlocked_at(c.n, c.h, c.unlock_time), c.unlocked) << c.n << " " << c.h << " " << c.unlock_time;
  }
}

TEST(Outputs, Distribution) {
  struct Case {
    std::uint64_t to;
    std::uint64_t start;
    std::size_t values;  // in the answer
    std::string want;    // count returned, or the error
    std::uint64_t to_height;
  };
  // A range from `start` to `to` needs to - start + 1 values: 101 for 0 to 100, 61 for 40 to 100,
  // and 100 values where 101 are due is an error. For `to` 0 the request asks up to 1 and the
  // second value is dropped from the result. A start past the requested end is refused.
  const Case cases[] = {
      {0, 0, 2, "1", 1},
      {100, 0, 101, "101", 100},
      {100, 101, 0, "invalid node (requested distribution to 100 and got from 101)", 100},
      {100, 0, 100, "invalid node (epee answer with a field of the wrong type)", 100},
      {100, 40, 61, "61", 100},
  };
  for (const Case& c : cases) {
    ScriptedDaemon d([&](const ScriptedRequest&) {
      Bytes blob;
      for (std::size_t i = 0; i < c.values; ++i) {
        // Multiples of 3 tie each value to its position, 8 bytes apiece in one packed string.
        const Bytes v = le64(i * 3);
        blob.insert(blob.end(), v.begin(), v.end());
      }
      const Bytes a = answer({str_field("status", "OK"),
                              array_field("distributions", 12,
                                          {object({u64_field("start_height", c.start), bytes_field("distribution", blob)})})});
      return ScriptedReply{200, std::string(a.begin(), a.end())};
    });
    const DaemonClient cl = ClientAccess::without_probe(xmr::transport::make(d.url()), false);
    auto r = output_distribution(cl, c.to);
    EXPECT_EQ(r ? std::to_string(r->size()) : r.error().display(), c.want) << c.to;
    if (r && !r->empty()) {
      // For `to` 0 this expects 0, the first value, which shows that the trimming takes from the
      // end.
      EXPECT_EQ(r->back(), (r->size() - 1) * 3) << c.to;
    }
    // The request, read back: its fields in order, to_height adjusted.
    const std::string body = d.requests().front().body;
    const Bytes b(body.begin(), body.end());
    std::vector<std::string> keys;
    std::uint64_t to_height = 0;
    epee::Reader rd(b);
    // Requires the body to be readable to its end, so a wrong count or length in the request fails
    // here.
    ASSERT_TRUE(rd.root([&](epee::Field& f) -> epee::Step {
      keys.emplace_back(f.key());
      if (f.key() == "to_height") to_height = *f.single_u64();
      return epee::Next::Continue;
    }));
    // Compares names and order together, so a field added, dropped or moved shows up.
    EXPECT_EQ(keys, (std::vector<std::string>{"from_height", "to_height", "cumulative", "compress", "amounts"}));
    EXPECT_EQ(to_height, c.to_height);
    EXPECT_EQ(d.requests().front().path, "/get_output_distribution.bin");
  }
}

}  // namespace
}  // namespace solvenby::monero_daemon_rpc
