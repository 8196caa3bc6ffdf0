/*
 * Feeds hand-made JSON results to the parsers for USDC logs, receipts, account code and block
 * references, with no server involved. Many cases start from a valid answer, apply one named edit
 * and check the outcome, so a failure points to a single field. The tests keep apart a value, an
 * empty result that is a proper answer, and an error whose kind tells an unreadable answer from
 * one that is too long. For logs, an entry that doesn't concern the account is skipped, while a
 * malformed one fails the whole answer.
 */
#include "eth/rpc_answers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/hex.h"
#include "eth/payment.h"

namespace solvenby::eth::rpc {
namespace {

using Kind = EthServerError::Kind;

EthAddress addr(std::uint8_t fill) {
  EthAddress a;
  a.bytes.fill(fill);
  return a;
}

std::string hash_hex(std::uint8_t fill) { return hex_0x(Bytes(32, fill)); }
Word hash_of(std::uint8_t fill) {
  Word w;
  w.fill(fill);
  return w;
}

// A 32-byte word as in a log's data: 24 zero bytes, then the amount with its highest byte first.
std::string amount_word(std::uint64_t v) {
  Bytes w(24, 0);
  for (int s = 56; s >= 0; s -= 8) w.push_back(static_cast<std::uint8_t>(v >> s));
  return hex_0x(w);
}

const EthAddress kMe = addr(0x11);
const EthAddress kThem = addr(0x22);

// One USDC transfer entry as servers write it (mixed-case contract address).
Json entry(const EthAddress& from, const EthAddress& to, std::uint64_t block,
           std::uint64_t index, std::uint8_t tx, std::uint64_t amount) {
  // The defaults describe a valid entry, so a test has to change only the member it is about.
  return Json{{"address", "0x1c7D4B196Cb0C7B01d743Fbc6116a902379C7238"},
              {"topics", Json::array({std::string(kTransferTopic), topic_of_address(from),
                                      topic_of_address(to)})},
              {"data", amount_word(amount)},
              {"blockNumber", format_quantity(block)},
              {"logIndex", format_quantity(index)},
              {"transactionHash", hash_hex(tx)},
              {"removed", false}};
}

TEST(EthLogAnswer, ReadsSortsAndDropsRepeats) {
  // The entries are out of order and one is repeated, so four go in and three come out.
  const Json result = Json::array({
      entry(kMe, kThem, 12, 3, 0xbb, 5),
      entry(kMe, kThem, 10, 7, 0xaa, 1'000'000),
      entry(kMe, kThem, 12, 3, 0xbb, 5),  // the same log twice
      entry(kMe, kThem, 12, 1, 0xcc, 9),
  });
  const auto logs = parse_log(result, kMe, LogDirection::Outgoing, 10, 12);
  ASSERT_TRUE(logs) << logs.error().message();
  ASSERT_EQ(logs->size(), 3u);
  // Sorted by block first and then by log index: block 10 with index 7 comes before block 12 with
  // index 1.
  EXPECT_EQ((*logs)[0], (UsdcLog{hash_of(0xaa), 10, 7, 1'000'000, kMe, kThem}));
  EXPECT_EQ((*logs)[1].log_index, 1u);
  EXPECT_EQ((*logs)[2].tx_hash, hash_of(0xbb));
  // The other direction: none of them is incoming to kMe.
  EXPECT_TRUE(parse_log(result, kMe, LogDirection::Incoming, 10, 12)->empty());
  // The same answer read from the recipient's side gives the same three logs.
  EXPECT_EQ(parse_log(result, kThem, LogDirection::Incoming, 10, 12)->size(), 3u);
}

TEST(EthLogAnswer, SkippedEntries) {
  using Edit = std::function<void(Json&)>;
  // These entries are well formed but aren't plain USDC transfers from the account, so they are
  // dropped without an error. Topic 0 is the event, topic 1 the sender and topic 2 the recipient.
  const std::pair<const char*, Edit> cases[] = {
      {"removed", [](Json& e) { e["removed"] = true; }},
      {"another contract", [](Json& e) { e["address"] = hex_0x(Bytes(20, 0x33)); }},
      {"two topics", [](Json& e) { e["topics"].erase(2); }},
      {"four topics", [](Json& e) { e["topics"].push_back(hash_hex(0)); }},
      {"another event", [](Json& e) { e["topics"][0] = hash_hex(0x44); }},
      {"not from the account", [](Json& e) { e["topics"][1] = topic_of_address(kThem); }},
  };
  for (const auto& [name, edit] : cases) {
    Json e = entry(kMe, kThem, 10, 0, 0xaa, 1);
    edit(e);
    const auto logs = parse_log(Json::array({e}), kMe, LogDirection::Outgoing, 0, 100);
    ASSERT_TRUE(logs) << name;
    EXPECT_TRUE(logs->empty()) << name;
  }
}

TEST(EthLogAnswer, UnreadableAnswers) {
  using Edit = std::function<void(Json&)>;
  // The range asked for is 10 to 20, so 0x9 (9) and 0x15 (21) lie just outside it. A server that
  // returns such blocks didn't answer the question, which makes the answer unreadable instead of
  // an entry to skip.
  const std::pair<const char*, Edit> cases[] = {
      {"block before the range", [](Json& e) { e["blockNumber"] = "0x9"; }},
      {"block after the range", [](Json& e) { e["blockNumber"] = "0x15"; }},
      {"no block", [](Json& e) { e.erase("blockNumber"); }},
      {"no address", [](Json& e) { e.erase("address"); }},
      {"short address", [](Json& e) { e["address"] = "0x1c7d4b196cb0c7b01d743fbc6116a902379c72"; }},
      {"no topics", [](Json& e) { e.erase("topics"); }},
      {"topics not a list", [](Json& e) { e["topics"] = "x"; }},
      {"bad event topic", [](Json& e) { e["topics"][0] = "0x12"; }},
      {"topic with bytes before the address",
       [](Json& e) { e["topics"][2] = hash_hex(0x01); }},
      {"amount above 64 bits", [](Json& e) { e["data"] = hash_hex(0x01); }},
      {"no amount", [](Json& e) { e.erase("data"); }},
      {"no log index", [](Json& e) { e.erase("logIndex"); }},
      {"bad hash", [](Json& e) { e["transactionHash"] = "0x12"; }},
      {"entry not an object", [](Json& e) { e = Json::array(); }},
  };
  for (const auto& [name, edit] : cases) {
    Json bad = entry(kMe, kThem, 10, 0, 0xaa, 1);
    edit(bad);
    // The bad entry fails the whole answer, good entries beside it or not.
    const Json result = Json::array({entry(kMe, kThem, 10, 1, 0xbb, 2), bad});
    const auto logs = parse_log(result, kMe, LogDirection::Outgoing, 10, 20);
    ASSERT_FALSE(logs) << name;
    EXPECT_EQ(logs.error().kind, Kind::Unreadable) << name;
  }
  // A result that isn't a list is an error and isn't taken for an empty list.
  EXPECT_EQ(parse_log(Json::object(), kMe, LogDirection::Outgoing, 0, 1).error().kind,
            Kind::Unreadable);
  EXPECT_EQ(parse_log(nullptr, kMe, LogDirection::Outgoing, 0, 1).error().kind, Kind::Unreadable);
}

TEST(EthLogAnswer, TwoHundredEntriesAtMost) {
  Json result = Json::array();
  // Each entry has its own log index; with equal ones they would count as repeats and be dropped,
  // and the size would not be 200.
  for (int i = 0; i < 200; ++i) result.push_back(entry(kMe, kThem, 10, i, 0xaa, 1));
  EXPECT_EQ(parse_log(result, kMe, LogDirection::Outgoing, 10, 10)->size(), 200u);
  result.push_back(entry(kMe, kThem, 10, 200, 0xaa, 1));
  // One entry too many gives TooLong and not Unreadable, so a caller can tell a range that is too
  // wide from a broken answer.
  EXPECT_EQ(parse_log(result, kMe, LogDirection::Outgoing, 10, 10).error().kind, Kind::TooLong);
}

Json receipt(std::uint8_t tx, const char* status) {
  return Json{{"transactionHash", hash_hex(tx)}, {"status", status},
              {"blockNumber", "0x10"},           {"gasUsed", "0x5208"},
              {"effectiveGasPrice", "0x3b9aca00"}, {"logs", Json::array()}};
}

TEST(EthReceiptAnswer, Cases) {
  const Word asked = hash_of(0xaa);
  // A null result means that there is no receipt for the hash, which is a valid answer.
  EXPECT_EQ(parse_receipt(nullptr, asked).value(), std::nullopt);
  // The hex members read as 10^9 wei for the price, block 16 and 21,000 gas.
  EXPECT_EQ(parse_receipt(receipt(0xaa, "0x1"), asked).value(),
            (EthReceipt{1'000'000'000, 16, 21'000, true}));
  // A failed transaction still has a readable receipt; status 0 isn't an error of the parser.
  EXPECT_FALSE(parse_receipt(receipt(0xaa, "0x0"), asked).value()->success);
  using Edit = std::function<void(Json&)>;
  // The status must be the string "0x0" or "0x1", and the hash must be the one asked for, so a
  // receipt for another transaction isn't accepted. The gas value here is 2^64, the first that
  // doesn't fit.
  const std::pair<const char*, Edit> bad[] = {
      {"status 2", [](Json& r) { r["status"] = "0x2"; }},
      {"status as a number", [](Json& r) { r["status"] = 1; }},
      {"another hash", [](Json& r) { r["transactionHash"] = hash_hex(0xbb); }},
      {"no status", [](Json& r) { r.erase("status"); }},
      {"no block", [](Json& r) { r.erase("blockNumber"); }},
      {"gas above 64 bits", [](Json& r) { r["gasUsed"] = "0x10000000000000000"; }},
      {"no price", [](Json& r) { r.erase("effectiveGasPrice"); }},
      {"not an object", [](Json& r) { r = "0xaa"; }},
  };
  for (const auto& [name, edit] : bad) {
    Json r = receipt(0xaa, "0x1");
    edit(r);
    const auto got = parse_receipt(r, asked);
    ASSERT_FALSE(got) << name;
    EXPECT_EQ(got.error().kind, Kind::Unreadable) << name;
  }
}

TEST(EthCodeAnswer, Classified) {
  using K = EthCodeKind::Kind;
  const std::string forty = "00112233445566778899aabbccddeeff00112233";
  struct Case {
    Json code;
    bool ok;
    K kind;
  };
  // Delegated needs the lowercase marker 0xef0100 and exactly 40 digits after it; the digits
  // themselves may be in either case. Other code in whole bytes counts as a contract, even a
  // marker cut short. An odd number of digits, a missing 0x or a value that isn't a string is
  // refused.
  const Case cases[] = {
      {"0x", true, K::Plain},
      {"0x6080", true, K::Contract},
      {"0xef0100" + forty, true, K::Delegated},
      {"0xef0100" + std::string("00112233445566778899AABBCCDDEEFF00112233"), true, K::Delegated},
      {"0xef0100" + forty + "44", true, K::Contract},  // 42 digits
      {"0xEF0100" + forty, true, K::Contract},         // the marker in capitals
      {"0xef01", true, K::Contract},
      {"0xef0100", true, K::Contract},
      {"0x6", false, {}},
      {"0xzz", false, {}},
      {"6080", false, {}},
      {"", false, {}},
      {Json(0), false, {}},
      {nullptr, false, {}},
  };
  for (const Case& c : cases) {
    const auto got = classify_code(c.code);
    ASSERT_EQ(got.has_value(), c.ok) << c.code.dump();
    if (c.ok) {
      EXPECT_EQ(got->kind, c.kind) << c.code.dump();
    }
  }
  // The address is what follows the marker, without the marker's three bytes.
  EXPECT_EQ(hex::encode(classify_code("0xef0100" + forty)->delegate.bytes), forty);
}

TEST(EthBlockAnswer, NumberAndHash) {
  // The parent hash isn't part of the result and shows that extra members are accepted.
  const Json block{{"number", "0x64"}, {"hash", hash_hex(0xaa)}, {"parentHash", hash_hex(0)}};
  EXPECT_EQ(parse_block_ref(block).value(), (EthBlockRef{hash_of(0xaa), 100}));
  for (const char* drop : {"number", "hash"}) {
    Json b = block;
    b.erase(drop);
    EXPECT_FALSE(parse_block_ref(b)) << drop;
  }
  EXPECT_FALSE(parse_block_ref(nullptr));
  // A leading zero isn't allowed in a quantity, so 0x064 is refused although 0x64 is read as 100.
  EXPECT_FALSE(parse_block_ref(Json{{"number", "0x064"}, {"hash", hash_hex(0xaa)}}));
}

}  // namespace
}  // namespace solvenby::eth::rpc
