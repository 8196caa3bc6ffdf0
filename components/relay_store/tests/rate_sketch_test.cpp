/*
 * Checks the relay's admission counters without a database or a real clock: the per-source rate
 * sketch, the count-min sketch and the ring of puts per minute. Times are passed in as plain
 * numbers and the hash key and random seeds are fixed, so a failure repeats exactly. Small cases
 * pin the limits at their edges. Long random runs then compare the sketches with exact counts and
 * the ring with a plain model that forgets nothing, both sides being fed the same events.
 */
#include "relay_store/rate_sketch.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace solvenby {
namespace {

// A fixed key gives each address the same sketch columns on every run, so collisions cannot make a
// test fail now and then.
const siphash::Key kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr std::uint64_t kT0 = 1'700'000'000;

// Bytes beyond `head` stay zero. `head` must hold at most 16 bytes, as the copy does not check.
IpAddress v6(std::initializer_list<std::uint8_t> head) {
  std::array<std::uint8_t, 16> b{};
  std::copy(head.begin(), head.end(), b.begin());
  return IpAddress::v6(b);
}

// Admits like the relay does: check, then count.
bool admit(SourceRateSketch& s, const IpAddress& ip, std::uint64_t now, std::uint32_t limit) {
  // Only this call sees the time, so this is where an outdated window restarts; it has to precede
  // `below` and `add`. A refused put returns before `add` and uses up no allowance.
  const SourceKeys k = s.keys_for(ip, now);
  if (!s.below(k, limit)) return false;
  s.add(k);
  return true;
}

// With a limit of 3, one address gets 3 puts and its /16 gets 16 times as many, 48.
TEST(SourceRateSketch, LimitsAnAddressAndItsSlash16) {
  SourceRateSketch s(kKey, kT0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(admit(s, IpAddress::v4(1, 2, 3, 4), kT0, 3));
  EXPECT_FALSE(admit(s, IpAddress::v4(1, 2, 3, 4), kT0, 3));
  // 45 more from /16 neighbours fill the /16 to 48; the next neighbour is refused.
  int admitted = 3;
  // Each neighbour puts once, far below its own limit of 3, so only the shared /16 count grows to
  // its bound.
  for (std::uint8_t host = 5; admitted < 48; ++host)
    if (admit(s, IpAddress::v4(1, 2, 3, host), kT0, 3)) ++admitted;
  EXPECT_FALSE(admit(s, IpAddress::v4(1, 2, 200, 1), kT0, 3));
  EXPECT_TRUE(admit(s, IpAddress::v4(1, 3, 0, 1), kT0, 3));
}

TEST(SourceRateSketch, MappedIpv4AndOneSlash64CountAsOneSource) {
  SourceRateSketch s(kKey, kT0);
  const IpAddress mapped = v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4});
  EXPECT_TRUE(admit(s, IpAddress::v4(1, 2, 3, 4), kT0, 2));
  EXPECT_TRUE(admit(s, mapped, kT0, 2));
  EXPECT_FALSE(admit(s, IpAddress::v4(1, 2, 3, 4), kT0, 2));

  // `a` and `b` agree in their first 8 bytes and differ only after them, so together they use up
  // the limit of 2 for that /64.
  auto a = v6({0x20, 0x01, 0xd, 0xb8, 1, 2, 3, 4, 0xaa});
  auto b = v6({0x20, 0x01, 0xd, 0xb8, 1, 2, 3, 4, 0xbb, 0xcc});
  EXPECT_TRUE(admit(s, a, kT0, 2));
  EXPECT_TRUE(admit(s, b, kT0, 2));
  EXPECT_FALSE(admit(s, a, kT0, 2));
  // Another /64 of the same /48 is a separate source.
  EXPECT_TRUE(admit(s, v6({0x20, 0x01, 0xd, 0xb8, 1, 2, 3, 5}), kT0, 2));
}

TEST(SourceRateSketch, WindowRestartsAfterSixtySecondsOrWhenTheClockStepsBack) {
  struct Case {
    std::uint64_t later;
    bool restarted;
  };
  // The window covers 60 seconds, so second 59 is still inside and second 60 is not. A time before
  // the start restarts it too.
  for (const Case c : {Case{kT0 + 59, false}, Case{kT0 + 60, true}, Case{kT0 - 1, true}}) {
    SourceRateSketch s(kKey, kT0);
    EXPECT_TRUE(admit(s, IpAddress::v4(9, 9, 9, 9), kT0, 1));
    // The limit of 1 is already used up, so a second admission can only come from a restarted
    // window.
    EXPECT_EQ(admit(s, IpAddress::v4(9, 9, 9, 9), c.later, 1), c.restarted) << c.later;
    // A new window begins at the time of the put that opened it, not at a rounded minute.
    EXPECT_EQ(s.window_start(), c.restarted ? c.later : kT0);
  }
}

