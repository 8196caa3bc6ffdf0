// The GPU heat check: which card, in list order, is over the limit; the
// devices listed once; the status's card read at most once in five
// seconds; and AMD cards read through their sysfs sensor.
#include "app_core/mining/gpu_heat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace solvenby::app {
namespace {

using namespace std::chrono_literals;

using gpu::GpuInfo;
using gpu::GpuVendor;

GpuInfo card(std::uint64_t index, GpuVendor kind, std::uint32_t bus) {
  GpuInfo g;
  g.name = "card " + std::to_string(index);
  g.kind = kind;
  g.pci_bus = bus;
  g.index = index;
  return g;
}

TEST(GpuHeat, FirstCardOverTheLimitAndFirstReadableCardInListOrder) {
  struct Case {
    const char* name;
    std::vector<GpuInfo> cards;
    std::map<std::uint32_t, float> temps;  // by bus; absent: unreadable
    std::optional<std::uint64_t> hot;
    std::optional<std::uint64_t> readable;
  };
  const Case cases[] = {
      {"no card", {}, {}, std::nullopt, std::nullopt},
      {"cool cards", {card(0, GpuVendor::Amd, 1), card(1, GpuVendor::Nvidia, 2)}, {{1, 60}, {2, 70}},
       std::nullopt, 0},
      {"exactly at the limit is not over it", {card(0, GpuVendor::Amd, 1)}, {{1, 85.0f}}, std::nullopt, 0},
      {"just over", {card(0, GpuVendor::Amd, 1)}, {{1, 85.5f}}, 0, 0},
      {"the first of two hot cards", {card(0, GpuVendor::Amd, 1), card(1, GpuVendor::Nvidia, 2), card(2, GpuVendor::Amd, 3)},
       {{1, 50}, {2, 90}, {3, 95}}, 1, 0},
      {"an unknown kind is not asked", {card(0, GpuVendor::Other, 1), card(1, GpuVendor::Amd, 2)},
       {{1, 99}, {2, 40}}, std::nullopt, 1},
      {"an unreadable card is passed over", {card(0, GpuVendor::Nvidia, 1), card(1, GpuVendor::Amd, 2)},
       {{2, 88}}, 1, 1},
      {"no card reads", {card(0, GpuVendor::Nvidia, 1), card(1, GpuVendor::Other, 2)}, {{2, 50}},
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GpuHeat heat([&] { return c.cards; },
                 [&](GpuVendor, std::uint32_t bus) -> std::optional<float> {
                   auto it = c.temps.find(bus);
                   if (it == c.temps.end()) return std::nullopt;
                   return it->second;
                 });
    EXPECT_EQ(heat.first_too_hot(), c.hot);
    EXPECT_EQ(heat.first_readable(), c.readable);
  }
}

TEST(GpuHeat, DevicesAreListedOnceAcrossThreads) {
  std::atomic<int> listed{0};
  GpuHeat heat(
      [&] {
        ++listed;
        return std::vector<GpuInfo>{card(0, GpuVendor::Amd, 7)};
      },
      [](GpuVendor, std::uint32_t) -> std::optional<float> { return 90.0f; });
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { EXPECT_EQ(heat.first_too_hot(), 0u); });
  threads.clear();
  EXPECT_EQ(heat.first_too_hot(), 0u);
  EXPECT_EQ(listed.load(), 1);
  EXPECT_EQ(heat.devices().size(), 1u);
}

// The status's card is read at most once in five seconds on the clock,
// however often it is asked; mining's own checks read every time.
TEST(GpuHeat, TheStatusReadsTheSensorsAtMostOnceInFiveSeconds) {
  ManualClock clock;
  std::atomic<int> reads{0};
  std::atomic<bool> readable{true};
  GpuHeat heat([] { return std::vector<GpuInfo>{card(0, GpuVendor::Amd, 1)}; },
               [&](GpuVendor, std::uint32_t) -> std::optional<float> {
                 ++reads;
                 if (!readable) return std::nullopt;
                 return 50.0f;
               });
  const struct {
    std::chrono::milliseconds after;  // clock moved before the call
    bool readable;                    // what the sensor answers now
    std::optional<std::uint64_t> answer;
    int reads;  // sensor reads so far
  } steps[] = {
      {0ms, true, 0, 1},              // the first call reads
      {0ms, false, 0, 1},             // at once again: the last answer
      {4999ms, false, 0, 1},          // still within five seconds
      {1ms, false, std::nullopt, 2},  // five seconds on: read again
      {1000ms, true, std::nullopt, 2},
      {4000ms, true, 0, 3},
  };
  for (const auto& step : steps) {
    clock.advance(step.after);
    readable = step.readable;
    EXPECT_EQ(heat.recent_first_readable(clock), step.answer) << reads.load();
    EXPECT_EQ(reads.load(), step.reads);
  }
  // Many callers at once meet one answer and make no reading of their own.
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] { EXPECT_EQ(heat.recent_first_readable(clock), 0u); });
  threads.clear();
  EXPECT_EQ(reads.load(), 3);
  EXPECT_EQ(heat.first_readable(), 0u);
  EXPECT_EQ(reads.load(), 4);
}

TEST(GpuHeat, ReadsAnAmdCardThroughItsSysfsSensor) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("app-gpu-heat-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path hwmon = root / "sys/bus/pci/devices/0000:2b:00.0/hwmon/hwmon0";
  fs::create_directories(hwmon);
  std::ofstream(hwmon / "temp1_label") << "edge\n";
  const auto set_temp = [&](const char* milli) { std::ofstream(hwmon / "temp1_input") << milli << "\n"; };
  auto sensors = std::make_shared<gpu::GpuSensors>(root, "libsolvenby-no-such-nvml.so.1");
  GpuHeat heat([] { return std::vector<GpuInfo>{card(0, GpuVendor::Nvidia, 0x2b), card(1, GpuVendor::Amd, 0x2b)}; },
               [sensors](GpuVendor kind, std::uint32_t bus) { return sensors->temperature(kind, bus); });
  set_temp("70000");
  EXPECT_EQ(heat.first_too_hot(), std::nullopt);
  set_temp("91000");  // read again on every check
  EXPECT_EQ(heat.first_too_hot(), 1u);  // no NVML here: the NVIDIA card is unreadable
  fs::remove_all(root);
}

}  // namespace
}  // namespace solvenby::app
