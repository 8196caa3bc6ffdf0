// Transactions by hash, whole or pruned, in batches of at most 100, the
// check that what came back is what was asked for, and the publication of
// a signed transaction.
#pragma once

#include <span>
#include <vector>

#include "common/result.h"
#include "monero_daemon_rpc/bin_rpc/blocks_bin.h"
#include "monero_daemon_rpc/client/daemon_client.h"
#include "monero_daemon_rpc/daemon_error.h"
#include "xmr_tx/monero_tx.h"

namespace solvenby::monero_daemon_rpc {

inline constexpr std::size_t kTransactionBatch = 100;

// The pruned transactions of `hashes` with their prunable hashes, in the
// daemon's order, batch after batch.
Result<std::vector<PrunedTx>, TransactionsError> get_pruned_transactions(
    const DaemonClient& c, const std::vector<xmr_tx::Hash32>& hashes);
// The whole transactions of `hashes`, in the daemon's order.
Result<std::vector<xmr_tx::Transaction>, TransactionsError> get_transactions(
    const DaemonClient& c, const std::vector<xmr_tx::Hash32>& hashes);
// Checks a pruned list against the hashes asked for (version 1 through the
// whole transactions) and gives it back unchanged.
Result<std::vector<PrunedTx>, TransactionsError> check_pruned_transactions(
    const DaemonClient& c, std::vector<PrunedTx> pruned, const std::vector<xmr_tx::Hash32>& hashes);
// The same check of a block to scan's transactions, which stay as they are.
Result<void, TransactionsError> check_pruned_transactions(const DaemonClient& c,
                                                          std::span<const PrunedTxView> pruned,
                                                          std::span<const xmr_tx::Hash32> hashes);
// Hands a signed transaction (its whole form) to the daemon.
Result<void, PublishError> send_raw_transaction(const DaemonClient& c, ByteView transaction);

// The request body of one batch.
std::string transactions_body(const std::vector<xmr_tx::Hash32>& hashes, std::size_t from,
                              std::size_t count, bool prune);

}  // namespace solvenby::monero_daemon_rpc
