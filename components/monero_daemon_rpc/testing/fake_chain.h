// A small Monero chain made for the client's tests, and the scripted
// daemon's answers over it: blocks linked by their ids, each with a
// version-2 miner transaction of one output and a chosen number of RingCT
// transactions of two outputs, their pruned forms, prunable hashes and
// global output indexes, all from the test writers of xmr_tx.
//
// The answers follow the daemon's routes as far as the client uses them;
// switches make a route lie, refuse batches or leave prunable hashes out.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/hex.h"
#include "monero_daemon_rpc/bin_rpc/epee.h"
#include "monero_daemon_rpc/testing/epee_writer.h"
#include "monero_daemon_rpc/testing/scripted_daemon.h"
#include "xmr_tx/monero_tx.h"
#include "xmr_tx/testing/tx_writer.h"

namespace solvenby::monero_daemon_rpc::testing {

// One transaction in both its forms. The hashes are computed from the whole form, and indexes
// holds one global index per output, in output order.
struct FakeTx {
  Bytes whole, pruned;
  xmr_tx::Hash32 hash{}, prunable{};
  std::vector<std::uint64_t> indexes;
};

// The blob holds the miner transaction whole but the others only by hash, so txs keeps their bytes
// for the routes that serve them.
struct FakeBlock {
  Bytes blob;
  xmr_tx::Hash32 id{};
  FakeTx miner;
  std::vector<FakeTx> txs;
};

// The constructor builds the chain once; answer is const and reads the switches on each call, so a
// test may change them between requests. Pointers from find_tx point into blocks and last only as
// long as that vector is left alone.
class FakeChain {
 public:
  // Blocks 0..n-1; block h carries txs_per_block(h) RingCT transactions.
  explicit FakeChain(std::size_t n, std::size_t txs_per_block = 1) {
    // Output indexes run on across the whole chain, miner output first. With one transaction per
    // block, block 0 gets 1000 for the miner and 1001 and 1002 for the transaction, and block 1
    // starts at 1003.
    std::uint64_t next_index = 1000;
    xmr_tx::Hash32 prev{};
    for (std::size_t h = 0; h < n; ++h) {
      FakeBlock b;
      b.miner = make_tx(xmr_tx::testing::write_tx(
          {.miner = true, .height = h, .outputs = 1, .rct_type = 0, .extra = 33 + h % 7}));
      b.miner.indexes = {next_index++};
      std::vector<Bytes> hashes;
      for (std::size_t k = 0; k < txs_per_block; ++k) {
        auto w = xmr_tx::testing::write_tx(
            {.inputs = 1, .ring = 4, .outputs = 2, .rct_type = 6, .extra = 40 + k + h});
        FakeTx t = make_tx(w);
        t.indexes = {next_index, next_index + 1};
        next_index += 2;
        // Hashes go into the blob in the same order as the entries of b.txs, which get_blocks
        // relies on when it lists them beside the blob.
        hashes.emplace_back(t.hash.begin(), t.hash.end());
        b.txs.push_back(std::move(t));
      }
      b.blob = xmr_tx::testing::write_block(Bytes(prev.begin(), prev.end()), b.miner.whole, hashes);
      // The id is computed from the written blob read back, and then becomes the previous id of
      // the next block; block 0 links to an all-zero one.
      auto read = xmr_tx::read_block(b.blob);
      b.id = xmr_tx::block_hash(read->block);
      prev = b.id;
      blocks.push_back(std::move(b));
    }
  }

  std::vector<FakeBlock> blocks;

  // Switches of the scripted answers.
  bool batches = false;               // answer the probe with an array
  // Caps one get_blocks.bin answer even when the request asks for more, so a client has to ask
  // again for the rest.
  std::size_t blocks_per_answer = 1000;
  std::optional<std::uint64_t> no_prunable_from;  // get_blocks.bin leaves hashes out from here
  // Turns round batches of blocks only; the answer to the hash probe keeps its order.
  bool reverse_batches = false;
  bool skip_id = false;

