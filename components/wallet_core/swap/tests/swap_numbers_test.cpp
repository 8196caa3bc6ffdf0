/*
 * Checks how swap numbers are allotted and how keys, secrets and contracts are derived from them.
 * A number must not serve two swaps, so the next one is tracked in the database and in the safety
 * state, and notes seen on chain count as well. Handing out a number goes through these counters,
 * a list of open hand-outs and a daily limit. A restored wallet also jumps ahead once, since its
 * own counters may lag behind numbers already used.
 */
#include "wallet_core/swap/swap_numbers.h"

#include <gtest/gtest.h>

#include "common/hashes.h"
#include "wallet_core/db/row_readers.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::kFastKdf;
using test::kPassword;

// Wallet::create returns a pair, of which the wallet is kept. The move is written out because
// returning a member of a local object would not move it by itself.
Wallet new_wallet(const std::filesystem::path& folder) {
  auto w =
      Wallet::create(folder, Network::regtest, test::test_genesis(), kPassword, kFastKdf, nullptr);
  EXPECT_TRUE(w.has_value()) << (w ? "" : w.error().message());
  return std::move(w->first);
}

sqlite3* db(Wallet& w) {
  return test::raw_db(w);
}

void set_meta(Wallet& w, const char* key, Bytes value) {
  ASSERT_TRUE(w.meta().set(key, ByteView(value.data(), value.size())).has_value());
}

// The tag fills both txid and lock, so rows with different tags stay distinct. Note and MAC are a
// single zero byte: the tests here depend on the counter column and need no note that opens.
void add_note_row(Wallet& w, std::uint32_t counter, std::uint8_t tag) {
  ASSERT_TRUE(rows::run(db(w),
                        "INSERT INTO swap_notes (txid, counter, vout, lock, height, note, mac) "
                        "VALUES (?1, ?2, 0, ?3, 5, x'00', x'00')",
                        {test::filled(tag).view(), counter, test::filled(tag).view()})
                  .has_value());
}

// The hash comes from the wallet's own secret for n, so the deal passes the ownership check for
// that number and fails it for another.
SwapDeal own_deal(Wallet& w, std::uint32_t n) {
  SwapDeal d;
  d.hash = wallet::swap_secret_hash(w, n);
  d.amount = 5'000;
  d.our_timeout = 144;
  d.their_timeout = 72;
  d.their_key = keys::public_key_33(*hd::derive_key(w.keys(), KeyKind::Receive, 0));
  return d;
}

class SwapNumbers : public ::testing::Test {
 protected:
  test::WalletDir dir;
  Wallet w = new_wallet(dir.path());
};

TEST_F(SwapNumbers, DerivedValuesFollowTheNumber) {
  const Secret s = wallet::swap_secret_key(w, 3);
  ASSERT_EQ(s.size(), 32u);
  EXPECT_EQ(wallet::swap_secret_hash(w, 3), hashes::sha256(s.view()));
  EXPECT_NE(wallet::swap_secret_hash(w, 3), wallet::swap_secret_hash(w, 4));
  const auto pub = wallet::swap_public_key(w, 3);
  ASSERT_TRUE(pub.has_value());
  EXPECT_TRUE((*pub)[0] == 2 || (*pub)[0] == 3);
  EXPECT_EQ(*pub, keys::public_key_33(*hd::derive_key(w.keys(), KeyKind::Swap, 3)));

  const SwapDeal deal = own_deal(w, 3);
  const auto c = wallet::swap_contract(w, 3, deal);
  ASSERT_TRUE(c.has_value()) << c.error().message();
  EXPECT_EQ(c->hash, deal.hash);
  // The counterparty claims with the secret, while this wallet's key for the number gets the
  // refund after our_timeout, here 144. Swapping the two key lists would hand the refund to the
  // other side.
  EXPECT_EQ(c->claim_keys, std::vector<PublicKey>{deal.their_key});
  EXPECT_EQ(c->refund_keys, std::vector<PublicKey>{*pub});
  EXPECT_EQ(c->refund_wait, 144u);
  EXPECT_TRUE(c->validate().has_value());
}

