/*
 * Judges whether recent block times trail the local clock, keeps one random value a day for
 * reports to peers, and turns seed hosts into socket addresses; the three parts share no state.
 * The lag check is plain arithmetic over a span of samples. The daily value lives in one
 * DailyStatsState, where daily_report supplies it and should_report_to and note_reported track
 * which peers have had it. Seed lookup goes from the built-in list through a SeedResolver to a
 * list without duplicates.
 */
#include "chain/state/node_odds.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "common/codec.h"
#include "common/files.h"

namespace solvenby {

// ---- Block-time lag ----

void BlockTimeSamples::add(std::uint64_t local_time, std::uint64_t block_time) {
  samples_.push_back({local_time, block_time});
  // One sample comes in per call, so dropping one from the front restores the limit and the
  // oldest-first order. Both steps can move the elements, so a span taken from samples() must not
  // be used after an add.
  if (samples_.size() > kKept) samples_.erase(samples_.begin());
}

namespace clock {

std::uint64_t sample_lag(const BlockTimeSample& s) {
  return s.local_time > s.block_time ? s.local_time - s.block_time : 0;
}

BlockTimeLag block_time_lag(std::span<const BlockTimeSample> samples, std::uint64_t now) {
  // Besides giving the empty answer, this keeps front() and back() below from being called on an
  // empty span.
  if (samples.size() < kLagSamples) return {};
  std::uint64_t smallest = UINT64_MAX;
  bool recent = true;
  for (const BlockTimeSample& s : samples) {
    smallest = std::min(smallest, sample_lag(s));
    // A sample taken after `now`, as when the clock was set back, gets age 0 and counts as recent;
    // a plain unsigned subtraction would wrap to a huge age.
    const std::uint64_t age = now > s.local_time ? now - s.local_time : 0;
    if (age > kLagSampleMaxAge) recent = false;
  }
  // A lag shrinking by more than a minute means the clock is catching up.
  const bool not_shrinking =
      sample_lag(samples.back()) + kLagShrinkAllowance >= sample_lag(samples.front());
  // With the oldest lag 1900 and the newest 1845, 1845 + 60 reaches 1900 and the smallest is above
  // 1801, so fresh samples are trailing. A newest lag of 1830 gives 1890, below 1900, and they are
  // not.
  return {recent && not_shrinking && smallest >= kLagMin, smallest};
}

}  // namespace clock

// ---- Daily statistics value ----

namespace netstats {
namespace {

void remove_quietly(const std::filesystem::path& p) {
  // The error_code overload reports failure without throwing; the code is dropped, so a file that
  // is absent or can't be deleted goes unnoticed.
  std::error_code ec;
  std::filesystem::remove(p, ec);
}

}  // namespace

// The order of calls matters at start: enabled_ begins false, so naming the file before
// set_enabled(true) deletes a value kept from earlier the same day.
void set_day_file(DailyStatsState& s, const std::filesystem::path& path) {
  MutexLock lock(s.path_mu_);
  if (!s.enabled_.load()) remove_quietly(path);
  s.day_file_ = path;
}

void set_enabled(DailyStatsState& s, bool on) {
  // The flag goes down before mu_ is taken. A daily_report already holding the lock finishes first
  // and its file is deleted below; one that gets the lock later sees the flag and leaves.
  s.enabled_.store(on);
  if (on) return;
  MutexLock lock(s.mu_);
  s.value_day_ = DailyStatsState::kNoDay;
  MutexLock path_lock(s.path_mu_);
  if (s.day_file_) remove_quietly(*s.day_file_);
}

std::optional<DailyReport> daily_report(DailyStatsState& s, std::uint64_t now) {
  if (!s.enabled_.load()) return std::nullopt;
  MutexLock lock(s.mu_);
  // Checked again under the lock, so a report never rewrites the file that
  // turning statistics off has just deleted.
  if (!s.enabled_.load()) return std::nullopt;
  const std::uint64_t day = now / kDaySecs;
  // Any difference counts, so a clock set back to an earlier day also drops the value in memory
  // and goes to the file.
  if (day != s.value_day_) {
    MutexLock path_lock(s.path_mu_);
    std::optional<DailyValue> value;
    if (s.day_file_) {
      auto bytes = files::read_file(*s.day_file_, kDayFileSize);
      if (bytes && bytes->size() == kDayFileSize) {
        codec::Reader r(*bytes);
        if (auto stored = codec::read_u64(r); stored && *stored == day) {
          value.emplace();
          std::copy(bytes->begin() + 8, bytes->end(), value->begin());
        }
      }
    }
    // Reached when no path is set or the file can't be read, has another size or carries another
    // day.
    if (!value) {
      DailyValue fresh{};
      // Leaving here keeps value_day_ as it was, so the next call tries again.
      if (!s.random_.fill(fresh)) return std::nullopt;
      value = fresh;
      if (s.day_file_) {
        codec::Writer w(kDayFileSize);
        codec::write_u64(w, day);
        Bytes file = w.take();
        file.insert(file.end(), fresh.begin(), fresh.end());
        (void)files::replace_file(*s.day_file_, file, ".new");
      }
    }
    // Set even when the file could not be written: the value then holds in memory for the day, and
    // only a restart would draw another.
    s.value_day_ = day;
    s.day_value_ = *value;
  }
  return DailyReport{s.day_value_, std::string(kReportVersion)};
}

bool should_report_to(DailyStatsState& s, const PeerStaticKey& peer, std::uint64_t now) {
  if (!s.enabled_.load()) return false;
  MutexLock lock(s.mu_);
  // The day must be compared too, because yesterday's peers stay in reported_ until the first
  // note_reported of a new day clears them.
  return !(s.reported_day_ == now / kDaySecs && s.reported_.contains(peer));
}

void note_reported(DailyStatsState& s, const PeerStaticKey& peer, std::uint64_t now) {
  MutexLock lock(s.mu_);
  const std::uint64_t day = now / kDaySecs;
  if (day != s.reported_day_) {
    s.reported_.clear();
    s.reported_day_ = day;
  }
  s.reported_.insert(peer);
}

}  // namespace netstats

// ---- Seed list ----

bool SeedEndpoint::operator==(const SeedEndpoint& o) const {
  if (ip != o.ip || port != o.port) return false;
  return ip.is_v4() || (flow_info == o.flow_info && scope_id == o.scope_id);
}

namespace {

class SystemSeedResolver final : public SeedResolver {
 public:
  std::optional<std::vector<SeedEndpoint>> resolve(const std::string& host,
                                                   std::uint16_t port) const override {
    addrinfo hints{};
    // Both address families are asked for, and fixing the socket type keeps an address from being
    // listed once per type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) return std::nullopt;
    std::vector<SeedEndpoint> out;
    for (const addrinfo* a = res; a; a = a->ai_next) {
      if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
        sockaddr_in in{};
        // Copied into a local of the right type rather than read through a cast pointer, which
        // avoids aliasing and alignment trouble.
        std::memcpy(&in, a->ai_addr, sizeof in);
        SeedEndpoint e;
        std::memcpy(e.ip.bytes.data(), &in.sin_addr, 4);
        e.port = ntohs(in.sin_port);
        out.push_back(e);
      } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
        sockaddr_in6 in{};
        std::memcpy(&in, a->ai_addr, sizeof in);
        SeedEndpoint e;
        e.ip.family = IpAddress::Family::v6;
        std::memcpy(e.ip.bytes.data(), &in.sin6_addr, 16);
        e.port = ntohs(in.sin6_port);
        // Port and flow information arrive in network byte order and are converted; the scope id
        // is already in host order.
        e.flow_info = ntohl(in.sin6_flowinfo);
        e.scope_id = in.sin6_scope_id;
        out.push_back(e);
      }
    }
    freeaddrinfo(res);
    return out;
  }
};

