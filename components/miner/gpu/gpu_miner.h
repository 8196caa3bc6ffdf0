// KawPoW on one OpenCL card: the card's context and queue, the current
// epoch's dataset (DAG) in card memory, the search kernels of the last
// three periods, and the card as the engine's GpuDevice.
//
// Every find is recomputed on the CPU (KawpowEpoch::hash) before it is
// handed on; a card whose answer differs yields an error, never a share.
//
// Thread-safety: a GpuMiner is used by one thread at a time (the device
// lock of OpenClGpuDevice). OpenClGpuDevice may be shared: search takes the
// epoch lock, then the device lock; name, temperature, nonces_per_call and
// memory_bytes take neither.
#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/hash256.h"
#include "common/mutex.h"
#include "common/result.h"
#include "common/uint256.h"
#include "miner/engine/gpu_device.h"
#include "miner/gpu/gpu_devices.h"
#include "pow_algos/kawpow.h"

namespace solvenby {

// The memory rule of an epoch: refused when 1 GiB + epoch x 8 MiB exceeds
// the card's memory (0 or more than 48 GiB counts as 48 GiB).
std::optional<std::string> gpu_memory_refusal(std::uint64_t epoch, std::uint64_t memory_bytes);

class GpuMiner {
 public:
  // Opens card `index` of the device list of `type` (CL_DEVICE_TYPE_GPU
  // but in tests) and builds the DAG program. Errors: "no OpenCL GPU number
  // {}", "OpenCL: {}", "the DAG kernel didn't build: {}".
  static Result<GpuMiner, std::string> open(std::uint64_t index,
                                            cl_device_type type = CL_DEVICE_TYPE_GPU);
  // The card as a GpuDevice, with max(16, nonces_per_call) nonces a call.
  static Result<std::shared_ptr<GpuDevice>, std::string> prepare(
      std::uint64_t index, std::uint64_t nonces_per_call, cl_device_type type = CL_DEVICE_TYPE_GPU);

  GpuMiner(GpuMiner&& o) noexcept;
  GpuMiner& operator=(GpuMiner&&) = delete;
  ~GpuMiner();

  const gpu::GpuInfo& info() const { return info_; }

  // The epoch's dataset on the card (built when another epoch or none is
  // held): its count of 512-bit items. Errors: "OpenCL: {}", "the GPU
  // hasn't room for the {} MB dataset: {}".
  Result<std::uint64_t, std::string> ensure_dag(const pow_algos::KawpowEpoch& epoch);
  // The winners among start .. start + count - 1 (count rounded up to 16),
  // ascending; at most 64 per launch of 262,144 hashes are recorded.
  Result<std::vector<std::uint64_t>, std::string> search(const pow_algos::KawpowEpoch& epoch,
                                                         const Hash256& header_hash,
                                                         std::uint64_t height, const U256& target,
                                                         std::uint64_t start, std::uint64_t count);

  // Checks of the kernels against the CPU reference: builds only the first
  // `items` 512-bit dataset items of the epoch and holds them as its DAG
  // (later searches of the epoch run over those alone), and reads items back.
  Result<std::uint64_t, std::string> build_dag_prefix(const pow_algos::KawpowEpoch& epoch,
                                                      std::uint64_t items);
  Result<std::vector<std::uint32_t>, std::string> read_dag_words(std::uint64_t first_item,
                                                                 std::uint64_t items);
  std::size_t period_kernels() const { return kernels_.size(); }
  std::optional<std::uint64_t> oldest_period() const {
    if (kernels_.empty()) return std::nullopt;
    return kernels_.front().period;
  }

 private:
  struct PeriodKernel {
    std::uint64_t period = 0;
    cl_program program = nullptr;
    cl_kernel kernel = nullptr;
  };
  GpuMiner() = default;
  Result<std::uint64_t, std::string> fill_dag(const pow_algos::KawpowEpoch& epoch,
                                              std::uint64_t items);
  Result<cl_kernel, std::string> kernel_for(std::uint64_t period);
  void release_dag();

  gpu::GpuInfo info_;
  cl_device_id device_ = nullptr;
  cl_context context_ = nullptr;
  cl_command_queue queue_ = nullptr;
  cl_program dag_program_ = nullptr;
  cl_kernel dag_kernel_ = nullptr;
  std::optional<std::uint64_t> dag_epoch_;
  cl_mem dag_ = nullptr;
  std::uint64_t dag_items_ = 0;  // 512-bit items
  std::deque<PeriodKernel> kernels_;
};

class OpenClGpuDevice final : public GpuDevice {
 public:
  OpenClGpuDevice(GpuMiner miner, std::uint64_t nonces_per_call);

  std::string name() const override { return name_; }
  std::optional<float> temperature() const override;
  std::uint64_t nonces_per_call() const override { return nonces_per_call_; }
  std::optional<std::uint64_t> memory_bytes() const override {
    if (memory_bytes_ == 0) return std::nullopt;
    return memory_bytes_;
  }
  Result<std::optional<GpuFound>, std::string> search(const Hash256& header_hash,
                                                      std::uint64_t height, const U256& target,
                                                      std::uint64_t start,
                                                      std::uint64_t count) override
      EXCLUDES(epoch_mu_, device_mu_);

 private:
  const std::string name_;
  const gpu::GpuVendor kind_;
  const std::uint32_t pci_bus_;
  const std::uint64_t memory_bytes_;
  const std::uint64_t nonces_per_call_;
  Mutex epoch_mu_;
  std::optional<pow_algos::KawpowEpoch> epoch_ GUARDED_BY(epoch_mu_);
  Mutex device_mu_ ACQUIRED_AFTER(epoch_mu_);
  GpuMiner miner_ GUARDED_BY(device_mu_);
};

}  // namespace solvenby
