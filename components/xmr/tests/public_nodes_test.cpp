// The built-in public nodes: which rows make a node on which network, and
// a row's node reaches an https server only when its certificate passes the
// check against the roots (the system's, or a test CA in their place).
#include "xmr/node/public_nodes.h"

#include <gtest/gtest.h>

#include "http/testing/loopback_https.h"

namespace solvenby::xmr::node {
namespace {

TEST(PublicNodes, EveryRowOfEveryNetworkIsUsable) {
  // No operator has been chosen yet, so the lists are empty; whatever rows
  // come must all pass their network's rule.
  for (MoneroNetwork n : {MoneroNetwork::Mainnet, MoneroNetwork::Stagenet, MoneroNetwork::Testnet}) {
    const auto rows = public_nodes(n);
    for (const PublicNodeEntry& e : rows) {
      EXPECT_TRUE(e.url.starts_with("https://")) << e.url;
      if (n == MoneroNetwork::Mainnet) {
        EXPECT_EQ(e.pins.size(), 1u) << e.url;
      }
      EXPECT_TRUE(node_from_entry(e, n, {})) << e.url;
    }
    EXPECT_EQ(public_node_set(n, {}).size(), rows.size());
  }
}

TEST(PublicNodes, RowRules) {
  const http::SpkiPin pin{1, 2, 3};
  struct Case {
    const char* name;
    MoneroNetwork network;
    PublicNodeEntry entry;
    std::string want;  // the refusal, or the node's label
  };
  const std::vector<Case> cases = {
      {"pinned https", MoneroNetwork::Mainnet, {"op", "https://node.example:18089", {pin}}, "op"},
      {"pinned, trailing slashes", MoneroNetwork::Mainnet, {"op", "https://node.example//", {pin}}, "op"},
      {"pinned over http", MoneroNetwork::Mainnet, {"op", "http://node.example", {pin}},
       "a pinned node is reached over HTTPS only"},
      {"pinned, the scheme in capitals", MoneroNetwork::Mainnet, {"op", "HTTPS://node.example", {pin}},
       "a pinned node is reached over HTTPS only"},
      {"pinned without a pin", MoneroNetwork::Mainnet, {"op", "https://node.example", {}},
       "a pinned node needs at least one pin"},
      {"stagenet https without pins", MoneroNetwork::Stagenet, {"op", "https://node.example", {}}, "op"},
      {"stagenet pins are ignored", MoneroNetwork::Stagenet, {"op", "https://node.example", {pin}}, "op"},
      {"stagenet over http", MoneroNetwork::Stagenet, {"op", "http://node.example:38081", {}},
       "a public node is reached over HTTPS only"},
      {"stagenet over http to this computer", MoneroNetwork::Stagenet, {"op", "http://127.0.0.1:38081", {}},
       "a public node is reached over HTTPS only"},
      {"testnet over http", MoneroNetwork::Testnet, {"op", "http://node.example", {}},
       "a public node is reached over HTTPS only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = node_from_entry(c.entry, c.network, {});
    EXPECT_EQ(n ? (*n)->label() : n.error(), c.want);
    if (n) {
      EXPECT_FALSE((*n)->is_own());
    }
  }
}

TEST(PublicNodes, AStagenetRowIsCheckedAgainstTheRoots) {
  http_testing::TestPki pki;
  ASSERT_TRUE(pki.ok());
  http_testing::TestServer server(http_testing::TestServer::Tls{pki.cert("a"), pki.key("a")});
  ASSERT_TRUE(server.ok());
  const PublicNodeEntry row{"op", server.url("/"), {}};
  struct Case {
    const char* name;
    std::shared_ptr<const http::HttpClient> client;  // null: the system roots
    bool reached;
  };
  const Case cases[] = {
      {"the system roots don't know the test CA", nullptr, false},
      {"another CA", std::make_shared<const http::HttpClient>(pki.ca("b")), false},
      {"the server's CA", std::make_shared<const http::HttpClient>(pki.ca("a")), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = server.count();
    auto n = node_from_entry(row, MoneroNetwork::Stagenet, {}, EntryReach{c.client, nullptr});
    ASSERT_TRUE(n) << n.error();
    auto info = (*n)->get_info();
    ASSERT_FALSE(info);  // the test server has no get_info
    if (c.reached) {
      EXPECT_EQ(server.count(), before + 1);
      EXPECT_NE(server.last().find("/get_info"), std::string::npos);
    } else {
      EXPECT_EQ(server.count(), before);
      EXPECT_NE(info.error().message().find("certificate"), std::string::npos) << info.error().message();
    }
  }
}

}  // namespace
}  // namespace solvenby::xmr::node
