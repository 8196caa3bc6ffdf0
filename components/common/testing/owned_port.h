// Ports of the servers a test starts. A server of our own binds port 0 and
// says the port it got. A program that can only be told a port (monerod,
// monero-wallet-rpc, litecoind, the local Ethereum node) is started on a
// candidate port, and it is up only once the kernel shows a process of the
// started one's own tree listening on each of its ports and no other
// process listening there too; with tests side by side another program can
// take a candidate before the started one binds it, and the test would
// otherwise talk to a server that isn't its own, or to nothing. The
// harness then starts its program again on new candidates (start_owning).
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace solvenby::port_testing {

// A loopback port that was free a moment ago: only a candidate for a
// program that can't bind port 0 itself, which must then be checked with
// listener() before the test trusts anything on it.
inline int candidate_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// A loopback port bound (not listening) for the object's life: a
// connection to it is refused, and no other program can take it meanwhile.
// For tests of a server that is gone.
//
// Given a port, it holds that one (port() is -1 when it can't), bound with
// SO_REUSEADDR: it takes the port of a server just stopped, whose
// connections may still be in TIME_WAIT, and the server, binding with
// SO_REUSEADDR too, can listen on it again while it is held, so the port
// is nobody else's while the server is down.
class RefusingPort {
 public:
  RefusingPort() : RefusingPort(0, false) {}
  explicit RefusingPort(int port) : RefusingPort(port, true) {}
  ~RefusingPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  RefusingPort(int port, bool reuse) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd_ < 0 || (reuse && ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t len = sizeof a;
    if (port >= 0 && port <= 65535 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }

  int fd_ = -1;
  int port_ = -1;
};

// A /proc file's text; empty when it is gone (a read of the file of a
// process that has just ended fails with ESRCH, where an ifstream throws).
inline std::string proc_text(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// `root` and every process descending from it.
inline std::set<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  if (DIR* d = ::opendir("/proc")) {
    while (const dirent* e = ::readdir(d)) {
      char* end = nullptr;
      const long pid = std::strtol(e->d_name, &end, 10);
      if (end == e->d_name || *end != '\0') continue;
      const std::string stat = proc_text("/proc/" + std::string(e->d_name) + "/stat");
      // pid (comm) state ppid ...: the name may hold spaces and brackets.
      const std::size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 1));
      std::string state;
      long ppid = 0;
      if (rest >> state >> ppid) children.emplace(static_cast<pid_t>(ppid), static_cast<pid_t>(pid));
    }
    ::closedir(d);
  }
  std::set<pid_t> tree{root};
  std::vector<pid_t> todo{root};
  while (!todo.empty()) {
    const pid_t p = todo.back();
    todo.pop_back();
    const auto [from, to] = children.equal_range(p);
    for (auto it = from; it != to; ++it)
      if (tree.insert(it->second).second) todo.push_back(it->second);
  }
  return tree;
}

// The inodes of the sockets listening on TCP `port` (any address, IPv4 or
// IPv6), from the kernel's tables.
inline std::set<unsigned long> listening_sockets(int port) {
  std::set<unsigned long> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream in(proc_text(table));
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      // sl local rem st tx:rx tr:when retransmits uid timeout inode ...
      std::istringstream f(line);
      std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      if (!(f >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        continue;
      const std::size_t colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: listening
      if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port) out.insert(inode);
    }
  }
  return out;
}

// The inodes of the sockets the processes hold open.
inline std::set<unsigned long> sockets_of(const std::set<pid_t>& pids) {
  std::set<unsigned long> out;
  for (const pid_t pid : pids) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) continue;
    while (const dirent* e = ::readdir(d)) {
      char target[128];
      const ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string t(target, static_cast<std::size_t>(n));
      if (t.starts_with("socket:[") && t.ends_with("]")) out.insert(std::strtoul(t.c_str() + 8, nullptr, 10));
    }
    ::closedir(d);
  }
  return out;
}

