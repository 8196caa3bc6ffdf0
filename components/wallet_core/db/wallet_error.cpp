/*
 * Builds the wallet's error values and turns each into the sentence shown to the user. The
 * factories set the kind together with the fields that kind needs: a wrapped error from another
 * area, a text, amounts or a reason number. message() later switches on the kind and reads just
 * those fields, so a factory and its case must agree on which field holds what. Nothing is
 * formatted until message() is called, and no state is shared between errors.
 */
#include "wallet_core/db/wallet_error.h"

#include <fmt/core.h>

namespace solvenby {
namespace {

// Splits base units at 100,000,000 per coin and pads the remainder to eight digits, so 150000000
// gives "1.50000000" and 5 gives "0.00000005". Without the padding, 5 units would read as "0.5".
// Integer arithmetic keeps every digit exact.
std::string coins_text(std::uint64_t units) {
  return fmt::format("{}.{:08}", units / 100'000'000, units % 100'000'000);
}

// Every small reason list is indexed by a byte from outside; an index past
// the end shows the last sentence rather than reading out of bounds.
std::string_view pick(std::initializer_list<std::string_view> list, std::uint8_t i) {
  // The list must hold at least one sentence, because n - 1 is the fallback index. With four
  // sentences, i = 3 and i = 200 both give the fourth.
  const std::size_t n = list.size();
  return *(list.begin() + (i < n ? i : n - 1));
}

}  // namespace

// The base of the other factories here: fields not set afterwards keep their defaults (zero
// amounts, empty text, no wrapped error).
WalletError WalletError::of(Kind k) {
  WalletError e;
  e.kind = k;
  return e;
}

WalletError WalletError::with_text(Kind k, std::string t) {
  WalletError e = of(k);
  e.text = std::move(t);
  return e;
}

// message() reads the text alone and never the phrase, so the two must say the same thing.
WalletError WalletError::worded(Kind k, std::string t, Phrase phrase) {
  WalletError e = with_text(k, std::move(t));
  e.phrase = std::move(phrase);
  return e;
}

// Kind and wrapped alternative are set together here and in the factories below, since message()
// takes its words from whichever alternative is held.
WalletError WalletError::keystore(KeystoreError x) {
  WalletError e = of(Kind::Keystore);
  e.wrapped = std::move(x);
  return e;
}
WalletError WalletError::key(KeyError x) {
  WalletError e = of(Kind::Key);
  e.wrapped = x;
  return e;
}
WalletError WalletError::address(AddressError x) {
  WalletError e = of(Kind::Address);
  e.wrapped = std::move(x);
  return e;
}
WalletError WalletError::database(SqliteError x) {
  WalletError e = of(Kind::Database);
  e.wrapped = std::move(x);
  return e;
}
WalletError WalletError::safety(SafetyError x) {
  WalletError e = of(Kind::Safety);
  e.wrapped = std::move(x);
  return e;
}
WalletError WalletError::backup(Slip39Error x) {
  WalletError e = of(Kind::Backup);
  e.wrapped = x;
  return e;
}
WalletError WalletError::file(SealedFileError x) {
  WalletError e = of(Kind::File);
  e.wrapped = std::move(x);
  return e;
}
// Keeps a view, not a copy: the characters must outlive this error and every copy of it, as a
// string literal does.
WalletError WalletError::bad_chain_data(std::string_view c) {
  WalletError e = of(Kind::BadChainData);
  e.constant = c;
  return e;
}
// The two amounts still on their way don't count towards `spendable`; a zero leaves its clause out
// of the sentence.
WalletError WalletError::not_enough_money(std::uint64_t spendable, std::uint64_t needed,
                                          std::uint64_t arriving, std::uint64_t coming_back) {
  WalletError e = of(Kind::NotEnoughMoney);
  e.first = spendable;
  e.second = needed;
  e.arriving = arriving;
  e.coming_back = coming_back;
  return e;
}
WalletError WalletError::stake_too_small(std::uint64_t smallest) {
  WalletError e = of(Kind::StakeTooSmall);
  e.first = smallest;
  return e;
}
// Shares `first` with the spendable amount and the smallest stake; the kind alone tells which one
// it holds.
WalletError WalletError::too_many_small_coins(std::uint64_t usable_now) {
  WalletError e = of(Kind::TooManySmallCoins);
  e.first = usable_now;
  return e;
}
// The reason is stored unchecked here and in the two factories below; pick() bounds it when the
// sentence is made.
WalletError WalletError::sign_message(std::uint8_t r) {
  WalletError e = of(Kind::SignMessage);
  e.reason = r;
  return e;
}
WalletError WalletError::family_names(std::uint8_t r) {
  WalletError e = of(Kind::FamilyNames);
  e.reason = r;
  return e;
}
WalletError WalletError::inheritance_code(std::uint8_t r) {
  WalletError e = of(Kind::InheritanceCode);
  e.reason = r;
  return e;
}

std::string WalletError::message() const {
  auto wrapped_text = [this]() -> std::string {
    return std::visit(
        [](const auto& w) -> std::string {
          // The visitor is compiled for every alternative, and std::monostate has no message(), so
          // it needs its own branch. An error with nothing wrapped gives an empty string.
          if constexpr (std::is_same_v<std::decay_t<decltype(w)>, std::monostate>) {
            return {};
          } else {
            return std::string(w.message());
          }
        },
        wrapped);
  };
  // There is no default case, so a compiler that checks switches over enums can point out a kind
  // added without a sentence.
  switch (kind) {
    case Kind::Keystore:
    case Kind::Key:
    case Kind::Address:
    case Kind::Safety:
    case Kind::Backup:
      return wrapped_text();
    case Kind::Database:
      return "wallet database error: " + wrapped_text();
    case Kind::File: {
      const auto* f = std::get_if<SealedFileError>(&wrapped);
      // get_if gives null when another alternative is held, as in a File error made with of()
      // alone, so the pointer is checked before use.
      if (f == nullptr) return "could not read or write ";
      if (f->kind == SealedFileError::Kind::Damaged)
        return "the file " + f->text + " is damaged or isn't this wallet's";
      return "could not read or write " + f->text;
    }
    case Kind::Network:
      return "could not reach the network: " + text;
    case Kind::NoWallet:
      return "no wallet exists in this folder yet";
    case Kind::PhraseNotConfirmed:
      return "confirm your recovery phrase before receiving money";
    case Kind::ZeroAmount:
      return "the amount must be more than zero";
    case Kind::NotEnoughMoney: {
      std::string out = fmt::format("not enough money: you can spend {}, but this needs {} including the fee",
                                    coins_text(first), coins_text(second));
      // Both amounts are tested first, because either single test below would also match and drop
      // the other amount. With 50000000 arriving and nothing coming back, the second test adds
      // "0.50000000 on its way to you".
      if (arriving != 0 && coming_back != 0)
        return out + fmt::format("; {} on its way to you and {} of change coming back from your payment can be "
                                 "spent once a block holds them",
                                 coins_text(arriving), coins_text(coming_back));
      if (arriving != 0)
        return out + fmt::format("; {} on its way to you can be spent once a block holds it", coins_text(arriving));
      if (coming_back != 0)
        return out + fmt::format("; {} of change coming back from your payment can be spent once a block holds "
                                 "that payment",
                                 coins_text(coming_back));
      return out;
    }
    case Kind::StakeTooSmall:
      return "the smallest amount you can stake is " + coins_text(first);
    case Kind::StakeNotFound:
      return "that stake was not found, or is already being unlocked";
    case Kind::BadChainData:
      return fmt::format("the chain data received does not check out ({}); not using it", constant);
    // Damaged is also the default kind, so a default-constructed WalletError reads as this
    // sentence with no detail.
    case Kind::Damaged:
      return "wallet data is damaged: " + text;
    case Kind::OlderCopy:
      return "this wallet's files are an older copy, from before its history was encrypted on "
             "this computer, so they can't be trusted. Nothing was changed. To use this wallet "
             "here, restore it from its recovery words.";
    // The order of the sentences is the meaning of the reason numbers: 0 is an empty message, 3 an
    // approval request. Reordering them changes what existing callers report.
    case Kind::SignMessage:
      return std::string(
          pick({"write a message to sign", "a message can be at most 1,000 characters",
                "this looks like a transaction. This tool only signs words you "
                "wrote yourself, never transactions",
                "this looks like an approval request (EIP-712). This tool only "
                "signs words you wrote yourself"},
               reason));
    case Kind::NotOurAddress:
      return "that address does not belong to this wallet";
    case Kind::NameLength:
      return "a name needs 1 to 40 characters";
    case Kind::AddressBookFull:
      return "the address book is full (1000 people); remove someone first";
    case Kind::WaitingAddresses:
      return "10 of your addresses are still waiting to be paid; use one of those first";
    case Kind::PlanAddressOnly:
      return "while an inheritance plan is on, payments to you all go to the plan's one address";
    case Kind::FeeRateOutOfRange:
      return "the fee must be between 1 and 1000 base units per byte";
    case Kind::CoinNotSpendable:
      return "one of the chosen coins cannot be spent: it is already being spent, is staked or "
             "unlocking, is a reward that is not spendable yet, or is not this wallet's";
    case Kind::DuplicateCoin:
      return "the same coin was chosen twice";
    // The limit is written into the sentence, so it has to be kept in step with the check that
    // raises this kind.
    case Kind::TooManyCoins:
      return "choose at most 500 coins for one payment";
    case Kind::TooManySmallCoins:
      return fmt::format(
          "your money is spread over too many small coins for one transaction (at most 500 fit), "
          "so up to {} can be used now; to use it all, first combine small coins on the Send "
          "money screen",
          coins_text(first));
    case Kind::NothingToCombine:
      return "there are not enough small coins to be worth combining";
    case Kind::DroppedPaymentPending:
      return "an earlier payment that the network dropped could still go through, and the money "
             "it used cannot be spent again yet to rule that out; try again once that money is "
             "spendable";
    case Kind::FamilyNames:
      return std::string(
          pick({"give each person a name of 1 to 40 characters",
                "give each person a different name", "there must be one name per piece"},
               reason));
    // Reason 2 and anything above it give the newer-version sentence, so a new reason needs its
    // own entry at the end.
    case Kind::InheritanceCode:
      return std::string(
          pick({"that code isn't complete or has a typo", "that code is for a different network",
                "that code is from a newer version of Solvenby"},
               reason));
    // These kinds carry a finished sentence from the code that raised them, shown without a
    // prefix.
    case Kind::Format:
    case Kind::Family:
    case Kind::Inheritance:
    case Kind::Swap:
    case Kind::Bitcoin:
    case Kind::Solana:
    case Kind::Ethereum:
    case Kind::Monero:
    case Kind::Staking:
    case Kind::Helper:
      return text;
  }
  // Every named kind returns above; this is reached just for a value outside the enum, and gives
  // the function a result there too.
  return text;
}

}  // namespace solvenby
