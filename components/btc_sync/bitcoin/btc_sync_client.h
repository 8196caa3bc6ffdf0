// BtcSyncClient: the Bitcoin compact-filter light client. It follows one
// wallet, or one wallet and its watched swap contracts, in one pass over the
// BIP-157/158 filters: headers from every connected peer (SHA-256d work,
// Bitcoin's retarget), filter headers taken on the vote of `required_peers`
// (a disagreement raises the conflict flag for good), then every filter
// matched against the scripts of all followed wallets at once; a matching
// block is fetched, checked and turned into one update per followed wallet,
// named by its descriptor id.
//
// Threads: the client owns one thread, "btc-sync", started by start() and
// stopped and joined by stop() or the destructor, which shut its peers'
// connections down first (a handshake under way ends at its own deadline). The thread runs the sync
// loop over blocking sockets with deadlines; it takes commands (broadcast,
// shutdown, the fee estimate's questions) from a queue of 16 and hands
// updates over a queue of 4, waiting while 4 wait (and taking commands
// meanwhile). The caller's waits (sync_once_watching, broadcast_and_wait,
// estimate_fee_rate) run on the caller's thread with deadlines on the
// client's clock. The wallet and the watch set are read only while the
// client is built, and written only by sync_once_watching on the caller's
// thread.
//
// The requests (the waits above, broadcast, shutdown, and the warnings,
// state and conflict read back) may come from several threads at once,
// each waiting for its own reply; what the caller's side drained is kept
// in the mailbox under its lock. start(), stop() and moving the client
// belong to its owner, which keeps the client alive while any request
// runs; a stop() ends every request's wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "btc/chain_data/update.h"
#include "btc/wallet/btc_error.h"
#include "btc/wallet/btc_wallet.h"
#include "btc/watch/contract_watch.h"
#include "btc_sync/p2p/block.h"
#include "btc_sync/p2p/resolver.h"
#include "common/clock.h"
#include "common/result.h"
#include "common/socket_address.h"

namespace solvenby {

struct SyncStart {
  enum class Kind : std::uint8_t { New = 0, Sync = 1, Recover = 2, RecoverFrom = 3 };
  Kind kind = Kind::New;
  std::uint32_t height = 0;  // RecoverFrom
  Hash256 hash;              // RecoverFrom, computed order

  static SyncStart of(Kind k) { return {k, 0, Hash256{}}; }
  static SyncStart recover_from(std::uint32_t height, const Hash256& hash) {
    return {Kind::RecoverFrom, height, hash};
  }
};

struct BtcSyncConfig {
  std::vector<SocketAddress> peers;  // tried first, in this order
  SyncStart start;
  bool only_these_peers = false;
  std::uint8_t required_peers = 1;  // clamped to 1..15
};

// What the client is given besides its configuration: the clocks, the name
// resolver for DNS seeds, and how long the loop rests at the tip before it
// asks its peers for new headers again.
struct BtcSyncEnv {
  const Clock* clock = &steady_clock();
  const WallClock* wall = &system_wall_clock();
  p2p::Resolver* resolver = nullptr;
  std::chrono::milliseconds idle_poll{30'000};
};

struct BtcSyncError {
  enum class Kind : std::uint8_t {
    Wallet = 0,  // a wrapped BtcError; its own kind (0 to 22) is the code
    SetUpFailed = 23,
    NoListedPeer = 24,
    TooFewMainnetPeers = 25,
    NotStarted = 26,
    Stopped = 27,
    BroadcastFailed = 28,
    Watch = 30,
    WatchingNeedsSync = 31,
    UseWatchingStep = 32,
    BitcoinOnly = 33,
    OtherCoin = 34,
    LitecoinBirthdayTooEarly = 35,
    LitecoinRestoreKeptFailing = 36,
    // Handed to peers, but no answer came within the caller's limit: the
    // client still holds it and goes on offering it.
    BroadcastUnanswered = 37,
  };
  Kind kind = Kind::Stopped;
  btc::BtcError wallet;              // Wallet
  btc::ContractWatchError watch;     // Watch
  std::uint8_t given = 0;            // TooFewMainnetPeers
  std::uint8_t required = 0;         // TooFewMainnetPeers (always 3)
  std::string reason;                // SetUpFailed: kept, not shown

