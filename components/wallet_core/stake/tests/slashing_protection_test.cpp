// The interchange file: refusals with their reasons, export and import
// round trips, and an import that only ever refuses more votes.
#include "wallet_core/stake/slashing_protection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/hex.h"
#include "wallet_core/stake/ffg_interchange.h"
#include "wallet_core/stake/finality_signing.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::count;
using test::filled;
using test::run_sql;
using test::WalletDir;

// Both are lower-case hex: 64 digits are 32 bytes, 96 are 48. The reader compares the text as it
// stands, so the same digits in upper case don't match.
const std::string kGenesis = "0x" + std::string(64, 'a');
const std::string kKey = "0x" + std::string(96, 'b');

// Every argument is pasted in as raw JSON, quotes included. That lets a case pass 5 in place of
// "5", or an object where the list belongs.
std::string doc(const std::string& attestations, const std::string& version = "\"5\"",
                const std::string& genesis = "\"" + kGenesis + "\"",
                const std::string& key = "\"" + kKey + "\"") {
  return R"({"metadata":{"interchange_format_version":)" + version +
         R"(,"genesis_validators_root":)" + genesis + R"(},"data":[{"pubkey":)" + key +
         R"(,"signed_blocks":[],"signed_attestations":)" + attestations + "}]}";
}

TEST(InterchangeRead, RefusalsCarryTheirReasons) {
  namespace fi = ffg_interchange;
  struct Case {
    const char* name;
    std::string text;
    std::string_view reason;  // empty: accepted
  };
  // Most texts differ from an accepted file in one place, which ties the reason to that place.
  // Where several things are missing the order of the checks shows: a file with no metadata is
  // refused for its version, not for its network. Equal source and target are accepted, as the
  // pair of zeros shows.
  const std::vector<Case> cases = {
      {"not JSON", "{\"metadata\":", fi::kNotJson},
      {"trailing text", doc("[]") + "x", fi::kNotJson},
      {"duplicate key", R"({"data":[],"data":[]})", fi::kNotJson},
      {"version as a number", doc("[]", "5"), fi::kWrongVersion},
      {"version 4", doc("[]", "\"4\""), fi::kWrongVersion},
      {"no metadata", R"({"data":[]})", fi::kWrongVersion},
      {"another genesis", doc("[]", "\"5\"", "\"0x" + std::string(64, 'c') + "\""),
       fi::kOtherNetwork},
      {"upper-case genesis", doc("[]", "\"5\"", "\"0x" + std::string(64, 'A') + "\""),
       fi::kOtherNetwork},
      {"data not an array",
       R"({"metadata":{"interchange_format_version":"5","genesis_validators_root":")" + kGenesis +
           R"("},"data":{}})",
       fi::kNoData},
      {"attestations not an array", doc("{}"), fi::kNoAttestations},
      {"epoch as a number", doc(R"([{"source_epoch":1,"target_epoch":"2"}])"), fi::kBadEpoch},
      {"epoch with a plus", doc(R"([{"source_epoch":"+5","target_epoch":"6"}])"), fi::kBadEpoch},
      {"epoch of 2^64", doc(R"([{"source_epoch":"1","target_epoch":"18446744073709551616"}])"),
       fi::kBadEpoch},
      {"empty epoch", doc(R"([{"source_epoch":"","target_epoch":"6"}])"), fi::kBadEpoch},
      {"missing target", doc(R"([{"source_epoch":"1"}])"), fi::kBadEpoch},
      {"source after target", doc(R"([{"source_epoch":"7","target_epoch":"6"}])"),
       fi::kSourceAfterTarget},
      {"target e + 2", doc(R"([{"source_epoch":"1","target_epoch":"12"}])"), fi::kFutureEpoch},
      {"target e + 1", doc(R"([{"source_epoch":"1","target_epoch":"11"}])"), ""},
      {"largest epoch fits", doc(R"([{"source_epoch":"0","target_epoch":"0"}])"), ""},
      {"only another key",
       doc("[]", "\"5\"", "\"" + kGenesis + "\"", "\"0x" + std::string(96, 'c') + "\""),
       fi::kNothingForKey},
      {"upper-case key",
       doc("[]", "\"5\"", "\"" + kGenesis + "\"", "\"0x" + std::string(96, 'B') + "\""),
       fi::kNothingForKey},
  };
  for (const auto& c : cases) {
    // The chain is at epoch 10 here, so a target of 11 is still taken and 12 is refused.
    auto r = fi::read_votes(c.text, kGenesis, kKey, 10);
    if (c.reason.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error());
    } else {
      // Stops the test if the text was accepted, because the next line reads an error that would
      // not exist.
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.reason) << c.name;
    }
  }
}

