/*
 * Splits linking to the own relays into three steps, so that the slow one needs no ChatState.
 * take_connect copies what linking needs, connect_relays_now links on that copy, and give_connect
 * merges the outcome into the chat. The last two functions pass straight through to chat_sync.
 */
#include "app_core/chat/relay_links.h"

#include <utility>

#include "app_core/chat/chat_tick.h"
#include "app_core/text/error_text.h"
#include "chat_sync/round/relay_round.h"

namespace solvenby::app::chat {

MessageOr<LinkedNow> connect_relays_now(chat_sync::SyncState& sync,
                                        const chat_sync::OwnRelays& own, std::uint64_t now) {
  chat_sync::SyncRound round;
  chat_sync::LinkedRelays linked = chat_sync::link_own_relays(sync, own, now, round);
  return LinkedNow{word_problems(round), std::move(linked.pins)};
}

std::optional<ConnectWork> take_connect(ChatState& state) {
  auto own = chat_sync::read_own_relays(state.store);
  if (!own) return std::nullopt;
  return ConnectWork{std::move(*own),
                     SyncStatePtr(new chat_sync::SyncState(state.sync->stand_in()))};
}

void give_connect(ChatState& state, ConnectWork& work,
                  const MessageOr<LinkedNow>& found) {
  // Done before any early return, so the relay state learned while linking is kept even when the
  // linking failed.
  state.sync->take_back(std::move(*work.sync));
  if (!found) return;
  auto own = chat_sync::read_own_relays(state.store);
  // The own relays are read again and compared, since pins found for an older set must not be
  // stored over a newer one.
  if (!own || *own != work.own) return;
  if (!chat_sync::store_pins(state.store, found->pins)) return;
  state.problems.insert(state.problems.end(), found->lines.begin(), found->lines.end());
}

std::optional<chat_sync::OpenRelay> open_relay(ChatState& state, std::string_view name,
                                               bool contact_relay, std::uint64_t now,
                                               chat_sync::SyncRound& round) {
  return chat_sync::open_relay(*state.sync, name, contact_relay, now, round);
}

std::string_view post_answer_text(chat_sync::RelayPostResult answer) {
  return chat_sync::post_refusal_text(answer);
}

}  // namespace solvenby::app::chat
