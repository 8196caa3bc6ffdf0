// The address book, stake names, labels and the receive addresses handed
// out beyond the current one.
#include <gtest/gtest.h>

#include "consensus/primitives/address.h"
#include "wallet_core/labels/address_book.h"
#include "wallet_core/labels/receive_addresses.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::filled;
using test::run_sql;

// Runs the address book, the labels and the receive functions against a restored wallet on disk.
// Tests reach the state they need by writing rows through db_ with plain SQL, then call the public
// functions and compare the result with addresses derived from the wallet's keys. SetUp must
// create the wallet before it takes the raw handle, and dir_ is declared before w_ so that the
// wallet is destroyed before its directory object.
class Labels : public ::testing::Test {
 protected:
  void SetUp() override {
    w_.emplace(test::restored_wallet(dir_.path()));
    db_ = test::raw_db(*w_);
  }
  Wallet& w() { return *w_; }
  std::string text_of(const Hash256& lock) {
    return *address::encode(w().params().address_prefix, lock);
  }
  // Asks for the derived lock instead of reading the addresses table, so expected values stay
  // right even when a test has altered the stored rows.
  std::string own(KeyKind kind, std::uint32_t i) {
    return text_of(*w().addresses().derived_lock(kind, i));
  }
  // Marks both ends of the range and everything between as handed out. No coin is added, so these
  // addresses count as waiting to be paid.
  void use_receive(std::uint32_t from, std::uint32_t to) {
    run_sql(db_, "UPDATE addresses SET used = 1 WHERE chain = 0 AND idx BETWEEN " +
                     std::to_string(from) + " AND " + std::to_string(to));
  }
  test::WalletDir dir_;
  std::optional<Wallet> w_;
  sqlite3* db_ = nullptr;
};

// Bob is saved before Alice, so the expected order can only come from sorting. The padded address
// and the repeated spaces in the name show that both inputs are cleaned before they are stored and
// returned.
TEST_F(Labels, ContactsSaveListAndRemove) {
  const std::string bob = text_of(filled(0xB0)), alice = text_of(filled(0xA0));
  auto saved = address_book::save_contact(w(), "  " + bob + "\n", "bob   the  builder");
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->address, bob);
  EXPECT_EQ(saved->name, "bob the builder");
  ASSERT_TRUE(address_book::save_contact(w(), alice, "Alice"));
  auto book = address_book::list(w());
  ASSERT_TRUE(book);
  EXPECT_EQ(*book,
            (std::vector<address_book::Contact>{{alice, "Alice"}, {bob, "bob the builder"}}));
  // A damaged lock is left out rather than failing the list.
  run_sql(db_, "INSERT INTO address_book (lock, name) VALUES (x'0102', 'short')");
  EXPECT_EQ(address_book::list(w())->size(), 2u);
  ASSERT_TRUE(address_book::remove_contact(w(), bob));
  // Removing twice must succeed both times, since callers may rely on removal being repeatable.
  ASSERT_TRUE(address_book::remove_contact(w(), bob));  // not there: still fine
  EXPECT_EQ(address_book::list(w())->size(), 1u);
}

TEST_F(Labels, ContactNamesAndRefusals) {
  const std::string addr = text_of(filled(0xC0));
  // The accented letter takes more than one byte in UTF-8, so 40 of them pass only if the limit
  // counts characters and not bytes; the 41st must fail.
  std::string accented40, accented41;
  for (int i = 0; i < 40; ++i) accented40 += "é";
  accented41 = accented40 + "é";
  struct Case {
    std::string address;
    std::string name;
    const char* error;  // nullptr: saved
  };
  const Case cases[] = {
      {addr, accented40, nullptr},
      {addr, accented41, "a name needs 1 to 40 characters"},
      {addr, "   ", "a name needs 1 to 40 characters"},
      {addr, "", "a name needs 1 to 40 characters"},
      {"not an address", "x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = address_book::save_contact(w(), c.address, c.name);
    // The address decides first: for the row with the bad address the null error text is not read,
    // and only the error kind is compared.
    if (c.address != addr) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, WalletError::Kind::Address);
    } else if (c.error == nullptr) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
  // Another network's address is refused with the address error.
  auto other = address_book::save_contact(
      w(), *address::encode(NetworkParams::of(Network::mainnet).address_prefix, filled(1)), "x");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind, WalletError::Kind::Address);
}

// The recursive query stops at i = 1000, which fills the book exactly to its limit. Each lock is a
// 32-byte random blob, so the fixed lock saved next is a new contact and must be refused.
TEST_F(Labels, FullBookRefusesOnlyNewContacts) {
  run_sql(db_,
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
          "INSERT INTO address_book (lock, name) SELECT randomblob(32), 'p' || i FROM n");
  auto full = address_book::save_contact(w(), text_of(filled(0xD0)), "new");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "the address book is full (1000 people); remove someone first");
  auto st = sql::prepare(db_, "SELECT lock FROM address_book LIMIT 1");
  ASSERT_TRUE(*st->step());
  const Hash256 existing = Hash256::from(*st->blob(0));
  // Saving a lock that is already stored is a rename. It adds no row, so the limit must not stop
  // it.
  EXPECT_TRUE(address_book::save_contact(w(), text_of(existing), "renamed"));
}