TEST(InterchangeRead, TwoElementsForTheKeyBothCount) {
  // Votes of both elements are joined in file order. A signing root that isn't text (the 7) is
  // dropped and its vote kept, since the epochs are what protect. The third element, whose key is
  // a number, is passed over and doesn't spoil the file.
  const std::string text =
      R"({"metadata":{"interchange_format_version":"5","genesis_validators_root":")" + kGenesis +
      R"("},"data":[{"pubkey":")" + kKey +
      R"(","signed_attestations":[{"source_epoch":"1","target_epoch":"2","signing_root":"0xab"}]},)"
      R"({"pubkey":")" +
      kKey +
      R"(","signed_attestations":[{"source_epoch":"2","target_epoch":"3","signing_root":7}]},)"
      R"({"pubkey":5}]})";
  auto r = ffg_interchange::read_votes(text, kGenesis, kKey, 10);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (std::vector<ffg_interchange::Entry>{{1, 2, "0xab"}, {2, 3, ""}}));
}

TEST(InterchangeRead, DeepNestingIsRefusedNotACrash) {
  // The brackets balance, yet the text is refused as not JSON. A parser that calls itself once per
  // level could run out of stack at 100000 levels.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto r = ffg_interchange::read_votes(deep, kGenesis, kKey, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ffg_interchange::kNotJson);
}

// A regtest wallet whose signer is past its watch, with an in-memory mark.
class Interchange : public ::testing::Test {
 protected:
  class Marks final : public FinalityMarkStore {
   public:
    std::optional<FinalityMark> mark;
    bool fail_save = false;
    Result<std::optional<FinalityMark>, WalletError> load() override { return mark; }
    // A failed save leaves the mark as it was.
    Result<void, WalletError> save(const FinalityMark& m) override {
      if (fail_save) return fail(WalletError::damaged("disk full"));
      mark = m;
      return {};
    }
  };

  // Puts the signer straight into its signing state. `marks_` stays empty, so a test starts with
  // no mark unless it sets one.
  void SetUp() override {
    run_sql(db(),
            "UPDATE ffg_signer SET watch_from = 0;"
            "INSERT INTO meta VALUES ('ffg_duties', x'05000000000000000100000000000000')");
  }
  sqlite3* db() { return test::raw_db(w_); }
  std::string genesis_text() {
    return "0x" + hex::encode(wallet_detail::WalletParts::of(w_).genesis.id.view());
  }
  std::string key_text() {
    const FinalityKey k = wallet::bls_vote_key(w_);
    return "0x" + hex::encode(ByteView(k));
  }
  // A file for this wallet's own network and key, so that only the given votes decide whether it
  // is taken.
  std::string file(const std::string& attestations) {
    return R"({"metadata":{"interchange_format_version":"5","genesis_validators_root":")" +
           genesis_text() + R"("},"data":[{"pubkey":")" + key_text() +
           R"(","signed_blocks":[],"signed_attestations":)" + attestations + "}]}";
  }
  // Leaves the slot and the source block at their defaults; two votes differ only in the epochs
  // and the target block passed in.
  static AttestationData vote(std::uint64_t s, std::uint64_t t, std::uint8_t b = 1) {
    AttestationData d;
    d.source_epoch = s;
    d.target_epoch = t;
    d.target_block = filled(b);
    return d;
  }

  // Declared before `w_`, which opens in this directory and has to be destroyed before it.
  WalletDir dir_;
  Wallet w_ = test::restored_wallet(dir_.path());
  Marks marks_;
};

