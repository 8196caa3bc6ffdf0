// The console's pool, peer and node-control methods against a node over a
// regression-test chain with matured coinbases: their parameters and
// sentences, pool entries before and after confirmation, connections to a
// second node on loopback, and stopping.
#include <gtest/gtest.h>

#include "common/hex.h"
#include "node/console/list_builders.h"
#include "node/testing/console_fixture.h"
#include "transport/noise_handshake.h"

namespace solvenby {
namespace {

using rpc::Json;
using Code = ConsoleError;

// Drives the pool, peer and stop methods by name through a ConsoleFixture and compares whole JSON
// replies, or the exact text and code of an error. Refused calls are written as ErrorCase rows; in
// ConsolePool a helper runs a table of them against a chain that SetUp has already mined. Where a
// refusal's text comes from the codec or the pool, the test first makes the same failure directly
// and expects that text, so only the console's own sentences are spelled out. The ConsolePeers
// tests build a fixture of their own without that chain and open connections on loopback.
struct ErrorCase {
  const char* name;
  std::vector<Json> params;
  std::string text;
  std::int32_t code;
};

class ConsolePool : public ::testing::Test {
 protected:
  static constexpr std::uint64_t kMatured = 101;

  // Mines 101 + 2 = 103 blocks. The tests spend the coinbases of blocks 1 to 4, so the youngest
  // one used, block 4's, has 99 blocks on top of it; spending a later one may need more blocks
  // here.
  void SetUp() override { f_.mine(kMatured + 2); }
  void expect_errors(std::string_view method, const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
      SCOPED_TRACE(std::string(method) + ": " + c.name);
      auto r = f_.call(method, c.params);
      // A failed ASSERT leaves only this helper: the remaining rows are skipped, but the calling
      // test carries on. The reply is dumped only on failure, when there is a value to dump.
      ASSERT_FALSE(r) << r->dump();
      EXPECT_EQ(r.error().text, c.text);
      EXPECT_EQ(r.error().code, c.code);
    }
  }

  node_testing::ConsoleFixture f_;
};

TEST_F(ConsolePool, SendRawTransactionAndThePoolViews) {
  auto empty = f_.call("getrawmempool");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Json::array());

  const Transaction tx = f_.spend_coinbase(1, 5'000);
  const std::string tx_hex = hex::encode(tx.encode());
  auto sent = f_.call("sendrawtransaction", {tx_hex});
  ASSERT_TRUE(sent) << sent.error().text;
  EXPECT_EQ(*sent, rpc::hash_text(tx.txid()));

  auto ids = f_.call("getrawmempool");
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, Json::array({rpc::hash_text(tx.txid())}));

  auto entry = f_.call("getmempoolentry", {rpc::hash_text(tx.txid())});
  ASSERT_TRUE(entry) << entry.error().text;
  Json expected = Json::object();
  // The second argument given to spend_coinbase comes back as the entry's fee. The object is
  // compared whole, so a field added to the reply fails this test too.
  expected["fee_units"] = 5'000u;
  expected["outputs"] =
      Json::array({Json{{"address", f_.finder_address()}, {"amount_units", tx.outputs[0].amount}}});
  expected["txid"] = rpc::hash_text(tx.txid());
  EXPECT_EQ(*entry, expected);

  // A well-formed id that is not in the pool gives a null result, not an error; errors are kept
  // for malformed ids. All its bytes are equal, so its text is the same in either byte order.
  Hash256 unknown;
  unknown.bytes.fill(0x5C);
  auto none = f_.call("getmempoolentry", {hex::encode(unknown.view())});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_null());

  // Confirmed: it leaves the pool.
  f_.mine(1);
  auto gone = f_.call("getmempoolentry", {rpc::hash_text(tx.txid())});
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->is_null());
  EXPECT_EQ(*f_.call("getrawmempool"), Json::array());
}

