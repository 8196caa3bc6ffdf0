#include "monero_daemon_rpc/bin_rpc/blocks_bin.h"

#include <cstring>
#include <string>

#include "monero_daemon_rpc/bin_rpc/epee.h"

namespace solvenby::monero_daemon_rpc {

namespace epee {

namespace {

DaemonTransportError invalid(std::string text) {
  return DaemonTransportError::invalid_node(std::move(text));
}

struct Entry {
  std::optional<xmr_tx::Block> block;
  std::vector<PrunedTx> txs;
};

// The walk's own verdicts beside the reader's failures.
struct Walk {
  std::optional<DaemonTransportError> error;
  bool unavailable = false;
  std::vector<Entry> entries;
  std::vector<std::uint64_t> indexes;
};

ReadError wrong_type() { return ReadError{ReadError::Kind::WrongType, 0, false}; }

// Reads one transaction entry into `entry`, or ends the walk with a
// verdict in `w`.
Step read_tx_entry(Field& f, Walk& w, Entry& entry) {
  std::optional<xmr_tx::Transaction> tx;
  std::optional<xmr_tx::Hash32> given;
  auto o = f.object([&](Field& g) -> Step {
    if (g.key() == "blob") {
      auto s = g.single_string();
      if (!s) return fail(s.error());
      auto t = xmr_tx::read_pruned_transaction(*s);
      if (!t) {
        w.error = invalid("invalid transaction: " + t.error());
        return Next::Stop;
      }
      if (t->consumed != s->size()) {
        w.error = invalid("transaction had extraneous bytes after it");
        return Next::Stop;
      }
      tx = std::move(t->tx);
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
  if (!o || *o == Next::Stop) return o;
  if (!tx) {
    w.error = invalid("transaction without transaction encoding");
    return Next::Stop;
  }
  PrunedTx p{std::move(*tx), std::nullopt};
  if (p.tx.version() == 2) {
    if (p.tx.rct_type == xmr_tx::RctType::Null) {
      if (!given) {
        w.error = invalid("non-v1 transaction missing prunable hash");
        return Next::Stop;
      }
      p.prunable_hash = xmr_tx::Hash32{};
    } else {
      if (!given || *given == xmr_tx::Hash32{}) {
        w.unavailable = true;
        return Next::Stop;
      }
      p.prunable_hash = given;
    }
  }
  entry.txs.push_back(std::move(p));
  return Next::Continue;
}

Step read_block_entry(Field& f, Walk& w) {
  Entry entry;
  auto o = f.object([&](Field& g) -> Step {
    if (g.key() == "block") {
      auto s = g.single_string();
      if (!s) return fail(s.error());
      auto b = xmr_tx::read_block(*s);
      if (!b) {
        w.error = invalid("invalid block: " + b.error());
        return Next::Stop;
      }
      if (b->consumed != s->size()) {
        w.error = invalid("block had extraneous bytes after it");
        return Next::Stop;
      }
      entry.block = std::move(b->block);
    } else if (g.key() == "txs") {
      while (g.left() > 0) {
        Step s = read_tx_entry(g, w, entry);
        if (!s || *s == Next::Stop) return s;
      }
    }
    return Next::Continue;
  });
  if (!o || *o == Next::Stop) return o;
  if (!entry.block) {
    w.error = invalid("block entry itself was missing the block");
    return Next::Stop;
  }
  w.entries.push_back(std::move(entry));
  return Next::Continue;
}

Step read_index_group(Field& f, Walk& w) {
  return f.object([&](Field& g) -> Step {
    if (g.key() != "indices") return Next::Continue;
    while (g.left() > 0) {
      auto inner = g.object([&](Field& h) -> Step {
        if (h.key() != "indices") return Next::Continue;
        while (h.left() > 0) {
          auto v = h.u64();
          if (!v) return fail(v.error());
          w.indexes.push_back(*v);
        }
        return Next::Continue;
      });
      if (!inner || *inner == Next::Stop) return inner;
    }
    return Next::Continue;
  });
}

}  // namespace

Result<BlocksOutcome, DaemonTransportError> decode_get_blocks(ByteView answer) {
  Walk w;
  Reader r(answer);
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

  std::vector<ScanBlock> out;
  out.reserve(w.entries.size());
  std::size_t cursor = 0;
  const char* kOmitted = "block entry omitted output indexes for present transactions";
  for (Entry& e : w.entries) {
    ScanBlock sb;
    sb.block = std::move(*e.block);
    auto take = [&](const xmr_tx::Transaction& tx) -> bool {
      const std::uint64_t k = tx.prefix.outputs.size();
      if (k > w.indexes.size() - cursor) return false;
      if (tx.version() == 2 && k >= 1 && !sb.first_rct_output_index) {
        sb.first_rct_output_index = w.indexes[cursor];
      }
      cursor += static_cast<std::size_t>(k);
      return true;
    };
    if (!take(sb.block.miner_tx)) return fail(invalid(kOmitted));
    for (const PrunedTx& p : e.txs) {
      if (!take(p.tx)) return fail(invalid(kOmitted));
    }
    sb.transactions = std::move(e.txs);
    out.push_back(std::move(sb));
  }
  if (cursor != w.indexes.size()) {
    return fail(invalid(
        "`get_blocks.bin` had a distinct amount of output indexes than transaction outputs"));
  }
  return BlocksOutcome{std::move(out)};
}

}  // namespace epee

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
