#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "miner/guards/machine_monitor.h"

namespace solvenby::guards {
namespace {
namespace fs = std::filesystem;

// A throw-away root folder holding a fake /sys and /proc.
class FakeTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("miner-guards-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void put(const std::string& rel, const std::string& text) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text << "\n";
  }
  void battery(const std::string& name, const std::string& status, const std::string& scope = "") {
    put("sys/class/power_supply/" + name + "/type", "Battery");
    put("sys/class/power_supply/" + name + "/status", status);
    if (!scope.empty()) put("sys/class/power_supply/" + name + "/scope", scope);
  }
  void l3(int cpu, int index, const std::string& size, const std::string& shared) {
    std::string d = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cache/index" +
                    std::to_string(index) + "/";
    put(d + "level", index == 3 ? "3" : "2");
    put(d + "size", size);
    put(d + "shared_cpu_list", shared);
  }

  fs::path root_;
};

TEST_F(FakeTree, BatteryStates) {
  EXPECT_EQ(HardwareProbe(root_).on_battery(), kNoBattery);  // a desktop: no folder

  put("sys/class/power_supply/AC/type", "Mains");
  EXPECT_EQ(HardwareProbe(root_).on_battery(), kNoBattery);  // mains only

  battery("BAT0", "Charging");
  EXPECT_EQ(HardwareProbe(root_).on_battery(), kOnMains);

  battery("hidpp_battery_0", "Discharging", "Device");  // a mouse does not count
  EXPECT_EQ(HardwareProbe(root_).on_battery(), kOnMains);

  battery("BAT1", "Discharging");
  EXPECT_EQ(HardwareProbe(root_).on_battery(), kOnBattery);
}

TEST_F(FakeTree, UnreadableBatteryIsSkipped) {
  put("sys/class/power_supply/BAT0/type", "Battery");  // no status file
  EXPECT_EQ(HardwareProbe(root_).on_battery(), kNoBattery);
  battery("BAT1", "Full");
  EXPECT_EQ(HardwareProbe(root_).on_battery(), kOnMains);
}

TEST_F(FakeTree, TemperaturesPickTheHottestProcessorSensor) {
  put("sys/class/hwmon/hwmon0/name", "coretemp");
  put("sys/class/hwmon/hwmon0/temp1_label", "Package id 0");
  put("sys/class/hwmon/hwmon0/temp1_input", "61000");
  put("sys/class/hwmon/hwmon0/temp2_label", "Core 0");
  put("sys/class/hwmon/hwmon0/temp2_input", "64500");
  put("sys/class/hwmon/hwmon1/name", "amdgpu");
  put("sys/class/hwmon/hwmon1/temp1_label", "edge");
  put("sys/class/hwmon/hwmon1/temp1_input", "90000");
  HardwareProbe probe(root_);
  EXPECT_FLOAT_EQ(*probe.cpu_temperature(), 64.5f);

  // Values are re-read on every call.
  put("sys/class/hwmon/hwmon0/temp1_input", "71250");
  EXPECT_FLOAT_EQ(*probe.cpu_temperature(), 71.25f);
}

TEST_F(FakeTree, AmdTctlCountsThroughTheDriverName) {
  put("sys/class/hwmon/hwmon3/name", "k10temp");
  put("sys/class/hwmon/hwmon3/temp1_label", "Tctl");
  put("sys/class/hwmon/hwmon3/temp1_input", "55000");
  put("sys/class/hwmon/hwmon4/name", "nvme");
  put("sys/class/hwmon/hwmon4/temp1_input", "40000");  // "nvme temp1": not a processor
  EXPECT_FLOAT_EQ(*HardwareProbe(root_).cpu_temperature(), 55.0f);
}

TEST(HottestCpu, IgnoresNonPositiveAndNonFiniteReadings) {
  std::vector<Component> c = {
      {"CPU Package", {}, 0.0f}, {"Core 0", {}, -5.0f},   {"Core 1", {}, INFINITY},
      {"Core 2", {}, NAN},       {"GPU edge", {}, 80.0f},
  };
  EXPECT_EQ(hottest_cpu(c), std::nullopt);
  c.push_back({"core 3", {}, 42.0f});
  EXPECT_FLOAT_EQ(*hottest_cpu(c), 42.0f);
}

TEST_F(FakeTree, AvailableMemory) {
  EXPECT_EQ(HardwareProbe(root_).available_memory(), std::nullopt);
  put("proc/meminfo", "MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    2916352 kB");
  EXPECT_EQ(HardwareProbe(root_).available_memory(), 2916352ULL * 1024);
  put("proc/meminfo", "MemTotal: 1 kB\nMemAvailable: 0 kB");
  EXPECT_EQ(HardwareProbe(root_).available_memory(), std::nullopt);
  put("proc/meminfo", "MemAvailable: lots");
  EXPECT_EQ(HardwareProbe(root_).available_memory(), std::nullopt);
}

TEST_F(FakeTree, L3IsCountedOncePerSharedCache) {
  EXPECT_EQ(HardwareProbe(root_).l3_bytes(), std::nullopt);
  for (int cpu = 0; cpu < 4; ++cpu) {
    l3(cpu, 2, "512K", std::to_string(cpu));
    l3(cpu, 3, "16384K", cpu < 2 ? "0-1" : "2-3");  // two 16 MiB caches
  }
  EXPECT_EQ(HardwareProbe(root_).l3_bytes(), 32ULL << 20);
}

TEST(ThreadLimits, CacheFit) {
  struct Case {
    std::optional<std::uint64_t> l3, cpus, want;
  } cases[] = {
      {32ULL << 20, 16, 16}, {8ULL << 20, 16, 4},           {1ULL << 20, 16, 1},
      {64ULL << 20, 8, 8},   {8ULL << 20, std::nullopt, 1}, {std::nullopt, 16, std::nullopt},
      {0, 16, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::max_threads_for(c.l3, c.cpus), c.want)
        << c.l3.value_or(0) << " " << c.cpus.value_or(0);
  }
}

TEST(ThreadLimits, DefaultThreads) {
  EXPECT_EQ(engine::default_threads_for(1), 1u);
  EXPECT_EQ(engine::default_threads_for(12), 6u);
  EXPECT_EQ(engine::default_threads_for(7), 3u);
  EXPECT_EQ(engine::default_threads_for(std::nullopt), 1u);
  ASSERT_TRUE(engine::cpu_count().has_value());
  EXPECT_GE(*engine::cpu_count(), 1u);
}

}  // namespace
}  // namespace solvenby::guards
