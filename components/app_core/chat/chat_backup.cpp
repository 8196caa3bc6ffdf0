// The backup step of a relay round: the chat's backup kept on each of the
// user's readable relays under that relay's backup slot, stamps paid from
// one work share per relay, and a relay that holds the backup of another
// chat of this wallet left alone.
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

#include "app_core/chat/chat_tick.h"
#include "app_core/chat/relay_links.h"
#include "app_core/text/error_text.h"
#include "chat_sync/link/backup_slots.h"
#include "common/checked_math.h"
#include "messaging/store/backup_chunks.h"

namespace solvenby::app::chat {
namespace {

namespace backup = messaging::backup;
using chat_sync::RelayPostResult;

std::string other_chat_reason(std::uint64_t theirs, std::uint64_t mine) {
  return fmt::format(
      "holds the backup of another chat of this wallet (number {}, started on another device); "
      "this device's chat (number {}) isn't backed up there",
      theirs, mine);
}

// Whether the backup found on a relay is of another chat of this wallet
// than this one (number `mine`, identity `key`): a higher number, or the
// same number with another identity. When it is, the state is marked (and
// told whether it is this chat brought back elsewhere) and the relay's
// line added.
bool note_other_chat(ChatState& state, const std::string& name, const backup::BackupSummary& there,
                     std::uint64_t mine, const Hash256& key, chat_sync::SyncRound& round) {
  const bool other_key = there.identity_number == mine && there.ed25519 && *there.ed25519 != key;
  if (there.identity_number <= mine && !other_key) return false;
  round.problems.push_back(relay_line(name, other_chat_reason(there.identity_number, mine)));
  if (!state.other_chat || there.identity_number >= *state.other_chat)
    state.other_chat_moved = there.ed25519 && *there.ed25519 == key;
  state.other_chat = std::max(state.other_chat.value_or(0), there.identity_number);
  return true;
}

// A link of its own to a readable relay with its backup slot, the relay
// still the one the round checked; nothing when it can't be had.
struct SlotLink {
  chat_sync::OpenRelay relay;
  chat_sync::BackupSlot slot;
};
std::optional<SlotLink> slot_link(ChatState& state, const std::string& name, std::uint64_t now,
                                  chat_sync::SyncRound& round) {
  const chat_sync::OpenRelay* first = state.sync->link(name);
  if (first == nullptr) return std::nullopt;
  const Hash256 identity = first->identity;
  const std::optional<Hash256> server = first->server;
  // A link of its own, so that nothing the mailboxes left on the first
  // one is in the way; the relay must still be the one just checked.
  std::optional<chat_sync::OpenRelay> relay = open_relay(state, name, false, now, round);
  if (!relay) return std::nullopt;
  if (relay->identity != identity || relay->server != server) {
    round.problems.push_back(relay_line(name, kBackupOtherIdentity));
    return std::nullopt;
  }
  chat_sync::RelayStatus status;
  status.relays = true;
  status.relay_id = relay->identity;
  status.client_key = relay->client_key;
  status.difficulty = relay->bits;
  const chat_sync::BackupSlot slot = chat_sync::backup_slot(state.backup_keys, status);
  return SlotLink{std::move(*relay), slot};
}

// Posts every chunk of the plan to one relay; whether all were stored.
bool post_chunks(ChatState& state, const std::string& name, chat_sync::OpenRelay& relay,
                 const chat_sync::BackupSlot& slot, const BackupPlan& plan, std::uint32_t bits,
                 std::uint64_t now, chat_sync::SyncRound& round) {
  chat_sync::StampBudget budget{now, 0};
  for (const Bytes& chunk : plan.backup.chunks) {
    for (std::size_t attempt = 1;; ++attempt) {
      const std::uint32_t need = chat_relay::required_stamp_bits(bits, chunk);
      const auto stamp = stamp_within_budget(state, slot.owner, chunk, need, budget);
      if (!stamp) return false;
      auto answer = relay.link->post(slot.owner, chunk, *stamp);
      if (!answer) {
        note_relay_failure(state, name, sync_error_text(answer.error()), now, round);
        return false;
      }
      if (*answer == RelayPostResult::Stored || *answer == RelayPostResult::AlreadyHeld) break;
      if (*answer != RelayPostResult::BadStamp) {
        round.problems.push_back(relay_line(name, post_answer_text(*answer)));
        return false;
      }
      // More work asked: only from the same relay, and while a stamp of
      // that difficulty is allowed at all.
      if (attempt == kChunkPostTries) return false;
      auto status = relay.link->status();
      if (!status || status->relay_id != relay.identity) return false;
      bits = std::max<std::uint32_t>(bits + 2, status->difficulty);
      if (bits > kMaxStampBits) return false;
    }
  }
  return true;
}

// The chunks among `found` of the backup `id`.
std::vector<Hash256> chunks_of(const std::vector<chat_sync::BackupChunkRef>& found,
                               const backup::BackupId& id, const messaging::BackupKeys& keys) {
  std::vector<Hash256> out;
  for (const chat_sync::BackupChunkRef& c : found) {
    const auto ref = backup::open_chunk_ref(c.data, keys.chunk.view());
    if (ref && *ref == id) out.push_back(c.hash);
  }
  return out;
}

// Keeps the plan's backup on one relay; false when the relay stopped (it
// is tried again next round).
void back_up_to(ChatState& state, const std::string& name, BackupPlan& plan,
                std::uint64_t share, std::uint64_t now, chat_sync::SyncRound& round) {
  std::optional<SlotLink> linked = slot_link(state, name, now, round);
  if (!linked) return;
  chat_sync::OpenRelay* relay = &linked->relay;
  const chat_sync::BackupSlot& slot = linked->slot;
  auto found = chat_sync::fetch_backup_chunks(*relay->link, slot.ref, slot.owner);
  if (!found) {
    note_relay_failure(state, name, sync_error_text(found.error()), now, round);
    return;
  }

  std::vector<Bytes> data;
  data.reserve(found->size());
  for (const chat_sync::BackupChunkRef& c : *found) data.push_back(c.data);
  const std::uint64_t mine = plan.backup.identity_number;
  std::optional<backup::BackupId> old;
  if (auto there = backup::best_backup_summary(state.backup_keys, data)) {
    if (note_other_chat(state, name, *there, mine, plan.backup.ed25519, round)) {
      plan.refused.insert(name);
      return;
    }
    old = there->id;
  }

  // What belongs to neither backup goes: chunks that don't open, and those
  // of older backups.
  std::vector<Hash256> stray;
  for (const chat_sync::BackupChunkRef& c : *found) {
    const auto ref = backup::open_chunk_ref(c.data, state.backup_keys.chunk.view());
    if (!ref || (*ref != plan.backup.id && (!old || *ref != *old))) stray.push_back(c.hash);
  }
  if (!stray.empty() && !chat_sync::drop_in_batches(*relay->link, slot.ref, stray)) return;

  const std::uint32_t bits = std::min<std::uint32_t>(relay->bits, kMaxStampBits);
  const std::uint64_t chunks = plan.backup.chunks.size();
  const auto cost = checked::mul(chunks, std::uint64_t{1} << bits);
  if (!cost || *cost > share) {
    round.problems.push_back(relay_line(name, kBackupUnaffordable));
    return;
  }
  if (!post_chunks(state, name, *relay, slot, plan, bits, now, round)) return;
  if (old && *old != plan.backup.id) {
    const std::vector<Hash256> gone = chunks_of(*found, *old, state.backup_keys);
    (void)chat_sync::drop_in_batches(*relay->link, slot.ref, gone);
  }
  plan.done.insert(name);
}

}  // namespace

void backup_step(ChatState& state, std::uint64_t now) {
  chat_sync::SyncRound round;
  auto readable = connect_relays(state, now, round);
  if (!readable) {
    state.problems.push_back(std::string(kBackupFailed) + readable.error());
    return;
  }
  std::vector<std::string> lines = std::move(round.problems);
  round.problems.clear();
  if (readable->empty()) {
    lines.emplace_back(kNoBackupRelay);
    for (std::string& l : lines) state.problems.push_back(std::move(l));
    return;
  }

  std::optional<BackupPlan> plan = std::exchange(state.backup_plan, std::nullopt);
  if (!plan || now >= checked::sat_add(plan->made_at, kPlanLifetime)) {
    plan.reset();
    auto made = state.store.make_backup(state.backup_keys, 0);
    if (!made) {
      state.problems.push_back(made.error().is(messaging::ChatError::Kind::TooLong)
                                   ? std::string(kBackupTooLarge)
                                   : std::string(kBackupFailed) +
                                         chat_error_text(std::move(made).error()));
      return;
    }
    plan = BackupPlan{std::move(*made), now, {}, {}};
    state.other_chat.reset();
    state.other_chat_moved = false;
  }
  if (plan->backup.groups_left_out != 0)
    lines.push_back(fmt::format("{}{}", plan->backup.groups_left_out, kGroupsLeftOut));

  std::vector<std::string> todo;
  for (const std::string& name : *readable)
    if (!plan->done.contains(name) && !plan->refused.contains(name)) todo.push_back(name);
  const std::uint64_t share =
      todo.size() > kStampWorkBudget
          ? 0
          : std::max<std::uint64_t>(1, kStampWorkBudget / std::max<std::size_t>(todo.size(), 1));
  for (const std::string& name : todo) back_up_to(state, name, *plan, share, now, round);

  // Complete once every own relay holds it or is left alone: a relay that
  // could not be reached this round is not readable, yet still owed it.
  auto own = state.store.own_relays();
  const std::vector<std::string>& owed = own ? *own : *readable;
  const bool complete = std::all_of(owed.begin(), owed.end(), [&](const std::string& n) {
    return plan->done.contains(n) || plan->refused.contains(n);
  });
  const bool kept = std::any_of(readable->begin(), readable->end(),
                                [&](const std::string& n) { return plan->done.contains(n); });
  if (kept) state.backed_up_at = now;
  if (complete) {
    state.backup_needed = false;
    state.last_full_backup_at = now;
  } else {
    state.backup_plan = std::move(plan);
  }
  for (std::string& l : round.problems) lines.push_back(std::move(l));
  for (std::string& l : lines) state.problems.push_back(std::move(l));
}

void other_chat_check(ChatState& state, std::uint64_t now) {
  auto mine = state.store.identity_number();
  if (!mine) return;
  const Hash256 key = state.store.account().ed25519();
  chat_sync::SyncRound round;
  auto readable = connect_relays(state, now, round);
  if (!readable) return;
  std::vector<std::string> lines = std::move(round.problems);
  round.problems.clear();
  for (const std::string& name : *readable) {
    std::optional<SlotLink> linked = slot_link(state, name, now, round);
    if (!linked) continue;
    auto found =
        chat_sync::fetch_backup_chunks(*linked->relay.link, linked->slot.ref, linked->slot.owner);
    if (!found) {
      note_relay_failure(state, name, sync_error_text(found.error()), now, round);
      continue;
    }
    std::vector<Bytes> data;
    data.reserve(found->size());
    for (const chat_sync::BackupChunkRef& c : *found) data.push_back(c.data);
    if (auto there = backup::best_backup_summary(state.backup_keys, data))
      (void)note_other_chat(state, name, *there, *mine, key, round);
  }
  for (std::string& l : round.problems) lines.push_back(std::move(l));
  for (std::string& l : lines) state.problems.push_back(std::move(l));
}

}  // namespace solvenby::app::chat
