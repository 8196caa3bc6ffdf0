// Runs a parent-chain daemon for an interop test: finds its program, starts it
// on loopback with a temporary data folder, speaks JSON over HTTP to it and
// stops it (SIGTERM, then SIGKILL after a bounded wait) when the Daemon goes
// out of scope; it dies with the test's process however that ends. Every wait is bounded; failures carry the daemon's log tail.
// A daemon is up once it listens on its ports itself and answers there
// (common/testing/owned_port.h): one that lost a port to another program is
// started again on new ones.
// A missing daemon fails the test under CI and skips it elsewhere
// (common/testing/outside_program.h).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/testing/child_process.h"
#include "common/testing/eventually.h"
#include "common/testing/outside_program.h"
#include "common/testing/owned_port.h"

extern char** environ;

namespace daemon_harness {

using Json = nlohmann::json;
namespace port_testing = solvenby::port_testing;

// The program's path from PATH (and the usual system folders), or nothing.
inline std::optional<std::string> find_program(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/bin:/usr/sbin:/usr/local/bin";
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    std::string full = dir + "/" + name;
    if (::access(full.c_str(), X_OK) == 0) return full;
  }
  return std::nullopt;
}

struct HttpReply {
  int status = 0;
  std::string body;
  std::string error;  // set when no reply could be had
};

