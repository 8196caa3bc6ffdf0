/*
 * Carries one round of chat messages between the store and the relays: own mailboxes are read,
 * envelopes are filed, those taken are deleted from their relays, and the ready outbox is posted.
 * Data passes from step to step as RoundInput, RoundReads, RoundOutbox and a list of OutboxWrite,
 * so the store and the relays are used in separate calls that must run in that order. SyncState
 * outlives the round and remembers, by outbox item, which relays hold it and when it may be tried
 * again. Problems, events, counts and the next wake time gather in one SyncRound.
 */
#include "chat_sync/round/relay_round.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/checked_math.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/store/chat_outbox.h"
#include "messaging/store/chat_relays.h"

namespace solvenby::chat_sync {

using messaging::ChatError;

// Stored and AlreadyHeld are not refusals and give an empty text, as does a value outside the
// enum. The switch has no default label, so a compiler can warn when a new result lacks a line
// here.
std::string_view post_refusal_text(RelayPostResult result) {
  switch (result) {
    case RelayPostResult::MailboxFull:
      return "the mailbox there is full until its owner's app collects; tried again later";
    case RelayPostResult::RelayFull:
      return "the relay is full for now; tried again later";
    case RelayPostResult::BadStamp:
      return "asked for more work than was done; tried again later";
    case RelayPostResult::BadSize:
      return "refused a message of that size";
    case RelayPostResult::RateLimited:
      return "too many messages from this computer just now; tried again later";
    case RelayPostResult::NotRelay:
      return "does not relay chat";
    case RelayPostResult::Failed:
      return "couldn't store it (a problem on the relay); tried again later";
    case RelayPostResult::Refused:
      return "refused it as not a valid post for that channel";
    case RelayPostResult::Stored:
    case RelayPostResult::AlreadyHeld:
      break;
  }
  return "";
}

namespace {

// Leads from the id an item carries on a relay back to our mailbox: its own address, its index in
// the relay's poll list, and the address it was polled under there.
struct Route {
  Hash256 address;
  std::size_t position = 0;
  Hash256 relay_address;
};

// Errors after which an envelope stays on its relay to be read again.
bool read_again_later(const ChatError& e) {
  using K = ChatError::Kind;
  // A kind not listed counts as final: file_envelopes then drops the envelope and has it deleted
  // from its relay. A new error that may pass with time must be added above the default, or its
  // messages are lost.
  switch (e.kind) {
    case K::Storage:
    case K::File:
    case K::Locked:
    case K::Decrypt:
    case K::Random:
    case K::OutboxFull:
    case K::ReadLater:
    case K::RelaysNotAnswered:
    case K::Damaged:
      return true;
    default:
      return false;
  }
}

// The mailboxes of every readable relay, read into `reads`.
void read_mailboxes(SyncState& state, const RoundInput& input,
                    const std::vector<std::string>& readable, std::uint64_t now, SyncRound& round,
                    RoundReads& reads) {
  // Counted over all relays together, so an early relay with much to read leaves less room for
  // those after it.
  std::uint64_t bytes = 0;
  for (const std::string& name : readable) {
    OpenRelay* open = state.link(name);
    if (open == nullptr) continue;
    auto mailboxes = input.mailboxes.find(name);
    if (mailboxes == input.mailboxes.end()) continue;
    const std::vector<messaging::MailboxPoll> polls =
        messaging::relay_polls(mailboxes->second, open->identity, open->client_key);

    std::map<Hash256, Route> routes;
    std::vector<MailboxRef> refs;
    refs.reserve(polls.size());
    for (std::size_t i = 0; i < polls.size(); ++i) {
      const messaging::MailboxPoll& p = polls[i];
      // Items come back under an id derived from the relay's identity and the polled address, so
      // the same derivation here lets each one be matched to its mailbox.
      routes.emplace(chat_relay::relay_id(open->identity, p.polled_address),
                     Route{p.base_address, i, p.polled_address});
      const MailboxRef ref{p.public_key, p.signature};
      refs.push_back(ref);
      reads.refs.emplace(MailboxKey{name, p.polled_address}, ref);
    }

    bool relay_failed = false;
    // Mailboxes are asked for in batches: at 64 references a request, 150 mailboxes go as 64, 64
    // and 22. A failure in one batch skips the relay's remaining ones.
    for (std::size_t first = 0; first < refs.size() && !relay_failed; first += kMaxRefsPerFetch) {
      const std::span<const MailboxRef> batch =
          std::span(refs).subspan(first, std::min(kMaxRefsPerFetch, refs.size() - first));
      // Each batch pages from the start with its own cursor.
      std::uint64_t cursor = 0;
      for (std::size_t pages = 0;;) {
        // Checked before a page is asked for, so the last page may carry the total past the limit.
        // The return also ends the reading of the relays still to come; what was read so far is
        // kept.
        if (bytes > kRoundReadBytes) {
          add_problem(round, std::string(kMoreToRead), ProblemNote(ProblemNote::Kind::more_to_read));
          return;
        }
        // One page; items that do not move past the cursor are left out.
        auto page = read_pages(*open->link, batch, cursor, 1);
        if (!page) {
          const std::string reason = sync_error_text(page.error());
          // The link is gone after this, so `open` must not be used again; relay_failed ends the
          // batch loop for that reason. Envelopes from earlier pages stay in `reads` and are still
          // filed.
          state.drop_link(name);
          note_relay_failure(state, name, reason, now, round);
          relay_failed = true;
          break;
        }
        ++pages;
        for (RelayItem& item : page->items) {
          // Advanced for items that are not ours too, otherwise the next page would bring them
          // again.
          cursor = std::max(cursor, item.sequence);
          // The size is taken before the envelope is moved out below, and items that are skipped
          // count as well, since they were transferred all the same.
          bytes = checked::sat_add(bytes, static_cast<std::uint64_t>(item.envelope.size()));
          auto route = routes.find(item.relay_id);
          if (route == routes.end()) continue;  // not one of ours: it stays there
          reads.received.push_back(ReadEnvelope{name, std::move(item.envelope),
                                                route->second.position, item.sequence,
                                                route->second.address,
                                                route->second.relay_address});
        }
        // An empty page leaves the cursor where it was, so asking again could bring nothing new.
        // The page limit bounds the loop even if a relay keeps reporting more.
        if (page->items.empty() || !page->more || pages >= kMaxReadPages) break;
      }
    }
  }
}

// The envelopes to the store in mailbox order; those taken (or never
// readable) are to be deleted from their relays.
void file_envelopes(messaging::ChatStore& store, std::vector<ReadEnvelope>& received,
                    std::uint64_t now, SyncRound& round,
                    std::map<MailboxKey, std::vector<Hash256>>& clearing) {
  // Position comes before sequence, so (0, 9) is filed ahead of (1, 2) whichever relay each came
  // from. Equal pairs keep the order in which they were read.
  std::stable_sort(received.begin(), received.end(),
                   [](const ReadEnvelope& a, const ReadEnvelope& b) {
                     return std::tie(a.position, a.seq) < std::tie(b.position, b.seq);
                   });
  for (const ReadEnvelope& r : received) {
    auto outcome = messaging::ChatMachine(store).receive(r.address, r.envelope, now);
    if (outcome) {
      // An envelope that leads to no event is still taken, and is cleared below like the others.
      if (!std::holds_alternative<messaging::ChatEvent::Nothing>(outcome->event))
        round.events.push_back(std::move(*outcome));
    } else if (read_again_later(outcome.error())) {
      add_problem(round, std::string(kNotReadYet) + outcome.error().message(),
                  ProblemNote(ProblemNote::Kind::not_read_yet, {}, outcome.error().message()));
      // Skips the clearing, which is what keeps the envelope on its relay for another round.
      continue;
    } else {
      // Can never be read, so it is counted and then cleared like a taken one; otherwise it would
      // come back every round.
      ++round.dropped;
      if (outcome.error().is(ChatError::Kind::IdentityChanged)) ++round.identity_changed;
    }
    // The key must be the polled address, not the mailbox's own one, because clear_mailboxes looks
    // up the reference under the same key. The deletion names the envelope by its SHA-256.
    clearing[MailboxKey{r.relay, r.relay_address}].push_back(wire::sha256(r.envelope));
  }
}

// The deletions to the relays.
void clear_mailboxes(SyncState& state, const RoundOutbox& outbox, std::uint64_t now,
                     SyncRound& round) {
  for (const auto& [mailbox, hashes] : outbox.clearing) {
    const std::string& name = mailbox.first;
    auto ref = outbox.refs.find(mailbox);
    if (ref == outbox.refs.end()) continue;
    for (std::size_t first = 0; first < hashes.size(); first += kMaxIdsPerDrop) {
      // Looked up anew for each slice, since a failed send drops the link. Without one the
      // deletions are skipped, and the envelopes still on the relay can be read again next round.
      OpenRelay* open = state.link(name);
      if (open == nullptr) break;
      const auto slice =
          std::span(hashes).subspan(first, std::min(kMaxIdsPerDrop, hashes.size() - first));
      auto sent = open->link->send_batch(ref->second, slice);
      if (!sent) {
        const std::string reason = sync_error_text(sent.error());
        state.drop_link(name);
        note_relay_failure(state, name, reason, now, round);
        break;
      }
    }
  }
}

// What posting one item to its relays found.
struct PostOutcome {
  std::vector<std::string> took;
  // Relays that will not take this item however often it is tried. Only when this equals the
  // number of its relays, with no relay holding it, does post_item give the item up.
  std::size_t refused_for_good = 0;
  // Set by any reply to a post, refusals included; a relay that was never reached, or asked for
  // too much work beforehand, does not set it.
  bool answered = false;
  bool refused_for_now = false;
  bool unreachable = false;
  bool work_spent = false;
};

// The round's posting: links to the recipients' relays (none after a
// failure), the addresses answered, the stamp budget.
struct Posting {
  // An empty optional records that the relay failed this round. The entry stays in the map, so
  // later items do not try to link it again.
  std::map<std::string, std::optional<OpenRelay>, std::less<>> links;
  std::set<Hash256> answered;
  StampBudget budget;
  bool work_spent = false;
};

// Posts the item to relay `name` at destination `address`.
void post_to(SyncState& state, Posting& posting, const messaging::Delivery& item,
             const std::string& name, const Hash256& address, std::uint64_t now, SyncRound& round,
             PostOutcome& out) {
  auto it = posting.links.find(name);
  if (it == posting.links.end())
    it = posting.links.emplace(name, open_relay(state, name, true, now, round)).first;
  if (!it->second) {
    out.unreachable = true;
    return;
  }
  OpenRelay& open = *it->second;
  // Destroys the link that `open` refers to, so each use must be followed by a return.
  const auto drop = [&](std::string_view reason) {
    out.unreachable = true;
    it->second.reset();
    note_relay_failure(state, name, reason, now, round);
  };

  std::uint32_t bits = chat_relay::required_stamp_bits(open.bits, item.envelope);
  for (std::size_t posts = 0;;) {
    // Tested again after each BadStamp, as the raised bits may have passed the limit. It counts as
    // a lasting refusal.
    if (bits > kMaxStampBits) {
      add_problem(round, relay_line(name, kTooMuchWork),
                  ProblemNote(ProblemNote::Kind::too_much_work, name));
      ++out.refused_for_good;
      return;
    }
    const Hash256 post_id = chat_relay::relay_id(open.identity, address);
    const auto stamp = stamp_within_budget(state, post_id, item.envelope, bits, posting.budget);
    // No stamp means the budget is used up. post_item then stops at this relay, and the items
    // after it are left for a later round.
    if (!stamp) {
      out.work_spent = true;
      return;
    }
    auto result = open.link->post(post_id, item.envelope, *stamp);
    ++posts;
    if (!result) {
      drop(sync_error_text(result.error()));
      return;
    }
    out.answered = true;
    switch (*result) {
      case RelayPostResult::Stored:
      // A relay that already has the item counts as a holder, so posting again after a lost record
      // does no harm.
      case RelayPostResult::AlreadyHeld:
        out.took.push_back(name);
        return;
      case RelayPostResult::BadStamp: {
        auto status = open.link->status();
        if (!status || !status->relays) {
          drop(status ? std::string(kStoppedRelaying) : sync_error_text(status.error()));
          return;
        }
        // Kept on the open link, so later items to this relay start from the new difficulty.
        open.bits = status->difficulty;
        // Rises by at least 2 at each retry, even if the relay reports the same difficulty. With
        // 10 bits needed, the posts carry 10, 12 and 14; the third BadStamp reaches
        // kRoundPostTries and ends as a refusal for now.
        bits =
            std::max(chat_relay::required_stamp_bits(status->difficulty, item.envelope), bits + 2);
        if (posts < kRoundPostTries) continue;
        out.refused_for_now = true;
        return;
      }
      case RelayPostResult::MailboxFull:
      case RelayPostResult::RelayFull:
      case RelayPostResult::RateLimited:
      case RelayPostResult::Failed:
        out.refused_for_now = true;
        add_problem(round, relay_line(name, post_refusal_text(*result)),
                    ProblemNote::refused(name, *result));
        return;
      case RelayPostResult::BadSize:
      case RelayPostResult::NotRelay:
      case RelayPostResult::Refused:
        ++out.refused_for_good;
        add_problem(round, relay_line(name, post_refusal_text(*result)),
                    ProblemNote::refused(name, *result));
        return;
    }
    return;
  }
}

void forget(SyncState& state, std::int64_t id) {
  state.retry_at.erase(id);
  state.held.erase(id);
  state.stay_delay.erase(id);
}

// An item that stayed after a relay answered it waits 60 s, doubling at
// each stay to an hour, so it does not take the round's one answered
// address every round.
void put_off_after_stay(SyncState& state, std::int64_t id, std::uint64_t now, SyncRound& round) {
  // The stored value is the next wait, used before it is doubled, so successive stays wait 60,
  // 120, 240, 480, 960, 1920 and then 3600 s, the cap.
  const auto delay = state.stay_delay.try_emplace(id, kFirstStaySecs).first;
  const std::uint64_t at = checked::sat_add(now, delay->second);
  delay->second = std::min(checked::sat_mul(delay->second, std::uint64_t{2}), kMaxStaySecs);
  state.retry_at[id] = at;
  Deadline::note(round.wake_at, at);
}

// The posting of one item.
Result<void, SyncError> post_item(SyncState& state, Posting& posting,
                                  const messaging::Delivery& item, std::uint64_t now,
                                  SyncRound& round, std::vector<OutboxWrite>& writes) {
  // The item is left untouched: its retry time and a pending request in post_now stay for the next
  // round.
  if (posting.work_spent) {
    ++round.waiting;
    return {};
  }
  // An item due exactly now goes on. One still early is not counted as waiting, but the round's
  // wake time is brought forward to it.
  if (auto at = state.retry_at.find(item.id); at != state.retry_at.end() && at->second > now) {
    Deadline::note(round.wake_at, at->second);
    return {};
  }
  // The request is used up here and lifts only the one-address rule below, not the retry time
  // above.
  const bool now_asked = state.post_now.erase(item.id) != 0;
  if (!now_asked && !posting.answered.empty() && !posting.answered.contains(item.address)) {
    const std::uint64_t r = SOLVENBY_TRY(random_u64(*state.random));
    // Spreads the items put off over 1 to 4 s or 2 to 30 s. For r = 100 that is 1 + 0 = 1 s or 2 +
    // 13 = 15 s.
    const std::uint64_t delay = item.contact < 0 ? 1 + r % 4 : 2 + r % 29;
    const std::uint64_t at = checked::sat_add(now, delay);
    state.retry_at[item.id] = at;
    Deadline::note(round.wake_at, at);
    return {};
  }

  PostOutcome out;
  const std::size_t relays = item.relays.size();
  // Relays and addresses are paired by index, so lists of different length are treated like having
  // no relays. The item stays in the outbox.
  if (relays == 0 || item.addresses.size() != relays) {
    add_problem(round, std::string(kNoRelaysYet), ProblemNote(ProblemNote::Kind::no_relays_yet));
  } else {
    const HeldBy* held = nullptr;
    if (auto h = state.held.find(item.id); h != state.held.end()) held = &h->second;
    for (std::size_t i = 0; i < relays && !out.work_spent; ++i) {
      const std::string& name = item.relays[i];
      // Holders from earlier rounds are not posted to again, which saves their stamps.
      if (held != nullptr && held->relays.contains(name)) continue;
      post_to(state, posting, item, name, item.addresses[i], now, round, out);
    }
  }
  if (out.answered) posting.answered.insert(item.address);
  if (!out.took.empty()) {
    auto [h, fresh] = state.held.try_emplace(item.id);
    // Set once, at the first holder; the wait for the other relays is measured from here, not from
    // the latest success.
    if (fresh) h->second.first_held = now;
    h->second.relays.insert(out.took.begin(), out.took.end());
    // The recipient can read it from here on, whatever the other relays do.
    if (fresh) writes.push_back(OutboxWrite{OutboxWrite::Kind::Posted, item.id});
  }

  bool delivered = false;
  bool refused = false;
  if (auto h = state.held.find(item.id); h == state.held.end()) {
    // With no holder, every relay must have refused for good in this very round. If two of three
    // did and the third was only busy, the item waits.
    refused = relays > 0 && out.refused_for_good == relays;
  } else if (h->second.relays.size() > relays / 2) {
    // More than half by integer division: 2 of 3, 3 of 4, and both of 2.
    delivered = true;
  } else if ((out.refused_for_now || out.unreachable || out.work_spent) &&
             now < checked::sat_add(h->second.first_held, kHeldWaitSecs)) {
    add_problem(round,
                fmt::format("a message is held by {} of its {} relays; the others are tried again",
                            h->second.relays.size(), relays),
                ProblemNote::held_by(h->second.relays.size(), relays));
  } else {
    // Too few hold it, but either no other relay can still be expected to take it or the wait is
    // over. One holder of three is enough when the other two refused for good.
    delivered = true;
  }

  if (delivered || refused) {
    writes.push_back(OutboxWrite{OutboxWrite::Kind::Done, item.id});
    // Follows the write of Done, after any Posted for the same item. Should the deletion fail in
    // the store, the item starts afresh when it is next ready.
    forget(state, item.id);
    if (delivered) {
      ++round.sent;
    } else {
      add_problem(round, std::string(kRefusedByAll), ProblemNote(ProblemNote::Kind::refused_by_all));
    }
  } else {
    ++round.waiting;
    // Only an answered item is put off; when no relay replied, none of this delay applies.
    if (out.answered) put_off_after_stay(state, item.id, now, round);
  }

  if (out.work_spent) {
    add_problem(round, std::string(kWorkSpent), ProblemNote(ProblemNote::Kind::work_spent));
    posting.work_spent = true;
  }
  return {};
}

// The ready outbox posted, the contacts taken in turn.
Result<void, SyncError> post_outbox(SyncState& state, const std::vector<messaging::Delivery>& ready,
                                    std::uint64_t now, SyncRound& round,
                                    std::vector<OutboxWrite>& writes) {
  // Entries for items no longer in the ready outbox are removed, so `ready` must be the complete
  // list: a partial one would lose the holders and delays of the rest.
  std::set<std::int64_t> ids;
  for (const messaging::Delivery& d : ready) ids.insert(d.id);
  for (auto* book : {&state.retry_at, &state.stay_delay})
    std::erase_if(*book, [&](const auto& e) { return !ids.contains(e.first); });
  std::erase_if(state.post_now, [&](std::int64_t id) { return !ids.contains(id); });
  std::erase_if(state.held, [&](const auto& e) { return !ids.contains(e.first); });

  // One queue per contact, the contacts in the order of their first item.
  std::vector<std::vector<const messaging::Delivery*>> queues;
  std::map<std::int64_t, std::size_t> queue_of;
  for (const messaging::Delivery& d : ready) {
    // The size is read before the new queue is added, so it is that queue's index. Items of
    // contacts 7, 3, 7 give two queues; the first pass posts one item of each, the second pass the
    // other item of 7.
    auto [q, fresh] = queue_of.try_emplace(d.contact, queues.size());
    if (fresh) queues.emplace_back();
    queues[q->second].push_back(&d);
  }

  Posting posting;
  posting.budget.now = now;
  for (std::size_t pass = 0;; ++pass) {
    bool any = false;
    for (const auto& queue : queues) {
      if (pass >= queue.size()) continue;
      any = true;
      // A failure ends the posting, but `writes` keeps what earlier items led to, and
      // sync_mailboxes still stores it.
      SOLVENBY_TRY(post_item(state, posting, *queue[pass], now, round, writes));
    }
    if (!any) break;
  }
  return {};
}

}  // namespace

Result<RoundInput, SyncError> take_round_input(const messaging::ChatStore& store,
                                               std::uint64_t now) {
  auto own = read_own_relays(store);
  if (!own) return fail(SyncError::chat(std::move(own.error())));
  RoundInput input;
  input.own = std::move(*own);
  for (const std::string& name : input.own.names) {
    // A relay named twice is listed once.
    if (input.mailboxes.contains(name)) continue;
    auto mailboxes = store.relays().mailboxes_on_relay(name, now);
    if (!mailboxes) return fail(SyncError::chat(std::move(mailboxes.error())));
    input.mailboxes.emplace(name, std::move(*mailboxes));
  }
  return input;
}

RoundReads read_relays(SyncState& state, RoundInput input, std::uint64_t now, SyncRound& round) {
  RoundReads reads;
  LinkedRelays linked = link_own_relays(state, input.own, now, round);
  reads.pins = std::move(linked.pins);
  read_mailboxes(state, input, linked.readable, now, round, reads);
  // Moved last, once linking and reading are done with the input; file_reads compares it with the
  // store's current relays.
  reads.own = std::move(input.own);
  return reads;
}

Result<void, SyncError> file_reads(messaging::ChatStore& store, RoundReads& reads,
                                   std::uint64_t now, SyncRound& round, RoundOutbox& out) {
  auto own = read_own_relays(store);
  if (!own) {
    round = SyncRound{};
    return fail(SyncError::chat(std::move(own.error())));
  }
  // Relays or pins changed by the user meanwhile: what was read under the
  // old ones waits on the relays for the next round.
  if (*own == reads.own) {
    // Pins go first: if they cannot be stored, no envelope has been filed or marked for deletion,
    // and all of them remain on the relays.
    if (auto pinned = store_pins(store, reads.pins); !pinned) {
      round = SyncRound{};
      return fail(SyncError::chat(std::move(pinned.error())));
    }
    file_envelopes(store, reads.received, now, round, out.clearing);
    out.refs = std::move(reads.refs);
  }
  // Runs even when the reads were set aside. On failure `out` already holds the deletions, so
  // envelopes that were filed still get cleared.
  if (auto upkeep = messaging::ChatMachine(store).tick(now); !upkeep)
    return fail(SyncError::chat(std::move(upkeep.error())));
  std::size_t damaged = 0;
  auto ready = store.outbox().ready_outbox(&damaged);
  if (!ready) return fail(SyncError::chat(std::move(ready.error())));
  out.ready = std::move(*ready);
  out.damaged = damaged;
  return {};
}

Result<void, SyncError> send_round(SyncState& state, RoundOutbox& outbox, std::uint64_t now,
                                   SyncRound& round, std::vector<OutboxWrite>& writes) {
  clear_mailboxes(state, outbox, now, round);
  if (!outbox.ready) return {};
  for (std::size_t i = 0; i < outbox.damaged; ++i)
    add_problem(round, std::string(kDamagedDropped), ProblemNote(ProblemNote::Kind::damaged_dropped));
  return post_outbox(state, *outbox.ready, now, round, writes);
}

Result<void, SyncError> store_posts(SyncState& state, messaging::ChatStore& store,
                                    const std::vector<OutboxWrite>& writes) {
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const OutboxWrite& w = writes[i];
    auto written = w.kind == OutboxWrite::Kind::Posted ? store.outbox().mark_posted(w.id)
                                                       : store.outbox().delete_outbox_item(w.id);
    if (written) continue;
    // Forgetting the holders makes the next success count as the first again, which writes Posted
    // once more. If the second of Posted 5, 6, 7 fails, 5 keeps its holders while 6 and 7 lose
    // theirs.
    for (std::size_t j = i; j < writes.size(); ++j)
      if (writes[j].kind == OutboxWrite::Kind::Posted) state.held.erase(writes[j].id);
    return fail(SyncError::chat(std::move(written.error())));
  }
  return {};
}

Result<void, SyncError> sync_mailboxes(SyncState& state, messaging::ChatStore& store,
                                       std::uint64_t now, SyncRound& round) {
  auto input = take_round_input(store, now);
  if (!input) {
    round = SyncRound{};
    return fail(std::move(input.error()));
  }
  RoundReads reads = read_relays(state, std::move(*input), now, round);
  RoundOutbox outbox;
  auto filed = file_reads(store, reads, now, round, outbox);
  std::vector<OutboxWrite> writes;
  // Run even when filing failed, because envelopes already taken must still be deleted. The first
  // failing step's error is the one returned.
  auto sent = send_round(state, outbox, now, round, writes);
  auto stored = store_posts(state, store, writes);
  if (!filed) return filed;
  if (!sent) return sent;
  return stored;
}

}  // namespace solvenby::chat_sync
