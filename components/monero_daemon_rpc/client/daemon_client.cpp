/*
 * Carries requests to one daemon and opens the client they run on. post_json and post_binary
 * derive an answer limit from the caller's size hint, post the body, and check the answer before
 * handing it back whole; json_rpc_call builds its envelope and then goes through post_json.
 * block_hashes_batch must run first in normal use, since it yields a client only after the node's
 * block 0 has matched the expected hash, and it settles the batch switch on the way.
 */
#include "monero_daemon_rpc/client/daemon_client.h"

#include "common/utf8.h"
#include "monero_daemon_rpc/bin_rpc/epee.h"
#include "monero_daemon_rpc/client/chain_queries.h"
#include "monero_daemon_rpc/hex_fields.h"
#include "monero_daemon_rpc/json/strict_json.h"

namespace solvenby::monero_daemon_rpc {

namespace {

constexpr std::string_view kProbe =
    "[\n"
    "       { \"jsonrpc\": \"2.0\", \"method\": \"on_get_block_hash\", \"params\": [0], \"id\": 0 },\n"
    "       { \"jsonrpc\": \"2.0\", \"method\": \"on_get_block_hash\", \"params\": [1], \"id\": 1 }\n"
    "      ]";

DaemonTransportError not_json() {
  return DaemonTransportError::invalid_node("response wasn't the expected json");
}

// Hints under 1024 are raised to 1024, then scaled and given 65,535 bytes of headroom, with
// kMaxLimit as the ceiling. A hint of 0 therefore allows 73,727 bytes for JSON (times 8) and
// 66,559 for binary (times 1), which is why small queries can simply pass 0.
std::uint64_t limit_of(std::uint64_t hint, std::uint64_t times) {
  const std::uint64_t h = hint < 1024 ? 1024 : hint;
  if (h >= (std::uint64_t{1} << 61)) return kMaxLimit;
  const std::uint64_t v = h * times + 65'535;
  return v > kMaxLimit ? kMaxLimit : v;
}

}  // namespace

std::string_view batch_probe_body() { return kProbe; }

std::uint64_t json_limit(std::uint64_t hint) { return limit_of(hint, 8); }
std::uint64_t binary_limit(std::uint64_t hint) { return limit_of(hint, 1); }

Result<std::string, DaemonTransportError> post_json(const DaemonClient& c, std::string_view route,
                                                    std::optional<std::string_view> body,
                                                    std::uint64_t hint) {
  const std::string_view b = body.value_or(std::string_view());
  // An empty limit is what the transport gets when the client does not honour limits.
  std::optional<std::size_t> limit;
  if (c.honour_limit()) limit = static_cast<std::size_t>(json_limit(hint));
  Bytes answer = SOLVENBY_TRY(xmr::transport::post(c.transport(), route, as_bytes(b), limit));
  std::string text(answer.begin(), answer.end());
  if (!utf8::is_valid(text)) return fail(DaemonTransportError::invalid_node("response wasn't utf-8"));
  return text;
}

Result<Bytes, DaemonTransportError> post_binary(const DaemonClient& c, std::string_view route,
                                                ByteView body, std::uint64_t hint) {
  std::optional<std::size_t> limit;
  if (c.honour_limit()) limit = static_cast<std::size_t>(binary_limit(hint));
  Bytes answer = SOLVENBY_TRY(xmr::transport::post(c.transport(), route, body, limit));
  // Only the failure matters here: the decoded status is dropped and the full answer returned, so
  // callers decode the same bytes again for their own fields.
  SOLVENBY_TRY(epee::decode_status(answer));
  return answer;
}

std::string json_rpc_body(std::string_view method, std::optional<std::string_view> params) {
  // Method and params are spliced in without escaping, so params must already be valid JSON and
  // method must hold no quote or backslash.
  std::string out = "{ \"jsonrpc\": \"2.0\", \"method\": \"";
  out += method;
  out += "\", \"params\": ";
  out += params ? *params : std::string_view("[]");
  out += ", \"id\": 0 }";
  return out;
}

Result<std::string, DaemonTransportError> json_rpc_call(const DaemonClient& c,
                                                        std::string_view method,
                                                        std::optional<std::string_view> params,
                                                        std::uint64_t hint) {
  const std::string body = json_rpc_body(method, params);
  return post_json(c, "json_rpc", body, hint);
}

Result<DaemonClient, DaemonTransportError> block_hashes_batch(
    xmr::transport::NodeTransport transport, const xmr_tx::Hash32& expected_genesis) {
  DaemonClient c;
  // The transport has to be in place before the probe, because post_json sends through the client
  // itself.
  c.transport_ = std::move(transport);
  const std::string text = SOLVENBY_TRY(post_json(c, "json_rpc", kProbe, 0));
  const auto v = json::parse_value(text);
  if (!v) return fail(not_json());
  std::optional<xmr_tx::Hash32> genesis;
  if (const json::Value* e = v->member("error")) {
    const json::Value* code = e->member("code");
    const auto n = code ? code->as_integer() : std::nullopt;
    // This is the JSON-RPC parse error code, taken as a node that cannot read a batch. It is not
    // fatal: genesis stays empty, so the single request below fetches the hash. Any other error,
    // or one without a readable code, ends the opening.
    if (n == -32700) {
      c.batch_ok_ = false;
    } else {
      std::string shown = !code ? "None"
                          : n   ? "Some(" + std::to_string(*n) + ")"
                                : "Some(not a number)";
      return fail(DaemonTransportError::invalid_node(
          "interface returned error when attempting a batch request, code " + shown));
    }
  } else if (const json::Value::Array* arr = v->as_array(); arr && !arr->empty()) {
    // The answer to id 0 names block 0.
    for (const json::Value& one : *arr) {
      const json::Value* id = one.member("id");
      const json::Value* result = one.member("result");
      // JSON-RPC lets a server answer a batch in any order, so the entry is found by its id and
      // not by position.
      if (id && id->as_integer() == 0 && result && result->as_string()) {
        auto h = hex_to_hash(*result->as_string());
        // A hash that does not parse leaves genesis empty, and the single request below gets a
        // second chance to supply it.
        if (h) genesis = *h;
        break;
      }
    }
  }
  if (!genesis) {
    // Batches refused, or the batch answer did not say: ask once.
    genesis = SOLVENBY_TRY(block_hash(c, 0));
  }
  if (*genesis != expected_genesis) {
    return fail(DaemonTransportError::invalid_node("the node is on another Monero network"));
  }
  return c;
}

}  // namespace solvenby::monero_daemon_rpc
