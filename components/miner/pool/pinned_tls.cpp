#include "miner/pool/pinned_tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "common/hex.h"
#include "miner/pool/socket_io.h"

namespace solvenby::tls {

namespace {

using namespace std::chrono_literals;

using pool_io::set_nodelay;
using pool_io::set_timeout;
using pool_io::sys_text;

bool is_ip(std::string_view name) {
  std::string s(name);
  in6_addr a6;
  in_addr a4;
  return ::inet_pton(AF_INET, s.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, s.c_str(), &a6) == 1;
}

bool is_dns_name(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  if (name.back() == '.') name.remove_suffix(1);
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('.', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view label = name.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    }
    start = end + 1;
  }
  return true;
}

// Connects with a time limit, leaving the socket blocking.
Result<UniqueFd, std::string> tcp_connect(const Address& a, std::chrono::milliseconds limit) {
  UniqueFd fd(::socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fail(sys_text(errno));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a.storage), a.length) != 0) {
    if (errno != EINPROGRESS) return fail(sys_text(errno));
    pollfd p{fd.get(), POLLOUT, 0};
    int r;
    do {
      r = ::poll(&p, 1, static_cast<int>(limit.count()));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return fail(sys_text(errno));
    if (r == 0) return fail(sys_text(ETIMEDOUT));
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return fail(sys_text(err));
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(sys_text(errno));
  }
  return fd;
}

struct SslCtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
  void operator()(SSL* s) const { SSL_free(s); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// The certificate check: accepted exactly when the leaf's DER hashes to the
// pin. The chain, the name and the dates are not looked at.
int check_certificate(X509_STORE_CTX* store, void* arg) {
  const Pin& pin = *static_cast<const Pin*>(arg);
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  if (leaf != nullptr) {
    unsigned char* der = nullptr;
    const int len = i2d_X509(leaf, &der);
    if (len > 0) {
      unsigned char digest[32];
      unsigned int dlen = 0;
      const bool ok = EVP_Digest(der, static_cast<std::size_t>(len), digest, &dlen, EVP_sha256(),
                                 nullptr) == 1 &&
                      dlen == 32 && std::memcmp(digest, pin.data(), 32) == 0;
      OPENSSL_free(der);
      if (ok) return 1;
    }
  }
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

// Everything the relay thread owns.
struct Relay {
  SslCtxPtr ctx;
  SslPtr ssl;
  UniqueFd pool;
  UniqueFd local;
  std::unique_ptr<Pin> pin;  // the verifier's argument, alive with the context
};

void pump(std::stop_token st, Relay r) {
  // OpenSSL writes with write(2): a pool that hung up must give EPIPE, not
  // a SIGPIPE that ends the program.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  if (!set_timeout(r.local.get(), SO_RCVTIMEO, 50ms) ||
      !set_timeout(r.local.get(), SO_SNDTIMEO, 10s)) {
    return;
  }
  std::array<char, 16384> buf;
  while (!st.stop_requested()) {
    // a. from the pool
    const int n = SSL_read(r.ssl.get(), buf.data(), static_cast<int>(buf.size()));
    if (n > 0) {
      if (pool_io::send_all(r.local.get(), buf.data(), static_cast<std::size_t>(n)) != 0) break;
    } else {
      const int e = SSL_get_error(r.ssl.get(), n);
      if (e == SSL_ERROR_ZERO_RETURN) break;
      const bool timeout =
          relay::is_timeout(e, true) || (e == SSL_ERROR_SYSCALL && relay::is_timeout(errno));
      if (!timeout) break;
      ERR_clear_error();
    }
    // b. from the pool client
    const ssize_t m = ::recv(r.local.get(), buf.data(), buf.size(), 0);
    if (m < 0) {
      if (errno == EINTR || relay::is_timeout(errno)) continue;
      break;
    }
    if (m == 0) break;
    std::size_t done = 0;
    bool failed = false;
    while (done < static_cast<std::size_t>(m)) {
      const int w = SSL_write(r.ssl.get(), buf.data() + done, static_cast<int>(m - done));
      if (w <= 0) {
        const int e = SSL_get_error(r.ssl.get(), w);
        if (e == SSL_ERROR_SYSCALL && errno == EINTR) continue;
        failed = true;
        break;
      }
      done += static_cast<std::size_t>(w);
    }
    if (failed) break;
  }
  ::shutdown(r.local.get(), SHUT_RDWR);
  SSL_set_quiet_shutdown(r.ssl.get(), 1);  // no closing alert
}

}  // namespace

PinnedLink::~PinnedLink() {
  if (local_) ::shutdown(local_.get(), SHUT_RDWR);
  if (relay_.joinable()) {
    relay_.request_stop();
    relay_.join();
  }
}

