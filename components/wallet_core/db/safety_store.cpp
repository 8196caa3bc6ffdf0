// Loading, merging and saving the safety state, and the open-time checks.
#include "wallet_core/db/safety_store.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/checked_math.h"
#include "common/hex.h"
#include "common/random.h"
#include "wallet_core/db/plan_reader.h"
#include "wallet_core/db/wallet_connection.h"

namespace solvenby {
namespace {

using safety::SafetyState;

// Keeps the safety state file in step with two witnesses of its generation number: a pin in the
// wallet's meta table and a record in an outside pin store. set_up_pin() must run before
// load_on_open(), which judges the file against the record and then loads it through state().
// state() falls back to a state rebuilt from the plan notes when the file is lost, damaged or
// older than a witness, and save() writes file, pin and record in that order with a higher
// generation. The cached record in pin_check_ is shared by these steps and replaced after a
// successful store update.
WalletError io_error(std::string text) {
  return WalletError::safety(SafetyError::io(std::move(text)));
}

// The file as read, with every failure folded into "nothing usable".
std::optional<SafetyState> read_quietly(const SafetyFile& f) {
  // For callers that need no reason: a read error and a missing file look the same here. state()
  // reads the file itself because it treats them differently.
  auto r = f.read_state();
  if (!r || !r->has_value()) return std::nullopt;
  return std::move(**r);
}

}  // namespace

// The pointer goes into pin_check_, which save() replaces, so do not hold it across a save.
const rollback_pin::Stored* SafetyStore::cached() const {
  if (!pin_check_ || pin_check_->kind != rollback_pin::Check::Kind::Found) return nullptr;
  return &pin_check_->record;
}

// The record holds one generation per folder id; nothing is returned without a record, without an
// id, or for an id the record does not list.
std::optional<std::uint64_t> SafetyStore::cached_generation(
    const std::optional<std::string>& folder) const {
  const rollback_pin::Stored* c = cached();
  if (c == nullptr || !folder) return std::nullopt;
  auto it = c->generations.find(*folder);
  if (it == c->generations.end()) return std::nullopt;
  return it->second;
}

Result<SafetyState, WalletError> SafetyStore::reset_state() {
  // Straight from the notes: reading the plans needs the state being rebuilt.
  return inheritance::plan_notes_state(*p_.owner);
}

Result<void, WalletError> SafetyStore::write_pin(std::uint64_t generation) {
  return p_.meta.set("safety_pin", file_->pin_value(generation));
}

// Raises the state to the record's marks, never lowers it, and tells whether anything changed.
// Target and source are raised separately: a mark of (10, 8) against a recorded (9, 9) becomes
// (10, 9).
bool SafetyStore::raise_from_pin(SafetyState& s) const {
  const rollback_pin::Stored* c = cached();
  if (c == nullptr) return false;
  bool changed = false;
  if (c->finality) {
    const safety::FinalityMark want{c->finality->first, c->finality->second};
    if (!s.finality_mark) {
      s.finality_mark = want;
      changed = true;
    } else if (s.finality_mark->target < want.target || s.finality_mark->source < want.source) {
      s.finality_mark->target = std::max(s.finality_mark->target, want.target);
      s.finality_mark->source = std::max(s.finality_mark->source, want.source);
      changed = true;
    }
  }
  if (s.swap_next < c->swap_next) {
    s.swap_next = c->swap_next;
    changed = true;
  }
  return changed;
}

Result<SafetyState, WalletError> SafetyStore::state() {
  auto read = file_->read_state();
  SafetyState out;
  // Other read errors go to the caller with nothing rewritten, so a file that merely could not be
  // read now is not replaced by a reset state.
  if (!read && read.error().kind != SafetyError::Kind::FileDamaged) {
    return fail(WalletError::safety(std::move(read).error()));
  } else if (!read) {
    // Damaged: nothing in it can be trusted, so start paused from scratch.
    out = SOLVENBY_TRY(reset_state());
    SOLVENBY_TRY(save(out));
  } else if (!read->has_value()) {
    bool first = false;
    // With keystore_v2_ set, a missing file never counts as a first meeting.
    if (!keystore_v2_) first = !SOLVENBY_TRY(p_.meta.get("safety_file")).has_value();
    // A wallet of a release before the safety file meets it for the first
    // time; any other missing file was lost and may have held stricter rules.
    out = first ? SafetyState::initial() : SOLVENBY_TRY(reset_state());
    SOLVENBY_TRY(save(out));
    // Set only after the save succeeded; if the save fails, the next load can still treat this as
    // the first meeting.
    if (!SOLVENBY_TRY(p_.meta.get("safety_file"))) {
      const std::uint8_t one = 1;
      SOLVENBY_TRY(p_.meta.set("safety_file", ByteView(&one, 1)));
    }
  } else {
    SafetyState s = std::move(**read);
    const auto pin = SOLVENBY_TRY(p_.meta.get("safety_pin"));
    std::optional<std::pair<bool, std::uint64_t>> checked;
    if (pin) checked = file_->check_pin(*pin);
    const bool pin_valid = checked && checked->first;
    std::optional<std::uint64_t> reference;
    const auto from_store = pin_lookups_ ? cached_generation(s.folder) : std::nullopt;
    if (from_store) {
      // The higher witness wins: with the pin at 7, the record at 9 and the file at 8, the
      // reference is 9 and the file is suspect, though the pin alone would have accepted it.
      reference = pin_valid ? std::max(checked->second, *from_store) : *from_store;
    } else if (pin_valid) {
      reference = checked->second;
    }
    // The exchange stands first so that the flag is used up even when the generation check alone
    // would decide.
    const bool suspect = std::exchange(suspect_, false) || (reference && s.generation < *reference);
    if (suspect) {
      // The rebuilt state is the base and the file's content is merged into it, so an old file
      // cannot simply replace the rebuilt rules.
      out = SOLVENBY_TRY(reset_state());
      out.merge_stricter(std::move(s));
      SOLVENBY_TRY(save(out));
    } else {
      // A file newer than its pin is accepted, as a stop between the two writes in save() leaves
      // it; the pin is then brought up to the file's generation.
      const auto again = SOLVENBY_TRY(p_.meta.get("safety_pin"));
      const bool exact = again && file_->check_pin(*again) == std::pair{true, s.generation};
      if (!exact) SOLVENBY_TRY(write_pin(s.generation));
      if (raise_from_pin(s)) SOLVENBY_TRY(save(s));
      out = std::move(s);
    }
  }
  // save() raises a copy, so the state handed out needs the same raise here.
  raise_from_pin(out);
  return out;
}

Result<void, WalletError> SafetyStore::save(const SafetyState& given) {
  SafetyState n = given;
  // Read before anything is written: it supplies a folder id, the finality floor, and the content
  // to put back if the pin cannot be written.
  const std::optional<SafetyState> old = read_quietly(*file_);
  if (pin_) {
    std::optional<std::string> id;
    // The stored id when it reads as one; a stored value that does not is
    // left as it is.
    const bool stored = SOLVENBY_TRY(p_.meta.get("rollback_folder")).has_value();
    id = SOLVENBY_TRY(p_.meta.rollback_folder());
    if (!id) {
      // With no readable id in the meta table, the record is searched for this folder's tag, which
      // recovers the id the record already knows. After that come the given state, the old file
      // and finally 16 random bytes as hex.
      if (const rollback_pin::Stored* c = cached()) {
        const std::string tag = rollback_pin::folder_tag(*pin_, p_.folder);
        for (const auto& [folder, folder_tag] : c->tags)
          if (folder_tag == tag) id = folder;
      }
      if (!id && n.folder) id = n.folder;
      if (!id && old && old->folder) id = old->folder;
      if (!id) {
        std::array<std::uint8_t, 16> fresh{};
        if (os_random(fresh)) id = hex::encode(fresh);
      }
      if (id && !stored) SOLVENBY_TRY(p_.meta.set("rollback_folder", as_bytes(*id)));
    }
    if (id) n.folder = id;
  }
  std::uint64_t floor = cached_generation(n.folder).value_or(0);
  if (const auto pin = SOLVENBY_TRY(p_.meta.get("safety_pin"))) {
    const auto [valid, generation] = file_->check_pin(*pin);
    if (valid && generation >= floor) floor = generation;
  }
  raise_from_pin(n);
  // Above all known generations: a floor of 9 and a given state at 4 are saved as 10. A caller may
  // therefore pass a state whose generation is behind the file's.
  const std::uint64_t generation = checked::sat_add(std::max(floor, n.generation), 1);
  // Stamped only when the record already lists this folder, so the first save of a folder goes
  // without it and check_folder() adds it.
  if (pin_ && cached_generation(n.folder)) n.pinned_on = pin_->install_id;
  if (old && old->finality_mark) {
    if (!n.finality_mark) {
      n.finality_mark = old->finality_mark;
    } else {
      n.finality_mark->target = std::max(n.finality_mark->target, old->finality_mark->target);
      n.finality_mark->source = std::max(n.finality_mark->source, old->finality_mark->source);
    }
  }
  n.generation = generation;
  // The file goes before the pin: a stop in between leaves a newer file, which state() accepts,
  // whereas the other order would make the file look outdated.
  if (auto wr = file_->write_state(n); !wr) return fail(io_error(std::move(wr).error()));
  if (Result<void, WalletError> pinned = write_pin(generation); !pinned) {
    // A load takes a file newer than its pin as saved, so a state the
    // caller is told was not saved would come back at the next load: the
    // file gets the state it held before (as far as the disk allows).
    if (old) (void)file_->write_state(*old);
    return pinned;
  }
  if (pin_ && !pin_failed_) {
    rollback_pin::Facts facts;
    if (n.folder) {
      facts.generations[*n.folder] = generation;
      facts.tags[*n.folder] = rollback_pin::folder_tag(*pin_, p_.folder);
    }
    if (n.finality_mark) facts.finality = {n.finality_mark->target, n.finality_mark->source};
    facts.swap_next = n.swap_next;
    facts.sealed = p_.version3;
    facts.install = pin_->install_id;
    auto updated = rollback_pin::update(*pin_, facts);
    if (!updated) {
      // A failed store update does not fail the save, since file and pin are already written;
      // later saves skip the store.
      pin_failed_ = true;
    } else {
      pin_check_ = rollback_pin::Check{rollback_pin::Check::Kind::Found, std::move(*updated)};
    }
  }
  return {};
}

Result<std::optional<std::uint64_t>, WalletError> SafetyStore::chat_generation() {
  return SOLVENBY_TRY(state()).chat_generation;
}

// Loads and saves the whole state, so the file's own generation rises too; the two numbers are
// separate.
Result<void, WalletError> SafetyStore::set_chat_generation(std::uint64_t generation) {
  SafetyState s = SOLVENBY_TRY(state());
  s.chat_generation = generation;
  return save(s);
}

// Needs pin_ to be set, which load_on_open() checks first. It changes neither file nor state; the
// verdict only decides whether state() must rebuild.
SafetyVerdict SafetyStore::judge(bool upgraded) {
  using V = SafetyVerdict;
  if (upgraded) return V::NotBelieved;
  auto read = file_->read_state();
  const SafetyState* s = read && read->has_value() ? &**read : nullptr;
  std::optional<std::string> folder_meta;
  if (auto rf = p_.meta.rollback_folder(); rf) folder_meta = std::move(*rf);
  const rollback_pin::Stored* record = cached();
  // Without a record, a file stamped by this very install shows that a record once existed, hence
  // Doubtful. An unstamped file has nothing to contradict it.
  if (record == nullptr)
    return s != nullptr && s->pinned_on == pin_->install_id ? V::Doubtful : V::Believed;
  if (s == nullptr) return V::NotBelieved;
  if (!s->folder || (folder_meta && *folder_meta != *s->folder)) return V::NotBelieved;
  if (auto it = record->generations.find(*s->folder); it != record->generations.end()) {
    if (s->generation < it->second) return V::NotBelieved;
    // A stamp from another install is accepted only if ensure_install() succeeds for it.
    if (s->pinned_on && !rollback_pin::ensure_install(*pin_, *s->pinned_on)) return V::NotBelieved;
    return V::Believed;
  }
  if (!s->pinned_on) return V::Believed;
  // The file says it was recorded on this install, yet the record does not list its folder.
  if (*s->pinned_on == pin_->install_id) return V::Doubtful;
  return rollback_pin::ensure_install(*pin_, *s->pinned_on) ? V::Believed : V::NotBelieved;
}

Result<void, WalletError> SafetyStore::load_on_open(bool is_new, bool upgraded) {
  if (!pin_) {
    pin_failed_ = true;
    return {};
  }
  if (!is_new) {
    // A database error reading the folder id fails the open.
    (void)SOLVENBY_TRY(p_.meta.get("rollback_folder"));
    verdict_ = judge(upgraded);
  }
  suspect_ = verdict_ != SafetyVerdict::Believed;
  // For a new wallet the record's generation is not held against the file until the first save
  // below has been made.
  pin_lookups_ = !is_new;
  if (is_new) {
    std::optional<SafetyState> s = read_quietly(*file_);
    if (!s) s = SOLVENBY_TRY(state());
    SOLVENBY_TRY(save(*s));
    pin_lookups_ = true;
    return check_folder();
  }
  SafetyState s = SOLVENBY_TRY(state());
  // state() uses up the flag only when it finds a readable file; after a lost or damaged one it
  // would still be set and force a second rebuild.
  suspect_ = false;
  if (!(s.pinned_on == pin_->install_id && cached() != nullptr)) SOLVENBY_TRY(save(s));
  return check_folder();
}

// Adds the stamp the first save had to leave out: a state first saved at generation 5 is saved
// again at 6, now that the record lists its folder.
Result<void, WalletError> SafetyStore::check_folder() {
  if (!pin_ || pin_failed_) return {};
  std::optional<SafetyState> s = read_quietly(*file_);
  if (!s || s->pinned_on == pin_->install_id) return {};
  if (s->folder && cached_generation(s->folder)) return save(*s);
  return {};
}

// The store is asked at most once; the answer is kept for later calls.
bool SafetyStore::groups_marker_state() {
  if (groups_marker_) return *groups_marker_;
  bool set = false;
  if (pin_ && pin_->store) {
    auto read = rollback_pin::read_groups_entry(*pin_);
    set = read && *read;
  }
  groups_marker_ = set;
  return set;
}

void SafetyStore::set_groups_marker() {
  // Set in memory first, so this object reports the marker whatever the store write returns.
  groups_marker_ = true;
  if (pin_ && pin_->store) (void)rollback_pin::write_groups_entry(*pin_);
}

PinStoreKind SafetyStore::pin_store_kind() const {
  if (!pin_ || !pin_->store) return PinStoreKind::None;
  return pin_->store->kind() == 0 ? PinStoreKind::SystemKeychain : PinStoreKind::PinFolder;
}

// Both members are assigned only after both calls succeed, so pin_ is not set here without its
// check result. On failure pin_ stays as it was, and load_on_open() without it goes on with no pin
// store.
void SafetyStore::set_up_pin(std::shared_ptr<PinStore> store) {
  auto keys = rollback_pin::keys(std::move(store), p_.keys.seed.view(), network_name(p_.network));
  if (!keys) return;
  auto c = rollback_pin::check(*keys);
  if (!c) return;
  pin_ = std::move(*keys);
  pin_check_ = std::move(*c);
}

}  // namespace solvenby
