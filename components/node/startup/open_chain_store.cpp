/*
 * Opens the chain store and, when that fails, picks by error kind, network and stored format
 * between rebuilding, starting afresh and giving up. The plain open is tried first, so a current
 * store never reaches the other paths. A store is replaced only after its folder has been moved
 * aside, and the new path travels back in the result for the caller to report.
 */
#include "node/startup/open_chain_store.h"

#include <cstdio>

#include "chain/store/chain_store.h"
#include "common/files.h"

namespace solvenby {

namespace {

// Outdated stores off regtest are sorted by these: 25 is rebuilt from its own blocks, 24 is set
// aside on testnet only.
constexpr std::uint32_t kRebuiltFormat = 25;
constexpr std::uint32_t kResetTestFormat = 24;

// The store's meta "format", read from the folder opened on its own.
Result<std::optional<std::uint32_t>, ChainError> stored_format(const std::filesystem::path& p) {
  // The store is a local, gone before the caller moves or reopens the folder; RocksDB lets just
  // one opener hold a folder for writing.
  auto store = RocksChainStore::open(p);
  if (!store) return fail(ChainError::store(std::move(store).error()));
  return read_format(*store);
}

// Moves the store folder aside under "<name>.<reason>-<unix seconds>" and
// starts a fresh chain in its place.
Result<OpenedChain, ChainError> reset(const std::filesystem::path& p, std::string_view reason,
                                      Network network) {
  // The move comes first, since a fresh chain needs the same path. If it fails, nothing new is
  // created.
  auto moved = files::set_aside(p, reason);
  if (!moved) return fail(set_aside_error(moved.error().message()));
  auto fresh = SOLVENBY_TRY(open_chain(p, network));
  return OpenedChain{std::move(fresh), *moved};
}

}  // namespace

Result<ChainState, ChainError> open_chain(const std::filesystem::path& store_folder,
                                          Network network) {
  return ChainState::create(store_folder, NetworkParams::of(network));
}

ChainError set_aside_error(const std::string& text) {
  return ChainError::corrupt("could not set the old chain aside: " + text);
}

void print_rebuild_progress(std::uint64_t done, std::uint64_t total) {
  std::fprintf(stderr, "rebuilding the chain from its own blocks: %llu of %llu\n",
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
}

std::string set_aside_notice(const std::filesystem::path& path) {
  return "the saved chain is from an older version; it is kept at " + path.string() +
         ", and the chain was rebuilt or started again";
}

Result<OpenedChain, ChainError> open_chain_store(const std::filesystem::path& data_folder,
                                                 Network network, const ImportProgress& progress,
                                                 const WallClock& clock) {
  const std::filesystem::path p = data_folder / "chain";
  auto opened = open_chain(p, network);
  if (opened) return OpenedChain{std::move(*opened), std::nullopt};
  // Kept so that a refusal returns the reason of the first open.
  const ChainError first = opened.error();
  const bool regtest = network == Network::regtest;
  switch (first.kind) {
    case ChainError::Kind::WrongChain:
      if (regtest) return reset(p, "stale", network);
      return fail(first);
    case ChainError::Kind::OutdatedData: {
      if (regtest) return reset(p, "stale", network);
      // Failing to read the format returns that error instead of the first. A store with no format
      // matches neither number and is refused.
      const std::optional<std::uint32_t> format = SOLVENBY_TRY(stored_format(p));
      if (format == kRebuiltFormat) {
        return ChainState::open(p, NetworkParams::of(network), progress, ChainState::block_adder(),
                                clock);
      }
      if (network == Network::testnet && format == kResetTestFormat)
        return reset(p, "before-reset", network);
      return fail(first);
    }
    default:
      return fail(first);
  }
}

}  // namespace solvenby