// The test network's seed nodes: stand-ins until its operators publish
// theirs. The addresses are of the documentation ranges and the names under
// ".invalid", so neither ever reaches anybody's machine.
constexpr SeedHost kTestnetSeeds[] = {
    {"203.0.113.41", seeds::kTestnetSeedPort},
    {"198.51.100.73", seeds::kTestnetSeedPort},
    {"seed1.testnet.invalid", seeds::kTestnetSeedPort},
    {"seed2.testnet.invalid", seeds::kTestnetSeedPort},
};

}  // namespace

const SeedResolver& system_seed_resolver() {
  // Built on first use and kept until the program ends, so the reference can serve as a default
  // argument.
  static const SystemSeedResolver resolver;
  return resolver;
}

namespace seeds {

std::span<const SeedHost> seed_list(Network net) {
  if (net == Network::testnet) return kTestnetSeeds;
  return {};
}

std::vector<SeedEndpoint> resolve_hosts(std::span<const SeedHost> hosts,
                                        const SeedResolver& resolver) {
  std::vector<SeedEndpoint> out;
  for (const SeedHost& h : hosts) {
    const auto found = resolver.resolve(std::string(h.host), h.port);
    if (!found) continue;
    std::optional<SeedEndpoint> v4, v6;
    for (const SeedEndpoint& e : *found) {
      const bool is_v4 = e.ip.is_v4() || e.ip.is_v4_mapped();
      auto& slot = is_v4 ? v4 : v6;
      if (!slot) slot = e;
    }
    // IPv4 goes first whatever order the lookup gave: a host answering IPv6 a, IPv4 b, IPv4 c adds
    // b, then a. The search covers addresses from earlier hosts too.
    for (const auto& kept : {v4, v6}) {
      if (kept && std::find(out.begin(), out.end(), *kept) == out.end()) out.push_back(*kept);
    }
  }
  return out;
}

std::vector<SeedEndpoint> resolve_seed_hosts(bool use_seeds, Network net,
                                             const SeedResolver& resolver) {
  if (!use_seeds) return {};
  return resolve_hosts(seed_list(net), resolver);
}

}  // namespace seeds
}  // namespace solvenby
