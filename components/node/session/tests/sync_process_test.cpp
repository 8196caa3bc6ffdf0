// Two full nodes as separate processes (solvenby_test_node) on loopback: a
// node started empty with SOLVENBY_CONNECT naming the other catches up with
// the chain the other mined through its work service, then follows the
// blocks it mines next.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "chain/testing/temp_dir.h"
#include "node/testing/node_process.h"

namespace {

using solvenby::node_testing::NodeProcess;
using solvenby::node_testing::reaches;

TEST(SyncProcessTest, AnEmptyNodeCatchesUpAndFollowsAnotherProcess) {
  solvenby::chain_testing::TempDir dir;
  NodeProcess a((dir.path() / "a").string(), "");
  ASSERT_TRUE(a.ok());
  const std::string port = a.result("getlisteningport");
  ASSERT_FALSE(port.empty());
  EXPECT_EQ(a.result("generate 2100").front(), '[');
  ASSERT_EQ(a.result("getblockcount"), "2100");

  NodeProcess b((dir.path() / "b").string(), "127.0.0.1:" + port + ",not-an-address");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.ask("bogus").value_or("").rfind("{\"error\":", 0), 0u);
  const std::string tip = a.result("getbestblockhash");
  EXPECT_TRUE(reaches(b, "getbestblockhash", tip));

  EXPECT_EQ(a.result("generate 3").front(), '[');
  const std::string next = a.result("getbestblockhash");
  EXPECT_NE(next, tip);
  EXPECT_TRUE(reaches(b, "getbestblockhash", next));
  EXPECT_EQ(b.result("getblockcount"), "2103");
}

}  // namespace
