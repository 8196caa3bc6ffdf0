#include "wallet_core/db/wallet_error.h"

#include <gtest/gtest.h>

namespace solvenby {
namespace {

using K = WalletError::Kind;

TEST(WalletError, SentencesOfTheTable) {
  struct Case {
    WalletError error;
    std::string text;
  };
  const Case cases[] = {
      {WalletError::not_enough_money(150000000, 200010000),
       "not enough money: you can spend 1.50000000, but this needs 2.00010000 including the fee"},
      {WalletError::database(SqliteError{1, "no such table: coins"}),
       "wallet database error: no such table: coins"},
      {WalletError::file(SealedFileError::damaged("swaps.sealed")),
       "the file swaps.sealed is damaged or isn't this wallet's"},
      {WalletError::file(SealedFileError::io("disk full")), "could not read or write disk full"},
      {WalletError::of(K::TooManyCoins), "choose at most 500 coins for one payment"},
      {WalletError::too_many_small_coins(123456789),
       "your money is spread over too many small coins for one transaction (at most 500 fit), so "
       "up to 1.23456789 can be used now; to use it all, first combine small coins on the Send "
       "money screen"},
      {WalletError::damaged("address lock has the wrong length"),
       "wallet data is damaged: address lock has the wrong length"},
      {WalletError::damaged(DecodeError::unexpected_end()),
       "wallet data is damaged: unexpected end of input"},
      {WalletError::network("timed out"), "could not reach the network: timed out"},
      {WalletError::bad_chain_data("header chain broken"),
       "the chain data received does not check out (header chain broken); not using it"},
      {WalletError::stake_too_small(1000000000),
       "the smallest amount you can stake is 10.00000000"},
      {WalletError::of(K::NoWallet), "no wallet exists in this folder yet"},
      {WalletError::of(K::NameLength), "a name needs 1 to 40 characters"},
      {WalletError::of(K::AddressBookFull),
       "the address book is full (1000 people); remove someone first"},
      {WalletError::of(K::WaitingAddresses),
       "10 of your addresses are still waiting to be paid; use one of those first"},
      {WalletError::of(K::FeeRateOutOfRange),
       "the fee must be between 1 and 1000 base units per byte"},
      {WalletError::sign_message(2),
       "this looks like a transaction. This tool only signs words you wrote yourself, never "
       "transactions"},
      {WalletError::family_names(1), "give each person a different name"},
      {WalletError::inheritance_code(2), "that code is from a newer version of Solvenby"},
      {WalletError::inheritance_code(200), "that code is from a newer version of Solvenby"},
      {WalletError::with_text(K::Helper,
                              "The commission is a percent from 0 to 10, like 5 or 2.5."),
       "The commission is a percent from 0 to 10, like 5 or 2.5."},
      {WalletError::safety(SafetyError::over_limit(1250000000)),
       "this would go over your sending limit; you can still send 12.50000000 in the next 24 "
       "hours"},
      {WalletError::address(AddressError::unsupported_version(1)),
       AddressError::unsupported_version(1).message()},
      {WalletError::keystore(KeystoreError::of(KeystoreError::Kind::AlreadyExists)),
       KeystoreError::of(KeystoreError::Kind::AlreadyExists).message()},
      {WalletError::of(K::OlderCopy),
       "this wallet's files are an older copy, from before its history was encrypted on this "
       "computer, so they can't be trusted. Nothing was changed. To use this wallet here, restore "
       "it from its recovery words."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(WalletError, WrappedErrorsStayWhole) {
  const auto e = WalletError::keystore(KeystoreError::malformed("bad hex"));
  const auto* k = std::get_if<KeystoreError>(&e.wrapped);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->detail, "bad hex");
  EXPECT_EQ(e.message(), k->message());
}

}  // namespace
}  // namespace solvenby
