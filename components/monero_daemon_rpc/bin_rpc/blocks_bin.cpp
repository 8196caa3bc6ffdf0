#include "monero_daemon_rpc/bin_rpc/blocks_bin.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "monero_daemon_rpc/bin_rpc/epee.h"

namespace solvenby::monero_daemon_rpc {

namespace epee {

namespace {

DaemonTransportError invalid(std::string text) {
  return DaemonTransportError::invalid_node(std::move(text));
}

// What the blocks of one answer borrow from: the answer and the records
// read from it.
struct AnswerRecords {
  std::shared_ptr<const Bytes> answer;
  xmr_tx::RecordArena arena;
};

// The walk's own verdicts beside the reader's failures.
struct Walk {
  explicit Walk(AnswerRecords& r) : records(r) {}
  AnswerRecords& records;
  std::optional<DaemonTransportError> error;
  bool unavailable = false;
  // The transactions of the block being read: the first `block_n` of
  // `block_txs`, whose records are read into again block after block.
  std::vector<PrunedTxView> block_txs;
  std::size_t block_n = 0;
  // A block read, with its transactions in the arena, and what the
  // numbering of the outputs takes from it: the number of outputs of all
  // its transactions (miner transaction first), and how many of them come
  // before the first output of a version-2 transaction, if one has any.
  struct BlockEntry {
    xmr_tx::BlockView block;
    std::span<const PrunedTxView> txs;
    std::uint64_t outputs = 0;
    std::optional<std::uint64_t> first_rct_at;
  };
  // Lists that only grow and are read in order: kept in small blocks of
  // the heap, never copied to grow.
  std::deque<BlockEntry> blocks;
  std::uint64_t outputs = 0;  // of all blocks read
  std::deque<std::uint64_t> indexes;
};

ReadError wrong_type() { return ReadError{ReadError::Kind::WrongType, 0, false}; }

// A transaction entry as the daemon writes it, read in one step.
constexpr PlainField kPlainTxEntry[] = {
    {"blob", PlainField::Kind::String},
    {"prunable_hash", PlainField::Kind::String, 32},
};

// Reads a "blob" onto the block's list (`have_tx`: the entry's earlier
// encoding, which it replaces), or ends the walk with a verdict in `w`.
Next read_blob(ByteView s, Walk& w, bool& have_tx) {
  if (!have_tx && w.block_n == w.block_txs.size()) w.block_txs.emplace_back();
  PrunedTxView& p = w.block_txs[have_tx ? w.block_n - 1 : w.block_n];
  auto t = xmr_tx::read_pruned_transaction_view(s, w.records.arena, p.tx);
  if (!t) {
    w.error = invalid("invalid transaction: " + t.error());
    return Next::Stop;
  }
  if (*t != s.size()) {
    w.error = invalid("transaction had extraneous bytes after it");
    return Next::Stop;
  }
  p.prunable_hash.reset();
  if (!have_tx) ++w.block_n;
  have_tx = true;
  return Next::Continue;
}

// Reads one transaction entry onto the block's list, or ends the walk with
// a verdict in `w`.
Step read_tx_entry(Field& f, Walk& w) {
  // Put on the block's list as soon as it is read, and taken back on a
  // verdict that ends the walk.
  bool have_tx = false;
  std::optional<xmr_tx::Hash32> given;
  Result<Next, ReadError> o = Next::Continue;
  // The blob is read as soon as it is found, while its bytes come in, and
  // set aside if the entry turns out to be of another shape.
  std::optional<Next> plain = f.plain_object(kPlainTxEntry, [&](std::size_t i, ByteView v) {
    if (i == 0) return read_blob(v, w, have_tx);
    given.emplace();
    std::memcpy(given->data(), v.data(), 32);
    return Next::Continue;
  });
  if (plain) {
    o = *plain;
  } else {
    if (have_tx) --w.block_n;
    have_tx = false;
    given.reset();
    o = f.object([&](Field& g) -> Step {
      if (g.key() == "blob") {
        auto s = g.single_string();
        if (!s) return fail(s.error());
        return read_blob(*s, w, have_tx);
      } else if (g.key() == "prunable_hash") {
        auto s = g.single_string();
        if (!s) return fail(s.error());
        if (s->size() != 32) return fail(wrong_type());
        xmr_tx::Hash32 h{};
        std::memcpy(h.data(), s->data(), 32);
        given = h;
      }
      return Next::Continue;
    });
  }
  auto stop = [&](Step s) {
    if (have_tx) --w.block_n;
    return s;
  };
  if (!o || *o == Next::Stop) return stop(o);
  if (!have_tx) {
    w.error = invalid("transaction without transaction encoding");
    return stop(Next::Stop);
  }
  PrunedTxView& p = w.block_txs[w.block_n - 1];
  if (p.tx.version() == 2) {
    if (p.tx.rct_type == xmr_tx::RctType::Null) {
      if (!given) {
        w.error = invalid("non-v1 transaction missing prunable hash");
        return stop(Next::Stop);
      }
      p.prunable_hash = xmr_tx::Hash32{};
    } else {
      if (!given || *given == xmr_tx::Hash32{}) {
        w.unavailable = true;
        return stop(Next::Stop);
      }
      p.prunable_hash = given;
    }
  }
  return Next::Continue;
}

Step read_block_entry(Field& f, Walk& w) {
  std::optional<xmr_tx::BlockView> block;
  w.block_n = 0;
  auto o = f.object([&](Field& g) -> Step {
    if (g.key() == "block") {
      auto s = g.single_string();
      if (!s) return fail(s.error());
      auto b = xmr_tx::read_block_view(*s, w.records.arena);
      if (!b) {
        w.error = invalid("invalid block: " + b.error());
        return Next::Stop;
      }
      if (b->consumed != s->size()) {
        w.error = invalid("block had extraneous bytes after it");
        return Next::Stop;
      }
      block = b->block;
    } else if (g.key() == "txs") {
      while (g.left() > 0) {
        Step s = read_tx_entry(g, w);
        if (!s || *s == Next::Stop) return s;
      }
    }
    return Next::Continue;
  });
  if (!o || *o == Next::Stop) return o;
  if (!block) {
    w.error = invalid("block entry itself was missing the block");
    return Next::Stop;
  }
  // The block's transactions, as many as were read, move to the arena.
  const std::size_t n = w.block_n;
  PrunedTxView* const txs = w.records.arena.room<PrunedTxView>(n);
  std::uninitialized_copy_n(w.block_txs.begin(), n, txs);
  // What the numbering of the outputs takes from them, in order.
  std::uint64_t outputs = 0;
  std::optional<std::uint64_t> first_rct_at;
  auto number = [&](const xmr_tx::TxView& tx) {
    const std::uint64_t k = tx.prefix.outputs.size();
    if (tx.version() == 2 && k >= 1 && !first_rct_at) first_rct_at = outputs;
    outputs += k;  // each output takes bytes of the answer: never wraps
  };
  number(block->miner_tx);
  for (std::size_t i = 0; i < n; ++i) number(txs[i].tx);
  w.blocks.push_back({*block, {txs, n}, outputs, first_rct_at});
  w.outputs += outputs;
  return Next::Continue;
}

// An inner list of output indexes as the daemon writes it, read in one step.
constexpr PlainField kPlainIndexes[] = {{"indices", PlainField::Kind::U64Array}};

void add_indexes(ByteView v, Walk& w) {
  for (std::size_t at = 0; at < v.size(); at += 8) {
    std::uint64_t x = 0;
    for (std::size_t i = 8; i-- > 0;) x = x << 8 | v[at + i];
    w.indexes.push_back(x);
  }
}

Step read_index_group(Field& f, Walk& w) {
  return f.object([&](Field& g) -> Step {
    if (g.key() != "indices") return Next::Continue;
    while (g.left() > 0) {
      // The list is the one field: given only once the object is known plain.
      auto plain = g.plain_object(kPlainIndexes, [&](std::size_t, ByteView v) {
        add_indexes(v, w);
        return Next::Continue;
      });
      if (plain) continue;
      auto inner = g.object([&](Field& h) -> Step {
        if (h.key() != "indices") return Next::Continue;
        auto v = h.u64_elements();
        if (!v) return fail(v.error());
        add_indexes(*v, w);
        return Next::Continue;
      });
      if (!inner || *inner == Next::Stop) return inner;
    }
    return Next::Continue;
  });
}

}  // namespace

Result<BlocksOutcome, DaemonTransportError> decode_get_blocks(std::shared_ptr<const Bytes> answer) {
  auto records = std::make_shared<AnswerRecords>();
  records->answer = std::move(answer);
  Walk w(*records);
  Reader r(*records->answer);
  auto walk = r.root([&](Field& f) -> Step {
    if (f.key() == "blocks") {
      while (f.left() > 0) {
        Step s = read_block_entry(f, w);
        if (!s || *s == Next::Stop) return s;
      }
    } else if (f.key() == "output_indices") {
      while (f.left() > 0) {
        Step s = read_index_group(f, w);
        if (!s || *s == Next::Stop) return s;
      }
    }
    return Next::Continue;
  });
  if (w.unavailable) return BlocksOutcome{Unavailable{}};
  if (!walk) return fail(walk.error().as_daemon_error());
  if (w.error) return fail(std::move(*w.error));

  // The blocks to scan, numbered as they are made. Output after output,
  // the indexes would run out at the first beyond the last index, and the
  // counts only add up: the total says which failure comes.
  const std::uint64_t total = w.outputs;
  if (total > w.indexes.size()) {
    return fail(invalid("block entry omitted output indexes for present transactions"));
  }
  if (total != w.indexes.size()) {
    return fail(invalid(
        "`get_blocks.bin` had a distinct amount of output indexes than transaction outputs"));
  }
  std::vector<ScanBlock> out;
  out.reserve(w.blocks.size());
  std::size_t cursor = 0;
  for (const Walk::BlockEntry& b : w.blocks) {
    std::optional<std::uint64_t> first;
    if (b.first_rct_at) first = w.indexes[cursor + static_cast<std::size_t>(*b.first_rct_at)];
    cursor += static_cast<std::size_t>(b.outputs);
    out.emplace_back(b.block, b.txs, first, records);
  }
  return BlocksOutcome{std::move(out)};
}

Result<BlocksOutcome, DaemonTransportError> decode_get_blocks(ByteView answer) {
  return decode_get_blocks(std::make_shared<const Bytes>(answer.begin(), answer.end()));
}

}  // namespace epee

namespace {

// What a block to scan over owned records keeps: the records, and the
// views' input records and transaction list made from them.
struct OwnedRecords {
  xmr_tx::Block block;
  std::vector<PrunedTx> txs;
  xmr_tx::RecordArena arena;
  std::vector<PrunedTxView> views;
};

}  // namespace

ScanBlock scan_block_of(xmr_tx::Block block, std::vector<PrunedTx> transactions,
                        std::optional<std::uint64_t> first_rct_output_index) {
  auto records = std::make_shared<OwnedRecords>();
  records->block = std::move(block);
  records->txs = std::move(transactions);
  records->views.reserve(records->txs.size());
  for (const PrunedTx& p : records->txs) {
    records->views.push_back({xmr_tx::view_of(p.tx, records->arena), p.prunable_hash});
  }
  ScanBlock sb;
  sb.block = xmr_tx::view_of(records->block, records->arena);
  sb.transactions = records->views;
  sb.first_rct_output_index = first_rct_output_index;
  sb.storage = std::move(records);
  return sb;
}

namespace blocks_bin {

Result<void, DaemonTransportError> add_output_index(OutputNumbering& n, std::uint64_t version,
                                                    std::uint64_t outputs) {
  if (version != 2 || !n.running) return {};
  if (!n.first) n.first = n.running;
  if (outputs > UINT64_MAX - *n.running) {
    return fail(DaemonTransportError::invalid_node("output index exceeded `u64::MAX`"));
  }
  *n.running += outputs;
  return {};
}

}  // namespace blocks_bin

}  // namespace solvenby::monero_daemon_rpc