TEST_F(SwapNumbers, ContractOfAnInvalidCounterpartyKeyIsTheKeyError) {
  SwapDeal deal = own_deal(w, 1);
  deal.their_key[0] = 0x05;  // no compressed key has this prefix
  const auto c = wallet::swap_contract(w, 1, deal);
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().message(),
            "a hash lock nobody could ever spend: a malformed condition, or too many keys");
}

// Each rejected row breaks one condition and keeps the others valid, so the message shows which
// check refused it. A taker's deal is accepted with a hash this wallet did not derive, while for
// the other side the hash must match the secret of number 7.
TEST_F(SwapNumbers, MaterialChecksRunInOrder) {
  struct Case {
    const char* name;
    std::uint64_t amount;
    bool taker;
    bool other_hash;
    std::uint32_t timeout;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"largest amount", kSwapAmountLimit - 1, false, false, 10, nullptr},
      {"amount 2^48", kSwapAmountLimit, false, false, 10, "that swap amount is too large"},
      {"foreign hash", 1, false, true, 10, "that swap's hash is not this wallet's secret for it"},
      {"taker skips the hash", 1, true, true, 10, nullptr},
      {"no refund wait", 1, false, false, 0, "a swap lock needs a refund wait"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SwapDeal d = own_deal(w, 7);
    d.amount = c.amount;
    d.taker = c.taker;
    d.our_timeout = c.timeout;
    if (c.other_hash) d.hash = test::filled(0x55);
    const auto r = wallet::derive_swap_material(w, 7, d);
    if (c.error == nullptr) {
      EXPECT_TRUE(r.has_value()) << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST_F(SwapNumbers, DatabaseCounterOnlyGrowsAndStaysInRange) {
  EXPECT_EQ(*wallet::swap_next(w), std::nullopt);
  // Raising takes the number just used and stores the one after it: 5 gives 6. The later call with
  // 2 would give 3, which is lower, so the counter stays at 6.
  ASSERT_TRUE(wallet::raise_swap_next(w, 5).has_value());
  EXPECT_EQ(*wallet::swap_next(w), 6u);
  ASSERT_TRUE(wallet::raise_swap_next(w, 2).has_value());
  EXPECT_EQ(*wallet::swap_next(w), 6u);
  // The last usable number is the limit minus one. Using it leaves the counter at the limit
  // itself, meaning that no number is left, and the limit is refused as a number.
  ASSERT_TRUE(wallet::raise_swap_next(w, kSwapNumberLimit - 1).has_value());
  EXPECT_EQ(*wallet::swap_next(w), kSwapNumberLimit);
  const auto r = wallet::raise_swap_next(w, kSwapNumberLimit);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "that swap number is out of range");
  // Stored as 4 bytes little-endian.
  EXPECT_EQ(*w.meta().get("swap_next"), (Bytes{0x00, 0x00, 0x10, 0x00}));
}

TEST_F(SwapNumbers, CounterOfAnotherLengthReadsAsAbsent) {
  // One value is shorter and one longer than the four bytes expected. Neither is read as a partial
  // number; allocation starts from 0 as if nothing were stored.
  for (Bytes v : {Bytes{1, 0, 0}, Bytes{7, 0, 0, 0, 0, 0, 0, 0}}) {
    set_meta(w, "swap_next", v);
    EXPECT_EQ(*wallet::swap_next(w), std::nullopt);
    EXPECT_EQ(*wallet::next_free_swap_number(w), 0u);
  }
}

TEST_F(SwapNumbers, NextFreeNumberCountsNotesOnChain) {
  EXPECT_EQ(*wallet::next_free_swap_number(w), 0u);
  ASSERT_TRUE(wallet::raise_swap_next(w, 6).has_value());
  add_note_row(w, 41, 0xA1);
  add_note_row(w, 3, 0xA2);
  // The highest of all sources wins: the counter stands at 7 and the notes give 42 and 4, so 42 is
  // next. With a note beyond the range the result stops at the limit.
  EXPECT_EQ(*wallet::next_free_swap_number(w), 42u);
  add_note_row(w, kSwapNumberLimit + 9, 0xA3);
  EXPECT_EQ(*wallet::next_free_swap_number(w), kSwapNumberLimit);
}

TEST_F(SwapNumbers, ReservingRaisesBothCounters) {
  ASSERT_TRUE(wallet::reserve_swap_number(w, 9).has_value());
  EXPECT_EQ(*wallet::swap_next(w), 10u);
  EXPECT_EQ(w.safety().state()->swap_next, 10u);
  // Reserving a lower number succeeds but must not pull the safety state's counter back from 10.
  ASSERT_TRUE(wallet::reserve_swap_number(w, 4).has_value());
  EXPECT_EQ(w.safety().state()->swap_next, 10u);
}

TEST_F(SwapNumbers, RevealedSecretMustHashToItsKey) {
  const Secret s = wallet::swap_secret_key(w, 2);
  const Hash256 h = hashes::sha256(s.view());
  // The outer result is a success and the inner value is empty: an unknown secret is no error.
  EXPECT_FALSE(wallet::swap_secret_for_hash(w, h)->has_value());
  // A stored value that does not hash to its key is never returned.
  ASSERT_TRUE(rows::run(db(w), "INSERT INTO swap_secrets (hash, secret) VALUES (?1, ?2)",
                        {h.view(), test::filled(0x33).view()})
                  .has_value());
  EXPECT_FALSE(wallet::swap_secret_for_hash(w, h)->has_value());
  ASSERT_TRUE(rows::run(db(w), "UPDATE swap_secrets SET secret = ?1", {s.view()}).has_value());
  const auto got = wallet::swap_secret_for_hash(w, h);
  ASSERT_TRUE(got->has_value());
  EXPECT_TRUE((*got)->equals(s.view()));
}

TEST_F(SwapNumbers, UsedNumbersAreRefused) {
  const char* used = "that swap number was used before; start the swap again for a new one";
  EXPECT_TRUE(wallet::check_swap_number_unused(w, 1).has_value());
  auto state = *w.safety().state();
  // state is a copy, so the lock takes effect only once it is saved.
  state.lock_swap_number(1);
  ASSERT_TRUE(w.safety().save(state).has_value());
  EXPECT_EQ(wallet::check_swap_number_unused(w, 1).error().message(), used);

  // Revealed on chain, though the safety state does not know it.
  const Secret s = wallet::swap_secret_key(w, 2);
  ASSERT_TRUE(wallet_detail::parts(w).swaps.record_secret(s.view()).has_value());
  EXPECT_EQ(wallet::check_swap_number_unused(w, 2).error().message(), used);

  // A note on chain is the third independent sign of use, after the safety state and a revealed
  // secret. Number 4 has none of them and stays free.
  add_note_row(w, 3, 0xB0);
  EXPECT_EQ(wallet::check_swap_number_unused(w, 3).error().message(), used);
  EXPECT_TRUE(wallet::check_swap_number_unused(w, 4).has_value());
}

TEST_F(SwapNumbers, FloorWithoutRestoreReservesNothing) {
  ASSERT_TRUE(wallet::raise_swap_next(w, 4).has_value());
  EXPECT_EQ(*wallet::ensure_swap_floor(w), 5u);
  // This wallet was created, not restored, so the call reports the database counter and leaves the
  // safety state at 0.
  EXPECT_EQ(w.safety().state()->swap_next, 0u);
  // These little-endian bytes are 0x00100000, equal to kSwapNumberLimit, so there is no number
  // left to give out.
  set_meta(w, "swap_next", {0x00, 0x00, 0x10, 0x00});
  EXPECT_EQ(wallet::ensure_swap_floor(w).error().message(),
            "wallet data is damaged: the wallet's swap counter is out of range");
}

TEST_F(SwapNumbers, HandOutReusesAnOpenSetUpOnce) {
  const auto first = wallet::reserve_swap_keys(w, {});
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(*first, 0u);
  EXPECT_EQ(w.safety().state()->swap_handed_out.size(), 1u);
  EXPECT_EQ(*wallet::swap_next(w), 1u);
  EXPECT_EQ(w.safety().state()->swap_next, 1u);

  // The set-up never locked: offered again, not counted again.
  EXPECT_EQ(*wallet::reserve_swap_keys(w, {}), 0u);
  EXPECT_EQ(w.safety().state()->swap_handed_out.size(), 1u);
  // While the caller still uses it, a new one.
  EXPECT_EQ(*wallet::reserve_swap_keys(w, {0}), 1u);
  EXPECT_EQ(w.safety().state()->swap_handed_out.size(), 2u);
  // An open number revealed on the chain is passed over silently.
  const Secret s = wallet::swap_secret_key(w, 0);
  ASSERT_TRUE(wallet_detail::parts(w).swaps.record_secret(s.view()).has_value());
  // Number 0 is open but its secret is public, and 1 is in use, so neither can be offered and a
  // new number is taken.
  EXPECT_EQ(*wallet::reserve_swap_keys(w, {1}), 2u);
}

TEST_F(SwapNumbers, HandOutsAreLimitedPerDay) {
  std::set<std::uint32_t> in_use;
  for (std::size_t i = 0; i < safety::kMaxSwapsPerDay; ++i) {
    const auto n = wallet::reserve_swap_keys(w, in_use);
    ASSERT_TRUE(n.has_value()) << n.error().message();
    // Without this, the open number 0 would be offered again on each pass, no new hand-out would
    // be counted and the limit would not be reached.
    in_use.insert(*n);
  }
  const auto refused = wallet::reserve_swap_keys(w, in_use);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, WalletError::Kind::Safety);
}

TEST(SwapFloor, RestoreJumpsOnceAfterBothCountersRise) {
  test::WalletDir dir;
  Wallet w = test::restored_wallet(dir.path());
  add_note_row(w, 4, 0xC0);  // a swap the chain knows of
  const auto a = wallet::ensure_swap_floor(w);
  ASSERT_TRUE(a.has_value()) << a.error().message();
  // The note with number 4 makes 5 the next free number, and the jump adds 100. The repeated call
  // below must stay at 105, because swap_floor_set records that the jump was done.
  EXPECT_EQ(*a, 105u);
  EXPECT_EQ(*wallet::swap_next(w), 105u);
  EXPECT_EQ(w.safety().state()->swap_next, 105u);
  EXPECT_TRUE(w.meta().get("swap_floor_set")->has_value());
  EXPECT_EQ(*wallet::ensure_swap_floor(w), 105u);
  EXPECT_EQ(*wallet::reserve_swap_keys(w, {}), 105u);
}

TEST(SwapFloor, JumpOutOfRangeKeepsTheJumpDue) {
  test::WalletDir dir;
  Wallet w = test::restored_wallet(dir.path());
  // The counter becomes the limit minus 49, so adding 100 would pass the limit by 51.
  ASSERT_TRUE(wallet::raise_swap_next(w, kSwapNumberLimit - 50).has_value());
  EXPECT_EQ(wallet::ensure_swap_floor(w).error().message(),
            "wallet data is damaged: the wallet's swap counter is out of range");
  // Not marked done: a later attempt still jumps.
  EXPECT_FALSE(w.meta().get("swap_floor_set")->has_value());
}

}  // namespace
}  // namespace solvenby
