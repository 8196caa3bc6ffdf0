/*
 * Runs the readers of the daemon's answers over small JSON texts and compares what they give with
 * the expected outcome. The general syntax rules go through read_height, text decoding through
 * read_block_hash and the generic depth limit through parse_value; the later tests take the
 * JSON-RPC envelope and the single answers in turn. Table rows carry a name that is streamed into
 * the failure message, so a failing row can be told apart inside its loop. For the readers that
 * give an optional bool, an empty result means the answer settles nothing, which is different from
 * false.
 */
#include "monero_daemon_rpc/json/answers.h"

#include <gtest/gtest.h>

#include <string>

#include "monero_daemon_rpc/json/strict_json.h"

namespace solvenby::monero_daemon_rpc {
namespace {

// The innermost array is empty, so levels equals the nesting depth: 2 gives [[]].
std::string nested_array(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']');
}

// The shared rules, seen through the smallest record (get_height).
TEST(StrictJson, SharedRules) {
  // reads says only whether a record comes back; the height in it is not compared.
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  // The rows with "x" exercise the walk over unknown fields. There 200 levels and a 0xFF byte
  // inside a string pass, while the same byte in a key fails, because keys are decoded even when
  // their value is skipped. The two long numbers sit on either side of the 64-bit limit.
  const Case cases[] = {
      {"plain", R"({"height":5})", true},
      {"white space around", " \t\r\n{ \"height\" : 5 }\n", true},
      {"a status other than OK is not checked", R"({"height":5,"status":"BUSY"})", true},
      {"empty", "", false},
      {"cut short", R"({"height":5)", false},
      {"a second value after", R"({"height":5} {})", false},
      {"a stray character after", R"({"height":5}x)", false},
      {"a form feed is not white space", "{\"height\":5}\f", false},
      {"a comment", R"({"height":5 /* no */})", false},
      {"a trailing comma", R"({"height":5,})", false},
      {"single quotes", R"({'height':5})", false},
      {"missing", R"({"status":"OK"})", false},
      {"twice, even equal", R"({"height":5,"height":5})", false},
      {"a key differing in case", R"({"Height":5})", false},
      {"null record", "null", false},
      {"a string record", R"("x")", false},
      {"1e3", R"({"height":1e3})", false},
      {"1.0", R"({"height":1.0})", false},
      {"-1", R"({"height":-1})", false},
      {"-0", R"({"height":-0})", false},
      {"01", R"({"height":01})", false},
      {"2^64", R"({"height":18446744073709551616})", false},
      {"2^64-1", R"({"height":18446744073709551615})", true},
      {"a quoted number", R"({"height":"5"})", false},
      {"a skipped value in capitals", R"({"height":5,"x":TRUE})", false},
      {"a skipped value malformed", R"({"height":5,"x":[1,]})", false},
      {"a skipped value 200 deep", "{\"height\":5,\"x\":" + nested_array(200) + "}", true},
      {"a skipped string with a raw control byte", "{\"height\":5,\"x\":\"a\x01\"}", false},
      {"a skipped string with bytes not UTF-8", "{\"height\":5,\"x\":\"\xff\"}", true},
      {"a key not UTF-8", "{\"height\":5,\"\xff\":1}", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_height(c.text).has_value(), c.reads) << c.name;
  }
}

TEST(StrictJson, TextsAndDepth) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"escapes", R"({"result":"a\"\\\/\b\f\n\r\t"})", std::string("a\"\\/\b\f\n\r\t")},
      {"a surrogate pair", R"({"result":"\ud83d\ude00"})", std::string("\xF0\x9F\x98\x80")},
      {"a BMP escape", R"({"result":"\u00e9"})", std::string("\xC3\xA9")},
      {"empty", R"({"result":""})", std::string()},
      {"a lone high surrogate", R"({"result":"\ud83d"})", std::nullopt},
      {"a lone low surrogate", R"({"result":"\ude00"})", std::nullopt},
      {"a raw tab", "{\"result\":\"a\tb\"}", std::nullopt},
      {"an unknown escape", R"({"result":"\x"})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = read_block_hash(c.text);
    // Presence is asserted first, so the comparison below dereferences c.value only when both
    // sides hold a text.
    ASSERT_EQ(r.has_value(), c.value.has_value()) << c.name;
    if (r) {
      EXPECT_EQ(r->result, *c.value) << c.name;
    }
  }
  // The generic value of the batch probe: 127 levels read, 128 do not.
  EXPECT_TRUE(json::parse_value(nested_array(127)));
  // Pins the edge of the limit: Reader hands kMaxDepth + 1, that is 128, to the shared reader, and
  // a depth of 128 must already fail.
  EXPECT_FALSE(json::parse_value(nested_array(128)));
}