std::optional<Pin> parse_fingerprint_hex(std::string_view text) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  std::string digits;
  for (char c : text) {
    if (c != ':') digits += c;
  }
  Pin pin;
  if (!hex::decode_into(digits, pin)) return std::nullopt;
  return pin;
}

Result<PinnedLink, std::string> connect_pinned(const Address& address, std::string_view server_name,
                                               const Pin& pin, std::chrono::milliseconds limit) {
  const bool ip = is_ip(server_name);
  if (!ip && !is_dns_name(server_name)) return fail(std::string("not a host name"));

  Relay r;
  r.pin = std::make_unique<Pin>(pin);
  r.ctx.reset(SSL_CTX_new(TLS_client_method()));
  if (!r.ctx || SSL_CTX_set_min_proto_version(r.ctx.get(), TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(r.ctx.get(), TLS1_3_VERSION) != 1 ||
      SSL_CTX_set_ciphersuites(
          r.ctx.get(),
          "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256") != 1 ||
      SSL_CTX_set1_groups_list(r.ctx.get(), "X25519:P-256:P-384") != 1) {
    return fail(std::string("the TLS configuration couldn't be made"));
  }
  SSL_CTX_set_verify(r.ctx.get(), SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(r.ctx.get(), check_certificate, r.pin.get());

  auto fd = tcp_connect(address, limit);
  if (!fd) return fail(fd.error());
  if (!set_nodelay(fd->get()) || !set_timeout(fd->get(), SO_RCVTIMEO, limit) ||
      !set_timeout(fd->get(), SO_SNDTIMEO, limit)) {
    return fail(sys_text(errno));
  }
  r.pool = std::move(*fd);

  r.ssl.reset(SSL_new(r.ctx.get()));
  if (!r.ssl || SSL_set_fd(r.ssl.get(), r.pool.get()) != 1) {
    return fail(std::string("the TLS connection couldn't be made"));
  }
  const std::string name(server_name);
  if (!ip) SSL_set_tlsext_host_name(r.ssl.get(), name.c_str());

  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return fail(std::string("the handshake took too long"));
    set_timeout(r.pool.get(), SO_RCVTIMEO, left);
    ERR_clear_error();
    errno = 0;
    const int rc = SSL_connect(r.ssl.get());
    if (rc == 1) break;
    const int e = SSL_get_error(r.ssl.get(), rc);
    const int sys = errno;
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) continue;  // a read timed out
    if (e == SSL_ERROR_SYSCALL) {
      if (relay::is_timeout(sys)) continue;
      if (sys != 0) return fail(sys_text(sys));
      return fail(sys_text(ECONNRESET));  // the pool hung up mid-handshake
    }
    if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
      return fail(std::string("unexpected end of file"));  // the pool hung up
    }
    return fail(std::string("the pool's key isn't the expected one"));
  }
  set_timeout(r.pool.get(), SO_RCVTIMEO, 50ms);

  auto pair = relay::loopback_pair();
  if (!pair) return fail(pair.error());
  r.local = std::move(pair->second);
  try {
    std::jthread t(pump, std::move(r));
    return PinnedLink(std::move(pair->first), std::move(t));
  } catch (const std::system_error& err) {
    return fail(std::string(err.what()));
  }
}

}  // namespace solvenby::tls

namespace solvenby::relay {

bool is_timeout(int code, bool ssl_error) {
  if (ssl_error) return code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE;
  return code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT;
}

Result<std::pair<UniqueFd, UniqueFd>, std::string> loopback_pair() {
  auto text = [] { return pool_io::sys_text(errno); };
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return fail(text());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.get(), 1) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return fail(text());
  }
  UniqueFd out(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!out) return fail(text());
  int rc;
  do {
    rc = ::connect(out.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return fail(text());
  sockaddr_in peer{};
  socklen_t plen = sizeof peer;
  UniqueFd in;
  do {
    in.reset(::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC));
  } while (!in && errno == EINTR);
  if (!in) return fail(text());
  sockaddr_in own{};
  socklen_t olen = sizeof own;
  if (::getsockname(out.get(), reinterpret_cast<sockaddr*>(&own), &olen) != 0) return fail(text());
  if (peer.sin_addr.s_addr != own.sin_addr.s_addr || peer.sin_port != own.sin_port) {
    return fail(std::string("another program connected to the local relay"));
  }
  if (!pool_io::set_nodelay(out.get()) || !pool_io::set_nodelay(in.get())) return fail(text());
  return std::pair{std::move(out), std::move(in)};
}

}  // namespace solvenby::relay
