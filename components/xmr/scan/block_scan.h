// The Monero block scan: one step advances a ScanState by a batch of at
// most 20 blocks towards the chain tip that enough operators agree on, or
// steps back one batch after a reorganisation. A batch is confirmed by a
// second operator (unless the own node is used alone), its output numbering
// must follow on, blocks far heavier than usual are held back until the user
// lets them through, and a batch either commits whole or leaves the state
// exactly as it was.
//
// Runs on the caller's thread, asking nodes one after another. The caller
// holds the state (and the scanner cache) exclusively for the step.
#pragma once

#include <cstdint>
#include <optional>

#include "common/result.h"
#include "xmr/monero_keys.h"
#include "xmr/node/monero_node.h"
#include "xmr/scan/scan_state.h"
#include "xmr_tx/monero_scan.h"

namespace solvenby::xmr::scan {

inline constexpr std::uint64_t kBatchBlocks = 20;
inline constexpr std::uint64_t kHeavyBlockWork = 100'000;
inline constexpr std::uint64_t kBatchWork = 200'000;
inline constexpr std::uint64_t kRescanDepth = 5'040;

struct ScanProgress {
  enum class Kind : std::uint8_t { Scanned, UpToDate, SteppedBack };
  Kind kind = Kind::Scanned;
  std::uint64_t from = 0;  // Scanned
  std::uint64_t to = 0;    // Scanned, SteppedBack
  std::uint64_t tip = 0;   // UpToDate
  bool operator==(const ScanProgress&) const = default;
};

// The wallet's output scanner kept between steps: its subaddress table is
// grown only when the lookahead grows. It holds a copy of the private view
// key, wiped when the cache is dropped or reset. Made again when the keys
// change.
class ScannerCache {
 public:
  // The scanner of `pair` watching subaddresses (0, 1)..(0, n); nothing
  // when the keys can't make one.
  const xmr_tx::OutputScanner* scanner_for(const XmrViewPair& pair, std::uint32_t n);
  void reset() { scanner_.reset(); }

 private:
  std::optional<xmr_tx::OutputScanner> scanner_;
  Key32 spend_public_{};
  std::uint32_t watched_ = 0;
};

// One scan step. The cache may be given to keep the subaddress table
// between steps; without one a table is made for this step alone.
Result<ScanProgress, XmrScanError> scan_blocks(ScanState& state, const MoneroKeys& keys,
                                               const MoneroNodeSet& nodes,
                                               ScannerCache* cache = nullptr);

// Undoes the newest remembered batch: outputs received in it go, outputs
// spent in it become unspent and pending, rings chosen at or above its
// first height are dropped; SteppedBack to its first height. DeepReorg when
// nothing is remembered.
Result<ScanProgress, XmrScanError> pop_block(ScanState& state);

// The smaller of `wanted` and the tip less 5,040 (0 below that).
std::uint64_t rescan_start(std::uint64_t wanted, std::uint64_t tip);

// Work units of one transaction: outputs times (1 + its transaction public
// keys), saturating.
std::uint64_t block_work(std::uint64_t outputs, ByteView extra);

}  // namespace solvenby::xmr::scan
