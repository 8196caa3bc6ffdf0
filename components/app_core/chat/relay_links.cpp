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

void note_relay_failure(ChatState& state, std::string_view name, std::string_view reason,
                        std::uint64_t now, chat_sync::SyncRound& round) {
  chat_sync::note_relay_failure(*state.sync, name, reason, now, round);
}

std::optional<std::uint64_t> stamp_within_budget(ChatState& state, const Hash256& relay_id,
                                                 ByteView item, std::uint32_t bits,
                                                 chat_sync::StampBudget& budget) {
  return chat_sync::stamp_within_budget(*state.sync, relay_id, item, bits, budget);
}

std::string_view post_answer_text(chat_sync::RelayPostResult answer) {
  return chat_sync::post_refusal_text(answer);
}

}  // namespace solvenby::app::chat
