/*
 * Opens links to relays, decides which may be read and mints stamps for posts, with SyncState
 * carrying links, back-offs and stamps from call to call. connect_relays runs the main path: pins
 * are read from the store, link_own_relays opens and judges each relay without the store, and new
 * pins are stored before the readable names are handed out. Relay failures do not end a round;
 * they become a problem line and a matching note in SyncRound.
 */
#include "chat_sync/link/relay_access.h"

#include <algorithm>

#include "common/checked_math.h"
#include "messaging/store/chat_relays.h"

namespace solvenby::chat_sync {

SyncState SyncState::stand_in() const {
  SyncState out(opener);
  out.backoff = backoff;
  out.random = random;
  return out;
}

void SyncState::take_back(SyncState&& stand_in) {
  opener = std::move(stand_in.opener);
  post_now.merge(stand_in.post_now);
  for (auto& [name, later] : stand_in.backoff) {
    auto it = backoff.find(name);
    if (it == backoff.end()) {
      backoff.emplace(name, later);
    } else if (later.retry_at > it->second.retry_at) {
      it->second = later;
    }
  }
}

// The pointer goes into the links vector, so it must not be kept across a call that adds or drops
// links.
OpenRelay* SyncState::link(std::string_view name) {
  for (auto& [n, open] : links)
    if (n == name) return &open;
  return nullptr;
}

bool SyncState::drop_link(std::string_view name) {
  for (auto it = links.begin(); it != links.end(); ++it)
    if (it->first == name) {
      links.erase(it);
      return true;
    }
  return false;
}

RelayOpener lookup_opener(LookupSettings settings, RelayResolver& resolver, LinkOptions options) {
  return [settings, &resolver, options](std::string_view name, bool strict) {
    return lookup_relay(settings, resolver, name, strict, options);
  };
}

const ProblemNote* note_of(const std::vector<ProblemNote>& notes, std::string_view line) {
  for (const ProblemNote& n : notes)
    if (n.line == line) return &n;
  return nullptr;
}

namespace {

// The note of a relay failure: one of the fixed reasons, else the reason
// as it came.
ProblemNote failure_note(std::string_view name, std::string_view reason) {
  using K = ProblemNote::Kind;
  // The reason is recognised by its text, so a caller must pass the shared constant to get a
  // specific kind. Any other wording becomes relay_failed and is kept as the detail.
  const K kind = reason == kNoChat            ? K::no_chat
                 : reason == kTooMuchWork     ? K::too_much_work
                 : reason == kStoppedRelaying ? K::stopped_relaying
                                              : K::relay_failed;
  return ProblemNote(kind, std::string(name),
                     kind == K::relay_failed ? std::string(reason) : std::string());
}

}  // namespace

void note_relay_failure(SyncState& state, std::string_view name, std::string_view reason,
                        std::uint64_t now, SyncRound& round) {
  auto it = state.backoff.find(name);
  const std::uint64_t delay = it != state.backoff.end() ? it->second.next_delay : kFirstBackoffSecs;
  // A first failure at 1000 sets retry_at to 1060 and the next delay to 120. Further failures wait
  // 120, 240, 480, 960 and 1920 seconds, then 3600 each time. The saturating sums keep a huge time
  // from wrapping round to an early retry.
  Backoff next{checked::sat_add(now, delay), std::min(checked::sat_mul(delay, 2), kMaxBackoffSecs)};
  if (it != state.backoff.end()) {
    it->second = next;
  } else {
    state.backoff.emplace(std::string(name), next);
  }
  add_problem(round, relay_line(name, reason), failure_note(name, reason));
}

std::optional<OpenRelay> open_relay(SyncState& state, std::string_view name, bool contact_relay,
                                    std::uint64_t now, SyncRound& round) {
  // A relay may be tried again at retry_at itself. Being turned away here adds a line but does not
  // lengthen the back-off.
  if (auto it = state.backoff.find(name); it != state.backoff.end() && it->second.retry_at > now) {
    add_problem(round, relay_line(name, kFailedRecently),
                ProblemNote(ProblemNote::Kind::failed_recently, std::string(name)));
    return std::nullopt;
  }
  auto link = state.opener(name, contact_relay);
  if (!link) {
    note_relay_failure(state, name, sync_error_text(link.error()), now, round);
    return std::nullopt;
  }
  auto status = (*link)->status();
  if (!status) {
    note_relay_failure(state, name, sync_error_text(status.error()), now, round);
    return std::nullopt;
  }
  if (!status->relays) {
    note_relay_failure(state, name, kNoChat, now, round);
    return std::nullopt;
  }
  if (status->difficulty > kMaxStampBits) {
    note_relay_failure(state, name, kTooMuchWork, now, round);
    return std::nullopt;
  }
  // The back-off is forgotten only once the link, the status and both limits on it have passed, so
  // a relay that connects but does not relay chat keeps backing off.
  if (auto it = state.backoff.find(name); it != state.backoff.end()) state.backoff.erase(it);
  OpenRelay out;
  // The key has to be asked for before the link is moved out on the next line.
  out.server = (*link)->relay_key();
  out.link = std::move(*link);
  out.identity = status->relay_id;
  out.bits = status->difficulty;
  out.client_key = status->client_key;
  return out;
}

std::optional<std::uint64_t> stamp_within_budget(SyncState& state, const Hash256& relay_id,
                                                 ByteView item, std::uint32_t bits,
                                                 StampBudget& budget) {
  const StampKey key{relay_id, wire::sha256(item), bits};
  // The bits are part of the key, so a stamp minted for a lower difficulty is not reused after the
  // relay raises it.
  if (auto it = state.stamps.find(key); it != state.stamps.end()) return it->second;
  // Capping the bits keeps the shift in range. At 20 bits a stamp costs 1,048,576, so 32 of them
  // use up the budget of 2^25; at 24 bits two do.
  const std::uint64_t cost = std::uint64_t{1} << std::min(bits, kMaxStampBits);
  const std::uint64_t after = checked::sat_add(budget.spent, cost);
  if (after > kStampWorkBudget) return std::nullopt;
  // Charged before minting, so an attempt that yields no stamp still uses up budget.
  budget.spent = after;
  const auto nonce = chat_relay::mint_stamp(relay_id, item, bits);
  if (!nonce) return std::nullopt;
  // A full cache is emptied at once; the cost is only that later posts mint again.
  if (state.stamps.size() >= kStampCacheEntries) state.stamps.clear();
  state.stamps.emplace(key, *nonce);
  return nonce;
}

namespace {

const messaging::RelayPin* pin_of(const messaging::RelayPins& pins, std::string_view name) {
  for (const messaging::RelayPin& p : pins)
    if (p.name == name) return &p;
  return nullptr;
}

// The relay's own pin is left out, so only a key held under another name counts.
bool key_pinned_elsewhere(const messaging::RelayPins& pins, std::string_view name,
                          const Hash256& key) {
  return std::any_of(pins.begin(), pins.end(),
                     [&](const messaging::RelayPin& p) { return p.name != name && p.key == key; });
}

// Replaces the key in place when the name is known, keeping one pin per name.
void remember(messaging::RelayPins& pins, std::string_view name, const Hash256& key) {
  for (messaging::RelayPin& p : pins)
    if (p.name == name) {
      p.key = key;
      return;
    }
  pins.push_back({std::string(name), key});
}

}  // namespace

Result<OwnRelays, messaging::ChatError> read_own_relays(const messaging::ChatStore& store) {
  OwnRelays out;
  out.names = SOLVENBY_TRY(store.relays().own_relays());
  out.ids = SOLVENBY_TRY(store.relays().relay_pins());
  out.servers = SOLVENBY_TRY(store.relays().relay_key_pins());
  return out;
}

// Works in two passes: first it opens the links, then it judges them against local copies of the
// pins. New pins go into those copies at once, so of two new relays showing one identity the first
// is accepted and the second refused as the same. A refused relay keeps its link in state.links,
// so callers must go by the readable names.
LinkedRelays link_own_relays(SyncState& state, const OwnRelays& own_relays, std::uint64_t now,
                             SyncRound& round) {
  const messaging::RelayList& own = own_relays.names;
  messaging::RelayPins ids = own_relays.ids;
  messaging::RelayPins servers = own_relays.servers;
  state.links.clear();
  for (const std::string& name : own) {
    if (state.link(name) != nullptr) continue;
    if (auto open = open_relay(state, name, false, now, round))
      state.links.emplace_back(name, std::move(*open));
  }
  // Counts each name at its first place only, to match the links, which skip repeats: own relays
  // a, b, a give 2.
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < own.size(); ++i)
    if (std::find(own.begin(), own.begin() + static_cast<std::ptrdiff_t>(i), own[i]) ==
        own.begin() + static_cast<std::ptrdiff_t>(i))
      ++distinct;
  const bool all_answered = state.links.size() == distinct;

