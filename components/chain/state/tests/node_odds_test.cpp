/*
 * Tests three separate parts of the node: judging from block times whether the local clock runs
 * ahead of the chain, the random value reported once a day for statistics, and the lookup of seed
 * hosts. The clock cases are plain tables of samples. The statistics tests share a temporary
 * folder and a counting random source, so they can tell a value read back from one newly drawn.
 * The seed tests use a resolver that answers from a map and records which names it was asked for,
 * besides a few literal addresses given to the system resolver.
 */
#include "chain/state/node_odds.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "chain/testing/temp_dir.h"
#include "common/files.h"

namespace solvenby {
namespace {

using chain_testing::TempDir;

// ---- Block-time lag ----

std::vector<BlockTimeSample> behind(std::uint64_t now, std::initializer_list<std::uint64_t> lags,
                                    std::uint64_t spacing = 1200) {
  std::vector<BlockTimeSample> out;
  // Samples run from oldest to newest and the last is taken exactly at now. Six lags at the
  // default spacing start at now - 6000; at a spacing of 1440 they start at now - 7200, the
  // two-hour limit.
  std::uint64_t local = now - spacing * (lags.size() - 1);
  for (std::uint64_t lag : lags) {
    out.push_back({local, local - lag});
    local += spacing;
  }
  return out;
}

TEST(BlockTimeLag, Cases) {
  const std::uint64_t now = 1'800'000'000;
  struct Case {
    const char* name;
    std::vector<BlockTimeSample> samples;
    BlockTimeLag expect;
  };
  auto stale = behind(now, {2400, 2400, 2400, 2400, 2400, 2400});
  stale[0].local_time = now - 7201;
  // The block time moves along with the local time, so the lag stays 2400 and only the sample's
  // age, 7201 seconds, can change the answer.
  stale[0].block_time = stale[0].local_time - 2400;
  auto ahead = behind(now, {2400, 2400, 2400, 2400, 2400, 2400});
  ahead[3].block_time = ahead[3].local_time + 30;  // a block from the future lags 0
  auto future_sample = behind(now, {2400, 2400, 2400, 2400, 2400, 2400});
  future_sample[5].local_time = now + 100;  // counted as taken now
  // The lag still counts from the sample's own local time: measured from now it would be 2300, and
  // the case expects 2400.
  future_sample[5].block_time = now + 100 - 2400;
  const Case cases[] = {
      {"six, 40 minutes behind", behind(now, {2400, 2400, 2400, 2400, 2400, 2400}), {true, 2400}},
      {"five", behind(now, {2400, 2400, 2400, 2400, 2400}), {false, std::nullopt}},
      {"shrinking by 50 s", behind(now, {3000, 2990, 2980, 2970, 2960, 2950}), {true, 2950}},
      {"shrinking by 100 s", behind(now, {3000, 2980, 2960, 2940, 2920, 2900}), {false, 2900}},
      {"growing", behind(now, {1900, 2000, 2100, 2200, 2300, 5000}), {true, 1900}},
      {"30 minutes exactly", behind(now, {1800, 1800, 1800, 1800, 1800, 1800}), {false, 1800}},
      {"one second more", behind(now, {1801, 1801, 1801, 1801, 1801, 1801}), {true, 1801}},
      {"a sample too old", stale, {false, 2400}},
      {"within two hours exactly",
       behind(now, {2400, 2400, 2400, 2400, 2400, 2400}, 1440),
       {true, 2400}},
      {"a block ahead of local time", ahead, {false, 0}},
      {"a sample after now", future_sample, {true, 2400}},
  };
  // The expected lag is the smallest of the samples, whether it comes first (growing, 1900) or
  // last (shrinking, 2950). The flag needs six samples and a lag above 1800 seconds, and it
  // tolerates a shrink of 50 seconds over the run but not one of 100.
  for (const Case& k : cases) {
    EXPECT_EQ(clock::block_time_lag(k.samples, now), k.expect) << k.name;
  }
}

TEST(BlockTimeLag, SamplesKeepTheNewestSix) {
  BlockTimeSamples s;
  // Eight samples go in and the first two fall out, so the oldest left is the third, 300 and 30.
  for (std::uint64_t i = 1; i <= 8; ++i) s.add(100 * i, 10 * i);
  ASSERT_EQ(s.samples().size(), 6u);
  EXPECT_EQ(s.samples().front(), (BlockTimeSample{300, 30}));
  EXPECT_EQ(s.samples().back(), (BlockTimeSample{800, 80}));
}

// ---- Daily statistics value ----

class CountingRandom final : public RandomSource {
 public:
  bool fill(std::span<std::uint8_t> out) const override {
    ++calls;
    if (broken) return false;
    for (auto& b : out) b = static_cast<std::uint8_t>(next++);
    return true;
  }
  mutable int calls = 0;
  mutable std::uint8_t next = 1;
  bool broken = false;
};

constexpr std::uint64_t kDay = 20'000;
// One hour past midnight UTC, at 1'728'003'600 seconds. That leaves 82'800 seconds of the day, so
// kNow + 80'000 still falls on the same one.
constexpr std::uint64_t kNow = kDay * 86'400 + 3'600;

// The layout of the stored file: the day number in 8 bytes, little-endian, then the 16-byte value,
// 24 bytes in all.
Bytes day_file_bytes(std::uint64_t day, std::uint8_t fill) {
  Bytes b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(day >> (8 * i)));
  b.insert(b.end(), 16, fill);
  return b;
}

DailyValue filled(std::uint8_t b) {
  DailyValue v;
  v.fill(b);
  return v;
}

// Each test gets a new folder and a new random source. States built within one test share that
// source, so random_.calls adds up over all of them.
class DailyStats : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "stats-day.dat"; }
  Bytes read() const { return *files::read_file(file(), 1000); }
  std::size_t files_in_dir() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++n;
    return n;
  }

  TempDir dir_;
  CountingRandom random_;
};

