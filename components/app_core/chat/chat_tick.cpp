/*
 * Runs a relay round for the open chat when one is due and turns its outcome into problem lines
 * and notices. Steps that touch ChatState alternate with steps that work only on a RoundWork or
 * BackupWork while relays answer, so Chat::tick can release the chat lock for the latter. A round
 * goes through start, read, file, post and finish, and a backup step may follow with start, link,
 * file, post and finish. Between steps Chat::tick checks that the same opening of the chat is
 * still there, and drops the round otherwise.
 */
#include "app_core/chat/chat_tick.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

#include "app_core/chat/chat.h"
#include "app_core/context/app_context.h"
#include "app_core/settings/preferences.h"
#include "app_core/text/error_text.h"
#include "app_core/text/said.h"
#include "chat_sync/round/relay_round.h"
#include "common/checked_math.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_groups.h"
#include "messaging/store/chat_relays.h"

namespace solvenby::app {
namespace chat {
namespace {

using messaging::ChatEvent;

}  // namespace

// Names may carry a group of their own: "relay.noChat" becomes the key
// "chat.problem.relay.noChat".
Phrase problem_phrase(std::string_view name, std::vector<PhraseValue> values) {
  return Phrase("chat.problem." + std::string(name), std::move(values));
}

// The English is made before the phrase is moved into the line, so the log's text and the page's
// phrase come from the same source.
ProblemLine said_line(Phrase said) {
  std::string text = app::phrase_message(said).english();
  return {std::move(text), std::move(said)};
}

ProblemLine failed_line(std::string_view name, std::string reason) {
  return said_line(problem_phrase(name, {PhraseValue::of_text(std::move(reason))}));
}

// Unlike the overload for plain text, this one passes the reason on as a message value, not as
// finished English.
ProblemLine failed_line(std::string_view name, const contract::Message& reason) {
  return said_line(problem_phrase(name, {app::message_value(reason)}));
}

// The relay's name comes first and the reason second, the same order word_problem uses for the
// "onRelay" phrase; the two must stay alike.
ProblemLine relay_problem(std::string_view relay, Phrase reason_phrase) {
  return said_line(problem_phrase("onRelay", {PhraseValue::of_text(std::string(relay)),
                                              PhraseValue::of_phrase(std::move(reason_phrase))}));
}

Phrase post_phrase(chat_sync::RelayPostResult answer) {
  using R = chat_sync::RelayPostResult;
  const auto post = [](std::string_view name) { return problem_phrase("post." + std::string(name)); };
  switch (answer) {
    case R::MailboxFull:
      return post("mailboxFull");
    case R::RelayFull:
      return post("relayFull");
    case R::BadStamp:
      return post("badStamp");
    case R::BadSize:
      return post("badSize");
    case R::RateLimited:
      return post("rateLimited");
    case R::NotRelay:
      return post("notRelay");
    case R::Refused:
      return post("refused");
    // Stored and AlreadyHeld are not refusals and have no wording of their own, so they share the
    // general one if they ever get here. Naming them instead of using a default lets the compiler
    // warn when a new answer has no case.
    case R::Failed:
    case R::Stored:
    case R::AlreadyHeld:
      break;
  }
  return post("failed");
}

ProblemLine word_problem(std::string line, const std::vector<chat_sync::ProblemNote>& notes) {
  // The note is found by the line's text, so the lookup must come before any of the helpers below
  // moves the line away.
  const chat_sync::ProblemNote* note = chat_sync::note_of(notes, line);
  if (note == nullptr) return ProblemLine(std::move(line));
  using K = chat_sync::ProblemNote::Kind;
  // This helper and round_said move the line out, so only one of them may run for each call; every
  // case therefore returns at once.
  const auto on_relay = [&](PhraseValue reason) {
    return ProblemLine(std::move(line), problem_phrase("onRelay", {PhraseValue::of_text(note->relay),
                                                                   std::move(reason)}));
  };
  const auto relay_said = [&](std::string_view name) {
    return on_relay(PhraseValue::of_phrase(problem_phrase("relay." + std::string(name))));
  };
  const auto round_said = [&](std::string_view name, std::vector<PhraseValue> values = {}) {
    return ProblemLine(std::move(line),
                       problem_phrase("round." + std::string(name), std::move(values)));
  };
  switch (note->kind) {
    case K::relay_failed:
      return on_relay(PhraseValue::of_text(note->detail));
    case K::failed_recently:
      return relay_said("failedRecently");
    case K::no_chat:
      return relay_said("noChat");
    case K::too_much_work:
      return relay_said("tooMuchWork");
    case K::other_server_key:
      return relay_said("otherServerKey");
    case K::other_identity:
      return relay_said("otherIdentity");
    case K::same_identity:
      return relay_said("sameIdentity");
    case K::new_relay:
      return relay_said("newRelay");
    case K::stopped_relaying:
      return relay_said("stoppedRelaying");
    case K::post_refused:
      return on_relay(PhraseValue::of_phrase(post_phrase(note->post)));
    case K::more_to_read:
      return round_said("moreToRead");
    case K::not_read_yet:
      return round_said("notReadYet", {PhraseValue::of_text(note->detail)});
    case K::no_relays_yet:
      return round_said("noRelaysYet");
    case K::held:
      return round_said("held", {PhraseValue::of_count(note->held), PhraseValue::of_count(note->of)});
    case K::refused_by_all:
      return round_said("refusedByAll");
    case K::work_spent:
      return round_said("workSpent");
    case K::damaged_dropped:
      return round_said("damagedDropped");
  }
  // Reached only for a kind without a case above. The line has not been moved at this point and is
  // shown in its own words.
  return ProblemLine(std::move(line));
}

std::vector<ProblemLine> word_problems(chat_sync::SyncRound& round) {
  std::vector<ProblemLine> out;
  out.reserve(round.problems.size());
  // Each line is moved out, but the notes must last until the final line is worded. Both lists are
  // cleared afterwards, so the round keeps no emptied strings or notes without a line.
  for (std::string& l : round.problems) out.push_back(word_problem(std::move(l), round.notes));
  round.problems.clear();
  round.notes.clear();
  return out;
}

// The kind is the position in the event variant, so reordering its alternatives changes what
// marks_backup_needed answers.
std::size_t event_kind(const ChatEvent& event) {
  return event.event.index();
}

// Kinds 0 to 3, 7 and 8 ask for a new backup; 4 to 6 and those from 9 up do not. The numbers must
// be kept in step with the order of ChatEvent's alternatives.
bool marks_backup_needed(std::size_t kind) {
  return kind <= 3 || kind == 7 || kind == 8;
}

// Runs the same steps as Chat::tick in one go, without letting go of a lock or checking for a
// reopened chat in between, so the state must stay in place throughout. No value means that no
// round was started; an empty list means one started but brought no events. A change in the order
// of steps belongs in both places.
RoundEvents sync_round(ChatState& state, std::uint64_t now) {
  std::optional<RoundWork> work = start_round(state, now);
  if (!work) return std::nullopt;
  read_round(*work);
  file_round(state, *work);
  post_round(*work);
  std::vector<messaging::ChatEvent> events = finish_round(state, *work);
  if (std::optional<BackupWork> backup = start_backup(state, *work)) {
    link_backup(*backup);
    file_backup(state, *backup);
    post_backup(*backup);
    finish_backup(state, *backup);
  }
  return events;
}

namespace {

void note_failure(RoundWork& work, Result<void, chat_sync::SyncError> step) {
  // The first failure is kept and later ones are dropped, because a later step often fails only as
  // a result of the first. finish_round shows the one kept here.
  if (!step && work.synced) work.synced = std::move(step);
}

}  // namespace

std::optional<RoundWork> start_round(ChatState& state, std::uint64_t now) {
  if (state.round_away || now < state.next_round_at) return std::nullopt;
  RoundWork work;
  work.now = now;
  // The shortest interval that applies wins, and a window ending exactly now is over. With now
  // 1000, an invite window to 1600 gives 1002, a lively window to 1120 alone gives 1005, and
  // without either the normal interval counts.
  work.next = checked::sat_add(now, now < state.invite_until   ? kInviteRoundInterval
                                    : now < state.lively_until ? kLivelyRoundInterval
                                                               : kRoundInterval);
  auto own = state.store.relays().own_relays();
  // A list that cannot be read is treated like an empty one. The relay state is not taken out and
  // round_away stays false; settled makes finish_round leave the chat as it is, so the line asking
  // for relays remains.
  if (!own || own->empty()) {
    const contract::Message choose = contract::Message::of("chat.problem.chooseRelays");
    state.problems = {ProblemLine(choose.english(), *choose.phrase())};
    state.next_round_at = work.next;
    work.settled = true;
    return work;
  }

  // Three outcomes: a failure is set aside, a change asks for a backup, and no change does
  // nothing. This failure and the two below do not stop the round, and they wait in the work
  // because finish_round replaces the problem lines.
  if (auto changed = messaging::ChatMachine(state.store).maintain(now); !changed)
    work.key_failure = std::move(changed).error();
  else if (*changed)
    state.need_backup();
  // What the group upkeep queued goes out with the rest of the outbox.
  if (auto ticked = messaging::ChatMachine(state.store).group_tick(now); !ticked)
    work.group_failure = std::move(ticked).error();
  if (auto sent = messaging::ChatMachine(state.store).reconnect_all(now); !sent)
    work.reconnect_failure = std::move(sent).error();

  // Even when this fails the relay state still goes with the work, so the round has to reach
  // finish_round to bring it back. The steps between see no input and do nothing.
  if (auto input = chat_sync::take_round_input(state.store, now))
    work.input = std::move(*input);
  else
    work.synced = fail(std::move(input.error()));
  // The relay state goes with the round; what operations do on the
  // stand-in meanwhile comes back with it.
  work.sync = std::exchange(state.sync, nullptr);
  state.sync = SyncStatePtr(new chat_sync::SyncState(work.sync->stand_in()));
  // From here on only finish_round lifts the mark; a round that is given up must close the chat
  // instead, as Chat::tick does.
  state.round_away = true;
  // Moved ahead before the round leaves, so that finish_round can recognise a sooner request by
  // its time being below work.next.
  state.next_round_at = work.next;
  return work;
}

// Takes no ChatState, so it can run without the chat lock while the relays answer. Without input
// it leaves reads empty, and that in turn skips file_round and post_round.
void read_round(RoundWork& work) {
  if (!work.input) return;
  work.reads = chat_sync::read_relays(*work.sync, std::move(*work.input), work.now, work.round);
  // The input was moved from and must not be used again.
  work.input.reset();
}

// Writes what was read into the store and fills the outbox for post_round. A failure is noted but
// does not by itself hold back the posting, which depends only on reads being there.
void file_round(ChatState& state, RoundWork& work) {
  if (!work.reads) return;
  note_failure(work, chat_sync::file_reads(state.store, *work.reads, work.now, work.round,
                                           work.outbox));
}

// The store is out of reach without the lock, so the results are gathered in work.writes and
// stored by finish_round.
void post_round(RoundWork& work) {
  if (!work.reads) return;
  note_failure(work,
               chat_sync::send_round(*work.sync, work.outbox, work.now, work.round, work.writes));
}

std::vector<ChatEvent> finish_round(ChatState& state, RoundWork& work) {
  // A settled round took nothing out of the chat, so there is nothing to bring back. Going on
  // would use work.sync, which was never set.
  if (work.settled) return {};
  // Runs after an earlier failure too, so that posts which did go out are still recorded.
  note_failure(work, chat_sync::store_posts(*work.sync, state.store, work.writes));
  work.sync->take_back(std::move(*state.sync));
  state.sync = std::move(work.sync);
  state.round_away = false;

  const std::uint64_t now = work.now;
  const std::uint64_t next = work.next;
  // Asked for sooner while the round was away (a message written, the
  // relays changed): that stays.
  const std::optional<std::uint64_t> asked =
      state.next_round_at < next ? std::optional(state.next_round_at) : std::nullopt;
  chat_sync::SyncRound& round = work.round;
  // What the round read before a late failure is taken from the relays
  // already, so its events count as those of a round that went through.
  state.problems = word_problems(round);
  state.next_round_at = next;
  // Only a round without a failed step counts as a sync; otherwise last_sync keeps its old value
  // and a problem line says why.
  if (work.synced) {
    state.last_sync = now;
    // The round may ask to be woken before the normal time, but no sooner than one second from its
    // start. With now 1000 and next 1030, a wake at 1010 is kept, while one at 990 becomes 1001.
    if (round.wake_at && *round.wake_at < next)
      state.next_round_at = std::max(*round.wake_at, checked::sat_add(now, 1));
  } else {
    state.problems.push_back(
        failed_line("syncFailed", sync_error_text(work.synced.error())));
  }
  // A request made during the round wins over the times set above. If post_soon ran at 1004 while
  // next was 1030, the next round is due at 1004 and not half a minute later.
  if (asked) state.next_round_at = std::min(state.next_round_at, *asked);
  std::vector<ChatEvent> events = std::move(round.events);
  bool message_came = false;
  for (const ChatEvent& e : events) {
    // Asked for each event on its own, so several such events raise backup_changes several times;
    // what matters is that a plan made earlier no longer matches.
    if (marks_backup_needed(event_kind(e))) state.need_backup();
    // A link just made (a contact connected or answered, a group member's
    // link answered) carries what waited for it next: the texts come as
    // soon as a message would.
    // So does a group's change (a roster, a member joining or leaving):
    // the links it calls for and their answers follow within seconds.
    message_came = message_came || std::holds_alternative<ChatEvent::NewMessage>(e.event) ||
                   std::holds_alternative<ChatEvent::NewGroupMessage>(e.event) ||
                   std::holds_alternative<ChatEvent::Connected>(e.event) ||
                   std::holds_alternative<ChatEvent::Answered>(e.event) ||
                   std::holds_alternative<ChatEvent::GroupLinked>(e.event) ||
                   std::holds_alternative<ChatEvent::GroupChanged>(e.event);
  }
  // The invite waited for was accepted: its quick rounds end with the
  // link's own.
  if (std::any_of(events.begin(), events.end(), [](const ChatEvent& e) {
        return std::holds_alternative<ChatEvent::Connected>(e.event);
      }))
    state.invite_until = 0;
  // An answer may follow soon: the next rounds come sooner.
  if (message_came) {
    // For a round started at 1000 the window reaches at least 1120 and the next round comes by
    // 1005. An earlier time from a wake or a request stays.
    state.lively_until = std::max(state.lively_until, checked::sat_add(now, kLivelyFor));
    state.next_round_at =
        std::min(state.next_round_at, checked::sat_add(now, kLivelyRoundInterval));
  }

  // The failures set aside by start_round are added last, since the assignment from word_problems
  // above would have wiped them.
  if (work.reconnect_failure)
    state.problems.push_back(failed_line("reconnectFailed",
                                         chat_error_text(std::move(*work.reconnect_failure))));
  if (work.group_failure)
    state.problems.push_back(failed_line("groupUpkeepFailed",
                                         chat_error_text(std::move(*work.group_failure))));
  if (work.key_failure)
    state.problems.push_back(failed_line("keyRenewalFailed",
                                         chat_error_text(std::move(*work.key_failure))));
  return events;
}

// Tells of another chat once for each new highest number. With 3 already told, seeing 3 again
// gives nothing, while seeing 5 gives one notice and raises the mark to 5.
std::vector<NewNotice> other_chat_notices(ChatState& state) {
  if (!state.other_chat || *state.other_chat <= state.other_chat_told) return {};
  // Marked as told when the notice is made, whether or not it is recorded later.
  state.other_chat_told = *state.other_chat;
  const auto said = [](std::string_view name) {
    return Phrase("tools.notices.said." + std::string(name));
  };
  if (state.other_chat_moved) return {NewNotice{said("chatMoved"), NoticeKind::chat, said("chatMovedBody")}};
  return {NewNotice{said("otherChat"), NoticeKind::chat, said("otherChatBody")}};
}

std::map<std::int64_t, std::string> contact_names(const ChatState& state) {
  std::map<std::int64_t, std::string> out;
  auto contacts = state.store.contacts().contacts();
  // Names are only decoration for the notices, so a failed read gives an empty map and the notices
  // fall back to general words.
  if (!contacts) return out;
  for (const messaging::ContactSummary& c : *contacts) out.emplace(c.id, c.name);
  return out;
}

// Maps a group's id to its name and its admin's name. The admin's name stays empty when the group
// has no admin contact or that contact is not in the given map, so the contacts have to be read
// first.
std::map<std::int64_t, std::pair<std::string, std::string>> group_names(
    const ChatState& state, const std::map<std::int64_t, std::string>& contacts) {
  std::map<std::int64_t, std::pair<std::string, std::string>> out;
  auto groups = state.store.groups().groups();
  if (!groups) return out;
  for (const messaging::GroupEntry& g : *groups) {
    std::string admin;
    if (g.admin_contact)
      if (auto it = contacts.find(*g.admin_contact); it != contacts.end()) admin = it->second;
    out.emplace(g.id, std::pair(g.name, std::move(admin)));
  }
  return out;
}

// Names are read from the store after the round was filed. Connections, answers and group changes
// get a notice each in the order they came, while messages are only counted, so a burst from one
// contact makes a single notice.
std::vector<NewNotice> round_notices(const ChatState& state, const std::vector<ChatEvent>& events) {
  const std::map<std::int64_t, std::string> contacts = contact_names(state);
  const auto groups = group_names(state, contacts);
  // A name as a phrase's value: the name as it is shown, or, for none, the
  // notice tables' words for someone or a group.
  auto named = [](std::string_view name, std::string_view fallback) {
    // The test for emptiness is on the name as shown, not as stored, so a name with nothing to
    // show also gets the general words.
    const std::string shown = display_name(name, "");
    if (shown.empty()) return PhraseValue::of_phrase(notice_said(fallback));
    return PhraseValue::of_text(shown);
  };
  auto person = [&](std::int64_t id) {
    auto it = contacts.find(id);
    return named(it != contacts.end() ? it->second : std::string(), "someone");
  };
  auto group = [&](std::int64_t id) {
    auto it = groups.find(id);
    return named(it != groups.end() ? it->second.first : std::string(), "someGroup");
  };
  auto admin = [&](std::int64_t id) {
    auto it = groups.find(id);
    return named(it != groups.end() ? it->second.second : std::string(), "someone");
  };

  std::vector<NewNotice> out;
  auto add = [&](const Phrase& title, const Phrase& body) { out.push_back(NewNotice{title, NoticeKind::chat, body}); };
  auto count_said = [](std::uint64_t n) {
    // One message has its own phrase without a number; from two on the count is passed as a value.
    return n == 1 ? notice_said("newMessage") : notice_said("newMessages", {PhraseValue::of_count(n)});
  };
  std::map<std::int64_t, std::uint64_t> from_contact, in_group;
  for (const ChatEvent& e : events) {
    // Event kinds without a branch here make no notice, among them GroupLinked and GroupChanged,
    // which only bring the next round nearer.
    std::visit(
        [&](const auto& ev) {
          using E = std::decay_t<decltype(ev)>;
          if constexpr (std::is_same_v<E, ChatEvent::Connected>) {
            const PhraseValue who = person(ev.contact);
            // The order matters: a contact that is back gets that wording even when known_before
            // is set too.
            if (ev.again)
              add(notice_said("chatBack", {who}), notice_said("chatBackBody"));
            else if (ev.known_before)
              add(notice_said("chatConnected", {who}), notice_said("chatConnectedAgainBody"));
            else
              add(notice_said("chatConnected", {who}), notice_said("chatConnectedBody"));
          } else if constexpr (std::is_same_v<E, ChatEvent::Answered>) {
            const PhraseValue who = person(ev.contact);
            add(notice_said("chatAnswered", {who}),
                notice_said("chatAnsweredBody"));
          } else if constexpr (std::is_same_v<E, ChatEvent::GroupInvited>) {
            const PhraseValue by = admin(ev.group);
            const PhraseValue to = group(ev.group);
            add(notice_said("groupInvited", {by, to}), notice_said("groupInvitedBody"));
          } else if constexpr (std::is_same_v<E, ChatEvent::GroupRemoved>) {
            const PhraseValue from = group(ev.group);
            add(notice_said("groupRemoved", {from}), notice_said("groupRemovedBody"));
          } else if constexpr (std::is_same_v<E, ChatEvent::NewMessage>) {
            ++from_contact[ev.contact];
          } else if constexpr (std::is_same_v<E, ChatEvent::NewGroupMessage>) {
            ++in_group[ev.group];
          }
        },
        e.event);
  }
  // Message counts follow the other notices, groups before contacts and each by rising id. One
  // message in a group and three from a contact give "newMessage" for the group, then
  // "newMessages" with 3 for the contact.
  for (const auto& [id, n] : in_group) {
    const PhraseValue where = group(id);
    add(count_said(n), notice_said("messagesIn", {where}));
  }
  for (const auto& [id, n] : from_contact) {
    const PhraseValue who = person(id);
    add(count_said(n), notice_said("messagesFrom", {who}));
  }
  return out;
}

}  // namespace chat

// Returns the recorded notices, or nothing when no round was due, the chat went away, nothing
// happened or chat notices are turned off. The time is read once and used for the whole round,
// however long the relays take.
std::vector<Notice> Chat::tick() {
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  std::vector<NewNotice> notices;
  std::uint64_t generation = 0;
  std::uint64_t opening = 0;
  std::optional<chat::RoundWork> work;
  // A round that cannot finish leaves the chat in no known state: it is
  // closed until the wallet opens again. The record closes outside the lock.
  std::optional<chat::ChatState> stopped;
  // Needs the chat lock. The chat is moved into `stopped`, which outlives the scopes that hold the
  // lock, so its destruction waits until tick returns.
  const auto stop = [&]() REQUIRES(chat_mu_) {
    stopped = std::exchange(chat_, std::nullopt);
    // Ends this opening, so the remaining steps of the round are refused even if a chat is opened
    // again at once.
    ++opening_;
    unpublish();
    set_open_error(chat::said_line(chat::problem_phrase("stopped")));
  };
  // One step on the chat under the chat lock; false when the chat closed or
  // opened again since the round started (what the round did is dropped)
  // or the step broke.
  const auto on_chat = [&](auto&& step) EXCLUDES(chat_mu_) -> bool {
    MutexLock lock(chat_mu_);
    // An open chat is not enough: a chat closed and opened again is a different record whose relay
    // state never left, so the number of the opening must match as well.
    if (!chat_ || opening_ != opening) return false;
    try {
      step(*chat_);
      return true;
    } catch (...) {
      stop();
      return false;
    }
  };
  // One step of the round with no lock held, while the relays answer.
  const auto away = [&](auto&& step) EXCLUDES(chat_mu_) -> bool {
    try {
      step();
      return true;
    } catch (...) {
      // Goes through on_chat for its check, so a failure in an old round cannot close a chat
      // opened since. The argument goes unused because stop() moves the whole chat away.
      on_chat([&](chat::ChatState&) REQUIRES(chat_mu_) { stop(); });
      return false;
    }
  };

  {
    MutexLock lock(chat_mu_);
    // Both numbers are taken under the same lock as start_round, so they belong to the chat the
    // round starts from. The opening guards the steps on the chat, the generation guards the
    // notices at the end.
    generation = generation_.load();
    opening = opening_;
    if (!chat_) return {};
    try {
      work = chat::start_round(*chat_, now);
    } catch (...) {
      stop();
      return {};
    }
    if (!work) return {};
  }
  // An early return here or below leaves no chat stuck with round_away set: a step gives false
  // only when this chat was closed, either elsewhere or by stop().
  if (!away([&] { chat::read_round(*work); })) return {};
  if (!on_chat([&](chat::ChatState& s) { chat::file_round(s, *work); })) return {};
  if (!away([&] { chat::post_round(*work); })) return {};
  std::optional<chat::BackupWork> backup;
  bool finished = false;
  {
    MutexLock lock(chat_mu_);
    if (!chat_ || opening_ != opening) return {};
    try {
      // Finishing, publishing and starting the backup share one hold of the lock, so no other
      // operation sees the chat between them. A settled round passes through here too, which is
      // how its problem line gets published.
      std::vector<messaging::ChatEvent> events = chat::finish_round(*chat_, *work);
      publish(*chat_);
      if (!events.empty()) news_.fetch_add(1);
      if (!events.empty()) notices = chat::round_notices(*chat_, events);
      // The backup step comes after the round's events have asked for a backup where needed, so it
      // sees their changes.
      backup = chat::start_backup(*chat_, *work);
      // When a backup step follows, this waits for its end, so the notice reflects what that step
      // leaves in the state.
      if (!backup)
        for (NewNotice& n : chat::other_chat_notices(*chat_)) notices.push_back(std::move(n));
      // Set last, so that an exception from any line above leads to the return below and no
      // half-built notices go out.
      finished = true;
    } catch (...) {
      stop();
    }
  }
  if (!finished) return {};
  // The backup step lets the lock go while its relays answer, as the
  // mailboxes did; a chat closed or opened again meanwhile drops it.
  if (backup) {
    if (!away([&] { chat::link_backup(*backup); })) return {};
    if (!on_chat([&](chat::ChatState& s) { chat::file_backup(s, *backup); })) return {};
    if (!away([&] { chat::post_backup(*backup); })) return {};
    // Mirrors the end of the round: finish, publish, then look for another chat to tell of. If the
    // chat was closed meanwhile, the notices gathered from the round are dropped with the backup.
    if (!on_chat([&](chat::ChatState& s) REQUIRES(chat_mu_) {
          chat::finish_backup(s, *backup);
          publish(s);
          for (NewNotice& n : chat::other_chat_notices(s)) notices.push_back(std::move(n));
        }))
      return {};
  }
  if (notices.empty()) return {};
  // Loaded only when there is something to tell, and after the round, so a change of the setting
  // while the relays answered already counts.
  if (!Preferences::load(context_.wallet_folder()).notify_chat) return {};
  // The chat lock is not held here. The generation is compared inside this call, so that no wallet
  // lock can slip in between the check and the recording.
  return session_.between_lifecycle_steps([&]() -> std::vector<Notice> {
    // A lock (or a lock and an open) since the round: its notices are stale.
    if (generation_.load() != generation) return {};
    return record_notices_(std::move(notices));
  });
}

}  // namespace solvenby::app
