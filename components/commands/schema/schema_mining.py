"""The records and commands of the miner, the mining pools and the pool
links (merged into contract_schema.py). The miner's records have snake case
keys; the pool views have lower camel case keys, each held by the app core's
snake case member."""

from schema_kinds import Arg, Cmd, Enum, Field, Plain, Record, Special  # noqa: F401

MINING = "app_core/mining/mining_control.h"
POOL_STATS = "app_core/prices/pool_stats.h"
POOL_LINKS = "app_core/prices/pool_links.h"

ENUMS = ()

RECORDS = (
    Record("ShareCounts", "app::ShareCounts", (
        Field("accepted", "u64"),
        Field("rejected", "u64"),
    ), header=MINING, writer=True),
    Record("CpuGpuPair", "app::CpuGpuPair", (
        Field("cpu", "boolean"),
        Field("gpu", "boolean"),
    ), header=MINING, writer=True),
    Record("GpuLaneStatus", "app::GpuLaneStatus", (
        Field("index", "u64"),
        Field("intensity", "string"),
        Field("device", "string"),
        Field("tries_per_second", "u64"),
        Field("blocks_found", "u64"),
        Field("problem", "optional:string"),
        Field("temperature", "optional:f32"),
        Field("paused", "optional:string"),
        Field("shares", "optional:record:ShareCounts"),
        Field("preparing", "boolean"),
        Field("capped", "boolean"),
        Field("problem_phrase", "optional:phrase"),
    ), header=MINING, writer=True),
    Record("MinerStatus", "app::MinerStatus", (
        Field("running", "boolean"),
        Field("cpu", "boolean"),
        Field("threads", "u64"),
        Field("max_threads", "u64"),
        Field("tries_per_second", "u64"),
        Field("blocks_found", "u64"),
        Field("paused", "optional:string"),
        Field("temperature", "optional:f32"),
        Field("problem", "optional:string"),
        Field("lanes", "list:string"),
        Field("algorithm", "string"),
        Field("preparing", "boolean"),
        Field("fast_mode", "optional:boolean"),
        Field("low_memory", "boolean"),
        Field("memory_to_free_tenths", "optional:u64"),
        Field("fast_mode_needs_tenths", "u64"),
        Field("suggested_threads", "optional:u64"),
        Field("capped", "boolean"),
        Field("lane_room", "optional:record:CpuGpuPair"),
        Field("gpus", "list:string"),
        Field("auto_gpu", "optional:u64"),
        Field("gpu", "optional:record:GpuLaneStatus"),
        Field("shares", "optional:record:ShareCounts"),
        Field("problem_phrase", "optional:phrase"),
        Field("votes_wait", "optional:phrase"),
    ), header=MINING, writer=True),
    Record("PoolLane", "pool::PoolLane", (
        Field("algo", "string"),
        Field("url", "string"),
        Field("rate", "string"),
        Field("startDifficulty", "string", member="start_difficulty"),
        Field("minDifficulty", "string", member="min_difficulty"),
        Field("parent", "optional:string"),
    ), header=POOL_STATS, writer=True),
    Record("MiningPoolView", "pool::MiningPoolView", (
        Field("id", "string"),
        Field("name", "string"),
        Field("note", "string"),
        Field("cpuRate", "string", member="cpu_rate"),
        Field("gpuRate", "string", member="gpu_rate"),
        Field("feeBp", "optional:u32", member="fee_bp"),
        Field("shareBp", "optional:u32", member="share_bp"),
        Field("miners", "optional:u64"),
        Field("minPayout", "string", member="min_payout"),
        Field("official", "boolean"),
        Field("cpuUrl", "string", member="cpu_url"),
        Field("gpuUrl", "string", member="gpu_url"),
        Field("asic", "list:record:PoolLane"),
    ), header=POOL_STATS, writer=True),
    Record("PoolCoinHolding", "pool::PoolCoinHolding", (
        Field("coin", "string"),
        Field("maturing", "string"),
        Field("owed", "string"),
        Field("inPayout", "string", member="in_payout"),
        Field("any", "boolean"),
        Field("addressSet", "boolean", member="address_set"),
    ), header=POOL_LINKS, writer=True),
    Record("PoolHoldings", "pool::PoolHoldings", (
        Field("coins", "list:record:PoolCoinHolding"),
    ), header=POOL_LINKS, writer=True),
    Record("PoolLinkState", "pool::PoolLinkState", (
        Field("linkedBtc", "optional:string", member="linked_btc"),
        Field("linkedLtc", "optional:string", member="linked_ltc"),
        Field("linked", "boolean"),
        Field("btc", "optional:string"),
        Field("ltc", "optional:string"),
        Field("confirmed", "optional:boolean"),
    ), header=POOL_LINKS, writer=True),
)

_THREADS = Arg("threads", "optional:u64", required=False)

COMMANDS = (
    Cmd("miner_status", "timed", "mining", (), "record:MinerStatus", Special("mining")),
    Cmd("miner_start", "timed", "mining",
        (_THREADS, Arg("withGpu", "boolean"),
         Arg("cpuPool", "optional:string", required=False),
         Arg("gpuPool", "optional:string", required=False)), "record:MinerStatus", Special("mining")),
    Cmd("miner_start_gpu", "timed", "mining",
        (Arg("index", "u64"), Arg("intensity", "optional:string", required=False),
         Arg("pool", "optional:string", required=False)), "record:MinerStatus", Special("mining")),
    Cmd("miner_stop", "timed", "mining", (), "null", Plain("mining", "null")),
    Cmd("miner_stop_cpu", "timed", "mining", (), "null", Plain("mining", "null")),
    Cmd("miner_stop_gpu", "timed", "mining", (), "null", Plain("mining", "null")),
    Cmd("miner_config", "timed", "mining", (_THREADS,), "string", Plain("mining", "of")),
    Cmd("mining_address", "timed", "mining", (), "string", Plain("mining", "of")),
    Cmd("dev_mine", "timed", "mining", (Arg("count", "u32"),), "u64", Plain("mining", "of")),
    Cmd("mining_pools", "timed", "mining", (), "list:record:MiningPoolView", Plain("prices", "written")),
    Cmd("pool_link", "timed", "mining", (), "record:PoolLinkState", Plain("prices", "written")),
    Cmd("link_pool_addresses", "blocking", "mining", (), "record:PoolLinkState", Special("prices", ("approver",))),
    # Null when the pool can't be asked or its answer doesn't fit.
    Cmd("pool_holdings", "timed", "mining", (), "optional:record:PoolHoldings", Special("prices")),
)
