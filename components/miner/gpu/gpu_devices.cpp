/*
 * Opens the OpenCL loader, lists the machine's devices and reads graphics card temperatures.
 * opencl_allowed decides once whether the library may be used, and api() then hands out a complete
 * function table or null, which the device queries build on. Platform enumeration and library
 * loading run under with_kept_signals, since either may start a driver. The vendor kind and PCI
 * bus found while listing are the key to a temperature: they select sysfs or NVML and locate the
 * card there.
 */
#include "miner/gpu/gpu_devices.h"

#include <CL/cl_ext.h>
#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "miner/gpu/opencl_api.h"

// cl_nv_device_attribute_query; not in every header release.
#ifndef CL_DEVICE_PCI_BUS_ID_NV
#define CL_DEVICE_PCI_BUS_ID_NV 0x4008
#endif

namespace solvenby::opencl {

namespace {

// Fills the table completely or returns an empty one, so callers need to test only one pointer.
// When opencl_allowed has already opened the library, this dlopen just adds a reference, and the
// dlclose below drops only that one.
Api load() {
  Api a;
  void* lib = gpu::with_kept_signals([] { return ::dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL); });
  if (lib == nullptr) return a;
  bool ok = true;
  // The cast takes its type from the table's member. A missing symbol clears ok but doesn't stop
  // the remaining lookups.
  auto take = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
    ok = ok && fn != nullptr;
  };
// One token gives both the member and the symbol string, so the two can't drift apart.
#define SOLVENBY_TAKE(name) take(a.name, #name)
  SOLVENBY_TAKE(clGetPlatformIDs);
  SOLVENBY_TAKE(clGetDeviceIDs);
  SOLVENBY_TAKE(clGetDeviceInfo);
  SOLVENBY_TAKE(clCreateContext);
  SOLVENBY_TAKE(clCreateCommandQueue);
  SOLVENBY_TAKE(clCreateProgramWithSource);
  SOLVENBY_TAKE(clBuildProgram);
  SOLVENBY_TAKE(clGetProgramBuildInfo);
  SOLVENBY_TAKE(clCreateKernel);
  SOLVENBY_TAKE(clSetKernelArg);
  SOLVENBY_TAKE(clEnqueueNDRangeKernel);
  SOLVENBY_TAKE(clFinish);
  SOLVENBY_TAKE(clCreateBuffer);
  SOLVENBY_TAKE(clEnqueueReadBuffer);
  SOLVENBY_TAKE(clReleaseMemObject);
  SOLVENBY_TAKE(clReleaseKernel);
  SOLVENBY_TAKE(clReleaseProgram);
  SOLVENBY_TAKE(clReleaseCommandQueue);
  SOLVENBY_TAKE(clReleaseContext);
#undef SOLVENBY_TAKE
  if (!ok) {
    ::dlclose(lib);
    return Api{};
  }
  return a;  // the library stays loaded for the rest of the run
}

}  // namespace

// The permission test comes before the static, so nothing is loaded when OpenCL is off. A failed
// load is remembered too and not tried again.
const Api* api() {
  if (!gpu::opencl_allowed()) return nullptr;
  static const Api loaded = load();
  return loaded.clGetPlatformIDs ? &loaded : nullptr;
}