  // Compares hex text exactly, so the asked hash must use the letter case that hex::encode writes.
  // Miner transactions are found too.
  const FakeTx* find_tx(const std::string& hex_hash) const {
    for (const auto& b : blocks) {
      if (hex::encode(b.miner.hash) == hex_hash) return &b.miner;
      for (const auto& t : b.txs) {
        if (hex::encode(t.hash) == hex_hash) return &t;
      }
    }
    return nullptr;
  }

  ScriptedReply answer(const ScriptedRequest& r) const {
    using nlohmann::json;
    if (r.path == "/get_blocks.bin") return get_blocks(r.body);
    if (r.path == "/get_o_indexes.bin") {
      const Bytes body(r.body.begin(), r.body.end());
      // The request is not parsed: its last 32 bytes are taken as the transaction id, so the body
      // must end with the id.
      const std::string txid = hex::encode(ByteView(body).last(32));
      const FakeTx* t = find_tx(txid);
      // An unknown transaction still gets status OK, with an empty index array.
      std::vector<Bytes> v;
      if (t) {
        for (auto i : t->indexes) v.push_back(epee_testing::le64(i));
      }
      return bin({epee_testing::str_field("status", "OK"), epee_testing::array_field("o_indexes", 5, v)});
    }
    if (r.path == "/get_transactions") {
      const json q = json::parse(r.body);
      const bool prune = q.value("prune", false);
      json txs = json::array(), missed = json::array();
      for (const auto& h : q["txs_hashes"]) {
        const FakeTx* t = find_tx(h.get<std::string>());
        if (!t) {
          missed.push_back(h);
          continue;
        }
        // Pruning only empties as_hex; the pruned form and the prunable hash are sent either way.
        txs.push_back({{"tx_hash", h},
                       {"as_hex", prune ? "" : hex::encode(t->whole)},
                       {"pruned_as_hex", hex::encode(t->pruned)},
                       {"prunable_hash", hex::encode(t->prunable)}});
      }
      json out{{"status", "OK"}, {"txs", txs}};
      // missed_tx is left out when nothing was missed, while txs is written even when empty.
      if (!missed.empty()) out["missed_tx"] = missed;
      return {200, out.dump()};
    }
    if (r.path == "/json_rpc") return json_rpc(json::parse(r.body));
    return {404, "no such route"};
  }

 private:
  static FakeTx make_tx(const xmr_tx::testing::Written& w) {
    FakeTx t;
    t.whole = w.whole();
    t.pruned = w.pruned();
    auto read = xmr_tx::read_transaction(t.whole);
    t.hash = *xmr_tx::transaction_hash(read->tx);
    t.prunable = *xmr_tx::prunable_hash(read->tx);
    return t;
  }

  static ScriptedReply bin(const std::vector<Bytes>& fields) {
    const Bytes a = epee_testing::answer(fields);
    return {200, std::string(a.begin(), a.end())};
  }

