/*
 * Tests the sending of a signed transfer and the three reads that follow it up, each with its own
 * rule for when to stop asking. A send goes to every server and one acceptance is enough. A
 * receipt is asked for in turn until enough servers agree, while a transaction lookup and a code
 * read end at the first positive find and need the full count only for a negative answer. The
 * tables give each server's reply in order, and the transport's log tells how many were asked.
 */
#include "eth/sending.h"

#include <gtest/gtest.h>

#include <string>

#include "eth/testing/fake_servers.h"

namespace solvenby::eth {
namespace {

using Kind = EthServerError::Kind;
using rpc::Json;
using testing::FakeServer;
using testing::make_set;
using testing::Reply;

const Reply kDown = EthServerError::of(Kind::Unreachable);
// Any chain id but the expected 0xaa36a7 would do; a server that gives this one fails its chain
// check.
const Reply kWrongChain = Json("0x1");

// The hash is a plain fill and not a digest of raw, so a server's answer is held against the
// stored hash field.
EthSignedTransfer payment() {
  EthSignedTransfer t;
  t.raw = {0x02, 0xc1, 0x80};
  t.hash.fill(0xab);
  return t;
}
// The hash of payment(): 32 bytes of 0xab.
const std::string kHash = [] {
  std::string h = "0x";
  for (int i = 0; i < 32; ++i) h += "ab";
  return h;
}();

// A server answering the send with `reply`, or failing its chain check.
FakeServer sender(int i, Reply reply, bool wrong_chain = false) {
  FakeServer s = testing::server(i);
  s.answer("eth_sendRawTransaction", reply);
  // This takes the place of the chain answer that testing::server set up, so the send reply above
  // must never be reached.
  if (wrong_chain) s.answer("eth_chainId", kWrongChain);
  return s;
}

TEST(EthSend, EveryServerAskedOneAcceptanceEnough) {
  // The refusal in the middle doesn't end the round, and neither does the acceptance before it:
  // all three servers get the payment. The 2 passed to make_set isn't a bar for sends, as the
  // table below shows with a single acceptance.
  auto f = make_set({sender(0, Json(kHash)), sender(1, testing::refusal(-32000)),
                     sender(2, Json(kHash))},
                    2);
  EXPECT_TRUE(rpc::send_raw_transaction(*f.set, payment()));
  EXPECT_EQ(f.transport->asked("eth_sendRawTransaction"),
            (std::vector<std::string>{"https://s0.test", "https://s1.test", "https://s2.test"}));
  // The raw bytes 02 c1 80 go out as one lower-case hex string with its prefix.
  EXPECT_EQ(f.transport->log().back().params, Json::array({"0x02c180"}));
}

TEST(EthSend, WhichFailureIsReported) {
  std::string upper = kHash;
  // Starts at 2 to leave the "0x" prefix as it is; only the digits change case.
  for (std::size_t i = 2; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  const std::string other = "0x" + std::string(64, 'c');
  struct Case {
    const char* name;
    std::vector<FakeServer> servers;
    bool ok;
    EthServerError error;
  };
  // An acceptance is the payment's own hash, with prefix, in either case; any other answer is
  // Unreadable. When nothing is accepted, a refusal is reported over an unreachable server
  // whichever came first, and of two refusals the first one stays. With no servers at all the send
  // reports Unreachable.
  const Case cases[] = {
      {"upper-case hash accepts", {sender(0, Json(upper))}, true, {}},
      {"another hash", {sender(0, Json(other))}, false, EthServerError::of(Kind::Unreadable)},
      {"the hash without 0x", {sender(0, Json(kHash.substr(2)))}, false,
       EthServerError::of(Kind::Unreadable)},
      {"an object", {sender(0, Json{{"hash", kHash}})}, false, EthServerError::of(Kind::Unreadable)},
      {"another hash, then an acceptance", {sender(0, Json(other)), sender(1, Json(kHash))}, true, {}},
      {"unreachable, then refused", {sender(0, kDown), sender(1, testing::refusal(-32000))}, false,
       EthServerError::refused(-32000)},
      {"refused, then unreachable", {sender(0, testing::refusal(-32000)), sender(1, kDown)}, false,
       EthServerError::refused(-32000)},
      {"refused, then another refusal", {sender(0, testing::refusal(-32000)),
                                         sender(1, testing::refusal(-32003))},
       false, EthServerError::refused(-32000)},
      {"wrong chain first", {sender(0, Json(kHash), true), sender(1, kDown)}, false,
       EthServerError::of(Kind::WrongChain)},
      {"all unreachable", {sender(0, kDown), sender(1, kDown)}, false,
       EthServerError::of(Kind::Unreachable)},
      {"no servers", {}, false, EthServerError::of(Kind::Unreachable)},
  };
  for (const Case& c : cases) {
    // Each case gets a new set, so no chain check or log entry carries over from the one before.
    auto f = make_set(c.servers, 2);
    const auto got = rpc::send_raw_transaction(*f.set, payment());
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(got.error(), c.error) << c.name;
    }
  }
  // A server on another chain is never handed the payment.
  auto f = make_set({sender(0, Json(kHash), true)}, 1);
  EXPECT_FALSE(rpc::send_raw_transaction(*f.set, payment()));
  // The result alone wouldn't prove this, since a failed send looks the same to the caller; the
  // count shows the payment was never handed over.
  EXPECT_EQ(f.transport->count("https://s0.test", "eth_sendRawTransaction"), 0u);
}

// Gas and price are the same in each receipt, so two of them differ only in the hash, status or
// block passed in. 0x5208 is 21,000.
Json receipt(const std::string& hash, const char* status, const char* block) {
  return Json{{"transactionHash", hash}, {"status", status}, {"blockNumber", block},
              {"gasUsed", "0x5208"},     {"effectiveGasPrice", "0x1"}};
}

FakeServer receipts(int i, Reply reply) {
  FakeServer s = testing::server(i);
  s.answer("eth_getTransactionReceipt", reply);
  return s;
}

TEST(EthReceiptRead, InTurn) {
  const Reply mined = receipt(kHash, "0x1", "0x10");
  // The same payment one block later, 17 instead of 16, which is enough to make two receipts
  // disagree.
  const Reply mined_elsewhere = receipt(kHash, "0x1", "0x11");
  const Reply absent = Json(nullptr);
  // A receipt's status is 0x1 for success or 0x0 for failure, so 0x2 makes the answer unusable.
  const Reply status2 = receipt(kHash, "0x2", "0x10");
  const Reply wrong_hash = receipt("0x" + std::string(64, 'c'), "0x1", "0x10");
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    bool ok;
    bool mined;
    EthQuorumError error;
    std::size_t asked;
  };
  // Two servers must say the same. After two nulls the third isn't asked, though it has a receipt.
  // One null and one receipt leave it open, and the third answer tips it either way. Down servers
  // and unusable receipts don't count as answers, which gives 1 of 2; two different receipts with
  // nobody left to ask are a disagreement.
  const Case cases[] = {
      {"absent, absent: not mined yet", {absent, absent, mined}, true, false, {}, 2},
      {"absent, mined: the third decides", {absent, mined, mined}, true, true, {}, 3},
      {"absent, mined, absent", {absent, mined, absent}, true, false, {}, 3},
      {"one answer in all", {mined, kDown, kDown}, false, false, EthQuorumError::not_enough(1, 2), 3},
      {"status 2 and a wrong hash are skipped", {status2, wrong_hash, mined}, false, false,
       EthQuorumError::not_enough(1, 2), 3},
      {"two receipts that differ", {mined, mined_elsewhere}, false, false, EthQuorumError::disagree(), 2},
  };
  for (const Case& c : cases) {
    std::vector<FakeServer> servers;
    for (std::size_t i = 0; i < c.replies.size(); ++i) {
      servers.push_back(receipts(static_cast<int>(i), c.replies[i]));
    }
    auto f = make_set(servers, 2);
    const auto got = rpc::get_receipt(*f.set, payment().hash);
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (c.ok) {
      // There are two layers: the outer result says whether the read was decided, the inner
      // optional whether the payment is mined.
      EXPECT_EQ(got->has_value(), c.mined) << c.name;
      if (c.mined) {
        // Block 0x10 reads as 16 and gas 0x5208 as 21,000.
        EXPECT_EQ(**got, (EthReceipt{1, 16, 21'000, true}));
      }
    } else {
      EXPECT_EQ(got.error(), c.error) << c.name;
    }
    EXPECT_EQ(f.transport->asked("eth_getTransactionReceipt").size(), c.asked) << c.name;
  }
}

FakeServer lookups(int i, Reply reply) {
  FakeServer s = testing::server(i);
  s.answer("eth_getTransactionByHash", reply);
  return s;
}

TEST(EthTransactionLookup, UntilFound) {
  // The hash is the only member, and that is enough for a transaction to count as known.
  const Reply known = Json{{"hash", kHash}};
  const Reply null = Json(nullptr);
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::size_t needed;
    bool ok;
    bool found;
    std::size_t answered;
    std::size_t asked;
  };
  // One server that knows the transaction settles it, even after two nulls, while "not found"
  // needs as many nulls as the set requires. The string "0x1" is neither null nor a transaction,
  // so it doesn't count and leaves 1 of 2. The answered column is compared only when the read
  // fails.
  const Case cases[] = {
      {"found by the last", {null, null, known}, 2, true, true, 0, 3},
      {"found by the first: no more asked", {known, null, null}, 2, true, true, 0, 1},
      {"null from two", {null, kDown, null}, 2, true, false, 0, 3},
      {"null from one", {null, kDown, Json("0x1")}, 2, false, false, 1, 3},
      {"own node says null", {null}, 1, true, false, 0, 1},
  };
  for (const Case& c : cases) {
    std::vector<FakeServer> servers;
    for (std::size_t i = 0; i < c.replies.size(); ++i) {
      servers.push_back(lookups(static_cast<int>(i), c.replies[i]));
    }
    auto f = make_set(servers, c.needed);
    const auto got = rpc::get_transaction_by_hash(*f.set, payment().hash);
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(*got, c.found) << c.name;
    } else {
      EXPECT_EQ(got.error(), EthQuorumError::not_enough(c.answered, c.needed)) << c.name;
    }
    EXPECT_EQ(f.transport->asked("eth_getTransactionByHash").size(), c.asked) << c.name;
  }
}

FakeServer coders(int i, Reply reply) {
  FakeServer s = testing::server(i);
  s.answer("eth_getCode", reply);
  return s;
}

TEST(EthCodeRead, UntilFound) {
  using K = EthCodeKind::Kind;
  // Forty digits are the 20 address bytes that follow the 0xef0100 prefix of a delegation.
  const std::string forty(40, '7');
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    bool ok;
    K kind;
    std::size_t answered;
    std::size_t asked;
  };
  // "0x" is an account without code. "0x6" has half a byte and counts as no answer, so that case
  // ends with 1 of 2. Code ends the read at once, which is why the fourth case asks a single
  // server.
  const Case cases[] = {
      {"0x from two", {Json("0x"), Json("0x"), kDown}, true, K::Plain, 0, 3},
      // Plain answers never stop the read: code from any server wins.
      {"0x from two, code from the third", {Json("0x"), Json("0x"), Json("0x6080")}, true,
       K::Contract, 0, 3},
      {"0x from one, failures", {Json("0x"), kDown, Json("0x6")}, false, {}, 1, 3},
      {"contract code at once", {Json("0x6080"), Json("0x"), Json("0x")}, true, K::Contract, 0, 1},
      {"a delegation from the last", {Json("0x"), Json("0x"), Json("0xef0100" + forty)}, true,
       K::Delegated, 0, 3},
  };
  for (const Case& c : cases) {
    std::vector<FakeServer> servers;
    for (std::size_t i = 0; i < c.replies.size(); ++i) {
      servers.push_back(coders(static_cast<int>(i), c.replies[i]));
    }
    auto f = make_set(servers, 2);
    EthAddress who;
    // Equal bytes make the expected parameter easy to write: 0x33 twenty times is forty '3'
    // digits.
    who.bytes.fill(0x33);
    const auto got = rpc::get_code(*f.set, who);
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(got->kind, c.kind) << c.name;
    } else {
      EXPECT_EQ(got.error(), EthQuorumError::not_enough(c.answered, 2)) << c.name;
    }
    EXPECT_EQ(f.transport->asked("eth_getCode").size(), c.asked) << c.name;
    // The log's last entry has to be the code request itself, with the address in hex and the
    // latest block.
    EXPECT_EQ(f.transport->log().back().params, Json::array({"0x" + std::string(40, '3'), "latest"}));
  }
}

}  // namespace
}  // namespace solvenby::eth
