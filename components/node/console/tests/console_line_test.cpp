// The console's front door, reply writer, parameter readers and error
// builders, without a node.
#include <gtest/gtest.h>

#include <string>

#include "node/console/console_error.h"
#include "node/console/list_builders.h"
#include "node/console/methods.h"
#include "node/console/params.h"
#include "node/console/run_line.h"

namespace solvenby {
namespace {

using rpc::Json;

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kNotAllowed =
    "That command is not available here. The console only reads from the node; payments go "
    "through Send money. Available: getblockchaininfo, getblockcount, getbestblockhash, "
    "getblockhash, getblock, getblockfilter, gettxout, getrawmempool, getpeerinfo, getnodekey, "
    "getstakeinfo, getfundinfo.";

TEST(ConsoleLine, BadLinesAreRefusedWithTheirSentence) {
  const std::string too_long = "That command is too long (at most 1000 characters).";
  const std::string no_word = "Type a command, for example getblockchaininfo.";
  const std::string too_many = "At most 8 parameters.";
  struct Case {
    const char* name;
    std::string line;
    std::string sentence;
  };
  const Case cases[] = {
      {"1,001 characters", "getblockcount " + std::string(987, 'x'), too_long},
      {"1,001 characters of white space", "getblockcount" + std::string(988, ' '), too_long},
      {"1,001 non-ASCII characters", "getblockcount " + repeat("\u00e9", 987), too_long},
      {"empty", "", no_word},
      {"only white space", " \t\r\n\u3000\u00a0\u2028 ", no_word},
      {"unknown method", "getinfo", kNotAllowed},
      {"a method in capitals", "GETBLOCKCOUNT", kNotAllowed},
      {"a method not allowed from here", "stop", kNotAllowed},
      {"a method not allowed, with parameters", "sendrawtransaction 00", kNotAllowed},
      {"nine parameters", "getblock a b c d e f g h i", too_many},
      {"nine parameters, malformed JSON", "getblock [ { \" ] } [[ {} 1e 99999999999999999999999", too_many},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = console::parse_line(c.line);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.sentence);
  }
}

TEST(ConsoleLine, AcceptedLinesGiveTheMethodAndParameters) {
  struct Case {
    const char* name;
    std::string line;
    std::string method;
    std::size_t params;
  };
  const Case cases[] = {
      {"1,000 characters", "getblockcount " + std::string(986, 'x'), "getblockcount", 1},
      {"1,000 non-ASCII characters (more bytes)", "getblockcount " + repeat("\u00e9", 986),
       "getblockcount", 1},
      {"white space around", " \t getblockcount \u3000\u2029", "getblockcount", 0},
      {"runs of white space", "gettxout\u00a0\u00a0ab \u205f 1", "gettxout", 2},
      {"eight parameters", "getblock a b c d e f g h", "getblock", 8},
      {"U+0085 splits", "getblockhash\u00855", "getblockhash", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = console::parse_line(c.line);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->method, c.method);
    EXPECT_EQ(r->params.size(), c.params);
  }
}

TEST(ConsoleLine, WordsReadAsJsonOrAsStrings) {
  const std::string deep128 = repeat("[", 128) + repeat("]", 128);
  const std::string deep129 = repeat("[", 129) + repeat("]", 129);
  const std::string hex_hash(64, 'a');
  const std::string digit_hash(64, '1');
  struct Case {
    const char* name;
    std::string word;
    Json value;
  };
  const Case cases[] = {
      {"a number", "12", Json(12u)},
      {"true", "true", Json(true)},
      {"null", "null", Json(nullptr)},
      {"a quoted string", "\"12\"", Json("12")},
      {"an array", "[1,\"a\"]", Json::array({1u, "a"})},
      {"an object", "{\"k\":[]}", Json::object({{"k", Json::array()}})},
      {"a hex hash is a string", hex_hash, Json(hex_hash)},
      {"malformed JSON stays a string", "{\"k\":", Json("{\"k\":")},
      {"trailing text after a value", "12abc", Json("12abc")},
      {"nesting 129 deep stays a string", deep129, Json(deep129)},
      {"brackets inside a string do not nest", "\"" + repeat("[", 200) + "\"",
       Json(repeat("[", 200))},
      {"bytes that are not UTF-8", "\xff\xfe", Json("\xff\xfe")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(console::word_value(c.word), c.value);
  }
  EXPECT_TRUE(console::word_value(deep128).is_array());
  EXPECT_TRUE(console::word_value(digit_hash).is_number());
  EXPECT_TRUE(console::word_value("-1").is_number_integer());
  EXPECT_TRUE(console::word_value("1.5").is_number_float());
  // A signed zero is no unsigned number.
  EXPECT_FALSE(rpc::param_number(std::vector<Json>{console::word_value("-0")}, 0, "height"));
  EXPECT_EQ(*rpc::param_number(std::vector<Json>{console::word_value("0")}, 0, "height"), 0u);
  EXPECT_EQ(*rpc::param_number(std::vector<Json>{console::word_value("18446744073709551615")}, 0, "h"),
            UINT64_MAX);
  EXPECT_FALSE(rpc::param_number(std::vector<Json>{console::word_value("18446744073709551616")}, 0, "h"));
  EXPECT_FALSE(rpc::param_number(std::vector<Json>{console::word_value("1e2")}, 0, "h"));
}

TEST(ConsoleReply, ObjectsAreWrittenSortedAndIndented) {
  Json o = Json::object();
  o["node_key"] = "k";
  o["seq"] = 1u;
  o["commission_bp"] = 5u;
  o["list"] = Json::array({Json::object(), Json::array()});
  o["text"] = "q\"b\\\n\t\r\b\f\x01\x1f \u00e9";
  EXPECT_EQ(rpc::write_indented(o),
            "{\n"
            "  \"commission_bp\": 5,\n"
            "  \"list\": [\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"node_key\": \"k\",\n"
            "  \"seq\": 1,\n"
            "  \"text\": \"q\\\"b\\\\\\n\\t\\r\\b\\f\\u0001\\u001f \u00e9\"\n"
            "}");
  EXPECT_EQ(rpc::write_indented(Json("abc")), "\"abc\"");
  EXPECT_EQ(rpc::write_indented(Json(std::uint64_t{UINT64_MAX})), "18446744073709551615");
  // Bytes that are not UTF-8 do not make the writer fail.
  EXPECT_FALSE(rpc::write_indented(Json("\xff")).empty());
}

TEST(ConsoleReply, LongRepliesAreCutAtACharacterBoundary) {
  ASSERT_EQ(rpc::kCutNotice.size(), 42u);
  // A string value's text is its length plus the two quotes.
  const std::string whole = rpc::reply_text(Json(std::string(65'534, 'a')));
  EXPECT_EQ(whole.size(), 65'536u);
  EXPECT_EQ(whole.back(), '"');

  const std::string cut = rpc::reply_text(Json(std::string(65'535, 'a')));
  EXPECT_EQ(cut.size(), 65'536u + 42u);
  EXPECT_EQ(cut.substr(65'536), rpc::kCutNotice);

  // A two-byte character across the limit is left out whole.
  const std::string multi = rpc::reply_text(Json(std::string(65'534, 'a') + "\u00e9"));
  EXPECT_EQ(multi.size(), 65'535u + 42u);
  EXPECT_EQ(multi.substr(0, 65'535), "\"" + std::string(65'534, 'a'));
}

TEST(ConsoleParams, ReadersNameThePositionAndTheParameter) {
  const std::string hash(64, 'A');
  const std::vector<Json> number_word{Json(5u)};
  const std::vector<Json> string_word{Json("5")};
  const std::vector<Json> negative{Json(-1)};
  const std::vector<Json> fraction{Json(1.5)};
  const std::vector<Json> none;
  const std::vector<Json> short_hash{Json(std::string(63, 'a'))};
  const std::vector<Json> bad_digit{Json(std::string(63, 'a') + "g")};
  const std::vector<Json> good_hash{Json(hash)};

  EXPECT_EQ(*rpc::param_number(number_word, 0, "height"), 5u);
  for (const auto* p : {&string_word, &negative, &fraction, &none}) {
    auto r = rpc::param_number(*p, 0, "height");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (ConsoleError{"parameter 0 (height) must be a number", -32602}));
  }
  EXPECT_EQ(rpc::param_number(number_word, 1, "count").error().message(),
            "parameter 1 (count) must be a number");

  auto h = rpc::param_hash(good_hash, "block hash");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->bytes[0], 0xAA);
  for (const auto* p : {&short_hash, &bad_digit}) {
    EXPECT_EQ(rpc::param_hash(*p, "block hash").error(),
              (ConsoleError{"parameter 0 (block hash) must be 64 hex characters", -32602}));
  }
  for (const auto* p : {&number_word, &none}) {
    EXPECT_EQ(rpc::param_hash(*p, "block hash").error(),
              (ConsoleError{"parameter 0 (block hash) must be a string", -32602}));
    EXPECT_EQ(rpc::param_string(*p, "block hex").error().message(),
              "parameter 0 (block hex) must be a string");
  }
  EXPECT_EQ(rpc::param_address("slvr", number_word, 1).error().message(),
            "parameter 1 (address) must be a string");
  auto bad_address = rpc::param_address("slvr", string_word, 0);
  ASSERT_FALSE(bad_address);
  EXPECT_EQ(bad_address.error().code, -32602);
}

TEST(ConsoleErrors, FixedSentencesCarryTheirCodes) {
  struct Case {
    ConsoleError error;
    const char* text;
    std::int32_t code;
  };
  const Case cases[] = {
      {rpc::error_node_not_helper(), "this node isn't running as a helper node", -1},
      {rpc::error_beyond_tip(), "height is beyond the chain tip", -1},
      {rpc::error_block_not_found(), "block not found", -1},
      {rpc::error_output_index(), "output index out of range", -32602},
      {rpc::error_stake_total(), "stake total overflow", -1},
      {rpc::error_balance_overflow(), "balance overflow", -1},
      {rpc::error_tx_hex(), "transaction is not valid hex", -32602},
      {rpc::error_algorithm(), "parameter 1 (algorithm) must be sha256d, scrypt, randomx or kawpow",
       -32602},
      {rpc::error_no_aux_address(),
       "no payout address for getauxblock: start the node with --aux-address, or call "
       "createauxblock <address>",
       -1},
      {rpc::error_block_hex(), "block is not valid hex", -32602},
      {rpc::error_block_hash(), "block hash must be 64 hex digits", -32602},
      {rpc::error_peer_address(), "peer address must look like 127.0.0.1:39333", -32602},
      {rpc::error_block_invalid(), "block is invalid", -1},
      {rpc::error_regtest_only(), "in-process block generation is only available on regtest", -1},
      {rpc::error_aux_params(), "getauxblock takes no parameters, or a hash and an auxpow", -32602},
      {rpc::unknown_method("GetInfo"), "unknown method `GetInfo`", -32601},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.text);
    EXPECT_EQ(c.error.code, c.code) << c.text;
  }
}

TEST(ConsoleMethods, TheTableHoldsThirtyNamesTwelveAllowed) {
  std::size_t allowed = 0;
  for (const rpc::MethodEntry& m : rpc::method_table()) {
    allowed += m.allowed;
    EXPECT_EQ(rpc::find_method(m.name), &m);
  }
  EXPECT_EQ(rpc::method_table().size(), 30u);
  EXPECT_EQ(allowed, 12u);
  EXPECT_EQ(rpc::find_method("Stop"), nullptr);
}

}  // namespace
}  // namespace solvenby
