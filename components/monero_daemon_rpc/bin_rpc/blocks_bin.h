// The blocks answer of get_blocks.bin, read into blocks ready to scan, and
// the numbering of a block's RingCT outputs.
//
// decode_get_blocks reads the answer in one pass: blocks and their pruned
// transactions are parsed in place as they are met, and every output index
// goes into one flat list that a cursor then hands out, miner transaction
// first, in block order. It checks only what the answer says about itself;
// the caller checks the blocks against the chain. Pure functions.
//
// A block to scan holds the borrowing form of its records: they point into
// the answer's bytes and the records read from them, which the blocks keep
// alive together (every block of one answer, and every copy of a block,
// shares them) and never change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "monero_daemon_rpc/daemon_error.h"
#include "xmr_tx/monero_tx.h"

namespace solvenby::monero_daemon_rpc {

// A pruned transaction and its prunable hash: none for version 1, 32 zero
// bytes for version 2 without RingCT data, else the hash the daemon sent.
struct PrunedTx {
  xmr_tx::Transaction tx;
  std::optional<xmr_tx::Hash32> prunable_hash;
};

// The same, borrowing.
struct PrunedTxView {
  xmr_tx::TxView tx;
  std::optional<xmr_tx::Hash32> prunable_hash;
};

// One block to scan: the block, its other transactions in block order, and
// the global index of its first RingCT output (absent when no version-2
// transaction of the block has an output). `storage` keeps alive what the
// views borrow from; the views may be narrowed (a span made shorter or
// empty) but what they point at is never written.
struct ScanBlock {
  xmr_tx::BlockView block;
  std::span<const PrunedTxView> transactions;
  std::optional<std::uint64_t> first_rct_output_index;
  std::shared_ptr<const void> storage;
};

// A block to scan over owned records (a block and its transactions fetched
// one by one), which it keeps.
ScanBlock scan_block_of(xmr_tx::Block block, std::vector<PrunedTx> transactions,
                        std::optional<std::uint64_t> first_rct_output_index);

namespace epee {

// The answer could not give a usable prunable hash for a RingCT
// transaction: the caller fetches the blocks another way.
struct Unavailable {};

using BlocksOutcome = std::variant<std::vector<ScanBlock>, Unavailable>;

// The blocks borrow from `answer`, which they keep.
Result<BlocksOutcome, DaemonTransportError> decode_get_blocks(std::shared_ptr<const Bytes> answer);
// The same over a copy of `answer`.
Result<BlocksOutcome, DaemonTransportError> decode_get_blocks(ByteView answer);

}  // namespace epee

namespace blocks_bin {

// The numbering state of one block.
struct OutputNumbering {
  std::optional<std::uint64_t> running;
  std::optional<std::uint64_t> first;
};

// One transaction's step (version and number of outputs): version 1 changes
// nothing; version 2 with the running index known sets `first` if unset
// and advances the running index ("output index exceeded `u64::MAX`" on an
// overflow); version 2 with no running index changes nothing.
Result<void, DaemonTransportError> add_output_index(OutputNumbering& n, std::uint64_t version,
                                                    std::uint64_t outputs);

}  // namespace blocks_bin

}  // namespace solvenby::monero_daemon_rpc
