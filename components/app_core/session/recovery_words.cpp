// The session's recovery-phrase screens: the words of a new wallet shown once
// more and its backup quiz, the later check-up, the word lists, and the
// family backup of the test networks. Every copy of a phrase held here is a
// RecoveryPhrase, wiped when it goes.
#include <utility>

#include "app_core/session/wallet_session.h"

#include "app_core/context/app_context.h"
#include "app_core/session/piece_errors.h"
#include "app_core/text/error_text.h"
#include "app_core/text/text_helpers.h"
#include "wallet_core/family/family_backup.h"
#include "wallet_core/keys/bip39_english.h"
#include "wallet_core/keys/slip39.h"

namespace solvenby::app {

namespace {

bool wrong_password(const WalletError& e) {
  // The kind and the wrapped error must agree; a Keystore error of another sort is not taken for a
  // wrong password.
  if (e.kind != WalletError::Kind::Keystore) return false;
  const auto* k = std::get_if<KeystoreError>(&e.wrapped);
  return k != nullptr && k->kind == KeystoreError::Kind::WrongPassword;
}

contract::Message keystore_error_text(const WalletError& e) {
  if (wrong_password(e)) return kWrongPasswordSaid;
  return wallet_error_message(e);
}

// Positions are held 0-based and handed out 1-based: {0, 4, 11} becomes {1, 5, 12}. The vector is
// taken by value, so a stored copy keeps its 0-based numbers.
std::vector<std::size_t> one_based(std::vector<std::size_t> positions) {
  for (std::size_t& p : positions) ++p;
  return positions;
}

}  // namespace

MessageOr<std::vector<std::string>> WalletSession::backup_words() {
  return with_wallet([](OpenWallet& o) -> MessageOr<std::vector<std::string>> {
    if (!o.recovery_phrase) return fail(contract::Message(kPhraseConfirmedSaid));
    return recovery_phrase::words(*o.recovery_phrase);
  });
}

MessageOr<std::vector<std::size_t>> WalletSession::backup_quiz() {
  return with_wallet([](OpenWallet& o) -> MessageOr<std::vector<std::size_t>> {
    if (!o.recovery_phrase) return fail(contract::Message(kPhraseConfirmedSaid));
    auto positions =
        pick_quiz_positions(recovery_phrase::word_count(*o.recovery_phrase), os_random_source());
    if (!positions) return fail(std::move(positions).error());
    // Stored before the conversion and only after a successful pick, so a failed pick leaves the
    // earlier quiz as it was.
    o.quiz_positions = *positions;
    return one_based(std::move(*positions));
  });
}

// Parses the phrase only to check it and count its words. No wallet lock is taken and no wallet
// needs to be open; the parsed copy is wiped before the count is returned.
MessageOr<std::size_t> WalletSession::check_recovery_words(std::string_view phrase) {
  auto parsed = recovery_phrase::parse(phrase);
  if (!parsed) return fail(phrase_error_message(parsed.error()));
  const std::size_t n = recovery_phrase::word_count(*parsed);
  recovery_phrase::wipe(*parsed);
  return n;
}

std::vector<std::string_view> WalletSession::recovery_word_list() {
  return {bip39::kEnglish.begin(), bip39::kEnglish.end()};
}

std::vector<std::string_view> WalletSession::piece_word_list() {
  const auto list = slip39::word_list();
  return {list.begin(), list.end()};
}

MessageOr<std::vector<std::size_t>> WalletSession::start_checkup(
    std::string_view password) {
  // fetch_add returns the old value, so g is this start's own number: from 4 the counter goes to 5
  // and g is 5. A cancel then makes it 6, and the comparison under the lock refuses this start.
  const std::uint64_t g = session_generation_.fetch_add(1) + 1;
  // The slow password check runs with no lock held; the generation tells a
  // cancel or a newer start that happened meanwhile.
  auto unlocked = Wallet::unlock_keystore(context_.wallet_folder(), context_.params().network, password);
  if (!unlocked) return fail(keystore_error_text(unlocked.error()));
  RecoveryPhrase phrase = std::move(unlocked->phrase);
  auto positions = pick_quiz_positions(recovery_phrase::word_count(phrase), os_random_source());
  if (!positions) {
    recovery_phrase::wipe(phrase);
    return fail(std::move(positions).error());
  }
  auto answered = with_wallet([&](OpenWallet& o) -> MessageOr<std::vector<std::size_t>> {
    if (session_generation_.load() != g) return fail(contract::Message(kCheckupStoppedSaid));
    // The phrase is moved but the positions are copied, because the returned 1-based list is made
    // from them. An earlier check-up in the slot is replaced.
    o.checkup = CheckupSlot{std::move(phrase), *positions};
    return one_based(*positions);
  });
  recovery_phrase::wipe(phrase);  // a moved-from or refused copy
  return answered;
}

void WalletSession::cancel_checkup() {
  // Raised before the wallet lock is taken, so a start still checking its
  // password, or waiting for the lock, finds itself stopped when it
  // compares (under the lock).
  session_generation_.fetch_add(1);
  (void)with_wallet([](OpenWallet& o) { o.checkup.reset(); });
}

// Called first by the family methods below, so on the main network they stop before a password is
// checked or the wallet lock is taken.
MessageOr<void> WalletSession::family_recovery_allowed() const {
  if (context_.on_main_network()) return fail(contract::Message(kFamilyMainnetSaid));
  return {};
}

MessageOr<std::optional<family::FamilyRecord>> WalletSession::family_info() {
  SOLVENBY_TRY(family_recovery_allowed());
  return with_wallet([](OpenWallet& o) -> MessageOr<std::optional<family::FamilyRecord>> {
    // An empty optional passes through as a success, distinct from a read that failed.
    auto r = family::family_info(o.wallet);
    if (!r) return fail(wallet_error_message(r.error()));
    return std::move(*r);
  });
}

MessageOr<std::vector<std::string>> WalletSession::make_family_pieces(
    std::string_view password, std::uint8_t threshold, std::uint8_t count,
    const std::filesystem::path& folder, const std::vector<std::string>& names) {
  SOLVENBY_TRY(family_recovery_allowed());
  // The phrase is read from the keystore because the open wallet keeps its copy only while the
  // backup is unconfirmed. The password is checked before the wallet lock is taken.
  auto unlocked = Wallet::unlock_keystore(context_.wallet_folder(), context_.params().network, password);
  if (!unlocked) return fail(keystore_error_text(unlocked.error()));
  auto written = with_wallet([&](OpenWallet& o) -> MessageOr<std::vector<std::string>> {
    auto paths =
        family::write_family_backup(o.wallet, unlocked->phrase, threshold, count, names, folder);
    // The error may wrap a piece problem, so this goes through family_error_message, unlike the
    // other family methods here.
    if (!paths) return fail(family_error_message(paths.error()));
    std::vector<std::string> out;
    for (const std::filesystem::path& p : *paths) out.push_back(p.string());
    return out;
  });
  // Success and refusal both come through here, so the phrase is wiped whether or not the pieces
  // were written.
  recovery_phrase::wipe(unlocked->phrase);
  return written;
}

MessageOr<void> WalletSession::mark_piece_given(std::uint64_t index, bool given) {
  SOLVENBY_TRY(family_recovery_allowed());
  return with_wallet([&](OpenWallet& o) -> MessageOr<void> {
    auto r = family::mark_piece_given(o.wallet, static_cast<std::size_t>(index), given);
    if (!r) return fail(wallet_error_message(r.error()));
    return {};
  });
}

MessageOr<std::uint64_t> WalletSession::delete_family_files() {
  SOLVENBY_TRY(family_recovery_allowed());
  return with_wallet([](OpenWallet& o) -> MessageOr<std::uint64_t> {
    auto r = family::delete_family_files(o.wallet);
    if (!r) return fail(wallet_error_message(r.error()));
    // The number goes out in a fixed 64-bit type, whatever width the family code uses.
    return static_cast<std::uint64_t>(*r);
  });
}

}  // namespace solvenby::app