TEST_F(Labels, StakeNames) {
  const std::string txid(64, 'a');
  // The name goes in through SQL with its extra spaces, past any check on saving, so the clean
  // result below shows that names are also tidied when read.
  run_sql(db_, "INSERT INTO stake_names (txid, name) VALUES ('" + txid + "', '  my  stake ')");
  // The row holds lower-case digits; upper-case digits and an output index must still find it.
  EXPECT_EQ(*address_book::stake_name(w(), std::string(64, 'A') + ":3"), "my stake");
  // An id of 63 digits does not parse, while 64 digits of b parse but match no row. Both give an
  // empty value and not an error.
  EXPECT_EQ(*address_book::stake_name(w(), std::string(63, 'a')), std::nullopt);
  EXPECT_EQ(*address_book::stake_name(w(), std::string(64, 'b')), std::nullopt);
  run_sql(db_, "UPDATE stake_names SET name = x'00'");
  EXPECT_FALSE(address_book::stake_name(w(), txid));  // a BLOB where a text belongs
}

TEST_F(Labels, AddressLabels) {
  const std::string r3 = own(KeyKind::Receive, 3);
  ASSERT_TRUE(address_book::set_address_label(w(), r3, "rent"));
  ASSERT_TRUE(address_book::set_address_label(w(), r3, "rent  2"));
  // Counting by the new text shows the second label was stored with its spaces collapsed. The zero
  // count after clearing shows that no separate row for the first label was left behind.
  EXPECT_EQ(test::count(db_, "SELECT COUNT(*) FROM address_labels WHERE label = 'rent 2'"), 1);
  ASSERT_TRUE(address_book::set_address_label(w(), r3, " "));
  EXPECT_EQ(test::count(db_, "SELECT COUNT(*) FROM address_labels"), 0);
  EXPECT_TRUE(address_book::set_address_label(w(), r3, ""));  // nothing to remove

  auto change = address_book::set_address_label(w(), own(KeyKind::Change, 0), "x");
  ASSERT_FALSE(change);
  EXPECT_EQ(change.error().message(), "that address does not belong to this wallet");
  auto foreign = address_book::set_address_label(w(), text_of(filled(7)), "x");
  EXPECT_EQ(foreign.error().kind, WalletError::Kind::NotOurAddress);

  // A stored row whose lock is not this wallet's key at that index.
  const Hash256 r4 = *w().addresses().derived_lock(KeyKind::Receive, 4);
  // Row 4 has to go first: with it in place the lock would still be found at its right index.
  // Afterwards the lock is stored only at index 5, where the wallet's key gives a different one.
  run_sql(db_, "DELETE FROM addresses WHERE chain = 0 AND idx = 4");
  auto st = sql::prepare(db_, "UPDATE addresses SET lock = ?1 WHERE chain = 0 AND idx = 5");
  ASSERT_TRUE(st->bind(1, r4.view()));
  ASSERT_TRUE(st->run());
  auto tampered = address_book::set_address_label(w(), text_of(r4), "x");
  ASSERT_FALSE(tampered);
  EXPECT_EQ(tampered.error().message(),
            "wallet data is damaged: a stored address does not match this wallet's keys");
}

// Index 0 is current in a fresh wallet, so the new address is index 1. The list runs from the
// highest index down: index 1 with its label, then index 0, still unused but listed because it is
// current.
TEST_F(Labels, NewAddressAndOwnList) {
  auto fresh = receive::new_address(w(), "shop");
  ASSERT_TRUE(fresh) << fresh.error().message();
  EXPECT_EQ(*fresh, own(KeyKind::Receive, 1));
  auto list = receive::own_addresses(w());
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (receive::OwnAddress{own(KeyKind::Receive, 1), "shop", false, false}));
  EXPECT_EQ((*list)[1], (receive::OwnAddress{own(KeyKind::Receive, 0), std::nullopt, false, true}));
  // The gap follows the handed-out address.
  EXPECT_EQ(test::count(db_, "SELECT MAX(idx) FROM addresses WHERE chain = 0"), 21);

  auto long_label = receive::new_address(w(), std::string(41, 'x'));
  EXPECT_EQ(long_label.error().message(), "a name needs 1 to 40 characters");
}

