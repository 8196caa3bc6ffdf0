/*
 * Turns errors from the wallet, its files, the chain, mining and chat into text to show a person.
 * Some converters return a plain string. The others return a message that pairs the error's own
 * English sentence with a catalog phrase, when the error's kind has one. For wallet errors the
 * choice starts in wallet_phrase, which takes a ready-made phrase first, then a shortage in
 * another coin, then the error's kind, and hands wrapped errors to the helper for their type. An
 * empty optional from a helper is not a failure: it means the English sentence stands alone.
 */
#include "app_core/text/error_text.h"

#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "common/amount.h"
#include "messaging/seal/error.h"
#include "transport/io_error.h"
#include "work_api/work_source.h"

namespace solvenby::app {

namespace {

// Values go in without names, so their order in the list is all that tells them apart. Reordering
// them at a call site changes what the reader sees unless the catalog entry changes too.
Phrase words(std::string_view key, std::vector<PhraseValue> values = {}) {
  return Phrase(std::string(key), std::move(values));
}

PhraseValue slvb(std::uint64_t units) { return PhraseValue::of_amount(amount::format_amount(units), "SLVB"); }

// The wallet's error as the page's words where they have a key (their
// English the catalog's), else the wallet's own sentence.
contract::Message message(std::string english, const std::optional<Phrase>& phrase) {
  return worded_message(phrase, std::move(english));
}

std::optional<Phrase> address_phrase(const AddressError& e) {
  using K = AddressError::Kind;
  switch (e.kind) {
    // Three different faults share one wording, so the phrase doesn't tell them apart; the English
    // sentence passed along with it still comes from the error itself.
    case K::BadEncoding:
    case K::WrongLength:
    case K::InvalidPrefix: return words("refusals.addressBad");
    case K::WrongNetwork: return words("refusals.addressNetwork", {PhraseValue::of_text(e.expected_prefix)});
    case K::UnsupportedVersion: return words("refusals.addressVersion", {PhraseValue::of_count(e.version)});
  }
  // The switch has no default, so a compiler that warns about unhandled enum values can point out
  // a kind added later. Until it gets a case, such a kind ends here and shows its English
  // sentence.
  return std::nullopt;
}

std::optional<Phrase> recovery_phrase_phrase(const PhraseError& e) {
  using K = PhraseError::Kind;
  switch (e.kind) {
    case K::WordCount: return words("refusals.phraseWordCount", {PhraseValue::of_count(e.count)});
    case K::UnknownWord: return words("refusals.phraseUnknownWord", {PhraseValue::of_text(e.word)});
    case K::BadChecksum: return words("refusals.phraseChecksum");
  }
  return std::nullopt;
}

std::optional<Phrase> keystore_phrase(const KeystoreError& e) {
  using K = KeystoreError::Kind;
  switch (e.kind) {
    // The minimum comes from the shared constant, not from the error, so the wording follows if
    // the limit changes.
    case K::PasswordTooShort: return words("refusals.passwordTooShort", {PhraseValue::of_count(kMinPasswordChars)});
    case K::WrongPassword: return words("refusals.wrongPasswordOrDamaged");
    case K::AlreadyExists: return words("refusals.walletExists");
    default: return std::nullopt;
  }
}

// The meaning of `amount` depends on the kind: SLVB units for OverLimit, a time for Paused,
// millionths of a dollar for OverUsdLimit. Read it only under the matching case.
std::optional<Phrase> safety_phrase(const SafetyError& e) {
  using K = SafetyError::Kind;
  switch (e.kind) {
    case K::OverLimit: return words("refusals.overLimit", {slvb(e.amount)});
    case K::NewAddressLargeSend: return words("refusals.newAddressLargeSend");
    case K::Paused:
      // The largest 64-bit value marks a pause with no end time to show. It has to be tested
      // before the cast below, which would turn it into -1 and present that as a time.
      if (e.amount == std::numeric_limits<std::uint64_t>::max()) return words("refusals.pausedUntilCatchUp");
      return words("refusals.pausedUntil", {PhraseValue::of_time(static_cast<std::int64_t>(e.amount))});
    case K::ScheduledNotFound: return words("refusals.scheduledNotFound");
    case K::ScheduledNotReady: return words("refusals.scheduledNotReady");
    case K::NotSynced: return words("refusals.notSynced");
    case K::FileDamaged: return words("refusals.safetyFileDamaged");
    // Whole dollars only, with the remainder dropped: 2,500,000 gives 2.
    case K::OverUsdLimit: return words("refusals.overUsdLimit", {PhraseValue::of_count(e.amount / 1'000'000)});
    case K::NoPrice: return words("refusals.noPrice");
    case K::MoreThanScheduled: return words("refusals.moreThanScheduled");
    case K::TooManySwapsToday: return words("refusals.tooManySwapsToday");
    case K::TooManyOpenSwaps: return words("refusals.tooManyOpenSwaps");
    case K::Io: return std::nullopt;
  }
  return std::nullopt;
}

// A payment another coin can't make with what can be spent now.
std::optional<Phrase> short_phrase(const WalletError& e) {
  // Needs `short_of` to be set; wallet_phrase checks that before calling.
  const WalletError::Short& s = *e.short_of;
  // These amounts are already text, so they are passed on as they are with the coin's ticker,
  // unlike the integer units that slvb formats.
  const auto coin = [&](const std::string& units) { return PhraseValue::of_amount(units, s.coin); };
  switch (e.kind) {
    case WalletError::Kind::Bitcoin: {
      // The coin by its name in the reader's language (Litecoin's words reword it).
      std::vector<PhraseValue> values{PhraseValue::of_phrase(Phrase("coins.names.bitcoin")), coin(s.needed),
                                      coin(s.spendable)};
      // Empty text means no change is on its way, so the three values so far are enough.
      if (s.change.empty()) return words("refusals.btcNotEnough", std::move(values));
      values.push_back(coin(s.change));
      // The block count picks the wording, and only the last wording carries the number. With 0 or
      // 1 the phrase gets four values; with 3 it gets five, the 3 last.
      if (s.change_blocks == 0) return words("refusals.btcNotEnoughChangeInABlock", std::move(values));
      if (s.change_blocks == 1) return words("refusals.btcNotEnoughChangeNextBlock", std::move(values));
      values.push_back(PhraseValue::of_count(s.change_blocks));
      return words("refusals.btcNotEnoughChangeBlocks", std::move(values));
    }
    case WalletError::Kind::Monero: return words("refusals.xmrOnePayment", {coin(s.spendable)});
    case WalletError::Kind::Solana: return words("refusals.solNotEnough", {coin(s.needed), coin(s.spendable)});
    case WalletError::Kind::Ethereum:
      // A USDC shortage also arrives under the Ethereum kind, so the ticker decides. Its wording
      // takes just the spendable amount.
      if (s.coin == "USDC") return words("refusals.usdcNotEnough", {coin(s.spendable)});
      return words("refusals.ethNotEnough", {coin(s.needed), coin(s.spendable)});
    default: return std::nullopt;
  }
}

std::optional<Phrase> wallet_phrase(const WalletError& e) {
  if (e.phrase) return e.phrase;
  // Returns even when short_phrase finds nothing, so a shortage never reaches the switch on kinds
  // below.
  if (e.short_of) return short_phrase(e);
  using K = WalletError::Kind;
  // This table and the two after it are indexed by the error's `reason`, so their order must match
  // the numbers given where the error is made. Inserting an entry in the middle would shift the
  // later wordings.
  static constexpr std::string_view kSign[] = {"refusals.signEmpty", "refusals.signTooLong",
                                               "refusals.signTransaction", "refusals.signApproval"};
  static constexpr std::string_view kFamily[] = {"refusals.familyNameLength", "refusals.familyNameSame",
                                                 "refusals.familyNameCount"};
  static constexpr std::string_view kCode[] = {"refusals.inheritanceCodeBroken", "refusals.inheritanceCodeNetwork",
                                               "refusals.inheritanceCodeNewer"};
  switch (e.kind) {
    case K::Keystore:
      // get_if gives null when the wrapped error is of another type, so a mismatch falls back to
      // English instead of throwing.
      if (const auto* k = std::get_if<KeystoreError>(&e.wrapped)) return keystore_phrase(*k);
      return std::nullopt;
    case K::Address:
      if (const auto* a = std::get_if<AddressError>(&e.wrapped)) return address_phrase(*a);
      return std::nullopt;
    case K::Safety:
      if (const auto* s = std::get_if<SafetyError>(&e.wrapped)) return safety_phrase(*s);
      return std::nullopt;
    case K::Network: return words("refusals.networkUnreachable", {PhraseValue::of_text(e.text)});
    case K::NoWallet: return words("refusals.noWallet");
    case K::PhraseNotConfirmed: return words("refusals.phraseNotConfirmed");
    case K::ZeroAmount: return words("refusals.zeroAmount");
    case K::NotEnoughMoney: {
      // The first two amounts are always present; the optional ones are added only when not zero,
      // arriving before coming back. The tests below must mirror this, so that key and values
      // agree: with arriving 0 and coming_back 5, three values go with the "Change" key.
      std::vector<PhraseValue> values{slvb(e.first), slvb(e.second)};
      if (e.arriving != 0) values.push_back(slvb(e.arriving));
      if (e.coming_back != 0) values.push_back(slvb(e.coming_back));
      if (e.arriving != 0 && e.coming_back != 0) return words("refusals.notEnoughMoneyBoth", std::move(values));
      if (e.arriving != 0) return words("refusals.notEnoughMoneyArriving", std::move(values));
      if (e.coming_back != 0) return words("refusals.notEnoughMoneyChange", std::move(values));
      return words("refusals.notEnoughMoney", std::move(values));
    }
    case K::StakeTooSmall: return words("refusals.stakeTooSmall", {slvb(e.first)});
    case K::StakeNotFound: return words("refusals.stakeNotFound");
    case K::SignMessage:
      // A reason past the table's end falls back to English: with four entries, 3 is the last one
      // used and 4 gives no phrase.
      if (e.reason < std::size(kSign)) return words(kSign[e.reason]);
      return std::nullopt;
    case K::NotOurAddress: return words("refusals.notOurAddress");
    case K::NameLength: return words("refusals.nameLength");
    case K::AddressBookFull: return words("refusals.addressBookFull");
    case K::WaitingAddresses: return words("refusals.waitingAddresses");
    case K::PlanAddressOnly: return words("refusals.planAddressOnly");
    case K::FeeRateOutOfRange: return words("refusals.feeRateRange");
    case K::CoinNotSpendable: return words("refusals.coinNotSpendable");
    case K::DuplicateCoin: return words("refusals.duplicateCoin");
    case K::TooManyCoins: return words("refusals.tooManyCoins");
    case K::TooManySmallCoins: return words("refusals.tooManySmallCoins", {slvb(e.first)});
    case K::NothingToCombine: return words("refusals.nothingToCombine");
    case K::DroppedPaymentPending: return words("refusals.droppedPaymentPending");
    case K::FamilyNames:
      if (e.reason < std::size(kFamily)) return words(kFamily[e.reason]);
      return std::nullopt;
    case K::InheritanceCode:
      if (e.reason < std::size(kCode)) return words(kCode[e.reason]);
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace

std::string json_error_text(json::JsonError e) {
  return e.text();
}
std::string io_error_text(FileError e) {
  // The error was taken by value, so moving its text out leaves the caller's copy alone.
  return std::move(e.text);
}
std::string io_error_text(IoError e) {
  return std::move(e.text);
}
std::string key_error_text(KeyError e) {
  return e.message();
}
contract::Message phrase_error_text(PhraseError e) { return phrase_error_message(e); }
std::string history_seal_error_text(AtRestError e) {
  return e.message();
}
contract::Message wallet_error_text(WalletError e) { return wallet_error_message(e); }
contract::Message address_error_text(AddressError e) { return address_error_message(e); }
// Gives the phrase without the English, so a caller must handle the empty case itself.
std::optional<Phrase> address_error_phrase(const AddressError& e) { return address_phrase(e); }
contract::Message wallet_error_message(const WalletError& e) { return message(e.message(), wallet_phrase(e)); }
contract::Message address_error_message(const AddressError& e) { return message(e.message(), address_phrase(e)); }
contract::Message phrase_error_message(const PhraseError& e) { return message(e.message(), recovery_phrase_phrase(e)); }
std::string header_check_error_text(BlockError e) {
  return e.message();
}
std::string chain_error_text(ChainError e) {
  return e.message();
}
std::string miner_error_text(MineError e) {
  return e.message();
}
// Chat errors have no catalog lookup here; the message is built from the English sentence only.
contract::Message chat_error_text(messaging::ChatError e) {
  return contract::Message(e.message());
}

}  // namespace solvenby::app
