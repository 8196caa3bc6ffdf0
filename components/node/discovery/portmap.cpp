/*
 * Asks a UPnP router on the local network to forward an outside TCP port to this node, and keeps
 * that mapping alive. PortMapper's thread repeats run_round, which renews the mapping it holds or
 * else looks for a router: discover_gateway sends SSDP searches, fetches the description each
 * acceptable reply points to and finds the control URL in it, then map_with_fallback tries ports
 * over SOAP. The mapping sits in PortMapState under a mutex that is released before any network
 * call. When the thread stops it asks the router to delete the mapping.
 */
#include "node/discovery/portmap.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>

#include "common/fd.h"
#include "common/stop_signal.h"
#include "common/utf8.h"
#include "node/discovery/discovery_node.h"

namespace solvenby {

namespace {

constexpr std::array<std::string_view, 2> kSearchTargets{
    "urn:schemas-upnp-org:device:InternetGatewayDevice:2",
    "urn:schemas-upnp-org:device:InternetGatewayDevice:1"};
// In order of preference: find_control_url looks through the whole description for one type before
// it tries the next.
constexpr std::array<std::string_view, 3> kServiceTypes{
    "urn:schemas-upnp-org:service:WANIPConnection:2",
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:service:WANPPPConnection:1"};
// Caps the receive calls of one search. Reads that time out count as well as datagrams.
constexpr std::size_t kMaxReceives = 32;
constexpr std::uint64_t kRetryDelay = 600;

// The result is a view into the caller's text and is valid no longer than that text.
std::string_view trim(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is defined for unsigned char values and EOF, so a plain char with a negative
           // value has to be converted first.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A decimal u16 with an optional leading "+".
std::optional<std::uint16_t> parse_port(std::string_view s) {
  // from_chars does not accept a plus sign, so one is removed here. A second one makes the parse
  // fail.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint16_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Rejects trailing characters and values that do not fit: "80x" stops early and "65536" is out
  // of range. "0" passes, so callers that need a usable port test for it.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<IpAddress> parse_v4(std::string_view s) {
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string text(s);
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  // s_addr is in network byte order, so its bytes in memory are already the four parts from left
  // to right.
  const auto* b = reinterpret_cast<const std::uint8_t*>(&a.s_addr);
  return IpAddress::v4(b[0], b[1], b[2], b[3]);
}

std::string dotted(const IpAddress& ip) {
  return fmt::format("{}.{}.{}.{}", ip.bytes[0], ip.bytes[1], ip.bytes[2], ip.bytes[3]);
}

// ---- HTTP through libcurl ------------------------------------------------------

struct Body {
  std::string text;
  std::size_t limit = 0;
  bool cut = false;
};

// libcurl's write callback. Returning fewer bytes than were offered makes libcurl end the transfer
// with a write error; cut tells http_request that the limit was the cause. With a limit of 100 and
// 90 bytes held, a block of 30 adds 10 and stops the transfer.
std::size_t collect(char* data, std::size_t, std::size_t n, void* user) {
  Body& b = *static_cast<Body*>(user);
  const std::size_t room = b.limit - b.text.size();
  if (n > room) {
    b.text.append(data, room);
    b.cut = true;
    return 0;  // ends the transfer; what was read counts
  }
  b.text.append(data, n);
  return n;
}

struct HttpAnswer {
  long status = 0;
  std::string body;
};

void curl_init_once() {
  static std::once_flag once;
  // The global set-up of libcurl has to be done before handles are used and not by several threads
  // at once; call_once sees to both within this code.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Sends a GET, or a POST when post is given, and returns the status with at most limit bytes of
// the body. An HTTP error status is still a result here; http_get and soap_call judge it
// themselves.
Result<HttpAnswer, PortMapError> http_request(const std::string& url, const std::string* post,
                                              const std::vector<std::string>& headers,
                                              std::size_t limit) {
  curl_init_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return fail(PortMapError::transport("the HTTP client could not be made"));
  curl_slist* list = nullptr;
  for (const std::string& hd : headers) list = curl_slist_append(list, hd.c_str());
  // libcurl does not copy the header list, so it has to live until the transfer is over.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> hl(list, curl_slist_free_all);
  Body body;
  body.limit = limit;
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 5000L);
  // Keeps libcurl from using signals for its timeouts, which would not be suitable in a process
  // with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Redirects are not followed. The callers have checked the address in the URL, and a redirect
  // could lead to another host.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  // Bypasses every proxy, including one set in the environment, since the router is reached
  // directly on the local network.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  if (post) {
    // libcurl keeps this pointer without copying the data, so the string behind post must stay
    // unchanged until the transfer has ended.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, post->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
  }
  const CURLcode rc = curl_easy_perform(c);
  // A write error caused by the size limit counts as success, and the part that was read is used.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && body.cut)) {
    return fail(PortMapError::transport(error[0] ? error : curl_easy_strerror(rc)));
  }
  HttpAnswer out;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  if (!utf8::is_valid(body.text))
    return fail(PortMapError::transport("the answer is not UTF-8 text"));
  out.body = std::move(body.text);
  return out;
}

bool success(long status) {
  return status >= 200 && status < 300;
}

std::string arg_xml(const std::vector<std::pair<std::string, std::string>>& args) {
  std::string out;
  for (const auto& [name, value] : args) out += fmt::format("<{0}>{1}</{0}>", name, value);
  return out;
}

std::vector<std::pair<std::string, std::string>> mapping_args(std::uint16_t external,
                                                              const SocketAddress& internal,
                                                              std::uint32_t lease) {
  // Shared by AddPortMapping and AddAnyPortMapping, which take the same arguments in the same
  // order. In the second the external port is the one the node would like, and the router may give
  // another.
  return {{"NewRemoteHost", ""},
          {"NewExternalPort", std::to_string(external)},
          {"NewProtocol", "TCP"},
          {"NewInternalPort", std::to_string(internal.port)},
          {"NewInternalClient", dotted(internal.ip)},
          {"NewEnabled", "1"},
          {"NewPortMappingDescription", std::string(portmap::kDescription)},
          {"NewLeaseDuration", std::to_string(lease)}};
}

}  // namespace

std::string PortMapError::fmt() const {
  switch (kind) {
    case Kind::NoRouter:
      return "no UPnP router answered";
    case Kind::NoService:
      return "the router's description has no port-mapping service";
    case Kind::Refused:
      return "the router refused the mapping: " + detail;
    case Kind::Transport:
      return "talking to the router failed: " + detail;
  }
  return {};
}

namespace portmap {

bool is_private_v4(const IpAddress& ip) {
  if (!ip.is_v4()) return false;
  const auto& b = ip.bytes;
  // Covers the three private IPv4 ranges. The mask keeps the upper four bits of the second byte,
  // so 172.16 to 172.31 match: 31 & 0xf0 is 16, while 32 & 0xf0 is 32.
  return b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168);
}

// Finds the address this machine uses for outgoing IPv4 traffic. Connecting a UDP socket sends no
// packet; it makes the kernel choose a route and a source address, which getsockname then reads.
// Without a route the result is empty.
std::optional<IpAddress> local_address() {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::nullopt;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);
  ::inet_pton(AF_INET, "198.51.100.1", &to.sin_addr);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return std::nullopt;
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
  auto a = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&local), len);
  if (!a) return std::nullopt;
  return a->ip;
}

