// Reading plans back from the stored plan notes: row order, conflicting
// notes, the ending and ended states, the safety state's ended list, and
// the fallback state built from the notes alone.
#include <gtest/gtest.h>

#include "common/hex.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/inheritance/plans.h"
#include "wallet_core/keys/note_sealing.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

class PlanReader : public ::testing::Test {
 protected:
  void SetUp() override { w_.emplace(test::restored_wallet(dir_.path())); }
  Wallet& w() { return *w_; }

  // A note for the heir key `heir` (a real key: the plan lock needs one).
  PlanNote note(std::uint32_t number, std::uint8_t heir, PlanNoteKind kind = PlanNoteKind::SetUp) {
    PlanNote n;
    n.kind = kind;
    n.plan_number = number;
    n.heir_key = keys::public_key_33(*hd::derive_key(w().keys(), KeyKind::Heir, heir));
    n.heir_key_index = 9;
    n.wait = 100;
    n.start_height = 40;
    return n;
  }
  // Stores the sealed note as the sync would; height < 0 means unconfirmed.
  void store(const PlanNote& n, std::int64_t height) {
    const Secret key = hd::plan_note_key(w().keys());
    auto sealed = plan_note::seal(n, key.view());
    ASSERT_TRUE(sealed);
    const std::string h = height < 0 ? "NULL" : std::to_string(height);
    test::run_sql(test::raw_db(w()),
                  "INSERT INTO plan_notes (note, txid, height) VALUES (x'" +
                      hex::encode(ByteView(sealed->data(), sealed->size())) + "', x'00', " + h +
                      ")");
    w().addresses().forget_plans();
  }
  std::vector<InheritancePlan> plans() {
    auto p = w().addresses().inheritance_plans();
    EXPECT_TRUE(p) << p.error().message();
    return p ? *p : std::vector<InheritancePlan>{};
  }

  test::WalletDir dir_;
  std::optional<Wallet> w_;
};

TEST_F(PlanReader, SealedNotesOpenOnlyUnchangedAndUnderTheirKey) {
  const Secret key = hd::plan_note_key(w().keys());
  const PlanNote n = note(3, 0x44);
  auto sealed = plan_note::seal(n, key.view());
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 79u);
  EXPECT_EQ(plan_note::open(key.view(), ByteView(sealed->data(), sealed->size())), n);
  for (std::size_t i = 0; i < sealed->size(); ++i) {
    auto bent = *sealed;
    bent[i] ^= 0x01;
    EXPECT_FALSE(plan_note::open(key.view(), ByteView(bent.data(), bent.size()))) << i;
  }
  EXPECT_FALSE(plan_note::open(key.view(), ByteView(sealed->data(), 78)));
  // Another network's wallet of the same words has another key.
  test::WalletDir other;
  Wallet testnet = test::restored_wallet(other.path(), Network::testnet);
  const Secret other_key = hd::plan_note_key(testnet.keys());
  EXPECT_FALSE(plan_note::open(other_key.view(), ByteView(sealed->data(), sealed->size())));
}

TEST_F(PlanReader, NoNotesNoPlans) {
  EXPECT_TRUE(plans().empty());
  auto locks = inheritance::inheritance_locks(w());
  ASSERT_TRUE(locks);
  EXPECT_TRUE(locks->empty());
}

TEST_F(PlanReader, TheFirstNoteInRowOrderFixesTheTerms) {
  // An unconfirmed note of another heir sorts after the confirmed one even
  // though it was stored first.
  store(note(0, 0x55), -1);
  store(note(0, 0x44), 12);
  auto p = plans();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].heir_key, note(0, 0x44).heir_key);
  EXPECT_TRUE(p[0].is_on());
  EXPECT_EQ(p[0].heir_index, 9u);
  EXPECT_EQ(p[0].made_at, 40u);
  // An end note with other terms does not end it.
  store(note(0, 0x55, PlanNoteKind::Ended), 13);
  EXPECT_TRUE(plans()[0].is_on());
}

TEST_F(PlanReader, EndingEndedAndTheSafetyList) {
  store(note(0, 0x44), 5);
  store(note(0, 0x44, PlanNoteKind::Ended), -1);
  store(note(1, 0x45), 8);
  store(note(2, 0x46), 9);
  store(note(2, 0x46, PlanNoteKind::Ended), 10);
  auto p = plans();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_TRUE(p[0].ending);
  EXPECT_FALSE(p[0].ended);  // its end is not in a block yet
  EXPECT_TRUE(p[1].is_on());
  EXPECT_TRUE(p[2].ended);

  // A number the safety state lists stays ended without any end note.
  auto s = w().safety().state();
  ASSERT_TRUE(s);
  s->ended_plans = {1};
  ASSERT_TRUE(w().safety().save(*s));
  w().addresses().forget_plans();
  p = plans();
  EXPECT_TRUE(p[1].ended);
  auto ended = inheritance::ended_plan_locks(w());
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->size(), 3u);
}

TEST_F(PlanReader, TheFallbackStateEndsEveryNotedPlan) {
  store(note(4, 0x44), 5);
  store(note(1, 0x45), -1);
  store(note(4, 0x46), 6);
  test::run_sql(test::raw_db(w()),
                "INSERT INTO plan_notes (note, txid, height) VALUES (x'0102', x'00', 3)");
  auto s = inheritance::plan_notes_state(w());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->ended_plans, (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(s->paused_until, UINT64_MAX);
  EXPECT_TRUE(s->pause_from_sync);
}

TEST_F(PlanReader, HeirCodesDrawANewIndexEachTime) {
  auto a = inheritance::heir_code(w());
  auto b = inheritance::heir_code(w());
  ASSERT_TRUE(a && b);
  auto da = inheritance::decode_heir(w().params(), *a);
  auto db = inheritance::decode_heir(w().params(), *b);
  ASSERT_TRUE(da && db);
  EXPECT_LT(da->heir_key_index, 0x80000000u);
  EXPECT_NE(da->heir_key_index, db->heir_key_index);
  auto own = hd::derive_key(w().keys(), KeyKind::Heir, da->heir_key_index);
  ASSERT_TRUE(own);
  EXPECT_EQ(keys::public_key_33(*own), da->heir_key);
}

}  // namespace
}  // namespace solvenby
