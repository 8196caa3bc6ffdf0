/*
 * Limits how often sources may act within a window of 60 seconds, and separately measures how busy
 * the relay is against its longer average. For a source, keys_for comes first, because it starts a
 * new window when the old one is over; below then tests the estimates and add counts the event.
 * The load ring likewise counts into the minute last set by move_to.
 */
#include "relay_store/rate_sketch.h"

#include <algorithm>
#include <limits>

#include "common/checked_math.h"

namespace solvenby {
namespace {
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kWindowSecs = 60;
}  // namespace

CountMinSketch::CountMinSketch() : counters_(kSketchRows * kSketchColumns, 0) {}

// Raises only the counters that equal the minimum: with 3, 5 and 3, the threes become 4 and the 5
// stays. This limits the error from colliding keys, and the estimate still never falls below the
// true count.
void CountMinSketch::add(const SketchColumns& key) {
  const std::uint32_t m = estimate(key);
  // At the maximum, m + 1 would wrap to 0 and forget the source.
  if (m == kU32Max) return;
  for (std::size_t r = 0; r < kSketchRows; ++r) {
    std::uint32_t& c = counters_[r * kSketchColumns + key[r]];
    if (c == m) c = m + 1;
  }
}

std::uint32_t CountMinSketch::estimate(const SketchColumns& key) const {
  std::uint32_t m = kU32Max;
  for (std::size_t r = 0; r < kSketchRows; ++r)
    m = std::min(m, counters_[r * kSketchColumns + key[r]]);
  return m;
}

void CountMinSketch::clear() {
  std::fill(counters_.begin(), counters_.end(), 0);
}

SourceRateSketch::SourceRateSketch(const siphash::Key& key, std::uint64_t window_start)
    : window_start_(window_start), key_(key) {}

SketchColumns SourceRateSketch::columns(std::uint64_t family, const std::uint8_t* bytes,
                                        std::size_t n) const {
  SketchColumns out{};
  std::array<std::uint8_t, 32> msg{};
  for (std::size_t r = 0; r < kSketchRows; ++r) {
    // r and the family as 8-byte little-endian numbers; both are below 256.
    msg[0] = static_cast<std::uint8_t>(r);
    msg[8] = static_cast<std::uint8_t>(family);
    std::copy(bytes, bytes + n, msg.begin() + 16);
    // The mask acts as a modulus only while kSketchColumns is a power of two.
    out[r] = static_cast<std::uint16_t>(siphash::hash13(key_, ByteView(msg.data(), 16 + n)) &
                                        (kSketchColumns - 1));
  }
  return out;
}

SourceKeys SourceRateSketch::keys_for(const IpAddress& source, std::uint64_t now) {
  // A clock that has gone back also starts a new window. With a start of 100, time 159 is still
  // inside and 160 isn't.
  if (now < window_start_ || now - window_start_ >= kWindowSecs) {
    window_start_ = now;
    for (CountMinSketch& t : tables_) t.clear();
  }
  const IpAddress ip = source.unmapped();
  SourceKeys keys;
  std::array<std::uint8_t, 16> prefix{};
  if (ip.is_v4()) {
    keys.t1 = columns(0, ip.bytes.data(), 4);
    prefix[0] = ip.bytes[0];
    prefix[1] = ip.bytes[1];
    keys.t2 = columns(0, prefix.data(), 4);
    return keys;
  }
  auto keep = [&](std::size_t n) {
    // Clearing first matters, since all 16 bytes are hashed and leftovers would split one network
    // into several keys.
    prefix = {};
    std::copy(ip.bytes.begin(), ip.bytes.begin() + static_cast<std::ptrdiff_t>(n), prefix.begin());
    return columns(1, prefix.data(), 16);
  };
  keys.t1 = keep(8);
  keys.t2 = keep(6);
  keys.has_third = true;
  keys.t3 = keep(4);
  return keys;
}

bool SourceRateSketch::below(const SourceKeys& keys, std::uint32_t limit) const {
  if (tables_[0].estimate(keys.t1) >= limit) return false;
  // 16 * (2^28 - 1) still fits in 32 bits, while 16 * 2^28 would wrap to 0 and refuse everyone. A
  // limit of 10 gives 10, 160 and 640 for the three tables.
  const std::uint32_t l16 = limit > (1u << 28) - 1 ? kU32Max : 16 * limit;
  if (tables_[1].estimate(keys.t2) >= l16) return false;
  if (!keys.has_third) return true;
  const std::uint32_t l64 = l16 >= (1u << 30) ? kU32Max : 4 * l16;
  return tables_[2].estimate(keys.t3) < l64;
}

void SourceRateSketch::add(const SourceKeys& keys) {
  tables_[0].add(keys.t1);
  tables_[1].add(keys.t2);
  if (keys.has_third) tables_[2].add(keys.t3);
}

void RelayLoadRing::move_to(std::uint64_t now) {
  const std::uint64_t m = now / 60;
  if (m <= minute_) return;
  if (m - minute_ < kLoadRingSlots) {
    // Each minute entered reuses the slot of kLoadRingSlots minutes earlier, so its old count
    // leaves the total first.
    for (std::uint64_t k = minute_ + 1; k <= m; ++k) {
      std::uint32_t& s = slots_[k % kLoadRingSlots];
      total_ = checked::sat_sub(total_, s);
      s = 0;
    }
  } else {
    slots_.fill(0);
    total_ = 0;
  }
  minute_ = m;
}

void RelayLoadRing::count_put() {
  std::uint32_t& s = slots_[minute_ % kLoadRingSlots];
  if (s != kU32Max) ++s;
  total_ = checked::sat_add(total_, 1);
}

std::uint32_t RelayLoadRing::load_steps(std::uint64_t floor) const {
  const std::uint64_t base = std::max(total_ / 144, floor);
  std::uint64_t recent = 0;
  for (std::uint64_t i = 0; i < 10; ++i)
    recent += slots_[(minute_ % kLoadRingSlots + kLoadRingSlots - i) % kLoadRingSlots];
  // The bounds are 2, 4, 8 and 16 times base: with base 100, a recent count of 450 gives step 2. A
  // product that overflows counts as a bound not reached.
  for (std::uint32_t step = 0; step < 4; ++step) {
    const auto bound = checked::mul(base, std::uint64_t{2} << step);
    if (!bound || recent < *bound) return step;
  }
  return 4;
}

}  // namespace solvenby
