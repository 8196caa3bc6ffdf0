// The proof-of-work parameters of one network, handed to the header chain
// and the retarget rules. Plain values; pow_params() gives Litecoin's.
#pragma once

#include <cstdint>
#include <optional>

#include "common/uint256.h"

namespace solvenby {

// Litecoin's network byte: what snapshots and the network table are keyed by.
enum class LtcNetwork : std::uint8_t { Main = 0, Test = 1, Regtest = 2 };

struct LtcPowParams {
  U256 pow_limit;                       // the easiest target allowed
  std::int32_t min_version = 1;         // the lowest accepted header version (signed)
  std::uint8_t network = 0;             // the network byte
  bool min_difficulty_allowed = false;  // test networks: the 20-minute rule
  bool no_retargeting = false;          // regtest: bits never change
};

namespace ltc_chain {

// Litecoin's parameters: 2^236 - 1 and version 4 on main and test, 2^255 - 1
// and version 1 on regtest; the minimum-difficulty rule on test and regtest.
LtcPowParams pow_params(LtcNetwork network);
// The network of a network byte, or nothing for bytes above 2.
std::optional<LtcNetwork> network_from_byte(std::uint8_t byte);

}  // namespace ltc_chain
}  // namespace solvenby
