// Console methods over the transaction pool, the peer table and the node
// itself: the pool is read under its lock only while the method reads;
// admission takes the chain and pool locks itself, chain lock first.
#include "common/hex.h"
#include "node/console/list_builders.h"
#include "node/console/methods.h"
#include "node/console/params.h"
#include "node/mempool/mempool_submit.h"
#include "transport/noise_handshake.h"

namespace solvenby::rpc {

// Copies the ids out under the pool lock and builds the JSON after its release.
MethodResult getrawmempool(ConsoleNode& node, Params) {
  const std::vector<Hash256> ids =
      node.mempool.with_pool([](Mempool& pool) { return pool.txids(); });
  return hex_list_json(ids);
}

MethodResult getmempoolentry(ConsoleNode& node, Params params) {
  const Hash256 txid = SOLVENBY_TRY(param_hash(params, "txid"));
  std::optional<Transaction> tx;
  std::optional<std::uint64_t> fee;
  // Both lookups share one lock, so the transaction and its fee come from the same pool state.
  node.mempool.with_pool([&](Mempool& pool) {
    tx = pool.get_transaction(txid);
    fee = pool.fee_of(txid);
  });
  // A transaction that is not in the pool gives a null result, not an error.
  if (!tx || !fee) return nullptr;
  Json o = Json::object();
  o["fee_units"] = *fee;
  o["outputs"] = outputs_json(node.params().address_prefix, tx->outputs);
  o["txid"] = hash_text(txid);
  return o;
}

MethodResult sendrawtransaction(ConsoleNode& node, Params params) {
  const std::string text = SOLVENBY_TRY(param_string(params, "transaction hex"));
  const std::optional<Bytes> bytes = hex::decode(text);
  if (!bytes) return fail(error_tx_hex());
  auto tx = codec::decode_whole(*bytes, [](codec::Reader& r) { return Transaction::decode(r); });
  if (!tx) return fail(decode_param_error(tx.error()));
  // The node's own submission hook takes precedence when it is set; otherwise the transaction goes
  // straight to pool admission. Just one branch runs, so the transaction is moved once.
  auto admitted = node.submit_transaction
                      ? node.submit_transaction(std::move(*tx))
                      : submit_transaction(node.node, node.mempool, std::move(*tx));
  if (!admitted) return fail(mempool_error_text(admitted.error()));
  // The id comes from admission itself and is not computed again here.
  return hash_text(*admitted);
}

MethodResult getpeerinfo(ConsoleNode& node, Params) {
  const std::vector<PeerRow> rows = node.node.peer_list();
  return peer_rows_json(rows);
}

// Gives a fingerprint of the public key, while getserviceinfo gives its node key in full hex.
MethodResult getnodekey(ConsoleNode& node, Params) {
  return transport::key_fingerprint(node.node.public_key());
}

MethodResult addnode(ConsoleNode& node, Params params) {
  const std::string text = SOLVENBY_TRY(param_string(params, "peer address"));
  const std::optional<SocketAddress> to = SocketAddress::parse(text);
  if (!to) return fail(error_peer_address());
  // A null result means that connect returned no error; its I/O error is otherwise passed on as
  // text.
  if (auto connected = node.node.connect(*to); !connected) {
    return fail(io_error_text(connected.error()));
  }
  return nullptr;
}

MethodResult stop(ConsoleNode& node, Params) {
  // Has to return before the reply below can go out.
  node.node.stop();
  return "Solvenby node stopping";
}

}  // namespace solvenby::rpc
