#include "app_core/prices/pool_stats.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "common/amount.h"
#include "http/json_answer.h"

namespace solvenby::pool {

namespace {

using Json = nlohmann::json;

constexpr double kMaxDifficulty = 1e18;

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A whole number of at least 0 (as a reader keeps it: unsigned, or signed
// and not negative).
std::optional<std::uint64_t> unsigned_of(const Json* v) {
  if (v == nullptr || !v->is_number_integer()) return std::nullopt;
  if (!v->is_number_unsigned() && v->get<std::int64_t>() < 0) return std::nullopt;
  return v->get<std::uint64_t>();
}

std::optional<std::uint16_t> port_of(const Json* v) {
  const auto n = unsigned_of(v);
  if (!n || *n < 1 || *n > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*n);
}

std::optional<double> difficulty_of(const Json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  if (!std::isfinite(d) || d <= 0 || d >= kMaxDifficulty) return std::nullopt;
  return d;
}

std::optional<PoolMinerConfig> asic_lane(const Json& lane) {
  const Json* algo = member(lane, "algo");
  if (algo == nullptr || !algo->is_string()) return std::nullopt;
  PoolMinerConfig c;
  c.algo = algo->get<std::string>();
  if (c.algo != "sha256d" && c.algo != "scrypt") return std::nullopt;
  const auto port = port_of(member(lane, "port"));
  if (!port) return std::nullopt;
  c.port = *port;
  if (const Json* rate = member(lane, "hashes_per_second"); rate != nullptr && !rate->is_null()) {
    c.hashes_per_second = unsigned_of(rate);
    if (!c.hashes_per_second) return std::nullopt;
  }
  const auto start = difficulty_of(member(lane, "start_difficulty"));
  const auto min = difficulty_of(member(lane, "min_difficulty"));
  if (!start || !min) return std::nullopt;
  c.start_difficulty = *start;
  c.min_difficulty = *min;
  if (const Json* parent = member(lane, "parent"); parent != nullptr && parent->is_string()) {
    const std::string p = parent->get<std::string>();
    if (p == "BTC" || p == "LTC") c.parent = p;
  }
  return c;
}

// The first of the looked-at lanes whose "algo" is `algo`.
const Json* lane_of(const Json* lanes, std::string_view algo) {
  if (lanes == nullptr || !lanes->is_array()) return nullptr;
  for (std::size_t i = 0; i < lanes->size() && i < kLanesLooked; ++i) {
    const Json* a = member((*lanes)[i], "algo");
    if (a != nullptr && a->is_string() && a->get<std::string>() == algo) return &(*lanes)[i];
  }
  return nullptr;
}

std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

const PoolMinerConfig* config_for(const std::optional<PoolStats>& stats, std::string_view algo) {
  if (!stats) return nullptr;
  for (const PoolMinerConfig& c : stats->asic_configs) {
    if (c.algo == algo) return &c;
  }
  return nullptr;
}

}  // namespace

std::string_view network_name(std::uint8_t network) {
  switch (network) {
    case 0:
      return "mainnet";
    case 1:
      return "testnet";
    case 2:
      return "regtest";
    default:
      return "";
  }
}

bool path_address_ok(std::string_view address) {
  if (address.empty() || address.size() > 128) return false;
  for (const char c : address) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::vector<PoolMinerConfig> miner_configs(const Json& lanes) {
  std::vector<PoolMinerConfig> out;
  if (!lanes.is_array()) return out;
  for (std::size_t i = 0; i < lanes.size() && i < kLanesLooked; ++i) {
    const Json* asic = member(lanes[i], "asic");
    if (asic == nullptr || !asic->is_boolean() || !asic->get<bool>()) continue;
    if (auto c = asic_lane(lanes[i])) {
      out.push_back(std::move(*c));
      if (out.size() == kMaxAsicConfigs) break;
    }
  }
  return out;
}

std::optional<PoolStats> read_stats(const Json& answer, std::uint8_t network) {
  const Json* name = member(answer, "network");
  const std::string_view expected = network_name(network);
  if (name == nullptr || !name->is_string() || expected.empty() ||
      name->get<std::string>() != expected)
    return std::nullopt;
  PoolStats s;
  const auto fee = unsigned_of(member(answer, "fee_bp"));
  const auto min_payout = unsigned_of(member(answer, "min_payout"));
  const auto port = port_of(member(answer, "stratum_port"));
  const auto miners = unsigned_of(member(answer, "miners"));
  if (!fee || *fee > 10'000 || !min_payout || !port || !miners) return std::nullopt;
  s.fee_bp = static_cast<std::uint32_t>(*fee);
  s.min_payout = *min_payout;
  s.stratum_port = *port;
  s.miners = *miners;
  if (const Json* recent = member(answer, "recent_blocks")) {
    const auto found = unsigned_of(member(*recent, "found"));
    const auto of = unsigned_of(member(*recent, "of"));
    if (found && of && *of != 0 && *of >= *found) {
      s.share_bp = static_cast<std::uint32_t>(
          static_cast<amount::U128>(*found) * 10'000 / static_cast<amount::U128>(*of));
    }
  }
  const Json* lanes = member(answer, "lanes");
  if (lanes != nullptr) s.asic_configs = miner_configs(*lanes);
  if (const Json* address = member(answer, "pool_address");
      address != nullptr && address->is_string() && path_address_ok(address->get<std::string>())) {
    s.pool_address = address->get<std::string>();
  }
  if (const Json* randomx = lane_of(lanes, "randomx")) {
    s.has_randomx = true;
    s.randomx_rate = unsigned_of(member(*randomx, "hashes_per_second"));
  }
  if (const Json* kawpow = lane_of(lanes, "kawpow")) {
    s.has_kawpow = true;
    s.kawpow_rate = unsigned_of(member(*kawpow, "hashes_per_second"));
  }
  return s;
}

std::optional<PoolStats> fetch_stats(const http::HttpClient& client, std::string_view base_url,
                                     std::uint8_t network, std::chrono::milliseconds timeout) {
  http::RequestOptions options;
  options.timeout = timeout;
  options.max_body = kMaxStatsAnswer;
  // A statistics base may be plain http (a custom base, regtest's own).
  options.plain_http = http::PlainHttp::always;
  const auto answer = client.get(std::string(base_url) + "/stats", options);
  if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
  const auto json = http::read_json_answer(ByteView(answer->body));
  if (!json) return std::nullopt;
  return read_stats(*json, network);
}

std::string format_count_short(std::uint64_t rate) {
  if (rate < 1000) return fmt::format("{} H/s", rate);
  static constexpr const char* kUnits[] = {"kH/s", "MH/s", "GH/s", "TH/s", "PH/s"};
  double value = static_cast<double>(rate) / 1000.0;
  std::size_t unit = 0;
  while (value >= 1000.0 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  if (value >= 100.0) return fmt::format("{:.0f} {}", value, kUnits[unit]);
  if (value >= 10.0) return fmt::format("{:.1f} {}", value, kUnits[unit]);
  return fmt::format("{:.2f} {}", value, kUnits[unit]);
}

std::string difficulty_text(double d) {
  if (d >= 1.0) {
    if (std::trunc(d) == d && d < 18446744073709551616.0)
      return grouped(static_cast<std::uint64_t>(d));
    return fmt::format("{:.2f}", d);
  }
  std::string text = fmt::format("{:.6f}", d);
  while (text.ends_with('0')) text.pop_back();
  if (text.ends_with('.')) text.pop_back();
  return text;
}

std::vector<PoolLane> lane_rows(const std::vector<AsicLane>& lanes, std::string_view host,
                                const std::optional<PoolStats>& stats) {
  std::vector<PoolLane> rows;
  for (const AsicLane& lane : lanes) {
    PoolLane row;
    row.algo = lane.algo;
    row.url = fmt::format("stratum+tcp://{}:{}", host, lane.port);
    if (const PoolMinerConfig* c = config_for(stats, lane.algo)) {
      row.rate = c->hashes_per_second ? format_count_short(*c->hashes_per_second)
                                      : std::string(kDash);
      row.start_difficulty = difficulty_text(c->start_difficulty);
      row.min_difficulty = difficulty_text(c->min_difficulty);
    } else {
      row.rate = row.start_difficulty = row.min_difficulty = std::string(kDash);
    }
    row.parent = lane.parent;
    rows.push_back(std::move(row));
  }
  return rows;
}

MiningPoolView pool_row(const std::optional<PoolConnectInfo>& connect,
                        const std::optional<PoolStats>& stats) {
  MiningPoolView v;
  v.id = "official";
  v.name = "Solvenby official pool";
  v.note = "Fee funds dev and liquidity \u00b7 PPLNS";
  v.official = true;
  const auto rate = [](const std::optional<std::uint64_t>& r) {
    return r ? format_count_short(*r) : std::string(kDash);
  };
  v.cpu_rate = stats ? rate(stats->randomx_rate) : std::string(kDash);
  v.gpu_rate = stats ? rate(stats->kawpow_rate) : std::string(kDash);
  if (stats) {
    v.fee_bp = stats->fee_bp;
    v.share_bp = stats->share_bp;
    v.miners = stats->miners;
    v.min_payout = amount::display(stats->min_payout);
  } else {
    v.min_payout = std::string(kDash);
  }
  if (connect) {
    const std::string url =
        connect->encrypted ? fmt::format("stratum+ssl://{}:{}", connect->host, connect->tls_port)
                           : fmt::format("stratum+tcp://{}:{}", connect->host, connect->port);
    if (connect->cpu) v.cpu_url = url;
    if (connect->gpu) v.gpu_url = url;
    v.asic = lane_rows(connect->lanes, connect->host, stats);
  }
  return v;
}

std::optional<std::string> disagreement(const OfficialPool& official, const PoolStats& stats) {
  if (stats.stratum_port != official.stratum_port) {
    return fmt::format("stratum port {} instead of {}", stats.stratum_port, official.stratum_port);
  }
  if (stats.pool_address && *stats.pool_address != official.pool_address) {
    return std::string("another pool address");
  }
  for (const PoolMinerConfig& c : stats.asic_configs) {
    bool known = false;
    for (const AsicLane& lane : official.asic_lanes) {
      if (lane.algo == c.algo && lane.port == c.port) known = true;
    }
    if (!known) return fmt::format("its {} lane on port {}", c.algo, c.port);
  }
  return std::nullopt;
}

std::optional<std::string> host_of_url(std::string_view url) {
  if (url.starts_with("https://")) {
    url.remove_prefix(8);
  } else if (url.starts_with("http://")) {
    url.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  url = url.substr(0, url.find('/'));
  url = url.substr(0, url.find(':'));
  if (url.empty()) return std::nullopt;
  return std::string(url);
}

std::optional<std::string> LastDisagreement::note(const std::optional<std::string>& current) {
  MutexLock lock(mu_);
  if (!current) {
    last_.reset();
    return std::nullopt;
  }
  if (last_ == current) return std::nullopt;
  last_ = current;
  return "The pool's stats disagreed with this release's pool details (" + *current +
         "), so they were ignored.";
}

LastDisagreement& last_disagreement() {
  static LastDisagreement* const last = new LastDisagreement();  // lives as long as the process
  return *last;
}

PoolDetails pool_details(const http::HttpClient& client, const PoolEndpoint& endpoint,
                         std::uint8_t network, LastDisagreement& last,
                         std::chrono::milliseconds timeout) {
  PoolDetails out;
  if (const auto* custom = std::get_if<CustomPool>(&endpoint)) {
    const auto stats = fetch_stats(client, custom->stats_url, network, timeout);
    std::optional<PoolConnectInfo> connect;
    if (auto host = host_of_url(custom->stats_url)) {
      PoolConnectInfo c;
      c.host = std::move(*host);
      c.encrypted = false;
      if (stats) {
        for (const PoolMinerConfig& m : stats->asic_configs)
          c.lanes.push_back(AsicLane{m.algo, m.port, m.parent});
        c.port = stats->stratum_port;
        c.cpu = stats->has_randomx;
        c.gpu = stats->has_kawpow;
      } else {
        c.port = kStratumPort;
        c.cpu = c.gpu = true;
      }
      connect = std::move(c);
    }
    out.rows.push_back(pool_row(connect, stats));
    return out;
  }
  const auto* official = std::get_if<OfficialPool>(&endpoint);
  if (official == nullptr) return out;
  std::optional<PoolStats> stats;
  if (official->stats_url.starts_with("https://"))
    stats = fetch_stats(client, official->stats_url, network, timeout);
  PoolConnectInfo connect;
  connect.host = official->host;
  connect.lanes = official->asic_lanes;
  connect.encrypted = official->key_fingerprint.has_value();
  connect.tls_port = official->tls_port;
  connect.port = official->stratum_port;
  connect.cpu = connect.gpu = true;
  if (stats) {
    const auto differs = disagreement(*official, *stats);
    out.note = last.note(differs);
    if (differs) stats.reset();
  }
  out.rows.push_back(pool_row(connect, stats));
  return out;
}

}  // namespace solvenby::pool
