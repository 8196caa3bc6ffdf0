// The backup step of a relay round: the chat's backup kept on each of the
// user's readable relays under that relay's backup slot, stamps paid from
// one work share per relay, and a relay that holds the backup of another
// chat of this wallet left alone. The steps that wait for the relays work
// on the BackupWork alone; the store is used only in those on the chat.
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
#include "messaging/store/chat_backups.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_relays.h"

namespace solvenby::app::chat {
namespace {

namespace backup = messaging::backup;
using chat_sync::RelayPostResult;

// A line of the backup's own about one relay. What the step's relay
// work added before it goes first, so the lines keep their order.
void add_relay_line(BackupWork& work, std::string_view name, Phrase reason_phrase) {
  for (ProblemLine& l : word_problems(work.round)) work.lines.push_back(std::move(l));
  work.lines.push_back(relay_problem(name, std::move(reason_phrase)));
}

ProblemLine backup_failed(messaging::ChatError e) {
  return failed_line("backupFailed", chat_error_text(std::move(e)));
}

messaging::BackupKeys copy_keys(const messaging::BackupKeys& keys) {
  return messaging::BackupKeys{keys.container.clone(), keys.identity.clone(), keys.chunk.clone(),
                               keys.slot.clone()};
}

// Whether the backup found on a relay is of another chat of this wallet
// than this one (number `mine`, identity `key`): a higher number, or the
// same number with another identity. When it is, `other` is marked (and
// told whether it is this chat brought back elsewhere) and the relay's
// line added.
bool note_other_chat(BackupWork& work, const std::string& name, const backup::BackupSummary& there,
                     std::uint64_t mine, const Hash256& key) {
  const bool other_key = there.identity_number == mine && there.ed25519 && *there.ed25519 != key;
  if (there.identity_number <= mine && !other_key) return false;
  const bool moved = there.ed25519 && *there.ed25519 == key;
  // This chat brought back on another device, or another one started
  // there: chat numbers mean nothing to the user.
  add_relay_line(work, name, problem_phrase(moved ? "backup.movedChat" : "backup.otherChat"));
  OtherChat& other = work.other;
  if (!other.number || there.identity_number >= *other.number)
    other.moved = there.ed25519 && *there.ed25519 == key;
  other.number = std::max(other.number.value_or(0), there.identity_number);
  return true;
}

// A link of its own to a readable relay with its backup slot, the relay
// still the one linking checked; nothing when it can't be had.
struct SlotLink {
  chat_sync::OpenRelay relay;
  chat_sync::BackupSlot slot;
};
std::optional<SlotLink> slot_link(BackupWork& work, const std::string& name) {
  const chat_sync::OpenRelay* first = work.sync->link(name);
  if (first == nullptr) return std::nullopt;
  const Hash256 identity = first->identity;
  const std::optional<Hash256> server = first->server;
  // A link of its own, so that nothing the mailboxes left on the first
  // one is in the way; the relay must still be the one just checked.
  std::optional<chat_sync::OpenRelay> relay =
      chat_sync::open_relay(*work.sync, name, false, work.now, work.round);
  if (!relay) return std::nullopt;
  if (relay->identity != identity || relay->server != server) {
    add_relay_line(work, name, problem_phrase("backup.otherIdentity"));
    return std::nullopt;
  }
  chat_sync::RelayStatus status;
  status.relays = true;
  status.relay_id = relay->identity;
  status.client_key = relay->client_key;
  status.difficulty = relay->bits;
  const chat_sync::BackupSlot slot = chat_sync::backup_slot(work.keys, status);
  return SlotLink{std::move(*relay), slot};
}

// The chunks in the relay's backup slot; nothing when the relay failed.
std::optional<std::vector<chat_sync::BackupChunkRef>> slot_chunks(BackupWork& work,
                                                                  const std::string& name,
                                                                  SlotLink& linked) {
  auto found =
      chat_sync::fetch_backup_chunks(*linked.relay.link, linked.slot.ref, linked.slot.owner);
  if (!found) {
    chat_sync::note_relay_failure(*work.sync, name, sync_error_text(found.error()), work.now,
                                  work.round);
    return std::nullopt;
  }
  return std::move(*found);
}

std::optional<backup::BackupSummary> best_summary(
    const BackupWork& work, const std::vector<chat_sync::BackupChunkRef>& found) {
  std::vector<Bytes> data;
  data.reserve(found.size());
  for (const chat_sync::BackupChunkRef& c : found) data.push_back(c.data);
  return backup::best_backup_summary(work.keys, data);
}

// Posts every chunk of the plan to one relay; whether all were stored.
bool post_chunks(BackupWork& work, const std::string& name, chat_sync::OpenRelay& relay,
                 const chat_sync::BackupSlot& slot, std::uint32_t bits) {
  chat_sync::StampBudget budget{work.now, 0};
  for (const Bytes& chunk : work.plan->backup.chunks) {
    for (std::size_t attempt = 1;; ++attempt) {
      const std::uint32_t need = chat_relay::required_stamp_bits(bits, chunk);
      const auto stamp =
          chat_sync::stamp_within_budget(*work.sync, slot.owner, chunk, need, budget);
      if (!stamp) return false;
      auto answer = relay.link->post(slot.owner, chunk, *stamp);
      if (!answer) {
        chat_sync::note_relay_failure(*work.sync, name, sync_error_text(answer.error()), work.now,
                                      work.round);
        return false;
      }
      if (*answer == RelayPostResult::Stored || *answer == RelayPostResult::AlreadyHeld) break;
      if (*answer != RelayPostResult::BadStamp) {
        add_relay_line(work, name, post_phrase(*answer));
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

// Keeps the plan's backup on one relay; when the relay stops, it is tried
// again next round.
void back_up_to(BackupWork& work, const std::string& name) {
  BackupPlan& plan = *work.plan;
  std::optional<SlotLink> linked = slot_link(work, name);
  if (!linked) return;
  chat_sync::OpenRelay* relay = &linked->relay;
  const chat_sync::BackupSlot& slot = linked->slot;
  auto found = slot_chunks(work, name, *linked);
  if (!found) return;

  const std::uint64_t mine = plan.backup.identity_number;
  std::optional<backup::BackupId> old;
  if (auto there = best_summary(work, *found)) {
    if (note_other_chat(work, name, *there, mine, plan.backup.ed25519)) {
      plan.refused.insert(name);
      return;
    }
    old = there->id;
  }

  // What belongs to neither backup goes: chunks that don't open, and those
  // of older backups.
  std::vector<Hash256> stray;
  for (const chat_sync::BackupChunkRef& c : *found) {
    const auto ref = backup::open_chunk_ref(c.data, work.keys.chunk.view());
    if (!ref || (*ref != plan.backup.id && (!old || *ref != *old))) stray.push_back(c.hash);
  }
  if (!stray.empty() && !chat_sync::drop_in_batches(*relay->link, slot.ref, stray)) return;

  const std::uint32_t bits = std::min<std::uint32_t>(relay->bits, kMaxStampBits);
  const std::uint64_t chunks = plan.backup.chunks.size();
  const auto cost = checked::mul(chunks, std::uint64_t{1} << bits);
  if (!cost || *cost > work.share) {
    add_relay_line(work, name, problem_phrase("backup.unaffordable"));
    return;
  }
  if (!post_chunks(work, name, *relay, slot, bits)) return;
  if (old && *old != plan.backup.id) {
    const std::vector<Hash256> gone = chunks_of(*found, *old, work.keys);
    (void)chat_sync::drop_in_batches(*relay->link, slot.ref, gone);
  }
  plan.done.insert(name);
}

// Reads one relay's backup slot for another chat's backup.
void look_at(BackupWork& work, const std::string& name) {
  std::optional<SlotLink> linked = slot_link(work, name);
  if (!linked) return;
  auto found = slot_chunks(work, name, *linked);
  if (!found) return;
  if (auto there = best_summary(work, *found))
    (void)note_other_chat(work, name, *there, work.mine, work.key);
}

}  // namespace

std::optional<BackupWork> start_backup(ChatState& state, const RoundWork& round) {
  if (round.settled) return std::nullopt;
  const std::uint64_t now = round.now;
  const bool full = state.backup_needed || state.last_full_backup_at == 0 ||
                    now - std::min(now, state.last_full_backup_at) >= kFullBackupEvery;
  if (!full && now - std::min(now, state.other_chat_checked_at) < kOtherChatCheckEvery)
    return std::nullopt;
  state.other_chat_checked_at = now;
  if (!full && !state.store.meta().identity_number()) return std::nullopt;
  auto own = chat_sync::read_own_relays(state.store);
  if (!own) {
    if (full)
      state.problems.push_back(backup_failed(std::move(own).error()));
    return std::nullopt;
  }
  BackupWork work;
  work.now = now;
  work.full = full;
  work.own = std::move(*own);
  work.sync = std::exchange(state.sync, nullptr);
  state.sync = SyncStatePtr(new chat_sync::SyncState(work.sync->stand_in()));
  state.round_away = true;
  return work;
}

void link_backup(BackupWork& work) {
  work.linked = chat_sync::link_own_relays(*work.sync, work.own, work.now, work.round);
}

void file_backup(ChatState& state, BackupWork& work) {
  work.settled = true;
  const auto failed = [&](messaging::ChatError e) {
    if (work.full) work.lines.push_back(backup_failed(std::move(e)));
  };
  auto own = chat_sync::read_own_relays(state.store);
  if (!own) return failed(std::move(own).error());
  // What linking found holds only for the relays it linked: changed
  // meanwhile, the next round looks again.
  if (*own != work.own) return;
  if (auto pinned = chat_sync::store_pins(state.store, work.linked.pins); !pinned)
    return failed(std::move(pinned).error());
  work.lines = word_problems(work.round);
  const std::vector<std::string>& readable = work.linked.readable;
  work.keys = copy_keys(state.backup_keys);

  if (!work.full) {
    auto mine = state.store.meta().identity_number();
    if (!mine) {
      work.lines.clear();
      return;
    }
    work.mine = *mine;
    work.key = state.store.account().ed25519();
    work.other = OtherChat{state.other_chat, state.other_chat_moved};
    work.todo = readable;
    work.settled = false;
    return;
  }
  if (readable.empty()) {
    work.lines.push_back(said_line(problem_phrase("backup.noRelay")));
    return;
  }

  std::optional<BackupPlan> plan = std::exchange(state.backup_plan, std::nullopt);
  // A plan made before the latest change would leave it out: made again.
  if (!plan || work.now >= checked::sat_add(plan->made_at, kPlanLifetime) ||
      plan->changes != state.backup_changes) {
    plan.reset();
    auto made = state.store.backups().make_backup(state.backup_keys, 0);
    if (!made) {
      work.lines.clear();
      work.lines.push_back(made.error().is(messaging::ChatError::Kind::TooLong)
                               ? said_line(problem_phrase("backup.tooLarge"))
                               : backup_failed(std::move(made).error()));
      return;
    }
    plan = BackupPlan{std::move(*made), work.now, {}, {}, state.backup_changes};
    state.other_chat.reset();
    state.other_chat_moved = false;
  }
  if (plan->backup.groups_left_out != 0)
    work.lines.push_back(
        said_line(problem_phrase("backup.groupsLeftOut", {PhraseValue::of_count(plan->backup.groups_left_out)})));

  for (const std::string& name : readable)
    if (!plan->done.contains(name) && !plan->refused.contains(name)) work.todo.push_back(name);
  work.share = work.todo.size() > kStampWorkBudget
                   ? 0
                   : std::max<std::uint64_t>(
                         1, kStampWorkBudget / std::max<std::size_t>(work.todo.size(), 1));
  work.mine = plan->backup.identity_number;
  work.key = plan->backup.ed25519;
  work.other = OtherChat{state.other_chat, state.other_chat_moved};
  work.plan = std::move(plan);
  // A change from now on is not in this backup: it needs another.
  work.was_needed = std::exchange(state.backup_needed, false);
  work.settled = false;
}

void post_backup(BackupWork& work) {
  if (work.settled) return;
  for (const std::string& name : work.todo) {
    if (work.plan)
      back_up_to(work, name);
    else
      look_at(work, name);
  }
}

void finish_backup(ChatState& state, BackupWork& work) {
  work.sync->take_back(std::move(*state.sync));
  state.sync = std::move(work.sync);
  state.round_away = false;
  const auto add_lines = [&] {
    for (ProblemLine& l : work.lines) state.problems.push_back(std::move(l));
  };
  if (work.settled) return add_lines();

  // The chat took another identity number meanwhile (it was kept over
  // another chat): what the step found was for the one given up.
  if (auto mine = state.store.meta().identity_number(); !mine || *mine != work.mine) {
    state.backup_needed = state.backup_needed || work.was_needed;
    return;
  }
  state.other_chat = work.other.number;
  state.other_chat_moved = work.other.moved;
  if (work.plan) {
    BackupPlan& plan = *work.plan;
    const std::vector<std::string>& readable = work.linked.readable;
    // Complete once every own relay holds it or is left alone: a relay that
    // could not be reached this round is not readable, yet still owed it.
    auto own = state.store.relays().own_relays();
    const std::vector<std::string>& owed = own ? *own : readable;
    const bool complete = std::all_of(owed.begin(), owed.end(), [&](const std::string& n) {
      return plan.done.contains(n) || plan.refused.contains(n);
    });
    const bool kept = std::any_of(readable.begin(), readable.end(),
                                  [&](const std::string& n) { return plan.done.contains(n); });
    if (kept) state.backed_up_at = work.now;
    if (complete) {
      state.last_full_backup_at = work.now;
    } else {
      state.backup_needed = state.backup_needed || work.was_needed;
      state.backup_plan = std::move(work.plan);
    }
  }
  for (ProblemLine& l : word_problems(work.round)) work.lines.push_back(std::move(l));
  add_lines();
}

}  // namespace solvenby::app::chat
