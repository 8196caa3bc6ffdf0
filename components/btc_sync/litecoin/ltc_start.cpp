/*
 * Settles how a Litecoin source begins and holds the small rules it keeps applying afterwards. A
 * start below the built-in checkpoint becomes a restore on the main network. A start at or above
 * it, or any start on another network, becomes the built-in start with a bound. The height passed
 * to choose_start comes from wallet_height, and its restore result feeds restore_known_blocks.
 * FutureTimePeers is the one type here with state: it gathers peer keys until enough distinct ones
 * blame the local clock.
 */
#include "btc_sync/litecoin/ltc_start.h"

#include <algorithm>

#include "btc_sync/litecoin/checkpoints.h"

namespace solvenby::ltc_source {

namespace {

using Kind = LtcStartPoint::Kind;

BtcSyncError too_early() {
  return BtcSyncError::of(BtcSyncError::Kind::LitecoinBirthdayTooEarly);
}

LtcStartChoice built_in(std::uint32_t bound) {
  return LtcStartChoice{bound, std::nullopt};
}

}  // namespace

// With listed peers only, the network and the agreeing count don't matter, so one listed peer is
// enough even on the main network.
Result<void, BtcSyncError> check_peer_rules(LtcNetwork network, bool only_these_peers,
                                            std::size_t listed, std::uint8_t agreeing_peers) {
  if (only_these_peers) {
    if (listed == 0) return fail(BtcSyncError::of(BtcSyncError::Kind::NoListedPeer));
    return {};
  }
  if (network == LtcNetwork::Regtest)
    return fail(BtcSyncError::of(BtcSyncError::Kind::NoListedPeer));
  if (network == LtcNetwork::Main && agreeing_peers < 3) {
    BtcSyncError e = BtcSyncError::of(BtcSyncError::Kind::TooFewMainnetPeers);
    e.given = agreeing_peers;
    e.required = 3;
    return fail(e);
  }
  return {};
}

// A contract that lags behind the wallet pulls the height down, so the blocks it still lacks are
// scanned too: a wallet at 2,000 with contracts at 1,900 and 2,100 gives 1,900.
std::uint32_t wallet_height(const btc::LocalChain& wallet,
                            std::span<const LtcContractWatch> watches) {
  std::uint32_t w = wallet.tip_height();
  for (const LtcContractWatch& item : watches) w = std::min(w, item.tip.height);
  return w;
}

Result<LtcStartChoice, BtcSyncError> choose_start(LtcNetwork network, const LtcStartPoint& start,
                                                  std::uint32_t wallet_height,
                                                  const BlockIdEntry& wallet_tip) {
  return choose_start(network, start, wallet_height, wallet_tip, ltc_chain::checkpoints(network),
                      ltc_chain::segwit_checkpoint());
}

Result<LtcStartChoice, BtcSyncError> choose_start(LtcNetwork network, const LtcStartPoint& start,
                                                  std::uint32_t wallet_height,
                                                  const BlockIdEntry& wallet_tip,
                                                  const LtcCheckpoint& builtin,
                                                  const LtcCheckpoint& floor) {
  const std::uint32_t c = builtin.height;
  const std::uint32_t f = floor.height;
  const bool main = network == LtcNetwork::Main;
  // A start below the built-in checkpoint: a restore on the main network,
  // the built-in start bound to it elsewhere.
  auto older = [&](std::uint32_t s,
                   std::optional<Hash256> anchor) -> Result<LtcStartChoice, BtcSyncError> {
    if (!main) return built_in(c);
    if (s < f) return fail(too_early());
    // At the floor height itself a known anchor must be the floor block, since a wallet holding
    // another block there is on another chain. Without an anchor there is nothing to compare and
    // the restore goes ahead.
    if (s == f && anchor && *anchor != floor.header.hash())
      return fail(too_early());
    return LtcStartChoice{std::nullopt, LtcStartChoice::Restore{s, anchor}};
  };
  switch (start.kind) {
    case Kind::New:
      return built_in(0xffffffffu);
    case Kind::FromWallet:
      if (wallet_height >= c) return built_in(wallet_height);
      // The tip's hash serves as anchor only when the height is the tip's own. If a contract
      // lowered it from 2,000 to 1,900, the hash at 2,000 says nothing about block 1,900, so no
      // anchor is given.
      return older(wallet_height, wallet_height == wallet_tip.height
                                      ? std::optional<Hash256>(wallet_tip.hash)
                                      : std::nullopt);
    case Kind::Rescan:
      return older(f, std::nullopt);
    case Kind::FromBlock:
      if (start.height >= c) return built_in(start.height);
      return older(start.height, start.hash);
  }
  return built_in(0xffffffffu);
}

std::vector<KnownBlock> restore_known_blocks(const btc::LocalChain& wallet,
                                             const LtcStartChoice::Restore& restore,
                                             std::uint32_t floor_height) {
  std::vector<KnownBlock> known = checkpoints_from(wallet, floor_height, restore.height);
  // The anchor is added only above the floor and only when its height is missing, so no height is
  // listed twice.
  if (restore.anchor && restore.height > floor_height &&
      std::none_of(known.begin(), known.end(),
                   [&](const KnownBlock& k) { return k.height == restore.height; }))
    known.push_back(KnownBlock{restore.height, *restore.anchor, std::nullopt});
  return known;
}

std::uint32_t scan_lookahead(std::uint32_t wallet_lookahead, LtcStartPoint::Kind start) {
  if (start == Kind::Rescan || start == Kind::FromBlock)
    return std::max(wallet_lookahead, kRescanLookahead);
  return wallet_lookahead;
}

// The leading form byte keeps keys of different kinds apart: an IPv4 address and an IPv6 prefix
// both have four bytes, and would otherwise count as one peer when those bytes match.
Bytes future_time_key(const SocketAddress& peer, bool only_these_peers) {
  Bytes key;
  if (only_these_peers) {
    key.push_back(2);
    key.push_back(static_cast<std::uint8_t>(peer.ip.family));
    key.insert(key.end(), peer.ip.bytes.begin(), peer.ip.bytes.end());
    // Each number is written as four bytes, lowest first, so port 9333 (0x2475) becomes 75 24 00
    // 00.
    for (std::uint32_t v : {std::uint32_t{peer.port}, peer.flow_info, peer.scope_id})
      for (int i = 0; i < 4; ++i) key.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return key;
  }
  if (peer.ip.is_v4()) {
    key.push_back(0);
    key.insert(key.end(), peer.ip.bytes.begin(), peer.ip.bytes.begin() + 4);
  } else if (peer.ip.is_v4_mapped()) {
    key.push_back(0);
    key.insert(key.end(), peer.ip.bytes.begin() + 12, peer.ip.bytes.end());
  } else {
    key.push_back(1);
    key.insert(key.end(), peer.ip.bytes.begin(), peer.ip.bytes.begin() + 4);
  }
  return key;
}

// The result lies between 1 and 3: five agreeing peers give 3, four wanted with two listed give 2,
// and an empty list gives 1 rather than a threshold met by no peer.
std::size_t FutureTimePeers::threshold() const {
  std::size_t wanted = std::max<std::size_t>(agreeing_peers_, 1);
  if (only_these_peers_) wanted = std::min(wanted, listed_);
  if (wanted == 0) return 1;
  return std::min<std::size_t>(wanted, 3);
}

std::variant<ClockSuspect, PeerFault> FutureTimePeers::report(const SocketAddress& peer) {
  // The set ignores a key it already has, so one peer reporting repeatedly counts once. The cap of
  // 64 is far above the highest threshold of 3, so it cannot keep the warning from being raised.
  if (keys_.size() < kMostFutureTimeKeys) keys_.insert(future_time_key(peer, only_these_peers_));
  if (keys_.size() >= threshold()) {
    // Nothing in this class lowers the flag again; the owner starts a new count by replacing the
    // whole object.
    clock_looks_wrong_ = true;
    return ClockSuspect{};
  }
  return PeerFault{peer, "headers dated too far ahead"};
}

std::uint32_t agreeing_height(const HeaderChain& chain, std::span<const BlockIdEntry> view,
                              std::uint32_t floor) {
  // The view must run from newest to oldest: the first match is then the highest, and the first
  // height below the floor ends the search.
  for (const BlockIdEntry& b : view) {
    if (b.height < floor) break;
    const HeaderEntry* e = chain.entry_at(b.height);
    if (e != nullptr && e->hash == b.hash) return b.height;
  }
  return floor;
}

}  // namespace solvenby::ltc_source
