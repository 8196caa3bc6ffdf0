// The chat thread's step: a relay round on the open chat when one is due
// (the store's key and group upkeep, reconnects, the mailboxes on the
// relays, the backup on the user's relays), the round's problems and times
// kept for the status, and the chat notices of what it brought.
//
// A round runs at most every 30 s (every 5 s for two minutes after a
// message went or came, a link was made or an invite accepted; every 2 s
// for ten minutes after an invite was made, until a contact connects) unless the
// relays asked to be read sooner or an operation moved it to now
// (next_round_at). Nothing here
// takes a lock: Chat::tick (chat_tick.cpp) runs the round in its steps
// (start_round to finish_round, then start_backup to finish_backup),
// holding the chat lock around those on the chat and letting it go while
// the relays answer, and records the notices after letting it go.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/chat/chat_names.h"
#include "app_core/chat/chat_state.h"
#include "app_core/records/notices.h"
#include "chat_sync/round/relay_round.h"
#include "messaging/store/chat_types.h"

namespace solvenby::app::chat {

inline constexpr std::uint64_t kRoundInterval = 30;
// A full backup at least this often (one runs once more has passed).
inline constexpr std::uint64_t kFullBackupEvery = 604'800;
// A backup made is posted for a day at most, then made again.
inline constexpr std::uint64_t kPlanLifetime = 86'400;
inline constexpr std::size_t kChunkPostTries = 3;
// Between backups the relays are looked at this often for the backup of
// another chat of this wallet (one brought back or started elsewhere).
inline constexpr std::uint64_t kOtherChatCheckEvery = 600;


// A problem line of the chat's own, in the page's chat texts
// ("chat.problem.<name>").
Phrase problem_phrase(std::string_view name, std::vector<PhraseValue> values = {});
// The line of `said`, its English the catalog's words for it.
ProblemLine said_line(Phrase said);
// A line around a reason ("Chat couldn't sync: {1}", "Chat backup: {1}"):
// the phrase carries the reason as it came.
ProblemLine failed_line(std::string_view name, std::string reason);
// The same around a message: the phrase nests the reason's own phrase.
ProblemLine failed_line(std::string_view name, const contract::Message& reason);
// "<relay>: <reason>": the phrase carries the relay's name and the
// reason's own phrase.
ProblemLine relay_problem(std::string_view relay, Phrase reason_phrase);

// A relay's answer to a post, in the page's chat texts.
Phrase post_phrase(chat_sync::RelayPostResult answer);
// A line of the relays' use in the page's chat texts, by its note among
// `notes`; a line with none stays plain.
ProblemLine word_problem(std::string line, const std::vector<chat_sync::ProblemNote>& notes);
// The lines of `round`, each worded by its note.
std::vector<ProblemLine> word_problems(chat_sync::SyncRound& round);

// The number of an event's kind, 0 to 10, in the order of the event type.
std::size_t event_kind(const messaging::ChatEvent& event);
// Whether an event of that kind changes what a backup must carry.
bool marks_backup_needed(std::size_t kind);

// What a round answered: nothing when none was due, else its events.
using RoundEvents = std::optional<std::vector<messaging::ChatEvent>>;

// The relay round at `now` when due. Never fails: every failure is a line
// of state.problems, and the next round comes 30 s later. Runs the steps
// below in a row, the backup's included.
RoundEvents sync_round(ChatState& state, std::uint64_t now);

// A relay round between its steps. While it is away (from start_round to
// finish_round) it owns the chat's relay state, and the chat holds a
// stand-in; finish_round gives it back.
struct RoundWork {
  std::uint64_t now = 0;
  // The next round's time as the round set it at its start; an operation
  // that asks for a round sooner meanwhile lowers next_round_at below it.
  std::uint64_t next = 0;
  bool settled = false;  // no relays: nothing more to do
  SyncStatePtr sync;     // the chat's relay state, while away from it
  std::optional<messaging::ChatError> key_failure;
  std::optional<messaging::ChatError> reconnect_failure;
  std::optional<messaging::ChatError> group_failure;
  std::optional<chat_sync::RoundInput> input;
  std::optional<chat_sync::RoundReads> reads;
  chat_sync::RoundOutbox outbox;
  std::vector<chat_sync::OutboxWrite> writes;
  chat_sync::SyncRound round;
  Result<void, chat_sync::SyncError> synced;  // the first failure
};

// The round's steps. On the chat, under the chat lock: start_round (none
// when no round is due or one is away), file_round and finish_round. With
// no lock, touching only the round: read_round and post_round.
std::optional<RoundWork> start_round(ChatState& state, std::uint64_t now);
void read_round(RoundWork& work);
void file_round(ChatState& state, RoundWork& work);
void post_round(RoundWork& work);
std::vector<messaging::ChatEvent> finish_round(ChatState& state, RoundWork& work);

// Another chat of this wallet seen on the relays (ChatState::other_chat
// and other_chat_moved), as a backup step works it out.
struct OtherChat {
  std::optional<std::uint64_t> number;
  bool moved = false;
};

// The backup step of a round, due after finish_round: when the chat needs
// a backup (or a week passed since the last full one) the backup is made,
// or the one going on taken, and posted to the readable own relays within
// the stamp budget; otherwise, every 10 minutes, only the backup slot of
// each readable own relay is read for the backup of another chat of this
// wallet. Its lines join state.problems.
//
// It runs in steps as the round does, and from start_backup to
// finish_backup it owns the chat's relay state (the chat holds a stand-in,
// round_away stays set). On the chat, under the chat lock: start_backup
// (none when no step is due or it ended at once), file_backup and
// finish_backup. With no lock, touching only the work: link_backup and
// post_backup.
struct BackupWork {
  std::uint64_t now = 0;
  bool full = false;     // a backup; else only the look for another chat
  bool settled = false;  // ended before posting: only its lines are left
  SyncStatePtr sync;
  chat_sync::OwnRelays own;  // as taken at the start
  chat_sync::LinkedRelays linked;
  // Taken by file_backup for posting: the backup keys, the identity the
  // step works for (number and key), the relays to post to or read, each
  // one's share of the stamp work, the plan and what it found of another
  // chat.
  messaging::BackupKeys keys;
  std::uint64_t mine = 0;
  Hash256 key;
  std::vector<std::string> todo;
  std::uint64_t share = 0;
  std::optional<BackupPlan> plan;
  // The chat needed a backup when the plan was taken: given back unless
  // the plan was kept on every relay.
  bool was_needed = false;
  OtherChat other;
  chat_sync::SyncRound round;
  std::vector<ProblemLine> lines;
};

std::optional<BackupWork> start_backup(ChatState& state, const RoundWork& round);
void link_backup(BackupWork& work);
void file_backup(ChatState& state, BackupWork& work);
void post_backup(BackupWork& work);
void finish_backup(ChatState& state, BackupWork& work);

// The notice of another chat found on the relays, once for each number
// seen higher than the last one told; none otherwise.
std::vector<NewNotice> other_chat_notices(ChatState& state);

// Contact id to name; empty when the list cannot be read.
std::map<std::int64_t, std::string> contact_names(const ChatState& state);
// Group id to its name and its admin's name (through the contact names;
// empty when the admin is not a contact); empty when the list cannot be
// read.
std::map<std::int64_t, std::pair<std::string, std::string>> group_names(
    const ChatState& state, const std::map<std::int64_t, std::string>& contacts);

// The chat notices of a round's events: connections, answers, invitations
// and removals in event order, then the message counts of groups and then
// of contacts, each in increasing id.
std::vector<NewNotice> round_notices(const ChatState& state,
                                     const std::vector<messaging::ChatEvent>& events);

}  // namespace solvenby::app::chat