std::string error_name(cl_int code) {
  switch (code) {
// The # operator keeps the constant's name unexpanded, so CL_OUT_OF_RESOURCES yields that text and
// not -5.
#define N(c) \
  case c:    \
    return #c
    N(CL_DEVICE_NOT_FOUND);
    N(CL_DEVICE_NOT_AVAILABLE);
    N(CL_COMPILER_NOT_AVAILABLE);
    N(CL_MEM_OBJECT_ALLOCATION_FAILURE);
    N(CL_OUT_OF_RESOURCES);
    N(CL_OUT_OF_HOST_MEMORY);
    N(CL_PROFILING_INFO_NOT_AVAILABLE);
    N(CL_MEM_COPY_OVERLAP);
    N(CL_IMAGE_FORMAT_MISMATCH);
    N(CL_IMAGE_FORMAT_NOT_SUPPORTED);
    N(CL_BUILD_PROGRAM_FAILURE);
    N(CL_MAP_FAILURE);
    N(CL_MISALIGNED_SUB_BUFFER_OFFSET);
    N(CL_EXEC_STATUS_ERROR_FOR_EVENTS_IN_WAIT_LIST);
    N(CL_COMPILE_PROGRAM_FAILURE);
    N(CL_LINKER_NOT_AVAILABLE);
    N(CL_LINK_PROGRAM_FAILURE);
    N(CL_DEVICE_PARTITION_FAILED);
    N(CL_KERNEL_ARG_INFO_NOT_AVAILABLE);
    N(CL_INVALID_VALUE);
    N(CL_INVALID_DEVICE_TYPE);
    N(CL_INVALID_PLATFORM);
    N(CL_INVALID_DEVICE);
    N(CL_INVALID_CONTEXT);
    N(CL_INVALID_QUEUE_PROPERTIES);
    N(CL_INVALID_COMMAND_QUEUE);
    N(CL_INVALID_HOST_PTR);
    N(CL_INVALID_MEM_OBJECT);
    N(CL_INVALID_IMAGE_FORMAT_DESCRIPTOR);
    N(CL_INVALID_IMAGE_SIZE);
    N(CL_INVALID_SAMPLER);
    N(CL_INVALID_BINARY);
    N(CL_INVALID_BUILD_OPTIONS);
    N(CL_INVALID_PROGRAM);
    N(CL_INVALID_PROGRAM_EXECUTABLE);
    N(CL_INVALID_KERNEL_NAME);
    N(CL_INVALID_KERNEL_DEFINITION);
    N(CL_INVALID_KERNEL);
    N(CL_INVALID_ARG_INDEX);
    N(CL_INVALID_ARG_VALUE);
    N(CL_INVALID_ARG_SIZE);
    N(CL_INVALID_KERNEL_ARGS);
    N(CL_INVALID_WORK_DIMENSION);
    N(CL_INVALID_WORK_GROUP_SIZE);
    N(CL_INVALID_WORK_ITEM_SIZE);
    N(CL_INVALID_GLOBAL_OFFSET);
    N(CL_INVALID_EVENT_WAIT_LIST);
    N(CL_INVALID_EVENT);
    N(CL_INVALID_OPERATION);
    N(CL_INVALID_GL_OBJECT);
    N(CL_INVALID_BUFFER_SIZE);
    N(CL_INVALID_MIP_LEVEL);
    N(CL_INVALID_GLOBAL_WORK_SIZE);
    N(CL_INVALID_PROPERTY);
#undef N
    default:
      // Reached by codes outside the list, such as a vendor extension's: -1001 gives "OpenCL error
      // -1001".
      return fmt::format("OpenCL error {}", code);
  }
}

}  // namespace solvenby::opencl