TEST_F(DailyStats, NewValueIsStoredAndKeptForTheDay) {
  DailyStatsState s(random_);
  netstats::set_enabled(s, true);
  netstats::set_day_file(s, file());
  auto r = netstats::daily_report(s, kNow);
  ASSERT_TRUE(r);
  // The version is spelled out, so this line has to follow when the reported version changes.
  EXPECT_EQ(r->version, "0.2.4");
  DailyValue expect;
  for (int i = 0; i < 16; ++i) expect[i] = static_cast<std::uint8_t>(i + 1);
  EXPECT_EQ(r->value, expect);
  Bytes stored = day_file_bytes(kDay, 0);
  std::copy(expect.begin(), expect.end(), stored.begin() + 8);
  EXPECT_EQ(read(), stored);
  struct stat st {};
  // The mask strips the file type bits, leaving the permissions: read and write for the owner,
  // nothing for anyone else.
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(files_in_dir(), 1u);  // no temporary left behind

  // Later the same day: the same value, no new randomness.
  EXPECT_EQ(netstats::daily_report(s, kNow + 80'000), r);
  EXPECT_EQ(random_.calls, 1);

  // A restart the same day reads the file back.
  DailyStatsState again(random_);
  // Enabling has to come before naming the file: a state that is still off deletes the file it is
  // given, and there would be nothing left to read back.
  netstats::set_enabled(again, true);
  netstats::set_day_file(again, file());
  EXPECT_EQ(netstats::daily_report(again, kNow + 10), r);
  EXPECT_EQ(random_.calls, 1);

  // The next day brings a new value.
  auto tomorrow = netstats::daily_report(s, (kDay + 1) * 86'400);
  ASSERT_TRUE(tomorrow);
  EXPECT_NE(tomorrow->value, r->value);
  EXPECT_EQ(random_.calls, 2);
}

TEST_F(DailyStats, UnusableDayFilesAreReplaced) {
  Bytes short_file = day_file_bytes(kDay, 7);
  short_file.pop_back();
  Bytes long_file = day_file_bytes(kDay, 7);
  long_file.push_back(7);
  const std::pair<const char*, Bytes> cases[] = {
      {"23 bytes", short_file},
      {"25 bytes", long_file},
      {"yesterday's", day_file_bytes(kDay - 1, 7)},
  };
  for (const auto& [name, content] : cases) {
    ASSERT_TRUE(files::replace_file(file(), content)) << name;
    DailyStatsState s(random_);
    netstats::set_enabled(s, true);
    netstats::set_day_file(s, file());
    // The random source is shared by all cases, so its count is compared with the one before this
    // report, not with a fixed number.
    const int before = random_.calls;
    auto r = netstats::daily_report(s, kNow);
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(random_.calls, before + 1) << name;
    EXPECT_NE(r->value, filled(7)) << name;
    Bytes expect = day_file_bytes(kDay, 0);
    // The value starts after the 8 bytes of the day number.
    std::copy(r->value.begin(), r->value.end(), expect.begin() + 8);
    EXPECT_EQ(read(), expect) << name;
  }
  // Today's file is taken as it is.
  ASSERT_TRUE(files::replace_file(file(), day_file_bytes(kDay, 9)));
  DailyStatsState s(random_);
  netstats::set_enabled(s, true);
  netstats::set_day_file(s, file());
  auto r = netstats::daily_report(s, kNow);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, filled(9));
}

TEST_F(DailyStats, OffMeansNoReportAndNoFile) {
  ASSERT_TRUE(files::replace_file(file(), day_file_bytes(kDay, 9)));
  DailyStatsState s(random_);
  netstats::set_day_file(s, file());  // statistics start off
  // Naming a file while statistics are off removes what an earlier run stored there, even though
  // it holds today's valid value.
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(netstats::daily_report(s, kNow));
  EXPECT_FALSE(netstats::should_report_to(s, PeerStaticKey{}, kNow));

  netstats::set_enabled(s, true);
  auto first = netstats::daily_report(s, kNow);
  ASSERT_TRUE(first);
  // The path given while statistics were off was remembered; it is not set again before this
  // report writes the file.
  EXPECT_TRUE(std::filesystem::exists(file()));
  netstats::set_enabled(s, false);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(netstats::daily_report(s, kNow));

  // Back on the same day: the old value was forgotten.
  netstats::set_enabled(s, true);
  auto second = netstats::daily_report(s, kNow);
  ASSERT_TRUE(second);
  EXPECT_NE(second->value, first->value);
}

TEST_F(DailyStats, RandomFailureWithholdsTheReport) {
  DailyStatsState s(random_);
  netstats::set_enabled(s, true);
  netstats::set_day_file(s, file());
  random_.broken = true;
  // A failed draw leaves nothing behind, neither a file nor a remembered value, so the call after
  // the source recovers can succeed on the same day.
  EXPECT_FALSE(netstats::daily_report(s, kNow));
  EXPECT_FALSE(std::filesystem::exists(file()));
  random_.broken = false;
  EXPECT_TRUE(netstats::daily_report(s, kNow));
}

TEST_F(DailyStats, UnwritableFileStillGivesTheValue) {
  DailyStatsState s(random_);
  netstats::set_enabled(s, true);
  // The parent folder does not exist, so the write fails. The value has to live in memory, and the
  // second report repeats it without another draw.
  netstats::set_day_file(s, dir_ / "missing-folder" / "stats-day.dat");
  auto r = netstats::daily_report(s, kNow);
  ASSERT_TRUE(r);
  EXPECT_EQ(netstats::daily_report(s, kNow), r);
  EXPECT_EQ(random_.calls, 1);
}

TEST_F(DailyStats, OneReportPerPeerPerDay) {
  DailyStatsState s(random_);
  netstats::set_enabled(s, true);
  PeerStaticKey a{}, b{};
  a[0] = 1;
  b[0] = 2;
  // Asking changes nothing; only note_reported marks a peer as done for the day.
  EXPECT_TRUE(netstats::should_report_to(s, a, kNow));
  netstats::note_reported(s, a, kNow);
  EXPECT_FALSE(netstats::should_report_to(s, a, kNow + 1000));
  EXPECT_TRUE(netstats::should_report_to(s, b, kNow));
  netstats::note_reported(s, b, kNow);
  // After midnight (UTC) both are due again.
  const std::uint64_t next = (kDay + 1) * 86'400;
  EXPECT_TRUE(netstats::should_report_to(s, a, next));
  netstats::note_reported(s, a, next);
  EXPECT_FALSE(netstats::should_report_to(s, a, next));
  // Noting peer a on the new day must not carry yesterday's peers over, or b would wrongly count
  // as reported.
  EXPECT_TRUE(netstats::should_report_to(s, b, next));
}

// ---- Seed list ----

class MapResolver final : public SeedResolver {
 public:
  std::optional<std::vector<SeedEndpoint>> resolve(const std::string& host,
                                                   std::uint16_t port) const override {
    // Recorded before the lookup, so names that are not found show up in `asked` too.
    asked.push_back(host);
    auto it = names.find(host);
    if (it == names.end()) return std::nullopt;
    auto out = it->second;
    // The port is set on the copy, so the same name can be asked for again with another port.
    for (auto& e : out) e.port = port;
    return out;
  }
  std::map<std::string, std::vector<SeedEndpoint>> names;
  mutable std::vector<std::string> asked;
};

SeedEndpoint v4(std::uint8_t last) {
  return {IpAddress::v4(192, 0, 2, last), 0, 0, 0};
}
SeedEndpoint v6(std::uint8_t last, std::uint32_t scope = 0) {
  std::array<std::uint8_t, 16> b{};
  b[0] = 0x20;
  b[1] = 0x01;
  b[15] = last;
  return {IpAddress::v6(b), 0, 0, scope};
}
// An IPv4 address in its IPv6-mapped form: ten zero bytes, two of 0xff, then the four IPv4 bytes.
SeedEndpoint mapped(std::uint8_t last) {
  std::array<std::uint8_t, 16> b{};
  b[10] = b[11] = 0xff;
  b[12] = 192;
  b[15] = last;
  return {IpAddress::v6(b), 0, 0, 0};
}
SeedEndpoint at(SeedEndpoint e, std::uint16_t port) {
  e.port = port;
  return e;
}

TEST(SeedList, OnlyTheTestNetworkHasSeeds) {
  MapResolver r;
  EXPECT_TRUE(seeds::resolve_seed_hosts(true, Network::mainnet, r).empty());
  EXPECT_TRUE(seeds::resolve_seed_hosts(true, Network::regtest, r).empty());
  EXPECT_TRUE(seeds::resolve_seed_hosts(false, Network::testnet, r).empty());
  // An empty result is not enough: no name may even be looked up in these three cases.
  EXPECT_TRUE(r.asked.empty());

  const auto list = seeds::seed_list(Network::testnet);
  ASSERT_EQ(list.size(), 4u);
  for (const SeedHost& h : list) EXPECT_EQ(h.port, 29333);
  for (const SeedHost& h : list.first(2)) {
    const auto found = system_seed_resolver().resolve(std::string(h.host), h.port);
    ASSERT_TRUE(found && found->size() >= 1) << h.host;  // literal addresses
    EXPECT_TRUE((*found)[0].ip.is_v4()) << h.host;
  }
  // The map is empty, so every lookup fails, and the result is ignored. What counts is that each
  // host is still asked, in list order, after the ones before it failed.
  seeds::resolve_seed_hosts(true, Network::testnet, r);
  std::vector<std::string> expect;
  for (const SeedHost& h : list) expect.emplace_back(h.host);
  EXPECT_EQ(r.asked, expect);
}

TEST(SeedList, KeepsOneAddressPerFamilyOnce) {
  MapResolver r;
  r.names["both"] = {v6(1), v4(1), v4(2), v6(2)};
  r.names["same"] = {v4(1)};
  r.names["mapped"] = {mapped(5), v4(6)};
  r.names["scoped"] = {v6(1, 3)};
  const SeedHost hosts[] = {{"both", 29333},   {"nowhere", 29333}, {"same", 29333},
                            {"mapped", 29333}, {"scoped", 29333},  {"same", 1}};
  // From "both" come the first IPv4 and the first IPv6 address, IPv4 in front. "same" repeats an
  // address already kept, and the mapped address counts as IPv4, so v4(6) is dropped. Scope and
  // port are part of what makes an endpoint distinct, hence the last two entries.
  EXPECT_EQ(seeds::resolve_hosts(hosts, r),
            (std::vector<SeedEndpoint>{at(v4(1), 29333), at(v6(1), 29333), at(mapped(5), 29333),
                                       at(v6(1, 3), 29333), at(v4(1), 1)}));
}

TEST(SeedList, SystemResolverTakesLiterals) {
  const auto four = system_seed_resolver().resolve("127.0.0.1", 29333);
  ASSERT_TRUE(four);
  ASSERT_FALSE(four->empty());
  // A literal address needs no name lookup, so the test does not depend on a network. The port
  // comes back as it was passed in.
  EXPECT_EQ((*four)[0], (SeedEndpoint{IpAddress::v4(127, 0, 0, 1), 29333, 0, 0}));
  const auto six = system_seed_resolver().resolve("::1", 7);
  ASSERT_TRUE(six);
  ASSERT_FALSE(six->empty());
  std::array<std::uint8_t, 16> loop{};
  loop[15] = 1;
  EXPECT_EQ((*six)[0], (SeedEndpoint{IpAddress::v6(loop), 7, 0, 0}));
}

}  // namespace
}  // namespace solvenby
