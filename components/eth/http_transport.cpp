/*
 * Adapts the project's HTTP client to the transport interface of the Ethereum client. The
 * constructor fixes the client and its options; each post reuses both, then folds failures into
 * two error kinds or moves the body out without looking inside it.
 */
#include "eth/http_transport.h"

namespace solvenby::eth {

namespace {

http::RequestOptions options_with(std::chrono::milliseconds time_limit) {
  http::RequestOptions o;
  o.timeout = time_limit;
  o.max_body = rpc::kMaxAnswerBytes;
  o.plain_http = http::PlainHttp::local_host;
  return o;
}

}  // namespace

HttpEthTransport::HttpEthTransport(std::chrono::milliseconds time_limit,
                                   std::optional<std::string> ca_file)
    : client_(std::move(ca_file)), options_(options_with(time_limit)) {}

Result<Bytes, EthServerError> HttpEthTransport::post_json(std::string_view url, ByteView body) {
  Result<http::HttpResponse, http::HttpError> r =
      client_.post(url, body, "application/json", options_);
  if (!r) {
    // Kept apart from Unreachable because a log search counts TooLong toward TooManyBlocks.
    if (r.error().kind == http::HttpError::Kind::too_large) {
      return std::unexpected(EthServerError::of(EthServerError::Kind::TooLong));
    }
    return std::unexpected(EthServerError::of(EthServerError::Kind::Unreachable));
  }
  if (r->status >= 400) return std::unexpected(EthServerError::of(EthServerError::Kind::Unreachable));
  return std::move(r->body);
}

}  // namespace solvenby::eth
