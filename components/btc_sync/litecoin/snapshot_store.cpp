/*
 * Loads and saves a source's snapshot and decides what becomes of bytes that cannot be used. Both
 * load functions fetch the bytes, hand them to the readers in ltc_store and, on failure, let
 * keep_unreadable choose between leaving them stored and setting them aside. The load and save of
 * the header window share LtcHeaderWindow: its chain and list must start at the same height, and
 * last_saved_window spaces out the writes.
 */
#include "btc_sync/litecoin/snapshot_store.h"

#include <system_error>

#include "common/files.h"

namespace solvenby {

std::optional<Bytes> FileSnapshotStore::load() {
  std::error_code ec;
  // The error_code overload does not throw, and a path whose status cannot be read counts as
  // absent.
  if (!std::filesystem::exists(path_, ec)) return std::nullopt;
  auto got = files::read_file(path_, kMaxSize);
  // Unlike nullopt, empty bytes go on to the reader, which refuses them as damaged, so the file is
  // then set aside.
  if (!got) return Bytes{};  // too large or unreadable: read as damaged
  return std::move(*got);
}

void FileSnapshotStore::save(ByteView bytes) {
  (void)files::replace_file(path_, bytes, ".tmp");
}

void FileSnapshotStore::set_aside() {
  (void)files::set_aside(path_, "damaged");
}

namespace ltc_source {

bool keep_unreadable(const SnapshotError& e) {
  switch (e.code) {
    case static_cast<std::uint32_t>(HeaderError::Kind::UnknownParent):
    // Headers dated too far ahead may pass on a later load, once the clock has moved on.
    case static_cast<std::uint32_t>(HeaderError::Kind::TimeTooNew):
    case SnapshotError::kOtherCheckpoint:
    case SnapshotError::kOtherKind:
    case SnapshotError::kOtherRestore:
      return true;
    default:
      return false;
  }
}

void load_header_window(LtcSnapshotStore* store, LtcHeaderWindow& window,
                        const LtcCheckpoint& builtin, std::uint64_t now_unix,
                        WorkerPool* pool) {
  // The bound is cleared before the early returns, so a second call does nothing even if this one
  // had no store.
  const std::optional<std::uint32_t> bound = window.snapshot_bound;
  window.snapshot_bound.reset();
  if (store == nullptr || !bound) return;
  const std::optional<Bytes> bytes = store->load();
  if (!bytes) return;
  auto chain =
      ltc_store::apply_header_window(*bytes, window.chain.params(), builtin, now_unix, pool);
  if (!chain) {
    if (!keep_unreadable(chain.error())) store->set_aside();
    return;
  }
  // With a bound of 5,000, a window starting at 5,000 is used and one starting at 5,001 is not;
  // the stored bytes stay in place.
  if (chain->first_height() > *bound) return;
  // The list and the saved height are read from the new chain first, since the move below empties
  // it.
  window.list = FilterHeaderList(chain->first_height(), chain->checkpoint().filter_header);
  window.last_saved_window = chain->tip_height();
  window.chain = std::move(*chain);
}

std::optional<LtcSyncSnapshot> load_sync_snapshot(LtcSnapshotStore* store, bool watching,
                                                  const LtcPowParams& params,
                                                  const LtcCheckpoint& builtin,
                                                  const LtcCheckpoint& scan_checkpoint,
                                                  std::uint32_t expected_verified,
                                                  const std::optional<Hash256>& expected_fork) {
  if (store == nullptr || watching) return std::nullopt;
  const std::optional<Bytes> bytes = store->load();
  if (!bytes) return std::nullopt;
  auto snap = ltc_store::read_snapshot(*bytes, params, builtin, scan_checkpoint,
                                       expected_verified, expected_fork);
  if (!snap) {
    if (!keep_unreadable(snap.error())) store->set_aside();
    return std::nullopt;
  }
  return std::move(*snap);
}

void save_header_window(LtcSnapshotStore* store, LtcHeaderWindow& window, bool restoring,
                        bool peers_disagree, std::uint32_t scan_from,
                        const LtcCheckpoint& builtin) {
  if (restoring || peers_disagree) return;
  const std::uint32_t t = window.chain.tip_height();
  if (window.chain.size() > kReanchorAbove) {
    const std::uint32_t at = t - kWindowKeep;
    const std::optional<Hash256> fh = window.list.at(at);
    // reanchor comes last because it changes the chain, so the other conditions must already hold.
    // With t = 10,000, at is 7,984, and a scan still to start below that keeps the long chain.
    if (at >= window.list.start_height() && fh && scan_from >= at &&
        window.chain.reanchor(at, *fh)) {
      // The list is rebuilt to start where the chain now does, carrying over its filter headers
      // above that height.
      FilterHeaderList cut(at, *fh);
      std::vector<Hash256> rest;
      for (std::uint32_t h = at + 1; h <= window.list.tip_height(); ++h)
        rest.push_back(*window.list.at(h));
      cut.append(rest);
      window.list = std::move(cut);
    }
  }
  // Tested after the trimming, so a chain without a store is kept short too.
  if (store == nullptr) return;
  // After a save at 1,000, tip 1,005 returns here and 1,006 is saved. With no earlier load or save
  // the first call goes through.
  if (window.last_saved_window && t < *window.last_saved_window + kSaveEvery) return;
  const std::optional<Bytes> bytes = ltc_store::write_header_window(window.chain, window.list,
                                                                    builtin);
  // last_saved_window stays unchanged here, so the next call tries again.
  if (!bytes) return;
  store->save(*bytes);
  window.last_saved_window = t;
}

}  // namespace ltc_source
}  // namespace solvenby