  static BtcSyncError of(Kind k) {
    BtcSyncError e;
    e.kind = k;
    return e;
  }
  static BtcSyncError of_wallet(btc::BtcError e);
  static BtcSyncError of_watch(btc::ContractWatchError e);
  // The kind byte: 0 to 22 for a wrapped wallet error, else the kind.
  std::uint8_t code() const;
  std::string message() const;
};

// One warning as recorded: kinds 0 to 7 and 10 are the loop's own events,
// 8 the filter-header conflict and 9 any other text.
struct SyncWarning {
  enum Kind : std::uint8_t {
    NeedConnections = 0,
    PeerTimedOut = 1,
    CouldNotConnect = 2,
    NoCompactFilters = 3,
    PotentialStaleTip = 4,
    UnsolicitedMessage = 5,
    TransactionRejected = 6,
    EvaluatingFork = 7,
    FilterHeaderConflict = 8,
    OtherText = 9,
    UnexpectedSyncError = 10,
  };
  std::uint8_t kind = 0;
  std::vector<std::uint64_t> numbers;
  bool operator==(const SyncWarning&) const = default;
};

inline constexpr char kFilterConflictText[] =
    "Found a conflict while peers are sending filter headers";

struct BtcSyncState {
  std::uint32_t height = 0;
  std::uint16_t thousandths = 0;
  bool operator==(const BtcSyncState&) const = default;
};

// One item of the update channel.
struct BtcSyncUpdate {
  std::optional<BtcSyncError> error;  // the loop sends only Stopped
  btc::ChainUpdate wallet;
  std::vector<std::pair<Hash256, btc::ChainUpdate>> contracts;  // ascending ids
};

// The answer of sync_once_watching.
struct SyncOnce {
  bool applied = false;          // false: no update arrived in time
  bool filter_conflict = false;  // applied: the client's conflict flag
};

class BtcSyncClient {
 public:
  static constexpr std::size_t kUpdateCapacity = 4;
  static constexpr std::size_t kCommandCapacity = 16;
  static constexpr std::size_t kMaxWarnings = 1000;
  static constexpr auto kEstimateLimit = std::chrono::seconds(60);
  static constexpr auto kBlockLimit = std::chrono::seconds(20);

  BtcSyncClient(BtcSyncClient&&) noexcept;
  BtcSyncClient& operator=(BtcSyncClient&&) noexcept;
  ~BtcSyncClient();

  // Starts the sync thread; a second call does nothing.
  void start();
  // Stops the thread (its sockets shut down) and joins it.
  void stop();
  // Asks a started client's loop to stop; it sends one Stopped item.
  void shutdown();
  // Hands the transaction to every connected peer, nobody waiting, with no
  // announcement to wait on (a peer that holds it drops it): how a payment
  // on its way is offered again. Nothing before start.
  void broadcast(const btc::Transaction& tx);
  // The same, waiting at most `limit` for a peer to take it: NotStarted;
  // BroadcastFailed when it went to no peer (none connected, every write
  // failed, the queue full); BroadcastUnanswered when the limit ended
  // before the client answered (the command stays queued and is handed
  // over still).
  Result<void, BtcSyncError> broadcast_and_wait(const btc::Transaction& tx,
                                                std::chrono::nanoseconds limit);
  // Takes one update within `limit` and applies it to the wallet and then
  // every contract update to the watches, each on its own; the first
  // refusal is returned after all were tried.
  Result<SyncOnce, BtcSyncError> sync_once_watching(btc::BtcWallet& wallet,
                                                    btc::ContractWatchSet& watches,
                                                    std::chrono::nanoseconds limit);
  // The same in two steps, so a caller can wait without holding the
  // wallet: the next update within `limit` (none when none came in time;
  // Stopped when the loop ended), then its application to the wallet and
  // the watches (OtherCoin for a Litecoin wallet).
  Result<std::optional<BtcSyncUpdate>, BtcSyncError> next_update(std::chrono::nanoseconds limit);
  static Result<void, BtcSyncError> apply(btc::BtcWallet& wallet, btc::ContractWatchSet& watches,
                                          const BtcSyncUpdate& update);
  // The median fee rate of the last six blocks raised to the peers' floor
  // (sat per 1,000 weight units), within 60 s on the client's clock.
  Result<std::uint64_t, BtcSyncError> estimate_fee_rate();
  // The same rate with the number of blocks it was drawn from.
  struct FeeEstimate {
    std::uint64_t rate = 0;
    std::uint32_t blocks = 0;
  };
  Result<FeeEstimate, BtcSyncError> estimate_fee();

