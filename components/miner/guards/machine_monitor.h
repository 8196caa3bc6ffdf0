// Machine readings for the miner's guards and its thread limits.
//
// MachineMonitor is what the engine's work thread asks every 2 seconds:
// whether a battery is discharging, the processor temperature and the free
// memory. Every reading degrades to "unavailable" (2, none, none) instead of
// failing; the engine treats that as no reason to pause.
//
// HardwareProbe reads Linux's sysfs and procfs under a root folder ("/" for
// the machine; tests pass a fake tree):
//   temperatures  sys/class/hwmon/hwmon*/temp*_input (millidegrees), each
//                 labelled "{name} {temp*_label}" or "{name} temp{N}", with
//                 "CPU " in front for the coretemp, k10temp and zenpower
//                 drivers; the list is made once, the values re-read per call
//   batteries     sys/class/power_supply/* of type "Battery" whose scope is
//                 not "Device"
//   memory        MemAvailable of proc/meminfo
//   L3 cache      sys/devices/system/cpu/cpu*/cache/index*, level 3, each
//                 cache counted once by its shared_cpu_list
//
// Thread-safety: a probe may be shared; its lock serialises temperature
// refreshes. The free functions keep no shared state except the L3 cell,
// which is initialised once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/mutex.h"
#include "common/result.h"

namespace solvenby::guards {

// The battery answers of on_battery().
inline constexpr std::uint8_t kOnMains = 0;
inline constexpr std::uint8_t kOnBattery = 1;
inline constexpr std::uint8_t kNoBattery = 2;

class MachineMonitor {
 public:
  virtual ~MachineMonitor() = default;
  // 1 when a battery is discharging, 0 when batteries were read and none is,
  // 2 when there is no battery or its state cannot be had.
  virtual std::uint8_t on_battery() = 0;
  // The hottest processor sensor in degrees C; none when none reads.
  virtual std::optional<float> cpu_temperature() = 0;
  // Available physical memory in bytes; none when unknown (or read as 0).
  virtual std::optional<std::uint64_t> available_memory() = 0;
};

// A temperature sensor: its label and where its value is read.
struct Component {
  std::string label;
  std::filesystem::path input;
  float celsius = 0.0f;  // last reading; NaN when it could not be read
};

// The hottest reading among components whose lower-cased label contains
// "cpu", "core" or "package", counting only positive finite values.
std::optional<float> hottest_cpu(const std::vector<Component>& components);

class HardwareProbe final : public MachineMonitor {
 public:
  // Lists the sensors under `root` and reads them once.
  explicit HardwareProbe(std::filesystem::path root = "/");

  std::uint8_t on_battery() override;
  std::optional<float> cpu_temperature() override EXCLUDES(mu_);
  std::optional<std::uint64_t> available_memory() override;

  // The level-3 cache under this probe's root, summed; none when no cache
  // reads (may be Some(0) only when caches read as 0 bytes).
  std::optional<std::uint64_t> l3_bytes() const;

 private:
  std::filesystem::path root_;
  Mutex mu_;
  std::vector<Component> components_ GUARDED_BY(mu_);
};

// A monitor that knows nothing: never pauses, leaves RandomX on its defaults.
class NullMonitor final : public MachineMonitor {
 public:
  std::uint8_t on_battery() override { return kNoBattery; }
  std::optional<float> cpu_temperature() override { return std::nullopt; }
  std::optional<std::uint64_t> available_memory() override { return std::nullopt; }
};

}  // namespace solvenby::guards

namespace solvenby::engine {

// Logical processors this process may run on (sched_getaffinity).
Result<std::uint64_t, std::error_code> cpu_count();
// Half the processors, at least 1; 1 when the count cannot be had.
std::uint64_t default_threads();
std::uint64_t default_threads_for(std::optional<std::uint64_t> cpus);
// The most threads whose 2 MiB RandomX scratchpads fit in the level-3
// cache: min(cpus (1 when unknown), l3 / 2 MiB), at least 1; none when the
// cache size is unknown or 0.
std::optional<std::uint64_t> max_threads_for_cache();
std::optional<std::uint64_t> max_threads_for(std::optional<std::uint64_t> l3_bytes,
                                             std::optional<std::uint64_t> cpus);

}  // namespace solvenby::engine

namespace solvenby::cpu_cache {

// The machine's total level-3 cache, computed once; none when unknown or 0.
std::optional<std::uint64_t> l3_bytes();

}  // namespace solvenby::cpu_cache
