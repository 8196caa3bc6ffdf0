// A local Ethereum node for interop tests: the pinned hardhat 2 from
// build/npm-eth (or $SOLVENBY_ETH_NPM_DIR) with Sepolia's chain id on a
// loopback port, started in its package folder (hardhat runs only from its
// own install) and stopped with the object (SIGTERM, then SIGKILL after a
// bounded wait). Blocks are mined as transactions arrive; its twenty
// unlocked accounts come from the development mnemonic. The test token
// (tests/data/TestUsdc.sol, compiled by the pinned solc) can be placed at
// the USDC address. Every wait is bounded.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/owned_port.h"
#include "consensus/testing/daemon_harness.h"
#include "eth/payment.h"
#include "eth/rpc_values.h"
#include "http/http_client.h"

namespace solvenby::eth::testing {

struct LocalReply {
  long status = 0;
  std::string body;
  bool ok = false;  // an answer came
};

// One POST of a JSON body to a loopback URL through the project's HTTP
// client (which reads the node's chunked answers), within 30 s.
inline LocalReply post_local(const std::string& url, const std::string& body) {
  static const http::HttpClient client;
  http::RequestOptions o;
  o.timeout = std::chrono::seconds(30);
  o.max_body = 16 * 1024 * 1024;
  o.plain_http = http::PlainHttp::local_host;
  const auto r = client.post(url, as_bytes(body), "application/json", o);
  if (!r) return {};
  return LocalReply{r->status, std::string(r->body.begin(), r->body.end()), true};
}

inline std::string eth_npm_dir() {
  const char* v = std::getenv("SOLVENBY_ETH_NPM_DIR");
  if (v != nullptr && *v != '\0') return v;
  return std::string(SOLVENBY_SOURCE_DIR) + "/build/npm-eth";
}

inline std::string eth_tools_script() {
  return std::string(SOLVENBY_SOURCE_DIR) + "/components/eth/tests/data/eth_tools.js";
}

inline std::optional<std::string> node_program() {
  const char* v = std::getenv("SOLVENBY_NODE");
  if (v != nullptr && *v != '\0') return std::string(v);
  return daemon_harness::find_program("node");
}

inline bool hardhat_available() {
  return node_program().has_value() &&
         std::filesystem::exists(eth_npm_dir() + "/node_modules/hardhat/package.json") &&
         std::filesystem::exists(eth_npm_dir() + "/hardhat.config.js");
}

// Runs one eth_tools.js mode with `input` on its standard input; its
// standard output, or nothing when it failed.
inline std::optional<std::string> run_eth_tools(const std::string& mode, const std::string& input) {
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::string in_path = dir + "/eth_tools_in_" + std::to_string(::getpid()) + ".txt";
  {
    std::FILE* f = std::fopen(in_path.c_str(), "wb");
    if (f == nullptr) return std::nullopt;
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  const std::string cmd = "NODE_PATH='" + eth_npm_dir() + "/node_modules' '" + *node_program() +
                          "' '" + eth_tools_script() + "' " + mode + " < '" + in_path + "'";
  std::FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  const int rc = ::pclose(pipe);
  std::filesystem::remove(in_path);
  if (rc != 0) return std::nullopt;
  return out;
}

class HardhatNode {
 public:
  std::string error;

  // Starts the node; it is up once it listens on its port itself and
  // answers there. One that lost its port to another program is started
  // again on a new one.
  bool start() {
    error.clear();
    std::vector<int> ports;
    const port_testing::Started s = port_testing::start_owning(
        {.count = 1,
         .limit = std::chrono::seconds(90),
         .start = [&](const std::vector<int>& p) -> pid_t {
           port_ = p[0];
           return launch() ? d_.pid() : 0;
         },
         .running = [&] { return d_.running(); },
         .ready = [&] { return call("eth_chainId", rpc::Json::array()).has_value(); },
         .stop = [&] { d_.stop(); },
         .bind_failed = [&] { return d_.log_tail().find("EADDRINUSE") != std::string::npos; }},
        ports);
    if (s == port_testing::Started::up) return true;
    return error.empty() ? fail(std::string("hardhat: ") + port_testing::describe(s) + "\n" + d_.log_tail()) : false;
  }

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The result, or nothing with last_error set.
  std::optional<rpc::Json> call(const std::string& method, const rpc::Json& params) {
    const rpc::Json req{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
    const LocalReply r = post_local(url(), req.dump());
    if (!r.ok) {
      last_error = "no answer";
      return std::nullopt;
    }
    daemon_harness::HttpReply reply;
    reply.status = static_cast<int>(r.status);
    reply.body = r.body;
    return daemon_harness::rpc_result(reply, last_error);
  }

  // The first of the node's unlocked accounts, lower-case 0x-hex.
  std::string account(std::size_t i) {
    const auto accounts = call("eth_accounts", rpc::Json::array());
    if (!accounts || accounts->size() <= i) return {};
    std::string a = (*accounts)[i];
    for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return a;
  }

  // A transaction from an unlocked account, mined at once; its hash.
  std::optional<std::string> send(const rpc::Json& tx) {
    const auto hash = call("eth_sendTransaction", rpc::Json::array({tx}));
    if (!hash || !hash->is_string()) return std::nullopt;
    return hash->get<std::string>();
  }

  // Places the compiled test token at the USDC address.
  bool place_usdc() {
    const auto code = run_eth_tools("compile", "");
    if (!code) return fail("the test token did not compile");
    std::string c = *code;
    while (!c.empty() && (c.back() == '\n' || c.back() == '\r')) c.pop_back();
    return call("hardhat_setCode", rpc::Json::array({rpc::hex_0x(kUsdcContract.bytes), c}))
               .has_value() ||
           fail("hardhat_setCode failed: " + last_error);
  }

  // mint(to, amount) on the token, from the first account.
  std::optional<std::string> mint_usdc(const EthAddress& to, std::uint64_t amount) {
    Bytes data{0x40, 0xc1, 0x0f, 0x19};
    data.resize(4 + 12, 0);
    append(data, to.bytes);
    data.resize(4 + 32 + 24, 0);
    for (int s = 56; s >= 0; s -= 8) data.push_back(static_cast<std::uint8_t>(amount >> s));
    return send(rpc::Json{{"from", account(0)},
                          {"to", rpc::hex_0x(kUsdcContract.bytes)},
                          {"data", rpc::hex_0x(data)}});
  }

  std::string logs() const { return d_.log_tail(); }

  std::string last_error;

 private:
  // Starts the process on port_.
  bool launch() {
    if (!d_.make_dir()) return fail("no temporary folder");
    ::setenv("HARDHAT_DISABLE_TELEMETRY_PROMPT", "true", 1);
    const std::string cmd = "cd '" + eth_npm_dir() + "' && exec '" + *node_program() +
                            "' node_modules/hardhat/internal/cli/cli.js node --hostname 127.0.0.1"
                            " --port " + std::to_string(port_);
    return d_.start("/bin/sh", {"-c", cmd}) || fail("could not start hardhat");
  }

  bool fail(const std::string& why) {
    error = why;
    return false;
  }

  daemon_harness::Daemon d_;
  int port_ = -1;
};

}  // namespace solvenby::eth::testing
