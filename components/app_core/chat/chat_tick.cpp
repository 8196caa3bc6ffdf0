#include "app_core/chat/chat_tick.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "app_core/chat/chat.h"
#include "app_core/core/app_core.h"
#include "app_core/settings/preferences.h"
#include "app_core/text/error_text.h"
#include "chat_sync/round/relay_round.h"
#include "common/checked_math.h"

namespace solvenby::app {
namespace chat {
namespace {

using messaging::ChatEvent;

std::string count_title(std::uint64_t n) {
  return n == 1 ? std::string("New message") : fmt::format("{} new messages", n);
}

}  // namespace

std::size_t event_kind(const ChatEvent& event) {
  return event.event.index();
}

bool marks_backup_needed(std::size_t kind) {
  return kind <= 3 || kind == 7 || kind == 8;
}

RoundEvents sync_round(ChatState& state, std::uint64_t now) {
  if (now < state.next_round_at) return std::nullopt;
  const std::uint64_t next =
      checked::sat_add(now, now < state.lively_until ? kLivelyRoundInterval : kRoundInterval);
  auto own = state.store.own_relays();
  if (!own || own->empty()) {
    state.problems = {std::string(kChooseRelays)};
    state.next_round_at = next;
    return std::vector<ChatEvent>{};
  }

  std::optional<messaging::ChatError> key_failure;
  if (auto changed = state.store.maintain(now); !changed)
    key_failure = std::move(changed).error();
  else if (*changed)
    state.backup_needed = true;
  (void)state.store.group_tick(now);
  std::optional<messaging::ChatError> reconnect_failure;
  if (auto sent = state.store.reconnect_all(now); !sent)
    reconnect_failure = std::move(sent).error();

  chat_sync::SyncRound round;
  auto synced = chat_sync::sync_mailboxes(*state.sync, state.store, now, round);
  // What the round read before a late failure is taken from the relays
  // already, so its events count as those of a round that went through.
  state.problems = std::move(round.problems);
  state.next_round_at = next;
  if (synced) {
    state.last_sync = now;
    if (round.wake_at && *round.wake_at < next)
      state.next_round_at = std::max(*round.wake_at, checked::sat_add(now, 1));
  } else {
    state.problems.push_back(std::string(kSyncFailed) + sync_error_text(synced.error()));
  }
  std::vector<ChatEvent> events = std::move(round.events);
  bool message_came = false;
  for (const ChatEvent& e : events) {
    if (marks_backup_needed(event_kind(e))) state.backup_needed = true;
    message_came = message_came || std::holds_alternative<ChatEvent::NewMessage>(e.event) ||
                   std::holds_alternative<ChatEvent::NewGroupMessage>(e.event);
  }
  // An answer may follow soon: the next rounds come sooner.
  if (message_came) {
    state.lively_until = std::max(state.lively_until, checked::sat_add(now, kLivelyFor));
    state.next_round_at =
        std::min(state.next_round_at, checked::sat_add(now, kLivelyRoundInterval));
  }

  if (reconnect_failure)
    state.problems.push_back(std::string(kReconnectFailed) +
                             chat_error_text(std::move(*reconnect_failure)));
  if (key_failure)
    state.problems.push_back(std::string(kKeyRenewalFailed) +
                             chat_error_text(std::move(*key_failure)));

  if (state.backup_needed || state.last_full_backup_at == 0 ||
      now - std::min(now, state.last_full_backup_at) >= kFullBackupEvery) {
    backup_step(state, now);
    state.other_chat_checked_at = now;
  } else if (now - std::min(now, state.other_chat_checked_at) >= kOtherChatCheckEvery) {
    other_chat_check(state, now);
    state.other_chat_checked_at = now;
  }
  return events;
}

std::vector<NewNotice> other_chat_notices(ChatState& state) {
  if (!state.other_chat || *state.other_chat <= state.other_chat_told) return {};
  state.other_chat_told = *state.other_chat;
  if (state.other_chat_moved)
    return {NewNotice{std::string(kChatMovedTitle), NoticeKind::chat, std::string(kChatMovedBody)}};
  return {NewNotice{std::string(kOtherChatTitle), NoticeKind::chat, std::string(kOtherChatBody)}};
}

std::map<std::int64_t, std::string> contact_names(const ChatState& state) {
  std::map<std::int64_t, std::string> out;
  auto contacts = state.store.contacts();
  if (!contacts) return out;
  for (const messaging::ContactSummary& c : *contacts) out.emplace(c.id, c.name);
  return out;
}

std::map<std::int64_t, std::pair<std::string, std::string>> group_names(
    const ChatState& state, const std::map<std::int64_t, std::string>& contacts) {
  std::map<std::int64_t, std::pair<std::string, std::string>> out;
  auto groups = state.store.groups();
  if (!groups) return out;
  for (const messaging::GroupEntry& g : *groups) {
    std::string admin;
    if (g.admin_contact)
      if (auto it = contacts.find(*g.admin_contact); it != contacts.end()) admin = it->second;
    out.emplace(g.id, std::pair(g.name, std::move(admin)));
  }
  return out;
}

std::vector<NewNotice> round_notices(const ChatState& state, const std::vector<ChatEvent>& events) {
  const std::map<std::int64_t, std::string> contacts = contact_names(state);
  const auto groups = group_names(state, contacts);
  auto person = [&](std::int64_t id) {
    auto it = contacts.find(id);
    return display_name(it != contacts.end() ? it->second : std::string(), kSomeone);
  };
  auto group = [&](std::int64_t id) {
    auto it = groups.find(id);
    return display_name(it != groups.end() ? it->second.first : std::string(), kSomeGroup);
  };
  auto admin = [&](std::int64_t id) {
    auto it = groups.find(id);
    return display_name(it != groups.end() ? it->second.second : std::string(), kSomeone);
  };

  std::vector<NewNotice> out;
  auto add = [&](std::string title, std::string body) {
    out.push_back(NewNotice{std::move(title), NoticeKind::chat, std::move(body)});
  };
  std::map<std::int64_t, std::uint64_t> from_contact, in_group;
  for (const ChatEvent& e : events) {
    std::visit(
        [&](const auto& ev) {
          using E = std::decay_t<decltype(ev)>;
          if constexpr (std::is_same_v<E, ChatEvent::Connected>) {
            if (ev.again)
              add(person(ev.contact) + " is back", "They started your chat again from a new install.");
            else
              add(person(ev.contact) + " connected",
                  ev.known_before ? "They started a new conversation with you."
                                  : "You can chat now. Compare your safety code with them.");
          } else if constexpr (std::is_same_v<E, ChatEvent::Answered>) {
            add(person(ev.contact) + " answered", "You can chat now.");
          } else if constexpr (std::is_same_v<E, ChatEvent::GroupInvited>) {
            add(admin(ev.group) + " invited you to " + group(ev.group),
                "Open Chat to join, or say no.");
          } else if constexpr (std::is_same_v<E, ChatEvent::GroupRemoved>) {
            add("You're no longer in " + group(ev.group), "Its admin removed you, or closed it.");
          } else if constexpr (std::is_same_v<E, ChatEvent::NewMessage>) {
            ++from_contact[ev.contact];
          } else if constexpr (std::is_same_v<E, ChatEvent::NewGroupMessage>) {
            ++in_group[ev.group];
          }
        },
        e.event);
  }
  for (const auto& [id, n] : in_group) add(count_title(n), "In " + group(id));
  for (const auto& [id, n] : from_contact) add(count_title(n), "From " + person(id));
  return out;
}

}  // namespace chat

std::vector<Notice> Chat::tick() {
  const std::uint64_t now = core_.wall_clock().unix_seconds();
  std::vector<NewNotice> notices;
  std::uint64_t generation = 0;
  {
    std::optional<chat::ChatState> stopped;
    MutexLock lock(chat_mu_);
    generation = generation_.load();
    if (!chat_) return {};
    chat::RoundEvents events;
    try {
      events = chat::sync_round(*chat_, now);
    } catch (...) {
      // A round that cannot finish leaves the chat in no known state: it is
      // closed until the wallet opens again.
      stopped = std::exchange(chat_, std::nullopt);
      unpublish();
      set_open_error(std::string(chat::kChatStopped));
      return {};
    }
    if (!events) return {};
    publish(*chat_);
    if (!events->empty()) notices = chat::round_notices(*chat_, *events);
    for (NewNotice& n : chat::other_chat_notices(*chat_)) notices.push_back(std::move(n));
  }
  if (notices.empty()) return {};
  if (!Preferences::load(core_.wallet_folder()).notify_chat) return {};
  return core_.session().between_lifecycle_steps([&]() -> std::vector<Notice> {
    // A lock (or a lock and an open) since the round: its notices are stale.
    if (generation_.load() != generation) return {};
    return core_.settings().record_notices(std::move(notices));
  });
}

}  // namespace solvenby::app
