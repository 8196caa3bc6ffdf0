/*
 * Pins down how saved JSON records are read back and the exact sentence given for each kind of
 * refusal. It covers the safety state and its parts, the key file, the rollback record and the
 * announcement. Records can be written as an object with named fields or as an array in field
 * order, and both forms are tested. Most tests keep a table of inputs with the wanted message, or
 * "ok", and run every row. Changing a message, the order of fields or a default therefore shows up
 * here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json_reader.h"
#include "wallet_core/records/announcement.h"
#include "wallet_core/records/family.h"
#include "wallet_core/safety/safety_records.h"
#include "wallet_core/vault/keystore.h"
#include "wallet_core/vault/rollback_pin.h"

namespace solvenby {
namespace {

using safety::SafetyState;

// Builds the text of an array of n zeros, the form that hashes and addresses take in these
// records: zeros(3) is [0,0,0] and zeros(0) is [].
std::string zeros(int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += i ? ",0" : "0";
  return s + "]";
}

// Holds the members that the object form must have; the other fields of the state may be left out.
// It is 115 characters long, so text added straight after it is reported at column 116.
const std::string kMinimal =
    R"({"settings":{"daily_limit":null,"large_send":null},"spends":[],"paid":[],)"
    R"("scheduled":[],"next_id":0,"chain_time":0})";

// A minimal state with one more member (or members) added at the front.
std::string with(const std::string& members) {
  // Dropping the first character removes the opening brace, so the new members become the first
  // fields. That keeps the columns in the expected errors easy to work out: the first member
  // starts at column 2.
  return "{" + members + "," + kMinimal.substr(1);
}

// The error text of reading `text` as a whole state, "ok" when it reads.
std::string state_error(const std::string& text) {
  // text() is the sentence with its line and column. The smaller records below are compared by
  // message, which leaves the position out.
  auto s = SafetyState::read_text(text);
  return s ? "ok" : s.error().text();
}

TEST(SafetyStateReader, MinimalObjectTakesEveryDefault) {
  auto s = SafetyState::read_text(kMinimal);
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(*s, SafetyState{});
  // usd is absent from the text, so these two limits come from the default bucket. They are
  // separate from the limits in the outer settings, which the text gives as null.
  EXPECT_EQ(s->usd.settings.daily_limit, 1'000'000'000u);
  EXPECT_EQ(s->usd.settings.large_send, 200'000'000u);
  EXPECT_FALSE(s->pending);
  EXPECT_FALSE(s->family);
}

TEST(SafetyStateReader, ValuesOfEveryKindReadBack) {
  // One text with fields at their limits: 4294967295 is the largest u32, 18446744073709551615 the
  // largest u64 and eth_out the largest 128-bit value. Object and array forms are mixed: the
  // pending settings are the array [5,null] and one holder is ["B",false].
  const std::string text = with(
      R"("pending":{"settings":[5,null],"effective_at":1000},"paused_until":7,)"
      R"("pause_from_sync":true,"chat_generation":3,"ended_plans":[1,4294967295],)"
      R"("claims":["a\u00e9\n"],"generation":18446744073709551615,)"
      R"("finality_mark":[9,8],"swap_next":4294967295,"swap_locked":[2],)"
      R"("swap_handed_out":[18446744073709551615],"swap_unlocked":[],"pinned_on":"p",)"
      R"("folder":null,"xmr_own_node":"n","xmr_own_node_pending":{"url":"u","effective_at":2},)"
      R"("family":{"threshold":2,"count":3,"created_at":5,"holders":[{"name":"A","given":true},)"
      R"(["B",false]],"files":["f1","f2"]},)"
      R"("usd":{"settings":{"daily_limit":5},"feed_off_at":0,"signed":[["a",)" +
      zeros(32) + R"(]],"eth_pending":[{"nonce":7,"hash":)" + zeros(32) +
      R"(,"eth_out":340282366920938463463374607431768211455,"usdc_out":0,"raw":[1,255]}]})");
  auto s = SafetyState::read_text(text);
  ASSERT_TRUE(s) << s.error().text();
  // The array form fills fields by position, so 5 is daily_limit and the null after it leaves
  // large_send without a value.
  EXPECT_EQ(s->pending->settings.daily_limit, 5u);
  EXPECT_FALSE(s->pending->settings.large_send);
  EXPECT_EQ(s->paused_until, 7u);
  EXPECT_TRUE(s->pause_from_sync);
  EXPECT_EQ(s->claims, std::vector<std::string>{"a\xC3\xA9\n"});
  EXPECT_EQ(s->generation, ~std::uint64_t{0});
  EXPECT_EQ(s->finality_mark, (safety::FinalityMark{9, 8}));
  EXPECT_EQ(s->swap_next, 4294967295u);
  EXPECT_EQ(s->xmr_own_node_pending, (safety::PendingXmrNode{"u", 2}));
  ASSERT_TRUE(s->family);
  EXPECT_EQ(s->family->holders, (std::vector<family::Holder>{{"A", true}, {"B", false}}));
  EXPECT_EQ(s->usd.settings.daily_limit, 5u);
  // The usd settings were given with daily_limit alone, and large_send then has no value. The
  // default of 200'000'000 applies when usd is left out as a whole, so an absent member and an
  // absent bucket don't read the same.
  EXPECT_FALSE(s->usd.settings.large_send);
  EXPECT_EQ(s->usd.feed_off_at, 0u);
  ASSERT_EQ(s->usd.eth_pending.size(), 1u);
  EXPECT_EQ(s->usd.eth_pending[0].eth_out, ~json::U128{0});
  EXPECT_EQ(s->usd.eth_pending[0].raw, (Bytes{1, 255}));
  // recipient isn't in the text, and the read still succeeds with a default address.
  EXPECT_EQ(s->usd.eth_pending[0].recipient, safety::EthAddress{});
}

TEST(SafetyStateReader, EquivalentFormsReadTheSame) {
  // The shortest array that reads: eight values, with the other 18 of the 26 taking their
  // defaults. Seven are refused in the next test.
  const std::string eight = R"([{"daily_limit":null,"large_send":null},null,[],[],[],0,0,null])";
  // Each of these must equal the default state. "Settings" is skipped as an unknown key, since
  // names match by exact case, so its 5 is no error. null for pending equals leaving it out, and
  // white space after the value is allowed.
  const std::vector<std::string> same = {
      eight,
      with(R"("pending":null)"),
      with(R"("usd":{})"),
      with(R"("usd":[])"),
      with(R"("Settings":5,"other":{"deep":[[{"x":[]}]]})"),
      kMinimal + "\n \t\r",
  };
  for (const auto& t : same) {
    auto s = SafetyState::read_text(t);
    ASSERT_TRUE(s) << t << ": " << s.error().text();
    EXPECT_EQ(*s, SafetyState{}) << t;
  }
}

TEST(SafetyStateReader, EachRuleGivesItsSentence) {
  // A missing field is reported at the closing brace, since a later key could still have supplied
  // it. That brace is character 100 here.
  const std::string no_chain_time =
      R"({"settings":{"daily_limit":null,"large_send":null},"spends":[],"paid":[],)"
      R"("scheduled":[],"next_id":0})";
  // An array that is too short is reported at its closing bracket, character 58 here.
  const std::string seven = R"([{"daily_limit":null,"large_send":null},null,[],[],[],0,0])";
  // 26 values of each kind, then one too many.
  const std::string twenty_seven =
      R"([{"daily_limit":null,"large_send":null},null,[],[],[],0,0,null,false,null,)"
      R"(null,[],[],0,null,{},0,[],[],[],null,null,null,null,[],[],1])";
  // Columns count from one and point at the place where the fault shows. {"generation": fills 14
  // columns, so a bad value is at 15, and the leading zero of 007 is noticed at the second digit,
  // 16. A repeated key is reported at its opening quote: the added next_id and its comma end at
  // column 13, and the second key is 88 characters further on, at 101. An extra array element is
  // reported at the element itself, not at the comma before it.
  struct Case {
    std::string text, want;
  } cases[] = {
      {"{}", "missing field `settings` at line 1 column 2"},
      {no_chain_time, "missing field `chain_time` at line 1 column 100"},
      {R"({"settings":{"daily_limit":1,"large_send":2},"paid":[],"scheduled":[],"next_id":0})",
       "missing field `spends` at line 1 column 82"},
      {with(R"("next_id":0)"), "duplicate field `next_id` at line 1 column 101"},
      {with(R"("settings":null)"),
       "invalid type: null, expected struct SafetySettings at line 1 column 13"},
      {with(R"("settings":{"daily_limit":1})"), "missing field `large_send` at line 1 column 29"},
      {with(R"("usd":null)"), "invalid type: null, expected struct UsdBucket at line 1 column 8"},
      {with(R"("swap_next":4294967296)"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 14"},
      {with(R"("generation":-1)"), "invalid value: integer `-1`, expected u64 at line 1 column 15"},
      {with(R"("generation":-0)"), "invalid value: integer `-0`, expected u64 at line 1 column 15"},
      {with(R"("generation":1.0)"),
       "invalid type: floating point `1.0`, expected u64 at line 1 column 15"},
      {with(R"("generation":1e3)"),
       "invalid type: floating point `1e3`, expected u64 at line 1 column 15"},
      {with(R"("generation":"5")"), "invalid type: string \"5\", expected u64 at line 1 column 15"},
      {with(R"("generation":18446744073709551616)"),
       "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 15"},
      {with(R"("generation":007)"), "invalid number at line 1 column 16"},
      {with(R"("claims":null)"), "invalid type: null, expected a sequence at line 1 column 11"},
      {with(R"("claims":[1])"), "invalid type: integer `1`, expected a string at line 1 column 12"},
      {with(R"("pause_from_sync":1)"),
       "invalid type: integer `1`, expected a boolean at line 1 column 20"},
      {with(R"("pause_from_sync":null)"),
       "invalid type: null, expected a boolean at line 1 column 20"},
      {with(R"("pending":nul)"), "invalid literal at line 1 column 12"},
      {with(R"("pending":{"settings":{}})"), "missing field `daily_limit` at line 1 column 25"},
      {seven, "invalid length 7, expected struct SafetyState with 26 elements at line 1 column 58"},
      {"[]", "invalid length 0, expected struct SafetyState with 26 elements at line 1 column 2"},
      {twenty_seven, "trailing characters at line 1 column 133"},
      {"5", "invalid type: integer `5`, expected struct SafetyState at line 1 column 1"},
      {"\"x\"", "invalid type: string \"x\", expected struct SafetyState at line 1 column 1"},
      {"", "end of input while a value was expected at line 1 column 1"},
      {" \n ", "end of input while a value was expected at line 2 column 2"},
      {kMinimal + "x", "trailing characters at line 1 column 116"},
      {kMinimal + "\n{}", "trailing characters at line 2 column 1"},
      {"\xEF\xBB\xBF" + kMinimal, "expected a value at line 1 column 1"},
      {kMinimal.substr(0, 50), "end of input inside an object at line 1 column 51"},
      {with(R"("a":1,)"), "a key must be a string at line 1 column 8"},
      {with(R"(1:2)"), "a key must be a string at line 1 column 2"},
      {with(R"("a" 1)"), "expected `:` at line 1 column 6"},
      {with(R"("claims":["a",])"), "trailing comma at line 1 column 16"},
      {with(R"("claims":["a" "b"])"), "expected `,` or `]` at line 1 column 16"},
      {with(R"("claims":["\x"])"), "invalid escape at line 1 column 13"},
      {with(R"("claims":["\ud800"])"), "lone surrogate in an escape at line 1 column 13"},
      {with(R"("claims":["\udc00\ud800"])"), "lone surrogate in an escape at line 1 column 13"},
      {with("\"claims\":[\"\xC3\"]"), "invalid UTF-8 in a string at line 1 column 13"},
      {with("\"claims\":[\"\xED\xA0\x80\"]"), "invalid UTF-8 in a string at line 1 column 13"},
      {with("\"claims\":[\"a\tb\"]"), "control character in a string at line 1 column 14"},
      {with(R"("x":[1,])"), "trailing comma at line 1 column 9"},
      {with(R"("x":{"a":1,})"), "trailing comma at line 1 column 13"},
      {with(R"("x":[01])"), "invalid number at line 1 column 8"},
      {with(R"("x":1.)"), "invalid number at line 1 column 8"},
      {with(R"("x":tru)"), "invalid literal at line 1 column 6"},
  };
  // EXPECT lets the loop go on after a mismatch, and the printed text shows which row failed. When
  // two fields are missing the earlier one is named: the row without spends and chain_time reports
  // spends.
  for (const Case& c : cases) EXPECT_EQ(state_error(c.text), c.want) << c.text;
}

TEST(SafetyStateReader, NestingBudgetStopsAt127Levels) {
  // The state takes one level, "x" skipped takes none however deep.
  const std::string deep_skip = with("\"x\":" + std::string(5000, '[') + std::string(5000, ']'));
  EXPECT_EQ(state_error(deep_skip), "ok");
  // "family" -> "holders" -> holder: four levels; read with small budgets.
  const std::string fam = with(
      R"("family":{"threshold":2,"count":3,"created_at":5,"holders":[["A",true]],"files":[]})");
  // The four levels are the state, family, the list of holders and one holder. They fit a budget
  // of 5 but not 4, so the budget must be larger than the depth in use.
  for (unsigned budget : {4u, 5u}) {
    auto s = json::read_whole(
        fam, [](json::Reader& r) { return SafetyState::deserialize(r); }, budget);
    EXPECT_EQ(s.has_value(), budget == 5) << budget;
    if (!s) {
      EXPECT_EQ(s.error().message, "nesting too deep");
    }
  }
}

// Sub-records read alone, each rule with its sentence.
template <class T>
std::string read_error(const std::string& text) {
  auto v = json::read_whole(text, [](json::Reader& r) { return T::deserialize(r); });
  return v ? "ok" : v.error().message;
}

TEST(SubRecordReaders, EachRuleGivesItsSentence) {
  // Hashes take 32 numbers and addresses 20. A short array is an invalid length, but a long one
  // such as zeros(33) is stopped at its first surplus element with "trailing characters". In the
  // row with 256, h.substr(2) cuts off "[0", so the array still has 32 elements and the first is
  // the one at fault.
  const std::string h = zeros(32);
  const std::string a20 = zeros(20);
  // Last fields that have defaults may be left off an array, so a Spend reads with four of its
  // five values and an EthPending with five of fifteen. A second daily_limit is refused at its
  // key, before the wrong type of its value matters. amount_units, a u64, reports 1.5 as floating
  // point, while the 128-bit eth_out stops at the dot and then wants a comma or a bracket.
  struct Case {
    // Every read_error<T> has this signature, which lets one table hold rows for many record
    // types.
    std::string (*read)(const std::string&);
    std::string text, want;
  } cases[] = {
      {read_error<safety::SafetySettings>, R"({"large_send":1})", "missing field `daily_limit`"},
      {read_error<safety::SafetySettings>, R"({"daily_limit":1,"large_send":null,"note":[1,{}]})",
       "ok"},
      {read_error<safety::SafetySettings>, R"({"daily_limit":1,"daily_limit":"x"})",
       "duplicate field `daily_limit`"},
      {read_error<safety::Spend>, "[1,2,3," + h + "]", "ok"},
      {read_error<safety::Spend>, "[1,2,3]",
       "invalid length 3, expected struct Spend with 5 elements"},
      {read_error<safety::Spend>, "[1,2,3," + h + ",true,1]", "trailing characters"},
      {read_error<safety::Spend>, "[1,2,3," + h + ",]", "trailing comma"},
      {read_error<safety::Paid>, R"({"to":"00","time":1})",
       "invalid type: string \"00\", expected an array of length 32"},
      {read_error<safety::Paid>, R"({"to":[0,0],"time":1})",
       "invalid length 2, expected an array of length 32"},
      {read_error<safety::Paid>, "{\"to\":" + zeros(33) + ",\"time\":1}", "trailing characters"},
      {read_error<safety::Paid>, "{\"to\":[256" + h.substr(2) + ",\"time\":1}",
       "invalid value: integer `256`, expected u8"},
      {read_error<safety::SignedTx>, "[\"a\"," + h + "]", "ok"},
      {read_error<safety::PendingXmrNode>, R"({"Url":"u","effective_at":1})",
       "missing field `url`"},
      {read_error<safety::UsdSettings>, "[null,null]", "ok"},
      {read_error<safety::UsdSettings>, "[1]",
       "invalid length 1, expected struct UsdSettings with 2 elements"},
      {read_error<safety::UsdSettings>, R"({"daily_limit":null,"daily_limit":null})",
       "duplicate field `daily_limit`"},
      {read_error<safety::UsdBucket>, R"({"settings":null})",
       "invalid type: null, expected struct UsdSettings"},
      {read_error<safety::UsdBucket>, "[{},null,[],[],[],[],false]", "ok"},
      {read_error<safety::UsdBucket>, "[{},null,[],[],[],[],false,null,[],[],[],1]",
       "trailing characters"},
      {read_error<safety::UsdPendingChange>, R"({"settings":{}})", "missing field `effective_at`"},
      {read_error<safety::UsdSpend>, "[1,2,3]",
       "invalid length 3, expected struct UsdSpend with 5 elements"},
      {read_error<safety::UsdScheduledSend>,
       R"({"id":1,"asset":"a","address":"b","amount_units":1,"created_at":1})",
       "missing field `value`"},
      {read_error<safety::UsdScheduledSend>, R"({"id":1,"asset":"a","asset":"b"})",
       "duplicate field `asset`"},
      {read_error<safety::UsdScheduledSend>,
       R"({"id":1,"asset":"a","address":"b","amount_units":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {read_error<safety::PriceMark>, R"({"asset":"BTC","per_coin":1})", "missing field `time`"},
      {read_error<safety::PriceMark>, R"(["BTC",1])",
       "invalid length 2, expected struct PriceMark with 7 elements"},
      {read_error<safety::DayHigh>, R"({"day":1,"high":2})", "missing field `per_coin`"},
      {read_error<safety::EthPending>,
       "{\"nonce\":7,\"hash\":" + h + ",\"eth_out\":0,\"usdc_out\":0}", "missing field `raw`"},
      {read_error<safety::EthPending>, "{\"nonce\":7,\"eth_out\":0,\"usdc_out\":0}",
       "missing field `hash`"},
      {read_error<safety::EthPending>, "[7," + h + ",0,0]",
       "invalid length 4, expected struct EthPending with 15 elements"},
      {read_error<safety::EthPending>, "[7," + h + ",0,0,[]]", "ok"},
      {read_error<safety::EthPending>, "[7," + h + ",0,0,[],0,\"\"," + a20 + ",0,0,0,0,false,[],[],1]",
       "trailing characters"},
      {read_error<safety::EthPending>, "[7," + h + ",340282366920938463463374607431768211456,0,[]]",
       "number out of range"},
      {read_error<safety::EthPending>, "[7," + h + ",-0,0,[]]", "number out of range"},
      {read_error<safety::EthPending>, "[7," + h + ",007,0,[]]", "invalid number"},
      {read_error<safety::EthPending>, "[7," + h + ",\"5\",0,[]]", "invalid number"},
      {read_error<safety::EthPending>, "[7," + h + ",null,0,[]]", "invalid number"},
      {read_error<safety::EthPending>, "[7," + h + ",1.5,0,[]]", "expected `,` or `]`"},
      {read_error<safety::EthPending>, "[7," + h + ",0,18446744073709551616,[]]",
       "invalid value: integer `18446744073709551616`, expected u64"},
      {read_error<safety::EthPending>, "[7," + h + ",0,0,[256]]",
       "invalid value: integer `256`, expected u8"},
      {read_error<safety::EthPending>, "[7," + h + ",0,0,[],0,\"\"," + zeros(19) + "]",
       "invalid length 19, expected an array of length 20"},
      {read_error<safety::EthPending>, "[7," + h + ",0,0,[],0,\"\",\"00\"]",
       "invalid type: string \"00\", expected an array of length 20"},
      {read_error<safety::EthSent>, "[1,\"a\"," + a20 + ",1,2,[]]", "ok"},
      {read_error<safety::EthSent>, "[1,\"a\"," + a20 + ",1,2]",
       "invalid length 5, expected struct EthSent with 10 elements"},
      {read_error<safety::EthSent>, "[1,\"a\"," + a20 + ",1,2,null]",
       "invalid type: null, expected a sequence"},
      {read_error<safety::EthSent>,
       "[1,\"a\"," + a20 + ",1,2,[],{\"hash\":" + h + ",\"block\":1,\"fee\":2}]",
       "missing field `success`"},
      {read_error<safety::EthSentVersion>, "{\"hash\":" + h + ",\"cancel\":true,\"cancel\":true}",
       "duplicate field `cancel`"},
      {read_error<safety::EthSentVersion>,
       "{\"hash\":" + h + ",\"cancel\":true,\"max_fee\":1,\"note\":{}}", "ok"},
      {read_error<safety::EthMined>, "[" + h + ",1,2,true]", "ok"},
      {read_error<safety::EthMined>, "[1," + h + ",2,true]",
       "invalid type: integer `1`, expected an array of length 32"},
      {read_error<family::FamilyRecord>, R"({"threshold":256})",
       "invalid value: integer `256`, expected u8"},
      {read_error<family::FamilyRecord>, R"({"threshold":2.0})",
       "invalid type: floating point `2.0`, expected u8"},
      {read_error<family::FamilyRecord>,
       R"({"threshold":5,"count":3,"created_at":0,"holders":[],"files":null})",
       "invalid type: null, expected a sequence"},
      {read_error<family::FamilyRecord>,
       R"({"threshold":5,"count":3,"created_at":0,"holders":[],"files":[],"x":1})", "ok"},
      {read_error<family::FamilyRecord>, R"([1,2,3,[]])",
       "invalid length 4, expected struct FamilyRecord with 5 elements"},
      {read_error<family::FamilyRecord>, R"({"count":1,"count":1})", "duplicate field `count`"},
      {read_error<family::FamilyRecord>, "{}", "missing field `threshold`"},
      {read_error<family::Holder>, R"({"name":"a"})", "missing field `given`"},
      {read_error<family::Holder>, R"({"name":"a","given":1})",
       "invalid type: integer `1`, expected a boolean"},
      {read_error<family::Holder>, R"(["a"])",
       "invalid length 1, expected struct Holder with 2 elements"},
  };
  // The readers check form, not sense: a family with threshold 5 and count 3 reads as ok. Reading
  // stops at the first fault, so a threshold of 256 is reported before the fields that are missing
  // after it.
  for (const Case& c : cases) EXPECT_EQ(c.read(c.text), c.want) << c.text;
}

TEST(KeystoreReader, FormsAndRules) {
  // This text is 151 characters long, so when it appears twice in a row below, the second copy is
  // reported at column 152.
  const std::string obj =
      R"({"version":3,"network":"n","kdf":"k","kdf_params":{"memory_kib":1,"iterations":2,)"
      R"("parallelism":3},"salt":"s","cipher":"c","nonce":"o","ciphertext":"t"})";
  auto a = KeystoreFile::deserialize(obj);
  // The same values as an array, with kdf_params nested as [1,2,3] for memory_kib, iterations and
  // parallelism.
  auto b = KeystoreFile::deserialize(R"([3,"n","k",[1,2,3],"s","c","o","t"])");
  ASSERT_TRUE(a && b);
  // The files are compared through their serialized text. Equal text from both forms, and again
  // after a second read, shows that the form a file was written in leaves no trace.
  EXPECT_EQ(a->serialize(), b->serialize());
  auto back = KeystoreFile::deserialize(a->serialize());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->serialize(), a->serialize());
  struct Case {
    std::string text, want;
  } cases[] = {
      {R"({"version":3,"kdf_params":{}})", "missing field `memory_kib` at line 1 column 28"},
      {R"({"version":3,"kdf_params":null})",
       "invalid type: null, expected struct KdfParams at line 1 column 27"},
      {R"([3,"n","k",[1,2,3],"s","c","o"])",
       "invalid length 7, expected struct KeystoreFile with 8 elements at line 1 column 31"},
      {R"([3,"n","k",[1,2,3],"s","c","o","t",1])", "trailing characters at line 1 column 36"},
      {R"({"version":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 12"},
      {"{}", "missing field `version` at line 1 column 2"},
      {R"({"nonce":"a","nonce":"a"})", "duplicate field `nonce` at line 1 column 14"},
      {obj + obj, "trailing characters at line 1 column 152"},
  };
  for (const Case& c : cases) {
    auto r = KeystoreFile::deserialize(c.text);
    // The error is a plain string here, with line and column already in it, unlike the records
    // above, whose errors have message and text().
    EXPECT_EQ(r ? "ok" : r.error(), c.want) << c.text;
  }
}

TEST(SafetyFileReader, EnvelopeAndTrailingText) {
  // White space after the envelope is accepted; another value, like the {} below, is not.
  auto e =
      safety::SafetyFile::read_text("{\"version\":2,\"nonce\":\"ab\",\"ciphertext\":\"cd\"}\n");
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (safety::SafetyFile{2, "ab", "cd"}));
  auto two = safety::SafetyFile::read_text(R"({"version":2,"nonce":"","ciphertext":""}{})");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message, "trailing characters");
  auto short_array = safety::SafetyFile::read_text(R"([2,"a"])");
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().message,
            "invalid length 2, expected struct SafetyFile with 3 elements");
}

TEST(RollbackPinReader, ListsOfPairsAndTheWrittenObjectForm) {
  // Supplies the fields from swap_next on and closes the object, so a row that uses it must open
  // the brace and end with a comma. Many rows fail before the reader gets this far.
  const std::string tail = R"("swap_next":1,"sealed":true,"install":"i","mac":"m"})";
  auto lists = rollback_pin::StoredRecord::read_text(
      R"({"v":3,"generations":[["a",1],["a",2]],"tags":[["a","t"]],"finality":[4,5],)" + tail);
  ASSERT_TRUE(lists) << lists.error().text();
  EXPECT_EQ(lists->generations.size(), 2u);  // repeated names are kept
  EXPECT_EQ(lists->finality, (rollback_pin::Finality{4, 5}));
  // The object form of generations keeps its pairs in written order, b before a, instead of
  // sorting them. A null finality is accepted.
  auto object = rollback_pin::StoredRecord::read_text(
      R"({"v":3,"generations":{"b":7,"a":1},"tags":{},"finality":null,)" + tail);
  ASSERT_TRUE(object) << object.error().text();
  EXPECT_EQ(object->generations,
            (std::vector<std::pair<std::string, std::uint64_t>>{{"b", 7}, {"a", 1}}));
  // An array for finality must have exactly two numbers: [1] is an invalid length, while the third
  // number of [1,2,3] counts as trailing characters. The last row leaves finality out altogether
  // and the error names mac, so finality may be absent. "MAC" doesn't stand in for mac, because
  // names match by case.
  struct Case {
    std::string text, want;
  } cases[] = {
      {R"({"v":3,"generations":[],"tags":[],"finality":[1],)" + tail,
       "invalid length 1, expected a tuple of size 2"},
      {R"({"v":3,"generations":[],"tags":[],"finality":[1,2,3],)" + tail, "trailing characters"},
      {R"({"v":3,"generations":[],"tags":[],"finality":{},)" + tail,
       "invalid type: map, expected a tuple of size 2"},
      {R"({"v":3,"generations":[["a",-1]],"tags":[],)" + tail,
       "invalid value: integer `-1`, expected u64"},
      {R"({"v":3,"generations":[[1,1]],"tags":[],)" + tail,
       "invalid type: integer `1`, expected a string"},
      {R"({"v":3,"generations":[["a"]],"tags":[],)" + tail,
       "invalid length 1, expected a tuple of size 2"},
      {R"({"v":3,"finality":null,"finality":null,)" + tail, "duplicate field `finality`"},
      {R"([3,[],[]])", "invalid length 3, expected struct Stored with 8 elements"},
      {R"([3,[],[],null,1,true,"i","m",1])", "trailing characters"},
      {R"({"v":3,"generations":[],"tags":[],"swap_next":1,"sealed":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"v":3,"generations":[],"tags":[],"swap_next":1,"sealed":true,"install":"i","MAC":""})",
       "missing field `mac`"},
  };
  for (const Case& c : cases) {
    auto r = rollback_pin::StoredRecord::read_text(c.text);
    EXPECT_EQ(r ? "ok" : r.error().message, c.want) << c.text;
  }
}

TEST(AnnouncementReader, FormsLevelsAndRefusals) {
  // Reads the fields without judging the signature: a plain "s" is enough for ok.
  auto read = [](const std::string& t) {
    auto w =
        json::read_whole(t, [](json::Reader& r) { return announcement::Wire::deserialize(r); });
    return w ? std::string("ok") : w.error().message;
  };
  // Leaves the object open after a comma, so each row that uses it adds the remaining fields. text
  // is already in it, which is why a second one is a duplicate.
  const std::string head = R"({"network":"n","id":1,"text":"t","issued":1,"expires":2,)";
  // Unlike the safety and family records above, Wire refuses unknown fields and lists the names it
  // knows. A level is a lower-case name, or an object with one such name as its key and null as
  // its value.
  struct Case {
    std::string text, want;
  } cases[] = {
      {head + R"("level":"important","signature":"s","min_version":null})", "ok"},
      {head + R"("level":{"critical":null},"signature":"s"})", "ok"},
      {head + R"("level":"Critical","signature":"s"})",
       "unknown variant `Critical`, expected one of `info`, `important`, `critical`"},
      {head + R"("level":{"critical":1},"signature":"s"})",
       "invalid type: integer `1`, expected null"},
      {head + R"("level":{"critical":null,"info":null},"signature":"s"})", "expected `}`"},
      {head + R"("level":{},"signature":"s"})", "expected a level name"},
      {head + R"("level":2,"signature":"s"})", "expected a level name or an object"},
      {head + R"("level":"info","signature":"s","extra":1})",
       "unknown field `extra`, expected one of `network`, `id`, `level`, `text`, `issued`, "
       "`expires`, `min_version`, `signature`"},
      {head + R"("level":"info","text":"t"})", "duplicate field `text`"},
      {head + R"("level":"info"})", "missing field `signature`"},
      {"{}", "missing field `network`"},
      {R"(["n",1,"info","t",1,2,null,"s"])", "ok"},
      {R"(["n",1,"info","t",1,2,null])", "invalid length 7, expected struct Wire with 8 elements"},
      {R"(["n",1,"info","t",1,2])", "invalid length 7, expected struct Wire with 8 elements"},
      {R"(["n",1,"info","t",1])", "invalid length 5, expected struct Wire with 8 elements"},
      {R"(["n",1,"info","t",1,2,null,"s",1])", "trailing characters"},
      {R"({"network":"\u00ff\ud83d\ude00")", "end of input inside an object"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace solvenby
