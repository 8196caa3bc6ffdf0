// Debian's litecoind on regtest for the wallet's interop tests: started on
// loopback with its own wallet (which pays the test wallet's addresses and
// mines), its RPC polled with a deadline until it answers, stopped with
// the test. update_from_node turns the node's blocks above the point where
// it agrees with the wallet into one update, as a sync client would.
#pragma once

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "btc/chain_data/update.h"
#include "btc/primitives/transaction.h"
#include "btc/wallet/btc_wallet.h"
#include "common/hashes.h"
#include "common/hex.h"
#include "consensus/testing/daemon_harness.h"

namespace solvenby::btc::test {

using daemon_harness::Json;

// The wallet's counterpart: a node with its own wallet "miner".
class Litecoind : public daemon_harness::Litecoind {
 public:
  // `extra` goes to the node's command line after the wallet's fee.
  bool start(const std::string& program, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), "-fallbackfee=0.0001");
    if (!daemon_harness::Litecoind::start(program, extra)) return false;
    if (!call("createwallet", Json::array({"miner"}))) return fail("createwallet: " + last_error);
    return true;
  }

  // testmempoolaccept of one transaction: "" when allowed, else the
  // node's reason.
  std::string mempool_refusal(const Transaction& tx) {
    auto r = call("testmempoolaccept", Json::array({Json::array({hex::encode(tx.serialize())})}));
    if (!r) return "no answer: " + last_error;
    const Json& one = (*r)[0];
    if (one.value("allowed", false)) return "";
    return one.value("reject-reason", std::string("refused"));
  }
  // sendrawtransaction; whether the node took it with our txid.
  bool send(const Transaction& tx) {
    auto r = call("sendrawtransaction", Json::array({hex::encode(tx.serialize())}));
    return r && parse_display_hex(r->get<std::string>()) == tx.txid();
  }
  bool in_mempool(const Hash256& txid) {
    auto r = call("getrawmempool", Json::array());
    if (!r) return false;
    for (const Json& id : *r)
      if (id.get<std::string>() == display_hex(txid)) return true;
    return false;
  }
  // A transaction of the node's wallet, as raw bytes.
  std::optional<Transaction> wallet_tx(const Hash256& txid) {
    auto r = call("gettransaction", Json::array({display_hex(txid)}));
    if (!r) return std::nullopt;
    auto raw = hex::decode((*r)["hex"].get<std::string>());
    if (!raw) return std::nullopt;
    auto tx = Transaction::decode(*raw);
    if (!tx) return std::nullopt;
    return std::move(*tx);
  }

  std::uint32_t height() { return call("getblockcount", Json::array())->get<std::uint32_t>(); }
  Hash256 hash_at(std::uint32_t h) {
    return *parse_display_hex(call("getblockhash", Json::array({h}))->get<std::string>());
  }
};

struct NodeBlock {
  Hash256 hash;
  std::uint64_t time = 0;
  std::vector<Transaction> txs;
};

// A raw block: the 80-byte header, then the counted transactions (anything
// after them is not read).
inline std::optional<NodeBlock> read_block(const Bytes& raw) {
  if (raw.size() < 81) return std::nullopt;
  NodeBlock b;
  b.hash = hashes::sha256d(ByteView(raw.data(), 80));
  for (int i = 0; i < 4; ++i) b.time |= static_cast<std::uint64_t>(raw[68 + i]) << (8 * i);
  codec::Reader r(ByteView(raw.data() + 80, raw.size() - 80));
  auto count = compact_size::read(r, raw.size());
  if (!count) return std::nullopt;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto tx = Transaction::read(r);
    if (!tx) return std::nullopt;
    b.txs.push_back(std::move(*tx));
  }
  return b;
}

// The node's blocks above the highest wallet checkpoint it agrees with,
// with the transactions relevant to the wallet and their anchors; and the
// node's mempool transactions relevant to it, seen at `now`.
inline std::optional<ChainUpdate> update_from_node(Litecoind& node, const BtcWallet& w,
                                                   std::uint64_t now) {
  std::uint32_t agree = w.tip_height();
  const std::uint32_t tip = node.height();
  while (true) {
    const auto [h, hash] = w.checkpoint_at(agree);
    if (h <= tip && node.hash_at(h) == hash) {
      agree = h;
      break;
    }
    if (h == 0) return std::nullopt;
    agree = h - 1;
  }
  ChainUpdate u;
  u.checkpoints[agree] = w.checkpoint_at(agree).second;
  auto relevant = [&](const Transaction& tx) {
    for (const TxOut& o : tx.outputs)
      if (w.is_mine(o.script)) return true;
    for (const TxIn& in : tx.inputs) {
      auto parent = w.get_tx(in.prevout.txid);
      if (parent && in.prevout.vout < parent->outputs.size() &&
          w.is_mine(parent->outputs[in.prevout.vout].script))
        return true;
    }
    return false;
  };
  for (std::uint32_t h = agree + 1; h <= tip; ++h) {
    const Hash256 hash = node.hash_at(h);
    auto raw = node.call("getblock", Json::array({display_hex(hash), 0}));
    if (!raw) return std::nullopt;
    auto block = read_block(*hex::decode(raw->get<std::string>()));
    if (!block || block->hash != hash) return std::nullopt;
    u.checkpoints[h] = hash;
    for (const Transaction& tx : block->txs) {
      if (!relevant(tx)) continue;
      u.txs.push_back(tx);
      u.anchors.insert(Anchor{h, hash, block->time, tx.txid()});
    }
  }
  auto pool = node.call("getrawmempool", Json::array());
  if (!pool) return std::nullopt;
  for (const auto& id : *pool) {
    auto raw = node.call("getrawtransaction", Json::array({id}));
    if (!raw) continue;
    auto tx = Transaction::decode(*hex::decode(raw->get<std::string>()));
    if (tx && relevant(*tx)) {
      u.seen_at[tx->txid()] = now;
      u.txs.push_back(std::move(*tx));
    }
  }
  return u;
}

}  // namespace solvenby::btc::test
