/*
 * Makes one blocking HTTP GET or POST through libcurl and returns either the answer or an
 * HttpError. perform checks the time-out, the headers and the URL before anything is sent, then
 * sets up a new easy handle for this request alone. While the transfer runs, libcurl's callbacks
 * fill a BodySink that holds at most the allowed number of bytes; afterwards perform reads the
 * same sink to tell an answer that was too long from other failures. An HTTP status such as 404
 * isn't an error here: the caller gets it in the response.
 */
#include "http/http_client.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/local_host.h"

namespace solvenby::http {

namespace {

using Kind = HttpError::Kind;

// A status of 0 means no HTTP status is known, as for a request refused before it was sent.
HttpError error(Kind kind, std::string detail, long status = 0) {
  HttpError e;
  e.kind = kind;
  e.status = status;
  e.detail = std::move(detail);
  return e;
}

// libcurl's global set-up has to come before its other calls. call_once makes clients built at the
// same time on several threads wait for the one that runs it.
void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
// Owns a string that curl_url_get allocated, which must go back through curl_free. It is not to be
// copied, since both copies would free the same text.
struct CurlString {
  char* text = nullptr;
  ~CurlString() { curl_free(text); }
};

// The URL as libcurl reads it, with the scheme and host that libcurl will
// use; the same parsed handle is what the request is made with, so the rule
// is checked on exactly what is connected to.
struct CheckedUrl {
  std::unique_ptr<CURLU, UrlDeleter> handle;
  std::string scheme;  // "http" or "https"
};

// Parses the URL and applies the rules for its scheme. https passes whatever plain_http says; http
// passes only without pins or roots of its own, and then only as far as plain_http allows.
Result<CheckedUrl, HttpError> check_url(std::string_view url, const RequestOptions& options) {
  // c_str() below hands libcurl a C string, which would end at the first NUL, so the rest of the
  // address would be dropped without a word.
  if (url.find('\0') != std::string_view::npos) {
    return fail(error(Kind::refused_url, "the address holds a NUL character"));
  }
  CheckedUrl out;
  out.handle.reset(curl_url());
  if (!out.handle) return fail(error(Kind::other, "out of memory"));
  const std::string text(url);
  // No default scheme and no scheme libcurl does not know: the URL says
  // what it is or it is refused.
  if (curl_url_set(out.handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return fail(error(Kind::refused_url, "the address can't be read as a URL"));
  }
  CurlString scheme, host;
  // The host's first character is read last, once both calls have succeeded and its text is set.
  if (curl_url_get(out.handle.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
      curl_url_get(out.handle.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK ||
      host.text[0] == '\0') {
    return fail(error(Kind::refused_url, "the address has no host"));
  }
  out.scheme = scheme.text;  // libcurl gives it in lower case
  if (out.scheme == "https") return out;
  if (out.scheme != "http") {
    return fail(error(Kind::refused_url, "the address is neither https nor http"));
  }
  // Only http gets this far. Pins and roots are checked during the TLS handshake, so over plain
  // http they would have no effect.
  if (!options.pins.empty() || options.roots_pem) {
    return fail(error(Kind::refused_url, "a pinned server is reached over https only"));
  }
  switch (options.plain_http) {
    case PlainHttp::always:
      return out;
    case PlainHttp::local_host:
      if (is_local_host(host.text)) return out;
      return fail(error(Kind::refused_url, "plain http is allowed only to this computer"));
    case PlainHttp::never:
      break;
  }
  return fail(error(Kind::refused_url, "the address must be https"));
}

// "sha256//<base64>;sha256//<base64>...", libcurl's form of key pins.
std::string pin_list(const std::vector<SpkiPin>& pins) {
  // With no pins the string stays empty, which perform takes as no pinning. With several, libcurl
  // accepts a server whose key matches one of them.
  std::string out;
  for (const SpkiPin& pin : pins) {
    unsigned char b64[45] = {};  // 4 * ceil(32 / 3) + NUL
    EVP_EncodeBlock(b64, pin.data(), static_cast<int>(pin.size()));
    if (!out.empty()) out += ';';
    out += "sha256//";
    out += reinterpret_cast<const char*>(b64);
  }
  return out;
}

// A carriage return or line feed inside a value would end its header line and start another one.
// Tab is refused as well.
bool has_control_character(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would all pass for control
    // characters; the cast keeps UTF-8 text acceptable.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

// Accepts the characters HTTP allows in a header name. Colon, space and control characters aren't
// among them, so a name can't run into its value or into another line.
bool header_token(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// The body as it arrives, refused (the transfer stopped) at the first byte
// past the limit, so at most the limit is ever held.
struct BodySink {
  Bytes body;
  std::size_t limit = 0;
  // libcurl reports each stop made by a callback as CURLE_WRITE_ERROR; this flag tells
  // curl_failure that the limit was the cause.
  bool over = false;
  // count_sent_bytes: the last answer head's Content-Length, when it had
  // one that reads as a number.
  bool count_sent = false;
  std::optional<std::uint64_t> announced;
};

// count_sent_bytes: libcurl ignores Content-Length, so the head's value is
// read here, per answer head (a 1xx head comes before the final one). A
// length above the limit stops the transfer before the body.
std::size_t take_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  // A status line opens a new answer head, so a length from an earlier head is forgotten.
  if (line.starts_with("HTTP/")) {
    sink->announced.reset();
    return n;
  }
  constexpr std::string_view kName = "content-length:";
  if (line.size() < kName.size()) return n;
  for (std::size_t i = 0; i < kName.size(); ++i) {
    const char c = line[i];
    // Header names are compared without regard to case, for ASCII letters only, so the locale
    // plays no part.
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kName[i]) return n;
  }
  std::string_view value = line.substr(kName.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  // The line arrives with its line end: "Content-Length: 120\r\n" is cut down to "120" here.
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                            value.back() == '\t'))
    value.remove_suffix(1);
  std::uint64_t length = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  // The whole value must be digits that fit 64 bits. "12x", "-5" or an empty value is passed over
  // and sets no length.
  if (ec != std::errc{} || end != value.data() + value.size()) return n;
  sink->announced = length;
  if (length > sink->limit) {
    sink->over = true;
    return 0;  // stops the transfer with CURLE_WRITE_ERROR
  }
  return n;
}

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  // body.size() never exceeds the limit, so the subtraction can't wrap, while adding n to the size
  // could. With a limit of 100 and 90 bytes held, a chunk of 10 is taken; a chunk of 11 is refused
  // whole.
  if (n > sink->limit - sink->body.size()) {
    sink->over = true;
    return 0;  // anything but n stops the transfer with CURLE_WRITE_ERROR
  }
  sink->body.insert(sink->body.end(), data, data + n);
  return n;
}

// Sorts libcurl's codes into the few kinds a caller can act on. status is 0 when no answer head
// came, and it is passed on in each case.
HttpError curl_failure(CURLcode code, const BodySink& sink, long status) {
  std::string detail = curl_easy_strerror(code);
  switch (code) {
    case CURLE_WRITE_ERROR:
      // The detail stays empty, since libcurl's text would only speak of a failed write.
      if (sink.over) return error(Kind::too_large, "", status);
      return error(Kind::other, std::move(detail), status);
    case CURLE_FILESIZE_EXCEEDED:  // a Content-Length above the limit, refused before the body
      return error(Kind::too_large, "", status);
    case CURLE_OPERATION_TIMEDOUT:
      return error(Kind::time_out, std::move(detail), status);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return error(Kind::connect, std::move(detail), status);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return error(Kind::tls, std::move(detail), status);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      // Once the head has come, the answer broke off; before it, the server
      // closed the connection without answering.
      return error(status != 0 ? Kind::cut_off : Kind::connect, std::move(detail), status);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return error(Kind::refused_url, std::move(detail), status);
    default:
      return error(Kind::other, std::move(detail), status);
  }
}

}  // namespace

// Joins the sentence for the kind with the detail in parentheses, when there is one. The HTTP
// status isn't part of the text.
std::string HttpError::message() const {
  std::string text;
  switch (kind) {
    case Kind::refused_url:
      text = "the request was refused before it was sent";
      break;
    case Kind::connect:
      text = "the server couldn't be reached";
      break;
    case Kind::time_out:
      text = "the server took too long to answer";
      break;
    case Kind::tls:
      text = "the server's secure connection was refused";
      break;
    case Kind::too_large:
      text = "the server's answer was too long";
      break;
    case Kind::cut_off:
      text = "the server's answer was cut off";
      break;
    case Kind::other:
      text = "the request failed";
      break;
  }
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

// Without a ca_file, and without roots in the request's options, libcurl's default certificate
// store is used.
HttpClient::HttpClient(std::optional<std::string> ca_file) : ca_file_(std::move(ca_file)) {
  curl_init_once();
}

Result<HttpResponse, HttpError> HttpClient::get(std::string_view url,
                                                const RequestOptions& options) const {
  // A null body pointer is what makes the request a GET.
  return perform(url, nullptr, {}, options);
}

Result<HttpResponse, HttpError> HttpClient::post(std::string_view url, ByteView body,
                                                 std::string_view content_type,
                                                 const RequestOptions& options) const {
  // The pointer is set even when the view is empty, so an empty body is still sent as a POST. It
  // points to this function's own parameter, which lives until the blocking call returns.
  return perform(url, &body, content_type, options);
}

Result<HttpResponse, HttpError> HttpClient::perform(std::string_view url, const ByteView* body,
                                                    std::string_view content_type,
                                                    const RequestOptions& options) const {
  if (options.timeout.count() < 1) {
    // libcurl takes 0 as no time-out at all.
    return fail(error(Kind::refused_url, "the request has no time-out"));
  }
  if (has_control_character(content_type)) {
    return fail(error(Kind::refused_url, "the content type holds a control character"));
  }
  // Names and values are checked before they are joined into lines, because libcurl sends custom
  // header lines as they are given.
  for (const auto& [name, value] : options.headers) {
    if (!header_token(name) || has_control_character(value)) {
      return fail(error(Kind::refused_url, "a request header can't be sent as given"));
    }
  }
  CheckedUrl checked = SOLVENBY_TRY(check_url(url, options));

  std::unique_ptr<curl_slist, ListDeleter> headers;
  // curl_slist_append copies the line and returns the head of the list, or null with the old list
  // left intact. The old pointer is released before the reset because both are normally the same
  // head: reset alone would free the list just grown.
  auto add_header = [&headers](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)headers.release();
    headers.reset(grown);
    return true;
  };
  // "Expect:" without a value removes the header libcurl may add to larger posts, and with it the
  // wait for a 100 answer. When sent bytes are counted, Content-Length is ignored, so the end of
  // the body shows only when the server closes the connection; hence "Connection: close".
  if (!add_header("Expect:") || (options.count_sent_bytes && !add_header("Connection: close")) ||
      (body != nullptr && !add_header("Content-Type: " + std::string(content_type)))) {
    return fail(error(Kind::other, "out of memory"));
  }
  for (const auto& [name, value] : options.headers) {
    // "Name;" is libcurl's form of a header sent with an empty value.
    if (!add_header(value.empty() ? name + ";" : name + ": " + value)) {
      return fail(error(Kind::other, "out of memory"));
    }
  }

  // Both callbacks write to this object through a raw pointer, so it has to outlive the handle
  // made below.
  BodySink sink;
  sink.limit = options.max_body;
  sink.count_sent = options.count_sent_bytes;
  const std::string pins = pin_list(options.pins);
  curl_blob roots{};

  // Made last, so it goes first: nothing above is used after it is gone.
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail(error(Kind::other, "out of memory"));
  CURL* h = easy.get();
  bool set = true;
  // Remembers whether any option failed. Later options are still set after a failure, and the one
  // check before the transfer covers them all.
  auto opt = [&set](CURLcode rc) { set = set && rc == CURLE_OK; };
  // libcurl keeps the pointer and doesn't copy the parsed URL, so checked must live until the
  // transfer is over.
  opt(curl_easy_setopt(h, CURLOPT_CURLU, checked.handle.get()));
  opt(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, checked.scheme.c_str()));
  opt(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, checked.scheme.c_str()));
  // A redirect comes back as an ordinary 3xx response. Following it would lead to an address that
  // check_url never saw.
  opt(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  // Keeps libcurl from using signals for its time-outs, which doesn't work in a program with
  // several threads.
  opt(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  // This bounds the whole request, from name lookup and connecting to the last byte of the body.
  opt(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count())));
  // The environment's proxy variables would route (and show) the wallet's
  // requests elsewhere; every request goes straight to its server.
  opt(curl_easy_setopt(h, CURLOPT_PROXY, ""));
  opt(curl_easy_setopt(h, CURLOPT_NOPROXY, "*"));
  // The certificate must lead to a trusted root and, with the 2 on the next line, also carry the
  // name of the host.
  opt(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
  opt(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
  opt(curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
  // Roots given with the request replace the client's ca_file_ for that request; the two aren't
  // combined.
  if (options.roots_pem) {
    roots.data = const_cast<char*>(options.roots_pem->data());
    roots.len = options.roots_pem->size();
    roots.flags = CURL_BLOB_NOCOPY;  // the options outlive the blocking request
    opt(curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots));
    opt(curl_easy_setopt(h, CURLOPT_CAINFO, nullptr));
    opt(curl_easy_setopt(h, CURLOPT_CAPATH, nullptr));  // else the system folder counts too
  } else if (ca_file_) {
    opt(curl_easy_setopt(h, CURLOPT_CAINFO, ca_file_->c_str()));
    opt(curl_easy_setopt(h, CURLOPT_CAPATH, nullptr));
  }
  // The pin is one more condition: the certificate checks set above must still pass.
  if (!pins.empty()) opt(curl_easy_setopt(h, CURLOPT_PINNEDPUBLICKEY, pins.c_str()));
  opt(curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()));
  opt(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, take_body));
  opt(curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink));
  if (options.count_sent_bytes) {
    // Otherwise libcurl would stop reading at the announced length, and a longer body couldn't be
    // told from an exact one. take_header reads the length in its place.
    opt(curl_easy_setopt(h, CURLOPT_IGNORE_CONTENT_LENGTH, 1L));
    opt(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, take_header));
    opt(curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink));
  } else if (options.max_body <= static_cast<std::size_t>(std::numeric_limits<curl_off_t>::max())) {
    // Lets libcurl refuse an announced length above the limit before any of the body comes. A
    // limit too large for curl_off_t skips this, and take_body still enforces it.
    opt(curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body)));
  }
  if (body != nullptr) {
    // An empty view may have a null data pointer, and with null POSTFIELDS libcurl would turn to
    // its read callback for the body.
    static const char kEmpty[] = "";
    opt(curl_easy_setopt(h, CURLOPT_POST, 1L));
    // The size is given explicitly, so the body may hold NUL bytes. libcurl doesn't copy the data,
    // which must stay in place until the transfer ends.
    opt(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size())));
    opt(curl_easy_setopt(h, CURLOPT_POSTFIELDS,
                         body->empty() ? kEmpty : reinterpret_cast<const char*>(body->data())));
  } else {
    opt(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L));
  }
  if (!set) return fail(error(Kind::other, "the request couldn't be set up"));

  const CURLcode rc = curl_easy_perform(h);
  // Stays 0 when the transfer failed before an answer head came; curl_failure uses that to tell
  // cut_off from connect.
  long status = 0;
  (void)curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK) return fail(curl_failure(rc, sink, status));
  // Compares only when the last head had a readable length. With 120 announced, 100 bytes received
  // are cut_off and 130 are reported as other.
  if (sink.count_sent && sink.announced && *sink.announced != sink.body.size()) {
    if (sink.body.size() < *sink.announced)
      return fail(error(Kind::cut_off, "the body was shorter than its Content-Length", status));
    return fail(error(Kind::other, "the body was longer than its Content-Length", status));
  }

  HttpResponse response;
  response.status = status;
  response.body = std::move(sink.body);
  const char* type = nullptr;
  // The text belongs to the easy handle and goes away with it, so it is copied into the response
  // here. It is null when the server named no content type.
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
    response.content_type = type;
  }
  return response;
}

}  // namespace solvenby::http