TEST_F(Interchange, ExportOfANewWalletHasOneEmptyEntry) {
  auto text = wallet::export_slashing_protection(w_, marks_);
  ASSERT_TRUE(text);
  const auto j = nlohmann::json::parse(*text);
  EXPECT_EQ(j["metadata"]["interchange_format_version"], "5");
  EXPECT_EQ(j["metadata"]["genesis_validators_root"], genesis_text());
  // With nothing signed the key is still listed, with empty lists, instead of `data` being empty.
  ASSERT_EQ(j["data"].size(), 1u);
  EXPECT_EQ(j["data"][0]["pubkey"], key_text());
  EXPECT_TRUE(j["data"][0]["signed_attestations"].empty());
  EXPECT_TRUE(j["data"][0]["signed_blocks"].empty());
  EXPECT_NE(text->find("\n  \"data\""), std::string::npos);  // two-space indent, sorted keys
  EXPECT_LT(text->find("\"data\""), text->find("\"metadata\""));

  // A mark with no row behind it is exported as a vote of its own, so the bound isn't lost with
  // the file. The mark is target 100, source 99, and the epochs are written as text.
  marks_.mark = FinalityMark{100, 99};
  const auto with_mark = nlohmann::json::parse(*wallet::export_slashing_protection(w_, marks_));
  EXPECT_EQ(with_mark["data"][0]["signed_attestations"],
            nlohmann::json::parse(R"([{"source_epoch":"99","target_epoch":"100"}])"));
}

TEST_F(Interchange, ExportGivesRootsAndAMarkEntryAboveTheRows) {
  const AttestationData v = vote(3, 4);
  ASSERT_TRUE(*wallet::sign_finality_vote(w_, v, 100, marks_));
  // The columns are target, source and data. Together with the signed vote for target 4 this gives
  // one row of each sort: a floor, an import with a root, and an import without one that has a
  // negative source.
  run_sql(db(),
          "INSERT INTO ffg_signed VALUES (2, 1, CAST('floor' AS BLOB));"
          "INSERT INTO ffg_signed VALUES (1, 0, CAST('imported:0xfeed' AS BLOB));"
          "INSERT INTO ffg_signed VALUES (0, -5, CAST('imported:' AS BLOB))");
  marks_.mark = FinalityMark{4, 9};  // source above every row: a mark entry at target 5
  const auto j = nlohmann::json::parse(*wallet::export_slashing_protection(w_, marks_));
  const auto& list = j["data"][0]["signed_attestations"];
  // Four rows and the mark's entry, in order of target: 0, 1, 2, 4 and 5. The negative source
  // comes out as "0", and only the imported root and the real vote carry a signing root.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], nlohmann::json::parse(R"({"source_epoch":"0","target_epoch":"0"})"));
  EXPECT_EQ(list[1]["signing_root"], "0xfeed");
  EXPECT_FALSE(list[2].contains("signing_root"));
  // The root of a real vote is the very message that was signed, worked out here on its own for
  // comparison.
  const Hash256 root =
      ffg::vote_message(w_.params(), wallet_detail::WalletParts::of(w_).genesis.id, v);
  EXPECT_EQ(list[3]["signing_root"], "0x" + hex::encode(root.view()));
  // Target 4 already has a row with source 3, so the mark's source of 9 goes into an extra entry
  // at the next target, 4 + 1 = 5.
  EXPECT_EQ(list[4], nlohmann::json::parse(R"({"source_epoch":"9","target_epoch":"5"})"));
}

TEST_F(Interchange, ExportedFileImportsBackChangingAtMostSources) {
  ASSERT_TRUE(*wallet::sign_finality_vote(w_, vote(3, 4), 100, marks_));
  ASSERT_TRUE(*wallet::sign_finality_vote(w_, vote(4, 6), 100, marks_));
  const auto text = wallet::export_slashing_protection(w_, marks_);
  ASSERT_TRUE(text);
  // The file's highest target is 6, the epoch given here, so it lies within what the chain allows.
  auto r = wallet::import_slashing_protection(w_, *text, 6, marks_);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->highest_target, 6u);
  // The real votes are still stored as they were, so they sign again.
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM ffg_signed WHERE data LIKE 'imported:%'"), 0);
  // A repeat is recognised by its stored vote. Had the import replaced that data with its own
  // text, this vote would be refused as a second one for target 6.
  auto again = wallet::sign_finality_vote(w_, vote(4, 6), 100, marks_);
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
}

