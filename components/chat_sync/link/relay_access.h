// The chat's use of its own relays: opening a link to each relay while
// backing off relays that failed recently, deciding which relays may be
// read by their identity key and server key against the keys pinned in the
// chat store (pinning new relays on first use), and paying for posts with
// stamps within a fixed work budget, reusing stamps already minted.
//
// Everything here runs on the caller's thread; SyncState keeps no lock of
// its own, so one thread at a time uses it. The calls that take the store
// run under the caller's chat lock; link_own_relays needs no store and no
// lock. Times are Unix seconds given by the
// caller.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chat_sync/link/relay_link.h"
#include "messaging/store/chat_store.h"

namespace solvenby::chat_sync {

inline constexpr std::uint64_t kFirstBackoffSecs = 60;
inline constexpr std::uint64_t kMaxBackoffSecs = 3600;
inline constexpr std::uint64_t kStampWorkBudget = std::uint64_t{1} << 25;
inline constexpr std::size_t kStampCacheEntries = 10'000;

// Reasons of the relay lines.
inline constexpr std::string_view kFailedRecently = "failed recently; tried again later";
inline constexpr std::string_view kNoChat = "does not relay chat";
inline constexpr std::string_view kTooMuchWork = "asks for more work than allowed";
inline constexpr std::string_view kOtherServerKey =
    "its server shows a different key than before; not read (someone may be in between; remove "
    "it and add it again if its operator moved it)";
inline constexpr std::string_view kOtherIdentity =
    "shows a different identity than before; not read (remove it and add it again if its "
    "operator reset it)";
inline constexpr std::string_view kSameIdentity =
    "shows the same identity as another of your relays; not read";
inline constexpr std::string_view kNewRelay = "new; read once all your relays have answered";
inline constexpr std::string_view kStoppedRelaying = "stopped relaying";

// What one problem line says, beside its English, so that the chat can
// word it in the page's language: its kind, the relay it is about and its
// values. `detail` is a reason in another program's words (the system's
// socket error, a relay's own answer), kept as it came.
struct ProblemNote {
  enum class Kind : std::uint8_t {
    relay_failed,  // relay, detail
    failed_recently,
    no_chat,
    too_much_work,
    other_server_key,
    other_identity,
    same_identity,
    new_relay,
    stopped_relaying,
    post_refused,  // relay, post
    more_to_read,
    not_read_yet,  // detail
    no_relays_yet,
    held,  // held of `of` relays
    refused_by_all,
    work_spent,
    damaged_dropped,
  };
  explicit ProblemNote(Kind k, std::string relay_name = {}, std::string why = {})
      : kind(k), relay(std::move(relay_name)), detail(std::move(why)) {}
  static ProblemNote refused(std::string relay_name, RelayPostResult answer) {
    ProblemNote n(Kind::post_refused, std::move(relay_name));
    n.post = answer;
    return n;
  }
  static ProblemNote held_by(std::uint64_t held, std::uint64_t of) {
    ProblemNote n(Kind::held);
    n.held = held;
    n.of = of;
    return n;
  }

  Kind kind = Kind::relay_failed;
  std::string relay;
  std::string detail;
  RelayPostResult post = RelayPostResult::Failed;
  std::uint64_t held = 0;
  std::uint64_t of = 0;
  std::string line;  // the English line it stands for
};

// One use of the relays: the events gathered and the problem lines, each a
// relay's name, ": " and a reason (or a line about a message), with a note
// of what each line made here says. A relay round also counts here what it
// did.
struct SyncRound {
  std::vector<messaging::ChatEvent> events;
  std::vector<std::string> problems;
  std::vector<ProblemNote> notes;
  // The earliest time an outbox item waits to be posted again.
  std::optional<std::uint64_t> wake_at;
  std::uint64_t dropped = 0;           // envelopes not readable, deleted anyway
  std::uint64_t identity_changed = 0;  // of those, refused for a changed identity
  std::uint64_t sent = 0;              // outbox items delivered and deleted
  std::uint64_t waiting = 0;           // outbox items left after their attempt
};

// A failed relay's back-off.
struct Backoff {
  std::uint64_t retry_at = 0;
  std::uint64_t next_delay = kFirstBackoffSecs;
};

// The work one use may spend on stamps, in expected hash trials.
struct StampBudget {
  std::uint64_t now = 0;
  std::uint64_t spent = 0;
};

// An open link and what the relay said of itself.
struct OpenRelay {
  std::unique_ptr<RelayLink> link;
  Hash256 identity;                 // the relay store's key, from its status
  std::optional<Hash256> server;    // the connection's server key, when known
  std::uint8_t bits = 0;            // the difficulty it asks for
  Hash256 client_key;               // the connection the relay's answer is for
};

// Opens a link to a relay by name; `strict` asks for public addresses only.
using RelayOpener =
    std::function<Result<std::unique_ptr<RelayLink>, SyncError>(std::string_view name, bool strict)>;

// The opener over lookup_relay; the resolver must outlive it.
RelayOpener lookup_opener(LookupSettings settings, RelayResolver& resolver, LinkOptions options = {});

struct StampKey {
  Hash256 relay_id;
  Hash256 item_hash;
  std::uint32_t bits = 0;
  auto operator<=>(const StampKey&) const = default;
};

// The relays that took one outbox item, and when the first of them did.
struct HeldBy {
  std::set<std::string, std::less<>> relays;
  std::uint64_t first_held = 0;
};

// The relay state of one open chat.
struct SyncState {
  explicit SyncState(RelayOpener open) : opener(std::move(open)) {}

