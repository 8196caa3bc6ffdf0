// Where a Litecoin source begins: the peer rules its settings must meet, the
// choice between the network's built-in checkpoint (with the highest first
// height a stored header window may have) and a restore from the SegWit
// block up to a wallet's older history, the restore's known blocks, the
// lookahead a rescan needs, and two small counts the source keeps: the
// peers that dated headers far ahead of the local clock, and the height at
// which the wallet's chain view meets the header chain. Plain functions and
// one small value type, used on the source's own thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <variant>
#include <vector>

#include "btc/chain_data/local_chain.h"
#include "btc_sync/bitcoin/btc_sync_client.h"
#include "btc_sync/filters/filter_sync.h"
#include "btc_sync/headers/header_chain.h"
#include "btc_sync/headers/pow_params.h"
#include "btc_sync/litecoin/ltc_support.h"
#include "btc_sync/litecoin/snapshot.h"
#include "common/hash256.h"
#include "common/result.h"
#include "common/socket_address.h"

namespace solvenby {

struct LtcStartPoint {
  enum class Kind : std::uint8_t { New = 0, FromWallet = 1, Rescan = 2, FromBlock = 3 };
  Kind kind = Kind::New;
  std::uint32_t height = 0;  // FromBlock
  Hash256 hash;              // FromBlock

  static LtcStartPoint of(Kind k) { return {k, 0, Hash256{}}; }
  static LtcStartPoint from_block(std::uint32_t height, const Hash256& hash) {
    return {Kind::FromBlock, height, hash};
  }
};

// The start a source takes: the built-in checkpoint with a bound on a stored
// header window's first height, or a restore from the SegWit block up to
// `restore_height` with its anchor block when one is known.
struct LtcStartChoice {
  struct Restore {
    std::uint32_t height = 0;
    std::optional<Hash256> anchor;
    bool operator==(const Restore&) const = default;
  };
  std::optional<std::uint32_t> snapshot_bound;  // built-in start
  std::optional<Restore> restore;               // restore start (main network only)

  bool operator==(const LtcStartChoice&) const = default;
};

// Too many peers date headers far ahead of the local clock.
struct ClockSuspect {};

namespace ltc_source {

inline constexpr std::uint32_t kSegwitHeight = 1'201'535;
inline constexpr std::uint32_t kRescanLookahead = 1'000;
inline constexpr std::size_t kMostFutureTimeKeys = 64;

// Listed peers only: at least one listed (NoListedPeer). Otherwise regtest
// is refused (NoListedPeer: it is reached through listed peers only) and the
// main network needs at least 3 agreeing peers (TooFewMainnetPeers).
Result<void, BtcSyncError> check_peer_rules(LtcNetwork network, bool only_these_peers,
                                            std::size_t listed, std::uint8_t agreeing_peers);

// The wallet height the start is judged by: the wallet's tip height lowered
// to any watched contract's lower tip.
std::uint32_t wallet_height(const btc::LocalChain& wallet, std::span<const LtcContractWatch> watches);

// The start for `start`, `wallet_height` (from wallet_height()) and the
// wallet's tip block. A main-network start older than the SegWit block, or
// one at it whose block is not the SegWit block, is
// LitecoinBirthdayTooEarly; other networks never restore here.
Result<LtcStartChoice, BtcSyncError> choose_start(LtcNetwork network, const LtcStartPoint& start,
                                                  std::uint32_t wallet_height,
                                                  const BlockIdEntry& wallet_tip);
// The same with the built-in checkpoint and the restore floor given in
// place of the network's own (a source built on another chain's rules).
Result<LtcStartChoice, BtcSyncError> choose_start(LtcNetwork network, const LtcStartPoint& start,
                                                  std::uint32_t wallet_height,
                                                  const BlockIdEntry& wallet_tip,
                                                  const LtcCheckpoint& builtin,
                                                  const LtcCheckpoint& floor);

// A restore's known blocks: the wallet's checkpoints above the SegWit block
// up to the restore height, newest first, and the anchor at that height when
// the list lacks it.
std::vector<KnownBlock> restore_known_blocks(const btc::LocalChain& wallet,
                                             const LtcStartChoice::Restore& restore,
                                             std::uint32_t floor_height = kSegwitHeight);

// The keychain lookahead a scan uses: a rescan or a start from a given block
// raises it to 1,000.
std::uint32_t scan_lookahead(std::uint32_t wallet_lookahead, LtcStartPoint::Kind start);

// The key a peer is counted under for the clock warning: its whole socket
// address with listed peers only, else its IPv4 address without the port
// (an IPv4-mapped address taken as that IPv4 address) or an IPv6 address's
// first 32 bits; a form byte first.
Bytes future_time_key(const SocketAddress& peer, bool only_these_peers);

// The peers (by future_time_key) that dated headers more than 7,200 s ahead.
class FutureTimePeers {
 public:
  FutureTimePeers(bool only_these_peers, std::size_t listed, std::uint8_t agreeing_peers)
      : only_these_peers_(only_these_peers), listed_(listed), agreeing_peers_(agreeing_peers) {}

  // Records the peer; ClockSuspect (and clock_looks_wrong raised) once the
  // distinct keys reach the threshold (the wanted peers, at most 3), else
  // the peer's own fault.
  std::variant<ClockSuspect, PeerFault> report(const SocketAddress& peer);
  std::size_t size() const { return keys_.size(); }
  std::size_t threshold() const;
  bool clock_looks_wrong() const { return clock_looks_wrong_; }

 private:
  bool only_these_peers_;
  std::size_t listed_;
  std::uint8_t agreeing_peers_;
  std::set<Bytes> keys_;  // at most 64: a form byte, then the key's bytes
  bool clock_looks_wrong_ = false;
};

// Walking `view` (newest block first), the first height not below `floor`
// at which the chain holds the same block; `floor` when none.
std::uint32_t agreeing_height(const HeaderChain& chain, std::span<const BlockIdEntry> view,
                              std::uint32_t floor);

}  // namespace ltc_source
}  // namespace solvenby
