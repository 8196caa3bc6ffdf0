/*
 * Fetches outputs and the output distribution over the daemon's binary interface. The body
 * builders write epee requests field by field, post_binary sends them, and the epee decoders read
 * the replies. get_outs works in chunks, then decides for each output whether it may be spent,
 * either by the node's flag or by its own reckoning from the transactions' lock times. Results
 * keep the order of the requested indexes, with an empty slot for an unusable output.
 */
#include "monero_daemon_rpc/client/outputs.h"

#include "common/checked_math.h"
#include "common/ed25519_field.h"
#include "monero_daemon_rpc/bin_rpc/epee.h"
#include "monero_daemon_rpc/client/transactions.h"
#include "xmr_tx/monero_tx.h"

namespace solvenby::monero_daemon_rpc {

// The caller must keep from + n within indexes, as nothing is checked here.
Bytes get_outs_body(const std::vector<std::uint64_t>& indexes, std::size_t from, std::size_t n) {
  Bytes b;
  epee::put_header(b, 1);
  epee::put_name(b, "outputs", 0x8C);
  // The low two bits mark the width and the rest hold the count, so n = 2 is written as 11 in
  // eight bytes.
  epee::put_u64(b, static_cast<std::uint64_t>(n) << 2 | 3);  // the count as an 8-byte varint
  for (std::size_t i = 0; i < n; ++i) {
    epee::put_varint(b, 2);
    epee::put_name(b, "amount", 0x05);
    epee::put_u64(b, 0);
    epee::put_name(b, "index", 0x05);
    epee::put_u64(b, indexes[from + i]);
  }
  return b;
}

Bytes distribution_body(std::uint64_t to_height) {
  Bytes b;
  // The header's field count must match the names written below; adding or removing a field means
  // changing it too.
  epee::put_header(b, 5);
  epee::put_name(b, "from_height", 0x05);
  epee::put_u64(b, 0);
  epee::put_name(b, "to_height", 0x05);
  epee::put_u64(b, to_height);
  epee::put_name(b, "cumulative", 0x0B);
  b.push_back(1);
  epee::put_name(b, "compress", 0x0B);
  b.push_back(0);
  epee::put_name(b, "amounts", 0x85);
  epee::put_varint(b, 1);
  epee::put_u64(b, 0);
  return b;
}

bool unlocked_at(std::uint64_t n, std::uint64_t h, std::uint64_t unlock_time) {
  // Heights this large would make h + 9 wrap and pass the age test.
  if (h > UINT64_MAX - 9) return false;
  // An output in block 100 is usable from n = 109 at the earliest, whatever its own lock says.
  if (n < h + 9) return false;
  const xmr_tx::Timelock t = xmr_tx::timelock_of(unlock_time);
  switch (t.kind) {
    case xmr_tx::Timelock::Kind::None: return true;
    // A lock to block 200 opens at n = 199, because the next block is the one that could spend it.
    // The largest n is used as it is to avoid wrapping.
    case xmr_tx::Timelock::Kind::Block: return (n == UINT64_MAX ? n : n + 1) >= t.value;
    // A lock given as a time is treated as closed at every block, since no clock is consulted
    // here.
    case xmr_tx::Timelock::Kind::Time: return false;
  }
  return false;
}

Result<std::vector<std::optional<OutputKeys>>, TransactionsError> get_outs(
    const DaemonClient& c, UnlockEvaluation eval, const std::vector<std::uint64_t>& indexes) {
  std::vector<epee::OutputEntry> entries;
  for (std::size_t from = 0; from < indexes.size(); from += kOutsChunk) {
    const std::size_t n = std::min(kOutsChunk, indexes.size() - from);
    const Bytes body = get_outs_body(indexes, from, n);
    auto answer = post_binary(c, "get_outs.bin", body, checked::sat_mul(226, n));
    if (!answer) return fail(TransactionsError::of(std::move(answer).error()));
    auto d = epee::decode_get_outs(*answer, n, entries);
    if (!d) return fail(TransactionsError::of(std::move(d).error()));
  }
  // Everything after this pairs entries with indexes by position, so a total that differs cannot
  // be used.
  if (entries.size() != indexes.size()) {
    return fail(TransactionsError::of(DaemonTransportError::internal(
        "`get_outs` returned " + std::to_string(entries.size()) + " outputs, expected " +
        std::to_string(indexes.size()))));
  }
  std::vector<std::uint64_t> unlock_times;
  // In this mode the node's unlocked flag is ignored, at the cost of fetching the transaction
  // behind each output. The final loop reads unlock_times by entry position, so the checked
  // transactions must line up with hashes.
  if (eval.deterministic) {
    std::vector<xmr_tx::Hash32> hashes;
    hashes.reserve(entries.size());
    for (const auto& e : entries) hashes.push_back(e.txid);
    auto txs = SOLVENBY_TRY(get_pruned_transactions(c, hashes));
    txs = SOLVENBY_TRY(check_pruned_transactions(c, std::move(txs), hashes));
    for (const auto& t : txs) unlock_times.push_back(t.tx.prefix.unlock_time);
  }
  std::vector<std::optional<OutputKeys>> out;
  out.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    auto p = ed25519_field::decompress(e.key);
    // Compressing the point again catches an encoding that decodes but is not the canonical form.
    // The empty slot keeps later results aligned with their indexes.
    if (!p || ed25519_field::compress(*p) != e.key) {
      out.emplace_back();
      continue;
    }
    const bool unlocked = eval.deterministic ? unlocked_at(eval.block, e.height, unlock_times[i])
                                             : e.unlocked;
    if (unlocked) {
      out.push_back(OutputKeys{e.key, e.commitment});
    } else {
      out.emplace_back();
    }
  }
  return out;
}

Result<std::vector<std::uint64_t>, DaemonTransportError> output_distribution(const DaemonClient& c,
                                                                             std::uint64_t to) {
  // Block 0 alone is asked for as a range up to 1; two entries are then expected and the second is
  // dropped at the end.
  const std::uint64_t to_height = to == 0 ? 1 : to;
  // The hint allows 8 bytes for each of to + 2 entries, and the guard keeps that sum from
  // wrapping.
  const std::uint64_t hint = to > UINT64_MAX - 2 ? UINT64_MAX : checked::sat_mul(8, to + 2);
  const Bytes answer =
      SOLVENBY_TRY(post_binary(c, "get_output_distribution.bin", distribution_body(to_height), hint));
  const std::uint64_t start = SOLVENBY_TRY(epee::decode_output_distribution_entry(answer));
  if (start > to) {
    return fail(DaemonTransportError::invalid_node("requested distribution to " + std::to_string(to) +
                                                   " and got from " + std::to_string(start)));
  }
  std::uint64_t n = 0;
  if (to == 0) {
    // Only start 0 with the largest possible range end gets here; adding one for the inclusive
    // count would wrap to 0.
    n = 2;
  } else if (to - start == UINT64_MAX) {
    return fail(DaemonTransportError::internal(
        "the expected length of the distribution exceeds the largest count"));
  } else {
    // Both ends count, so a range from 40 to 100 has 61 entries.
    n = to - start + 1;
  }
  auto values = SOLVENBY_TRY(epee::decode_output_distribution(answer, n));
  if (to == 0) values.pop_back();
  return values;
}

}  // namespace solvenby::monero_daemon_rpc