TEST(JsonAnswers, JsonRpcEnvelope) {
  // An id that is null and one that is absent both read as an empty id. An id of another type,
  // such as a string, makes the whole answer unreadable.
  struct Case {
    const char* name;
    std::string text;
    bool reads;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {"result and id", R"({"jsonrpc":"2.0","id":7,"result":"ab"})", true, 7},
      {"null id", R"({"id":null,"result":"ab"})", true, std::nullopt},
      {"no id", R"({"result":"ab"})", true, std::nullopt},
      {"string id", R"({"id":"0","result":"ab"})", false, std::nullopt},
      {"error and no result", R"({"id":0,"error":{"code":-1,"message":"no"}})", false,
       std::nullopt},
      {"result twice", R"({"result":"a","result":"b"})", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = read_block_hash(c.text);
    ASSERT_EQ(r.has_value(), c.reads) << c.name;
    if (r) {
      EXPECT_EQ(r->id, c.id) << c.name;
    }
  }
}

TEST(JsonAnswers, FeeEstimate) {
  // Wraps the given fields in an envelope, so a case spells out only the inside of result: "fee":1
  // becomes {"id":0,"result":{"fee":1}}.
  auto fee = [](std::string inner) {
    return read_fee_estimate(R"({"id":0,"result":{)" + inner + "}}");
  };
  auto none = fee(R"("status":"OK","fee":20000,"quantization_mask":10000)");
  ASSERT_TRUE(none);
  // An absent list and a null one both leave fees empty, whereas [] below gives a list that is
  // present with no elements. A caller can tell the two apart.
  EXPECT_FALSE(none->result.fees);
  EXPECT_EQ(none->result.fee, 20000u);
  auto null_list = fee(R"("status":"OK","fees":null,"fee":1,"quantization_mask":1)");
  ASSERT_TRUE(null_list);
  EXPECT_FALSE(null_list->result.fees);
  auto empty = fee(R"("status":"OK","fees":[],"fee":1,"quantization_mask":1)");
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->result.fees);
  EXPECT_TRUE(empty->result.fees->empty());
  auto four = fee(R"("status":"OK","fees":[1,2,3,4],"fee":1,"quantization_mask":1)");
  ASSERT_TRUE(four);
  EXPECT_EQ(*four->result.fees, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_FALSE(fee(R"("status":"OK","fee":1)"));  // no quantization_mask
  // One bad element refuses the whole answer; the list is not shortened to the elements that did
  // read.
  EXPECT_FALSE(fee(R"("status":"OK","fees":[1,-2],"fee":1,"quantization_mask":1)"));
}

TEST(JsonAnswers, SendRawTransaction) {
  // Eight flags without too_few_outputs, so each case can add that one, leave it out or give it a
  // wrong type. There is no comma at the end; the cases supply it.
  const std::string flags =
      R"("double_spend":false,"fee_too_low":false,"invalid_input":false,"invalid_output":false,)"
      R"("low_mixin":false,"not_relayed":false,"overspend":false,"too_big":false)";
  auto ok = read_send_raw("{\"status\":\"OK\"," + flags + ",\"too_few_outputs\":false,\"reason\":\"\"}");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, "OK");
  // Without too_few_outputs even an OK answer is unreadable.
  EXPECT_FALSE(read_send_raw("{\"status\":\"OK\"," + flags + ",\"reason\":\"\"}"));
  // A refusal by the daemon is still a readable record: the reader passes status on and leaves
  // judging it to the caller.
  auto refused =
      read_send_raw("{\"status\":\"Failed\"," + flags + ",\"too_few_outputs\":false,\"reason\":\"\"}");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, "Failed");
  EXPECT_EQ(refused->reason, "");
  // The number 0 does not stand in for false.
  EXPECT_FALSE(read_send_raw("{\"status\":\"OK\"," + flags + ",\"too_few_outputs\":0,\"reason\":\"\"}"));
}

