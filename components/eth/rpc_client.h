// The Ethereum JSON-RPC client's shared machinery: the servers, the
// exchangeable transport, the server set with its memory of checked
// chains, one request (`call`) and the per-server chain check.
//
// A read relies on no single public server: the set is either the user's
// own node alone (needed 1) or public servers of different operators
// (needed 2), and the reads of account_state.h and sending.h accept only
// answers enough servers agree on. Every server is used only after its
// chain id was found to be Sepolia's (11,155,111); the set remembers the
// URLs found right for its life and nothing else.
//
// Thread safety: an EthServerSet is shared (by shared_ptr) between the
// app core's threads; any number of operations may run on it at once. Only
// the checked-URL list is locked, and never across a request. The
// transport must allow use from several threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/mutex.h"
#include "common/result.h"
#include "eth/rpc_errors.h"
#include "eth/rpc_values.h"

namespace solvenby::eth {

// One JSON-RPC endpoint. Servers of one operator count as one voice.
struct EthServer {
  std::string label;     // for people; "your own node" for the user's node
  std::string url;       // requests are POSTed to it unchanged
  std::string operator_name;  // "you" for the user's node
  bool operator==(const EthServer&) const = default;
};

// How a request body reaches a URL: the answer body, or Unreachable or
// TooLong. Implementations must allow concurrent calls.
class EthTransport {
 public:
  virtual ~EthTransport() = default;
  virtual Result<Bytes, EthServerError> post_json(std::string_view url, ByteView body) = 0;
};

class EthServerSet {
 public:
  // `needed` identical answers a read requires (1 for the own node, 2 for
  // the public list); `own_node` only words the app core's status.
  EthServerSet(std::vector<EthServer> servers, std::unique_ptr<EthTransport> transport,
               std::size_t needed, bool own_node);

  EthServerSet(const EthServerSet&) = delete;
  EthServerSet& operator=(const EthServerSet&) = delete;

  const std::vector<EthServer>& servers() const { return servers_; }
  std::size_t needed() const { return needed_; }
  // max(needed, 1): the size a winning group must reach.
  std::size_t requirement() const { return needed_ == 0 ? 1 : needed_; }
  bool own_node() const { return own_node_; }
  EthTransport& transport() const { return *transport_; }

  // Whether the URL's chain was found right before.
  bool is_checked(std::string_view url) const EXCLUDES(mutex_);
  // Remembers a URL whose chain was found right (once).
  void mark_checked(std::string_view url) const EXCLUDES(mutex_);

 private:
  const std::vector<EthServer> servers_;
  const std::unique_ptr<EthTransport> transport_;
  const std::size_t needed_;
  const bool own_node_;
  mutable Mutex mutex_;
  mutable std::vector<std::string> checked_urls_ GUARDED_BY(mutex_);  // only grows
};

namespace rpc {

// Answers longer than this are refused (TooLong) before they are parsed.
inline constexpr std::size_t kMaxAnswerBytes = 262'144;
inline constexpr std::uint64_t kSepoliaChainId = 11'155'111;

EthServer server_entry(std::string_view label, std::string_view url, std::string_view operator_name);

// The three built-in public Sepolia servers, https, three operators.
std::vector<EthServer> server_list();

// The user's own node alone: the value (white space around it trimmed) as
// URL, label "your own node", operator "you", needed 1. A URL that is not
// https, or http to this computer (common/local_host.h), gives a set with
// no server: every read then fails and nothing is sent; the caller says so
// in its activity log.
std::unique_ptr<EthServerSet> own_node_set(std::string_view url,
                                           std::unique_ptr<EthTransport> transport);

// The built-in public servers, needed 2.
std::unique_ptr<EthServerSet> public_set(std::unique_ptr<EthTransport> transport);

// The first server of each operator (compared byte for byte), in order.
std::vector<const EthServer*> dedupe_servers(const std::vector<EthServer>& servers);

// The request body: {"id":1,"jsonrpc":"2.0","method":...,"params":...},
// compact, keys sorted (nested objects too).
std::string request_body(std::string_view method, const Json& params);

// An answer body taken apart: more than kMaxAnswerBytes is TooLong; no
// JSON (within the nesting bound) Unreadable; a non-null "error" member is
// Refused with its "code" (0 unless a whole number that fits 64 signed
// bits); otherwise the "result" member, null included (Unreadable when
// there is none or the answer is no object). "id" is not checked.
Result<Json, EthServerError> read_answer(ByteView body);

// One request to a URL through the set's transport: a transport failure
// unchanged, else read_answer of the body.
Result<Json, EthServerError> call(const EthServerSet& set, std::string_view url,
                                  std::string_view method, const Json& params);

// Succeeds at once for a URL already found right. Otherwise asks
// "eth_chainId": a failed call is its error, an unreadable quantity
// Unreadable, another chain WrongChain (not remembered, so asked again next
// time); Sepolia's is remembered.
Result<void, EthServerError> check_chain_id(const EthServerSet& set, const EthServer& server);

// The chain check, then the request: what every read does per server.
Result<Json, EthServerError> checked_call(const EthServerSet& set, const EthServer& server,
                                          std::string_view method, const Json& params);

}  // namespace rpc
}  // namespace solvenby::eth
