// The special bodies of the mining, pool and pool link commands: the
// status refilled in place, the starts that pick their operation by the
// pools given, the link asked through the approval dialog and the holdings
// shaped by hand.
//
// Each body asks for its service, reads its arguments in the command's
// order (the first failure is the reply and the service is not called) and
// replies its record or its sentence. None of these arguments is secret.
// Every body runs its work timed on the calling thread except
// link_pool_addresses, which asks the user and the pool and so runs as
// blocking work (without an approver it answers kNotBuilt).
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/body_support.h"

namespace solvenby::commands::bodies {
namespace {

std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace

using contract::Reply;

// The view polls the status: each command thread refills its own reply,
// whose lists and texts keep their room from the last poll.
Reply miner_status(CommandFrame& f) {
  TRY_PARAM(mining, f.service<Service::Mining>());
  thread_local app::MinerStatus reply;
  f.timed([&] { mining->miner_status(reply); });
  return reply_written(reply);
}

// A processor pool given (an empty text too) mines through the pools, with
// a graphics pool not given as the empty text; without one, a graphics
// pool is not used.
Reply miner_start(CommandFrame& f) {
  TRY_PARAM(mining, f.service<Service::Mining>());
  TRY_PARAM(threads, f.args().optional<std::uint64_t>("threads"));
  TRY_PARAM(with_gpu, f.args().required<bool>("withGpu"));
  TRY_PARAM(cpu_pool, f.args().optional<std::string_view>("cpuPool"));
  TRY_PARAM(gpu_pool, f.args().optional<std::string_view>("gpuPool"));
  return reply_written(f.timed([&] {
    if (!cpu_pool) return mining->miner_start(threads, with_gpu);
    return mining->miner_start_with_pools(threads, with_gpu, std::string(*cpu_pool),
                                          std::string(gpu_pool.value_or(std::string_view())));
  }));
}

// An intensity not given stays not given: the app core picks its own.
Reply miner_start_gpu(CommandFrame& f) {
  TRY_PARAM(mining, f.service<Service::Mining>());
  TRY_PARAM(index, f.args().required<std::uint64_t>("index"));
  TRY_PARAM(intensity, f.args().optional<std::string_view>("intensity"));
  TRY_PARAM(pool, f.args().optional<std::string_view>("pool"));
  return reply_written(f.timed([&] {
    if (!pool) return mining->miner_start_gpu(index, owned(intensity));
    return mining->miner_start_gpu_with_pool(index, owned(intensity), std::string(*pool));
  }));
}

Reply link_pool_addresses(CommandFrame& f) {
  TRY_PARAM(prices, f.service<Service::Prices>());
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(
      f.blocking([prices = std::move(prices), approver] { return prices->link_pool_addresses(*approver); }));
}

// Null when the pool can't be asked or its answer doesn't fit this network.
Reply pool_holdings(CommandFrame& f) {
  TRY_PARAM(prices, f.service<Service::Prices>());
  auto rows = f.timed([&] { return prices->pool_holdings(); });
  if (!rows) return Reply::failure(rows.error());
  if (!*rows) return Reply::success("null");
  return reply_written(pool::PoolHoldings{std::move(**rows)});
}

}  // namespace solvenby::commands::bodies
