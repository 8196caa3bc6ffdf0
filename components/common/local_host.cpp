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

bool is_own_node_url(std::string_view url) {
  const auto starts_lower = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      const char c = url[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
    }
    return true;
  };
  if (starts_lower("https://")) return url.size() > 8;
  if (!starts_lower("http://")) return false;
  const std::string_view rest = url.substr(7);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return false;
    host = host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return is_local_host(host);
}

}  // namespace solvenby
