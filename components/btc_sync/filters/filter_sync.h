// The compact-filter side of a light client: the filter-header list kept
// level with the header chain on the word of several peers, and the scan of
// a chunk of heights for the wallet's scripts with one peer.
//
// sync_filter_headers asks every connected peer for each batch of up to
// 2,000 filter headers and takes an answer only when enough peers give the
// same one; while they disagree it adds one peer at a time up to eight,
// and `peers_disagree` is raised (never lowered here). A peer whose reply
// has the wrong length, or whose request fails, is named as a PeerFault.
//
// fetch_filters scans heights [first, last] with the peer at index first
// modulo the connected count, in requests of up to 1,000 filters that must
// all arrive within one 10-second deadline; each filter must hash to the
// agreed filter header and pass the size check, and a matching block is
// fetched and handed to the target. A chunk stops at the first height the
// header chain does not hold, and the result says the last height checked,
// so no height is counted as scanned that was not. At most 8 passes rescan
// the chunk for scripts the applied blocks brought into view.
//
// Both run on the client's sync loop thread; peers are asked one after
// another.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "btc_sync/headers/header_chain.h"
#include "btc_sync/p2p/peer_set.h"
#include "common/hash256.h"
#include "common/result.h"

namespace solvenby {

// BIP-157 filter headers of consecutive heights from a start height; never
// empty (the start block's header is its first entry). Headers appended
// with the filter hashes they were made of keep those hashes too, so that a
// filter is checked by its own hash alone.
class FilterHeaderList {
 public:
  FilterHeaderList(std::uint32_t start_height, const Hash256& start_header)
      : start_(start_height), headers_{start_header}, hashes_(1) {}

  std::uint32_t start_height() const { return start_; }
  std::uint32_t tip_height() const {
    return start_ + static_cast<std::uint32_t>(headers_.size() - 1);
  }
  std::optional<Hash256> at(std::uint32_t height) const {
    if (height < start_ || height > tip_height()) return std::nullopt;
    return headers_[height - start_];
  }
  // The filter hash the header at `height` was made of, when it was given.
  std::optional<Hash256> filter_hash_at(std::uint32_t height) const {
    if (height < start_ || height > tip_height()) return std::nullopt;
    const Hash256& h = hashes_[height - start_];
    if (h == Hash256{}) return std::nullopt;  // not given
    return h;
  }
  void append(const std::vector<Hash256>& more) {
    headers_.insert(headers_.end(), more.begin(), more.end());
    hashes_.resize(headers_.size());
  }
  // Headers with the filter hashes each was made of (the same count).
  void append(const std::vector<Hash256>& more, const std::vector<Hash256>& filter_hashes) {
    headers_.insert(headers_.end(), more.begin(), more.end());
    hashes_.insert(hashes_.end(), filter_hashes.begin(), filter_hashes.end());
    hashes_.resize(headers_.size());
  }
  // Drops every header above `height` (the start stays): the header chain
  // moved to another branch from there.
  void truncate(std::uint32_t height) {
    if (height < tip_height()) {
      headers_.resize(std::max(height, start_) - start_ + 1);
      hashes_.resize(headers_.size());
    }
  }

 private:
  std::uint32_t start_;
  std::vector<Hash256> headers_;
  std::vector<Hash256> hashes_;  // by position in headers_; zero when not given
};

// A peer that answered wrongly or not at all; the caller drops it.
struct PeerFault {
  SocketAddress peer;
  std::string reason;
};
// The header chain or the filter-header list lacks what a batch builds on
// (the caller keeps both level; this is never the peers' fault).
struct MissingHeaders {
  std::uint32_t height = 0;
};

using FilterSyncFailure = std::variant<PeerFault, NoPeer, MissingHeaders>;

// What a scan is for: the scripts to look for and where a matching block
// goes. Called on the scanning thread.
class ScanTarget {
 public:
  virtual ~ScanTarget() = default;
  // Every script of the wallet now (grows as applied blocks reveal more).
  virtual std::vector<Bytes> wallet_scripts() = 0;
  virtual void apply_block(const BtcBlock& block, std::uint32_t height) = 0;
};

struct MatchedBlock {
  Hash256 hash;
  std::uint32_t height = 0;
  bool operator==(const MatchedBlock&) const = default;
};

struct ChunkScan {
  std::vector<MatchedBlock> matched;  // in the order found
  std::uint32_t last_checked = 0;     // first - 1 when no height could be checked
};

namespace ltc_filters {

inline constexpr std::uint32_t kHeaderBatch = 2000;
inline constexpr std::uint32_t kFilterBatch = 1000;
inline constexpr std::size_t kMostPeers = 8;
inline constexpr int kMostPasses = 8;

// Extends `list` to the chain's tip; accepted batches stay appended
// whatever the result. `target` is the agreement wanted.
Result<void, FilterSyncFailure> sync_filter_headers(PeerSet& peers, const HeaderChain& chain,
                                                    FilterHeaderList& list, std::size_t target,
                                                    std::atomic<bool>& peers_disagree);

// Scans [first, last] for the target's scripts; see above. NoPeer when no
// peer is connected.
Result<ChunkScan, FilterSyncFailure> fetch_filters(PeerSet& peers, const HeaderChain& chain,
                                                   const FilterHeaderList& list,
                                                   std::uint32_t first, std::uint32_t last,
                                                   ScanTarget& target);

}  // namespace ltc_filters
}  // namespace solvenby
