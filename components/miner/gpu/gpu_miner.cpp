/*
 * Runs KawPow searches on an OpenCL device and confirms the lowest winning nonce on the CPU before
 * handing it on. Opening a card creates its context, its queue and the program that computes the
 * dataset. A search first makes sure the epoch's dataset is in card memory, then fetches or builds
 * the kernel for the height's period, and launches it batch by batch over the nonce range. The
 * device wrapper holds the CPU-side epoch, whose light cache feeds the dataset fill and whose hash
 * checks the card's answer. Failures of any step travel up as text in a Result.
 */
#include "miner/gpu/gpu_miner.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "common/checked_math.h"
#include "miner/gpu/kawpow_cl.h"
#include "miner/gpu/opencl_api.h"

namespace solvenby {

namespace {

// Doubles as the assumed size of a card that reports 0 and as the cap on larger reports.
constexpr std::uint64_t kMaxCardMemory = 48ULL << 30;
// Dataset items per launch; at 64 bytes each, a full launch writes 4 MiB.
constexpr std::uint64_t kDagLaunch = 65'536;
// Nonces per launch. It must stay a multiple of 16, since one work-group hashes 16 nonces; a full
// launch is 262,144 x 16 = 4,194,304 work-items.
constexpr std::uint64_t kSearchLaunch = 262'144;
// Winners recorded per launch; it sizes the result buffer and is also passed to the kernel, so
// both sides agree on the limit.
constexpr std::uint32_t kMaxResults = 64;
constexpr std::size_t kPeriodKernels = 3;

std::string cl_fail(cl_int rc) {
  return "OpenCL: " + opencl::error_name(rc);
}

// Builds `source` for `device`; on a compiler refusal the error carries the
// build log.
Result<cl_program, std::string> build(const opencl::Api& cl, cl_context ctx, cl_device_id device,
                                      std::string_view source, const char* what) {
  const char* text = source.data();
  // The length is passed explicitly because a string_view need not end in a NUL.
  const std::size_t len = source.size();
  cl_int rc = CL_SUCCESS;
  cl_program p = cl.clCreateProgramWithSource(ctx, 1, &text, &len, &rc);
  if (rc != CL_SUCCESS) return fail(cl_fail(rc));
  // The compiler may register its signal handlers (gpu_devices.h).
  rc = gpu::with_kept_signals([&] { return cl.clBuildProgram(p, 1, &device, "", nullptr, nullptr); });
  if (rc != CL_SUCCESS) {
    std::string detail = opencl::error_name(rc);
    if (rc == CL_BUILD_PROGRAM_FAILURE) {
      // The log is fetched in two calls, first its size and then its text. If either yields
      // nothing, `detail` keeps the error name set above.
      std::size_t size = 0;
      cl.clGetProgramBuildInfo(p, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
      std::string log(size, '\0');
      if (size > 0 && cl.clGetProgramBuildInfo(p, device, CL_PROGRAM_BUILD_LOG, size, log.data(),
                                               nullptr) == CL_SUCCESS) {
        while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
        detail = log;
      }
    }
    cl.clReleaseProgram(p);
    return fail(fmt::format("the {} kernel didn't build: {}", what, detail));
  }
  // From here the caller owns the program and has to release it.
  return p;
}

// Releases an OpenCL buffer when the scope ends.
struct MemGuard {
  const opencl::Api& cl;
  // Null releases nothing, so a guard can be declared before its buffer is created, and ownership
  // can be taken out by setting it back to null.
  cl_mem m = nullptr;
  ~MemGuard() {
    if (m) cl.clReleaseMemObject(m);
  }
};

}  // namespace

std::optional<std::string> gpu_memory_refusal(std::uint64_t epoch, std::uint64_t memory_bytes) {
  // Saturating arithmetic keeps a huge epoch from wrapping round to a small need. Epoch 500 needs
  // 1024 + 500 x 8 = 5024 MB, so a 4096 MB card is refused and an 8192 MB card accepted.
  const std::uint64_t needed = checked::sat_add(1ULL << 30, checked::sat_mul(epoch, 1ULL << 23));
  const std::uint64_t available =
      memory_bytes == 0 || memory_bytes > kMaxCardMemory ? kMaxCardMemory : memory_bytes;
  if (needed <= available) return std::nullopt;
  return fmt::format(
      "KawPow epoch {} needs up to {} MB of GPU memory, more than the {} MB this device has; not "
      "built",
      epoch, needed >> 20, available >> 20);
}

Result<GpuMiner, std::string> GpuMiner::open(std::uint64_t index, cl_device_type type) {
  const auto cards = gpu::list_devices(type);
  const opencl::Api* cl = opencl::api();
  if (index >= cards.size() || cl == nullptr) {
    return fail(fmt::format("no OpenCL GPU number {}", index));
  }
  const auto ids = gpu::device_ids(type);
  // The two lists come from separate calls, so the index is checked against each before use. They
  // have to share one order, because info_ and device_ are taken from the same position.
  if (index >= ids.size()) return fail(fmt::format("no OpenCL GPU number {}", index));
  // Handles are stored in `m` as soon as they exist, so on an early return its destructor releases
  // what was created so far.
  GpuMiner m;
  m.info_ = cards[index];
  m.device_ = ids[index];
  cl_int rc = CL_SUCCESS;
  m.context_ = gpu::with_kept_signals(
      [&] { return cl->clCreateContext(nullptr, 1, &m.device_, nullptr, nullptr, &rc); });
  if (rc != CL_SUCCESS) return fail(cl_fail(rc));
  m.queue_ = cl->clCreateCommandQueue(m.context_, m.device_, 0, &rc);
  if (rc != CL_SUCCESS) return fail(cl_fail(rc));
  auto p = build(*cl, m.context_, m.device_, kawpow_cl::dag_source(), "DAG");
  if (!p) return fail(p.error());
  m.dag_program_ = *p;
  m.dag_kernel_ = cl->clCreateKernel(m.dag_program_, "dag_items", &rc);
  if (rc != CL_SUCCESS) return fail(cl_fail(rc));
  return m;
}

// Each handle is swapped for null, so the moved-from miner's destructor has nothing to release and
// no handle is released twice.
GpuMiner::GpuMiner(GpuMiner&& o) noexcept
    : info_(std::move(o.info_)),
      device_(std::exchange(o.device_, nullptr)),
      context_(std::exchange(o.context_, nullptr)),
      queue_(std::exchange(o.queue_, nullptr)),
      dag_program_(std::exchange(o.dag_program_, nullptr)),
      dag_kernel_(std::exchange(o.dag_kernel_, nullptr)),
      dag_epoch_(std::exchange(o.dag_epoch_, std::nullopt)),
      dag_(std::exchange(o.dag_, nullptr)),
      dag_items_(std::exchange(o.dag_items_, 0)),
      kernels_(std::move(o.kernels_)) {
  // A moved-from deque is valid but its content unspecified; clearing it guarantees that the old
  // object releases none of the kernels.
  o.kernels_.clear();
}

GpuMiner::~GpuMiner() {
  const opencl::Api* cl = opencl::api();
  // Without the OpenCL API no handle can have been created. The check also covers release_dag,
  // which calls through the pointer unchecked.
  if (cl == nullptr) return;
  for (auto& k : kernels_) {
    cl->clReleaseKernel(k.kernel);
    cl->clReleaseProgram(k.program);
  }
  release_dag();
  if (dag_kernel_) cl->clReleaseKernel(dag_kernel_);
  if (dag_program_) cl->clReleaseProgram(dag_program_);
  if (queue_) cl->clReleaseCommandQueue(queue_);
  if (context_) cl->clReleaseContext(context_);
}

// Resets buffer, epoch and item count together, so that ensure_dag never matches an epoch whose
// buffer is gone.
void GpuMiner::release_dag() {
  if (dag_) opencl::api()->clReleaseMemObject(dag_);
  dag_ = nullptr;
  dag_epoch_.reset();
  dag_items_ = 0;
}

Result<std::uint64_t, std::string> GpuMiner::fill_dag(const pow_algos::KawpowEpoch& epoch,
                                                      std::uint64_t items) {
  const opencl::Api& cl = *opencl::api();
  // The old dataset goes first, so the card needn't hold two at once. If a later step fails, no
  // epoch is recorded and the next ensure_dag builds afresh.
  release_dag();
  const auto light = epoch.light_cache();
  // Rounded down to whole 32-bit words, the unit the kernel reads; the count below is in 64-byte
  // cache items, the modulus for picking parents.
  const std::size_t cache_bytes = light.size() / 4 * 4;
  const auto cache_items = static_cast<cl_uint>(light.size() / 64);
  cl_int rc = CL_SUCCESS;
  MemGuard cache{cl};
  // The cast is needed because the API takes a non-const pointer; with these flags the bytes are
  // copied at creation and not written to.
  cache.m = cl.clCreateBuffer(context_, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, cache_bytes,
                              const_cast<std::uint8_t*>(light.data()), &rc);
  if (rc != CL_SUCCESS) return fail(cl_fail(rc));
  MemGuard dag{cl};
  dag.m = cl.clCreateBuffer(context_, CL_MEM_READ_WRITE, items * 64, nullptr, &rc);
  if (rc != CL_SUCCESS) {
    return fail(fmt::format("the GPU hasn't room for the {} MB dataset: {}", items * 64 >> 20,
                            opencl::error_name(rc)));
  }
  for (std::uint64_t first = 0; first < items; first += kDagLaunch) {
    // The last launch takes what is left: 100,000 items run as 65,536 and then 34,464.
    const std::size_t n = std::min(items - first, kDagLaunch);
    const auto start = static_cast<cl_uint>(first);
    // The chain stops at the first failing call with its code in rc. clFinish ends each launch
    // before the next, so the cache buffer is idle when its guard releases it.
    if ((rc = cl.clSetKernelArg(dag_kernel_, 0, sizeof(cl_mem), &cache.m)) != CL_SUCCESS ||
        (rc = cl.clSetKernelArg(dag_kernel_, 1, sizeof(cl_uint), &cache_items)) != CL_SUCCESS ||
        (rc = cl.clSetKernelArg(dag_kernel_, 2, sizeof(cl_mem), &dag.m)) != CL_SUCCESS ||
        (rc = cl.clSetKernelArg(dag_kernel_, 3, sizeof(cl_uint), &start)) != CL_SUCCESS ||
        (rc = cl.clEnqueueNDRangeKernel(queue_, dag_kernel_, 1, nullptr, &n, nullptr, 0, nullptr,
                                        nullptr)) != CL_SUCCESS ||
        (rc = cl.clFinish(queue_)) != CL_SUCCESS) {
      return fail(cl_fail(rc));
    }
  }
  // The buffer passes from the guard to the miner, and the epoch is recorded, only after every
  // launch succeeded; a partly filled dataset is never taken for a finished one.
  dag_ = std::exchange(dag.m, nullptr);
  dag_epoch_ = epoch.epoch();
  dag_items_ = items;
  return items;
}

Result<std::uint64_t, std::string> GpuMiner::ensure_dag(const pow_algos::KawpowEpoch& epoch) {
  if (dag_epoch_ == epoch.epoch()) return dag_items_;
  // The epoch counts items twice as large as the 512-bit ones held here, hence the factor 2.
  return fill_dag(epoch, 2 * epoch.item_count());
}

Result<std::uint64_t, std::string> GpuMiner::build_dag_prefix(const pow_algos::KawpowEpoch& epoch,
                                                              std::uint64_t items) {
  // Unlike ensure_dag this refills even when the epoch is already held; a request beyond the full
  // dataset is cut to its size.
  return fill_dag(epoch, std::min(items, 2 * epoch.item_count()));
}

Result<std::vector<std::uint32_t>, std::string> GpuMiner::read_dag_words(std::uint64_t first_item,
                                                                         std::uint64_t items) {
  if (!dag_ || first_item + items > dag_items_) return fail(std::string("no such dataset items"));
  // 16 words of 32 bits make one 64-byte item. The read below blocks, so the vector is complete
  // when the call returns.
  std::vector<std::uint32_t> out(items * 16);
  cl_int rc = opencl::api()->clEnqueueReadBuffer(queue_, dag_, CL_TRUE, first_item * 64, items * 64,
                                                 out.data(), 0, nullptr, nullptr);
  if (rc != CL_SUCCESS) return fail(cl_fail(rc));
  return out;
}

// Returns the cached kernel of a period or builds one. The deque keeps ownership, so the handle is
// good until later builds push it out.
Result<cl_kernel, std::string> GpuMiner::kernel_for(std::uint64_t period) {
  for (const auto& k : kernels_) {
    if (k.period == period) return k.kernel;
  }
  const opencl::Api& cl = *opencl::api();
  auto p = build(cl, context_, device_, kawpow_cl::build_source(period), "KawPow");
  if (!p) return fail(p.error());
  cl_int rc = CL_SUCCESS;
  cl_kernel k = cl.clCreateKernel(*p, "search", &rc);
  if (rc != CL_SUCCESS) {
    cl.clReleaseProgram(*p);
    return fail(cl_fail(rc));
  }
  // Eviction follows build order, not last use, and comes after the new kernel exists, so a failed
  // build leaves the cache as it was.
  if (kernels_.size() >= kPeriodKernels) {
    cl.clReleaseKernel(kernels_.front().kernel);
    cl.clReleaseProgram(kernels_.front().program);
    kernels_.pop_front();
  }
  kernels_.push_back({period, *p, k});
  return k;
}

Result<std::vector<std::uint64_t>, std::string> GpuMiner::search(
    const pow_algos::KawpowEpoch& epoch, const Hash256& header_hash, std::uint64_t height,
    const U256& target, std::uint64_t start, std::uint64_t count) {
  auto items = ensure_dag(epoch);
  if (!items) return fail(items.error());
  // Three consecutive heights share a program: 300, 301 and 302 all give period 100.
  auto kernel = kernel_for(height / 3);
  if (!kernel) return fail(kernel.error());
  const opencl::Api& cl = *opencl::api();
  // The kernel addresses the dataset in 256-byte items, each four of the 64-byte items counted
  // here.
  const auto search_items = static_cast<cl_uint>(*items / 4);

  // Most significant word first, the order in which the kernel compares hash and target.
  std::array<std::uint32_t, 8> target_words;
  const auto be = target.to_be_bytes();
  for (int i = 0; i < 8; ++i) {
    target_words[i] = static_cast<std::uint32_t>(be[4 * i]) << 24 |
                      static_cast<std::uint32_t>(be[4 * i + 1]) << 16 |
                      static_cast<std::uint32_t>(be[4 * i + 2]) << 8 | be[4 * i + 3];
  }
  cl_int rc = CL_SUCCESS;
  MemGuard header{cl}, tgt{cl};
  header.m = cl.clCreateBuffer(context_, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, 32,
                               const_cast<std::uint8_t*>(header_hash.data()), &rc);
  if (rc != CL_SUCCESS) return fail(cl_fail(rc));
  tgt.m = cl.clCreateBuffer(context_, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, 32,
                            target_words.data(), &rc);
  if (rc != CL_SUCCESS) return fail(cl_fail(rc));

  std::vector<std::uint64_t> found;
  // Whole work-groups of 16 nonces are run, so a count of 20 searches 32 and may report nonces
  // past the requested range.
  const std::uint64_t total = checked::sat_add(count, 15) / 16 * 16;
  const cl_uint max_results = kMaxResults;
  for (std::uint64_t done = 0; done < total;) {
    const std::uint64_t batch = std::min(total - done, kSearchLaunch);
    // Word 0 counts winners; a low and a high nonce word follow for each slot. A fresh zeroed
    // buffer per launch restarts the count.
    std::array<std::uint32_t, 1 + 2 * kMaxResults> results{};
    MemGuard res{cl};
    res.m = cl.clCreateBuffer(context_, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, sizeof results,
                              results.data(), &rc);
    if (rc != CL_SUCCESS) return fail(cl_fail(rc));
    const cl_ulong first = start + done;
    // Each nonce takes 16 work-items, one per lane, and a group of 256 holds 16 nonces. The batch
    // is a multiple of 16, so the global size divides evenly into groups.
    const std::size_t global = batch * 16;
    const std::size_t local = 256;
    if ((rc = cl.clSetKernelArg(*kernel, 0, sizeof(cl_mem), &dag_)) != CL_SUCCESS ||
        (rc = cl.clSetKernelArg(*kernel, 1, sizeof(cl_uint), &search_items)) != CL_SUCCESS ||
        (rc = cl.clSetKernelArg(*kernel, 2, sizeof(cl_mem), &header.m)) != CL_SUCCESS ||
        (rc = cl.clSetKernelArg(*kernel, 3, sizeof(cl_ulong), &first)) != CL_SUCCESS ||
        (rc = cl.clSetKernelArg(*kernel, 4, sizeof(cl_mem), &tgt.m)) != CL_SUCCESS ||
        (rc = cl.clSetKernelArg(*kernel, 5, sizeof(cl_mem), &res.m)) != CL_SUCCESS ||
        (rc = cl.clSetKernelArg(*kernel, 6, sizeof(cl_uint), &max_results)) != CL_SUCCESS ||
        (rc = cl.clEnqueueNDRangeKernel(queue_, *kernel, 1, nullptr, &global, &local, 0, nullptr,
                                        nullptr)) != CL_SUCCESS ||
        (rc = cl.clFinish(queue_)) != CL_SUCCESS ||
        (rc = cl.clEnqueueReadBuffer(queue_, res.m, CL_TRUE, 0, sizeof results, results.data(), 0,
                                     nullptr, nullptr)) != CL_SUCCESS) {
      return fail(cl_fail(rc));
    }
    // The kernel goes on counting after the slots are full: a count of 70 still means 64 stored
    // nonces.
    const std::uint32_t n = std::min(results[0], kMaxResults);
    for (std::uint32_t s = 0; s < n; ++s) {
      found.push_back(static_cast<std::uint64_t>(results[2 + 2 * s]) << 32 | results[1 + 2 * s]);
    }
    done += batch;
  }
  // Slots fill in whatever order the work-groups reach the counter; sorting puts the lowest nonce
  // first, which OpenClGpuDevice::search relies on.
  std::sort(found.begin(), found.end());
  return found;
}

Result<std::shared_ptr<GpuDevice>, std::string> GpuMiner::prepare(std::uint64_t index,
                                                                  std::uint64_t nonces_per_call,
                                                                  cl_device_type type) {
  auto m = open(index, type);
  if (!m) return fail(m.error());
  // At least 16 nonces, the size of one work-group.
  return std::shared_ptr<GpuDevice>(std::make_shared<OpenClGpuDevice>(
      std::move(*m), std::max<std::uint64_t>(16, nonces_per_call)));
}

// Members are initialised in declaration order and miner_ is declared last, so the card's details
// are copied before the miner is moved from.
OpenClGpuDevice::OpenClGpuDevice(GpuMiner miner, std::uint64_t nonces_per_call)
    : name_(miner.info().name),
      kind_(miner.info().kind),
      pci_bus_(miner.info().pci_bus),
      memory_bytes_(miner.info().memory_bytes),
      nonces_per_call_(nonces_per_call),
      miner_(std::move(miner)) {}

std::optional<float> OpenClGpuDevice::temperature() const {
  if (kind_ == gpu::GpuVendor::Other) return std::nullopt;
  return gpu::temperatures(kind_, pci_bus_);
}

Result<std::optional<GpuFound>, std::string> OpenClGpuDevice::search(const Hash256& header_hash,
                                                                     std::uint64_t height,
                                                                     const U256& target,
                                                                     std::uint64_t start,
                                                                     std::uint64_t count) {
  // Held to the end, because epoch_ also serves the CPU check after the card is done; a call for
  // another epoch can't replace it in between.
  MutexLock el(epoch_mu_);
  const std::uint64_t epoch = height / pow_algos::kKawpowEpochLength;
  if (!epoch_ || epoch_->epoch() != epoch) {
    // Refused before the reset below, so an epoch that doesn't fit leaves the current one in
    // place.
    if (auto refused = gpu_memory_refusal(epoch, memory_bytes_)) return fail(*refused);
    // Frees the old epoch's memory before the new one is created; if creation fails, the next call
    // tries again.
    epoch_.reset();
    auto ctx = pow_algos::KawpowEpoch::create(epoch);
    if (!ctx) return fail(ctx.error().message());
    epoch_.emplace(std::move(*ctx));
  }
  Result<std::vector<std::uint64_t>, std::string> found = std::vector<std::uint64_t>{};
  {
    MutexLock dl(device_mu_);
    found = miner_.search(*epoch_, header_hash, height, target, start, count);
  }
  if (!found) return fail(found.error());
  if (found->empty()) return std::optional<GpuFound>{};
  // The lowest winner goes on to the check; the others of this call are dropped.
  const std::uint64_t nonce = found->front();
  auto cpu = epoch_->hash(height, header_hash, nonce);
  if (!cpu) return fail(cpu.error().message());
  // A hash equal to the target still wins, as it does in the kernel.
  if (U256::from_be_bytes(cpu->final_hash.bytes) > target) {
    return fail(fmt::format(
        "{}: the GPU's answer for nonce {} differs from the CPU reference, so nothing it finds is "
        "used (please report it)",
        name_, nonce));
  }
  // The mix comes from the CPU calculation, since the kernel reports nonces alone.
  return std::optional<GpuFound>(GpuFound{nonce, cpu->mix});
}

}  // namespace solvenby
