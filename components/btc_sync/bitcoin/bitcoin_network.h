// Bitcoin's side of the shared light-client layers: each network's
// proof-of-work parameters (SHA-256d work, Bitcoin's retarget, its limits),
// its peer-to-peer table (magic, port, DNS seeds), its genesis block built
// in code, the record a header chain starts from, and the heights from which
// a new wallet and a recovery scan start. Pure functions.
#pragma once

#include <cstdint>
#include <optional>

#include "btc/address/address_errors.h"
#include "btc_sync/headers/checkpoint.h"
#include "btc_sync/headers/pow_params.h"
#include "btc_sync/p2p/block.h"
#include "btc_sync/p2p/network.h"

namespace solvenby::btc_chain {

// The networks the Bitcoin client follows: main, signet and regtest.
bool followed(btc::BtcNetwork network);

// Main: limit 2^224 - 1 (bits 1d00ffff), retargeting; signet: bits 1e0377ae,
// retargeting; regtest: bits 207fffff, no retargeting, the 20-minute rule.
// Version 4 at least on all three.
LtcPowParams pow_params(btc::BtcNetwork network);

// Main f9 be b4 d9 / 8333 / the seeds; signet 0a 03 cf 40 / 38333 / one
// seed; regtest fa bf b5 da / 18444 / none.
p2p::NetworkTable network_table(btc::BtcNetwork network);

// The network's genesis block (main for any network not followed).
BtcBlock genesis_block(btc::BtcNetwork network);

// The record a header chain starts from: the genesis block with the filter
// header of its basic filter (no main-network record is built in, so the
// main network checks headers from genesis too).
LtcCheckpoint start_record(btc::BtcNetwork network);

// Where scanning starts for a new wallet and for a recovery: on the main
// network heights 709,631 and 481,823 with their block ids, elsewhere the
// genesis block.
struct ScanStart {
  std::uint32_t height = 0;
  Hash256 hash;  // computed order
  bool operator==(const ScanStart&) const = default;
};
ScanStart new_wallet_start(btc::BtcNetwork network);
ScanStart recovery_start(btc::BtcNetwork network);

}  // namespace solvenby::btc_chain
