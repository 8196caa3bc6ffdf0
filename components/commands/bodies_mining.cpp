// The bodies of the mining, pool and pool link commands.
//
// Each body takes `core`, reads its arguments in the command's order (the
// first failure is the reply and the app core is not called), hands the
// values unchanged to the app core's operation and replies its record or
// its sentence. None of these arguments is secret. Every body runs its
// work timed on the calling thread except link_pool_addresses, which asks
// the user and the pool and so runs as blocking work (without an approver
// it answers kNotBuilt).
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/body_support.h"

namespace solvenby::commands {
namespace {

using contract::Reply;

std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// The view polls the status: each command thread refills its own reply,
// whose lists and texts keep their room from the last poll.
Reply miner_status(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  thread_local app::MinerStatus reply;
  f.timed([&] { core->mining().miner_status(reply); });
  return reply_written(reply);
}

// A processor pool given (an empty text too) mines through the pools, with
// a graphics pool not given as the empty text; without one, a graphics
// pool is not used.
Reply miner_start(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(threads, f.args().optional<std::uint64_t>("threads"));
  TRY_PARAM(with_gpu, f.args().required<bool>("withGpu"));
  TRY_PARAM(cpu_pool, f.args().optional<std::string_view>("cpuPool"));
  TRY_PARAM(gpu_pool, f.args().optional<std::string_view>("gpuPool"));
  return reply_written(f.timed([&] {
    if (!cpu_pool) return core->mining().miner_start(threads, with_gpu);
    return core->mining().miner_start_with_pools(threads, with_gpu, std::string(*cpu_pool),
                                        std::string(gpu_pool.value_or(std::string_view())));
  }));
}

// An intensity not given stays not given: the app core picks its own.
Reply miner_start_gpu(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(index, f.args().required<std::uint64_t>("index"));
  TRY_PARAM(intensity, f.args().optional<std::string_view>("intensity"));
  TRY_PARAM(pool, f.args().optional<std::string_view>("pool"));
  return reply_written(f.timed([&] {
    if (!pool) return core->mining().miner_start_gpu(index, owned(intensity));
    return core->mining().miner_start_gpu_with_pool(index, owned(intensity), std::string(*pool));
  }));
}

// The stops answer null whether or not anything was mining.
template <void (app::Mining::*Stop)()>
Reply miner_stop(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  f.timed([&] { (core->mining().*Stop)(); });
  return Reply::success("null");
}

Reply miner_config(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(threads, f.args().optional<std::uint64_t>("threads"));
  return reply_of(f.timed([&] { return core->mining().miner_config(threads); }));
}

Reply mining_address(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_of(f.timed([&] { return core->mining().mining_address(); }));
}

// The node's tip height after the new blocks.
Reply dev_mine(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(count, f.args().required<std::uint32_t>("count"));
  return reply_of(f.timed([&] { return core->mining().dev_mine(count); }));
}

// In the order the app core gives them; an empty list without a pool.
Reply mining_pools(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_written(f.timed([&] { return core->prices().mining_pools(); }));
}

Reply pool_link(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_written(f.timed([&] { return core->prices().pool_link(); }));
}

Reply link_pool_addresses(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  Approver* approver = f.services().approver;
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(
      f.blocking([core = std::move(core), approver] { return core->prices().link_pool_addresses(*approver); }));
}

// Null when the pool can't be asked or its answer doesn't fit this network.
Reply pool_holdings(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  auto rows = f.timed([&] { return core->prices().pool_holdings(); });
  if (!rows) return Reply::failure(rows.error());
  if (!*rows) return Reply::success("null");
  return reply_written(pool::PoolHoldings{std::move(**rows)});
}

}  // namespace

std::span<const BuiltBody> mining_bodies() {
  static constexpr BuiltBody kBuilt[] = {
    {"miner_status", &miner_status},
    {"miner_start", &miner_start},
    {"miner_start_gpu", &miner_start_gpu},
    {"miner_stop", &miner_stop<&app::Mining::miner_stop>},
    {"miner_stop_cpu", &miner_stop<&app::Mining::miner_stop_cpu>},
    {"miner_stop_gpu", &miner_stop<&app::Mining::miner_stop_gpu>},
    {"miner_config", &miner_config},
    {"mining_address", &mining_address},
    {"dev_mine", &dev_mine},
    {"mining_pools", &mining_pools},
    {"pool_link", &pool_link},
    {"link_pool_addresses", &link_pool_addresses},
    {"pool_holdings", &pool_holdings},
  };
  return kBuilt;
}

}  // namespace solvenby::commands
