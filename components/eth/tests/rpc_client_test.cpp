/*
 * Exercises JSON-RPC calls from raw answer bytes up to sets of servers, with a fake transport in
 * place of the network. The early tests fix how one answer is read and how a request is written.
 * The later ones follow a call through its chain check, which has to pass once per URL before a
 * server gets any other question, and through the choice of servers. Call counts kept by the
 * transport show what was really asked, not just what was returned. The last two tests use one set
 * from several threads.
 */
#include "eth/rpc_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "eth/sending.h"
#include "eth/testing/fake_servers.h"

namespace solvenby::eth {
namespace {

using Kind = EthServerError::Kind;
using rpc::Json;
using testing::FakeServer;
using testing::make_set;
using testing::server;

// A non-null error beats a result in the same object, while "error":null counts as no error.
// Refused means the server answered with an error; Unreadable means the bytes gave neither an
// error nor a result.
TEST(EthRpcAnswer, ErrorAndResultHandling) {
  struct Case {
    std::string body;
    bool ok;
    Json result;
    Kind kind;
    std::int64_t code;
  };
  // An error code is kept only when it is a JSON integer that fits std::int64_t; otherwise it
  // reads as 0 and the answer is still Refused. 9223372036854775807 is the largest that fits, and
  // one more already gives 0.
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"result":"0x1"})", true, "0x1", {}, 0},
      {R"({"jsonrpc":"2.0","id":7,"result":null})", true, nullptr, {}, 0},  // id unchecked
      {R"({"result":{"a":[1,2]}})", true, Json{{"a", {1, 2}}}, {}, 0},
      {R"({"error":null,"result":"0x2"})", true, "0x2", {}, 0},
      {R"({"error":{"code":-32000,"message":"nonce too low"}})", false, {}, Kind::Refused, -32000},
      {R"({"error":{"code":-32000},"result":"0x1"})", false, {}, Kind::Refused, -32000},
      {R"({"error":{"message":"no code"}})", false, {}, Kind::Refused, 0},
      {R"({"error":{"code":"-32000"}})", false, {}, Kind::Refused, 0},
      {R"({"error":{"code":1.5}})", false, {}, Kind::Refused, 0},
      {R"({"error":{"code":9223372036854775807}})", false, {}, Kind::Refused, 9223372036854775807},
      {R"({"error":{"code":9223372036854775808}})", false, {}, Kind::Refused, 0},
      {R"({"error":"busy"})", false, {}, Kind::Refused, 0},
      {R"({})", false, {}, Kind::Unreadable, 0},
      {R"({"jsonrpc":"2.0","id":1})", false, {}, Kind::Unreadable, 0},
      {R"(["result"])", false, {}, Kind::Unreadable, 0},
      {R"("0x1")", false, {}, Kind::Unreadable, 0},
      {R"({"result":"0x1")", false, {}, Kind::Unreadable, 0},
      {"<html>502 Bad Gateway</html>", false, {}, Kind::Unreadable, 0},
      {"", false, {}, Kind::Unreadable, 0},
  };
  for (const Case& c : cases) {
    // The answer is compared as a whole Json value, so a null result must come back as a present
    // null and not as a failure.
    const auto got = rpc::read_answer(as_bytes(c.body));
    ASSERT_EQ(got.has_value(), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(*got, c.result) << c.body;
    } else {
      EXPECT_EQ(got.error(), (EthServerError{c.kind, c.code})) << c.body;
    }
  }
}

// A valid answer padded with spaces to exactly `size` bytes.
std::string padded_answer(std::size_t size) {
  std::string body = R"({"result":"0x1"})";
  // The spaces go in before the closing brace, where JSON allows them. The unpadded body is 16
  // bytes, so a size of 262,144 inserts 262,128 spaces. A size below 16 would wrap the unsigned
  // subtraction.
  body.insert(body.size() - 1, size - body.size(), ' ');
  return body;
}

