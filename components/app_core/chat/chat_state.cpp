/*
 * Builds the record of the open chat, sets its round timers, and turns store failures into
 * sentences the app can show. open_store_file looks for the wallet's database, opens it or creates
 * it when a setup allows that, and hands the store to ChatState::make. The timer functions change
 * only ChatState; start_round reads those times on a later tick. The remaining calls go straight
 * to the store and report what it answered.
 */
#include "app_core/chat/chat_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "app_core/chat/chat_files.h"
#include "app_core/text/error_text.h"
#include "chat_sync/link/relay_access.h"
#include "common/checked_math.h"
#include "common/unicode_props.h"
#include "messaging/formats/payload.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_relays.h"

namespace solvenby::app::chat {
namespace {

namespace fs = std::filesystem;
using messaging::ChatError;

// The link itself is looked at, not its target, so a dangling link counts as present. A path whose
// status cannot be read counts as absent.
bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

bool make_chat_folders(const fs::path& data_dir, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return false;
  // create_directories makes new folders under the umask and leaves the mode of existing ones
  // alone, so the mode is set here in both cases. One failing chmod fails the call, though the
  // folders stay.
  for (const fs::path& p : {data_dir / kChatFolder, dir}) {
    if (::chmod(p.c_str(), 0700) != 0) return false;
  }
  return true;
}

// The delete stands here because SyncState is a complete type in this file; in the header it is
// only declared.
void SyncStateDrop::operator()(chat_sync::SyncState* state) const {
  delete state;
}

// The window is only ever lengthened and the next round only pulled nearer. With now 1000, secs
// 120 and a round due at 1030, the window runs to 1120 and the round moves to 1005; one already
// due at 1003 stays.
void keep_lively(ChatState& state, std::uint64_t now, std::uint64_t secs) {
  state.lively_until = std::max(state.lively_until, checked::sat_add(now, secs));
  state.next_round_at = std::min(state.next_round_at, checked::sat_add(now, kLivelyRoundInterval));
}

// For an invite made at 1000 the window runs to 1600 and the next round is due by 1002.
// finish_round ends the window early when a contact connects.
void wait_for_accept(ChatState& state, std::uint64_t now) {
  state.invite_until = std::max(state.invite_until, checked::sat_add(now, kInviteLivelyFor));
  state.next_round_at = std::min(state.next_round_at, checked::sat_add(now, kInviteRoundInterval));
}

void post_soon(ChatState& state, const std::vector<messaging::Delivery>& sent, std::uint64_t now) {
  state.next_round_at = now;
  state.lively_until = std::max(state.lively_until, now + kLivelyFor);
  if (state.sync)
    for (const messaging::Delivery& d : sent) state.sync->post_now.insert(d.id);
}

SyncStatePtr new_sync_state() {
  return SyncStatePtr(new chat_sync::SyncState(chat_sync::RelayOpener{}));
}

// Kinds that opening a file can meet get their own sentences here; the rest fall through to the
// general chat error text.
contract::Message storage_error_text(ChatError e) {
  switch (e.kind) {
    case ChatError::Kind::File:
      return contract::Message::of("refusals.chatStoreFailed",
                                   {e.file.message()});
    case ChatError::Kind::AlreadyExists:
      return contract::Message(kFilesInTheWaySaid);
    case ChatError::Kind::Locked:
      return contract::Message(kOpenElsewhereSaid);
    default:
      return chat_error_text(std::move(e));
  }
}

ChatState ChatState::make(messaging::ChatStore store, const ChatKeys& keys, Network network,
                          std::uint32_t magic, std::uint64_t now,
                          const std::vector<std::string>& builtin_relays) {
  // The values fill the fields in their declared order, and fields after the last value keep the
  // struct's defaults. A field added in the middle of ChatState needs its value at the same place
  // here.
  ChatState s{std::move(store),
              std::nullopt,
              network == Network::regtest,
              magic,
              std::nullopt,
              {},
              messaging::seal::backup_keys(keys.backup.view()),
              now,
              0,
              0,
              false,
              0,
              new_sync_state(),
              std::nullopt,
              false,
              0,
              0,
              0,
              false};
  // Only a list that was read and is empty is filled, so relays the user chose are not replaced.
  // When the read or the write fails the chat still opens, and no backup is asked for on this
  // account.
  if (network == Network::testnet && !builtin_relays.empty()) {
    auto own = s.store.relays().own_relays();
    if (own && own->empty()) s.backup_needed = s.store.relays().set_relays(builtin_relays, now).has_value();
  }
  return s;
}

MessageOr<std::vector<std::pair<std::string, std::optional<Hash256>>>> ChatState::relay_targets()
    const {
  auto own = store.relays().own_relays();
  if (!own) return fail(chat_error_text(std::move(own).error()));
  auto pins = store.relays().relay_key_pins();
  if (!pins) return fail(chat_error_text(std::move(pins).error()));
  std::vector<std::pair<std::string, std::optional<Hash256>>> out;
  for (const std::string& name : *own) {
    // Stays empty for a relay without a pin, so the caller can tell unpinned from pinned. The
    // first pin of that name wins.
    std::optional<Hash256> key;
    for (const messaging::RelayPin& p : *pins) {
      if (p.name == name) {
        key = p.key;
        break;
      }
    }
    out.emplace_back(name, key);
  }
  return out;
}

OpenOutcome open_store_file(const fs::path& data_dir, const ChatKeys& keys, Network network,
                            std::uint32_t magic, const std::optional<ChatSetup>& setup,
                            std::uint64_t now, const std::vector<std::string>& builtin_relays) {
  const fs::path db = chat_db_path(data_dir, keys);
  bool created = false;
  // Result has to hold something before the branches run; both of them either replace this error
  // or return.
  Result<messaging::ChatStore, ChatError> store = fail(ChatError::of(ChatError::Kind::Damaged));
  if (!file_exists(db)) {
    // Decided before any folder is made, so looking for a chat that is not there leaves nothing on
    // disk.
    if (!setup) return NoChat{};
    if (!make_chat_folders(data_dir, db.parent_path())) return contract::Message(kMakeFolderFailedSaid);
    // Of the setup only the identity number is used here; its relays and pins are not written by
    // this function.
    store = messaging::ChatStore::create_new(db, keys.store.view(), setup->identity_number);
    created = true;
  } else {
    store = messaging::ChatStore::open(db, keys.store.view());
  }
  if (!store) return storage_error_text(std::move(store).error());
  return Opened{ChatState::make(std::move(*store), keys, network, magic, now, builtin_relays),
                created};
}

MessageOr<std::uint64_t> read_generation(const ChatState& state) {
  auto g = state.store.meta().generation();
  if (!g) return fail(storage_error_text(std::move(g).error()));
  return *g;
}

// Returns the number the store kept, which can lie above the floor: a stored 5 with floor 2 gives
// 6, while a stored 1 with floor 4 gives 4.
MessageOr<std::uint64_t> raise_generation(ChatState& state, std::uint64_t floor) {
  auto set = state.store.meta().set_generation(floor);
  if (!set) return fail(storage_error_text(std::move(set).error()));
  return *set;
}

MessageOr<void> pin_relay(ChatState& state, std::string_view name, const Hash256& key) {
  auto r = state.store.relays().pin_relay(name, key);
  if (!r) return fail(storage_error_text(std::move(r).error()));
  return {};
}

MessageOr<void> pin_relay_key(ChatState& state, std::string_view name, const Hash256& key) {
  auto r = state.store.relays().pin_relay_key(name, key);
  if (!r) return fail(storage_error_text(std::move(r).error()));
  return {};
}

MessageOr<void> apply_relays(ChatState& state, const std::vector<std::string>& names,
                             std::uint64_t now) {
  messaging::RelayList trimmed;
  trimmed.reserve(names.size());
  for (const std::string& n : names) trimmed.emplace_back(unicode::trim_white_space(n));
  auto r = state.store.relays().set_relays(trimmed, now);
  if (!r) {
    // Only a list the store finds badly formed gets the format sentence, as that is the one the
    // user can correct by retyping.
    if (r.error().is(ChatError::Kind::BadRelays)) return fail(contract::Message(kRelayFormatSaid));
    return fail(chat_error_text(std::move(r).error()));
  }
  // Reached only after the store took the list, so a refused list neither asks for a backup nor
  // moves the next round.
  state.need_backup();
  state.next_round_at = now;
  return {};
}

std::vector<std::string> relay_nodes(const std::vector<std::string>& nodes) {
  std::vector<std::string> out;
  for (const std::string& n : nodes) {
    // The limit counts accepted names, not entries looked at: of five nodes with a bad second one,
    // the first, third and fourth are taken. A name listed twice takes two places.
    if (out.size() == kNodeRelays) break;
    if (messaging::payload::relay_name_valid(n)) out.push_back(n);
  }
  return out;
}

}  // namespace solvenby::app::chat
