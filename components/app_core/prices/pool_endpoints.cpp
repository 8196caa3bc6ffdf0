/*
 * Chooses the pool of a network and turns the user's pool text into a miner target by string work
 * alone: no name is looked up and no connection opened. endpoints() fills one alternative of the
 * variant, which base_url() and miner_pool_config() then take apart with get_if.
 * normalize_address() reduces the accepted spellings to one form, so miner_pool_config() can
 * compare the result with the built-in pool's own addresses by string equality.
 */
#include "app_core/prices/pool_endpoints.h"

#include <cstdlib>

#include "common/unicode_props.h"
#include "common/utf8.h"

namespace solvenby::pool {

namespace {

constexpr std::string_view kTcpPrefix = "stratum+tcp://";
constexpr std::string_view kSslPrefix = "stratum+ssl://";
constexpr std::size_t kMaxPoolText = 255;
constexpr std::size_t kMaxHost = 253;

bool host_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

// One leading "+" is dropped, so "+3333" reads as 3333, while "+" alone and "++1" give none.
std::optional<std::uint16_t> read_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so the next step starts from at most 65535 and 65535 * 10 + 9
    // still fits 32 bits, however long the text is.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string official_plain(const OfficialPool& p) {
  return p.host + ":" + std::to_string(p.stratum_port);
}
std::string official_tls(const OfficialPool& p) {
  return p.host + ":" + std::to_string(p.tls_port);
}

}  // namespace

OfficialPool official_pool(const OfficialPoolService& service) {
  OfficialPool p;
  p.stats_url = service.stats_url;
  p.host = service.host;
  p.asic_lanes = {AsicLane{"sha256d", 3334, "BTC"}, AsicLane{"scrypt", 3335, "LTC"}};
  p.pool_address = service.address;
  // miner_pool_config() only asks whether a fingerprint is present, so an empty text stored here
  // would count as a pinned key.
  if (service.key_fingerprint && !service.key_fingerprint->empty())
    p.key_fingerprint = service.key_fingerprint;
  return p;
}

std::optional<std::string> pool_stats_variable() {
  // A variable set to nothing comes back as an empty string, not as none; endpoints() relies on
  // the difference to turn the pool off.
  const char* value = std::getenv(std::string(kStatsVariable).c_str());
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!utf8::is_valid(text)) return std::nullopt;
  return text;
}

PoolEndpoint endpoints(std::uint8_t network, const OfficialPoolService& official,
                       const std::optional<std::string>& variable) {
  if (network == 0) return std::monostate{};
  if (variable) {
    std::string_view text = unicode::trim_white_space(*variable);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (text.empty()) return std::monostate{};
    return CustomPool{std::string(text)};
  }
  if (network == 1) return official_pool(official);
  if (network == 2) return CustomPool{std::string(kRegtestStatsUrl)};
  return std::monostate{};
}

std::optional<std::string> base_url(const PoolEndpoint& endpoint) {
  if (const auto* official = std::get_if<OfficialPool>(&endpoint)) {
    if (official->stats_url.starts_with("https://")) return official->stats_url;
    return std::nullopt;
  }
  if (const auto* custom = std::get_if<CustomPool>(&endpoint)) return custom->stats_url;
  return std::nullopt;
}

MessageOr<std::string> normalize_address(std::string_view text) {
  text = unicode::trim_white_space(text);
  if (text.empty()) return fail(contract::Message(kNoAddressSaid));
  const auto refused = [] { return fail(contract::Message(kBadAddressSaid)); };
  if (text.size() > kMaxPoolText) return refused();
  if (text.starts_with(kTcpPrefix)) text.remove_prefix(kTcpPrefix.size());
  if (text.ends_with('/')) text.remove_suffix(1);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return refused();
  const std::string_view host = text.substr(0, colon);
  const auto port = read_port(text.substr(colon + 1));
  if (!port) return refused();
  if (host.empty() || host.size() > kMaxHost || host.front() == '-' || host.front() == '.')
    return refused();
  for (const char c : host) {
    if (!host_char(c)) return refused();
  }
  // The port is written back from its number, so "h:+3333" and "h:03333" both become "h:3333".
  return std::string(host) + ":" + std::to_string(*port);
}

std::string PoolTarget::text() const {
  return encrypted ? address + " (encrypted)" : address;
}

MessageOr<PoolTarget> miner_pool_config(const PoolEndpoint& endpoint, std::string_view text) {
  const auto* official = std::get_if<OfficialPool>(&endpoint);
  // True implies that both the pool and its fingerprint exist, which the dereferences below depend
  // on.
  const bool pinned_official = official != nullptr && official->key_fingerprint.has_value();
  text = unicode::trim_white_space(text);
  if (text.starts_with(kSslPrefix)) {
    const auto refused = [] { return fail(contract::Message(kEncryptedOnlyOfficialSaid)); };
    const auto address = normalize_address(text.substr(kSslPrefix.size()));
    if (!address || !pinned_official || *address != official_tls(*official)) return refused();
    const auto pin = tls::parse_fingerprint_hex(*official->key_fingerprint);
    // A fingerprint that cannot be parsed refuses the connection instead of yielding an encrypted
    // target without a pin.
    if (!pin) return refused();
    return PoolTarget{*address, true, *pin};
  }
  std::string address = SOLVENBY_TRY(normalize_address(text));
  // Without a fingerprint the plain port stays open, since the encrypted branch above would refuse
  // that pool too.
  if (pinned_official && address == official_plain(*official)) {
    return fail(contract::Message::of("refusals.poolUseEncrypted",
                                      {contract::address_part(std::string(kSslPrefix) + official_tls(*official))}));
  }
  return PoolTarget{std::move(address), false, {}};
}

}  // namespace solvenby::pool
