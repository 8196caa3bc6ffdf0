// The chain store's step of the full node's start-up: opens "chain" in the
// per-network data folder and decides what happens to a store that cannot
// be used as it is.
//
// - A store of another network (or an older test chain) on the regression
//   test network, and a store of any older format there, is set aside as
//   "chain.stale-<unix seconds>" and a fresh chain starts.
// - A format-25 store on the main or test network is rebuilt from its own
//   blocks (ChainState::open: the old folder becomes
//   "chain.format-25-<unix seconds>"), with the progress written to
//   standard error.
// - A format-24 store on the test network is set aside as
//   "chain.before-reset-<unix seconds>" and a fresh chain starts.
// - Anything else is returned as it is, the folder untouched: another
//   network's store on the main or test network (WrongChain), another older
//   format (OutdatedData), a store that cannot be opened (Store).
// A rename that fails is Corrupt "could not set the old chain aside: ...",
// the old folder left where it was; a fresh open that fails after a rename
// returns its error, the old chain kept under its new name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "chain/chain_state.h"
#include "common/clock.h"
#include "common/result.h"
#include "consensus/base/network_params.h"

namespace solvenby {

// The loaded chain, and the folder an old store was moved to, if any.
Result<OpenedChain, ChainError> open_chain_store(const std::filesystem::path& data_folder,
                                                 Network network, const ImportProgress& progress,
                                                 const WallClock& clock = system_wall_clock());

// Opens the RocksDB store in `store_folder` and loads its chain with the
// network's parameters.
Result<ChainState, ChainError> open_chain(const std::filesystem::path& store_folder,
                                          Network network);

// Corrupt: "could not set the old chain aside: " and the error's text.
ChainError set_aside_error(const std::string& text);

// Writes "rebuilding the chain from its own blocks: <done> of <total>" and a
// line break to standard error (the rebuild's progress).
void print_rebuild_progress(std::uint64_t done, std::uint64_t total);

// The start-up's line for a store moved aside (no line break).
std::string set_aside_notice(const std::filesystem::path& path);

}  // namespace solvenby
