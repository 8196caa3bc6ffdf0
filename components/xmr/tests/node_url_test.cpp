// The own node's address rules, each refusal with its sentence.
#include "xmr/node/node_url.h"

#include <gtest/gtest.h>

namespace solvenby::xmr::node {
namespace {

// Runs check_node_url over a table of addresses and compares either the cleaned address or the
// refusal's sentence, so a changed wording fails here too.
TEST(NodeUrl, AcceptsAndRefusesWithTheRightSentence) {
  struct Case {
    std::string url;
    std::string want;  // the cleaned address, or the refusal's sentence
  };
  const std::string port_error = "the node address isn't valid (the port)";
  const std::string host_error = "the node address isn't valid (the host)";
  // Accepted rows pin the cleaning: outer whitespace and all trailing slashes go, while the host's
  // case and a path such as /x stay. Plain http passes for any 127.x address, but localhost must
  // be the whole host, not just its start. Ports 0 and 65536 sit just outside 1 to 65535. The
  // bytes c2 a0 are a no-break space, so that row expects the spaces sentence although the bytes
  // aren't ASCII either.
  const std::vector<Case> cases = {
      {"  https://node.example:18081/ \t", "https://node.example:18081"},
      {"HTTP://LOCALHOST:38081//", "HTTP://LOCALHOST:38081"},
      {"http://127.5.6.7:38081", "http://127.5.6.7:38081"},
      {"http://[::1]:38081/x", "http://[::1]:38081/x"},
      {"http://192.168.1.5:38081", "plain http:// is only for a node on this computer; use https:// for one elsewhere"},
      {"http://localhost.evil.example", "plain http:// is only for a node on this computer; use https:// for one elsewhere"},
      {"", "the node address is empty"},
      {" \n ", "the node address is empty"},
      {"https://" + std::string(193, 'a'), "the node address is too long (at most 200 characters)"},  // 201 bytes
      {"https://user@node.example", "the node address must not hold a user name or password"},
      {"https://user:pw@node.example", "the node address must not hold a user name or password"},
      {"https://node.example/?a=1", "the node address isn't valid (a query or fragment)"},
      {"https://node.example#x", "the node address isn't valid (a query or fragment)"},
      {"https://node.example:0", port_error},
      {"https://node.example:65536", port_error},
      {"https://node.example:123456", port_error},
      {"https://node.example:", port_error},
      {"https://[::1", host_error},
      {"https://[]:1", host_error},
      {"https://:443", host_error},
      {"https://[::1]x", port_error},
      {"https://no*de.example", host_error},
      {"ftp://node.example", "the node address must start with http:// or https://"},
      {"https://nöde.example", "the node address isn't valid (characters other than plain ASCII)"},
      {"https://node .example", "the node address isn't valid (spaces or control characters)"},
      {"https://node\x01.example", "the node address isn't valid (spaces or control characters)"},
      {"https://node\xc2\xa0x.example", "the node address isn't valid (spaces or control characters)"},
  };
  for (const Case& c : cases) {
    auto r = check_node_url(c.url);
    // An address wrongly accepted shows up as a mismatch too, since its cleaned form lands where
    // the sentence was expected.
    std::string got = r ? *r : r.error().message();
    EXPECT_EQ(got, c.want) << c.url;
  }
  // Exactly 200 bytes passes the length step.
  EXPECT_TRUE(check_node_url("https://" + std::string(192, 'a')));
}

// The same rules must hold when the node is built, not only when the text is checked.
TEST(NodeUrl, TheOwnNodeIsLabelledAndOwn) {
  auto n = own_node_from_url(" http://127.0.0.1:38081/ ", xmr_tx::Hash32{});
  // A failed result holds no node, so the test must stop before the dereferences below.
  ASSERT_TRUE(n);
  EXPECT_EQ((*n)->label(), "your own node");
  EXPECT_TRUE((*n)->is_own());
  // A private network address is still another computer, so plain http is refused.
  auto refused = own_node_from_url("http://10.0.0.1", xmr_tx::Hash32{});
  ASSERT_FALSE(refused);
  // The error here is compared as text directly, without the message() call that check_node_url's
  // error needs.
  EXPECT_EQ(refused.error(), "plain http:// is only for a node on this computer; use https:// for one elsewhere");
}

}  // namespace
}  // namespace solvenby::xmr::node
