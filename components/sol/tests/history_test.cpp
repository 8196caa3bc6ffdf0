/*
 * Feeds hand-made JSON to sol::history::parse_signature_list and parse_transaction and checks what
 * they read or refuse. Signature pages are built from entry(), transactions from TxFixture, whose
 * constructor makes a consistent answer that a test then edits and reads through read(). Amounts
 * come from the balance lists and the plain flag from the instructions, so several tests change
 * one and leave the other. An edit that adds an account key also has to add a balance to both
 * lists, or the lengths no longer match.
 */
#include "sol/history.h"

#include <gtest/gtest.h>

#include <string>

#include "common/base58.h"

namespace solvenby {
namespace {

using nlohmann::json;
using sol::history::Instructions;

std::string signature_of(std::uint8_t n) {
  return base58::encode(Bytes(64, n));
}

std::string key_of(std::uint8_t n) {
  return base58::encode(Bytes(32, n));
}

SolAddress wallet() {
  SolAddress a;
  a.bytes.fill(0x77);
  return a;
}

// A finalized entry that succeeded, so a test needs to spoil only the field it is about. Entries
// with different signatures and falling or equal slots make a valid page.
json entry(std::uint8_t sig, std::uint64_t slot) {
  return {{"signature", signature_of(sig)}, {"slot", slot},    {"err", nullptr},
          {"blockTime", 1'700'000'000u},    {"memo", nullptr}, {"confirmationStatus", "finalized"}};
}

TEST(SolSignaturePage, ReadsEntriesNewestFirst) {
  // Two entries share slot 90: equal slots are in order, and only a rising slot breaks a page.
  json page = json::array({entry(1, 90), entry(2, 90), entry(3, 80)});
  page[1]["err"] = {{"InstructionError", json::array({0, "Custom"})}};
  page[2].erase("blockTime");
  const auto got = sol::history::parse_signature_list(page);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0], (SolSignatureEntry{signature_of(1), 90, false, 1'700'000'000u}));
  EXPECT_TRUE((*got)[1].failed);
  EXPECT_EQ((*got)[2].time, std::nullopt);
  // An empty list is a good answer with no entries, unlike the failure that a broken page gives.
  EXPECT_EQ(sol::history::parse_signature_list(json::array()), std::vector<SolSignatureEntry>{});
}

TEST(SolSignaturePage, BrokenPagesAreUnusableWhole) {
  json too_many = json::array();
  // The signatures 1 to 26 differ and the slots are equal, so the count alone can make this page
  // unusable.
  for (int i = 0; i < 26; ++i) too_many.push_back(entry(static_cast<std::uint8_t>(i + 1), 100));
  json full = too_many;
  full.erase(full.end() - 1);

  auto with = [](const char* field, json value) {
    json e = entry(1, 5);
    e[field] = std::move(value);
    return json::array({e});
  };
  json no_slot = json::array({entry(1, 5)});
  no_slot[0].erase("slot");

  // Both block time limits are inclusive: 1,500,000,000 and 4,102,444,800 pass, and one second
  // outside either fails. A null time passes too, but a time of the wrong type fails the page
  // instead of being dropped.
  const struct {
    const char* name;
    json page;
    bool usable;
  } cases[] = {
      {"26 items", too_many, false},
      {"25 items", full, true},
      {"slots rising", json::array({entry(1, 5), entry(2, 6)}), false},
      {"one signature twice", json::array({entry(1, 6), entry(1, 5)}), false},
      {"not an array", json{{"0", entry(1, 5)}}, false},
      {"null", json(nullptr), false},
      {"item not an object", json::array({"x"}), false},
      {"block time 1,499,999,999", with("blockTime", 1'499'999'999u), false},
      {"block time 4,102,444,801", with("blockTime", 4'102'444'801u), false},
      {"block time 1,500,000,000", with("blockTime", 1'500'000'000u), true},
      {"block time 4,102,444,800", with("blockTime", 4'102'444'800u), true},
      {"block time null", with("blockTime", nullptr), true},
      {"block time fractional", with("blockTime", 1'700'000'000.5), false},
      {"block time as text", with("blockTime", "1700000000"), false},
      {"slot missing", no_slot, false},
      {"slot fractional", with("slot", 5.5), false},
      {"slot as text", with("slot", "5"), false},
      {"signature of 63 bytes", with("signature", base58::encode(Bytes(63, 9))), false},
      {"signature of 129 characters", with("signature", std::string(129, '1')), false},
      {"signature not text", with("signature", 7u), false},
      {"err false counts as an error", with("err", false), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sol::history::parse_signature_list(c.page).has_value(), c.usable) << c.name;
  }
}

// A getTransaction result of one transfer between the wallet and key 2,
// with the system program as the third static key.
struct TxFixture {
  json result;

  // With amount 1,000,000 and fee 5,000 the sender goes from 10,000,000 to 8,995,000 and the
  // receiver to 11,000,000. The sender is the first key, which is the one that pays the fee.
  // amount + fee must not exceed the starting 10,000,000, because the subtraction is unsigned and
  // would wrap.
  TxFixture(bool wallet_pays, std::uint64_t amount, std::uint64_t fee = 5000) {
    const std::string w = wallet().fmt();
    const std::string other = key_of(2);
    const std::string from = wallet_pays ? w : other;
    const std::string to = wallet_pays ? other : w;
    // System program transfer data: the instruction number 2 in four little-endian bytes, then the
    // lamports in eight. An amount of 1,000,000 gives 40 42 0f and five zero bytes.
    Bytes data{2, 0, 0, 0};
    for (int i = 0; i < 8; ++i) data.push_back(static_cast<std::uint8_t>(amount >> (8 * i)));
    const std::uint64_t start = 10'000'000;
    result = {
        {"slot", 1234u},
        {"blockTime", 1'700'000'000u},
        {"meta",
         {{"err", nullptr},
          {"fee", fee},
          {"preBalances", json::array({start, start, 1u})},
          {"postBalances", json::array({start - amount - fee, start + amount, 1u})},
          {"loadedAddresses", {{"writable", json::array()}, {"readonly", json::array()}}}}},
        {"transaction",
         {{"signatures", json::array({signature_of(1)})},
          {"message",
           {{"accountKeys", json::array({from, to, "11111111111111111111111111111111"})},
            {"recentBlockhash", key_of(9)},
            {"instructions", json::array({{{"programIdIndex", 2u},
                                           {"accounts", json::array({0u, 1u})},
                                           {"data", base58::encode(data)}}})}}}}},
    };
  }

  json& message() { return result["transaction"]["message"]; }
  json& meta() { return result["meta"]; }
  // Adds a static key with its balance before and after, since the balance lists run parallel to
  // the keys, then appends instructions that call it. The index is taken after the push: on a
  // fresh fixture the new key is 3. Pass 0 to add the key without an instruction.
  void add_program(const std::string& id, std::uint64_t instructions_at_end = 1) {
    message()["accountKeys"].push_back(id);
    meta()["preBalances"].push_back(1u);
    meta()["postBalances"].push_back(1u);
    const std::uint64_t index = message()["accountKeys"].size() - 1;
    for (std::uint64_t i = 0; i < instructions_at_end; ++i)
      message()["instructions"].push_back(
          {{"programIdIndex", index}, {"accounts", json::array()}, {"data", "3"}});
  }
  std::optional<SolTxSummary> read() const {
    return sol::history::parse_transaction(result, wallet());
  }
};

TEST(SolTransaction, ReceivedAndSentTransfers) {
  const auto received = TxFixture(false, 1'000'000).read();
  ASSERT_TRUE(received.has_value());
  // The fee is reported as 5,000 although the wallet paid none of it, and it does not lower the
  // amount received.
  EXPECT_EQ(*received, (SolTxSummary{1'700'000'000u, 0, 1'000'000, 5000, false, true, false}));

  const auto sent = TxFixture(true, 1'000'000).read();
  ASSERT_TRUE(sent.has_value());
  // The sent figure is all that the wallet's balance lost, fee included: 1,000,000 + 5,000.
  EXPECT_EQ(*sent, (SolTxSummary{1'700'000'000u, 1'005'000, 0, 5000, true, true, false}));
}

TEST(SolTransaction, PlainOnlyForTransfersWithBudgetAndMemo) {
  TxFixture budget_and_memo(true, 1'000'000);
  budget_and_memo.add_program("ComputeBudget111111111111111111111111111111");
  budget_and_memo.add_program("MemoSq4gqABAXKb96qnH8TysNcWxMyWCqXgDLGmfcHr");
  budget_and_memo.add_program("Memo1UhkJRfHyvLMcVucJwxXeuD728EqVDDwQDxFMNo");
  EXPECT_TRUE(budget_and_memo.read()->plain);

  TxFixture other_program(true, 1'000'000);
  other_program.add_program(key_of(5));
  EXPECT_FALSE(other_program.read()->plain);

  // Lamports moved by another program only: no transfer of the wallet's.
  TxFixture through_program(true, 1'000'000);
  // Index 3 points past the keys until the next line adds the fourth one. The 0 there leaves this
  // instruction as the only one, so no system instruction remains.
  through_program.message()["instructions"][0]["programIdIndex"] = 3u;
  through_program.add_program(key_of(5), 0);
  const auto got = through_program.read();
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->plain);
  EXPECT_EQ(got->sent, 1'005'000u);

  TxFixture no_instructions(true, 1);
  no_instructions.message()["instructions"] = json::array();
  EXPECT_FALSE(no_instructions.read()->plain);

  // Another system instruction (create account: 0), short data, three accounts.
  for (const Bytes& data : {Bytes{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}, Bytes{2, 0, 0}}) {
    // The first data has the full 12 bytes but instruction number 0; the second breaks off inside
    // the number. Both are readable transactions that are merely not plain, so read() must still
    // return a value.
    TxFixture t(true, 1);
    t.message()["instructions"][0]["data"] = base58::encode(data);
    EXPECT_FALSE(t.read()->plain);
  }
  TxFixture three(true, 1);
  three.message()["instructions"][0]["accounts"] = json::array({0u, 1u, 1u});
  EXPECT_FALSE(three.read()->plain);

  // A transfer between two other accounts (the wallet only pays the fee).
  TxFixture others(true, 1);
  others.message()["accountKeys"].push_back(key_of(3));
  others.meta()["preBalances"].push_back(1u);
  others.meta()["postBalances"].push_back(1u);
  others.message()["instructions"][0]["accounts"] = json::array({1u, 3u});
  EXPECT_FALSE(others.read()->plain);
}

TEST(SolTransaction, FailedTransferCostsTheFeeAndIsNotPlain) {
  // Amount 0 leaves the fee as the only balance change, as a failed transaction moves nothing
  // else.
  TxFixture t(true, 0);
  t.meta()["err"] = {{"InstructionError", json::array({0u, {{"Custom", 1u}}})}};
  const auto got = t.read();
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->failed);
  EXPECT_FALSE(got->plain);
  EXPECT_EQ(got->sent, got->fee);
  // The instructions of a failed transaction are not read.
  t.message()["instructions"] = "broken";
  EXPECT_TRUE(t.read().has_value());
}

TEST(SolTransaction, WalletKeyFromLoadedAddresses) {
  TxFixture t(false, 0);
  // The wallet moves from the static keys to the loaded writable ones.
  json& keys = t.message()["accountKeys"];
  // The static keys stay three, so the loaded key gets index 3 and its balances go at the end of
  // both lists: 2,500 - 500 = 2,000 received.
  keys[1] = key_of(4);
  t.meta()["loadedAddresses"]["writable"] = json::array({wallet().fmt()});
  t.meta()["preBalances"].push_back(500u);
  t.meta()["postBalances"].push_back(2'500u);
  t.message()["instructions"][0]["accounts"] = json::array({0u, 3u});
  const auto got = t.read();
  ASSERT_TRUE(got.has_value());
  // The instruction data still says 0 lamports while the balances say 2,000: the amount comes from
  // the balances, and plain doesn't depend on the two matching.
  EXPECT_EQ(got->received, 2'000u);
  EXPECT_FALSE(got->paid_fee);
  EXPECT_TRUE(got->plain);
  // A loaded key may not be a program.
  t.message()["instructions"][0]["programIdIndex"] = 3u;
  EXPECT_FALSE(t.read().has_value());
}

TEST(SolTransaction, WalletNotAmongTheKeys) {
  TxFixture t(true, 10);
  // With its key replaced the wallet has no balance entry, so both amounts are zero and the
  // instructions, here not even a list, are left unread.
  t.message()["accountKeys"][0] = key_of(6);
  t.message()["instructions"] = "not read";
  const auto got = t.read();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->sent, 0u);
  EXPECT_EQ(got->received, 0u);
  EXPECT_FALSE(got->plain);
  EXPECT_FALSE(got->paid_fee);
}

TEST(SolTransaction, BrokenAnswersAreUnusable) {
  using Edit = void (*)(TxFixture&);
  const struct {
    const char* name;
    Edit edit;
  } cases[] = {
      {"meta null", [](TxFixture& t) { t.meta() = nullptr; }},
      {"meta missing", [](TxFixture& t) { t.result.erase("meta"); }},
      {"message missing", [](TxFixture& t) { t.result["transaction"].erase("message"); }},
      {"transaction as base64", [](TxFixture& t) { t.result["transaction"] = "AQID"; }},
      {"account keys missing", [](TxFixture& t) { t.message().erase("accountKeys"); }},
      {"no static key",
       [](TxFixture& t) {
         // The balances are emptied along with the keys, otherwise the unequal lengths could be
         // the reason for the refusal.
         t.message()["accountKeys"] = json::array();
         t.meta()["preBalances"] = json::array();
         t.meta()["postBalances"] = json::array();
       }},
      {"key twice", [](TxFixture& t) { t.message()["accountKeys"][0] = key_of(2); }},
      {"key of 31 bytes",
       [](TxFixture& t) { t.message()["accountKeys"][1] = base58::encode(Bytes(31, 3)); }},
      {"key of 65 characters",
       [](TxFixture& t) { t.message()["accountKeys"][1] = std::string(65, '1'); }},
      {"key not text", [](TxFixture& t) { t.message()["accountKeys"][1] = 4u; }},
      {"loaded writable null",
       [](TxFixture& t) { t.meta()["loadedAddresses"]["writable"] = nullptr; }},
      {"loaded addresses a list",
       [](TxFixture& t) { t.meta()["loadedAddresses"] = json::array(); }},
      {"loaded key repeats a static one",
       [](TxFixture& t) {
         // Key 2 is already the receiver. Balances are added for the loaded key so that the lists
         // still match and only the repetition is wrong.
         t.meta()["loadedAddresses"]["readonly"] = json::array({key_of(2)});
         t.meta()["preBalances"].push_back(1u);
         t.meta()["postBalances"].push_back(1u);
       }},
      {"pre balances one short", [](TxFixture& t) { t.meta()["preBalances"].erase(2); }},
      {"post balances one long", [](TxFixture& t) { t.meta()["postBalances"].push_back(1u); }},
      {"balance fractional", [](TxFixture& t) { t.meta()["preBalances"][2] = 1.5; }},
      {"fee missing", [](TxFixture& t) { t.meta().erase("fee"); }},
      {"fee as text", [](TxFixture& t) { t.meta()["fee"] = "5000"; }},
      {"block time too early", [](TxFixture& t) { t.result["blockTime"] = 1'499'999'999u; }},
      {"instructions missing", [](TxFixture& t) { t.message().erase("instructions"); }},
      {"program index past the static keys",
       [](TxFixture& t) { t.message()["instructions"][0]["programIdIndex"] = 3u; }},
      {"account index past the keys",
       [](TxFixture& t) { t.message()["instructions"][0]["accounts"][1] = 3u; }},
      {"accounts not a list",
       [](TxFixture& t) { t.message()["instructions"][0]["accounts"] = 1u; }},
      {"data missing", [](TxFixture& t) { t.message()["instructions"][0].erase("data"); }},
      {"data of 2,049 characters",
       [](TxFixture& t) { t.message()["instructions"][0]["data"] = std::string(2049, '1'); }},
      {"system data not base58",
       [](TxFixture& t) { t.message()["instructions"][0]["data"] = "0OIl"; }},
      {"65 instructions",
       [](TxFixture& t) {
         // Copies of the good transfer fill the list, so only the number of instructions, one
         // above 64, is wrong.
         json& list = t.message()["instructions"];
         while (list.size() < 65) list.push_back(list[0]);
       }},
  };
  for (const auto& c : cases) {
    // A fresh fixture for each case, read once before the edit, shows that the edit alone makes it
    // unusable.
    TxFixture t(true, 1'000);
    ASSERT_TRUE(t.read().has_value()) << c.name;
    c.edit(t);
    EXPECT_FALSE(t.read().has_value()) << c.name;
  }
  // Limits themselves are usable: 64 instructions, 2,048 characters of
  // another program's data, 256 keys.
  TxFixture at_limits(true, 1'000);
  at_limits.add_program(key_of(5), 63);
  // Instruction 0 is the transfer, so this is the first of the 63 added ones.
  at_limits.message()["instructions"][1]["data"] = std::string(2048, 'z');
  json& loaded = at_limits.meta()["loadedAddresses"]["readonly"];
  // Four static keys leave room for 252 loaded ones. Each needs a balance in both lists, as the
  // lists cover static and loaded keys together.
  for (int i = 0; loaded.size() + at_limits.message()["accountKeys"].size() < 256; ++i) {
    Bytes k(32, 0xee);
    // The first byte counts from 0 to 251, which keeps the keys different; a repeated key would be
    // refused for another reason.
    k[0] = static_cast<std::uint8_t>(i);
    loaded.push_back(base58::encode(k));
    at_limits.meta()["preBalances"].push_back(1u);
    at_limits.meta()["postBalances"].push_back(1u);
  }
  EXPECT_TRUE(at_limits.read().has_value());
  // Key 257 is new and gets its balances, so only the limit of 256 refuses it.
  loaded.push_back(key_of(0xfe));
  at_limits.meta()["preBalances"].push_back(1u);
  at_limits.meta()["postBalances"].push_back(1u);
  EXPECT_FALSE(at_limits.read().has_value());
}

}  // namespace
}  // namespace solvenby
