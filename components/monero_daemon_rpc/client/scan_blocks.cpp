/*
 * Builds a run of consecutive blocks ready to scan. `scannable_blocks` takes height 0 by hash,
 * lets the binary loop append what it can to a shared vector, and passes the rest to the JSON-RPC
 * loop when that loop reports false; the height to resume from follows from how many blocks were
 * appended. Blocks that come as JSON are bare, so `complete_scan_block` adds their transactions
 * and first output index. The caller gets blocks only after count, numbers, links and transactions
 * have passed the closing checks, so a failure part way yields an error and no partial result.
 */
#include "monero_daemon_rpc/client/scan_blocks.h"

#include <algorithm>

#include "common/hex.h"
#include "monero_daemon_rpc/bin_rpc/epee.h"
#include "monero_daemon_rpc/client/chain_queries.h"
#include "monero_daemon_rpc/client/transactions.h"
#include "monero_daemon_rpc/hex_fields.h"
#include "monero_daemon_rpc/json/answers.h"

namespace solvenby::monero_daemon_rpc {

namespace {

DaemonTransportError invalid(std::string t) { return DaemonTransportError::invalid_node(std::move(t)); }
DaemonTransportError internal(std::string t) { return DaemonTransportError::internal(std::move(t)); }

Result<xmr_tx::Block, DaemonTransportError> block_from_hex(std::string_view hex_blob) {
  const Bytes bytes = SOLVENBY_TRY(hex_field_bytes(hex_blob));
  auto b = xmr_tx::read_block(bytes);
  // The parse must use up the whole blob: a readable block with even one byte left over is
  // refused.
  if (!b || b->consumed != bytes.size()) return fail(invalid("invalid block"));
  return std::move(b->block);
}

// Maps the transaction errors of a block's transactions to the daemon's.
DaemonTransportError from_tx_error(TransactionsError e, const char* not_found,
                                   DaemonTransportError pruned) {
  // The caller supplies the pruned error because its meaning differs: internal while fetching, the
  // node's fault while checking the finished result.
  switch (e.kind) {
    case TransactionsError::Kind::NotFound: return invalid(not_found);
    case TransactionsError::Kind::UnexpectedlyPruned: return pruned;
    case TransactionsError::Kind::Daemon: break;
  }
  return std::move(e.daemon);
}

Result<xmr_tx::Block, DaemonTransportError> genesis_block(const DaemonClient& c) {
  const xmr_tx::Hash32 h = SOLVENBY_TRY(block_hash(c, 0));
  const std::string params = "{ \"hash\": \"" + hex::encode(h) + "\" }";
  const std::string text = SOLVENBY_TRY(json_rpc_call(c, "get_block", params, kMaxLimit));
  auto r = read_block(text);
  if (!r) return fail(invalid("response wasn't the expected json"));
  return block_from_hex(r->result.blob);
}

}  // namespace

Result<std::vector<std::uint64_t>, DaemonTransportError> get_o_indexes(const DaemonClient& c,
                                                                       const xmr_tx::Hash32& tx) {
  // The header's number equals the count of named fields after it, 1 here and 3 for
  // get_blocks.bin. The hash goes in as a string: its length, 32, then the raw bytes.
  Bytes body;
  epee::put_header(body, 1);
  epee::put_name(body, "txid", 0x0A);
  epee::put_varint(body, 32);
  body.insert(body.end(), tx.begin(), tx.end());
  const Bytes answer = SOLVENBY_TRY(post_binary(c, "get_o_indexes.bin", body, 235'296));
  return epee::decode_o_indexes(answer);
}

Result<bool, DaemonTransportError> fetch_contiguous_blocks(const DaemonClient& c,
                                                           std::uint64_t from, std::uint64_t to,
                                                           std::vector<ScanBlock>& res) {
  // With `from` at least 1 the count below can't wrap: even 1 to UINT64_MAX gives UINT64_MAX.
  if (from == 0) return fail(internal("attempting to fetch contiguous blocks from 0"));
  if (to < from) return true;
  std::uint64_t remaining = to - from + 1;
  // The first 32 bytes are written once; the last 33 per request.
  Bytes body;
  epee::put_header(body, 3);
  epee::put_name(body, "prune", 0x0B);
  body.push_back(1);
  epee::put_name(body, "start_height", 0x05);
  const std::size_t fixed = body.size();
  while (remaining > 0) {
    // Cuts off the previous request's height and count, keeping the shared prefix up to the name
    // `start_height`.
    body.resize(fixed);
    // The first height still lacking. For 10 to 109 with 30 blocks received, `remaining` is 70 and
    // this gives 109 - 70 + 1 = 40.
    epee::put_u64(body, to - remaining + 1);
    epee::put_name(body, "max_block_count", 0x05);
    epee::put_u64(body, remaining);
    auto answer = std::make_shared<const Bytes>(
        SOLVENBY_TRY(post_binary(c, "get_blocks.bin", body, kMaxLimit)));
    auto outcome = SOLVENBY_TRY(epee::decode_get_blocks(std::move(answer)));
    // Blocks from earlier answers stay in `res`; the caller counts them to know where to go on.
    if (std::holds_alternative<epee::Unavailable>(outcome)) return false;
    auto& blocks = std::get<std::vector<ScanBlock>>(outcome);
    // An empty answer would leave `remaining` unchanged and repeat the same request without end.
    if (blocks.empty()) return fail(invalid("received zero blocks when requesting multiple"));
    for (ScanBlock& b : blocks) {
      // A node may send more than was asked. The surplus is dropped, since `remaining` is unsigned
      // and would wrap below 0.
      if (remaining == 0) break;
      res.push_back(std::move(b));
      --remaining;
    }
  }
  return true;
}

// The id repeats the height, which is how `json_blocks` matches answers to requests.
std::string get_block_item(std::uint64_t h) {
  const std::string n = std::to_string(h);
  return "{\n      \"jsonrpc\": \"2.0\",\n      \"method\": \"get_block\",\n      \"params\": { \"height\": " +
         n + " },\n      \"id\": " + n + "\n    }";
}

// Halves the batch after too large an answer and otherwise grows it by half, limited to what
// should fit the target at the average seen. With size 1000 and 83,000,000 bytes, `per` is 83,000
// and `fit` is 1010, so 1010 wins over 1500. `size` must not be 0, as it is a divisor; the result
// is at least 1 in turn.
std::size_t next_batch_size(std::size_t size, std::uint64_t len) {
  if (len > kTargetBatchAnswer) return std::max<std::size_t>(size / 2, 1);
  if (len == kTargetBatchAnswer) return size;
  const std::size_t step = std::max<std::size_t>(size / 2, 1);
  const std::size_t grown = size > SIZE_MAX - step ? SIZE_MAX : size + step;
  const std::uint64_t per = (len + size - 1) / size;  // ceil(L / size), at least 0
  const std::uint64_t fit = per == 0 ? UINT64_MAX : kTargetBatchAnswer / per;
  return static_cast<std::size_t>(std::min<std::uint64_t>(grown, fit));
}

Result<void, DaemonTransportError> json_blocks(const DaemonClient& c, std::uint64_t next,
                                               std::uint64_t end, std::vector<xmr_tx::Block>& out) {
  std::size_t size = kFirstJsonBatch;
  while (next <= end) {
    const std::size_t want = c.batch_ok() ? size : 1;
    // Compares the count left before adding, so `next + want - 1` is computed only when it lies
    // inside the range.
    const std::uint64_t last = end - next + 1 <= want ? end : next + want - 1;
    std::string body;
    std::uint64_t count = 0;
    if (last == next) {
      body = get_block_item(next);
      count = 1;
    } else {
      body = "[";
      for (std::uint64_t h = next; h <= last; ++h) {
        const std::string item = get_block_item(h);
        // The two extra bytes are the comma and the closing bracket. The first item goes in
        // whatever its size, so a batch holds at least one block and the loop advances.
        if (count > 0 && body.size() + 1 + item.size() + 1 > kMaxBatchBody) break;
        if (count > 0) body += ',';
        body += item;
        ++count;
        // At the highest height `++h` would wrap to 0 and `h <= last` would stay true.
        if (h == UINT64_MAX) break;
      }
      body += "]";
    }
    auto text = post_json(c, "json_rpc", body, kMaxLimit);
    if (!text) {
      if (count > 1) {
        // A failed batch is asked again from the same height as a single block; only a failed
        // single request ends the loop. Later answers let the size grow again.
        size = 1;
        continue;
      }
      return fail(std::move(text).error());
    }
    std::vector<JsonRpcResponse<BlockResponse>> responses;
    const char* kNotJson = "`get_block` response wasn't the expected JSON";
    // One block may still have been sent as an array, when the second item exceeded the body
    // limit, so the form of the request picks the reader.
    if (count == 1 && body.front() != '[') {
      auto one = read_block(*text);
      if (!one) return fail(invalid(kNotJson));
      responses.push_back(std::move(*one));
    } else {
      auto many = read_block_batch(*text);
      if (!many) return fail(invalid(kNotJson));
      responses = std::move(*many);
    }
    if (responses.size() != count) {
      return fail(invalid("requested " + std::to_string(count) + " blocks but received " +
                          std::to_string(responses.size())));
    }
    // Answers in a batch may come in any order. Those without an id sort first and so fail the
    // comparison below at once.
    std::stable_sort(responses.begin(), responses.end(), [](const auto& a, const auto& b) {
      if (!a.id || !b.id) return !a.id && b.id;
      return *a.id < *b.id;
    });
    std::uint64_t expected = next;
    for (const auto& r : responses) {
      // Ids must run without gaps or repeats: 4, 4 fails at the second, where 5 is due.
      if (r.id != expected) {
        return fail(invalid("request with ID " + std::to_string(expected) +
                            " received response in complimentary position with ID " +
                            (r.id ? "Some(" + std::to_string(*r.id) + ")" : std::string("None"))));
      }
      out.push_back(SOLVENBY_TRY(block_from_hex(r.result.blob)));
      ++expected;
    }
    // Ends the loop when the range reaches UINT64_MAX, where the addition would wrap.
    if (next > UINT64_MAX - count) break;
    next += count;
    size = next_batch_size(size, text->size());
  }
  return {};
}

Result<ScanBlock, DaemonTransportError> complete_scan_block(const DaemonClient& c,
                                                            xmr_tx::Block block) {
  auto txs = get_pruned_transactions(c, block.tx_hashes);
  if (!txs) {
    return fail(from_tx_error(
        std::move(txs).error(), "daemon sent us a block it doesn't have the transactions for",
        internal("complaining about receiving a pruned transaction when requesting a pruned transaction")));
  }
  blocks_bin::OutputNumbering n;
  auto step = [&](const xmr_tx::Transaction& tx, const xmr_tx::Hash32& hash) -> Result<void, DaemonTransportError> {
    const std::uint64_t outs = tx.prefix.outputs.size();
    // Only the first version 2 transaction with outputs asks the node for indexes, so a block
    // costs at most one such request.
    if (tx.version() == 2 && outs > 0 && !n.running) {
      const auto idx = SOLVENBY_TRY(get_o_indexes(c, hash));
      // `outs` is above 0 here, so equal counts also guarantee that `idx.front()` exists.
      if (idx.size() != outs) {
        return fail(invalid("TX had " + std::to_string(outs) + " outputs yet `get_o_indexes` returned " +
                            std::to_string(idx.size())));
      }
      n.running = idx.front();
    }
    return blocks_bin::add_output_index(n, tx.version(), outs);
  };
  // The miner transaction goes first, then the others in the block's order, because global output
  // indexes are given out in that order.
  SOLVENBY_TRY(step(block.miner_tx, *xmr_tx::transaction_hash(block.miner_tx)));
  for (std::size_t i = 0; i < txs->size() && i < block.tx_hashes.size(); ++i) {
    SOLVENBY_TRY(step((*txs)[i].tx, block.tx_hashes[i]));
  }
  return scan_block_of(std::move(block), std::move(*txs), n.first);
}

Result<std::vector<ScanBlock>, DaemonTransportError> scannable_blocks(const DaemonClient& c,
                                                                      std::uint64_t start,
                                                                      std::uint64_t end) {
  // A count that can't be represented is refused before anything is asked.
  if (end >= start && end - start == UINT64_MAX) {
    return fail(internal("the number of blocks requested can't be represented as a count"));
  }
  std::vector<ScanBlock> res;
  std::uint64_t from = start;
  if (start == 0) {
    xmr_tx::Block g = SOLVENBY_TRY(genesis_block(c));
    res.push_back(SOLVENBY_TRY(complete_scan_block(c, std::move(g))));
    from = 1;
  }
  if (from <= end) {
    const std::size_t before = res.size();
    const bool done = SOLVENBY_TRY(fetch_contiguous_blocks(c, from, end, res));
    if (!done) {
      if (res.size() < before) return fail(internal("`fetch_contiguous_blocks` shortened the length of `res`"));
      // For 1 to 100 with 40 blocks received in binary, this is 1 + 40 = 41.
      const std::uint64_t next = from + (res.size() - before);
      std::vector<xmr_tx::Block> blocks;
      SOLVENBY_TRY(json_blocks(c, next, end, blocks));
      for (xmr_tx::Block& b : blocks) res.push_back(SOLVENBY_TRY(complete_scan_block(c, std::move(b))));
    }
  }
  // The result against the range and the chain.
  const std::uint64_t expected = end < start ? 0 : end - start + 1;
  // An `end` below `start` expects 0 blocks and yields an empty result, not an error.
  if (res.size() != expected) {
    return fail(internal("`scannable_blocks` returned " + std::to_string(res.size()) +
                         " blocks, expected " + std::to_string(expected)));
  }
  for (std::size_t i = 0; i < res.size(); ++i) {
    const std::uint64_t want = start + i;
    const auto got = res[i].block.number();
    if (got != want) {
      return fail(invalid("requested block #" + std::to_string(want) + ", received #" +
                          (got ? std::to_string(*got) : std::string("?"))));
    }
    const xmr_tx::Hash32 prev = i == 0 ? xmr_tx::Hash32{} : xmr_tx::block_hash(res[i - 1].block);
    // Links are compared from the second block on. A range from 0 also requires the genesis block
    // to name an all-zero previous hash.
    if ((i > 0 || start == 0) && res[i].block.header.prev_id != prev) {
      return fail(invalid(
          "\n            interface returned a block which doesn't build on the prior block when "
          "requesting a contiguous series\n          "));
    }
  }
  for (const ScanBlock& b : res) {
    // Runs after the link check, so the hash lists compared here belong to blocks already tied to
    // each other.
    auto checked = check_pruned_transactions(c, b.transactions, b.block.tx_hashes);
    if (!checked) {
      return fail(from_tx_error(std::move(checked).error(),
                                "interface sent us a scannable block it doesn't have the transactions for",
                                invalid("interface sent us pruned transaction when validating a scannable block")));
    }
  }
  return res;
}

}  // namespace solvenby::monero_daemon_rpc