// Splits a plain HTTP URL into its socket address and a base of scheme, host and port. The host
// must be a literal IPv4 address, so no name lookup takes place. The base names the port even when
// the URL does not, in which case it is 80.
std::optional<std::pair<SocketAddress, std::string>> split_http_url(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  std::string_view authority = url.substr(kScheme.size());
  authority = authority.substr(0, authority.find('/'));
  // User information before the host is refused, so the host checked here is the one the HTTP
  // client will connect to.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::uint16_t port = 80;
  std::string_view host = authority;
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    auto p = parse_port(authority.substr(colon + 1));
    if (!p) return std::nullopt;
    port = *p;
    host = authority.substr(0, colon);
  }
  auto ip = parse_v4(host);
  if (!ip) return std::nullopt;
  return std::pair{SocketAddress::v4(*ip, port), fmt::format("http://{}:{}", dotted(*ip), port)};
}

// Returns the description URL of a successful search reply, or nothing. Header names are compared
// without regard to case, and the first location header decides: if it fails the checks, later
// ones are not tried.
std::optional<std::string> parse_ssdp_reply(ByteView datagram, const SocketAddress& sender) {
  const std::string_view text(reinterpret_cast<const char*>(datagram.data()), datagram.size());
  if (text.size() <= 11 || !utf8::is_valid(text)) return std::nullopt;
  if (!text.starts_with("HTTP/1.1 200") && !text.starts_with("HTTP/1.0 200")) return std::nullopt;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // At the last line end equals the text size, so pos becomes one more than the size and the
    // loop ends, also when there is no final line break.
    pos = end + 1;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !iequals(trim(line.substr(0, colon)), "location"))
      continue;
    const std::string url(trim(line.substr(colon + 1)));
    auto split = split_http_url(url);
    // The URL must point at the very host that sent the reply, and that host must have a private
    // address. This keeps the fetch that follows on the local network.
    if (!split || !sender.ip.is_v4() || sender.ip != split->first.ip ||
        !is_private_v4(split->first.ip))
      return std::nullopt;
    return url;
  }
  return std::nullopt;
}