enum class Listener {
  nobody,   // no process listens on the port
  ours,     // only processes of the started one's tree listen on it
  another,  // some other process listens on it
};

// Who listens on TCP `port`, as seen from the process `root` a test started.
inline Listener listener(int port, pid_t root) {
  const std::set<unsigned long> listening = listening_sockets(port);
  if (listening.empty()) return Listener::nobody;
  const std::set<unsigned long> ours = sockets_of(process_tree(root));
  for (const unsigned long inode : listening)
    if (!ours.contains(inode)) return Listener::another;
  return Listener::ours;
}

enum class Started {
  up,         // it listens on all its ports and ready() held
  taken,      // another process listens on one of its ports
  ended,      // it ended first
  timed_out,  // neither within the limit
};

// Waits until the started process `root` (alive while `running()`) listens
// on every one of `ports` and then `ready()` holds. ready() is asked only
// once the ports are its own, so every answer it reads is the program's.
// An ended program whose port another process holds counts as taken.
inline Started await_listening(pid_t root, const std::vector<int>& ports, const std::function<bool()>& running,
                               const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  bool listening = false;
  for (;;) {
    bool alive = running();
    if (!listening) {
      bool all = true;
      for (const int port : ports) {
        const Listener who = listener(port, root);
        if (who == Listener::another) {
          if (alive) ::poll(nullptr, 0, 200);  // ours may be listening too: look again
          if (listener(port, root) == Listener::another) return Started::taken;
        }
        all = all && who == Listener::ours;
      }
      listening = all && running();
    }
    alive = running();
    if (listening && alive && ready()) return Started::up;
    if (!alive) {
      for (const int port : ports)
        if (listener(port, root) == Listener::another) return Started::taken;
      return Started::ended;
    }
    if (std::chrono::steady_clock::now() >= end) return Started::timed_out;
    ::poll(nullptr, 0, 100);
  }
}

// Starts a program on candidate ports until it owns them: `start(ports)`
// starts it on `count` fresh candidates and gives its process id (0 when it
// could not be started), `running()` says whether it still runs, `ready()`
// whether it answers, and `stop()` ends it before another try. A program
// that lost a port to another process (taken, or ended while `bind_failed()`
// says its log names a port in use) is started again, up to `attempts`
// times. The outcome of the last try; `ports` holds the ports it was given.
struct OwningPlan {
  int count = 1;
  int attempts = 4;
  std::chrono::milliseconds limit = std::chrono::seconds(60);
  std::function<pid_t(const std::vector<int>& ports)> start;
  std::function<bool()> running;
  std::function<bool()> ready;
  std::function<void()> stop;
  std::function<bool()> bind_failed = [] { return false; };
};

inline Started start_owning(const OwningPlan& plan, std::vector<int>& ports) {
  Started last = Started::ended;
  for (int attempt = 0; attempt < plan.attempts; ++attempt) {
    if (attempt > 0) plan.stop();
    ports.clear();
    for (int i = 0; i < plan.count; ++i) {
      int p = candidate_port();
      // Two candidates alike would be one port for two uses.
      while (std::find(ports.begin(), ports.end(), p) != ports.end()) p = candidate_port();
      ports.push_back(p);
    }
    const pid_t pid = plan.start(ports);
    if (pid <= 0) return Started::ended;
    last = await_listening(pid, ports, plan.running, plan.ready, plan.limit);
    if (last == Started::up || last == Started::timed_out) return last;
    if (last == Started::ended && !plan.bind_failed()) return last;
  }
  return last;
}

inline const char* describe(Started s) {
  switch (s) {
    case Started::up: return "up";
    case Started::taken: return "its port was taken by another program on every try";
    case Started::ended: return "it ended";
    case Started::timed_out: return "it was not listening and answering in time";
  }
  return "?";
}

}  // namespace solvenby::port_testing
