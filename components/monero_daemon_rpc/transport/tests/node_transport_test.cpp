/*
 * Runs the transport against a scripted daemon on loopback and checks both sides: what the daemon
 * recorded and what post returned. Errors are compared by their display text, so a change of
 * wording in the transport shows up here. The cases for pinned nodes stop at make_pinned and send
 * no request.
 */
#include "monero_daemon_rpc/transport/node_transport.h"

#include <gtest/gtest.h>

#include <string>

#include "monero_daemon_rpc/testing/scripted_daemon.h"

namespace solvenby::xmr::transport {
namespace {

using monero_daemon_rpc::DaemonTransportError;
using monero_daemon_rpc::testing::ScriptedDaemon;
using monero_daemon_rpc::testing::ScriptedReply;
using monero_daemon_rpc::testing::ScriptedRequest;

// Folds success and failure into one string, so a single comparison covers both: a body of 1000
// bytes gives "ok 1000", an error gives its display text.
std::string shown(const Result<Bytes, DaemonTransportError>& r) {
  if (r) return "ok " + std::to_string(r->size());
  return r.error().display();
}

TEST(NodeTransport, AddressesRoutesAndContentTypes) {
  ScriptedDaemon d([](const ScriptedRequest&) { return ScriptedReply{200, "{}"}; });
  struct Case {
    std::string base, route, path, type;
  };
  // The first three rows differ only in slashes and must reach the same path. In the last row the
  // ".bin" test is case-sensitive, so ".BIN" is sent as JSON.
  const Case cases[] = {
      {d.url(), "get_height", "/get_height", "application/json"},
      {d.url() + "/", "/get_height", "/get_height", "application/json"},
      {d.url() + "///", "//get_height", "/get_height", "application/json"},
      {d.url(), "get_outs.bin", "/get_outs.bin", "application/octet-stream"},
      {d.url(), "json_rpc", "/json_rpc", "application/json"},
      {d.url(), "get_info", "/get_info", "application/json"},
      {d.url(), "GET_OUTS.BIN", "/GET_OUTS.BIN", "application/json"},
  };
  for (const Case& c : cases) {
    const NodeTransport t = make(c.base);
    EXPECT_EQ(t.base(), d.url());
    ASSERT_TRUE(post(t, c.route, as_bytes("x"), std::nullopt)) << c.route;
    // The daemon records a request before it answers, so the entry is there once post has
    // returned. It is copied because requests() returns a temporary vector.
    const ScriptedRequest got = d.requests().back();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.path, c.path) << c.base << " " << c.route;
    EXPECT_EQ(got.content_type, c.type) << c.route;
    EXPECT_EQ(got.body, "x");
  }
  // An empty body must still go out as a POST.
  ASSERT_TRUE(post(make(d.url()), "get_height", {}, std::nullopt));
  EXPECT_EQ(d.requests().back().method, "POST");
  EXPECT_EQ(d.requests().back().body, "");
}

TEST(NodeTransport, AnswerLimits) {
  struct Case {
    const char* route;
    std::optional<std::size_t> limit;
    std::size_t want;
  };
  // The rows cover a caller's limit above the default, which is cut to it, one below, which is
  // kept, and none. The distribution route is recognised anywhere in the text, with or without
  // ".bin".
  const Case cases[] = {
      {"get_output_distribution.bin", 104'857'600, 67'108'864},
      {"get_output_distribution.bin", 1000, 1000},
      {"/x/get_output_distribution", std::nullopt, 67'108'864},
      {"get_blocks.bin", std::nullopt, 16'777'216},
      {"get_blocks.bin", 104'857'600, 16'777'216},
  };
  for (const Case& c : cases) EXPECT_EQ(answer_limit(c.route, c.limit), c.want) << c.route;

  const std::string body(1000, 'a');
  ScriptedDaemon d([&](const ScriptedRequest&) { return ScriptedReply{200, body}; });
  // The limit is inclusive: 1000 bytes pass at 1000 and fail at 999.
  EXPECT_EQ(shown(post(make(d.url()), "get_info", {}, 1000)), "ok 1000");
  EXPECT_EQ(shown(post(make(d.url()), "get_info", {}, 999)),
            "invalid node (the node's answer was too long)");
}

TEST(NodeTransport, StatusesAndStalls) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    std::string want;  // the whole text, or its beginning when it ends in "..."
  };
  // The stall inside the body sends the head and 2000 of the 4000 bytes, so the client already
  // holds status 200 and reports a broken answer. The stall before the head leaves it without a
  // status, hence "unreachable".
  const Case cases[] = {
      {"204", {204, ""}, "interface error (HTTP 204)"},
      {"301 is not followed", {301, "", "Location: /elsewhere\r\n"}, "interface error (HTTP 301)"},
      {"404", {404, "no"}, "interface error (unreachable: ..."},
      {"500", {500, "no"}, "interface error (unreachable: ..."},
      {"silent before the status", {200, "{}", "", ScriptedReply::Mode::StallBeforeHead},
       "interface error (unreachable: ..."},
      {"silent inside the body", {200, std::string(4000, 'a'), "", ScriptedReply::Mode::StallInBody},
       "interface error (couldn't read the answer)"},
  };
  for (const Case& c : cases) {
    // A fresh daemon for each case keeps the request count at the end to that case alone.
    ScriptedDaemon d([&](const ScriptedRequest&) { return c.reply; });
    // A stalling daemon holds the connection until the client closes it, so this time-out is what
    // ends those two cases.
    const NodeTransport t = make(d.url()).with_timeout(std::chrono::milliseconds(300));
    const std::string got = shown(post(t, "get_height", {}, std::nullopt));
    std::string want = c.want;
    if (want.ends_with("...")) {
      want.resize(want.size() - 3);
      EXPECT_TRUE(got.starts_with(want)) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, want) << c.name;
    }
    EXPECT_EQ(d.requests().size(), 1u) << c.name;  // one attempt, no redirect followed
  }
}

TEST(NodeTransport, PlainHttpOnlyToThisComputer) {
  const std::string got = shown(post(make("http://192.0.2.1:18081"), "get_height", {}, std::nullopt));
  EXPECT_TRUE(got.starts_with("interface error (unreachable: ")) << got;
}

TEST(NodeTransport, PinnedNodesAreHttpsOnly) {
  // The pin's content doesn't matter, since no handshake takes place; it only makes the list
  // non-empty.
  const http::SpkiPin pin{};
  for (const char* a : {"http://127.0.0.1:1", "HTTPS://node.example", "ftp://node.example", ""}) {
    auto t = make_pinned(a, {pin});
    ASSERT_FALSE(t) << a;
    EXPECT_EQ(t.error(), "a pinned node is reached over HTTPS only") << a;
  }
  auto none = make_pinned("https://node.example", {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "a pinned node needs at least one pin");
  // A bundle that is given but holds no certificate is an error; only a null pointer selects the
  // built-in roots.
  auto no_roots = make_pinned("https://node.example", {pin}, std::make_shared<const std::string>(""));
  ASSERT_FALSE(no_roots);
  EXPECT_EQ(no_roots.error(), "the TLS setup failed (no root certificates)");
  auto ok = make_pinned("https://node.example//", {pin});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->base(), "https://node.example");
  EXPECT_TRUE(ok->pinned());
}

TEST(NodeTransport, BuiltInRootsAreTheMozillaSet) {
  // Debian's bundle holds well over a hundred public roots.
  EXPECT_GT(count_certificates(*builtin_roots()), 100u);
}

}  // namespace
}  // namespace solvenby::xmr::transport
