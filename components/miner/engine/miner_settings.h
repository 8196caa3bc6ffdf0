// MinerSettings: what one miner engine is started with. A plain value,
// copied into the engine at start.
#pragma once

#include <chrono>
#include <cstdint>

#include "common/hash256.h"
#include "consensus/base/network_params.h"

namespace solvenby {

struct MinerSettings {
  // After an accepted block of this engine, no template is asked for
  // until this much time has passed.
  std::chrono::nanoseconds cooldown_after_block{0};
  std::uint64_t threads = 1;  // hashing threads wanted; 0 means 1
  Hash256 payout{};           // handed to WorkSource::block_template
  float max_temperature = 85.0f;
  bool randomx_full_dataset = true;  // else RandomX runs in light mode
  bool large_pages = true;           // the dataset is first tried with large pages
  bool pause_on_battery = true;
  std::uint8_t algorithm = 2;  // the PowAlgo lane asked for

  // Cooldown 5 s and light RandomX on the regression-test network (0 s
  // and the full dataset elsewhere), engine::default_threads threads,
  // 85 degrees, large pages, pause on battery, RandomX.
  static MinerSettings defaults(const Hash256& payout, Network network);
};

}  // namespace solvenby