// Returns the trimmed text after the first opening tag with this name, ignoring a namespace
// prefix: "<u:errorCode> 725 </u:errorCode>" gives "725" for errorCode. This is a scan and not an
// XML parser; a tag that carries attributes does not match by its name alone, and entities are
// left as they are.
std::optional<std::string> find_text(std::string_view text, std::string_view tag) {
  std::size_t pos = 0;
  while ((pos = text.find('<', pos)) != std::string_view::npos) {
    const std::size_t close = text.find('>', pos);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view content = text.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    if (content.starts_with('/')) continue;
    if (const auto c = content.rfind(':'); c != std::string_view::npos)
      content.remove_prefix(c + 1);
    while (content.ends_with('/')) content.remove_suffix(1);
    if (content != tag) continue;
    // The text runs to the next closing tag of whatever name, or to the end of the input when the
    // body was cut short.
    std::size_t end = text.find("</", pos);
    if (end == std::string_view::npos) end = text.size();
    return std::string(trim(text.substr(pos, end - pos)));
  }
  return std::nullopt;
}

Result<GatewayService, PortMapError> find_control_url(std::string_view description_url,
                                                      std::string_view description) {
  const auto base_url = split_http_url(description_url);
  if (!base_url) return fail(PortMapError::no_service());
  const auto& [base_addr, base] = *base_url;
  // The type loop is the outer one, so a preferred service wins even if a less preferred one
  // stands earlier in the description.
  for (std::string_view type : kServiceTypes) {
    std::size_t pos = 0;
    while ((pos = description.find("<service>", pos)) != std::string_view::npos) {
      // Steps over the 9 characters of the opening tag, so that the next search moves on when this
      // block is passed over.
      pos += 9;
      std::string_view block = description.substr(pos);
      block = block.substr(0, block.find("</service>"));
      const auto st = find_text(block, "serviceType");
      const auto ctl = find_text(block, "controlURL");
      if (!st || *st != type || !ctl) continue;
      std::string url;
      if (ctl->starts_with("http://")) {
        const auto split = split_http_url(*ctl);
        // An absolute control URL may use another port, but it has to stay on the host that the
        // description came from.
        if (!split || split->first.ip != base_addr.ip) continue;
        url = *ctl;
      } else {
        // A relative path is put at the root of the description's host and port, so "ctl" and
        // "/ctl" give the same URL.
        url = ctl->starts_with('/') ? base + *ctl : base + "/" + *ctl;
      }
      return GatewayService{url, std::string(type)};
    }
  }
  return fail(PortMapError::no_service());
}

