// The open chat of the wallet: its store and what the relay rounds keep
// beside it, how a wallet's chat file is opened or made, and the thin calls
// on the store that give the app's sentences instead of the store's errors.
//
// Nothing here takes a lock: the chat slot's owner (Chat) holds its lock
// around every call on an open ChatState. open_store_file touches only the
// wallet's own chat folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "chat_sync/link/sync_error.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/network_params.h"
#include "contract/message.h"
#include "contract/phrase.h"
#include "messaging/seal/seal.h"
#include "messaging/store/chat_store.h"
#include "wallet_core/keys/key_derivation.h"

namespace solvenby::chat_sync {
class RelayLink;
struct SyncState;
struct OwnRelays;
struct NewPin;
}  // namespace solvenby::chat_sync

namespace solvenby::app::chat {

// Opens a link to a relay by name; `strict` asks for public addresses only
// (chat_sync's RelayOpener, named here without the relay layer's headers).
using RelayOpener = std::function<Result<std::unique_ptr<chat_sync::RelayLink>, chat_sync::SyncError>(
    std::string_view name, bool strict)>;

// The relay state lives behind a pointer, so that this header does not
// bring the relay layer's headers to everyone who names the chat.
struct SyncStateDrop {
  void operator()(chat_sync::SyncState* state) const;
};
using SyncStatePtr = std::unique_ptr<chat_sync::SyncState, SyncStateDrop>;
// A fresh relay state without an opener.
SyncStatePtr new_sync_state();

inline constexpr contract::FixedMessage kMakeFolderFailedSaid{"refusals.chatMakeFolderFailed"};
inline constexpr contract::FixedMessage kFilesInTheWaySaid{"refusals.chatFilesInTheWay"};
inline constexpr contract::FixedMessage kOpenElsewhereSaid{"refusals.chatOpenElsewhere"};
inline constexpr contract::FixedMessage kRelayFormatSaid{"refusals.chatRelayFormat"};
// At most this many relays come from the connection settings' nodes.
inline constexpr std::size_t kNodeRelays = 3;

// What an opening may use to make a new chat store. Without relays an
// opening never makes one.
struct ChatSetup {
  std::optional<std::vector<std::string>> relays;
  std::vector<std::pair<std::string, Hash256>> relay_pins;
  std::vector<std::pair<std::string, Hash256>> relay_key_pins;
  std::uint64_t identity_number = 1;
};

// A backup made and not yet kept on every relay: it is posted again, from
// where each relay left off, until every relay holds it or it is a day old.
struct BackupPlan {
  messaging::Backup backup;
  std::uint64_t made_at = 0;
  // Relays that hold every chunk of it, and relays left alone because they
  // hold the backup of another chat of this wallet.
  std::set<std::string, std::less<>> done;
  std::set<std::string, std::less<>> refused;
  // ChatState::backup_changes when it was made: a change after it is not in
  // it, so it is not posted again once another change came.
  std::uint64_t changes = 0;
};

// A line of the chat's problems: its English (the log's, and what the
// status lists), and where the chat words it so, the same line as a phrase
// of the page's chat texts. A line from elsewhere (a relay's answer) has no
// phrase and shows as it is.
struct ProblemLine {
  std::string text;
  std::optional<Phrase> phrase;

  ProblemLine(std::string t) : text(std::move(t)) {}  // implicit: a plain line converts
  ProblemLine(std::string t, Phrase p) : text(std::move(t)), phrase(std::move(p)) {}
  bool operator==(const ProblemLine&) const = default;
  friend bool operator==(const ProblemLine& line, std::string_view text) {
    return line.text == text;
  }
  friend std::ostream& operator<<(std::ostream& os, const ProblemLine& line) {
    return os << line.text;
  }
};

// A message as a kept line: its English, and its phrase when it has one.
inline ProblemLine message_line(const contract::Message& m) {
  if (m.phrase()) return ProblemLine(m.english(), *m.phrase());
  return ProblemLine(m.english());
}

// The lines' English, in order.
inline std::vector<std::string> problem_texts(const std::vector<ProblemLine>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const ProblemLine& l : lines) out.push_back(l.text);
  return out;
}

// The open chat with what the relay rounds keep beside it.
struct ChatState {
  messaging::ChatStore store;
  // The highest identity number of another chat of this wallet seen
  // holding a backup on a relay.
  std::optional<std::uint64_t> other_chat;
  bool regtest = false;
  std::uint32_t network_magic = 0;
  std::optional<std::uint64_t> last_sync;
  std::vector<ProblemLine> problems;
  messaging::BackupKeys backup_keys;
  std::uint64_t next_round_at = 0;
  std::uint64_t backed_up_at = 0;
  std::uint64_t last_full_backup_at = 0;
  bool backup_needed = false;
  // How many changes a backup must carry were made (need_backup).
  std::uint64_t backup_changes = 0;
  // The relay links by name, their back-offs, the stamp cache and the
  // round's own bookkeeping (chat_sync/link/relay_access.h). Its opener is
  // set when the chat is installed. While a round is away (round_away) it
  // is a stand-in, and the round's own comes back when the round ends.
  SyncStatePtr sync;
  // The backup still being posted to the relays.
  std::optional<BackupPlan> backup_plan;
  // The other chat (other_chat) carries this chat's own identity: it is
  // this one brought back on another device.
  bool other_chat_moved = false;
  // The highest other chat's number already told as a notice.
  std::uint64_t other_chat_told = 0;
  // When the relays were last looked at for another chat's backup.
  std::uint64_t other_chat_checked_at = 0;
  // Until then rounds come every few seconds: a message went or came.
  std::uint64_t lively_until = 0;
  // Until then (or until a contact connects) rounds come every few seconds
  // too: an invite just made waits for its accept.
  std::uint64_t invite_until = 0;
  // A relay round, or its backup step, is reading or posting with no lock
  // held (chat_tick.h): no other round starts until it ends.
  bool round_away = false;

