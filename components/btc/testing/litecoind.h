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
#include "common/testing/eventually.h"
#include "consensus/testing/daemon_harness.h"

namespace solvenby::btc::test {

using daemon_harness::Json;

class Litecoind {
 public:
  std::string start_error;
  std::string last_error;

  bool start(const std::string& program) {
    if (!d_.make_dir()) return fail("no temporary folder");
    port_ = daemon_harness::free_port();
    auth_ = daemon_harness::base64("slvb:interop");
    const bool ok = d_.start(
        program, {"-regtest", "-server", "-listen=0", "-dnsseed=0", "-connect=0", "-upnp=0",
                  "-fallbackfee=0.0001", "-printtoconsole=0", "-datadir=" + d_.dir(),
                  "-rpcbind=127.0.0.1", "-rpcallowip=127.0.0.1",
                  "-rpcport=" + std::to_string(port_), "-rpcuser=slvb", "-rpcpassword=interop"});
    if (!ok) return fail("could not start litecoind");
    const bool up = common_testing::eventually(
        [&] { return !d_.running() || call("getblockchaininfo", Json::array()).has_value(); },
        std::chrono::seconds(60));
    if (!up || !d_.running()) return fail("litecoind's RPC did not answer\n" + logs());
    if (!call("createwallet", Json::array({"miner"}))) return fail("createwallet: " + last_error);
    return true;
  }

  std::optional<Json> call(const std::string& method, const Json& params) {
    Json req{{"jsonrpc", "1.0"}, {"id", "t"}, {"method", method}, {"params", params}};
    auto reply = daemon_harness::http_post(port_, "/", req.dump(), auth_);
    if (!reply.error.empty()) {
      last_error = reply.error;
      return std::nullopt;
    }
    Json j = Json::parse(reply.body, nullptr, false);
    if (j.is_discarded()) {
      last_error = "HTTP " + std::to_string(reply.status) + ": " + reply.body;
      return std::nullopt;
    }
    if (!j["error"].is_null()) {
      last_error = j["error"].dump();
      return std::nullopt;
    }
    return j["result"];
  }

  std::string logs() const { return d_.log_tail(d_.dir() + "/regtest/debug.log"); }

  std::uint32_t height() { return call("getblockcount", Json::array())->get<std::uint32_t>(); }
  Hash256 hash_at(std::uint32_t h) {
    return *parse_display_hex(call("getblockhash", Json::array({h}))->get<std::string>());
  }

 private:
  bool fail(std::string why) {
    start_error = std::move(why);
    return false;
  }
  daemon_harness::Daemon d_;
  int port_ = 0;
  std::string auth_;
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