// Indexes 1 to 10 are used without a coin, which is exactly the limit of ten, so the next request
// must be refused even though index 0 is still unused.
TEST_F(Labels, TenUnpaidStopNewAddresses) {
  use_receive(1, 10);
  auto refused = receive::new_address(w(), "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "10 of your addresses are still waiting to be paid; use one of those first");
  // A coin at the highest one makes the lower ones no longer unpaid.
  test::insert_coin(
      db_, test::coin(filled(0xE0), 0,
                      test::payment(5, *w().addresses().derived_lock(KeyKind::Receive, 10))));
  EXPECT_TRUE(receive::new_address(w(), ""));
}

TEST_F(Labels, PaymentRequestsRotate) {
  // Nine is one below the limit, so the request takes the fresh-address branch and marks index 0
  // used. That makes ten, and later requests rotate.
  use_receive(1, 9);  // nine unpaid: the current address is handed out
  auto first = receive::request_payment_address(w());
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->address, own(KeyKind::Receive, 0));
  EXPECT_FALSE(first->plan);
  EXPECT_EQ(test::count(db_, "SELECT used FROM addresses WHERE chain = 0 AND idx = 0"), 1);

  // Now ten unpaid (0..9), three labelled: the rotation runs over the other
  // seven, from the stored turn, wrapping round.
  for (std::uint32_t i : {2u, 4u, 6u})
    ASSERT_TRUE(address_book::set_address_label(w(), own(KeyKind::Receive, i), "l"));
  ASSERT_TRUE(w().meta().set_u64("request_turn", 5));
  // The candidates are 0, 1, 3, 5, 7, 8 and 9. Turn 5 gives position 5, which is index 8, and turn
  // 6 gives index 9; turns 7, 8 and 9 wrap to positions 0, 1 and 2, which are indexes 0, 1 and 3.
  const std::uint32_t expected[] = {8, 9, 0, 1, 3};
  for (std::uint32_t idx : expected) {
    auto r = receive::request_payment_address(w());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->address, own(KeyKind::Receive, idx));
  }
  // Five requests move the stored turn from 5 to 10; the counter itself is not reduced by the
  // number of candidates.
  EXPECT_EQ(*w().meta().u64("request_turn"), 10u);

  // With all ten labelled no candidate is left, so the request must fail and not fall back to a
  // labelled address.
  for (std::uint32_t i = 0; i < 10; ++i)
    ASSERT_TRUE(address_book::set_address_label(w(), own(KeyKind::Receive, i), "l"));
  auto none = receive::request_payment_address(w());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, WalletError::Kind::WaitingAddresses);
}

TEST_F(Labels, PlanAddressTakesEverything) {
  auto heir = hd::derive_key(w().keys(), KeyKind::Heir, 0);
  InheritancePlan plan;
  plan.number = 1;
  plan.wait = 100;
  plan.heir_key = keys::public_key_33(*heir);
  plan.confirmed = true;
  // The reader stands in for stored plans and holds its own copy of the plan. The same plan gives
  // the expected lock below, so the test checks which address is chosen, not how a plan's lock is
  // built.
  w().addresses().set_plan_reader(
      [plan](Wallet&) -> Result<std::vector<InheritancePlan>, WalletError> {
        return std::vector<InheritancePlan>{plan};
      });
  auto r = receive::request_payment_address(w());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->plan);
  EXPECT_EQ(r->address, text_of(*w().addresses().lock_for(plan)));
  auto fresh = receive::new_address(w(), "");
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error().kind, WalletError::Kind::PlanAddressOnly);
}

TEST_F(Labels, ReceivingNeedsConfirmedPhrase) {
  // Overwrites the confirmation with a single zero byte. All three calls must then fail with the
  // same sentence, the listing included, although it hands out nothing new.
  run_sql(db_, "UPDATE meta SET value = x'00' WHERE key = 'backup_confirmed'");
  const char* sentence = "confirm your recovery phrase before receiving money";
  EXPECT_EQ(receive::new_address(w(), "").error().message(), sentence);
  EXPECT_EQ(receive::own_addresses(w()).error().message(), sentence);
  EXPECT_EQ(receive::request_payment_address(w()).error().message(), sentence);
}

TEST_F(Labels, PositionOfAnOwnAddress) {
  auto change = receive::decode_address_text(w(), " " + own(KeyKind::Change, 2) + "\t");
  ASSERT_TRUE(change) << change.error().message();
  EXPECT_TRUE(change->change);
  EXPECT_EQ(change->index, 2u);
  auto recv = receive::decode_address_text(w(), own(KeyKind::Receive, 5));
  ASSERT_TRUE(recv);
  EXPECT_FALSE(recv->change);
  EXPECT_EQ(recv->index, 5u);
  const Hash256 stake_lock = *w().addresses().derived_lock(KeyKind::Stake, 0);
  // The stake lock is stored under chain 2 so that the lookup finds it. The refusal therefore
  // comes from the chain check and not from a missing row.
  auto st = sql::prepare(db_, "INSERT INTO addresses (chain, idx, lock) VALUES (2, 0, ?1)");
  ASSERT_TRUE(st->bind(1, stake_lock.view()));
  ASSERT_TRUE(st->run());
  EXPECT_EQ(receive::decode_address_text(w(), text_of(stake_lock)).error().message(),
            "that address does not belong to this wallet");
  // Text that does not decode must give the Address error, distinct from a valid address that is
  // not the wallet's.
  EXPECT_EQ(receive::decode_address_text(w(), "junk").error().kind, WalletError::Kind::Address);
}

}  // namespace
}  // namespace solvenby
