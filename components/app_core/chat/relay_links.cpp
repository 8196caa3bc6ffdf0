#include "app_core/chat/relay_links.h"

#include <utility>

#include "app_core/text/error_text.h"
#include "chat_sync/round/relay_round.h"

namespace solvenby::app::chat {

Result<std::vector<std::string>, std::string> connect_relays(ChatState& state, std::uint64_t now,
                                                             chat_sync::SyncRound& round) {
  auto readable = chat_sync::connect_relays(*state.sync, state.store, now, round);
  if (!readable) return fail(chat_error_text(std::move(readable).error()));
  return std::move(*readable);
}

Result<std::vector<std::string>, std::string> connect_relays_now(ChatState& state,
                                                                 std::uint64_t now) {
  auto lines = chat_sync::connect_relays_now(*state.sync, state.store, now);
  if (!lines) return fail(chat_error_text(std::move(lines).error()));
  return std::move(*lines);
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
