#include "common/local_host.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <string>

namespace solvenby {

namespace {

constexpr std::array<std::uint8_t, 16> kLoopbackV6{0, 0, 0, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0, 0, 1};

bool is_localhost_name(std::string_view host) {
  constexpr std::string_view name = "localhost";
  if (host.size() != name.size()) return false;
  for (std::size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != name[i]) return false;
  }
  return true;
}

bool is_loopback_v6(const std::string& text) {
  std::array<std::uint8_t, 16> v6{};
  return ::inet_pton(AF_INET6, text.c_str(), v6.data()) == 1 && v6 == kLoopbackV6;
}

}  // namespace

bool is_local_host(std::string_view host) {
  // Longer than any address text, or holding a NUL that would end the C
  // string inet_pton reads (so "127.0.0.1\0.evil" cannot pass as its prefix).
  if (host.empty() || host.size() > 64 || host.find('\0') != std::string_view::npos) return false;
  if (is_localhost_name(host)) return true;

  if (host.front() == '[' || host.back() == ']') {
    // The URL form of an IPv6 address: both brackets, an IPv6 text between.
    if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
    return is_loopback_v6(std::string(host.substr(1, host.size() - 2)));
  }

  const std::string text(host);
  // inet_pton takes exactly four decimal parts of 0 to 255: "127.1",
  // "0x7f.0.0.1" and "2130706433" do not read.
  std::array<std::uint8_t, 4> v4{};
  if (::inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return v4[0] == 127;
  return is_loopback_v6(text);
}

}  // namespace solvenby
