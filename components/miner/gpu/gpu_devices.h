// The OpenCL graphics cards of this machine and their temperatures.
//
// Everything here is best effort and reports no error: a missing library,
// a failing query or an unknown vendor gives an empty list, the kind
// `other` or no temperature. OpenCL is opened once per run from the ICD
// loader "libOpenCL.so.1"; when the environment holds OPENCL_DYLIB_PATH the
// GPU lane is off for the run (and says so once on standard error).
//
// Temperatures: NVIDIA cards through NVML (dlopen of "libnvidia-ml.so.1",
// the device looked up by its PCI bus id), AMD cards through the hwmon
// sensor of the card's PCI device in sysfs ("edge", else "junction").
//
// Thread-safety: every operation may be called from any thread; the
// once-only set-ups are thread-safe and NVML readings are serialised.
#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/mutex.h"
#include "common/signal_handlers.h"

namespace solvenby::gpu {

enum class GpuVendor : std::uint8_t { Amd = 0, Nvidia = 1, Other = 2 };

struct GpuInfo {
  std::string name;    // CL_DEVICE_NAME, "an unnamed GPU" when the query fails
  std::string vendor;  // CL_DEVICE_VENDOR, empty when the query fails
  GpuVendor kind = GpuVendor::Other;
  std::uint32_t pci_bus = 0;  // 0 for kind Other
  std::uint64_t index = 0;    // position in the list
  std::uint64_t memory_bytes = 0;
};

// Whether OpenCL may be used in this run (asked once, then remembered).
bool opencl_allowed();

// OpenCL drivers built on LLVM (the software runtime of most Linux
// desktops among them) put LLVM's signal handlers in when they start:
// SIGUSR1, SIGSEGV, SIGTERM and a dozen more, process-wide, handlers that
// never call the ones they replaced. A web view's JavaScript engine stops
// threads for its collector with SIGUSR1; with LLVM's handler in, the stop
// is never acknowledged and the window freezes at the next collection.
// So every OpenCL call that may start a driver or its compiler runs under
// with_kept_signals, which puts the handlers back (a driver's own SIGFPE
// handler for its kernels' divisions excepted), one such call at a time.
//
// What a kept call cannot prevent is a signal in the time between the
// driver's change and its undoing, which lasts as long as the rest of the
// driver's start (a second on a busy machine): start_opencl starts the
// driver (a first platform query) at once, and the desktop program calls
// it before it makes any thread or web view. Later calls find the driver
// started and LLVM's handlers registered, so they change nothing: the web
// view's engine, made after the start, keeps the SIGUSR1 handler it puts
// in (shell/ui/gtk_toolkit.h).
void start_opencl();

Mutex& driver_calls();

template <class F>
decltype(auto) with_kept_signals(F&& call) {
  MutexLock one_at_a_time(driver_calls());
  KeptSignalHandlers kept({SIGFPE});
  return std::forward<F>(call)();
}

// The devices of `type` over all platforms, in the runtime's order. The
// type is CL_DEVICE_TYPE_GPU everywhere but in tests, which reach the CPU
// device of a software OpenCL runtime through it.
std::vector<GpuInfo> list_devices(cl_device_type type = CL_DEVICE_TYPE_GPU);
// The same, with the OpenCL device handles in the same order.
std::vector<cl_device_id> device_ids(cl_device_type type);

// The kind of card from its vendor text (AMD tested first), and its PCI
// bus from the vendor's device query; Other with bus 0 when either fails.
std::pair<GpuVendor, std::uint32_t> vendor_of(cl_device_id device, std::string_view vendor);
// The kind from the vendor text alone (no bus query).
GpuVendor vendor_kind(std::string_view vendor);

// NVML's PCI bus id of device 0, function 0 on `bus`: "00000000:2B:00.0".
std::string nvml_bus_id(std::uint32_t bus);

class GpuSensors {
 public:
  // `sysfs_root` holds sys/bus/pci/devices; `nvml_soname` is the library
  // opened on the first NVIDIA reading.
  explicit GpuSensors(std::filesystem::path sysfs_root = "/",
                      std::string nvml_soname = "libnvidia-ml.so.1");
  ~GpuSensors();
  GpuSensors(const GpuSensors&) = delete;
  GpuSensors& operator=(const GpuSensors&) = delete;

  std::optional<float> temperature(GpuVendor kind, std::uint32_t bus);

 private:
  std::optional<float> amd(std::uint32_t bus) const;
  std::optional<float> nvidia(std::uint32_t bus) EXCLUDES(nvml_mu_);

  const std::filesystem::path root_;
  const std::string nvml_soname_;
  Mutex nvml_mu_;  // guards the fields below and every NVML call
  bool nvml_tried_ GUARDED_BY(nvml_mu_) = false;
  void* nvml_ GUARDED_BY(nvml_mu_) = nullptr;
};

// The process's sensors (over "/" and the system NVML).
std::optional<float> temperatures(GpuVendor kind, std::uint32_t bus);

}  // namespace solvenby::gpu
