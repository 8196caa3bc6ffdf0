// LtcCheckpoint: one block taken as given, from which a header chain starts:
// its header, height, the times of the ten blocks below it, the time that
// opens its retarget window, the bits it carries and its filter header.
// Bitcoin's start points take the same form. A plain value.
#pragma once

#include <array>
#include <cstdint>

#include "btc_sync/headers/block_header.h"
#include "common/hash256.h"

namespace solvenby {

struct LtcCheckpoint {
  Hash256 filter_header;  // BIP-157, digest order
  BtcBlockHeader header;
  std::array<std::uint32_t, 10> prev_times{};  // oldest first
  std::uint32_t height = 0;
  std::uint32_t window_start_time = 0;
  std::uint32_t bits = 0;

  bool operator==(const LtcCheckpoint&) const = default;
};

}  // namespace solvenby
