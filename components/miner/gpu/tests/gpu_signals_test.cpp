// The process's signal handlers across the OpenCL driver's start and its
// compiler, in a process of their own: the first OpenCL call of the
// process must be this test's. The machine's software runtime (pocl) is
// built on LLVM, which puts its own handlers in for SIGUSR1, SIGSEGV,
// SIGTERM and more when the runtime starts.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstring>

#include "common/testing/outside_program.h"
#include "miner/gpu/gpu_devices.h"
#include "miner/gpu/gpu_miner.h"

namespace solvenby::gpu {
namespace {

void ours(int) {}

void set_ours(int s) {
  struct sigaction a;
  std::memset(&a, 0, sizeof a);
  a.sa_handler = &ours;
  sigemptyset(&a.sa_mask);
  ASSERT_EQ(::sigaction(s, &a, nullptr), 0);
}

bool is_ours(int s) {
  struct sigaction a;
  std::memset(&a, 0, sizeof a);
  return ::sigaction(s, nullptr, &a) == 0 && (a.sa_flags & SA_SIGINFO) == 0 && a.sa_handler == &ours;
}

TEST(OpenClSignals, TheDriversStartAndItsCompilerLeaveTheProcesssHandlers) {
  constexpr int kSignals[] = {SIGUSR1, SIGUSR2, SIGSEGV, SIGBUS, SIGILL, SIGTERM, SIGINT, SIGHUP};
  for (int s : kSignals) set_ours(s);
  // What the status's first GPU question does.
  const auto devices = list_devices(CL_DEVICE_TYPE_CPU);
  SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(!devices.empty(), "no OpenCL CPU device");
  for (int s : kSignals) EXPECT_TRUE(is_ours(s)) << "signal " << s << " after the device list";
  // Opening a card builds a kernel with the driver's compiler.
  auto miner = GpuMiner::open(0, CL_DEVICE_TYPE_CPU);
  ASSERT_TRUE(miner.has_value()) << miner.error();
  for (int s : kSignals) EXPECT_TRUE(is_ours(s)) << "signal " << s << " after a kernel's build";
  start_opencl();
  for (int s : kSignals) EXPECT_TRUE(is_ours(s)) << "signal " << s << " after start_opencl";
}

}  // namespace
}  // namespace solvenby::gpu
