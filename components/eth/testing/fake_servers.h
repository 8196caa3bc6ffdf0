// Scripted Ethereum JSON-RPC servers behind one in-memory transport, for
// the client's tests: each server answers per method with a result, a raw
// body or a transport failure, and every request is recorded (URL and
// method) so tests can tell who was asked what. Thread-safe.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/mutex.h"
#include "eth/rpc_client.h"

namespace solvenby::eth::testing {

using rpc::Json;

// A JSON-RPC result, a whole raw answer body, or a failure of the transport.
using Reply = std::variant<Json, std::string, EthServerError>;
using Handler = std::function<Reply(const Json& params)>;

inline Reply refusal(std::int64_t code) {
  return Json{{"jsonrpc", "2.0"}, {"id", 1}, {"error", {{"code", code}, {"message", "no"}}}}.dump();
}

struct FakeServer {
  std::string url;
  std::string operator_name;
  std::map<std::string, Handler> methods;  // eth_chainId answers Sepolia unless set

  FakeServer& on(const std::string& method, Handler h) {
    methods[method] = std::move(h);
    return *this;
  }
  FakeServer& answer(const std::string& method, Reply r) {
    methods[method] = [r](const Json&) { return r; };
    return *this;
  }
};

struct Request {
  std::string url;
  std::string method;
  Json params;
};

class FakeTransport : public EthTransport {
 public:
  explicit FakeTransport(std::vector<FakeServer> servers) : servers_(std::move(servers)) {}

  Result<Bytes, EthServerError> post_json(std::string_view url, ByteView body) override {
    const Json request = Json::parse(body.begin(), body.end());
    const std::string method = request.at("method");
    const FakeServer* server = nullptr;
    {
      MutexLock lock(mutex_);
      log_.push_back({std::string(url), method, request.at("params")});
      for (const FakeServer& s : servers_) {
        if (s.url == url) server = &s;
      }
    }
    if (server == nullptr) return std::unexpected(EthServerError::of(EthServerError::Kind::Unreachable));
    Reply reply;
    const auto it = server->methods.find(method);
    if (it != server->methods.end()) {
      reply = it->second(request.at("params"));
    } else if (method == "eth_chainId") {
      reply = Json("0xaa36a7");
    } else {
      reply = refusal(-32601);
    }
    if (const auto* e = std::get_if<EthServerError>(&reply)) return std::unexpected(*e);
    if (const auto* raw = std::get_if<std::string>(&reply)) return Bytes(raw->begin(), raw->end());
    const std::string text =
        Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", std::get<Json>(reply)}}.dump();
    return Bytes(text.begin(), text.end());
  }

  std::vector<Request> log() const {
    MutexLock lock(mutex_);
    return log_;
  }
  // How often `url` was asked `method`.
  std::size_t count(std::string_view url, std::string_view method) const {
    MutexLock lock(mutex_);
    std::size_t n = 0;
    for (const Request& r : log_) n += (r.url == url && r.method == method) ? 1 : 0;
    return n;
  }
  // The URLs asked `method`, in order.
  std::vector<std::string> asked(std::string_view method) const {
    MutexLock lock(mutex_);
    std::vector<std::string> urls;
    for (const Request& r : log_) {
      if (r.method == method) urls.push_back(r.url);
    }
    return urls;
  }

 private:
  const std::vector<FakeServer> servers_;
  mutable Mutex mutex_;
  std::vector<Request> log_ GUARDED_BY(mutex_);
};

// Servers "https://sN.test" run by "opN" unless given.
inline FakeServer server(int n, std::string operator_name = "") {
  FakeServer s;
  s.url = "https://s" + std::to_string(n) + ".test";
  s.operator_name = operator_name.empty() ? "op" + std::to_string(n) : operator_name;
  return s;
}

// A set over the scripted servers, in their order; the transport stays
// reachable through `transport`.
struct FakeSet {
  FakeTransport* transport = nullptr;
  std::unique_ptr<EthServerSet> set;
};

inline FakeSet make_set(std::vector<FakeServer> servers, std::size_t needed) {
  std::vector<EthServer> entries;
  for (const FakeServer& s : servers) {
    entries.push_back(rpc::server_entry("label " + s.url, s.url, s.operator_name));
  }
  auto transport = std::make_unique<FakeTransport>(std::move(servers));
  FakeSet out;
  out.transport = transport.get();
  out.set = std::make_unique<EthServerSet>(std::move(entries), std::move(transport), needed,
                                           needed == 1);
  return out;
}

}  // namespace solvenby::eth::testing
