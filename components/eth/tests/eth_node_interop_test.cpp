// The Ethereum client against a real node: hardhat 2 (pinned npm package)
// with Sepolia's chain id on loopback, the test token at the USDC address,
// and transactions made by the node's own unlocked accounts. Then the
// quorums through loopback proxies written here, one operator each:
// honest, lying (another balance, another finalized hash, 201 log entries,
// a wrong hash in a receipt), slow past the time limit, redirecting, on
// another chain, and answering 262,145 bytes.
//
// The slow operator holds its answer until the client gives up; the
// client's time limit is 10 s, set to 1 s here so that no case waits long.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/testing/outside_program.h"
#include "eth/account_state.h"
#include "eth/http_transport.h"
#include "eth/sending.h"
#include "eth/testing/hardhat_node.h"
#include "eth/testing/rpc_proxy.h"

namespace solvenby::eth {
namespace {

using rpc::Json;
using testing::ProxyReply;
using testing::RpcProxy;

// Skips the first two characters without looking at them, so the input must carry its 0x prefix; a
// string shorter than two characters makes substr throw. A bad digit or a wrong length is recorded
// as a non-fatal failure, and the test goes on with the address as it stands.
EthAddress address_of(const std::string& hex) {
  EthAddress a;
  EXPECT_TRUE(hex::decode_into(std::string_view(hex).substr(2), a.bytes)) << hex;
  return a;
}

rpc::Word word_of(const std::string& hex) {
  rpc::Word w{};
  EXPECT_TRUE(hex::decode_into(std::string_view(hex).substr(2), w)) << hex;
  return w;
}

// Lays out an ERC-20 transfer call by hand, independently of build_transfer: 4 selector bytes, the
// address in a 32-byte word and the amount in another, 68 bytes in total. The amount is limited to
// 64 bits here.
Bytes transfer_call(const EthAddress& to, std::uint64_t amount) {
  Bytes data{0xa9, 0x05, 0x9c, 0xbb};
  // Twelve zero bytes after the 4-byte selector pad the 20-byte address on the left to a full
  // word, which then ends at byte 36.
  data.resize(16, 0);
  append(data, to.bytes);
  // Pads to byte 60, so that the 8 amount bytes that follow end the second word at byte 68.
  data.resize(4 + 32 + 24, 0);
  // Highest byte first, as the ABI wants it. The counter has to be signed, because the loop ends
  // when it drops below zero.
  for (int s = 56; s >= 0; s -= 8) data.push_back(static_cast<std::uint8_t>(amount >> s));
  return data;
}

// One node serves the whole suite, and the tests read the balances, nonce and hashes that the
// suite setup left behind. A test that sends another transaction from me_ would break the expected
// nonce of 2 and the 3,750,000 USDC units in whichever tests run after it.
class EthNode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaves setup_error_ empty on purpose: the missing program is dealt with in SetUp, which runs
    // before each test.
    if (!testing::hardhat_available()) return;
    node_ = new testing::HardhatNode();
    // The token can be placed only once the node runs, so a failed start skips place_usdc. The
    // node object stays allocated on this path and is freed in TearDownTestSuite.
    if (!node_->start() || !node_->place_usdc()) {
      setup_error_ = node_->error;
      return;
    }
    me_ = node_->account(1);
    them_ = node_->account(2);
    // The mint has to come before the transfer, which spends from it: 5,000,000 - 1,250,000 leaves
    // the 3,750,000 that the tests look for.
    const auto mint = node_->mint_usdc(address_of(me_), 5'000'000);
    const auto usdc =
        node_->send(Json{{"from", me_}, {"to", rpc::hex_0x(kUsdcContract.bytes)},
                         {"data", rpc::hex_0x(transfer_call(address_of(them_), 1'250'000))}});
    // The hex value is 10^18 wei, that is 1 ETH. This is the second transaction sent from me_,
    // after the USDC transfer.
    const auto eth = node_->send(Json{{"from", me_}, {"to", them_}, {"value", "0xde0b6b3a7640000"}});
    if (!mint || !usdc || !eth) {
      setup_error_ = "setting up the account failed: " + node_->last_error;
      return;
    }
    usdc_tx_ = *usdc;
    eth_tx_ = *eth;
    // A few empty blocks, so that a server can be a little behind.
    for (int i = 0; i < 3; ++i) node_->call("evm_mine", Json::array());
  }

