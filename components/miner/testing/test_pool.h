// A mining pool for the tests: listens on 127.0.0.1 (plain TCP, or TLS 1.3
// with a self-signed certificate made here) and hands each accepted
// connection to the test's handler on its own thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/fd.h"

namespace solvenby::testing {

// A self-signed P-256 certificate (expired, for "not-the-pool.example")
// and the SHA-256 of its DER.
struct TestCert {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::array<std::uint8_t, 32> pin{};

  TestCert() {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600L * 24 * 400);
    X509_gmtime_adj(X509_getm_notAfter(cert), -3600L * 24 * 30);  // expired a month ago
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("not-the-pool.example"), -1,
                               -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    unsigned int out = 0;
    EVP_Digest(der, static_cast<std::size_t>(len), pin.data(), &out, EVP_sha256(), nullptr);
    OPENSSL_free(der);
  }
  ~TestCert() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// One accepted connection, read and written by lines.
class PoolConn {
 public:
  PoolConn(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~PoolConn() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    ::close(fd_);
  }
  // The next line without its line feed; none when the client hung up.
  std::optional<std::string> read_line() {
    for (;;) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      char c[4096];
      const int n =
          ssl_ ? SSL_read(ssl_, c, sizeof c) : static_cast<int>(::recv(fd_, c, sizeof c, 0));
      if (n <= 0) return std::nullopt;
      buf_.append(c, static_cast<std::size_t>(n));
    }
  }
  bool write(const std::string& text) {
    if (ssl_) return SSL_write(ssl_, text.data(), static_cast<int>(text.size())) > 0;
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  bool write_line(const std::string& text) { return write(text + "\n"); }

 private:
  int fd_;
  SSL* ssl_;
  std::string buf_;
};

class TestPool {
 public:
  using Handler = std::function<void(PoolConn&)>;

  // `cert` set: TLS 1.3 with that certificate; else plain TCP.
  explicit TestPool(Handler handler, const TestCert* cert = nullptr)
      : handler_(std::move(handler)) {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_.get(), 8);
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (cert) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_set_min_proto_version(ctx_, TLS1_3_VERSION);
      SSL_CTX_use_certificate(ctx_, cert->cert);
      SSL_CTX_use_PrivateKey(ctx_, cert->key);
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~TestPool() {
    stop_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
    if (ctx_) SSL_CTX_free(ctx_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_.load(); }

 private:
  void serve() {
    // SSL_write to a client that left must fail, not raise SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stop_) {
      int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      ++connections_;
      SSL* ssl = nullptr;
      if (ctx_) {
        ssl = SSL_new(ctx_);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
          SSL_free(ssl);
          ::close(fd);
          continue;
        }
      }
      PoolConn conn(fd, ssl);
      handler_(conn);
    }
  }

  Handler handler_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  SSL_CTX* ctx_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace solvenby::testing