std::string search_request(std::string_view target) {
  // The empty line at the end is part of the message: it closes the headers, as in HTTP.
  return fmt::format(
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: "
      "2\r\nST: {}\r\n\r\n",
      target);
}

std::string soap_body(std::string_view service_type, std::string_view action,
                      const std::vector<std::pair<std::string, std::string>>& args) {
  // The action names both the opening and the closing element, and its namespace is the service
  // type, which soap_call repeats in the SOAPAction header.
  return fmt::format(
      "<?xml version=\"1.0\"?>\r\n<s:Envelope "
      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:{0} "
      "xmlns:u=\"{1}\">{2}</u:{0}></s:Body></s:Envelope>",
      action, service_type, arg_xml(args));
}

Result<std::string, PortMapError> http_get(const std::string& url, std::size_t limit) {
  auto a = SOLVENBY_TRY(http_request(url, nullptr, {}, limit));
  if (!success(a.status))
    return fail(PortMapError::transport(fmt::format("HTTP status {}", a.status)));
  return std::move(a.body);
}

Result<std::string, PortMapError> soap_call(
    const GatewayService& service, std::string_view action,
    const std::vector<std::pair<std::string, std::string>>& args) {
  const std::string body = soap_body(service.service_type, action, args);
  const std::vector<std::string> headers{
      "Content-Type: text/xml; charset=\"utf-8\"",
      fmt::format("SOAPAction: \"{}#{}\"", service.service_type, action)};
  auto a = SOLVENBY_TRY(http_request(service.control_url, &body, headers, kSoapLimit));
  if (success(a.status)) return std::move(a.body);
  // The router's errorCode becomes the detail of the error. map_with_fallback compares that text,
  // so it has to stay the bare code.
  return fail(PortMapError::refused(find_text(a.body, "errorCode").value_or("unknown")));
}

// Searches for a router from the given local address and returns the first one whose description
// has a usable service. Replies that fail a check or whose description can't be fetched are passed
// over. If none is left, the error is no_router, also when a router answered but offered no such
// service.
Result<GatewayService, PortMapError> discover_gateway(const IpAddress& internal,
                                                      const SsdpSettings& ssdp) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fail(PortMapError::transport(std::strerror(errno)));
  sockaddr_storage at{};
  // Binding to the internal address makes the searches leave from it, and the replies come back to
  // it. Port 0 lets the kernel choose the port.
  const socklen_t at_len = SocketAddress::v4(internal, 0).to_sockaddr(at);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&at), at_len) != 0)
    return fail(PortMapError::transport(std::strerror(errno)));
  const auto ms = ssdp.read_timeout.count();
  // The timeout is split into seconds and microseconds: 1,500 ms becomes 1 s and 500,000 us.
  // Without it recvfrom could block past the end of the window.
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    return fail(PortMapError::transport(std::strerror(errno)));
  sockaddr_storage to{};
  const socklen_t to_len = ssdp.destination.to_sockaddr(to);
  for (std::string_view target : kSearchTargets) {
    const std::string req = search_request(target);
    (void)::sendto(fd.get(), req.data(), req.size(), 0, reinterpret_cast<sockaddr*>(&to), to_len);
  }
  const auto end = std::chrono::steady_clock::now() + ssdp.window;
  std::set<std::string> seen;
  std::array<std::uint8_t, kDatagramLimit> buf{};
  for (std::size_t i = 0; i < kMaxReceives && std::chrono::steady_clock::now() < end; ++i) {
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    const ssize_t n = ::recvfrom(fd.get(), buf.data(), buf.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &from_len);
    // A timeout, an error or an empty datagram uses up one receive, and the loop goes back to
    // check the window.
    if (n <= 0) continue;
    const auto sender = SocketAddress::from_sockaddr(reinterpret_cast<sockaddr*>(&from), from_len);
    if (!sender) continue;
    auto url = parse_ssdp_reply(ByteView(buf.data(), static_cast<std::size_t>(n)), *sender);
    // A router may answer both searches, or one of them several times; its description is fetched
    // once.
    if (!url || !seen.insert(*url).second) continue;
    auto description = http_get(*url, kDescriptionLimit);
    if (!description) continue;
    if (auto service = find_control_url(*url, *description)) return std::move(*service);
  }
  return fail(PortMapError::no_router());
}

