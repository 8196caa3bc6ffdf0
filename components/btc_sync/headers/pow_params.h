// The proof-of-work parameters of one network, handed to the header chain
// and the retarget rules. Plain values; pow_params() gives Litecoin's, the
// Bitcoin client's table gives Bitcoin's (SHA-256d work and its retarget).
#pragma once

#include <cstdint>
#include <optional>

#include "common/uint256.h"

namespace solvenby {

// Litecoin's network byte: what snapshots and the network table are keyed by.
enum class LtcNetwork : std::uint8_t { Main = 0, Test = 1, Regtest = 2 };

// The hash a header's proof of work is judged by.
enum class PowHash : std::uint8_t { Scrypt = 0, Sha256d = 1 };

struct LtcPowParams {
  U256 pow_limit;                       // the easiest target allowed
  std::int32_t min_version = 1;         // the lowest accepted header version (signed)
  std::uint8_t network = 0;             // the network byte
  bool min_difficulty_allowed = false;  // test networks: the 20-minute rule
  bool no_retargeting = false;          // regtest: bits never change
  PowHash pow_hash = PowHash::Scrypt;
  // Seconds after its parent past which a test network's block may carry
  // the limit: twice the target spacing (Litecoin 300, Bitcoin 1,200).
  std::uint32_t min_difficulty_gap = 300;
  // The retarget window: Litecoin's opens at t - 2,017 (t - 2,016 for the
  // first) and halves a target near the limit first; Bitcoin's opens at
  // t - 2,016 and spans two weeks.
  bool bitcoin_retarget = false;
};

namespace ltc_chain {

// Litecoin's parameters: 2^236 - 1 and version 4 on main and test, 2^255 - 1
// and version 1 on regtest; the minimum-difficulty rule on test and regtest.
LtcPowParams pow_params(LtcNetwork network);
// The network of a network byte, or nothing for bytes above 2.
std::optional<LtcNetwork> network_from_byte(std::uint8_t byte);

}  // namespace ltc_chain
}  // namespace solvenby