  // A fresh record around an opened store, its first round due at `now`.
  // On the test network a store without relays is given `builtin_relays`
  // (none in a build that names none), and then needs a backup.
  static ChatState make(messaging::ChatStore store, const ChatKeys& keys, Network network,
                        std::uint32_t magic, std::uint64_t now,
                        const std::vector<std::string>& builtin_relays);

  // A change the backup must carry was made: a backup is needed, and a
  // plan made before it is stale.
  void need_backup() {
    backup_needed = true;
    ++backup_changes;
  }

  // Each own relay with its pinned server key when one is pinned.
  MessageOr<std::vector<std::pair<std::string, std::optional<Hash256>>>> relay_targets() const;
};

// What linking the own relays at once found: its problem lines and the
// pins it made, kept afterwards under the chat lock (relay_links.h).
struct LinkedNow {
  std::vector<ProblemLine> lines;
  std::vector<chat_sync::NewPin> pins;
};

// Links the own relays at once, for an invite or group join the store
// refused because no own relay has answered yet: what it found, or why it
// could not run. Runs with no lock held, on a relay state of its own and
// the own relays as taken under the lock; an empty function skips the
// retry.
using ConnectRelaysNow = std::function<MessageOr<LinkedNow>(
    chat_sync::SyncState& sync, const chat_sync::OwnRelays& own, std::uint64_t now)>;

// Rounds come this often while a message went or came within kLivelyFor;
// otherwise every kRoundInterval (chat_tick.h).
inline constexpr std::uint64_t kLivelyRoundInterval = 5;
inline constexpr std::uint64_t kLivelyFor = 120;
// An invite just made is usually opened within minutes: the inviter's
// rounds come every kInviteRoundInterval for this long or until a contact
// connects, so the new contact shows within seconds of the accept, not at
// the next 30 s round.
inline constexpr std::uint64_t kInviteLivelyFor = 600;
inline constexpr std::uint64_t kInviteRoundInterval = 2;

// Rounds come every kLivelyRoundInterval until at least `now + secs`, the
// first of them within that interval.
void keep_lively(ChatState& state, std::uint64_t now, std::uint64_t secs);
// Rounds every kInviteRoundInterval for an invite made at `now`, until its
// accept is read.
void wait_for_accept(ChatState& state, std::uint64_t now);

// What the user just wrote was queued (its deliveries `sent`): the next
// tick runs a round that posts them even when another address goes first,
// and rounds come every few seconds for a while, so an answer is seen soon.
void post_soon(ChatState& state, const std::vector<messaging::Delivery>& sent, std::uint64_t now);

// The sentence for a store failure of opening or of the calls below.
contract::Message storage_error_text(messaging::ChatError e);

// Makes `dir` and its missing parents; the chat's own folders (from "chat"
// down) are owner-only, also when they were there already.
bool make_chat_folders(const std::filesystem::path& data_dir, const std::filesystem::path& dir);

// What open_store_file found.
struct NoChat {};
struct Opened {
  ChatState state;
  bool created = false;
};
using OpenOutcome = std::variant<NoChat, contract::Message, Opened>;

// Opens the wallet's chat.db under `data_dir`, or with a setup makes a new
// one when none is there (folders 0700, owner only). No file and no setup
// is NoChat; a failure is its sentence.
OpenOutcome open_store_file(const std::filesystem::path& data_dir, const ChatKeys& keys,
                            Network network, std::uint32_t magic,
                            const std::optional<ChatSetup>& setup, std::uint64_t now,
                            const std::vector<std::string>& builtin_relays);

MessageOr<std::uint64_t> read_generation(const ChatState& state);
// The larger of the stored generation + 1 (saturating) and `floor`, stored.
MessageOr<std::uint64_t> raise_generation(ChatState& state, std::uint64_t floor);
MessageOr<void> pin_relay(ChatState& state, std::string_view name, const Hash256& key);
MessageOr<void> pin_relay_key(ChatState& state, std::string_view name, const Hash256& key);
// Sets the own relays, each trimmed of surrounding white space; on success
// the chat needs a backup and its next round is due now. A list the store
// refuses gives kRelayFormatSaid; other failures their sentence.
MessageOr<void> apply_relays(ChatState& state, const std::vector<std::string>& names,
                             std::uint64_t now);

// The first kNodeRelays of `nodes` that pass the relay-name check.
std::vector<std::string> relay_nodes(const std::vector<std::string>& nodes);

}  // namespace solvenby::app::chat
