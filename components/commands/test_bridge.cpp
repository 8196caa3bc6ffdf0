/*
 * Turns bytes from a loopback socket into command requests and writes each reply back as one HTTP
 * answer. A connection goes from accept_loop to serve to answer, which parses until a request is
 * whole, checks it, invokes the command and blocks on the reply. The mutex guards the connection
 * list and the stopped flag, and an empty fd in the list means that connection is finished.
 * Threads are joined only after the mutex is released, as a serving thread takes it once more to
 * finish.
 */
#include "commands/test_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>

#include "contract/envelope.h"

namespace solvenby::commands {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::unexpected<HttpAnswer> refuse(int status, std::string_view text) {
  return std::unexpected(HttpAnswer{status, std::string(text)});
}

// Equal texts, looked at in full whatever the first difference.
bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Collects the differing bits of each pair: 'a' (0x61) against 'c' (0x63) leaves 0x02 set, and
  // no later equal pair can clear it.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    default: return "Error";
  }
}

void write_answer(int fd, const HttpAnswer& a) {
  const std::string text =
      fmt::format("HTTP/1.1 {} {}\r\ncontent-type: application/json\r\ncontent-length: {}\r\n"
                  "connection: close\r\n\r\n{}",
                  a.status, reason_phrase(a.status), a.body.size(), a.body);
  (void)write_all(fd, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

// The name must be given in lower case. The view points into this request's own strings, so it
// must not outlive them.
std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return std::string_view(v);
  return std::nullopt;
}

// Starts from the first byte on each call and keeps no state, so the caller can append to its
// buffer and call again until it gets a request or a refusal.
Result<std::optional<HttpRequest>, HttpAnswer> parse_http_request(std::string_view data) {
  const std::size_t head_end = data.find("\r\n\r\n");
  if (head_end == std::string_view::npos) {
    if (data.size() > kMaxBridgeHead) return refuse(413, "request head too large");
    return std::optional<HttpRequest>{};
  }
  // The check above sees only heads without an end: with 10,000 bytes held, a read of 8,000 more
  // can bring the end at 17,000, past the limit of 16,384.
  if (head_end > kMaxBridgeHead) return refuse(413, "request head too large");
  std::string_view head = data.substr(0, head_end);
  HttpRequest r;
  const std::size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  // The first and last space bound the target: in "POST /ipc/x HTTP/1.1" they are at 4 and 11, so
  // it is the 6 characters from 5. With a single space both are the same and the line is refused.
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1 || line.substr(sp2 + 1) != "HTTP/1.1")
    return refuse(400, "not an HTTP/1.1 request");
  r.method = std::string(line.substr(0, sp1));
  r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
  while (!rest.empty()) {
    const std::size_t e = rest.find("\r\n");
    const std::string_view h = rest.substr(0, e);
    rest = e == std::string_view::npos ? "" : rest.substr(e + 2);
    const std::size_t colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) return refuse(400, "malformed header");
    std::string name = lower(h.substr(0, colon));
    // With names lowered and unique, header() has one possible answer: "Host" and "host" together
    // are refused rather than the first one winning.
    if (r.header(name)) return refuse(400, "repeated header");
    r.headers.emplace_back(std::move(name), std::string(trim(h.substr(colon + 1))));
  }
  if (r.header("transfer-encoding")) return refuse(400, "chunked bodies are not read");
  std::size_t length = 0;
  if (const auto cl = r.header("content-length")) {
    // The whole value must be digits that fit: "12x" leaves p short of the end, while "-1", an
    // empty value or too large a number sets ec.
    const auto [p, ec] = std::from_chars(cl->data(), cl->data() + cl->size(), length);
    if (ec != std::errc{} || p != cl->data() + cl->size()) return refuse(400, "bad content-length");
  }
  // Comes before the wait for the body, so a request that announces too much is refused from its
  // head alone.
  if (length > contract::kMaxMessageBytes) return refuse(413, "body too large");
  const std::string_view body = data.substr(head_end + 4);
  if (body.size() < length) return std::optional<HttpRequest>{};
  r.body = std::string(body.substr(0, length));
  return std::optional<HttpRequest>(std::move(r));
}

std::optional<HttpAnswer> check_bridge_request(const HttpRequest& r, std::uint16_t port,
                                               std::string_view token) {
  const std::string host = fmt::format("127.0.0.1:{}", port);
  const auto given = r.header("x-solvenby-token");
  if (!given || !same_token(*given, token)) return HttpAnswer{403, "wrong or missing token"};
  // A missing Host compares as an empty optional and is refused too, while a missing Origin passes
  // the next check.
  if (r.header("host") != std::optional<std::string_view>(host)) return HttpAnswer{403, "wrong host"};
  if (const auto origin = r.header("origin"); origin && *origin != "http://" + host)
    return HttpAnswer{403, "wrong origin"};
  // The path is judged before the method: GET / gives 404, GET /ipc/x gives 405.
  if (!r.target.starts_with("/ipc/")) return HttpAnswer{404, "not found"};
  if (r.method != "POST") return HttpAnswer{405, "only POST"};
  return std::nullopt;
}

