/*
 * Fetches transactions from the daemon by hash, checks pruned ones against the hashes asked for,
 * and publishes signed ones. Both fetches share one batching loop, which posts a JSON body, reads
 * the answer and gathers its entries; the callers then parse the hex of each entry. Neither fetch
 * compares its result with the hashes, so a pruned list is tied to them by position only once the
 * check has passed. For version 1 entries that check goes back to the daemon for the whole
 * transactions.
 */
#include "monero_daemon_rpc/client/transactions.h"

#include "common/hex.h"
#include "monero_daemon_rpc/hex_fields.h"
#include "monero_daemon_rpc/json/answers.h"

namespace solvenby::monero_daemon_rpc {

namespace {

TransactionsError daemon(DaemonTransportError e) { return TransactionsError::of(std::move(e)); }
TransactionsError invalid(std::string t) { return daemon(DaemonTransportError::invalid_node(std::move(t))); }

std::string hex32(const xmr_tx::Hash32& h) { return hex::encode(h); }

// The entry's hash as written again, or the mark of its absence.
std::string shown_hash(const TransactionResponse& t) {
  // The length is not checked here, since the text only goes into an error message; a field that
  // isn't hex gives None instead of a second error.
  auto h = hex_field_bytes(t.tx_hash);
  return h ? "Some(" + hex::encode(*h) + ")" : std::string("None");
}

std::string invalid_text(const TransactionResponse& t) {
  return "node yielded transaction allegedly with hash " + shown_hash(t) + " which was invalid";
}

// Batches run in order and the first failure drops what was gathered before it. With 250 hashes,
// from takes 0, 100 and 200 and n is 100, 100 and 50; with no hashes nothing is posted and the
// result is an empty list.
Result<std::vector<TransactionResponse>, TransactionsError> fetch(
    const DaemonClient& c, const std::vector<xmr_tx::Hash32>& hashes, bool prune) {
  std::vector<TransactionResponse> all;
  for (std::size_t from = 0; from < hashes.size(); from += kTransactionBatch) {
    const std::size_t n = std::min(kTransactionBatch, hashes.size() - from);
    const std::string body = transactions_body(hashes, from, n, prune);
    std::uint64_t hint = 0;
    // The hint grows with the batch, 100 hashes giving 100,000,000, and saturates instead of
    // wrapping round to a small number.
    if (__builtin_mul_overflow(std::uint64_t{1'000'000}, std::uint64_t{n}, &hint)) hint = UINT64_MAX;
    auto text = post_json(c, "get_transactions", body, hint);
    if (!text) return fail(daemon(std::move(text).error()));
    auto r = read_transactions(*text);
    if (!r) return fail(invalid("response wasn't the expected json"));
    // Tested before the count, because a missed transaction also makes txs shorter and would
    // otherwise be reported as an invalid node instead of NotFound.
    if (!r->missed_tx.empty()) return fail(TransactionsError{TransactionsError::Kind::NotFound, {}});
    // Guarantees the callers one entry per hash in number, though not that entry i belongs to hash
    // i.
    if (r->txs.size() != n) {
      return fail(invalid(prune ? "not missing any transactions yet didn't return all pruned transactions"
                                : "not missing any transactions yet didn't return all transactions"));
    }
    for (auto& t : r->txs) all.push_back(std::move(t));
  }
  return all;
}

TransactionsError count_error(const char* op, std::size_t got, std::size_t want) {
  return daemon(DaemonTransportError::internal(std::string(op) + " returned " + std::to_string(got) +
                                               " transactions, expected " + std::to_string(want)));
}

}  // namespace

// Writes hashes[from] up to hashes[from + count - 1]; the range is not checked, so the caller must
// keep from + count within the list. The hashes are written as hex digits, so the quoted texts
// need no JSON escaping.
std::string transactions_body(const std::vector<xmr_tx::Hash32>& hashes, std::size_t from,
                              std::size_t count, bool prune) {
  std::string list;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) list += ',';
    list += '"';
    list += hex32(hashes[from + i]);
    list += '"';
  }
  return prune ? "{ \"txs_hashes\": [" + list + "], \"prune\": true }"
               : "{ \"txs_hashes\": [" + list + "] }";
}

