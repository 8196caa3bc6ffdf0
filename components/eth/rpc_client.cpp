/*
 * Sends a JSON-RPC request and takes the answer apart. In checked_call, check_chain_id first asks
 * the server for its chain unless the set remembers its URL; then call builds the body, posts it
 * through the set's transport and hands the bytes to read_answer. own_node_set and public_set
 * build the sets, and dedupe_servers narrows a list to one server per operator. The list of
 * checked URLs is the only member of a set that changes, and its threads share it.
 */
#include "eth/rpc_client.h"

#include <algorithm>
#include <limits>

#include "common/local_host.h"
#include "common/unicode_props.h"
#include "http/json_answer.h"

namespace solvenby::eth {

// Servers and counts are fixed from here on, so they are read without the lock, and pointers into
// servers() stay valid as long as the set.
EthServerSet::EthServerSet(std::vector<EthServer> servers, std::unique_ptr<EthTransport> transport,
                           std::size_t needed, bool own_node)
    : servers_(std::move(servers)),
      transport_(std::move(transport)),
      needed_(needed),
      own_node_(own_node) {}

bool EthServerSet::is_checked(std::string_view url) const {
  MutexLock lock(mutex_);
  return std::find(checked_urls_.begin(), checked_urls_.end(), url) != checked_urls_.end();
}

void EthServerSet::mark_checked(std::string_view url) const {
  MutexLock lock(mutex_);
  // Two threads may both find a URL unchecked and ask its chain at once; looking again under the
  // lock keeps it from being listed twice.
  if (std::find(checked_urls_.begin(), checked_urls_.end(), url) == checked_urls_.end()) {
    checked_urls_.emplace_back(url);
  }
}

namespace rpc {

namespace {

EthServerError error_of(EthServerError::Kind k) { return EthServerError::of(k); }

// The "code" of an error member: a whole number that fits 64 signed bits,
// else 0.
std::int64_t error_code(const Json& error) {
  if (!error.is_object()) return 0;
  const auto it = error.find("code");
  if (it == error.end()) return 0;
  // nlohmann's is_number_integer is true for unsigned numbers too, so those are split off: -32000
  // is returned here, while 2^63 takes the branch below and becomes 0 instead of turning negative.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    const std::uint64_t v = it->get<std::uint64_t>();
    return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(v)
               : 0;
  }
  return 0;
}

// Within the bounded reader's nesting and number rules, or Unreadable.
Result<Json, EthServerError> parse_json(ByteView body) {
  Result<Json, http::JsonAnswerError> v = http::read_json_answer(body);
  if (!v) return std::unexpected(error_of(EthServerError::Kind::Unreadable));
  return std::move(*v);
}

}  // namespace

EthServer server_entry(std::string_view label, std::string_view url,
                       std::string_view operator_name) {
  return EthServer{std::string(label), std::string(url), std::string(operator_name)};
}

std::vector<EthServer> server_list() {
  return {
      server_entry("PublicNode", "https://ethereum-sepolia-rpc.publicnode.com", "Allnodes"),
      server_entry("dRPC", "https://sepolia.drpc.org", "dRPC"),
      server_entry("1RPC", "https://1rpc.io/sepolia", "Automata Network"),
  };
}

std::unique_ptr<EthServerSet> own_node_set(std::string_view url,
                                           std::unique_ptr<EthTransport> transport) {
  const std::string_view trimmed = unicode::trim_white_space(url);
  std::vector<EthServer> servers;
  // A URL that does not qualify leaves the set empty; a quorum read then has 0 answers of 1 needed
  // and ends as NotEnough.
  if (is_own_node_url(trimmed)) servers.push_back(server_entry("your own node", trimmed, "you"));
  return std::make_unique<EthServerSet>(std::move(servers), std::move(transport), 1, true);
}

std::unique_ptr<EthServerSet> public_set(std::unique_ptr<EthTransport> transport) {
  // With three operators and two needed, one server may fail or differ and the other two can still
  // agree.
  return std::make_unique<EthServerSet>(server_list(), std::move(transport), 2, false);
}

std::vector<const EthServer*> dedupe_servers(const std::vector<EthServer>& servers) {
  std::vector<const EthServer*> kept;
  for (const EthServer& s : servers) {
    const bool seen = std::any_of(kept.begin(), kept.end(), [&](const EthServer* k) {
      return k->operator_name == s.operator_name;
    });
    // Keeps pointers into the argument, which must outlive the result. Operators A, B, A keep the
    // first two; the second A is not a fallback if the first fails.
    if (!seen) kept.push_back(&s);
  }
  return kept;
}

std::string request_body(std::string_view method, const Json& params) {
  // nlohmann's objects keep their keys sorted, so this is id, jsonrpc,
  // method, params, and nested objects sorted as well.
  Json request = Json::object();
  request["id"] = 1;
  request["jsonrpc"] = "2.0";
  request["method"] = std::string(method);
  request["params"] = params;
  return request.dump();
}

Result<Json, EthServerError> read_answer(ByteView body) {
  if (body.size() > kMaxAnswerBytes) return std::unexpected(error_of(EthServerError::Kind::TooLong));
  Json answer = SOLVENBY_TRY(parse_json(body));
  if (!answer.is_object()) return std::unexpected(error_of(EthServerError::Kind::Unreadable));
  const auto error = answer.find("error");
  // A null "error" beside a result counts as no error; with any other value the result is ignored.
  if (error != answer.end() && !error->is_null()) {
    return std::unexpected(EthServerError::refused(error_code(*error)));
  }
  const auto result = answer.find("result");
  if (result == answer.end()) return std::unexpected(error_of(EthServerError::Kind::Unreadable));
  return std::move(*result);
}

Result<Json, EthServerError> call(const EthServerSet& set, std::string_view url,
                                  std::string_view method, const Json& params) {
  // Held in a local because the transport gets only a view of it, which must stay valid during the
  // request.
  const std::string body = request_body(method, params);
  const Bytes answer = SOLVENBY_TRY(set.transport().post_json(url, as_bytes(body)));
  return read_answer(answer);
}

Result<void, EthServerError> check_chain_id(const EthServerSet& set, const EthServer& server) {
  if (set.is_checked(server.url)) return {};
  const Json result = SOLVENBY_TRY(call(set, server.url, "eth_chainId", Json::array()));
  const U128 chain = SOLVENBY_TRY(parse_quantity(result));
  if (chain != kSepoliaChainId) return std::unexpected(error_of(EthServerError::Kind::WrongChain));
  set.mark_checked(server.url);
  return {};
}

Result<Json, EthServerError> checked_call(const EthServerSet& set, const EthServer& server,
                                          std::string_view method, const Json& params) {
  // A chain failure returns here, so the method is not sent to a server found on another chain.
  SOLVENBY_TRY(check_chain_id(set, server));
  return call(set, server.url, method, params);
}

}  // namespace rpc
}  // namespace solvenby::eth
