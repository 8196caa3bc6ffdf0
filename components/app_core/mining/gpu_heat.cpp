/*
 * Answers card queries through two callables, a lister and a temperature reader. Both scans walk
 * the list from devices(), so whichever query comes first pays for the listing, and the polled
 * answer adds a timed cache over one scan.
 */
#include "app_core/mining/gpu_heat.h"

#include <utility>

namespace solvenby::app {

GpuHeat::GpuHeat(Lister list, Reader read, float limit)
    : list_(std::move(list)), read_(std::move(read)), limit_(limit) {}

std::shared_ptr<GpuHeat> GpuHeat::for_this_machine() {
  auto sensors = std::make_shared<gpu::GpuSensors>();
  // The reader's captured pointer keeps the sensors alive as long as this object.
  return std::make_shared<GpuHeat>(
      [] { return gpu::opencl_allowed() ? gpu::list_devices() : std::vector<gpu::GpuInfo>{}; },
      [sensors](gpu::GpuVendor kind, std::uint32_t bus) { return sensors->temperature(kind, bus); });
}

const std::vector<gpu::GpuInfo>& GpuHeat::devices() {
  // The status asks on every poll: once listed, a flag's load is all.
  if (listed_flag_.load(std::memory_order_acquire)) return devices_;
  std::call_once(listed_, [this] {
    if (list_) devices_ = list_();
    // Set after the list is written: the release pairs with the acquire above, so a lock-free
    // reader sees the finished vector.
    listed_flag_.store(true, std::memory_order_release);
  });
  return devices_;
}

std::optional<std::uint64_t> GpuHeat::first_too_hot() {
  for (const gpu::GpuInfo& d : devices()) {
    if (d.kind == gpu::GpuVendor::Other || !read_) continue;
    const std::optional<float> t = read_(d.kind, d.pci_bus);
    // Strictly above: with the limit at 85, a reading of 85.0 passes and 85.5 is too hot.
    if (t && *t > limit_) return d.index;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> GpuHeat::first_readable() {
  for (const gpu::GpuInfo& d : devices()) {
    if (d.kind == gpu::GpuVendor::Other || !read_) continue;
    if (read_(d.kind, d.pci_bus)) return d.index;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> GpuHeat::recent_first_readable(const Clock& clock) {
  MutexLock lock(recent_mu_);
  const Clock::TimePoint now = clock.now();
  // An answer read at second 10 stands at 14 and is renewed at 15; a none is kept equally long.
  if (!recent_at_ || now - *recent_at_ >= kGpuStatusReadEvery) {
    recent_ = first_readable();
    recent_at_ = now;
  }
  return recent_;
}

}  // namespace solvenby::app