  std::optional<BtcSyncState> last_state();
  bool watching() const { return watching_; }
  // Updates waiting in the channel now.
  std::size_t queued_updates() const;
  // As of the last drain of the loop's events.
  bool filter_conflict() const;
  std::vector<SyncWarning> warnings() const;
  // The required peers after clamping.
  std::size_t required_peers() const;
  // The height each followed wallet's scan starts after, in build order
  // (the user's wallet first).
  std::vector<std::uint32_t> start_heights() const;

  struct Node;
  struct Mailbox;

 private:
  friend struct BtcSyncBuilder;
  friend void drain_events_of(BtcSyncClient& client);
  BtcSyncClient(std::unique_ptr<Node> node, std::shared_ptr<Mailbox> mailbox, bool watching,
                const Clock& clock);
  bool started() const;

  std::unique_ptr<Node> node_;  // owned by the thread once started
  std::shared_ptr<Mailbox> mailbox_;
  const Clock* clock_;
  bool watching_ = false;
  std::jthread thread_;  // last: joined before the rest goes
};

namespace btc_sync {

Result<BtcSyncClient, BtcSyncError> build_client(const btc::BtcWallet& wallet,
                                                 BtcSyncConfig config, BtcSyncEnv env = {});
Result<BtcSyncClient, BtcSyncError> build_watching_client(const btc::BtcWallet& wallet,
                                                          const btc::ContractWatchSet& watches,
                                                          BtcSyncConfig config,
                                                          BtcSyncEnv env = {});
// Reads every queued warning and progress report without waiting.
void drain_events(BtcSyncClient& client);

// The first six rates' median (the upper middle), raised to the peers'
// minimum but not above twice the median (1,250 with no rate), within
// 250..250,000.
std::uint64_t suggest_fee_rate(std::span<const std::uint64_t> rates, bool minimum_known,
                               std::uint64_t minimum);
// 5,000,000,000 shifted right once per 210,000 blocks; 0 from 64 halvings.
std::uint64_t block_subsidy(std::uint32_t height);
// The fees the coinbase took beyond the subsidy per 1,000 weight units.
std::uint64_t block_fee_rate(const BtcBlock& block, std::uint32_t height);
// (h + 3 f) / (4 t) capped at 1, in thousandths; 0 when all are 0.
std::uint16_t progress_thousandths(std::uint32_t h, std::uint32_t f, std::uint32_t t);
// The required peers as the client takes them: 0 is 1, above 15 is 15.
std::size_t clamp_required(std::uint8_t required);
// The kind of a warning that carries a text: the filter-header conflict
// when it is exactly that text, else OtherText.
std::uint8_t text_warning_kind(std::string_view text);
// Records one warning: appended while fewer than 1,000 are kept, dropped
// after; a conflict sets `conflict` whether kept or not.
void record_warning(std::vector<SyncWarning>& kept, bool& conflict, SyncWarning w);

}  // namespace btc_sync
}  // namespace solvenby