  static void TearDownTestSuite() {
    // Deleting a null pointer does nothing, so this also holds when the node was never created.
    delete node_;
    node_ = nullptr;
  }

  void SetUp() override {
    // Comes before the check of setup_error_, which says nothing about a missing program because
    // the suite setup returns early in that case.
    SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(testing::hardhat_available(),
                                     "node or the eth npm packages are missing (scripts/setup)");
    // A fatal failure in SetUp keeps the test body from running, so the bodies may use node_ and
    // the hashes without checking them.
    ASSERT_TRUE(setup_error_.empty()) << setup_error_;
  }

  // Builds a server set over the given URLs, in their order, where needed is the number of servers
  // that must agree. The last constructor argument is true just for the sets that need a single
  // answer, as with the node on its own.
  static std::unique_ptr<EthServerSet> set_of(const std::vector<std::string>& urls,
                                              std::size_t needed) {
    std::vector<EthServer> servers;
    for (std::size_t i = 0; i < urls.size(); ++i) {
      // Gives each URL an operator name of its own, so that two proxies in front of the same node
      // still stand for two operators.
      servers.push_back(rpc::server_entry("server " + std::to_string(i), urls[i],
                                          "operator " + std::to_string(i)));
    }
    return std::make_unique<EthServerSet>(
        std::move(servers), std::make_unique<HttpEthTransport>(std::chrono::milliseconds(1'000)),
        needed, needed == 1);
  }

  // Asks the node directly and not through a proxy, so the height is the real one whatever the
  // operators under test do. Both dereferences need a running node that answers.
  static std::uint64_t latest() {
    return *rpc::parse_quantity_u64(*node_->call("eth_blockNumber", Json::array()));
  }

  // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite. It is static
  // because those two functions are static and gtest makes a new fixture object for each test.
  static inline testing::HardhatNode* node_ = nullptr;
  static inline std::string setup_error_;
  static inline std::string me_, them_, usdc_tx_, eth_tx_;
};

TEST_F(EthNode, OwnNodeReadsTheAccount) {
  auto set = set_of({node_->url()}, 1);
  const EthAddress me = address_of(me_);
  const auto st = rpc::account_state(*set, me);
  ASSERT_TRUE(st) << st.error().message();
  // The node's latest balance can be compared with the finalized one because this node reports its
  // tip as finalized, which InTurnAccountState checks as well.
  const auto balance = node_->call("eth_getBalance", Json::array({me_, "latest"}));
  EXPECT_TRUE(st->finalized_eth == *rpc::parse_quantity(*balance));
  EXPECT_EQ(st->finalized_nonce, 2u);  // the USDC transfer and the ETH payment
  // The 5,000,000 minted less the 1,250,000 sent on.
  EXPECT_EQ(st->finalized_usdc.value(), 3'750'000u);
  EXPECT_EQ(st->latest_usdc, 3'750'000u);
  EXPECT_EQ(st->agreeing, 1u);
  EXPECT_FALSE(st->disputed);
  EXPECT_TRUE(set->is_checked(node_->url()));

  const auto fees = rpc::fee_data(*set);
  ASSERT_TRUE(fees) << fees.error().message();
  EXPECT_GT(fees->base_fee, 0u);

  // A range from block 0 to the tip covers both the mint and the transfer; the mint was made first
  // and so is expected first.
  const std::uint64_t tip = latest();
  const auto transfers = rpc::usdc_transfers(*set, me, 0, tip);
  ASSERT_TRUE(transfers) << transfers.error().message();
  ASSERT_EQ(transfers->logs.size(), 2u);
  EXPECT_EQ(transfers->logs[0].to, me);  // the mint
  // A mint appears in the log as a transfer from the zero address.
  EXPECT_EQ(transfers->logs[0].from, EthAddress{});
  EXPECT_EQ(transfers->logs[0].amount, 5'000'000u);
  EXPECT_EQ(transfers->logs[1].from, me);
  EXPECT_EQ(transfers->logs[1].to, address_of(them_));
  EXPECT_EQ(transfers->logs[1].amount, 1'250'000u);
  EXPECT_EQ(transfers->logs[1].tx_hash, word_of(usdc_tx_));

  const auto receipt = rpc::get_receipt(*set, word_of(eth_tx_));
  // Two layers are checked: the outer one says that the servers answered, the inner one that a
  // receipt exists.
  ASSERT_TRUE(receipt && *receipt);
  EXPECT_TRUE((*receipt)->success);
  EXPECT_EQ((*receipt)->gas_used, 21'000u);
  // A hash the chain doesn't know is a successful answer with nothing in it, not an error.
  EXPECT_EQ(rpc::get_receipt(*set, rpc::Word{}).value(), std::nullopt);
  EXPECT_EQ(rpc::get_transaction_by_hash(*set, word_of(eth_tx_)).value(), true);
  EXPECT_EQ(rpc::get_transaction_by_hash(*set, rpc::Word{}).value(), false);
}

TEST_F(EthNode, AccountCode) {
  auto set = set_of({node_->url()}, 1);
  const std::string delegated = node_->account(5);
  // Forty hex digits make the 20 bytes of an address. After the marker 0xef0100 they form the
  // 23-byte code of a delegated account.
  const std::string target(40, '7');
  // Changes the shared node for the rest of the suite. It uses account 5, which the other tests
  // don't touch; the plain-account checks use accounts 6 and 7.
  ASSERT_TRUE(node_->call("hardhat_setCode", Json::array({delegated, "0xef0100" + target})));
  using K = EthCodeKind::Kind;
  EXPECT_EQ(rpc::get_code(*set, kUsdcContract)->kind, K::Contract);
  EXPECT_EQ(rpc::get_code(*set, address_of(node_->account(6)))->kind, K::Plain);
  const auto d = rpc::get_code(*set, address_of(delegated));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->kind, K::Delegated);
  EXPECT_EQ(hex::encode(d->delegate.bytes), target);
}

// The operators in front of the node.
enum class Op { Honest, Lying, Slow, Redirecting, OtherChain, Oversized };

// Works on a copy, so the id and the other members of the node's answer stay as they were and only
// the result differs.
std::string with_result(const Json& answer, const Json& result) {
  Json a = answer;
  a["result"] = result;
  return a.dump();
}

// Gets the true answer first and then alters it for four methods. The rest pass through unchanged,
// among them eth_chainId, so this operator gets past the chain check and its false answers reach
// the quorum.
ProxyReply lie(int port, const std::string& body) {
  const Json req = Json::parse(body);
  ProxyReply r = testing::forward_to(port, body);
  const std::string method = req["method"];
  Json answer = Json::parse(r.body, nullptr, false);
  // An answer that doesn't parse or carries no result is passed on as it is. The false argument
  // makes parse return a discarded value instead of throwing.
  if (answer.is_discarded() || !answer.contains("result")) return r;
  if (method == "eth_getBalance") {
    // A balance of 1 wei.
    r.body = with_result(answer, "0x1");
  } else if (method == "eth_getBlockByNumber" && req["params"][0] == "finalized") {
    // Only the question for "finalized" gets the false hash; a block asked for by its number keeps
    // the true one.
    Json block = answer["result"];
    block["hash"] = "0x" + std::string(64, 'e');
    r.body = with_result(answer, block);
  } else if (method == "eth_getLogs") {
    Json logs = answer["result"];
    Json many = Json::array();
    // One more than the 200 entries an answer may hold. When the true answer is empty there is no
    // entry to repeat, so empty objects make up the count.
    for (int i = 0; i < 201; ++i) many.push_back(logs.empty() ? Json::object() : logs[0]);
    r.body = with_result(answer, many);
  } else if (method == "eth_getTransactionReceipt" && answer["result"].is_object()) {
    // A null result, for an unknown transaction, doesn't come here and is passed on truthfully.
    Json receipt = answer["result"];
    receipt["transactionHash"] = "0x" + std::string(64, 'd');
    r.body = with_result(answer, receipt);
  }
  return r;
}

// Owns the proxies behind the URLs it hands out, so it has to outlive the server set that uses
// them. The tests declare it before the set, which destroys it after the set.
class Operators {
  static constexpr const char* kMoved = "/moved-here";

 public:
  Operators(int node_port) : port_(node_port) {
    // The redirect's target forwards to the real node, so a client that followed the redirect
    // would get a correct answer. The request count is what gives that away.
    target_ = std::make_unique<RpcProxy>([p = port_](const std::string& b) { return testing::forward_to(p, b); });
  }

  // Starts a new proxy on each call, so asking twice for the same kind gives two separate servers.
  // The handlers capture values and not this object.
  std::string url(Op op) {
    const int p = port_;
    RpcProxy::Handler h;
    switch (op) {
      case Op::Honest:
        h = [p](const std::string& b) { return testing::forward_to(p, b); };
        break;
      case Op::Lying:
        h = [p](const std::string& b) { return lie(p, b); };
        break;
      case Op::Slow:
        h = [](const std::string&) { return ProxyReply{200, "", "", true}; };
        break;
      case Op::Redirecting:
        // The target's address goes into the third member of the reply, with status 302 and an
        // empty body.
        h = [t = target_->url() + kMoved](const std::string&) { return ProxyReply{302, "", t, false}; };
        break;
      case Op::OtherChain:
        h = [p](const std::string& b) {
          // Answers with chain id 1 where Sepolia is 11,155,111. Other methods are forwarded
          // truthfully, so the chain check alone can rule this operator out.
          if (Json::parse(b)["method"] == "eth_chainId") {
            return ProxyReply{200, R"({"jsonrpc":"2.0","id":1,"result":"0x1"})", "", false};
          }
          return testing::forward_to(p, b);
        };
        break;
      case Op::Oversized:
        h = [p](const std::string& b) {
          ProxyReply r = testing::forward_to(p, b);
          // The chain id answer keeps its size, so that this operator passes the chain check and
          // fails later, on the length of an answer.
          if (Json::parse(b)["method"] != "eth_chainId" && r.body.size() < 262'145) {
            // Puts the spaces before the last character, the closing brace, so the body remains
            // valid JSON and its length is the one thing wrong. A 100-byte reply gets 262,045
            // spaces and ends at 262,145 bytes, one more than 256 KiB.
            r.body.insert(r.body.size() - 1, 262'145 - r.body.size(), ' ');
          }
          return r;
        };
        break;
    }
    proxies_.push_back(std::make_unique<RpcProxy>(h));
    return proxies_.back()->url();
  }

  // Keeps the order, so that position i in the server set belongs to ops[i]; the check for servers
  // on another chain depends on that.
  std::vector<std::string> urls(const std::vector<Op>& ops) {
    std::vector<std::string> out;
    for (Op op : ops) out.push_back(url(op));
    return out;
  }

  // Requests that reached the redirect's target.
  int redirected_requests() const { return target_->requests_to(kMoved); }

 private:
  int port_;
  std::unique_ptr<RpcProxy> target_;
  std::vector<std::unique_ptr<RpcProxy>> proxies_;
};

const char* name_of(Op op) {
  switch (op) {
    case Op::Honest: return "honest";
    case Op::Lying: return "lying";
    case Op::Slow: return "slow";
    case Op::Redirecting: return "redirecting";
    case Op::OtherChain: return "other chain";
    case Op::Oversized: return "oversized";
  }
  return "?";
}

// Labels a failing case by its operators: {kL, kH} reads "lying, honest".
std::string names(const std::vector<Op>& ops) {
  std::string s;
  for (Op op : ops) s += std::string(s.empty() ? "" : ", ") + name_of(op);
  return s;
}

constexpr Op kH = Op::Honest, kL = Op::Lying, kS = Op::Slow, kR = Op::Redirecting,
             kW = Op::OtherChain, kO = Op::Oversized;

// The disputed member matters only when ok is true, and error only when it is false. AllFeeData
// doesn't look at disputed at all.
struct QuorumCase {
  std::vector<Op> ops;
  bool ok;
  bool disputed;
  EthQuorumError error;
};

// In turn: the account state's finalized reads.
TEST_F(EthNode, InTurnAccountState) {
  // Two servers must agree. With {kL, kH} both answer but differ and nobody is left to ask, so the
  // servers disagree; a third, honest one settles it and the state is marked disputed. With {kS,
  // kH} one usable answer remains, hence 1 of 2. The last case shows that servers which merely
  // fail don't make the state disputed.
  const QuorumCase cases[] = {
      {{kH, kH}, true, false, {}},
      {{kL, kH, kH}, true, true, {}},
      {{kH, kL, kH}, true, true, {}},
      {{kL, kH}, false, false, EthQuorumError::disagree()},
      {{kS, kH}, false, false, EthQuorumError::not_enough(1, 2)},
      {{kR, kH}, false, false, EthQuorumError::not_enough(1, 2)},
      {{kW, kH}, false, false, EthQuorumError::not_enough(1, 2)},
      {{kO, kH}, false, false, EthQuorumError::not_enough(1, 2)},
      {{kW, kO, kR, kH, kH}, true, false, {}},
  };
  const EthAddress me = address_of(me_);
  for (const QuorumCase& c : cases) {
    // New proxies and a new set for each case, so that neither request counts nor remembered chain
    // checks carry over.
    Operators ops(node_->port());
    auto set = set_of(ops.urls(c.ops), 2);
    const auto st = rpc::account_state(*set, me);
    ASSERT_EQ(st.has_value(), c.ok) << names(c.ops) << (st ? "" : ": " + st.error().message());
    if (c.ok) {
      EXPECT_EQ(st->finalized_usdc.value(), 3'750'000u) << names(c.ops);
      EXPECT_EQ(st->disputed, c.disputed) << names(c.ops);
      EXPECT_EQ(st->finalized_block.number, latest()) << names(c.ops);
    } else {
      EXPECT_EQ(st.error(), c.error) << names(c.ops);
    }
    EXPECT_EQ(ops.redirected_requests(), 0) << names(c.ops);
    // Only the servers found on Sepolia are remembered.
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
      if (c.ops[i] == kW) {
        EXPECT_FALSE(set->is_checked(set->servers()[i].url));
      }
    }
  }
}

// In turn as well: receipts and USDC logs.
TEST_F(EthNode, InTurnReceiptsAndLogs) {
  const EthAddress me = address_of(me_);
  const rpc::Word hash = word_of(usdc_tx_);
  struct Case {
    std::vector<Op> ops;
    bool receipt_ok;
    bool logs_ok;
    EthRangeError::Tag logs_tag;
  };
  // The same operators can fail the two calls in different ways. With {kL, kH} the receipt with
  // the wrong hash is thrown out, which leaves 1 of 2, while the 201 entries are taken as a sign
  // that the block range is too wide. A server on another chain says nothing about the range, so
  // that case ends in NotEnough.
  const Case cases[] = {
      {{kH, kH}, true, true, {}},
      {{kL, kH}, false, false, EthRangeError::Tag::TooManyBlocks},  // wrong hash; 201 entries
      {{kL, kH, kH}, true, true, {}},
      {{kO, kH}, false, false, EthRangeError::Tag::TooManyBlocks},  // too long counts as refused
      {{kW, kH}, false, false, EthRangeError::Tag::NotEnough},
  };
  for (const Case& c : cases) {
    Operators ops(node_->port());
    auto set = set_of(ops.urls(c.ops), 2);
    const auto r = rpc::get_receipt(*set, hash);
    EXPECT_EQ(r.has_value(), c.receipt_ok) << names(c.ops);
    if (r) {
      ASSERT_TRUE(r->has_value());
      EXPECT_TRUE((*r)->success);
    } else {
      // Each case that fails here has exactly one honest server out of two, so a single expected
      // error fits them.
      EXPECT_EQ(r.error(), EthQuorumError::not_enough(1, 2)) << names(c.ops);
    }
    const auto logs = rpc::usdc_transfers(*set, me, 0, latest());
    ASSERT_EQ(logs.has_value(), c.logs_ok) << names(c.ops);
    if (logs) {
      EXPECT_EQ(logs->logs.size(), 2u);
    } else {
      EXPECT_EQ(logs.error().tag, c.logs_tag) << names(c.ops);
    }
  }
}

// All: fee data, every server asked once.
TEST_F(EthNode, AllFeeData) {
  // The slow server between two honest ones must not spoil the result, since the other two
  // suffice. In the last case only one of the three gives a usable answer.
  const QuorumCase cases[] = {
      {{kH, kH}, true, false, {}},
      {{kH, kS, kH}, true, false, {}},
      {{kW, kO, kH}, false, false, EthQuorumError::not_enough(1, 2)},
  };
  for (const QuorumCase& c : cases) {
    Operators ops(node_->port());
    auto set = set_of(ops.urls(c.ops), 2);
    const auto fees = rpc::fee_data(*set);
    ASSERT_EQ(fees.has_value(), c.ok) << names(c.ops);
    if (!c.ok) {
      EXPECT_EQ(fees.error(), c.error) << names(c.ops);
    }
  }
}

// Until found: code and transaction lookups stop at the first server that
// has something; failures are passed over.
TEST_F(EthNode, UntilFoundCodeAndLookups) {
  {
    Operators ops(node_->port());
    auto set = set_of(ops.urls({kR, kW, kO, kH}), 2);
    // One server is enough for something that was found, although the set needs two: the first
    // three fail and the honest one settles it alone.
    EXPECT_EQ(rpc::get_code(*set, kUsdcContract)->kind, EthCodeKind::Kind::Contract);
    EXPECT_EQ(rpc::get_transaction_by_hash(*set, word_of(eth_tx_)).value(), true);
    // Nothing there: only one server could say so.
    EXPECT_EQ(rpc::get_code(*set, address_of(node_->account(7))).error(),
              EthQuorumError::not_enough(1, 2));
    // Absence is different from a find and takes the full quorum, which one honest server can't
    // supply.
    EXPECT_EQ(rpc::get_transaction_by_hash(*set, rpc::Word{}).error(),
              EthQuorumError::not_enough(1, 2));
    EXPECT_EQ(ops.redirected_requests(), 0);
  }
  // The lying operator doesn't alter code or transaction lookups, so in this set it counts as one
  // more server that truthfully finds nothing.
  Operators ops(node_->port());
  auto set = set_of(ops.urls({kH, kL, kH}), 2);
  EXPECT_EQ(rpc::get_code(*set, address_of(node_->account(7)))->kind, EthCodeKind::Kind::Plain);
  EXPECT_EQ(rpc::get_transaction_by_hash(*set, rpc::Word{}).value(), false);
}

// The lower-block agreement: operators whose finalized block is behind,
// or on a branch of their own at the height they report.
enum class Fin { Real, Behind2, Forked, Forked2 };

// Forwards a request as an operator of the given kind would answer it. Block reads alone are
// changed: the finalized block is turned into a question for a fixed height, and at the tip a
// forked operator gets a hash of its own.
ProxyReply finalized_as(int port, const std::string& body, Fin fin, std::uint64_t tip) {
  const Json req = Json::parse(body);
  if (req["method"] != "eth_getBlockByNumber") return testing::forward_to(port, body);
  Json forwarded = req;
  std::optional<std::uint64_t> height;
  if (req["params"][0] == "finalized") {
    // With a tip of 10, Behind2 reports block 8 as finalized and the other kinds report block 10.
    height = fin == Fin::Behind2 ? tip - 2 : tip;
    forwarded["params"][0] = rpc::format_quantity(*height);
  } else {
    // A tag such as "latest" isn't a number and becomes 0, which doesn't equal the tip, so its
    // hash is left alone.
    height = rpc::parse_quantity_u64(req["params"][0]).value_or(0);
  }
  ProxyReply r = testing::forward_to(port, forwarded.dump());
  // The hash is swapped for reads by number too, so a forked operator stays consistent with its
  // own finalized answer. Below the tip it gives the true blocks, which lets it confirm tip - 2.
  if ((fin == Fin::Forked || fin == Fin::Forked2) && *height == tip) {
    Json answer = Json::parse(r.body);
    // Different fill digits, so that Forked and Forked2 contradict each other as well as the node.
    answer["result"]["hash"] = "0x" + std::string(64, fin == Fin::Forked ? 'b' : 'c');
    r.body = answer.dump();
  }
  return r;
}

TEST_F(EthNode, LowerBlockAgreement) {
  // Read once and captured by the handlers, so the operators and the expectations refer to the
  // same height.
  const std::uint64_t tip = latest();
  struct Case {
    std::vector<Fin> fins;
    bool ok;
    std::uint64_t number;
    bool disputed;
  };
  // In the second case the server that is behind still gives the true hash for the tip when asked
  // by number, so the tip can win, with a dispute. In the third no two servers share a hash at the
  // tip, but both forks know the true block at tip - 2, and agreement falls back to it.
  const Case cases[] = {
      {{Fin::Real, Fin::Real, Fin::Behind2}, true, tip, false},
      {{Fin::Real, Fin::Forked, Fin::Behind2}, true, tip, true},
      {{Fin::Forked, Fin::Forked2, Fin::Behind2}, true, tip - 2, false},
      {{Fin::Forked, Fin::Behind2}, true, tip - 2, false},
      // Two branches at one height and nothing lower to agree on.
      {{Fin::Forked, Fin::Forked2}, false, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<RpcProxy>> proxies;
    std::vector<std::string> urls;
    for (Fin f : c.fins) {
      proxies.push_back(std::make_unique<RpcProxy>(
          [p = node_->port(), f, tip](const std::string& b) { return finalized_as(p, b, f, tip); }));
      urls.push_back(proxies.back()->url());
    }
    auto set = set_of(urls, 2);
    const auto st = rpc::account_state(*set, address_of(me_));
    ASSERT_EQ(st.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(st.error(), EthQuorumError::disagree());
      continue;
    }
    EXPECT_EQ(st->finalized_block.number, c.number);
    EXPECT_EQ(st->disputed, c.disputed);
    const auto real = node_->call("eth_getBlockByNumber", Json::array({rpc::format_quantity(c.number), false}));
    // The height alone would also match a forked block; comparing hashes shows that the agreed
    // block is on the node's own chain.
    EXPECT_EQ((*real)["hash"], rpc::hex_0x(st->finalized_block.hash));
  }
}

}  // namespace
}  // namespace solvenby::eth