TEST_F(Interchange, ImportOnlyRefusesMore) {
  ASSERT_TRUE(*wallet::sign_finality_vote(w_, vote(3, 4), 100, marks_));
  // The first entry is bad (source 5, target 4) and the second is good. The whole file has to be
  // refused, so the good one must not be stored either.
  const std::string text =
      file(R"([{"source_epoch":"5","target_epoch":"4"},)"
           R"({"source_epoch":"5","target_epoch":"8","signing_root":"0x0102"}])");
  auto r = wallet::import_slashing_protection(w_, text, 10, marks_);
  ASSERT_FALSE(r);  // source after target
  EXPECT_EQ(r.error().message(), "signing history: a vote's source is after its target");
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM ffg_signed"), 1);
  EXPECT_EQ(marks_.mark, (FinalityMark{4, 3}));  // nothing written before all entries passed

  // The entry for target 4 has a source of 2, below the stored 3. Taking it over would loosen the
  // bound, so the higher source stays.
  const std::string good =
      file(R"([{"source_epoch":"2","target_epoch":"4"},)"
           R"({"source_epoch":"5","target_epoch":"8","signing_root":"0x0102"}])");
  r = wallet::import_slashing_protection(w_, good, 10, marks_);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->highest_target, 8u);
  EXPECT_EQ(r->rows_changed, 2u);
  // The stored vote for 4 keeps its data and its higher source.
  EXPECT_EQ(count(db(), "SELECT source_epoch FROM ffg_signed WHERE target_epoch = 4"), 3);
  EXPECT_EQ(count(db(),
                  "SELECT COUNT(*) FROM ffg_signed WHERE target_epoch = 8 AND "
                  "CAST(data AS TEXT) = 'imported:0x0102'"),
            1);
  // The highest target and the highest source over all votes: 8 and 5, up from 4 and 3.
  EXPECT_EQ(marks_.mark, (FinalityMark{8, 5}));
  // A vote for the imported target, or below it, is refused; above it signs.
  EXPECT_FALSE(*wallet::sign_finality_vote(w_, vote(5, 8), 100, marks_));
  // Target 9 is high enough, but a source of 4 is below 5: this vote would surround the imported
  // (5, 8).
  EXPECT_FALSE(*wallet::sign_finality_vote(w_, vote(4, 9), 100, marks_));
  EXPECT_TRUE(*wallet::sign_finality_vote(w_, vote(5, 9), 100, marks_));
}

TEST_F(Interchange, ImportedVotesSurviveALostDatabaseThroughTheMark) {
  // Uses the wallet's safety state and not memory, because the signing calls below name no mark
  // store and have to find the imported bound there.
  SafetyStateMark marks(w_);
  auto r = wallet::import_slashing_protection(
      w_, file(R"([{"source_epoch":"7","target_epoch":"9"}])"), 10, marks);
  ASSERT_TRUE(r) << r.error().message();
  // With the rows gone only the mark (target 9, source 7) is left. It refuses target 9 and lets
  // (7, 10) through.
  run_sql(db(), "DELETE FROM ffg_signed");
  EXPECT_FALSE(*wallet::sign_finality_vote(w_, vote(7, 9), 100));
  EXPECT_TRUE(*wallet::sign_finality_vote(w_, vote(7, 10), 100));
}

TEST_F(Interchange, FailedMarkSaveEndsTheImportBeforeAnyRow) {
  marks_.fail_save = true;
  // The mark is saved before the rows, so an import that breaks off in between can leave the
  // signer refusing more, but never rows that the mark doesn't cover.
  auto r = wallet::import_slashing_protection(
      w_, file(R"([{"source_epoch":"7","target_epoch":"9"}])"), 10, marks_);
  ASSERT_FALSE(r);
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM ffg_signed"), 0);
}