Result<std::unique_ptr<TestBridge>, std::string> TestBridge::start(Dispatcher& dispatcher,
                                                                   std::uint16_t port,
                                                                   std::string token) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(fmt::format("socket: {}", std::strerror(errno)));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 64) != 0)
    return fail(fmt::format("listen on 127.0.0.1:{}: {}", port, std::strerror(errno)));
  // For port 0 the system picks the number, which is read back here because the Host and Origin
  // checks compare with the real port, not the one asked for.
  socklen_t len = sizeof addr;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  return std::unique_ptr<TestBridge>(
      new TestBridge(dispatcher, std::move(fd), ntohs(addr.sin_port), std::move(token)));
}

TestBridge::TestBridge(Dispatcher& dispatcher, UniqueFd listener, std::uint16_t port,
                       std::string token)
    : dispatcher_(dispatcher), listener_(std::move(listener)), port_(port), token_(std::move(token)),
      acceptor_([this](std::stop_token stop) { accept_loop(stop); }) {}

void TestBridge::stop() {
  std::list<Connection> connections;
  {
    MutexLock lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);  // wakes the blocked accept
    // Only connections still open: a done one's fd number may belong to
    // something else by now.
    for (Connection& c : connections_)
      if (c.fd) ::shutdown(c.fd.get(), SHUT_RDWR);
    // Moving a list keeps its nodes in place, so each thread's reference to its Connection stays
    // valid while it is joined from here.
    connections = std::move(connections_);
  }
  acceptor_.request_stop();
  if (acceptor_.joinable()) acceptor_.join();
  for (Connection& c : connections)
    if (c.thread.joinable()) c.thread.join();
}

void TestBridge::reap() {
  std::list<Connection> done;
  {
    MutexLock lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      // Saved first, as splice moves the node into done, where stepping on from it would leave
      // connections_.
      auto next = std::next(it);
      if (!it->fd) done.splice(done.end(), connections_, it);
      it = next;
    }
  }
  // Each done thread has let go of the lock and is ending.
  for (Connection& c : done)
    if (c.thread.joinable()) c.thread.join();
}

void TestBridge::accept_loop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      {
        MutexLock lock(mutex_);
        if (stopped_) return;  // the listener was shut down
      }
      // A connection that failed before it was taken, or no descriptors or
      // memory for the moment: the bridge goes on accepting, as a loop that
      // ended here would leave every later request waiting in the backlog.
      reap();
      // A lasting failure is retried at most about 50 times a second instead of in a busy loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    reap();
    MutexLock lock(mutex_);
    // stop() may have run between accept4 and the lock. It has already taken the list, so a
    // connection added now would be neither shut down nor joined by it.
    if (stopped_) {
      ::close(fd);
      return;
    }
    Connection& c = connections_.emplace_back();
    c.fd = UniqueFd(fd);
    // The lock is held until the thread is assigned, so even a request answered at once cannot
    // mark its connection done before c.thread is set.
    c.thread = std::jthread([this, &c, fd] { serve(c, fd); });
  }
}

// `fd` is c.fd's number, read here without the lock.
void TestBridge::serve(Connection& c, int fd) {
  answer(fd);
  // One request per connection: the peer sees the end of the answer, and the
  // descriptor is let go at once.
  MutexLock lock(mutex_);
  ::shutdown(fd, SHUT_RDWR);
  // Marks the connection as done, so it comes last. Under the lock, stop() finds either an open
  // descriptor or none, never a number already given back.
  c.fd.reset();
}

void TestBridge::answer(int fd) {
  std::string data;
  char buf[16 * 1024];
  Result<std::optional<HttpRequest>, HttpAnswer> parsed = std::optional<HttpRequest>{};
  for (;;) {
    parsed = parse_http_request(data);
    if (!parsed || *parsed) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.append(buf, static_cast<std::size_t>(n));
  }
  if (!parsed) {
    write_answer(fd, parsed.error());
    return;
  }
  const HttpRequest& r = **parsed;
  if (const auto refused = check_bridge_request(r, port_, token_)) {
    // Said on stderr too: the page only sees a status, and a test that
    // fails on it should name what was refused and why.
    fmt::print(stderr, "test bridge: refused {} {} ({}): {}\n", r.method, r.target, refused->status,
               refused->body);
    write_answer(fd, *refused);
    return;
  }
  // Drops the 5 characters of "/ipc/", which check_bridge_request has made sure are there.
  std::string name = r.target.substr(5);
  Result<contract::Payload, std::string> payload =
      r.header("content-type") == std::optional<std::string_view>("application/octet-stream")
          ? contract::read_picture(
                Bytes(r.body.begin(), r.body.end()),
                {{"x-width", std::string(r.header("x-width").value_or(""))},
                 {"x-height", std::string(r.header("x-height").value_or(""))}})
          : contract::read_arguments(r.body);
  // Shared: the pool thread may still be inside set_value when get returns.
  auto promise = std::make_shared<std::promise<contract::Reply>>();
  std::future<contract::Reply> reply = promise->get_future();
  Responder responder([promise](contract::Reply rep) { promise->set_value(std::move(rep)); });
  if (!payload) {
    responder.send(contract::Reply::failure(payload.error()));
  } else {
    CommandRequest request{std::move(name), std::move(*payload), 1, std::move(responder)};
    if (!dispatcher_.invoke(request))
      request.responder.send(contract::Reply::failure(not_found(request.name)));
  }
  // Waits until the reply is sent. A failure reply also goes out with status 200 and the error in
  // its text; the other statuses mean the request was refused before it was read as a command.
  write_answer(fd, HttpAnswer{200, reply.get().bridge_text()});
}

}  // namespace solvenby::commands
