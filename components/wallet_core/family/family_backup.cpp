// Family backup pages and the family record of the safety state.
#include "wallet_core/family/family_backup.h"

#include <cerrno>
#include <system_error>

#include "common/files.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/text/text_classes.h"

namespace solvenby::family {
namespace {

WalletError family_error(std::string text) {
  return WalletError::with_text(WalletError::Kind::Family, std::move(text));
}

// The compressed public key of receiving key 0 of a seed on the wallet's
// network; the secret is wiped before returning.
Result<PublicKey, WalletError> receive_key0(Secret seed, Network network) {
  const WalletKeys keys = WalletKeys::make(std::move(seed), network);
  auto secret = hd::derive_key(keys, KeyKind::Receive, 0);
  if (!secret) return fail(WalletError::key(secret.error()));
  const PublicKey pk = keys::public_key_33(*secret);
  keys::erase_secret(*secret);
  return pk;
}

// Compares the public keys of receiving key 0 on the same network. False means the phrase belongs
// to another wallet; an error means a key could not be derived.
Result<bool, WalletError> is_this_wallets(const Wallet& w, const RecoveryPhrase& phrase) {
  const PublicKey given = SOLVENBY_TRY(receive_key0(recovery_phrase::seed(phrase), w.network()));
  const PublicKey own = SOLVENBY_TRY(receive_key0(w.keys().seed.clone(), w.network()));
  return given == own;
}

// Looks at the name itself without following a symbolic link, so a dangling link counts as there.
// Any lookup error, not only a missing file, gives false.
bool still_there(const std::filesystem::path& p) {
  std::error_code ec;
  (void)std::filesystem::symlink_status(p, ec);
  return !ec;
}

// Best effort: a removal that fails is skipped, so the caller can still return the error that led
// here.
void remove_all_of(const std::vector<std::filesystem::path>& paths) {
  for (const auto& p : paths) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
  }
}

Result<std::optional<FamilyRecord>, WalletError> read_record(const SafetyState& state) {
  return state.family;
}

void write_record(SafetyState& state, const FamilyRecord& record) {
  state.family = record;
}

}  // namespace

// Names, folder and phrase are checked before any file exists; then the pages are written, and
// last the safety state records them. From the first page on, a failure also tries to remove the
// pages this call wrote, so that none stays behind without being in the list delete_family_files
// works from.
Result<std::vector<std::filesystem::path>, WalletError> write_family_backup(
    Wallet& w, const RecoveryPhrase& phrase, std::uint8_t threshold, std::uint8_t count,
    const std::vector<std::string>& names, const std::filesystem::path& folder) {
  auto checked = check_names(names, count);
  if (!checked) return fail(WalletError::family_names(static_cast<std::uint8_t>(checked.error())));
  if (!text::is_valid_utf8(folder.native()))
    return fail(family_error("choose a folder whose name uses ordinary letters"));
  if (!SOLVENBY_TRY(is_this_wallets(w, phrase)))
    return fail(family_error("that is not this wallet's recovery phrase"));
  auto pieces = split_seed(phrase, threshold, count);
  if (!pieces) return fail(WalletError::backup(pieces.error()));
  const std::uint64_t created_at = w.wall_clock().unix_seconds();

  std::vector<std::filesystem::path> written;
  const std::size_t n = std::min(pieces->size(), checked->size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string name = sheet_file_name(i, count, (*checked)[i]);
    const std::filesystem::path path = folder / name;
    const Secret page =
        sheet_html(i, count, threshold, (*checked)[i],
                   std::string_view(reinterpret_cast<const char*>((*pieces)[i].view().data()),
                                    (*pieces)[i].size()),
                   created_at);
    // A page that could not be created is not in written yet, so the clean-up touches only pages
    // made earlier in this call, not a file that already had this name.
    auto made = files::create_new_file(path, page.view());
    if (!made) {
      remove_all_of(written);
      if (made.error().code == EEXIST)
        return fail(family_error("a file named \"" + name +
                                 "\" is already in that folder; choose another folder"));
      return fail(family_error("could not write the pages to that folder"));
    }
    written.push_back(path);
  }
  // All pages share one folder, so syncing it through the first path covers every new name; the
  // result is ignored.
  if (!written.empty()) (void)files::sync_folder_of(written.front());

  auto state = w.safety().state();
  if (!state) {
    remove_all_of(written);
    return fail(state.error());
  }
  FamilyRecord record;
  record.threshold = threshold;
  record.count = count;
  record.created_at = created_at;
  // A new split starts with no piece marked as given, whatever the previous record said.
  for (const auto& name : *checked) record.holders.push_back(Holder{name, false});
  auto previous = read_record(*state);
  if (!previous) {
    remove_all_of(written);
    return fail(previous.error());
  }
  // The new record replaces the old one, so paths of an earlier backup that still exist are
  // carried over; otherwise delete_family_files would no longer find those pages.
  if (*previous)
    for (const auto& old : (*previous)->files)
      if (still_there(old)) record.files.push_back(old);
  for (const auto& p : written) record.files.push_back(p.string());
  write_record(*state, record);
  if (auto saved = w.safety().save(std::move(*state)); !saved) {
    remove_all_of(written);
    return fail(saved.error());
  }
  return written;
}

Result<std::optional<FamilyRecord>, WalletError> family_info(Wallet& w) {
  const auto state = SOLVENBY_TRY(w.safety().state());
  return read_record(state);
}

Result<void, WalletError> mark_piece_given(Wallet& w, std::size_t index, bool given) {
  auto state = SOLVENBY_TRY(w.safety().state());
  auto record = SOLVENBY_TRY(read_record(state));
  // Without a record, or with an index past its holders (3 holders allow 0 to 2), nothing is
  // saved.
  if (!record || index >= record->holders.size()) return fail(family_error("no such piece"));
  record->holders[index].given = given;
  write_record(state, *record);
  return w.safety().save(std::move(state));
}

Result<std::size_t, WalletError> delete_family_files(Wallet& w) {
  auto state = SOLVENBY_TRY(w.safety().state());
  auto record = SOLVENBY_TRY(read_record(state));
  if (!record) return std::size_t{0};
  std::vector<std::string> kept;
  std::size_t removed = 0;
  for (const auto& file : record->files) {
    // A path that is gone or that is_our_sheet rejects is not deleted, yet leaves the list; a page
    // whose removal failed stays in it, so a later call can try again.
    if (!still_there(file) || !is_our_sheet(file)) continue;
    std::error_code ec;
    if (std::filesystem::remove(file, ec) && !ec)
      ++removed;
    else
      kept.push_back(file);
  }
  // The record itself stays even when its list is empty, so family_info still returns the
  // threshold and holders.
  record->files = std::move(kept);
  write_record(state, *record);
  SOLVENBY_TRY(w.safety().save(std::move(state)));
  return removed;
}

Result<bool, WalletError> check_family_pieces(const Wallet& w,
                                              std::span<const std::string_view> pieces) {
  // Pieces that recombine into another wallet's phrase give false; a failed recovery gives an
  // error instead.
  auto phrase = recover_phrase(pieces);
  if (!phrase) return fail(WalletError::backup(phrase.error()));
  return is_this_wallets(w, *phrase);
}

}  // namespace solvenby::family