  LinkedRelays out;
  for (auto& [name, open] : state.links) {
    // Looked up afresh for each relay, because remember may grow the vectors and leave older
    // pointers dangling.
    const messaging::RelayPin* id_pin = pin_of(ids, name);
    const messaging::RelayPin* server_pin = pin_of(servers, name);
    // Without a pinned server key any connection passes. With one, a connection that shows no key
    // fails just like one showing another key.
    const bool server_ok = server_pin == nullptr || (open.server && *open.server == server_pin->key);
    if (id_pin != nullptr && id_pin->key == open.identity) {
      if (!server_ok) {
        add_problem(round, relay_line(name, kOtherServerKey),
                    ProblemNote(ProblemNote::Kind::other_server_key, std::string(name)));
        continue;
      }
      // The identity was pinned earlier but no server key was, so only the server key is pinned
      // now.
      if (server_pin == nullptr && open.server) {
        out.pins.push_back(NewPin{name, std::nullopt, *open.server});
        remember(servers, name, *open.server);
      }
      out.readable.push_back(name);
    } else if (id_pin != nullptr) {
      add_problem(round, relay_line(name, kOtherIdentity),
                  ProblemNote(ProblemNote::Kind::other_identity, std::string(name)));
    } else if (key_pinned_elsewhere(ids, name, open.identity) ||
               (open.server && key_pinned_elsewhere(servers, name, *open.server))) {
      add_problem(round, relay_line(name, kSameIdentity),
                  ProblemNote(ProblemNote::Kind::same_identity, std::string(name)));
    } else if (all_answered || open.server) {
      // Reached by a relay with no identity pin whose keys belong to no other name. A pinned
      // server key must still match before the identity is accepted.
      if (!server_ok) {
        add_problem(round, relay_line(name, kOtherServerKey),
                    ProblemNote(ProblemNote::Kind::other_server_key, std::string(name)));
        continue;
      }
      remember(ids, name, open.identity);
      if (open.server) remember(servers, name, *open.server);
      out.pins.push_back(NewPin{name, open.identity, open.server});
      out.readable.push_back(name);
    } else {
      // A new relay without a server key waits while another own relay is silent, as its identity
      // cannot yet be compared with that one's.
      add_problem(round, relay_line(name, kNewRelay),
                  ProblemNote(ProblemNote::Kind::new_relay, std::string(name)));
    }
  }
  return out;
}

