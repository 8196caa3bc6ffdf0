#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "miner/engine/miner_engine.h"
#include "miner/gpu/gpu_devices.h"
#include "miner/gpu/gpu_miner.h"

namespace solvenby::gpu {
namespace {
namespace fs = std::filesystem;

TEST(GpuVendorOf, ByVendorText) {
  struct Case {
    const char* vendor;
    GpuVendor want;
  } cases[] = {
      {"Advanced Micro Devices, Inc.", GpuVendor::Amd},
      {"ADVANCED MICRO DEVICES", GpuVendor::Amd},
      {"xamdy", GpuVendor::Amd},  // "amd" inside another word counts too
      {"NVIDIA Corporation", GpuVendor::Nvidia},
      {"Intel(R) Corporation", GpuVendor::Other},
      {"The pocl project", GpuVendor::Other},
      {"", GpuVendor::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(vendor_kind(c.vendor), c.want) << c.vendor;
}

TEST(GpuTemperature, NvmlBusIdsAndMissingLibrary) {
  EXPECT_EQ(nvml_bus_id(1), "00000000:01:00.0");
  EXPECT_EQ(nvml_bus_id(43), "00000000:2B:00.0");
  GpuSensors sensors("/nonexistent", "libsolvenby-no-such-nvml.so.1");
  EXPECT_EQ(sensors.temperature(GpuVendor::Nvidia, 1), std::nullopt);
  EXPECT_EQ(sensors.temperature(GpuVendor::Other, 1), std::nullopt);
}

TEST(GpuTemperature, AmdReadsEdgeThenJunctionFromSysfs) {
  const fs::path root = fs::temp_directory_path() / ("miner-gpu-" + std::to_string(::getpid()));
  fs::remove_all(root);
  auto put = [&](const std::string& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text << "\n";
  };
  const std::string dev = "sys/bus/pci/devices/0000:2b:00.0/hwmon/hwmon4/";
  put(dev + "temp1_label", "edge");
  put(dev + "temp1_input", "0");  // unsupported: reads 0
  put(dev + "temp2_label", "junction");
  put(dev + "temp2_input", "71000");
  GpuSensors sensors(root, "libsolvenby-no-such-nvml.so.1");
  EXPECT_EQ(sensors.temperature(GpuVendor::Amd, 43), 71.0f);
  put(dev + "temp1_input", "64000");
  EXPECT_EQ(sensors.temperature(GpuVendor::Amd, 43), 64.0f);
  EXPECT_EQ(sensors.temperature(GpuVendor::Amd, 44), std::nullopt);  // another bus
  fs::remove_all(root);
}

TEST(GpuMemoryRule, Cases) {
  EXPECT_EQ(gpu_memory_refusal(0, 1ULL << 30), std::nullopt);
  EXPECT_EQ(gpu_memory_refusal(0, 512ULL << 20),
            "KawPow epoch 0 needs up to 1024 MB of GPU memory, more than the 512 MB this device "
            "has; not built");
  EXPECT_EQ(gpu_memory_refusal(400, 4ULL << 30),
            "KawPow epoch 400 needs up to 4224 MB of GPU memory, more than the 4096 MB this "
            "device has; not built");
  EXPECT_EQ(gpu_memory_refusal(4000, 0), std::nullopt);  // 0 counts as 48 GiB
  EXPECT_TRUE(gpu_memory_refusal(6200, 0).has_value());
}

TEST(GpuLane, NoGraphicsCardHereMeansNoGpuAndCpuMiningStillWorks) {
  // This machine has no graphics card: the list is empty and every index
  // answers the same sentence.
  EXPECT_TRUE(list_devices(CL_DEVICE_TYPE_GPU).empty());
  for (std::uint64_t i : {0ULL, 3ULL}) {
    auto d = GpuMiner::prepare(i, 1 << 20);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(d.error(), "no OpenCL GPU number " + std::to_string(i));
  }
}

TEST(GpuLaneDeathTest, OpenclDylibPathTurnsTheLaneOffWithOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing asked yet
  EXPECT_EXIT(
      {
        ::setenv("OPENCL_DYLIB_PATH", "/tmp/evil/libOpenCL.so", 1);
        const bool off = !opencl_allowed() && list_devices(CL_DEVICE_TYPE_ALL).empty() &&
                         !GpuMiner::prepare(0, 16, CL_DEVICE_TYPE_ALL).has_value();
        std::exit(off ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "^GPU mining is off: OPENCL_DYLIB_PATH is set, and OpenCL is only loaded from the system "
      "library path; unset it to mine on the GPU\n$");
}

}  // namespace
}  // namespace solvenby::gpu