// Against exact per-prefix counts: the sketch never admits a source the exact
// counts would refuse, and with few sources (no collisions in practice) it
// agrees exactly.
TEST(SourceRateSketch, RandomisedAgainstExactCounts) {
  std::mt19937_64 rng(42);
  SourceRateSketch s(kKey, kT0);
  std::map<std::pair<int, Bytes>, std::uint64_t> exact;  // (table, prefix) -> count
  std::uint64_t window = kT0;
  std::uint64_t now = kT0;
  const std::uint32_t limit = 2;
  int disagreements = 0;
  for (int step = 0; step < 20000; ++step) {
    now += rng() % 4 == 0 ? rng() % 30 : 0;
    // `now` never steps back in this run, so the unsigned subtraction cannot wrap.
    if (now - window > 59) {
      window = now;
      exact.clear();
    }
    // Few distinct prefixes, so that counts build up within a window: 96 IPv4 addresses in three
    // /16s, and 24 IPv6 /64s in six /48s and two /32s.
    IpAddress ip =
        rng() % 2
            ? IpAddress::v4(10, static_cast<std::uint8_t>(rng() % 3),
                            static_cast<std::uint8_t>(rng() % 4),
                            static_cast<std::uint8_t>(rng() % 8))
            : v6({0x20, 0x01, static_cast<std::uint8_t>(rng() % 2), 0, 0,
                  static_cast<std::uint8_t>(rng() % 3), 0, static_cast<std::uint8_t>(rng() % 4)});
    // With the limit of 2 the bounds are 2, 32 and 128 from the narrowest prefix to the widest.
    // The table number keeps a four-byte IPv4 address apart from a four-byte IPv6 /32.
    std::vector<std::pair<std::pair<int, Bytes>, std::uint64_t>> keys;
    if (ip.is_v4()) {
      keys.push_back({{0, Bytes(ip.bytes.begin(), ip.bytes.begin() + 4)}, limit});
      keys.push_back({{1, Bytes(ip.bytes.begin(), ip.bytes.begin() + 2)}, 16 * limit});
    } else {
      keys.push_back({{0, Bytes(ip.bytes.begin(), ip.bytes.begin() + 8)}, limit});
      keys.push_back({{1, Bytes(ip.bytes.begin(), ip.bytes.begin() + 6)}, 16 * limit});
      keys.push_back({{2, Bytes(ip.bytes.begin(), ip.bytes.begin() + 4)}, 64 * limit});
    }
    bool model = true;
    for (const auto& [k, l] : keys) model = model && exact[k] < l;
    const bool got = admit(s, ip, now, limit);
    // Admitting too much would mean an undercount, which is fatal at once. Refusing too much can
    // come from a collision and is only tallied.
    if (got && !model) FAIL() << "admitted past the limit at step " << step;
    if (got != model) ++disagreements;
    // The model follows the sketch's answer rather than its own, so both keep the same history
    // even after a disagreement.
    if (got)
      for (const auto& [k, l] : keys) ++exact[k];
  }
  EXPECT_EQ(disagreements, 0);
}

TEST(CountMinSketch, ConservativeUpdateNeverUndercounts) {
  std::mt19937_64 rng(5);
  CountMinSketch cms;
  std::vector<SketchColumns> keys(3000);
  std::vector<std::uint32_t> exact(keys.size(), 0);
  // With 64 column values for 3000 keys, each key shares counters with many others. That can raise
  // an estimate but must never lower it, hence the one-sided check below.
  for (auto& k : keys)
    for (auto& c : k) c = static_cast<std::uint16_t>(rng() % 64);  // heavy collisions
  for (int i = 0; i < 50000; ++i) {
    const std::size_t j = rng() % keys.size();
    cms.add(keys[j]);
    ++exact[j];
  }
  for (std::size_t j = 0; j < keys.size(); ++j) ASSERT_GE(cms.estimate(keys[j]), exact[j]);
  // Distinct columns in every row: exact.
  CountMinSketch clean;
  // No column is shared in any row, so neither key can inflate the other.
  const SketchColumns a{1, 2, 3, 4}, b{5, 6, 7, 8};
  for (int i = 0; i < 7; ++i) clean.add(a);
  clean.add(b);
  EXPECT_EQ(clean.estimate(a), 7u);
  EXPECT_EQ(clean.estimate(b), 1u);
  clean.clear();
  EXPECT_EQ(clean.estimate(a), 0u);
}

