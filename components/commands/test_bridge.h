// TestBridge: the command channel over loopback HTTP for the page tests
// (test builds only; the program solvenby_test_bridge runs it).
//
// It listens on 127.0.0.1 (port 0: any free one, reported by port()) and
// answers `POST /ipc/<cmd>` with the reply text {"ok":...} or {"err":...}:
// the body is the arguments' JSON text, or with the header
// "content-type: application/octet-stream" the raw bytes of a picture with
// the headers x-width and x-height. Every request must carry the per-run
// token in "x-solvenby-token", the Host "127.0.0.1:<port>" and either no
// Origin or "http://127.0.0.1:<port>"; any other request is refused (403)
// before anything of it is read as a command. A request head over 16 KiB
// or a body over the envelope's 1 MiB is refused (413); anything that is
// not such a request gets 400 or 404. Bad arguments are answered as the
// window's bridge answers them.
//
// Threads: one accepting thread and one thread per open connection, owned
// by the bridge and joined by stop() or the destructor (which shut the
// sockets down first). One request per connection.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "commands/dispatcher.h"
#include "common/fd.h"
#include "common/mutex.h"
#include "common/result.h"

namespace solvenby::commands {

inline constexpr std::size_t kMaxBridgeHead = 16 * 1024;

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpAnswer {
  int status = 200;
  std::string body;
};

// Reads one request from the front of `data`: the request, none while more
// bytes are needed, or the refusal that answers it.
Result<std::optional<HttpRequest>, HttpAnswer> parse_http_request(std::string_view data);

// The checks of the bridge for a request to `port` with `token`: none when
// it may go on, else the refusal.
std::optional<HttpAnswer> check_bridge_request(const HttpRequest& request, std::uint16_t port,
                                               std::string_view token);

class TestBridge {
 public:
  // Listens on 127.0.0.1:`port`; the failure text when that is not possible.
  static Result<std::unique_ptr<TestBridge>, std::string> start(Dispatcher& dispatcher,
                                                                std::uint16_t port,
                                                                std::string token);
  ~TestBridge() { stop(); }
  TestBridge(const TestBridge&) = delete;
  TestBridge& operator=(const TestBridge&) = delete;

  std::uint16_t port() const { return port_; }
  void stop() EXCLUDES(mutex_);

 private:
  TestBridge(Dispatcher& dispatcher, UniqueFd listener, std::uint16_t port, std::string token);
  // One accepted connection: closed (its fd reset) by its own thread once
  // answered, which marks it done; the accept loop joins done ones.
  struct Connection {
    UniqueFd fd;
    std::jthread thread;
  };

  void accept_loop(std::stop_token stop) EXCLUDES(mutex_);
  void serve(Connection& c, int fd) EXCLUDES(mutex_);
  void answer(int fd);
  // Joins and forgets the connections that are done.
  void reap() EXCLUDES(mutex_);

  Dispatcher& dispatcher_;
  UniqueFd listener_;
  const std::uint16_t port_;
  const std::string token_;
  Mutex mutex_;
  std::list<Connection> connections_ GUARDED_BY(mutex_);
  bool stopped_ GUARDED_BY(mutex_) = false;
  std::jthread acceptor_;  // last: started when the rest is ready
};

}  // namespace solvenby::commands