Result<void, PortMapError> add_port_mapping(const GatewayService& service,
                                            std::uint16_t external_port,
                                            const SocketAddress& internal, std::uint32_t lease) {
  SOLVENBY_TRY(soap_call(service, "AddPortMapping", mapping_args(external_port, internal, lease)));
  return {};
}

// Tries the internal port number first, then up to four random ones, and returns the first mapping
// the router grants. The port in the result can therefore differ from the internal one. When all
// attempts fail, the error of the last one is returned.
Result<PortMapping, PortMapError> map_with_fallback(const GatewayService& service,
                                                    const SocketAddress& internal,
                                                    const RandomSource& random) {
  std::array<std::uint8_t, 8> seed{};
  std::uint64_t x = 1;
  if (random.fill(seed)) {
    x = 0;
    for (std::uint8_t b : seed) x = (x << 8) | b;
    // The generator below consists of shifts and XORs and would stay at 0 for ever if it began
    // there, so the lowest bit is set.
    x |= 1;
  }
  std::vector<std::uint16_t> candidates{internal.port};
  for (int i = 0; i < 4; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The remainder is 0 to 64,510, so the port lies between 1,024 and 65,534, clear of the low
    // reserved ports.
    candidates.push_back(static_cast<std::uint16_t>(x % 64'511 + 1'024));
  }
  const auto made = [&](std::uint16_t port, std::uint32_t lease) {
    return PortMapping{service.control_url, service.service_type, lease, port,
                       internal.ip,         internal.port};
  };
  std::uint32_t lease = kLease;
  PortMapError last = PortMapError::no_router();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto r = add_port_mapping(service, candidates[i], internal, lease);
    if (r) return made(candidates[i], lease);
    last = r.error();
    // 725 is the UPnP error of a router that accepts permanent mappings only, which a lease of 0
    // asks for. The same port is tried again at once, and the lease stays 0 for later candidates,
    // so this branch is taken at most once.
    if (last.kind == PortMapError::Kind::Refused && last.detail == "725" && lease != 0) {
      lease = 0;
      auto again = add_port_mapping(service, candidates[i], internal, lease);
      if (again) return made(candidates[i], lease);
      last = again.error();
    }
    // Version 2 services can choose a free port themselves. They are asked once, after the node's
    // own port has failed and before the random ones are tried.
    if (i == 0 && service.service_type.ends_with(":2")) {
      auto any =
          soap_call(service, "AddAnyPortMapping", mapping_args(internal.port, internal, lease));
      if (any) {
        const auto reserved = find_text(*any, "NewReservedPort");
        const auto port = reserved ? parse_port(*reserved) : std::nullopt;
        // The router's choice is used only if it is a valid port other than 0; otherwise the
        // random candidates follow.
        if (port && *port != 0) return made(*port, lease);
        last = PortMapError::refused("no port given");
      } else {
        last = any.error();
      }
    }
  }
  return fail(last);
}

std::optional<PortMapping> current_mapping(PortMapState& state) {
  MutexLock lock(state.mutex);
  return state.mapping;
}

void remove_mapping(PortMapState& state) {
  std::optional<PortMapping> m;
  {
    MutexLock lock(state.mutex);
    // Takes the mapping out under the lock and leaves none behind, so the slow call to the router
    // runs without the lock and a second call finds nothing to delete.
    m.swap(state.mapping);
  }
  if (!m) return;
  (void)soap_call(GatewayService{m->control_url, m->service_type}, "DeletePortMapping",
                  {{"NewRemoteHost", ""},
                   {"NewExternalPort", std::to_string(m->external_port)},
                   {"NewProtocol", "TCP"}});
}