TEST(EthRpcAnswer, SizeLimitBeforeParsing) {
  // The limit is inclusive: 262,144 bytes are read and 262,145 are TooLong. The longer text is
  // valid JSON as well, so only its length can cause the refusal.
  EXPECT_TRUE(rpc::read_answer(as_bytes(padded_answer(262'144))));
  EXPECT_EQ(rpc::read_answer(as_bytes(padded_answer(262'145))).error().kind, Kind::TooLong);
  // Whatever transport made it: a call through one that hands back more.
  auto f = make_set({server(0).answer("eth_blockNumber", padded_answer(262'145))}, 1);
  EXPECT_EQ(rpc::call(*f.set, "https://s0.test", "eth_blockNumber", Json::array()).error().kind,
            Kind::TooLong);
}

TEST(EthRpcAnswer, DeepNestingIsRefusedNotRecursedInto) {
  // The text is 200,011 bytes, below the size limit, so it is the nesting that gets refused. The
  // kind shows this: Unreadable, not TooLong.
  const std::string deep = R"({"result":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  EXPECT_EQ(rpc::read_answer(as_bytes(deep)).error().kind, Kind::Unreadable);
}

TEST(EthRpcCall, RequestBodyAndTransportFailures) {
  // The bodies are compared as text, which also fixes the order of keys. Json objects keep their
  // keys sorted, so "data" comes out before "to" although it was given second.
  EXPECT_EQ(rpc::request_body("eth_chainId", Json::array()),
            R"({"id":1,"jsonrpc":"2.0","method":"eth_chainId","params":[]})");
  EXPECT_EQ(rpc::request_body("eth_call", Json::array({Json{{"to", "0x1"}, {"data", "0x"}}, "latest"})),
            R"({"id":1,"jsonrpc":"2.0","method":"eth_call","params":[{"data":"0x","to":"0x1"},"latest"]})");
  // A failure from the transport keeps its own kind on the way through call and isn't turned into
  // Unreadable.
  auto f = make_set({server(0).answer("eth_blockNumber", EthServerError::of(Kind::Unreachable))}, 1);
  EXPECT_EQ(rpc::call(*f.set, "https://s0.test", "eth_blockNumber", Json::array()).error().kind,
            Kind::Unreachable);
}

TEST(EthChainCheck, WrongChainNeverRememberedRightChainAskedOnce) {
  std::string chain = "0x1";
  FakeServer s = server(0);
  // The handler holds chain by reference, so assigning to it later changes what the server inside
  // the set answers. chain must therefore outlive the set.
  s.on("eth_chainId", [&chain](const Json&) { return testing::Reply(Json(chain)); });
  auto f = make_set({s}, 1);
  const EthServer& entry = f.set->servers()[0];
  // Two rounds show that a failed check isn't remembered: each one asks the server again.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rpc::check_chain_id(*f.set, entry).error().kind, Kind::WrongChain);
    EXPECT_FALSE(f.set->is_checked(entry.url));
  }
  EXPECT_EQ(rpc::checked_call(*f.set, entry, "eth_blockNumber", Json::array()).error().kind,
            Kind::WrongChain);
  EXPECT_EQ(f.transport->count(entry.url, "eth_blockNumber"), 0u);  // nothing asked past it
  // Two requests came from the loop and one from checked_call, which makes its own check before
  // the real question.
  EXPECT_EQ(f.transport->count(entry.url, "eth_chainId"), 3u);

  // This is 11155111 in hex, the chain the set expects. The first of the three checks below asks
  // the server and marks the URL; the other two are answered from that mark, so the count goes
  // from 3 to 4.
  chain = "0xaa36a7";
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rpc::check_chain_id(*f.set, entry));
  EXPECT_TRUE(f.set->is_checked(entry.url));
  EXPECT_EQ(f.transport->count(entry.url, "eth_chainId"), 4u);
}

TEST(EthChainCheck, UnreadableOrFailedChainAnswers) {
  // A chain id has to be a quantity string, so a bare number is Unreadable even when its value is
  // right, and so is a leading zero. Refusals and transport failures keep their own kinds.
  const std::pair<testing::Reply, Kind> cases[] = {
      {Json(11155111), Kind::Unreadable},
      {Json("0x0aa36a7"), Kind::Unreadable},
      {testing::refusal(-32601), Kind::Refused},
      {EthServerError::of(Kind::Unreachable), Kind::Unreachable},
  };
  for (const auto& [reply, kind] : cases) {
    auto f = make_set({server(0).answer("eth_chainId", reply)}, 1);
    EXPECT_EQ(rpc::check_chain_id(*f.set, f.set->servers()[0]).error().kind, kind);
  }
}

TEST(EthServers, OneVoicePerOperator) {
  // The first entry of each operator is kept and list order is preserved. "Acme" and "acme" count
  // as two operators, so four entries become three.
  const std::vector<EthServer> list = {
      rpc::server_entry("a", "https://a", "Acme"), rpc::server_entry("b", "https://b", "Acme"),
      rpc::server_entry("c", "https://c", "acme"), rpc::server_entry("d", "https://d", "Other")};
  const auto kept = rpc::dedupe_servers(list);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0]->url, "https://a");
  EXPECT_EQ(kept[1]->url, "https://c");  // byte for byte: another operator
  EXPECT_EQ(kept[2]->url, "https://d");

  // A read asks a company that runs two listed servers once.
  auto f = make_set({server(0, "Acme").answer("eth_getCode", Json("0x")),
                     server(1, "Acme").answer("eth_getCode", Json("0x")),
                     server(2).answer("eth_getCode", Json("0x"))},
                    2);
  // Two answers are needed and three servers are listed, but only two operators stand behind them.
  // The read succeeds on s0 and s2; s1 isn't even sent a chain check.
  EXPECT_EQ(rpc::get_code(*f.set, EthAddress{})->kind, EthCodeKind::Kind::Plain);
  EXPECT_EQ(f.transport->asked("eth_getCode"),
            (std::vector<std::string>{"https://s0.test", "https://s2.test"}));
  EXPECT_EQ(f.transport->count("https://s1.test", "eth_chainId"), 0u);

  // The built-in list must lose nothing to deduplication, so its three servers need three
  // different operators.
  const auto builtin = rpc::server_list();
  ASSERT_EQ(builtin.size(), 3u);
  EXPECT_EQ(rpc::dedupe_servers(builtin).size(), 3u);
  for (const EthServer& s : builtin) EXPECT_TRUE(s.url.starts_with("https://")) << s.url;
}

TEST(EthServers, OwnNodeOrPublicList) {
  struct Case {
    const char* value;
    const char* url;  // nullptr: no server
  };
  // Surrounding whitespace is trimmed before the address is judged. Plain http passes for a
  // loopback address, but not with a user name in front of it.
  const Case cases[] = {
      {"https://node.example/rpc", "https://node.example/rpc"},
      {"  http://127.0.0.1:8545\n", "http://127.0.0.1:8545"},
      {"http://[::1]:8545", "http://[::1]:8545"},
      {"http://node.example:8545", nullptr},  // plain http off this computer
      {"http://user@127.0.0.1:8545", nullptr},
      {"ws://127.0.0.1:8545", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const auto set = rpc::own_node_set(c.value, std::make_unique<testing::FakeTransport>(
                                                    std::vector<FakeServer>{}));
    // An address that was refused still gives an own-node set that needs one answer. It has no
    // servers, so reads fail with 0 of 1 and don't fall back on the public list.
    EXPECT_EQ(set->needed(), 1u);
    EXPECT_TRUE(set->own_node());
    if (c.url == nullptr) {
      EXPECT_TRUE(set->servers().empty()) << c.value;
      // Nothing to ask: every read fails, nothing goes anywhere.
      EXPECT_EQ(rpc::get_code(*set, EthAddress{}).error(), EthQuorumError::not_enough(0, 1));
    } else {
      ASSERT_EQ(set->servers().size(), 1u) << c.value;
      EXPECT_EQ(set->servers()[0], rpc::server_entry("your own node", c.url, "you"));
    }
  }
  const auto pub = rpc::public_set(std::make_unique<testing::FakeTransport>(std::vector<FakeServer>{}));
  // Two matching voices are needed out of the three built-in servers, so one of them may fail.
  EXPECT_EQ(pub->needed(), 2u);
  EXPECT_FALSE(pub->own_node());
  EXPECT_EQ(pub->servers(), rpc::server_list());
}

// The checked-URL lock is free while a request is on its way: another
// thread can look a URL up, and mark one, while a chain check waits on its
// answer.
TEST(EthServerSetThreads, LockNeverHeldAcrossARequest) {
  // The handler has to be written before the set exists, so it reaches the set through this
  // pointer, which is filled in before the first request.
  EthServerSet* set_ptr = nullptr;
  bool other_thread_done = false;
  FakeServer s = server(0);
  s.on("eth_chainId", [&](const Json&) {
    // std::launch::async forces a second thread. A deferred task would report deferred instead of
    // ready and the check below would fail.
    auto done = std::async(std::launch::async, [&] {
      set_ptr->mark_checked("https://elsewhere.test");
      return set_ptr->is_checked("https://elsewhere.test");
    });
    other_thread_done = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
                        done.get();
    return testing::Reply(Json("0xaa36a7"));
  });
  auto f = make_set({s}, 1);
  set_ptr = f.set.get();
  // The handler runs inside this call, so the other thread marks and looks up its URL while the
  // chain check is still waiting for its reply.
  EXPECT_TRUE(rpc::check_chain_id(*f.set, f.set->servers()[0]));
  EXPECT_TRUE(other_thread_done);
}

TEST(EthServerSetThreads, ManyReadersShareOneSet) {
  auto f = make_set({server(0).answer("eth_blockNumber", Json("0x10")),
                     server(1).answer("eth_blockNumber", Json("0x10"))},
                    2);
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  // Eight threads make 50 rounds over two servers, 800 calls in all. They may race on the first
  // chain check of a URL, so the test doesn't count those requests.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        for (const EthServer& s : f.set->servers()) {
          // has_value() adds 0 or 1 to the atomic, which leaves the assertions to the main thread
          // after the joins.
          good += rpc::checked_call(*f.set, s, "eth_blockNumber", Json::array()).has_value();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 8 * 50 * 2);
  for (const EthServer& s : f.set->servers()) EXPECT_TRUE(f.set->is_checked(s.url));
}

}  // namespace
}  // namespace solvenby::eth