TEST_F(ConsolePool, SendRawTransactionRefusals) {
  const Transaction tx = f_.spend_coinbase(2, 5'000);
  const std::string tx_hex = hex::encode(tx.encode());
  // This one has to be accepted first: the "already pending" row below sends the same hex again.
  ASSERT_TRUE(f_.call("sendrawtransaction", {tx_hex}));
  const auto trailing = codec::decode_whole(
      *hex::decode(tx_hex + "00"), [](codec::Reader& r) { return Transaction::decode(r); });
  ASSERT_FALSE(trailing);
  Transaction unsigned_tx = f_.spend_coinbase(3, 5'000);
  unsigned_tx.inputs[0].witness = {};
  // Kind::Full is only a starting value; the block below replaces it with the refusal the pool
  // really gives.
  MempoolError unsigned_error = MempoolError::of(MempoolError::Kind::Full);
  {
    // Submits past the console to learn the pool's own wording for a missing witness. The console
    // must later pass that text on unchanged.
    auto r = submit_transaction(*f_.node, f_.pool, unsigned_tx);
    ASSERT_FALSE(r);
    unsigned_error = r.error();
  }
  const Transaction cheap = f_.spend_coinbase(4, 1);
  expect_errors(
      "sendrawtransaction",
      {
          {"no transaction",
           {},
           "parameter 0 (transaction hex) must be a string",
           Code::kBadParameter},
          {"a number", {12}, "parameter 0 (transaction hex) must be a string", Code::kBadParameter},
          {"not hex", {"xyz0"}, "transaction is not valid hex", Code::kBadParameter},
          {"odd length", {"abc"}, "transaction is not valid hex", Code::kBadParameter},
          {"a byte after the transaction",
           {tx_hex + "00"},
           trailing.error().message(),
           Code::kBadParameter},
          {"already pending", {tx_hex}, "transaction is already in the mempool", Code::kFailed},
          {"unsigned",
           {hex::encode(unsigned_tx.encode())},
           unsigned_error.message(),
           Code::kFailed},
          {"fee below the minimum",
           {hex::encode(cheap.encode())},
           MempoolError::fee_too_low(1, cheap.encoded_size()).message(),
           Code::kFailed},
      });
  // Only the first transaction is in the pool: the refused ones left nothing behind, and sending
  // it twice did not add a second entry.
  EXPECT_EQ(f_.call("getrawmempool")->size(), 1u);
}

// The last two rows each break one half of the rule: 63 valid digits have the wrong length, and 64
// letters g have the right length but are not hex. Both get the same sentence.
TEST_F(ConsolePool, GetMempoolEntryParameters) {
  expect_errors(
      "getmempoolentry",
      {
          {"no txid", {}, "parameter 0 (txid) must be a string", Code::kBadParameter},
          {"txid a number", {5}, "parameter 0 (txid) must be a string", Code::kBadParameter},
          {"63 digits",
           {std::string(63, 'a')},
           "parameter 0 (txid) must be 64 hex characters",
           Code::kBadParameter},
          {"not hex",
           {std::string(64, 'g')},
           "parameter 0 (txid) must be 64 hex characters",
           Code::kBadParameter},
      });
}

TEST(ConsolePeers, KeyPeersAddNodeAndStop) {
  node_testing::ConsoleFixture f;
  auto key = f.call("getnodekey");
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, transport::key_fingerprint(f.node->public_key()));
  // The length is pinned separately, because the comparison above would still pass if
  // key_fingerprint changed its format.
  EXPECT_EQ(key->get<std::string>().size(), 71u);
  EXPECT_EQ(*f.call("getpeerinfo"), Json::array());

  const std::string bad = "peer address must look like 127.0.0.1:39333";
  // Every malformed address gets the same sentence, whichever part is wrong. 70000 is over 65535,
  // the highest port number.
  const std::vector<ErrorCase> cases = {
      {"no address", {}, "parameter 0 (peer address) must be a string", Code::kBadParameter},
      {"a host name", {"localhost:39333"}, bad, Code::kBadParameter},
      {"no port", {"127.0.0.1"}, bad, Code::kBadParameter},
      {"IPv6 without brackets", {"::1:39333"}, bad, Code::kBadParameter},
      {"port out of range", {"127.0.0.1:70000"}, bad, Code::kBadParameter},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = f.call("addnode", c.params);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.text);
    EXPECT_EQ(r.error().code, c.code);
  }

  // A second node on loopback: the connection is made before the reply.
  node_testing::TestNode other;
  auto added =
      f.call("addnode", {SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), other.port()).to_string()});
  ASSERT_TRUE(added) << added.error().text;
  EXPECT_TRUE(added->is_null());

  // A port nobody listens on: the connection's own failure text.
  node_testing::TestNode gone;
  // The port is read while the node still runs. Stopping the node then leaves a well-formed
  // address with no listener, so addnode gets past parsing and fails with kFailed instead of
  // kBadParameter.
  const std::uint16_t closed = gone.port();
  gone.node->stop();
  auto refused = f.call("addnode", {"127.0.0.1:" + std::to_string(closed)});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, Code::kFailed);
  EXPECT_FALSE(refused.error().text.empty());

  auto stopped = f.call("stop");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, "Solvenby node stopping");
  EXPECT_TRUE(f.node->stopping());
  // The other node is still running here, so the empty list comes from this node's stop and not
  // from the peer going away. It also shows that the console still answers after stop.
  EXPECT_EQ(*f.call("getpeerinfo"), Json::array());
  other.node->stop();
}

// Stop must also work with no peer to disconnect, and a repeated call must give the same reply
// instead of an error.
TEST(ConsolePeers, StopWithoutConnections) {
  node_testing::ConsoleFixture f;
  auto stopped = f.call("stop");
  ASSERT_TRUE(stopped);
  EXPECT_EQ(*stopped, "Solvenby node stopping");
  EXPECT_TRUE(f.node->stopping());
  // Stopping again answers the same.
  EXPECT_EQ(*f.call("stop"), "Solvenby node stopping");
}

}  // namespace
}  // namespace solvenby
