// The relay's admission counters, all in fixed memory: count-min tables that
// count puts per source address prefix over a 60-second window, and a ring of
// puts per minute over the last day that turns a burst into extra stamp bits.
//
// None of these types locks; the relay store's lock covers every call. They
// allocate only when built.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/ip_address.h"
#include "common/siphash.h"

namespace solvenby {

inline constexpr std::size_t kSketchRows = 4;
inline constexpr std::size_t kSketchColumns = 4096;

// One column per row, each below kSketchColumns.
using SketchColumns = std::array<std::uint16_t, kSketchRows>;

// 4 rows of 4,096 u32 counters. An estimate never undercounts: collisions can
// only raise it.
class CountMinSketch {
 public:
  CountMinSketch();

  // Conservative update: the smallest of the key's four counters, and every
  // other one equal to it, rises by one (saturating); the rest stay.
  void add(const SketchColumns& key);
  // The smallest of the key's four counters.
  std::uint32_t estimate(const SketchColumns& key) const;
  void clear();

 private:
  std::vector<std::uint32_t> counters_;  // row r holds [r * 4096, r * 4096 + 4095]
};

// The columns of one source address in the three tables of a rate sketch:
// the address (or IPv6 /64), its /16 (or /48), and for IPv6 its /32.
struct SourceKeys {
  SketchColumns t1{};
  SketchColumns t2{};
  bool has_third = false;
  SketchColumns t3{};
};

// Puts per source over a window that restarts 60 seconds after it began.
class SourceRateSketch {
 public:
  SourceRateSketch(const siphash::Key& key, std::uint64_t window_start);

  // Restarts the window (all tables zero) when `now` is before its start or
  // more than 59 seconds after it, then gives the source's columns.
  // ::ffff:a.b.c.d counts as a.b.c.d.
  SourceKeys keys_for(const IpAddress& source, std::uint64_t now);
  // Whether the source is under `limit` puts per address (IPv6: per /64),
  // 16 x limit per /16 (/48), and for IPv6 64 x limit per /32.
  bool below(const SourceKeys& keys, std::uint32_t limit) const;
  // Counts one put at every table that has a key.
  void add(const SourceKeys& keys);

  std::uint64_t window_start() const { return window_start_; }

 private:
  SketchColumns columns(std::uint64_t family, const std::uint8_t* bytes, std::size_t n) const;

  std::array<CountMinSketch, 3> tables_;
  std::uint64_t window_start_;
  siphash::Key key_;
};

inline constexpr std::size_t kLoadRingSlots = 1440;  // minutes in a day

// Admitted puts per minute over the last 1,440 minutes.
class RelayLoadRing {
 public:
  explicit RelayLoadRing(std::uint64_t current_minute) : minute_(current_minute) {}

  // Moves to minute now / 60, clearing the slots of the minutes passed; a
  // minute not later than the current one changes nothing.
  void move_to(std::uint64_t now);
  // One put in the current minute.
  void count_put();
  // 0 to 4 extra stamp bits: how far the last ten minutes' puts stand above
  // max(the day's mean per ten minutes, floor) - below 2x, 4x, 8x, 16x.
  std::uint32_t load_steps(std::uint64_t floor) const;

  std::uint64_t current_minute() const { return minute_; }
  std::uint64_t total() const { return total_; }
  std::uint32_t slot(std::uint64_t minute) const { return slots_[minute % kLoadRingSlots]; }

 private:
  std::array<std::uint32_t, kLoadRingSlots> slots_{};
  std::uint64_t minute_;
  std::uint64_t total_ = 0;
};

}  // namespace solvenby