// A plain model of the ring: every put by minute, forever.
struct RingModel {
  std::map<std::uint64_t, std::uint64_t> puts;
  std::uint64_t current;
  std::uint64_t sum(std::uint64_t span) const {
    std::uint64_t s = 0;
    for (const auto& [m, n] : puts)
      if (m + span > current && m <= current) s += n;
    return s;
  }
  // A day holds 144 ten-minute spans, so the base is the day's mean per span, or the floor if that
  // is higher. Steps begin at 2, 4, 8 and 16 times the base: with base 10, 19 recent puts give 0,
  // 20 give 1 and 160 give 4.
  std::uint32_t steps(std::uint64_t floor) const {
    const std::uint64_t base = std::max(sum(1440) / 144, floor);
    const std::uint64_t recent = sum(10);
    for (std::uint32_t k = 0; k < 4; ++k)
      if (recent < base * (2u << k)) return k;
    return 4;
  }
};

TEST(RelayLoadRing, RandomisedAgainstAPlainModel) {
  std::mt19937_64 rng(1234);
  const std::uint64_t start = kT0 / 60;
  // The ring is built from a minute number, while `move_to` takes seconds.
  RelayLoadRing ring(start);
  RingModel model{{}, start};
  for (int step = 0; step < 20000; ++step) {
    const auto r = rng() % 100;
    if (r < 70) {
      ring.count_put();
      ++model.puts[model.current];
    } else {
      // Mostly 0 to 2 minutes ahead; now and then up to 2999, past the ring's 1440 minutes, so
      // that everything in it expires at once.
      std::uint64_t ahead = r < 95 ? rng() % 3 : rng() % 3000;
      if (r == 99) ahead = 0;  // a step back, or the same minute, changes nothing
      const std::uint64_t now = (model.current + ahead) * 60 + rng() % 60 - (r == 99 ? 120 : 0);
      ring.move_to(now);
      model.current = std::max(model.current, now / 60);
    }
    ASSERT_EQ(ring.current_minute(), model.current);
    ASSERT_EQ(ring.total(), model.sum(1440)) << "step " << step;
    const std::uint64_t floor = rng() % 4;
    ASSERT_EQ(ring.load_steps(floor), model.steps(floor)) << "step " << step;
  }
}

TEST(RelayLoadRing, ClearsOnlyTheMinutesThatPassed) {
  RelayLoadRing ring(1000);
  for (std::uint64_t m = 1000; m < 1000 + 1440; ++m) {
    ring.move_to(m * 60);
    ring.count_put();
  }
  const std::uint64_t last = 1000 + 1439;
  // Minutes 2440 to 2442 reuse the slots of 1000 to 1002, so three of the 1440 puts go. Slot 2443
  // still holds the put of minute 1003.
  ring.move_to((last + 3) * 60);
  EXPECT_EQ(ring.total(), 1437u);
  for (std::uint64_t m = last + 1; m <= last + 3; ++m) EXPECT_EQ(ring.slot(m), 0u);
  EXPECT_EQ(ring.slot(last + 4), 1u);
  // A full day further on, every slot has been passed and must be empty.
  ring.move_to((last + 3 + 1440) * 60);
  EXPECT_EQ(ring.total(), 0u);
  for (std::uint64_t m = 0; m < 1440; ++m) EXPECT_EQ(ring.slot(m), 0u);
}

TEST(RelayLoadRing, LoadStepsAgainstTheFloor) {
  RelayLoadRing ring(kT0 / 60);
  EXPECT_EQ(ring.load_steps(0), 4u);  // base 0: even an idle relay asks the most
  EXPECT_EQ(ring.load_steps(10), 0u);
  // Twenty puts spread over 144 spans average to 0, so the floor of 10 is the base and the first
  // step starts at 20.
  for (int i = 0; i < 19; ++i) ring.count_put();
  EXPECT_EQ(ring.load_steps(10), 0u);
  ring.count_put();
  EXPECT_EQ(ring.load_steps(10), 1u);
  // A floor whose multiples overflow is never reached.
  EXPECT_EQ(ring.load_steps(UINT64_MAX), 0u);
}

}  // namespace
}  // namespace solvenby