Result<std::vector<PrunedTx>, TransactionsError> get_pruned_transactions(
    const DaemonClient& c, const std::vector<xmr_tx::Hash32>& hashes) {
  auto entries = SOLVENBY_TRY(fetch(c, hashes, true));
  std::vector<PrunedTx> out;
  out.reserve(entries.size());
  for (const TransactionResponse& e : entries) {
    auto bytes = hex_field_bytes(e.pruned_as_hex);
    if (!bytes) return fail(daemon(std::move(bytes).error()));
    auto t = xmr_tx::read_pruned_transaction(*bytes);
    if (!t) return fail(invalid(invalid_text(e)));
    // The parser stops at the end of the transaction, so leftover bytes show up only by comparing
    // what it consumed with the length.
    if (t->consumed != bytes->size()) return fail(invalid("pruned transaction had extra bytes after it"));
    PrunedTx p{std::move(t->tx), std::nullopt};
    // A version 2 hash is built from partial hashes, one of them over the prunable part, so that
    // one must travel with the pruned form. For the Null type the daemon's field is not read and a
    // zeroed hash is used; version 1 keeps nullopt.
    if (p.tx.version() == 2) {
      if (p.tx.rct_type == xmr_tx::RctType::Null) {
        p.prunable_hash = xmr_tx::Hash32{};
      } else {
        auto h = hex_to_hash(e.prunable_hash);
        if (!h) return fail(daemon(std::move(h).error()));
        p.prunable_hash = *h;
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::vector<xmr_tx::Transaction>, TransactionsError> get_transactions(
    const DaemonClient& c, const std::vector<xmr_tx::Hash32>& hashes) {
  auto entries = SOLVENBY_TRY(fetch(c, hashes, false));
  std::vector<xmr_tx::Transaction> out;
  out.reserve(entries.size());
  for (const TransactionResponse& e : entries) {
    // An empty as_hex means the daemon sent just the pruned form, which is then parsed as if it
    // were whole.
    const bool only_pruned = e.as_hex.empty();
    auto bytes = hex_field_bytes(only_pruned ? e.pruned_as_hex : e.as_hex);
    if (!bytes) return fail(daemon(std::move(bytes).error()));
    auto t = xmr_tx::read_transaction(*bytes);
    if (!t) return fail(invalid(invalid_text(e)));
    if (t->consumed != bytes->size()) return fail(invalid("transaction had extra bytes after it"));
    // A miner transaction has no prunable part, so its pruned form is already complete; for others
    // the signatures' data would be lacking.
    if (only_pruned && !t->tx.is_miner()) {
      return fail(TransactionsError{TransactionsError::Kind::UnexpectedlyPruned, {}});
    }
    out.push_back(std::move(t->tx));
  }
  return out;
}

namespace {

// The one body of both forms' checks.
template <class P>
Result<void, TransactionsError> check_pruned(const DaemonClient& c, std::span<const P> pruned,
                                             std::span<const xmr_tx::Hash32> hashes) {
  // The loops below pair the two lists by index, so equal lengths must hold first.
  if (pruned.size() != hashes.size()) {
    return fail(count_error("`get_pruned_transactions`", pruned.size(), hashes.size()));
  }
  // v1 holds positions in pruned and v1_hashes the hash at each, in step. Versions 2, 1, 2, 1 give
  // v1 = {1, 3}, so full[1] is later compared with pruned[3].
  std::vector<std::size_t> v1;
  std::vector<xmr_tx::Hash32> v1_hashes;
  auto mismatch = [](const xmr_tx::Hash32& got, const xmr_tx::Hash32& want) {
    return invalid("interface returned TX " + hex32(got) + " when " + hex32(want) + " was requested");
  };
  for (std::size_t i = 0; i < pruned.size(); ++i) {
    // A version 1 hash covers the whole serialized transaction, signatures included, and can't be
    // computed from the pruned form; these are put off and fetched together.
    if (pruned[i].tx.version() == 1) {
      v1.push_back(i);
      v1_hashes.push_back(hashes[i]);
      continue;
    }
    auto h = xmr_tx::transaction_hash(pruned[i].tx, pruned[i].prunable_hash);
    // A hash that can't be computed becomes a zeroed one, so it goes through the same comparison
    // and message as a wrong hash.
    const xmr_tx::Hash32 got = h ? *h : xmr_tx::Hash32{};
    if (got != hashes[i]) return fail(mismatch(got, hashes[i]));
  }
  if (!v1.empty()) {
    auto full = SOLVENBY_TRY(get_transactions(c, v1_hashes));
    if (full.size() != v1.size()) {
      return fail(count_error("`get_transactions`", full.size(), v1.size()));
    }
    for (std::size_t k = 0; k < v1.size(); ++k) {
      const xmr_tx::Hash32 got = xmr_tx::transaction_hash(full[k]).value_or(xmr_tx::Hash32{});
      if (got != v1_hashes[k]) return fail(mismatch(got, v1_hashes[k]));
      // The hash vouches for the whole transaction only; comparing prefixes carries that over to
      // the pruned one the caller holds.
      if (!(full[k].prefix == pruned[v1[k]].tx.prefix)) {
        return fail(invalid("interface returned pruned V1 TX which didn't match TX " + hex32(v1_hashes[k])));
      }
    }
  }
  return {};
}

}  // namespace

Result<std::vector<PrunedTx>, TransactionsError> check_pruned_transactions(
    const DaemonClient& c, std::vector<PrunedTx> pruned, const std::vector<xmr_tx::Hash32>& hashes) {
  // The span is spelled out because the template can't deduce P from a vector. The check only
  // reads through it, so the list can be returned afterwards.
  SOLVENBY_TRY(check_pruned(c, std::span<const PrunedTx>(pruned), hashes));
  return pruned;
}

Result<void, TransactionsError> check_pruned_transactions(const DaemonClient& c,
                                                          std::span<const PrunedTxView> pruned,
                                                          std::span<const xmr_tx::Hash32> hashes) {
  return check_pruned(c, pruned, hashes);
}

// A failed post and an unreadable answer both come back as kind Daemon, while a readable answer
// with a status other than OK is Rejected. An unreadable answer therefore doesn't tell whether the
// daemon took the transaction.
Result<void, PublishError> send_raw_transaction(const DaemonClient& c, ByteView transaction) {
  const std::string body =
      "{ \"tx_as_hex\": \"" + hex::encode(transaction) + "\", \"do_sanity_checks\": false }";
  auto text = post_json(c, "send_raw_transaction", body, 0);
  if (!text) return fail(PublishError::of(std::move(text).error()));
  auto r = read_send_raw(*text);
  if (!r) return fail(PublishError::of(DaemonTransportError::invalid_node("response wasn't the expected json")));
  if (r->status != "OK") return fail(PublishError{PublishError::Kind::Rejected, {}, r->reason});
  return {};
}

}  // namespace solvenby::monero_daemon_rpc
