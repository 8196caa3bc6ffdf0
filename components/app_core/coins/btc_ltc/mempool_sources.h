// The mempool sources the swap watch asks (btc::MempoolSource): a node's
// JSON-RPC (NodeRpcSource) and an Esplora-style explorer's REST service
// (HttpMempoolSource), and each coin's list of them from the environment
// and the built-in explorers (node_rpc_clients).
//
// Every request goes through the app core's one HTTP client with a 5 s
// limit, no redirect, and https or plain http only to this computer; a
// body is taken up to 865,536 bytes (one more is TooLarge). A node's
// credentials live in a Secret and go only into the Authorization header:
// never into a name, a log line or an error.
//
// The sources hold no mutable state: any thread may use one, each call
// blocking on its own requests. They share the HTTP client, so a source
// stays usable after the chain client that listed it is gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/coins/btc_ltc/coin_profile.h"
#include "btc/mempool/mempool.h"
#include "common/bytes.h"
#include "common/clock.h"
#include "common/result.h"
#include "common/secret.h"
#include "consensus/base/network_params.h"
#include "http/http_client.h"

namespace solvenby::app {

inline constexpr auto kMempoolRequestLimit = std::chrono::seconds(5);
// A node without gettxspendingprevout has its mempool searched for this
// long at most.
inline constexpr auto kMempoolSearchLimit = std::chrono::seconds(10);

// One request's outcome as a body: a failure without an answer is
// Unreachable; a 4xx or 5xx is HttpStatus, except a 404 with a JSON body
// and a 500, which carry a node's JSON-RPC error and are read; a body
// over the limit is TooLarge.
Result<Bytes, btc::MempoolSourceError> http_response_text(
    const Result<http::HttpResponse, http::HttpError>& outcome);

class HttpMempoolSource final : public btc::MempoolSource {
 public:
  // Every trailing "/" of `base` is removed.
  HttpMempoolSource(std::string_view base, std::shared_ptr<const http::HttpClient> http);
  const std::string& base() const { return base_; }

  // The base's host (and port).
  std::string name() const override;
  // GET {base}/blocks/tip/height: a trimmed u32 in decimal, "+" allowed.
  Result<void, btc::MempoolSourceError> probe() override;
  Result<std::optional<btc::Transaction>, btc::MempoolSourceError> spending_of(
      const btc::OutPoint& outpoint) override;

 private:
  Result<Bytes, btc::MempoolSourceError> get(const std::string& url) const;
  std::string base_;
  std::shared_ptr<const http::HttpClient> http_;
};

class NodeRpcSource final : public btc::MempoolSource {
 public:
  // `endpoint` without credentials; `credentials` the text before the last
  // "@" of the URL's authority (none: no Authorization header). `clock`
  // bounds the mempool search and must outlive the source.
  NodeRpcSource(std::string endpoint, std::optional<Secret> credentials,
                std::shared_ptr<const http::HttpClient> http, const Clock& clock);
  const std::string& endpoint() const { return endpoint_; }
  bool has_credentials() const { return credentials_.has_value(); }

  // "your own node (host:port)".
  std::string name() const override;
  // getblockcount answers a result.
  Result<void, btc::MempoolSourceError> probe() override;
  // gettxspendingprevout, or a search of getrawmempool for a node without it.
  Result<std::optional<btc::Transaction>, btc::MempoolSourceError> spending_of(
      const btc::OutPoint& outpoint) override;
  bool asks_a_node() const override { return true; }
  // testmempoolaccept of the one transaction: its "reject-reason" (at most
  // 200 printable characters) when "allowed" is false.
  Result<std::optional<std::string>, btc::MempoolSourceError> refusal_of(
      const btc::Transaction& tx) override;

  // One JSON-RPC call: {"id":"solvenby","jsonrpc":"1.0","method":..,
  // "params":..} with `params_json` as given; the reply's body.
  Result<Bytes, btc::MempoolSourceError> call(std::string_view method,
                                              std::string_view params_json) const;
  Result<btc::Transaction, btc::MempoolSourceError> getrawtransaction(const Hash256& txid) const;

 private:
  Result<std::optional<btc::Transaction>, btc::MempoolSourceError> search_mempool(
      const btc::OutPoint& outpoint) const;
  std::string endpoint_;
  std::optional<Secret> credentials_;
  std::shared_ptr<const http::HttpClient> http_;
  const Clock* clock_;
};

// A node URL taken apart: the endpoint without credentials and the
// credentials; none for a URL without "://", with a scheme other than
// "http" and "https", or one that breaks the own-node rule (https, or
// http to this computer).
struct NodeUrl {
  std::string endpoint;
  std::optional<std::string> credentials;
};
std::optional<NodeUrl> parse_node_url(std::string_view text);

// What building a list reads and tells: the environment (unset: none) and
// the activity log.
struct MempoolSourceEnv {
  std::function<std::optional<std::string>(const char*)> getenv;
  std::function<void(std::string)> log;
  std::shared_ptr<const http::HttpClient> http;
  const Clock* clock = &steady_clock();
};
// The process environment (a value that is not UTF-8 counts as unset).
std::optional<std::string> process_env(const char* name);

// The coin's list, in order: the mempool variable's one explorer (trimmed)
// or else the network's built-in explorers, then the RPC variable's node.
// A mempool value that breaks the scheme rule gives no explorer at all and
// one log line naming the variable.
std::vector<std::shared_ptr<btc::MempoolSource>> node_rpc_clients(TwinCoin coin, Network network,
                                                                  const MempoolSourceEnv& env);

}  // namespace solvenby::app
