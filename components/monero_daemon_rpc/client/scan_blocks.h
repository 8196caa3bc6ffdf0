// Blocks to scan: an inclusive range of blocks, each with its pruned
// transactions and the global index of its first RingCT output, fetched
// through get_blocks.bin and, where a binary answer cannot give the
// prunable hashes, block by block over JSON-RPC (batched when the node
// takes batches); the genesis block by its hash. The whole result is
// checked against the chain before it is handed on: numbers, links between
// blocks, and every transaction against its block's list of hashes.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "common/result.h"
#include "monero_daemon_rpc/bin_rpc/blocks_bin.h"
#include "monero_daemon_rpc/client/daemon_client.h"
#include "monero_daemon_rpc/daemon_error.h"

namespace solvenby::monero_daemon_rpc {

inline constexpr std::size_t kFirstJsonBatch = 408;
inline constexpr std::size_t kMaxBatchBody = 980'992;
inline constexpr std::uint64_t kTargetBatchAnswer = 83'833'652;

Result<std::vector<ScanBlock>, DaemonTransportError> scannable_blocks(const DaemonClient& c,
                                                                      std::uint64_t start,
                                                                      std::uint64_t end);

// The binary loop from `from` to `to`: true when done, false when a binary
// answer was unavailable (the rest is for JSON-RPC).
Result<bool, DaemonTransportError> fetch_contiguous_blocks(const DaemonClient& c,
                                                           std::uint64_t from, std::uint64_t to,
                                                           std::vector<ScanBlock>& res);
// The global output indexes of one transaction's outputs.
Result<std::vector<std::uint64_t>, DaemonTransportError> get_o_indexes(const DaemonClient& c,
                                                                       const xmr_tx::Hash32& tx);
// A block with its pruned transactions and first RingCT output index.
Result<ScanBlock, DaemonTransportError> complete_scan_block(const DaemonClient& c,
                                                            xmr_tx::Block block);
// Blocks `next` to `end` over JSON-RPC, appended to `out`.
Result<void, DaemonTransportError> json_blocks(const DaemonClient& c, std::uint64_t next,
                                               std::uint64_t end, std::vector<xmr_tx::Block>& out);

// The next JSON batch size after an answer of `answer_len` bytes.
std::size_t next_batch_size(std::size_t size, std::uint64_t answer_len);
// One get_block request item for height h.
std::string get_block_item(std::uint64_t h);

}  // namespace solvenby::monero_daemon_rpc