// Does one renewal or search and returns the seconds to wait before the next. last_failed belongs
// to the caller and carries the outcome from round to round, so that a run of failures is reported
// once.
std::uint64_t run_round(DiscoveryNode& node, const SocketAddress& internal, PortMapState& state,
                        bool& last_failed, const SsdpSettings& ssdp) {
  const std::optional<PortMapping> held = current_mapping(state);
  Result<PortMapping, PortMapError> result = fail(PortMapError::no_router());
  if (held) {
    // Renewal repeats the request with the same external port and lease, without a new search. If
    // the router refuses or is gone, the full search below takes over.
    auto renewed = add_port_mapping(GatewayService{held->control_url, held->service_type},
                                    held->external_port, internal, held->lease);
    if (renewed) result = *held;
  }
  if (!result) {
    auto gateway = discover_gateway(internal.ip, ssdp);
    result = gateway ? map_with_fallback(*gateway, internal) : fail(gateway.error());
  }
  if (result) {
    const PortMapping& m = *result;
    // A renewed mapping equals the held one, so the message appears only for a new or changed
    // mapping.
    if (!held || *held != m) {
      std::fprintf(stdout, "port mapping: the router forwards port %u to this node\n",
                   static_cast<unsigned>(m.external_port));
      std::fflush(stdout);
    }
    node.configure_inbound(true, m.external_port);
    {
      MutexLock lock(state.mutex);
      state.mapping = m;
    }
    last_failed = false;
    // Renews at half the lease but no sooner than after 60 seconds: a lease of 3,600 gives 1,800
    // and one of 100 gives 60. A mapping without a lease is requested again every 1,800 seconds.
    return m.lease == 0 ? 1'800 : std::max<std::uint64_t>(60, m.lease / 2);
  }
  if (!last_failed) {
    std::fprintf(stderr, "port mapping: none (%s); this node dials out only\n",
                 result.error().fmt().c_str());
  }
  last_failed = true;
  bool had = false;
  {
    MutexLock lock(state.mutex);
    // Noted before the reset, because the inbound port is put back only if a mapping was in force
    // until now.
    had = state.mapping.has_value();
    state.mapping.reset();
  }
  // Without the mapping the external port no longer leads here, so the node goes back to its
  // internal port.
  if (had) node.configure_inbound(true, internal.port);
  return kRetryDelay;
}

}  // namespace portmap

PortMapper::PortMapper(std::shared_ptr<DiscoveryNode> node, SocketAddress internal, SsdpSettings ssdp) {
  try {
    // The thread holds its own copies of the node pointer, the address, the settings and the state
    // pointer, so it does not reach through the PortMapper object.
    thread_ = std::jthread([node, internal, ssdp, state = state_](std::stop_token stop) {
      pthread_setname_np(pthread_self(), "portmap");
      bool last_failed = false;
      while (!stop.stop_requested() && !node->stopping()) {
        const std::uint64_t delay = portmap::run_round(*node, internal, *state, last_failed, ssdp);
        // Woken every 250 ms to notice the node's own stop flag.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(delay);
        for (auto now = std::chrono::steady_clock::now(); !node->stopping() && now < until;
             now = std::chrono::steady_clock::now()) {
          const auto slice = std::min<std::chrono::steady_clock::duration>(
              until - now, std::chrono::milliseconds(250));
          if (wait_for_stop(stop, slice)) break;
        }
      }
      // Runs after the loop for either kind of stop, so no round can add a mapping again once it
      // has been deleted.
      portmap::remove_mapping(*state);
    });
  } catch (const std::system_error&) {
    // Failing to start the thread is not fatal: the object exists without one, and the
    // destructor's joinable test skips the join.
    std::fprintf(stderr, "port mapping: couldn't start its thread\n");
  }
}

PortMapper::~PortMapper() {
  if (thread_.joinable()) {
    // The stop request ends a wait between rounds early. A round already running is not
    // interrupted, so the join can last until its network calls and the final delete request are
    // done.
    thread_.request_stop();
    thread_.join();
  }
}

}  // namespace solvenby
