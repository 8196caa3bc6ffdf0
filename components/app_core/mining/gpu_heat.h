// The GPU heat check of mining: this machine's graphics devices, listed
// once on first use, the first one whose card is over the miner's
// temperature limit, and the first one whose temperature can be read (the
// card mining starts on when none is named).
//
// Only cards of a known kind (AMD, NVIDIA) are asked; a card whose
// temperature cannot be read is not over its limit. Listing and reading
// are best effort (miner/gpu/gpu_devices.h): no device, no library or a
// failing query all answer "none".
//
// The status view polls which card mining would start on; its answer is
// kept for kGpuStatusReadEvery, so the sensors are read at most once in
// that time however often the view asks.
//
// Thread-safety: any thread may call every function at any time; the list
// is made exactly once. Readings of first_too_hot and first_readable are
// not serialised here (the sensors serialise their own library calls);
// recent_first_readable reads under its own leaf lock, so callers meeting
// an expired answer wait for one reading instead of each making one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/clock.h"
#include "common/mutex.h"
#include "miner/gpu/gpu_devices.h"

namespace solvenby::app {

// The miner's own default limit (MinerSettings::max_temperature), in degrees
// Celsius: a card above it is too hot to mine on.
inline constexpr float kGpuTemperatureLimit = 85.0f;
// How long the status's answer of recent_first_readable stands.
inline constexpr std::chrono::seconds kGpuStatusReadEvery{5};

class GpuHeat {
 public:
  using Lister = std::function<std::vector<gpu::GpuInfo>()>;
  using Reader = std::function<std::optional<float>(gpu::GpuVendor, std::uint32_t bus)>;

  GpuHeat(Lister list, Reader read, float limit = kGpuTemperatureLimit);
  // The machine's OpenCL graphics devices and their sensors (NVML, sysfs).
  static std::shared_ptr<GpuHeat> for_this_machine();

  // The list position (GpuInfo::index) of the first card over the limit,
  // in list order; none when no card is.
  std::optional<std::uint64_t> first_too_hot();
  // The list position of the first card whose temperature can be read, in
  // list order; none when no card's can.
  std::optional<std::uint64_t> first_readable();
  // first_readable as the status shows it: read again only when the last
  // answer is kGpuStatusReadEvery old on `clock` (or none was read yet).
  std::optional<std::uint64_t> recent_first_readable(const Clock& clock) EXCLUDES(recent_mu_);
  // The devices, listed on the first call of either function.
  const std::vector<gpu::GpuInfo>& devices();

 private:
  const Lister list_;
  const Reader read_;
  const float limit_;
  std::once_flag listed_;
  std::atomic<bool> listed_flag_{false};  // set once devices_ is written
  std::vector<gpu::GpuInfo> devices_;     // written once, under listed_
  Mutex recent_mu_;
  std::optional<Clock::TimePoint> recent_at_ GUARDED_BY(recent_mu_);  // when last read
  std::optional<std::uint64_t> recent_ GUARDED_BY(recent_mu_);
};

}  // namespace solvenby::app