  RelayOpener opener;
  std::map<std::string, Backoff, std::less<>> backoff;
  std::map<StampKey, std::uint64_t> stamps;
  // The links of the last connect_relays, in own-relay order.
  std::vector<std::pair<std::string, OpenRelay>> links;

  // The relay round's bookkeeping of outbox items still ready, by outbox
  // id: when an item may be posted again, the relays that hold it, and how
  // long it is put off the next time it stays after a relay answered.
  std::map<std::int64_t, std::uint64_t> retry_at;
  std::map<std::int64_t, HeldBy> held;
  std::map<std::int64_t, std::uint64_t> stay_delay;
  // Items of what the user just wrote: posted in the next round even when
  // another address was answered first, not put off to a later one.
  std::set<std::int64_t> post_now;
  // Draws the delays of items put off within a round; tests fix it.
  const RandomSource* random = &os_random_source();

  // A state to stand in for this one while it is away for a round that
  // runs with no lock held: the same opener, back-offs and random source,
  // and no links.
  SyncState stand_in() const;
  // Takes back what was done on the stand-in meanwhile: its opener, the
  // items to post at once, and the back-offs of relays that failed there
  // later than here.
  void take_back(SyncState&& stand_in);

  OpenRelay* link(std::string_view name);
  // Drops the link (closing it); whether there was one.
  bool drop_link(std::string_view name);
};

inline std::string relay_line(std::string_view name, std::string_view reason) {
  std::string out(name);
  out += ": ";
  out += reason;
  return out;
}

// Adds the line and its note.
inline void add_problem(SyncRound& round, std::string line, ProblemNote note) {
  note.line = line;
  round.problems.push_back(std::move(line));
  round.notes.push_back(std::move(note));
}

// The note of a line "<relay>: <reason>" among `notes`; none for a line
// made elsewhere.
const ProblemNote* note_of(const std::vector<ProblemNote>& notes, std::string_view line);

// Backs the relay off (60 s first, doubling to 3,600 s) and adds its line.
void note_relay_failure(SyncState& state, std::string_view name, std::string_view reason,
                        std::uint64_t now, SyncRound& round);

// A link to one relay with its status read; nothing when the relay is
// backed off or failed (its line is in the round). `contact_relay` asks for
// public addresses only.
std::optional<OpenRelay> open_relay(SyncState& state, std::string_view name, bool contact_relay,
                                    std::uint64_t now, SyncRound& round);

// A stamp of `bits` for `item` at the relay `relay_id`: from the cache at no
// cost, else minted when its cost (2^min(bits, 24)) fits the budget; nothing
// when it does not fit or no stamp can be made.
std::optional<std::uint64_t> stamp_within_budget(SyncState& state, const Hash256& relay_id,
                                                 ByteView item, std::uint32_t bits,
                                                 StampBudget& budget);

// What linking the own relays needs from the store, taken beforehand.
struct OwnRelays {
  messaging::RelayList names;
  messaging::RelayPins ids;      // the relay stores' keys pinned
  messaging::RelayPins servers;  // the servers' keys pinned
  bool operator==(const OwnRelays&) const = default;
};
Result<OwnRelays, messaging::ChatError> read_own_relays(const messaging::ChatStore& store);

// A pin that linking made: the relay's identity (when it was new) and its
// server key (when it had none), identity first.
struct NewPin {
  std::string name;
  std::optional<Hash256> identity;
  std::optional<Hash256> server;
};

// What linking found: the names that may be read, in own-relay order, and
// the pins to store before anything read from them is.
struct LinkedRelays {
  std::vector<std::string> readable;
  std::vector<NewPin> pins;
};

// Opens links to the own relays (closing the previous ones) and decides
// which may be read against the pins taken. No store call.
LinkedRelays link_own_relays(SyncState& state, const OwnRelays& own, std::uint64_t now,
                             SyncRound& round);
// Stores the pins linking made, in their order.
Result<void, messaging::ChatError> store_pins(messaging::ChatStore& store,
                                              const std::vector<NewPin>& pins);

// Opens links to the own relays (closing the previous ones) and answers the
// names that may be read, in own-relay order. Fails only on reading the own
// relays or reading or writing a pin.
Result<std::vector<std::string>, messaging::ChatError> connect_relays(SyncState& state,
                                                                      messaging::ChatStore& store,
                                                                      std::uint64_t now,
                                                                      SyncRound& round);

// connect_relays with a round of its own: its problem lines.
Result<std::vector<std::string>, messaging::ChatError> connect_relays_now(
    SyncState& state, messaging::ChatStore& store, std::uint64_t now);

}  // namespace solvenby::chat_sync
