// The project's one HTTP(S) client of outside servers (Monero daemons,
// Ethereum and Solana nodes, the app core's feeds): blocking, one libcurl
// handle per request, so any number of threads may call it at once on the
// same client. The client itself holds only its roots (fixed at
// construction); nothing is shared between requests.
//
// Every request:
// - goes only to the scheme its URL names: "https", or "http" where the
//   caller's PlainHttp policy lets it; any other URL is refused before
//   anything is sent (no name look-up, no connection);
// - checks the server's certificate and host name against the system roots,
//   or the client's CA file, or the request's own roots bundle; TLS 1.2 at
//   least; optional SubjectPublicKeyInfo pins;
// - follows no redirect: a 3xx comes back as an answer with its status, as
//   every other status does (4xx and 5xx included);
// - ends within the caller's overall time-out, from name look-up to the
//   last byte;
// - reads at most the caller's limit + 1 bytes of body: more is the
//   TooLarge error, never a cut answer (count_sent_bytes: of the bytes
//   sent, whatever Content-Length said);
// - uses no proxy, cookie, netrc or environment setting, and sends an empty
//   "Expect:" (a POST never waits for a 100-continue).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace solvenby::http {

// When a plain "http://" URL may be used.
enum class PlainHttp : std::uint8_t {
  never = 0,       // https only
  local_host = 1,  // http only to this computer (common/local_host.h)
  always = 2,      // the app core's named plain feeds
};

// SHA-256 of a certificate's SubjectPublicKeyInfo in DER (its outer
// SEQUENCE included): the key a server may show under a pin.
using SpkiPin = std::array<std::uint8_t, 32>;

struct RequestOptions {
  // Overall limit of the request, from the name look-up to the body's last
  // byte; at least 1 ms (less is refused). Unless set, the Ethereum and
  // Solana clients' 10 seconds.
  std::chrono::milliseconds timeout{10'000};
  // Largest body taken, in bytes. Unless set, the Ethereum and Solana
  // clients' 262,144.
  std::size_t max_body = 262'144;
  PlainHttp plain_http = PlainHttp::never;
  // When not empty: the server's key must match one of these (and the
  // ordinary certificate check must pass too). Https only.
  std::vector<SpkiPin> pins;
  // When set: PEM certificates that are this request's only roots, in place
  // of the client's. Https only.
  std::shared_ptr<const std::string> roots_pem;
  // Extra request headers, name and value, sent as "Name: value". A name
  // must be a header token (letters, digits and !#$%&'*+-.^_`|~) and a
  // value must hold no control character; otherwise the request is refused
  // before anything is sent.
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, the body is every byte the server sends up to the end of its
  // answer (the last chunk, the end of an HTTP/2 stream, or the close of
  // the connection, which the request asks for with "Connection: close"),
  // not the length its Content-Length announces, so max_body holds over the
  // bytes really sent: more than max_body is TooLarge even under a smaller
  // Content-Length. An announced length above max_body is refused before
  // the body; a body shorter than its Content-Length is CutOff and a longer
  // one is Other. For downloads a lying server must not shape.
  bool count_sent_bytes = false;
};

struct HttpResponse {
  long status = 0;           // as the server sent it: 200, 301, 404, ...
  Bytes body;                // at most the request's max_body bytes
  std::string content_type;  // the Content-Type header's value; empty when none
};

struct HttpError {
  enum class Kind : std::uint8_t {
    refused_url = 0,  // a URL this request may not use (scheme, policy, form); nothing was sent
    connect = 1,      // no such name, no connection, or closed before any answer
    time_out = 2,     // the overall time-out passed
    tls = 3,          // the handshake failed: certificate, host name, pin, TLS version
    too_large = 4,    // the body was longer than max_body
    cut_off = 5,      // the answer began but broke off before its end
    other = 6,        // anything else (a malformed answer, out of memory, ...)
  };
  Kind kind = Kind::other;
  // The status of the answer's head when one had arrived before the
  // failure (so a caller can tell a stall before the status from one in the
  // body, or an over-long 404 from an over-long 200); 0 otherwise.
  long status = 0;
  // A fixed text of the cause (libcurl's wording of its error code, or the
  // URL rule broken); never the URL, its user part or any body.
  std::string detail;

  // One plain sentence: the kind's fixed text with the detail after it.
  std::string message() const;
};

class HttpClient {
 public:
  // Roots: the system's, or only the PEM certificates of `ca_file` when
  // given (tests hand their own CA). The file is read by each request.
  explicit HttpClient(std::optional<std::string> ca_file = std::nullopt);

  // GET `url`.
  Result<HttpResponse, HttpError> get(std::string_view url, const RequestOptions& options) const;

  // POST `body` (possibly empty) to `url` with the Content-Type header
  // `content_type` (e.g. "application/json", "application/octet-stream").
  Result<HttpResponse, HttpError> post(std::string_view url, ByteView body,
                                       std::string_view content_type,
                                       const RequestOptions& options) const;

 private:
  Result<HttpResponse, HttpError> perform(std::string_view url, const ByteView* body,
                                          std::string_view content_type,
                                          const RequestOptions& options) const;

  std::optional<std::string> ca_file_;  // fixed at construction
};

}  // namespace solvenby::http
