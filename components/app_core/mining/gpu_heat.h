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
// Thread-safety: any thread may call first_too_hot and first_readable at
// any time; the list is made exactly once, and readings are not serialised
// here (the sensors serialise their own library calls).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "miner/gpu/gpu_devices.h"

namespace solvenby::app {

// The miner's own default limit (MinerSettings::max_temperature), in degrees
// Celsius: a card above it is too hot to mine on.
inline constexpr float kGpuTemperatureLimit = 85.0f;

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
  // The devices, listed on the first call of either function.
  const std::vector<gpu::GpuInfo>& devices();

 private:
  const Lister list_;
  const Reader read_;
  const float limit_;
  std::once_flag listed_;
  std::atomic<bool> listed_flag_{false};  // set once devices_ is written
  std::vector<gpu::GpuInfo> devices_;     // written once, under listed_
};

}  // namespace solvenby::app
