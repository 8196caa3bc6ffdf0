// CoinChain: the chain client of one open Bitcoin or Litecoin coin
// wallet, over the built light clients: BtcChain over BtcSyncClient and
// LtcChain over LtcSyncSource. Each client owns its one thread; a call
// blocks the caller on it under a limit (the sync step its budget, a
// broadcast 30 s, a fee estimate 60 s). The chain also owns the coin's
// mempool sources, built at its first start.
//
// The sync step comes in two halves so that the coin wallet's lock is not
// held while the client is waited on: next_update waits (no app-core lock
// held), apply puts what came into the wallet and its contract watches
// (under the coin wallet's lock).
//
// The light clients' own headers stay out of this one; their records
// appear here only behind opaque kinds.
//
// Thread-safety: any thread may call any operation, several at once. The
// chain's own lock (a leaf, taken under the coin wallet's lock or alone)
// guards only the chain's own state (which client runs, the mempool
// sources, the progress figures copied out after every wait) and is never
// held while the client is waited on: each call takes the running client
// under it and waits with it let go, and the client answers every request
// on its own. So a sync step keeps to its budget while a broadcast or a fee
// estimate waits, and a status never waits on the client. A restart
// replaces the client at once; one a request still runs on stops when that
// request has its answer, and an update it hands over is dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/coins/btc_ltc/coin_profile.h"
#include "app_core/coins/btc_ltc/mempool_sources.h"
#include "btc/mempool/mempool.h"
#include "btc/wallet/btc_wallet.h"
#include "btc/watch/contract_watch.h"
#include "common/clock.h"
#include "common/mutex.h"
#include "common/result.h"
#include "common/hash256.h"
#include "common/socket_address.h"
#include "contract/message.h"
#include "wallet_core/vault/sealed_file.h"

namespace solvenby::app {

inline constexpr auto kBroadcastLimit = std::chrono::seconds(30);
inline constexpr auto kFeeEstimateLimit = std::chrono::seconds(60);

// Where a client starts: a new wallet (0), the wallet's own chain (1), a
// restore from the start (2) or from a known block (3).
struct CoinStart {
  enum class Kind : std::uint8_t { New = 0, Sync = 1, Recover = 2, RecoverFrom = 3 };
  Kind kind = Kind::Recover;
  std::uint32_t height = 0;  // RecoverFrom
  Hash256 hash;              // RecoverFrom, computed order
  static CoinStart of(Kind k) { return {k, 0, Hash256{}}; }
  static CoinStart recover_from(std::uint32_t height, const Hash256& hash) {
    return {Kind::RecoverFrom, height, hash};
  }
  bool operator==(const CoinStart&) const = default;
};

// One update the client handed over, waiting to be applied; each chain
// keeps its client's own record in a kind of its own.
struct PendingChainUpdate {
  virtual ~PendingChainUpdate() = default;
  bool peers_disagree = false;
};
using PendingUpdate = std::unique_ptr<PendingChainUpdate>;
// How a broadcast that no peer refused ended: a peer took it, or it was
// handed out and nobody answered within the limit, in which case the
// client keeps it and offers it to peers as they connect (it counts as
// sent; its text still says "took the transaction in time").
enum class BroadcastOutcome : std::uint8_t { taken, kept };

// Test chains for the Litecoin client (opaque here; coin_chain_rules.h).
struct LtcRulesHolder;

class CoinChain {
 public:
  virtual ~CoinChain() = default;
  virtual TwinCoin coin() const = 0;
  // (Re)starts the client for the wallet from `start`: whether it also
  // watches the contracts, or the refusal's text. The wallet and the
  // watches are read only during the call.
  virtual MessageOr<bool> start(const btc::BtcWallet& wallet,
                                          const btc::ContractWatchSet& watches,
                                          CoinStart start) = 0;
  // The client's next update within `budget` (null: the budget ran out).
  virtual MessageOr<PendingUpdate> next_update(std::chrono::nanoseconds budget) = 0;
  // Applies it: 0 synced, 1 synced while the peers disagree.
  virtual MessageOr<std::uint8_t> apply(btc::BtcWallet& wallet,
                                                  btc::ContractWatchSet& watches,
                                                  const PendingChainUpdate& update) = 0;
  // Taken or kept; the refusal when it went to no peer at all (none
  // connected, every write failed, the client stopped), which is the one
  // refusal.
  virtual MessageOr<BroadcastOutcome> broadcast(const btc::Transaction& tx) = 0;
  // Hands the transaction over without waiting; nothing without a client.
  virtual void broadcast_later(const btc::Transaction& tx) = 0;
  // The sealed file of Litecoin's header window, kept for every later
  // start (none: no window is kept); Bitcoin drops it.
  virtual void set_snapshot_file(std::optional<SealedFile> file) = 0;
  // (rate in base units per 1,000 weight units, blocks it rests on).
  virtual MessageOr<std::pair<std::uint64_t, std::uint32_t>> fee_estimate() = 0;
  virtual std::vector<std::shared_ptr<btc::MempoolSource>> mempool_sources() = 0;
  // Bitcoin: the client's last progress figure (checked height, thousandths).
  virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> sync_progress() = 0;
  // Litecoin: (block, of) while a restore runs.
  virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> restore_progress() = 0;
  virtual bool clock_looks_wrong() = 0;
  // Whether the client lost every peer and is connecting again (Litecoin's
  // tells; a chain that can't tell says no).
  virtual bool reconnecting() { return false; }
};

// What the chains are built with: the clocks, the environment and the
// mempool sources' surroundings; the light clients' own settings for tests.
struct CoinChainEnv {
  const Clock* clock = &steady_clock();
  const WallClock* wall = &system_wall_clock();
  std::function<std::optional<std::string>(const char*)> getenv = process_env;
  MempoolSourceEnv mempool;
  // The app's network: 0 main, 1 test (signet, Litecoin's testnet), 2 regtest.
  Network network = Network::regtest;
  std::chrono::milliseconds idle_poll{30'000};
  std::shared_ptr<const LtcRulesHolder> ltc_rules;
};

// The peers variable: none when unset; one address when it parses (white
// space trimmed, numeric addresses with a port only); else its refusal.
MessageOr<std::optional<SocketAddress>> peer_setting(
    TwinCoin coin, const std::function<std::optional<std::string>(const char*)>& getenv);

// The Litecoin restore pause's refusal for `left` seconds to go.
contract::Message restore_paused_text(std::uint64_t left_seconds);
// The pause after the n-th bad-history failure in a row (n from 0).
std::chrono::seconds restore_pause_after(std::uint32_t failures);

std::unique_ptr<CoinChain> make_btc_chain(CoinChainEnv env);
std::unique_ptr<CoinChain> make_ltc_chain(CoinChainEnv env);

}  // namespace solvenby::app
