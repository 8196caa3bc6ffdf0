// The standard transport of the Ethereum client: JSON-RPC bodies POSTed
// through the project's HTTP client (https, or plain http to this computer
// only; no redirects followed; the system roots unless a CA file is given)
// with an overall time limit of 10 seconds per request and answers cut at
// 262,144 bytes. Any failure to send, connect or read, and any HTTP status
// of 400 or more, is Unreachable; a longer answer is TooLong; a redirect's
// body is handed back like any other. Safe from any number of threads at
// once (one libcurl handle per request).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "eth/rpc_client.h"
#include "http/http_client.h"

namespace solvenby::eth {

inline constexpr std::chrono::milliseconds kRequestTimeLimit{10'000};

class HttpEthTransport : public EthTransport {
 public:
  // `time_limit` stands for the 10 s only in tests; `ca_file` replaces the
  // system roots (tests hand their own CA).
  explicit HttpEthTransport(std::chrono::milliseconds time_limit = kRequestTimeLimit,
                            std::optional<std::string> ca_file = std::nullopt);

  Result<Bytes, EthServerError> post_json(std::string_view url, ByteView body) override;

 private:
  const http::HttpClient client_;
  const http::RequestOptions options_;
};

}  // namespace solvenby::eth