// A watch started again once the source moved on carries that source in
// the mark entry one target above the stored vote, and a second time above
// the entry imported back: the saved history then reaches past the chain's
// next epoch, yet it is this wallet's own and loads back. A target past both
// the chain's next epoch and the next after what the wallet holds stays
// refused.
TEST_F(Interchange, AnExportLoadsBackWhereItWasMadeEvenPastTheChainsNextEpoch) {
  const std::uint64_t e = 10;
  ASSERT_TRUE(*wallet::sign_finality_vote(w_, vote(8, 10), e, marks_));
  // The mark's source rises from 8 to 9 while the stored vote for target 10 keeps its 8. The
  // export therefore adds (9, 11), and 11 is the highest target the import below reports.
  ASSERT_TRUE(wallet::start_ffg_watch(w_, 10, 9, false, marks_));
  auto first = wallet::export_slashing_protection(w_, marks_);
  ASSERT_TRUE(first);
  auto r = wallet::import_slashing_protection(w_, *first, e, marks_);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->highest_target, 11u);
  // Raises the source again, to 10, with the mark's target already at 11 from the import. The next
  // export adds (10, 12), one past the chain's next epoch of 11.
  ASSERT_TRUE(wallet::start_ffg_watch(w_, 10, 10, false, marks_));
  const auto second = wallet::export_slashing_protection(w_, marks_);
  ASSERT_TRUE(second);
  EXPECT_EQ(nlohmann::json::parse(*second)["data"][0]["signed_attestations"].back(),
            nlohmann::json::parse(R"({"source_epoch":"10","target_epoch":"12"})"));

  struct Case {
    const char* what;
    std::string text;
    std::uint64_t epoch;
    bool taken;
  };
  // The cases run in order on one wallet and build on each other. The second export brings the
  // highest target to 12, so 13 is the next one allowed whatever the chain's epoch. After that 15
  // is past both 14 and the chain's 11, and is refused; with the chain at 14 it is taken.
  const Case cases[] = {
      {"the export at its own epoch", *second, e, true},
      {"the export while the chain is still behind", *second, 2, true},
      {"the next target after the wallet's highest",
       file(R"([{"source_epoch":"1","target_epoch":"13"}])"), e, true},
      {"a target past that and past the chain's next epoch",
       file(R"([{"source_epoch":"1","target_epoch":"15"}])"), e, false},
      {"a target the chain's next epoch allows",
       file(R"([{"source_epoch":"1","target_epoch":"15"}])"), 14, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Kept so that a refused import can be shown to leave the mark alone.
    const std::optional<FinalityMark> mark_before = marks_.mark;
    auto got = wallet::import_slashing_protection(w_, c.text, c.epoch, marks_);
    if (c.taken) {
      EXPECT_TRUE(got) << got.error().message();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(),
                "signing history: a vote is for an epoch the chain hasn't reached");
      EXPECT_EQ(marks_.mark, mark_before);
    }
  }
  // The last import brought the target to 15. Its source of 1 did not lower the 10 set by the
  // second watch.
  EXPECT_EQ(marks_.mark, (FinalityMark{15, 10}));
}

TEST_F(Interchange, WrongNetworkAndKeyAreRefused) {
  std::string other = file("[]");
  // Only the genesis text is swapped. The key is still the wallet's, so the refusal comes from the
  // network check.
  other.replace(other.find(genesis_text()), genesis_text().size(), "0x" + std::string(64, '0'));
  auto r = wallet::import_slashing_protection(w_, other, 10, marks_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "signing history: from another network");
  r = wallet::import_slashing_protection(w_, "[", 10, marks_);
  EXPECT_EQ(r.error().message(), "signing history: not valid JSON");
  // A file with no votes for the key's entry is taken and changes nothing. No mark may be saved
  // for it, not even one of zeros, so `marks_` stays empty.
  auto empty = wallet::import_slashing_protection(w_, file("[]"), 10, marks_);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, (wallet::ImportedHistory{0, 0}));
  EXPECT_FALSE(marks_.mark);
}

}  // namespace
}  // namespace solvenby