TEST(JsonAnswers, Transactions) {
  // The field "extra" is not part of the record and shows that unknown fields inside an entry are
  // skipped too.
  const std::string entry =
      R"({"tx_hash":"aa","as_hex":"","pruned_as_hex":"bb","prunable_hash":"cc","extra":[1]})";
  // The same entry twice gives two elements: a repeated field is refused, but equal entries in a
  // list are not.
  auto r = read_transactions(R"({"status":"OK","txs":[)" + entry + "," + entry + "]}");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->txs.size(), 2u);
  EXPECT_EQ(r->txs[1].pruned_as_hex, "bb");
  EXPECT_TRUE(r->missed_tx.empty());
  EXPECT_FALSE(read_transactions(R"({"txs":[],"txs":[]})"));
  // monerod's answer when it has none of the asked transactions.
  auto none = read_transactions(R"({"missed_tx":["aa"],"status":"OK"})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->txs.empty());
  EXPECT_EQ(none->missed_tx, std::vector<std::string>{"aa"});
  // The entry lacks prunable_hash, which alone makes the answer unreadable.
  EXPECT_FALSE(read_transactions(R"({"txs":[{"tx_hash":"aa","as_hex":"","pruned_as_hex":""}]})"));
  // Unlike fees in the fee estimate, txs may be absent but not null.
  EXPECT_FALSE(read_transactions(R"({"txs":null})"));
  EXPECT_TRUE(read_transactions("{\"txs\":[],\"deep\":" + nested_array(200) + "}"));
}

TEST(JsonAnswers, BlockBatch) {
  // The ids run backwards on purpose: records stay in text order, so index 1 holds the answer with
  // id 1 and blob 01, not the one with the higher id.
  auto r = read_block_batch(R"([{"id":2,"result":{"blob":"00"}},{"id":1,"result":{"blob":"01"}}])");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[1].result.blob, "01");
  EXPECT_FALSE(read_block_batch(R"([{"id":2,"result":{}}])"));
  // A single answer outside an array is not taken as a batch of one.
  EXPECT_FALSE(read_block_batch(R"({"id":2,"result":{"blob":"00"}})"));
}

TEST(JsonAnswers, NodeSync) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<bool> in_sync;
  };
  // busy_syncing turns a synchronized node into false, a definite answer. An untrusted answer, a
  // status other than OK or a missing synchronized field gives no answer at all.
  const Case cases[] = {
      {"synchronized", R"({"status":"OK","synchronized":true})", true},
      {"busy syncing", R"({"status":"OK","synchronized":true,"busy_syncing":true})", false},
      {"not synchronized", R"({"status":"OK","synchronized":false,"height":9})", false},
      {"untrusted", R"({"status":"OK","synchronized":true,"untrusted":true})", std::nullopt},
      {"no synchronized", R"({"status":"OK"})", std::nullopt},
      {"status BUSY", R"({"status":"BUSY","synchronized":true})", std::nullopt},
      {"a text not UTF-8", "{\"status\":\"O\xffK\",\"synchronized\":true}", std::nullopt},
      {"a skipped text not UTF-8", "{\"status\":\"OK\",\"synchronized\":true,\"x\":\"\xff\"}", true},
  };
  for (const Case& c : cases) EXPECT_EQ(node_in_sync(c.text), c.in_sync) << c.name;
}

TEST(JsonAnswers, TransactionLookup) {
  // The lookup uses the lower-case form in every row, so the row with H shows that letter case is
  // ignored when hashes are compared.
  const std::string h = std::string(64, 'a');
  const std::string H = std::string(64, 'A');
  struct Case {
    const char* name;
    std::string text;
    std::optional<bool> known;
  };
  // A hash listed as both found and missed contradicts itself, and one listed in neither place
  // proves nothing; both give an empty result instead of a guess.
  const Case cases[] = {
      {"found in capitals", R"({"status":"OK","txs":[{"tx_hash":")" + H + R"("}]})", true},
      {"missed", R"({"status":"OK","missed_tx":[")" + h + R"("]})", false},
      {"in both", R"({"status":"OK","missed_tx":[")" + h + R"("],"txs":[{"tx_hash":")" + h + R"("}]})",
       std::nullopt},
      {"in neither", R"({"status":"OK"})", std::nullopt},
      {"untrusted", R"({"status":"OK","untrusted":true,"txs":[{"tx_hash":")" + h + R"("}]})",
       std::nullopt},
      {"a found entry without a hash", R"({"status":"OK","txs":[{}]})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(transaction_known(c.text, h), c.known) << c.name;
}

}  // namespace
}  // namespace solvenby::monero_daemon_rpc