Result<void, messaging::ChatError> store_pins(messaging::ChatStore& store,
                                              const std::vector<NewPin>& pins) {
  // The first error stops the loop; pins stored before it stay stored.
  for (const NewPin& pin : pins) {
    if (pin.identity) SOLVENBY_TRY(store.relays().pin_relay(pin.name, *pin.identity));
    if (pin.server) SOLVENBY_TRY(store.relays().pin_relay_key(pin.name, *pin.server));
  }
  return {};
}

Result<std::vector<std::string>, messaging::ChatError> connect_relays(SyncState& state,
                                                                      messaging::ChatStore& store,
                                                                      std::uint64_t now,
                                                                      SyncRound& round) {
  const OwnRelays own = SOLVENBY_TRY(read_own_relays(store));
  LinkedRelays linked = link_own_relays(state, own, now, round);
  // Comes before the names are returned, so a failed write leaves the caller with no relay to
  // read. The links opened above remain in the state.
  SOLVENBY_TRY(store_pins(store, linked.pins));
  return std::move(linked.readable);
}

Result<std::vector<std::string>, messaging::ChatError> connect_relays_now(
    SyncState& state, messaging::ChatStore& store, std::uint64_t now) {
  SyncRound round;
  // The readable names are dropped here, but the links and stored pins remain for later use.
  SOLVENBY_TRY(connect_relays(state, store, now, round));
  return std::move(round.problems);
}

}  // namespace solvenby::chat_sync
