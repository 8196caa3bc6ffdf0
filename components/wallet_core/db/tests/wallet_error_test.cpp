/*
 * Checks the text that WalletError::message() gives for errors built through its factory
 * functions. One helper builds a list of errors that have a sentence of their own, and a test runs
 * that list through a check of form and of uniqueness. Other tests cover what is handed in:
 * amounts, details, a caller's text and errors wrapped from other areas must come out in the
 * message. The rest fix some sentences word for word and try reason numbers beyond the known
 * range. No wallet is opened and no state is shared, so the tests can run in any order.
 */
#include "wallet_core/db/wallet_error.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace solvenby {
namespace {

using K = WalletError::Kind;

// The wallet's own sentences start in lower case (or with a number); the one made of several full
// sentences (OlderCopy) is the only one ending in a period.
void expect_own_sentence(const WalletError& e) {
  const std::string text = e.message();
  // An assertion, because front() and back() below are undefined on an empty string. It returns
  // from this helper alone, so the caller still goes on to its next error.
  ASSERT_FALSE(text.empty()) << static_cast<int>(e.kind);
  // The cast is needed because isupper is undefined for a negative char, which a byte outside
  // ASCII can be.
  EXPECT_FALSE(std::isupper(static_cast<unsigned char>(text.front()))) << text;
  // Compares two truths, so it fails both ways: for a period on another kind, and for an OlderCopy
  // text without one.
  EXPECT_EQ(text.back() == '.', e.kind == K::OlderCopy) << text;
}

// One error of every kind with a sentence of its own, reasons included.
std::vector<WalletError> own_sentences() {
  // Errors that need a value or a text go through their own factories. The two file errors share a
  // kind, yet have to read differently to get past the uniqueness check.
  std::vector<WalletError> all = {
      WalletError::not_enough_money(150000000, 200010000),
      WalletError::database(SqliteError{1, "no such table: coins"}),
      WalletError::file(SealedFileError::damaged("swaps.sealed")),
      WalletError::file(SealedFileError::io("disk full")),
      WalletError::network("timed out"),
      WalletError::damaged("address lock has the wrong length"),
      WalletError::bad_chain_data("header chain broken"),
      WalletError::stake_too_small(1000000000),
      WalletError::too_many_small_coins(123456789),
  };
  for (K k : {K::NoWallet, K::PhraseNotConfirmed, K::ZeroAmount, K::StakeNotFound, K::OlderCopy,
              K::NotOurAddress, K::NameLength, K::AddressBookFull, K::WaitingAddresses,
              K::PlanAddressOnly, K::FeeRateOutOfRange, K::CoinNotSpendable, K::DuplicateCoin,
              K::TooManyCoins, K::NothingToCombine, K::DroppedPaymentPending}) {
    all.push_back(WalletError::of(k));
  }
  // These loops stop at the last known reason of each kind. One step further would repeat the last
  // sentence and fail the uniqueness check.
  for (std::uint8_t r = 0; r < 4; ++r) all.push_back(WalletError::sign_message(r));
  for (std::uint8_t r = 0; r < 3; ++r) all.push_back(WalletError::family_names(r));
  for (std::uint8_t r = 0; r < 3; ++r) all.push_back(WalletError::inheritance_code(r));
  return all;
}

TEST(WalletError, EveryOwnSentenceIsOfTheFormAndTellsItsCaseApart) {
  std::set<std::string> seen;
  for (const WalletError& e : own_sentences()) {
    // Adds the kind's number to a failure inside the helper, whose own position in the source is
    // the same for the whole list.
    SCOPED_TRACE(static_cast<int>(e.kind));
    expect_own_sentence(e);
    // insert() gives false in `second` when the set already holds the text, so of two errors that
    // read alike the later one fails.
    EXPECT_TRUE(seen.insert(e.message()).second) << "shared: " << e.message();
  }
}

TEST(WalletError, PassedInValuesAppearInTheText) {
  struct Case {
    WalletError error;
    // Pieces that must each occur somewhere in the message; the words around them are left free
    // here.
    std::vector<std::string> shows;
  };
  // Amounts print with eight decimals, so 150000000 becomes 1.50000000 and 123456789 becomes
  // 1.23456789.
  const Case cases[] = {
      {WalletError::not_enough_money(150000000, 200010000), {"1.50000000", "2.00010000"}},
      {WalletError::stake_too_small(1000000000), {"10.00000000"}},
      {WalletError::too_many_small_coins(123456789), {"1.23456789"}},
      {WalletError::database(SqliteError{1, "no such table: coins"}), {"no such table: coins"}},
      {WalletError::file(SealedFileError::damaged("swaps.sealed")), {"swaps.sealed"}},
      {WalletError::file(SealedFileError::io("disk full")), {"disk full"}},
      {WalletError::network("timed out"), {"timed out"}},
      {WalletError::damaged("address lock has the wrong length"),
       {"address lock has the wrong length"}},
      {WalletError::damaged(DecodeError::unexpected_end()),
       {DecodeError::unexpected_end().message()}},
      {WalletError::bad_chain_data("header chain broken"), {"header chain broken"}},
  };
  for (const auto& c : cases) {
    for (const std::string& v : c.shows) {
      EXPECT_NE(c.error.message().find(v), std::string::npos)
          << c.error.message() << " lacks " << v;
    }
  }
}

// Kinds that carry another area's error or a caller's text show it unchanged.
TEST(WalletError, CarriedTextsAreShownAsTheyAre) {
  // This text starts with a capital and ends in a period, which the wallet's own sentences may not
  // do: carried texts are not held to that form.
  const std::string helper = "The commission is a percent from 0 to 10, like 5 or 2.5.";
  EXPECT_EQ(WalletError::with_text(K::Helper, helper).message(), helper);
  for (K k : {K::Format, K::Family, K::Inheritance, K::Swap, K::Bitcoin, K::Solana, K::Ethereum,
              K::Monero, K::Staking}) {
    EXPECT_EQ(WalletError::with_text(k, "some text").message(), "some text");
  }
  // The wrapped errors are compared with their own message(), so a new wording in their area needs
  // no change here.
  const SafetyError limit = SafetyError::over_limit(1250000000);
  EXPECT_EQ(WalletError::safety(limit).message(), limit.message());
  const AddressError address = AddressError::unsupported_version(1);
  EXPECT_EQ(WalletError::address(address).message(), address.message());
  const KeystoreError exists = KeystoreError::of(KeystoreError::Kind::AlreadyExists);
  EXPECT_EQ(WalletError::keystore(exists).message(), exists.message());
}

// A reason past the known ones shows the last sentence of its kind, not
// nothing.
TEST(WalletError, UnknownReasonShowsTheLastSentence) {
  // Compares with the highest known reason instead of a fixed wording: 200 has to read like 2
  // here, and below 9 reads like 3 or like 2.
  EXPECT_EQ(WalletError::inheritance_code(200).message(),
            WalletError::inheritance_code(2).message());
  EXPECT_EQ(WalletError::sign_message(9).message(), WalletError::sign_message(3).message());
  EXPECT_EQ(WalletError::family_names(9).message(), WalletError::family_names(2).message());
}

// Sentences that carry amounts in the wallet's coin format or send the user
// to a screen or to the recovery words stay word for word.
TEST(WalletError, SentencesUsersActOnAreExact) {
  // The last two numbers of the longer form are money on its way in and change coming back. With
  // 250000000 and 0 the first clause shows, with 0 and 349999036 the second, and with both they
  // are joined and end in "them". The short form shows neither.
  const std::pair<WalletError, const char*> cases[] = {
      {WalletError::not_enough_money(150000000, 200010000),
       "not enough money: you can spend 1.50000000, but this needs 2.00010000 including the fee"},
      // What no block holds yet is told with when it can be spent.
      {WalletError::not_enough_money(0, 100010000, 250000000, 0),
       "not enough money: you can spend 0.00000000, but this needs 1.00010000 including the fee; "
       "2.50000000 on its way to you can be spent once a block holds it"},
      {WalletError::not_enough_money(0, 100010000, 0, 349999036),
       "not enough money: you can spend 0.00000000, but this needs 1.00010000 including the fee; "
       "3.49999036 of change coming back from your payment can be spent once a block holds that "
       "payment"},
      {WalletError::not_enough_money(0, 100010000, 250000000, 349999036),
       "not enough money: you can spend 0.00000000, but this needs 1.00010000 including the fee; "
       "2.50000000 on its way to you and 3.49999036 of change coming back from your payment can "
       "be spent once a block holds them"},
      {WalletError::too_many_small_coins(123456789),
       "your money is spread over too many small coins for one transaction (at most 500 fit), so "
       "up to 1.23456789 can be used now; to use it all, first combine small coins on the Send "
       "money screen"},
      {WalletError::of(K::OlderCopy),
       "this wallet's files are an older copy, from before its history was encrypted on this "
       "computer, so they can't be trusted. Nothing was changed. To use this wallet here, restore "
       "it from its recovery words."},
      {WalletError::inheritance_code(2), "that code is from a newer version of Solvenby"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

TEST(WalletError, WrappedErrorsStayWhole) {
  const auto e = WalletError::keystore(KeystoreError::malformed("bad hex"));
  const auto* k = std::get_if<KeystoreError>(&e.wrapped);
  // get_if gives null when `wrapped` holds another type, so the test stops before the dereferences
  // below.
  ASSERT_NE(k, nullptr);
  // The detail has to stay reachable as a field, not just as part of the message.
  EXPECT_EQ(k->detail, "bad hex");
  EXPECT_EQ(e.message(), k->message());
}

}  // namespace
}  // namespace solvenby