namespace solvenby::gpu {

namespace fs = std::filesystem;

bool opencl_allowed() {
  static const bool allowed = [] {
    // Only the variable's presence counts; an empty value also turns the GPU off.
    if (std::getenv("OPENCL_DYLIB_PATH") != nullptr) {
      std::fputs(
          "GPU mining is off: OPENCL_DYLIB_PATH is set, and OpenCL is only loaded from the "
          "system library path; unset it to mine on the GPU\n",
          stderr);
      return false;
    }
    // Opened once and kept: the entry points are taken from this copy.
    return with_kept_signals([] { return ::dlopen("libOpenCL.so.1", RTLD_NOW | RTLD_LOCAL); }) != nullptr;
  }();
  return allowed;
}

namespace {

// The devices of `type` over all platforms; under the kept signals.
std::vector<cl_device_id> platform_devices(const opencl::Api& api, cl_device_type type) {
  // Each list takes two calls, the first for the count and the second for the entries.
  cl_uint n = 0;
  if (api.clGetPlatformIDs(0, nullptr, &n) != CL_SUCCESS || n == 0) return {};
  std::vector<cl_platform_id> platforms(n);
  if (api.clGetPlatformIDs(n, platforms.data(), nullptr) != CL_SUCCESS) return {};
  std::vector<cl_device_id> out;
  for (cl_platform_id p : platforms) {
    cl_uint count = 0;
    cl_int rc = api.clGetDeviceIDs(p, type, 0, nullptr, &count);
    // A platform without this type of device is normal and is skipped. Any other error discards
    // the devices already found on earlier platforms as well.
    if (rc == CL_DEVICE_NOT_FOUND) continue;
    if (rc != CL_SUCCESS) return {};
    std::vector<cl_device_id> devs(count);
    if (api.clGetDeviceIDs(p, type, count, devs.data(), nullptr) != CL_SUCCESS) return {};
    out.insert(out.end(), devs.begin(), devs.end());
  }
  return out;
}

}  // namespace

// A function-local static is built at first use, so the mutex is ready even for callers that run
// during static initialisation. All instances of with_kept_signals share it, so a kept call must
// not start another.
Mutex& driver_calls() {
  static Mutex calls;
  return calls;
}

void start_opencl() {
  const opencl::Api* cl = opencl::api();
  if (cl == nullptr) return;
  // A driver may start only at its first device query (pocl does).
  with_kept_signals([cl] { return platform_devices(*cl, CL_DEVICE_TYPE_ALL); });
}

std::vector<cl_device_id> device_ids(cl_device_type type) {
  // Fetched before entering with_kept_signals: the first api() call loads the library under the
  // same mutex and would take it a second time from inside.
  const opencl::Api* cl = opencl::api();
  if (cl == nullptr) return {};
  return with_kept_signals([cl, type] { return platform_devices(*cl, type); });
}

namespace {

// Needs a loaded API, as the table pointer is not tested here. OpenCL counts the terminating NUL
// in the size, so trailing NULs are removed; a text of NULs alone becomes an empty string, not a
// missing one.
std::optional<std::string> device_text(cl_device_id d, cl_device_info what) {
  const opencl::Api* cl = opencl::api();
  std::size_t size = 0;
  if (cl->clGetDeviceInfo(d, what, 0, nullptr, &size) != CL_SUCCESS || size == 0) {
    return std::nullopt;
  }
  std::string s(size, '\0');
  if (cl->clGetDeviceInfo(d, what, size, s.data(), nullptr) != CL_SUCCESS) return std::nullopt;
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// Changes only A to Z, so the result doesn't depend on the locale.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An unreadable or empty file gives nothing, while a blank first line gives an empty string.
// Trailing white space is cut so that labels can be compared exactly.
std::optional<std::string> read_line(const fs::path& p) {
  std::ifstream f(p);
  std::string s;
  if (!f || !std::getline(f, s)) return std::nullopt;
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

}  // namespace

// Looks for the name anywhere in the text, ignoring case, so "NVIDIA Corporation" matches.
GpuVendor vendor_kind(std::string_view vendor) {
  const std::string v = lower_ascii(vendor);
  if (v.find("advanced micro devices") != std::string::npos || v.find("amd") != std::string::npos) {
    return GpuVendor::Amd;
  }
  if (v.find("nvidia") != std::string::npos) return GpuVendor::Nvidia;
  return GpuVendor::Other;
}

std::pair<GpuVendor, std::uint32_t> vendor_of(cl_device_id device, std::string_view vendor) {
  const opencl::Api* cl = opencl::api();
  const GpuVendor kind = vendor_kind(vendor);
  if (cl == nullptr) return {GpuVendor::Other, 0};
  if (kind == GpuVendor::Amd) {
    cl_device_topology_amd topo{};
    if (cl->clGetDeviceInfo(device, CL_DEVICE_TOPOLOGY_AMD, sizeof topo, &topo, nullptr) ==
        CL_SUCCESS) {
      // The cast matters where the header declares bus as a signed char: bus 0x81 would read as
      // -127 and widen to a huge number instead of 129.
      return {GpuVendor::Amd, static_cast<std::uint8_t>(topo.pcie.bus)};
    }
  } else if (kind == GpuVendor::Nvidia) {
    cl_uint bus = 0;
    if (cl->clGetDeviceInfo(device, CL_DEVICE_PCI_BUS_ID_NV, sizeof bus, &bus, nullptr) ==
        CL_SUCCESS) {
      return {GpuVendor::Nvidia, bus};
    }
  }
  // A known vendor whose bus query failed also ends here. Keeping its kind with bus 0 could read
  // the sensor of another card.
  return {GpuVendor::Other, 0};
}

std::vector<GpuInfo> list_devices(cl_device_type type) {
  std::vector<GpuInfo> out;
  const opencl::Api* cl = opencl::api();
  if (cl == nullptr) return out;
  std::uint64_t index = 0;
  for (cl_device_id d : device_ids(type)) {
    GpuInfo g;
    g.name = device_text(d, CL_DEVICE_NAME).value_or("an unnamed GPU");
    g.vendor = device_text(d, CL_DEVICE_VENDOR).value_or("");
    std::tie(g.kind, g.pci_bus) = vendor_of(d, g.vendor);
    cl_ulong mem = 0;
    // A failed query leaves memory_bytes at 0 and the device stays in the list.
    if (cl->clGetDeviceInfo(d, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof mem, &mem, nullptr) ==
        CL_SUCCESS) {
      g.memory_bytes = mem;
    }
    // Counts the devices in device_ids order, so the index also selects the matching handle there.
    g.index = index++;
    out.push_back(std::move(g));
  }
  return out;
}

std::string nvml_bus_id(std::uint32_t bus) {
  return fmt::format("00000000:{:02X}:00.0", bus);
}

GpuSensors::GpuSensors(fs::path sysfs_root, std::string nvml_soname)
    : root_(std::move(sysfs_root)), nvml_soname_(std::move(nvml_soname)) {}

// Takes no lock, so no reading may still be running when the object is destroyed.
GpuSensors::~GpuSensors() {
  if (nvml_ != nullptr) ::dlclose(nvml_);
}

std::optional<float> GpuSensors::temperature(GpuVendor kind, std::uint32_t bus) {
  switch (kind) {
    case GpuVendor::Amd:
      return amd(bus);
    case GpuVendor::Nvidia:
      return nvidia(bus);
    default:
      return std::nullopt;
  }
}

std::optional<float> GpuSensors::amd(std::uint32_t bus) const {
  // Bus 43 gives "0000:2b:00.0": sysfs uses a four-digit domain and lower-case hex, unlike
  // nvml_bus_id. Both assume domain 0, device 0 and function 0.
  const fs::path dev =
      root_ / "sys/bus/pci/devices" / fmt::format("0000:{:02x}:00.0", bus) / "hwmon";
  std::optional<float> edge, junction;
  std::error_code ec;
  std::vector<fs::path> hwmons;
  // Uses the error_code forms, so a missing directory or a failing step ends the loop without an
  // exception.
  for (fs::directory_iterator it(dev, ec), end; !ec && it != end; it.increment(ec)) {
    hwmons.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes the choice repeatable when several sensors carry
  // the same label.
  std::sort(hwmons.begin(), hwmons.end());
  for (const auto& h : hwmons) {
    std::vector<fs::path> files;
    for (fs::directory_iterator it(h, ec), end; !ec && it != end; it.increment(ec)) {
      files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      const std::string name = f.filename().string();
      if (!name.starts_with("temp") || !name.ends_with("_input")) continue;
      // "_input" has 6 characters, so "temp1_input" gives "temp1" and its label is read from
      // "temp1_label". A sensor without a label file is skipped.
      const std::string stem = name.substr(0, name.size() - 6);
      auto label = read_line(h / (stem + "_label"));
      auto value = read_line(f);
      if (!label || !value) continue;
      long long milli = 0;
      auto [p, rc] = std::from_chars(value->data(), value->data() + value->size(), milli);
      // Text that isn't a number and values of zero or below are ignored. The files hold
      // thousandths of a degree, so 45000 becomes 45.0.
      if (rc != std::errc() || milli <= 0) continue;
      const float c = static_cast<float>(milli) / 1000.0f;
      // The first match in sorted order wins; later sensors with the same label don't replace it.
      if (*label == "edge" && !edge) edge = c;
      if (*label == "junction" && !junction) junction = c;
    }
  }
  return edge ? edge : junction;
}

std::optional<float> GpuSensors::nvidia(std::uint32_t bus) {
  // Held through the first load, which also takes driver_calls. Code running under
  // with_kept_signals must therefore not ask for an NVIDIA temperature, or the two locks are taken
  // in opposite orders.
  MutexLock l(nvml_mu_);
  if (!nvml_tried_) {
    // Set before the attempt, so a machine without NVML tries the library once and not at every
    // reading.
    nvml_tried_ = true;
    nvml_ = with_kept_signals([this]() -> void* {
      void* lib = ::dlopen(nvml_soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (lib == nullptr) return nullptr;
      using Init = int (*)();
      auto init = reinterpret_cast<Init>(::dlsym(lib, "nvmlInit_v2"));
      // The library is kept only if NVML's start returned 0, its success code. A non-null nvml_
      // therefore means it is open and initialised.
      if (init != nullptr && init() == 0) return lib;
      ::dlclose(lib);
      return nullptr;
    });
  }
  if (nvml_ == nullptr) return std::nullopt;
  using ByBus = int (*)(const char*, void**);
  using Temp = int (*)(void*, int, unsigned*);
  // The symbols and the device handle are looked up at each reading, so one object can serve
  // several cards.
  auto by_bus = reinterpret_cast<ByBus>(::dlsym(nvml_, "nvmlDeviceGetHandleByPciBusId_v2"));
  auto temp = reinterpret_cast<Temp>(::dlsym(nvml_, "nvmlDeviceGetTemperature"));
  if (by_bus == nullptr || temp == nullptr) return std::nullopt;
  void* device = nullptr;
  if (by_bus(nvml_bus_id(bus).c_str(), &device) != 0) return std::nullopt;
  unsigned value = 0;
  // Sensor 0 is the GPU die in NVML, and the value comes in whole degrees Celsius, so it needs no
  // scaling.
  if (temp(device, 0, &value) != 0) return std::nullopt;
  return static_cast<float>(value);
}

std::optional<float> temperatures(GpuVendor kind, std::uint32_t bus) {
  // Built at the first call and shared by later ones, so the NVML start happens once for all
  // callers of this function.
  static GpuSensors sensors;
  return sensors.temperature(kind, bus);
}

}  // namespace solvenby::gpu
