#include "app_core/text/error_text.h"

#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "common/amount.h"
#include "contract/refusal.h"
#include "messaging/seal/error.h"
#include "transport/io_error.h"
#include "work_api/work_source.h"

namespace solvenby::app {

namespace {

Phrase words(std::string_view key, std::vector<PhraseValue> values = {}) {
  return Phrase("refusals." + std::string(key), std::move(values));
}

PhraseValue slvb(std::uint64_t units) { return PhraseValue::of_amount(amount::format_amount(units), "SLVB"); }

// The sentence `english` with `phrase` kept beside it, or alone.
std::string said(std::string english, std::optional<Phrase> phrase) {
  return phrase ? contract::refusal(std::move(english), std::move(*phrase)) : english;
}

std::optional<Phrase> address_phrase(const AddressError& e) {
  using K = AddressError::Kind;
  switch (e.kind) {
    case K::BadEncoding:
    case K::WrongLength:
    case K::InvalidPrefix: return words("addressBad");
    case K::WrongNetwork: return words("addressNetwork", {PhraseValue::of_text(e.expected_prefix)});
    case K::UnsupportedVersion: return words("addressVersion", {PhraseValue::of_count(e.version)});
  }
  return std::nullopt;
}

std::optional<Phrase> recovery_phrase_phrase(const PhraseError& e) {
  using K = PhraseError::Kind;
  switch (e.kind) {
    case K::WordCount: return words("phraseWordCount", {PhraseValue::of_count(e.count)});
    case K::UnknownWord: return words("phraseUnknownWord", {PhraseValue::of_text(e.word)});
    case K::BadChecksum: return words("phraseChecksum");
  }
  return std::nullopt;
}

std::optional<Phrase> keystore_phrase(const KeystoreError& e) {
  using K = KeystoreError::Kind;
  switch (e.kind) {
    case K::PasswordTooShort: return words("passwordTooShort", {PhraseValue::of_count(kMinPasswordChars)});
    case K::WrongPassword: return words("wrongPasswordOrDamaged");
    case K::AlreadyExists: return words("walletExists");
    default: return std::nullopt;
  }
}

std::optional<Phrase> safety_phrase(const SafetyError& e) {
  using K = SafetyError::Kind;
  switch (e.kind) {
    case K::OverLimit: return words("overLimit", {slvb(e.amount)});
    case K::NewAddressLargeSend: return words("newAddressLargeSend");
    case K::Paused:
      if (e.amount == std::numeric_limits<std::uint64_t>::max()) return words("pausedUntilCatchUp");
      return words("pausedUntil", {PhraseValue::of_time(static_cast<std::int64_t>(e.amount))});
    case K::ScheduledNotFound: return words("scheduledNotFound");
    case K::ScheduledNotReady: return words("scheduledNotReady");
    case K::NotSynced: return words("notSynced");
    case K::FileDamaged: return words("safetyFileDamaged");
    case K::OverUsdLimit: return words("overUsdLimit", {PhraseValue::of_count(e.amount / 1'000'000)});
    case K::NoPrice: return words("noPrice");
    case K::MoreThanScheduled: return words("moreThanScheduled");
    case K::TooManySwapsToday: return words("tooManySwapsToday");
    case K::TooManyOpenSwaps: return words("tooManyOpenSwaps");
    case K::Io: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Phrase> wallet_phrase(const WalletError& e) {
  using K = WalletError::Kind;
  static constexpr std::string_view kSign[] = {"signEmpty", "signTooLong", "signTransaction", "signApproval"};
  static constexpr std::string_view kFamily[] = {"familyNameLength", "familyNameSame", "familyNameCount"};
  static constexpr std::string_view kCode[] = {"inheritanceCodeBroken", "inheritanceCodeNetwork",
                                               "inheritanceCodeNewer"};
  switch (e.kind) {
    case K::Keystore:
      if (const auto* k = std::get_if<KeystoreError>(&e.wrapped)) return keystore_phrase(*k);
      return std::nullopt;
    case K::Address:
      if (const auto* a = std::get_if<AddressError>(&e.wrapped)) return address_phrase(*a);
      return std::nullopt;
    case K::Safety:
      if (const auto* s = std::get_if<SafetyError>(&e.wrapped)) return safety_phrase(*s);
      return std::nullopt;
    case K::Network: return words("networkUnreachable", {PhraseValue::of_text(e.text)});
    case K::NoWallet: return words("noWallet");
    case K::PhraseNotConfirmed: return words("phraseNotConfirmed");
    case K::ZeroAmount: return words("zeroAmount");
    case K::NotEnoughMoney: return words("notEnoughMoney", {slvb(e.first), slvb(e.second)});
    case K::StakeTooSmall: return words("stakeTooSmall", {slvb(e.first)});
    case K::StakeNotFound: return words("stakeNotFound");
    case K::SignMessage:
      if (e.reason < std::size(kSign)) return words(kSign[e.reason]);
      return std::nullopt;
    case K::NotOurAddress: return words("notOurAddress");
    case K::NameLength: return words("nameLength");
    case K::AddressBookFull: return words("addressBookFull");
    case K::WaitingAddresses: return words("waitingAddresses");
    case K::PlanAddressOnly: return words("planAddressOnly");
    case K::FeeRateOutOfRange: return words("feeRateRange");
    case K::CoinNotSpendable: return words("coinNotSpendable");
    case K::DuplicateCoin: return words("duplicateCoin");
    case K::TooManyCoins: return words("tooManyCoins");
    case K::TooManySmallCoins: return words("tooManySmallCoins", {slvb(e.first)});
    case K::NothingToCombine: return words("nothingToCombine");
    case K::DroppedPaymentPending: return words("droppedPaymentPending");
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
  return std::move(e.text);
}
std::string io_error_text(IoError e) {
  return std::move(e.text);
}
std::string key_error_text(KeyError e) {
  return e.message();
}
std::string phrase_error_text(PhraseError e) {
  return said(e.message(), recovery_phrase_phrase(e));
}
std::string history_seal_error_text(AtRestError e) {
  return e.message();
}
std::string wallet_error_text(WalletError e) {
  return said(e.message(), wallet_phrase(e));
}
std::string address_error_text(AddressError e) {
  return said(e.message(), address_phrase(e));
}
std::optional<Phrase> address_error_phrase(const AddressError& e) { return address_phrase(e); }
std::string header_check_error_text(BlockError e) {
  return e.message();
}
std::string chain_error_text(ChainError e) {
  return e.message();
}
std::string miner_error_text(MineError e) {
  return e.message();
}
std::string chat_error_text(messaging::ChatError e) {
  return e.message();
}

}  // namespace solvenby::app