// One POST over a fresh loopback connection, bounded by `timeout`.
inline HttpReply http_post(int port, const std::string& path, const std::string& body,
                           const std::string& auth_b64 = {},
                           std::chrono::seconds timeout = std::chrono::seconds(30)) {
  HttpReply out;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    out.error = "socket";
    return out;
  }
  timeval tv{static_cast<time_t>(timeout.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    out.error = "connect refused";
    return out;
  }
  std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                    "Content-Type: application/json\r\nConnection: close\r\n" +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (!auth_b64.empty()) req += "Authorization: Basic " + auth_b64 + "\r\n";
  req += "\r\n" + body;
  std::size_t sent = 0;
  while (sent < req.size()) {
    ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      out.error = "send failed";
      return out;
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) {
      ::close(fd);
      out.error = "receive failed or timed out";
      return out;
    }
    if (n == 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::size_t head_end = reply.find("\r\n\r\n");
  if (reply.rfind("HTTP/1.", 0) != 0 || head_end == std::string::npos) {
    out.error = "not an HTTP reply";
    return out;
  }
  out.status = std::atoi(reply.c_str() + 9);
  out.body = reply.substr(head_end + 4);
  // Replies without Content-Length may come chunked; the daemons used here
  // send a plain body on a closing connection.
  return out;
}

inline std::string base64(const std::string& s) {
  std::string out(sodium_base64_encoded_len(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()),
                    s.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The "result" of a JSON-RPC reply, or nothing with `last_error` set: no
// reply, a body that is not JSON, or an "error" member that is not null
// (litecoind sends null, monerod leaves it out).
inline std::optional<Json> rpc_result(const HttpReply& reply, std::string& last_error) {
  if (!reply.error.empty()) {
    last_error = reply.error;
    return std::nullopt;
  }
  Json j = Json::parse(reply.body, nullptr, false);
  if (j.is_discarded()) {
    last_error = "HTTP " + std::to_string(reply.status) + ": " + reply.body;
    return std::nullopt;
  }
  if (j.contains("error") && !j["error"].is_null()) {
    last_error = j["error"].dump();
    return std::nullopt;
  }
  return j["result"];
}

class Daemon {
 public:
  Daemon() = default;
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  ~Daemon() { stop(); }

  // Makes the temporary folder; the program's arguments may then name dir().
  bool make_dir() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string tmpl = ((ec ? std::filesystem::path("/tmp") : base) / "slvb-interop-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return false;
    dir_ = tmpl;
    return true;
  }
  const std::string& dir() const { return dir_; }

  // Copies the files under `from` into dir() (made first), keeping their
  // folders; false when any could not be copied.
  bool copy_in(const std::string& from) {
    std::error_code ec;
    std::filesystem::copy(from, dir_, std::filesystem::copy_options::recursive, ec);
    return !ec;
  }

  // Copies the folder's files but the logs to `to`, which must not exist
  // yet; the error's text, empty when it worked.
  std::string copy_out(const std::string& to) const {
    std::error_code ec;
    std::filesystem::create_directories(to, ec);
    for (const auto& e : std::filesystem::directory_iterator(dir_, ec)) {
      if (e.path().filename().string().ends_with(".log")) continue;
      std::filesystem::copy(e.path(), std::filesystem::path(to) / e.path().filename(),
                            std::filesystem::copy_options::recursive, ec);
      if (ec) break;
    }
    return ec ? ec.message() : std::string{};
  }

  // Waits up to `limit` for the process to end by itself; false when it
  // is still running then.
  bool wait_exit(std::chrono::seconds limit) {
    solvenby::common_testing::eventually([&] { return !running(); }, limit);
    return !running();
  }

  // Starts `program` with `args`, its output going to dir()/console.log, in
  // a process group that dies with the test (common/testing/child_process.h).
  // With `home_in_dir`, the program's HOME is dir(), for programs that write
  // under the home whatever data folder they are given.
  bool start(const std::string& program, const std::vector<std::string>& args,
             bool home_in_dir = false) {
    using solvenby::process_testing::ChildPlan;
    using solvenby::process_testing::environment_with;
    ChildPlan plan{
        .argv = {program},
        .env = home_in_dir ? std::optional(environment_with({}, {"HOME=" + dir_})) : std::nullopt,
        .files = {ChildPlan::Open{1, dir_ + "/console.log", O_WRONLY | O_CREAT | O_TRUNC, 0600},
                  ChildPlan::Dup{1, 2}, ChildPlan::Open{0, "/dev/null", O_RDONLY}}};
    plan.argv.insert(plan.argv.end(), args.begin(), args.end());
    child_ = solvenby::process_testing::TiedChild(plan);
    return child_.pid() > 0;
  }

  // False once the process has ended (and reaps it).
  bool running() { return child_.running(); }
  pid_t pid() const { return child_.pid(); }

  // The last `n` bytes of the console log and of any other log named.
  std::string log_tail(const std::string& extra_log = {}, std::size_t n = 3000) const {
    std::string out;
    for (const std::string& f : {dir_ + "/console.log", extra_log}) {
      if (f.empty()) continue;
      std::ifstream in(f);
      std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (s.size() > n) s = s.substr(s.size() - n);
      out += "--- " + f + " ---\n" + s + "\n";
    }
    return out;
  }

  // SIGTERM, up to 30 s for a clean exit, then SIGKILL to its group; the
  // folder stays, for a start again.
  void end_process() { (void)child_.stop(SIGTERM, std::chrono::seconds(30)); }

  // SIGTERM, up to 30 s for a clean exit, then SIGKILL to its group;
  // removes the folder.
  void stop() {
    (void)child_.stop(SIGTERM, std::chrono::seconds(30));
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      dir_.clear();
    }
  }

 private:
  solvenby::process_testing::TiedChild child_;
  std::string dir_;
};

// Debian's litecoind on regtest for interop tests: started on loopback with
// the common flags and the caller's own on ports of its own, its RPC polled
// with a deadline until it answers (or the process ends), stopped with the
// object. It takes no peers unless listen_for_peers() was called before
// start().
class Litecoind {
 public:
  std::string start_error;
  std::string last_error;

  // Has the node take peer connections on a loopback port too (no outbound
  // ones); read p2p_port() once it is up.
  void listen_for_peers() { peers_ = true; }
  int p2p_port() const { return p2p_port_; }

  // Starts the daemon on its RPC port, and its peer port when it takes
  // peers; it is up once it listens on them itself and its RPC answers.
  bool start(const std::string& program, const std::vector<std::string>& extra_args) {
    start_error.clear();
    std::vector<int> ports;
    const port_testing::Started s = port_testing::start_owning(
        {.count = peers_ ? 2 : 1,
         .limit = std::chrono::seconds(60),
         .start = [&](const std::vector<int>& p) -> pid_t {
           port_ = p[0];
           p2p_port_ = peers_ ? p[1] : 0;
           return launch(program, extra_args) ? d_.pid() : 0;
         },
         .running = [&] { return d_.running(); },
         .ready = [&] {
           auto r = call("getblockchaininfo", Json::array());
           return r && r->is_object();
         },
         .stop = [&] { d_.stop(); },
         .bind_failed = [&] {
           const std::string l = logs();
           return l.find("Unable to start HTTP server") != std::string::npos ||
                  l.find("Unable to bind") != std::string::npos;
         }},
        ports);
    if (s == port_testing::Started::up) return true;
    return start_error.empty() ? fail(std::string("litecoind: ") + port_testing::describe(s) + "\n" + logs())
                               : false;
  }

  // The node stopped as a restart stops it (its chain kept), or started
  // again on the same folder, ports and arguments: up once it listens on
  // its ports itself again and its RPC answers. A port another program took
  // meanwhile fails the start, never a test talking to a stranger.
  void stop_keeping() { d_.end_process(); }
  bool start_again() {
    start_error.clear();
    if (!d_.start(program_, args_, /*home_in_dir=*/true)) return fail("could not start litecoind again");
    std::vector<int> ports{port_};
    if (p2p_port_ != 0) ports.push_back(p2p_port_);
    const port_testing::Started s = port_testing::await_listening(
        d_.pid(), ports, [&] { return d_.running(); },
        [&] {
          auto r = call("getblockchaininfo", Json::array());
          return r && r->is_object();
        },
        std::chrono::seconds(60));
    if (s == port_testing::Started::up) return true;
    return fail(std::string("litecoind again: ") + port_testing::describe(s) + "\n" + logs());
  }

  // The result, or nothing with last_error set (an RPC error or no reply).
  std::optional<Json> call(const std::string& method, const Json& params) {
    Json req{{"jsonrpc", "1.0"}, {"id", "t"}, {"method", method}, {"params", params}};
    return rpc_result(http_post(port_, "/", req.dump(), auth_), last_error);
  }

  // The whole HTTP reply to a JSON-RPC request, for tests of reply parsers.
  HttpReply call_reply(const std::string& method, const Json& params) {
    Json req{{"jsonrpc", "1.0"}, {"id", "t"}, {"method", method}, {"params", params}};
    return http_post(port_, "/", req.dump(), auth_);
  }

  std::string logs() const { return d_.log_tail(d_.dir() + "/regtest/debug.log"); }
  // The RPC port on 127.0.0.1 and the "user:password" it takes.
  int rpc_port() const { return port_; }
  static constexpr std::string_view kRpcCredentials = "slvb:interop";

 private:
  // Starts the process on port_ (and p2p_port_ when not 0).
  bool launch(const std::string& program, const std::vector<std::string>& extra_args) {
    if (!d_.make_dir()) return fail("no temporary folder");
    auth_ = base64("slvb:interop");
    std::vector<std::string> args{"-regtest",
                                  "-server",
                                  p2p_port_ != 0 ? "-listen=1" : "-listen=0",
                                  "-dnsseed=0",
                                  "-connect=0",
                                  "-upnp=0",
                                  "-printtoconsole=0",
                                  "-datadir=" + d_.dir(),
                                  "-rpcbind=127.0.0.1",
                                  "-rpcallowip=127.0.0.1",
                                  "-rpcport=" + std::to_string(port_),
                                  "-rpcuser=slvb",
                                  "-rpcpassword=interop"};
    if (p2p_port_ != 0) args.push_back("-bind=127.0.0.1:" + std::to_string(p2p_port_));
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    // Debian's litecoind is a script that makes ~/.litecoin with a
    // litecoin.conf and a DB_CONFIG before it starts the daemon, -datadir or
    // not: its home is the node's own folder.
    program_ = program;
    args_ = args;
    return d_.start(program, args, /*home_in_dir=*/true) || fail("could not start litecoind");
  }

 protected:
  bool fail(std::string why) {
    start_error = std::move(why);
    return false;
  }

 private:
  Daemon d_;
  int port_ = 0;
  int p2p_port_ = 0;
  bool peers_ = false;
  std::string auth_;
  std::string program_;
  std::vector<std::string> args_;
};

// Debian's monerod on regtest for interop tests: started on loopback with
// `--regtest --offline --fixed-difficulty 1` in a temporary folder, its RPC
// polled with a deadline until get_info answers (or the process ends),
// stopped by pid with the object.
// Monero's daemon and wallet can take long to answer on a busy machine
// (blocks mined with RandomX, a wallet's refresh before a transfer): each
// of their calls may take up to three minutes.
inline constexpr std::chrono::seconds kMoneroCallLimit{180};

class Monerod {
 public:
  // A valid main-network address (regtest uses the main network's prefixes),
  // for block templates and generateblocks.
  static constexpr const char* kAddress =
      "44AFFq5kSiGBoZ4NMDwYtN18obc8AemS33DBLWs3H7otXft3XjrpDtQGv7SqSsaBYBb98uNbr2VBBEt7f2wfn3RVGQBEP3"
      "A";

  std::string start_error;
  std::string last_error;

  // Before start(): the node takes a peer instead of running offline. It
  // listens for peers on a loopback port of its own (p2p_port() once it is
  // up) and connects only to the loopback peer at `peer_p2p_port` (no seed
  // nodes, no DNS, no update checks); with 0 it connects to no one and only
  // takes the peers that come.
  void link(int peer_p2p_port) {
    linked_ = true;
    peer_p2p_ = peer_p2p_port;
  }
  int p2p_port() const { return p2p_; }

  // Starts the daemon; it is up once it listens on its RPC port (and its
  // peer port when linked) itself and get_info answers there.
  bool start(const std::string& program) {
    start_error.clear();
    std::vector<int> ports;
    const port_testing::Started s = port_testing::start_owning(
        {.count = linked_ ? 2 : 1,
         .limit = std::chrono::seconds(60),
         .start = [&](const std::vector<int>& p) -> pid_t {
           port_ = p[0];
           // An offline daemon takes a peer port it never listens on.
           p2p_ = linked_ ? p[1] : port_testing::candidate_port();
           return launch(program) ? d_.pid() : 0;
         },
         .running = [&] { return d_.running(); },
         .ready = [&] {
           auto r = call("get_info", Json::object());
           return r && (*r)["status"] == "OK";
         },
         .stop = [&] { d_.stop(); },
         .bind_failed = [&] { return logs().find("Failed to bind") != std::string::npos; }},
        ports);
    if (s == port_testing::Started::up) return true;
    return start_error.empty() ? fail(std::string("monerod: ") + port_testing::describe(s) + "\n" + logs()) : false;
  }

  // Before start(): the daemon starts on a copy of a data folder kept by
  // stop_keeping(), so its chain is there at once.
  void from_copy(std::string data_dir) { copy_from_ = std::move(data_dir); }

  // Stops the daemon through its RPC, waits for it to end and copies its
  // data folder (without logs) to `to`, which must not exist yet.
  bool stop_keeping(const std::string& to) {
    if (!route("/stop_daemon", Json::object())) return fail("stop_daemon: " + last_error);
    if (!d_.wait_exit(std::chrono::seconds(180))) return fail("monerod did not stop within 180 s\n" + logs());
    if (const std::string why = d_.copy_out(to); !why.empty()) return fail("copying the data folder: " + why);
    return true;
  }

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // A JSON-RPC call through "/json_rpc": the result, or nothing with
  // last_error set.
  std::optional<Json> call(const std::string& method, const Json& params) {
    Json req{{"jsonrpc", "2.0"}, {"id", "0"}, {"method", method}, {"params", params}};
    return rpc_result(http_post(port_, "/json_rpc", req.dump(), {}, kMoneroCallLimit), last_error);
  }

  // A plain JSON route ("/get_height", "/get_transactions", ...): the body
  // as JSON, or nothing with last_error set.
  std::optional<Json> route(const std::string& path, const Json& body) {
    HttpReply r = http_post(port_, path, body.dump(), {}, kMoneroCallLimit);
    if (!r.error.empty()) {
      last_error = r.error;
      return std::nullopt;
    }
    Json j = Json::parse(r.body, nullptr, false);
    if (j.is_discarded()) {
      last_error = "HTTP " + std::to_string(r.status) + ": " + r.body;
      return std::nullopt;
    }
    return j;
  }

  // Mines `n` blocks to kAddress.
  bool generate(int n) {
    return call("generateblocks", Json{{"amount_of_blocks", n}, {"wallet_address", kAddress}})
        .has_value();
  }

  // Whether the transaction `tx` (hex id) is in a block of the daemon's.
  bool mined(const std::string& tx) {
    auto r = route("/get_transactions", Json{{"txs_hashes", Json::array({tx})}});
    return r && r->contains("txs") && (*r)["txs"].is_array() && (*r)["txs"].size() == 1 &&
           (*r)["txs"][0].is_object() && !(*r)["txs"][0].value("in_pool", true);
  }

  // Mines one block holding the transaction `tx` (hex id) at the next
  // height. A block mined the moment a payment reached the pool can leave
  // it out; such a block is popped again and mining tried once more, until
  // the payment is in or `limit` passes.
  bool mine_holding(const std::string& tx, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return solvenby::common_testing::eventually(
        [&] {
          if (!generate(1)) return false;
          if (mined(tx)) return true;
          (void)route("/pop_blocks", Json{{"nblocks", 1}});
          ::poll(nullptr, 0, 500);
          return false;
        },
        limit);
  }

  std::string logs() const { return d_.log_tail(d_.dir() + "/monerod.log"); }

 private:
  // Starts the process on port_ and p2p_.
  bool launch(const std::string& program) {
    if (!d_.make_dir()) return fail("no temporary folder");
    if (!copy_from_.empty() && !d_.copy_in(copy_from_)) return fail("could not copy " + copy_from_);
    const int p2p = p2p_;
    std::vector<std::string> args{
        "--regtest", "--fixed-difficulty", "1", "--data-dir", d_.dir(),
        "--rpc-bind-ip", "127.0.0.1", "--rpc-bind-port", std::to_string(port_),
        "--p2p-bind-ip", "127.0.0.1", "--p2p-bind-port", std::to_string(p2p), "--no-zmq",
        "--no-igd", "--non-interactive", "--log-file", d_.dir() + "/monerod.log"};
    // Regtest deletes its chain at start unless told to keep it.
    if (!copy_from_.empty()) args.push_back("--keep-fakechain");
    if (!linked_) {
      args.push_back("--offline");
    } else {
      // A node that dials no one has a port that refuses as its only peer.
      const int peer = peer_p2p_ != 0 ? peer_p2p_ : nowhere_.port();
      args.insert(args.end(), {"--add-exclusive-node", "127.0.0.1:" + std::to_string(peer),
                               "--allow-local-ip", "--disable-dns-checkpoints", "--check-updates",
                               "disabled"});
    }
    return d_.start(program, args) || fail("could not start monerod");
  }

  bool fail(std::string why) {
    start_error = std::move(why);
    return false;
  }

  Daemon d_;
  int port_ = 0;
  int p2p_ = 0, peer_p2p_ = 0;
  bool linked_ = false;
  port_testing::RefusingPort nowhere_;
  std::string copy_from_;
};

// monero-wallet-rpc against a regtest monerod: payments and restored wallets.
class WalletRpc {
 public:
  // Before start(): the wallet folder starts as a copy of `wallet_dir`
  // (wallets kept by keep_wallets()).
  void from_copy(std::string wallet_dir) { copy_from_ = std::move(wallet_dir); }

  // Copies the wallet folder's wallet files (not the logs) to `to`, which
  // must not exist yet; the wallets should be closed first (close_wallet
  // writes them).
  bool keep_wallets(const std::string& to) {
    return d_.copy_out(to).empty();
  }

  // Starts the wallet against the daemon on `daemon_port`; it is up once it
  // listens on its port itself and answers there. It has no wallet open
  // yet: caught_up() tells when an opened one can pay.
  bool start(const std::string& program, int daemon_port) {
    std::vector<int> ports;
    const port_testing::Started s = port_testing::start_owning(
        {.count = 1,
         .limit = std::chrono::seconds(60),
         .start = [&](const std::vector<int>& p) -> pid_t {
           port_ = p[0];
           return launch(program, daemon_port) ? d_.pid() : 0;
         },
         .running = [&] { return d_.running(); },
         .ready = [&] { return call("get_version", Json::object()).has_value(); },
         .stop = [&] { d_.stop(); },
         .bind_failed = [&] { return logs().find("Failed to bind") != std::string::npos; }},
        ports);
    if (s != port_testing::Started::up) last_error = std::string("monero-wallet-rpc: ") + port_testing::describe(s);
    return s == port_testing::Started::up;
  }

  // Waits up to `limit` until the open wallet reaches its daemon and has
  // read the whole of its chain: its refresh worked and its height is the
  // daemon's. A wallet that only answers on its port may still fail a
  // payment with "no connection to daemon".
  bool caught_up(Monerod& daemon, std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::string why = "no refresh yet";
    const bool done = solvenby::common_testing::eventually(
        [&] {
          const auto tip = daemon.route("/get_height", Json::object());
          if (!call("refresh", Json::object())) {
            why = "refresh: " + last_error;
          } else if (const auto h = call("get_height", Json::object()); !h || !tip) {
            why = "the heights: " + (tip ? last_error : daemon.last_error);
          } else if ((*h)["height"] != (*tip)["height"]) {
            why = "the wallet at " + (*h)["height"].dump() + " of " + (*tip)["height"].dump();
          } else {
            return true;
          }
          ::poll(nullptr, 0, 250);
          return false;
        },
        limit);
    if (!done) last_error = "the wallet did not catch up with its daemon: " + why;
    return done;
  }

  std::optional<Json> call(const std::string& method, const Json& params) {
    Json req{{"jsonrpc", "2.0"}, {"id", "0"}, {"method", method}, {"params", params}};
    return rpc_result(http_post(port_, "/json_rpc", req.dump(), {}, kMoneroCallLimit),
                      last_error);
  }
  std::string logs() const { return d_.log_tail(d_.dir() + "/wallet.log"); }

  // A "transfer" call with `params`, asked for again when it fails: its
  // result, or nothing with last_error set. On a busy machine the wallet's
  // own call to the daemon can time out after the daemon took the payment;
  // the wallet then still counts its inputs as unspent, and every new try
  // spending them is refused as a double spend. So a failed try counts as
  // paid when the daemon's pool gained a transaction meanwhile (the result
  // then holds only its "tx_hash"), and before the next try the wallet
  // checks its outputs' key images against the daemon, pool included.
  std::optional<Json> transfer(Monerod& daemon, const Json& params) {
    auto pool = [&] {
      std::vector<std::string> hashes;
      if (auto r = daemon.route("/get_transaction_pool_hashes", Json::object());
          r && r->contains("tx_hashes") && (*r)["tx_hashes"].is_array())
        for (const Json& h : (*r)["tx_hashes"])
          if (h.is_string()) hashes.push_back(h.get<std::string>());
      std::sort(hashes.begin(), hashes.end());
      return hashes;
    };
    for (int attempt = 0; attempt < 4; ++attempt) {
      const std::vector<std::string> before = pool();
      // Asked of a wallet that has its daemon's whole chain: one that has
      // not reached its daemon yet refuses with "no connection to daemon".
      (void)caught_up(daemon);
      if (auto done = call("transfer", params)) return done;
      const std::string why = last_error;
      // The daemon may still be taking it in when the wallet gave up.
      std::vector<std::string> gained;
      (void)solvenby::common_testing::eventually(
          [&] {
            const std::vector<std::string> after = pool();
            gained.clear();
            std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                                std::back_inserter(gained));
            return !gained.empty();
          },
          std::chrono::seconds(3));
      (void)call("rescan_spent", Json::object());
      if (gained.size() == 1) return Json{{"tx_hash", gained.front()}};
      // A wallet that couldn't reach the daemon at all ("Failed to get
      // height", the daemon busy mining under a loaded machine) tries again
      // once it has caught up with the daemon, at the top of the loop.
      last_error = why;
    }
    return std::nullopt;
  }
  bool pay(Monerod& daemon, const Json& destinations) {
    return transfer(daemon, Json{{"destinations", destinations}}).has_value();
  }

  std::string last_error;

 private:
  // Starts the process on port_.
  bool launch(const std::string& program, int daemon_port) {
    if (!d_.make_dir()) return false;
    if (!copy_from_.empty() && !d_.copy_in(copy_from_)) return false;
    return d_.start(program, {"--daemon-address", "127.0.0.1:" + std::to_string(daemon_port),
                              "--trusted-daemon", "--rpc-bind-ip", "127.0.0.1", "--rpc-bind-port",
                              std::to_string(port_), "--disable-rpc-login", "--wallet-dir", d_.dir(),
                              "--log-file", d_.dir() + "/wallet.log", "--non-interactive"});
  }

  Daemon d_;
  int port_ = 0;
  std::string copy_from_;
};

}  // namespace daemon_harness