  ScriptedReply get_blocks(const std::string& body) const {
    // A field absent from the request stays 0, so a request without max_block_count gets no
    // blocks.
    std::uint64_t start = 0, count = 0;
    const Bytes b(body.begin(), body.end());
    epee::Reader rd(b);
    (void)rd.root([&](epee::Field& f) -> epee::Step {
      if (f.key() == "start_height") start = *f.single_u64();
      if (f.key() == "max_block_count") count = *f.single_u64();
      return epee::Next::Continue;
    });
    using namespace epee_testing;
    // The two lists run in parallel: groups[i] holds the indexes for entries[i], with the miner's
    // list first and then one per transaction in block order.
    std::vector<Bytes> entries, groups;
    // Stops at the end of the chain, the asked count or the cap, whichever comes first: start 2,
    // count 10 and a cap of 3 give blocks 2, 3 and 4.
    for (std::uint64_t h = start; h < blocks.size() && h < start + std::min<std::uint64_t>(count, blocks_per_answer);
         ++h) {
      const FakeBlock& blk = blocks[h];
      std::vector<Bytes> txs;
      std::vector<Bytes> lists{object({array_field("indices", 5, {le64(blk.miner.indexes[0])})})};
      for (const FakeTx& t : blk.txs) {
        std::vector<Bytes> f{bytes_field("blob", t.pruned)};
        if (!no_prunable_from || h < *no_prunable_from) f.push_back(bytes_field("prunable_hash", Bytes(t.prunable.begin(), t.prunable.end())));
        txs.push_back(object(f));
        lists.push_back(object({array_field("indices", 5, {le64(t.indexes[0]), le64(t.indexes[1])})}));
      }
      std::vector<Bytes> ef{bytes_field("block", blk.blob)};
      // A block with only its miner transaction has no txs field at all, rather than an empty
      // array.
      if (!txs.empty()) ef.push_back(array_field("txs", 12, txs));
      entries.push_back(object(ef));
      groups.push_back(object({array_field("indices", 12, lists)}));
    }
    return bin({str_field("status", "OK"), array_field("blocks", 12, entries),
                array_field("output_indices", 12, groups)});
  }

  nlohmann::json block_result(const nlohmann::json& q) const {
    const auto& p = q["params"];
    std::size_t h = 0;
    if (p.contains("hash")) {
      // A hash that matches no block leaves h at blocks.size(), and at() below then throws instead
      // of answering.
      for (; h < blocks.size(); ++h) {
        if (hex::encode(blocks[h].id) == p["hash"].get<std::string>()) break;
      }
    } else {
      h = p["height"].get<std::size_t>();
    }
    nlohmann::json id = q["id"];
    // With skip_id set, ids that leave 4 when divided by 5 go up by one: 4 comes back as 5, so a
    // batch holding 4 and 5 has 5 twice and 4 never.
    if (skip_id && id.is_number() && id.get<std::uint64_t>() % 5 == 4) id = id.get<std::uint64_t>() + 1;
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", {{"blob", hex::encode(blocks.at(h).blob)}, {"status", "OK"}}}};
  }

  ScriptedReply json_rpc(const nlohmann::json& q) const {
    using nlohmann::json;
    if (q.is_array()) {
      // A batch of exactly two that starts with on_get_block_hash counts as the probe. Other
      // batches are answered as get_block requests without a look at their method.
      if (q.size() == 2 && q[0]["method"] == "on_get_block_hash") {
        // With batches off, the reply to the probe is a single error object, not an array, still
        // with HTTP status 200.
        if (!batches) return {200, R"({"error":{"code":-32700,"message":"Parse error"},"id":0,"jsonrpc":"2.0"})"};
        json out = json::array();
        for (const auto& one : q) out.push_back(hash_answer(one));
        return {200, out.dump()};
      }
      json out = json::array();
      for (const auto& one : q) out.push_back(block_result(one));
      if (reverse_batches) std::reverse(out.begin(), out.end());
      return {200, out.dump()};
    }
    const std::string m = q["method"];
    if (m == "on_get_block_hash") return {200, hash_answer(q).dump()};
    if (m == "get_block") return {200, block_result(q).dump()};
    return {200, R"({"id":0,"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found"}})"};
  }

  nlohmann::json hash_answer(const nlohmann::json& q) const {
    const std::size_t h = q["params"][0].get<std::size_t>();
    // A height past the end of the chain gets 64 zeros as its hash, not an error.
    const std::string hash = h < blocks.size() ? hex::encode(blocks[h].id) : std::string(64, '0');
    return {{"jsonrpc", "2.0"}, {"id", q["id"]}, {"result", hash}};
  }
};

}  // namespace solvenby::monero_daemon_rpc::testing
