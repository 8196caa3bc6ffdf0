/*
 * Checks a batch of headers into a separate list of entries first; the chain's own state changes
 * only after the whole batch has passed. The rules also need times from below the first entry,
 * which the checkpoint supplies, so a time is looked up in the batch, then the entries, then the
 * checkpoint. The entry list, the hash index and the checkpoint's height must agree, so the steps
 * that cut the list update the others with it.
 */
#include "btc_sync/headers/header_chain.h"

#include <algorithm>
#include <limits>

#include "btc_sync/headers/retarget.h"
#include "common/worker_pool.h"
#include "pow_algos/scrypt_hash.h"

namespace solvenby {

std::string HeaderError::message() const {
  switch (kind) {
    case Kind::TooManyHeaders:
      return "more than 2,000 headers in one batch";
    case Kind::UnknownParent:
      return "the first header's parent is not on the chain";
    case Kind::NotLinked:
      return "a header does not name its parent";
    case Kind::VersionTooLow:
      return "a header's version is too low";
    case Kind::WrongBits:
      return "a header's difficulty bits are wrong";
    case Kind::TimeTooOld:
      return "a header's time is not after the median time past";
    case Kind::TimeTooNew:
      return "a header's time is too far in the future";
    case Kind::BadProofOfWork:
      return "a header's proof of work is not enough";
  }
  return "a header was refused";
}

// Leaves entries_ empty, while tip and tip_height count on at least one entry; from_checkpoint
// adds it before handing the chain out.
HeaderChain::HeaderChain(const LtcPowParams& params, const LtcCheckpoint& checkpoint)
    : params_(params), checkpoint_(checkpoint) {}

HeaderChain HeaderChain::from_checkpoint(const LtcPowParams& params,
                                         const LtcCheckpoint& checkpoint) {
  HeaderChain c(params, checkpoint);
  HeaderEntry first;
  first.hash = checkpoint.header.hash();
  first.header = checkpoint.header;
  first.carried_bits = checkpoint.bits;
  c.entries_.push_back(first);
  c.index_.emplace(first.hash, checkpoint.height);
  return c;
}

const HeaderEntry* HeaderChain::entry_at(std::uint32_t height) const {
  if (height < first_height() || height > tip_height()) return nullptr;
  return &entries_[height - first_height()];
}

std::optional<std::uint32_t> HeaderChain::height_of(const Hash256& hash) const {
  auto it = index_.find(hash);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

// With an interval of 2,016, heights 2,016 to 4,031 all give 2,015. No block comes before the
// first window, so its heights give 0.
std::uint32_t HeaderChain::retarget_anchor(std::uint32_t height) {
  if (height < ltc_rules::kRetargetInterval) return 0;
  return height / ltc_rules::kRetargetInterval * ltc_rules::kRetargetInterval - 1;
}

std::uint32_t HeaderChain::time_at(std::uint32_t height) const {
  const std::uint32_t first = first_height();
  if (height >= first) {
    const HeaderEntry* e = entry_at(height);
    return e != nullptr ? e->header.time : 0;
  }
  if (height == retarget_anchor(first)) return checkpoint_.window_start_time;
  const std::uint32_t below = first - height;
  // prev_times is oldest first, so the block just below the first entry (below = 1) is at index 9
  // and the tenth below it at index 0.
  if (below <= 10) return checkpoint_.prev_times[10 - below];
  return 0;
}

// A batch may branch off below the tip, so heights above parent are read from fresh; any entries
// there belong to the branch it competes with.
std::uint32_t HeaderChain::time_in_batch(std::uint32_t height, std::uint32_t parent,
                                         const std::vector<HeaderEntry>& fresh) const {
  if (height > parent) {
    const std::size_t i = height - parent - 1;
    return i < fresh.size() ? fresh[i].header.time : 0;
  }
  return time_at(height);
}

namespace {

// The scrypt hashes of headers [0, count), side by side: a vector of lanes
// per call, and the calls spread over the pool's threads when there is one.
std::vector<Hash256> scrypt_batch(std::span<const BtcBlockHeader> headers, std::size_t count,
                                  WorkerPool* pool) {
  std::vector<std::array<std::uint8_t, BtcBlockHeader::kSize>> bytes(count);
  std::vector<ByteView> views(count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = headers[i].serialize();
    views[i] = bytes[i];
  }
  std::vector<Hash256> out(count);
  constexpr std::size_t kChunk = 16;  // two AVX2 vectors: few calls, every thread busy
  if (pool == nullptr || pool->size() <= 1 || count <= kChunk) {
    pow_algos::scrypt_hashes(views, out);
    return out;
  }
  // Rounds up: 40 headers make three chunks of 16, 16 and 8. Each call writes its own part of out,
  // so the results keep header order without a lock.
  const std::size_t chunks = (count + kChunk - 1) / kChunk;
  pool->parallel_for(chunks, [&](std::size_t c) {
    const std::size_t from = c * kChunk;
    const std::size_t n = std::min(kChunk, count - from);
    pow_algos::scrypt_hashes(std::span<const ByteView>(views).subspan(from, n),
                             std::span<Hash256>(out).subspan(from, n));
  });
  return out;
}

// SHA-256d work: the proof-of-work hash is the block hash, already known.
std::vector<Hash256> sha256d_of(const std::vector<HeaderEntry>& fresh) {
  std::vector<Hash256> out;
  out.reserve(fresh.size());
  for (const HeaderEntry& e : fresh) out.push_back(e.hash);
  return out;
}

}  // namespace

Result<ConnectOutcome, HeaderError> HeaderChain::connect_headers(
    std::span<const BtcBlockHeader> headers, std::uint64_t now_unix, WorkerPool* pool) {
  using Kind = HeaderError::Kind;
  if (headers.size() > kMaxBatch) return fail(HeaderError{Kind::TooManyHeaders, 0});
  if (headers.empty()) return ConnectOutcome{};
  auto found = height_of(headers.front().prev_hash);
  if (!found) return fail(HeaderError{Kind::UnknownParent, 0});
  std::uint32_t f = *found;
  std::size_t skip = 0;
  // Skips headers the chain already holds. With the tip at 100 and a batch for 96 to 105, five are
  // skipped and f ends at 100, an extension; an earlier mismatch leaves f at the fork block.
  while (skip < headers.size() && f < tip_height()) {
    const HeaderEntry* next = entry_at(f + 1);
    if (next->hash != headers[skip].hash()) break;
    ++skip;
    ++f;
  }
  headers = headers.subspan(skip);
  if (headers.empty()) return ConnectOutcome{};
  // Past this check f + 1 + i fits in 32 bits, which the height arithmetic below relies on.
  if (std::uint64_t{f} + headers.size() > std::numeric_limits<std::uint32_t>::max())
    return fail(HeaderError{Kind::NotLinked, f + 1});

  const std::uint32_t limit_bits = ltc_rules::encode_compact(params_.pow_limit);
  const std::uint64_t latest =
      now_unix > std::numeric_limits<std::uint64_t>::max() - kMaxFutureSeconds
          ? std::numeric_limits<std::uint64_t>::max()
          : now_unix + kMaxFutureSeconds;

  // Every check but the proof of work, in header order; stops at the first
  // header that fails one.
  std::vector<HeaderEntry> fresh;
  fresh.reserve(headers.size());
  std::optional<HeaderError> serial_error;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    const BtcBlockHeader& h = headers[i];
    const std::uint32_t t = f + 1 + static_cast<std::uint32_t>(i);
    const HeaderEntry& p = i == 0 ? entries_[f - first_height()] : fresh.back();
    auto refuse = [&](Kind k) { serial_error = HeaderError{k, t}; };
    if (h.prev_hash != p.hash) {
      refuse(Kind::NotLinked);
      break;
    }
    if (h.version < params_.min_version) {
      refuse(Kind::VersionTooLow);
      break;
    }
    // Between retargets, where minimum difficulty is allowed, a header later than its parent by
    // more than the gap must carry the limit bits. Otherwise it returns to carried_bits rather
    // than the parent's bits, so one easy block does not make the next one easy.
    std::uint32_t expected = 0;
    if (t % ltc_rules::kRetargetInterval != 0) {
      if (params_.min_difficulty_allowed)
        expected = std::uint64_t{h.time} > std::uint64_t{p.header.time} + params_.min_difficulty_gap
                       ? limit_bits
                       : p.carried_bits;
      else
        expected = p.header.bits;
    } else if (params_.no_retargeting) {
      expected = p.header.bits;
    } else {
      // At t = 4,032 the window opens at 2,015, or at 2,016 under bitcoin_retarget. At the first
      // retarget t - 2017 would wrap below zero, so height 0 is used.
      const std::uint32_t window_first =
          t == ltc_rules::kRetargetInterval || params_.bitcoin_retarget ? t - 2016 : t - 2017;
      expected = ltc_rules::next_bits(params_, p.header.bits, time_in_batch(window_first, f, fresh),
                                      p.header.time);
    }
    if (h.bits != expected) {
      refuse(Kind::WrongBits);
      break;
    }
    // The median is over at most 11 blocks before t. A checkpoint at 100 is enough for t = 101:
    // heights 100 down to 90 are its entry and the ten prev_times. With three blocks k / 2 picks
    // the middle one, and a time equal to the median is refused.
    const std::uint32_t k = std::min<std::uint32_t>(t, 11);
    std::array<std::uint32_t, 11> times{};
    for (std::uint32_t j = 0; j < k; ++j) times[j] = time_in_batch(t - 1 - j, f, fresh);
    std::sort(times.begin(), times.begin() + k);
    const std::uint32_t median = k == 0 ? 0 : times[k / 2];
    if (h.time <= median) {
      refuse(Kind::TimeTooOld);
      break;
    }
    if (std::uint64_t{h.time} > latest) {
      refuse(Kind::TimeTooNew);
      break;
    }
    HeaderEntry e;
    e.hash = h.hash();
    e.work = p.work + ltc_rules::work_from_bits(h.bits);
    e.header = h;
    const bool min_difficulty_block = params_.min_difficulty_allowed &&
                                      t % ltc_rules::kRetargetInterval != 0 && h.bits == limit_bits;
    e.carried_bits = min_difficulty_block ? p.carried_bits : h.bits;
    fresh.push_back(std::move(e));
  }

  // The proof of work of the headers that passed the other checks; a header
  // before the first serial failure that fails it is the verdict.
  const std::vector<Hash256> pow = params_.pow_hash == PowHash::Sha256d
                                       ? sha256d_of(fresh)
                                       : scrypt_batch(headers, fresh.size(), pool);
  for (std::size_t i = 0; i < fresh.size(); ++i)
    if (!ltc_rules::check_proof_of_work_hashed(params_, headers[i], pow[i]))
      return fail(HeaderError{Kind::BadProofOfWork, f + 1 + static_cast<std::uint32_t>(i)});
  if (serial_error) return fail(*serial_error);

  const std::uint32_t new_tip = f + static_cast<std::uint32_t>(fresh.size());
  ConnectOutcome out;
  if (f == tip_height()) {
    out.kind = ConnectOutcome::Kind::Extended;
  } else {
    // Equal work keeps the present branch. fresh has an entry here, since the batch was not empty
    // and no header failed.
    if (!(fresh.back().work > tip().work)) return ConnectOutcome{ConnectOutcome::Kind::NotBetter};
    reorg_marker_ = reorg_marker_ ? std::min(*reorg_marker_, f) : f;
    // The hashes must leave the index while the entries still stand, as entry_at and tip_height
    // both read the list. The 64-bit counter cannot wrap at the highest height.
    for (std::uint64_t h = std::uint64_t{f} + 1; h <= tip_height(); ++h)
      index_.erase(entry_at(static_cast<std::uint32_t>(h))->hash);
    entries_.resize(f - first_height() + 1);
    out.kind = ConnectOutcome::Kind::Reorganized;
    out.fork_height = f;
  }
  for (std::size_t i = 0; i < fresh.size(); ++i)
    index_.emplace(fresh[i].hash, f + 1 + static_cast<std::uint32_t>(i));
  entries_.insert(entries_.end(), std::make_move_iterator(fresh.begin()),
                  std::make_move_iterator(fresh.end()));
  out.tip_height = new_tip;
  return out;
}

// With the tip at 100 and the first entry at 0 this gives 100 down to 91, then 89, 85, 77, 61, 29
// and 0. Comparing the remaining distance with the step makes an overlong step land on the first
// entry instead of wrapping.
std::vector<Hash256> HeaderChain::locator() const {
  std::vector<Hash256> out;
  std::uint32_t h = tip_height();
  std::uint32_t step = 1;
  while (h > first_height()) {
    out.push_back(entry_at(h)->hash);
    if (out.size() > 9) step *= 2;
    h = h - first_height() > step ? h - step : first_height();
  }
  out.push_back(entries_.front().hash);
  return out;
}

std::optional<LtcCheckpoint> HeaderChain::entry_with_timestamps(
    std::uint32_t height, const Hash256& filter_header) const {
  const HeaderEntry* e = entry_at(height);
  if (e == nullptr) return std::nullopt;
  LtcCheckpoint c;
  c.filter_header = filter_header;
  c.header = e->header;
  c.height = height;
  c.bits = e->carried_bits;
  if (height == first_height()) {
    // The kept record's own times: the rules give the same for a chain that
    // starts below its retarget anchor, and the regtest genesis record,
    // whose anchor is itself, stores 0 there rather than its own time.
    c.prev_times = checkpoint_.prev_times;
    c.window_start_time = checkpoint_.window_start_time;
    return c;
  }
  // Filled oldest first, the order time_at reads; at height 3 the first seven slots are 0 and the
  // last three stand for heights 0, 1 and 2.
  for (std::uint32_t i = 0; i < 10; ++i) {
    const std::uint32_t back = 10 - i;
    c.prev_times[i] = height >= back ? time_at(height - back) : 0;
  }
  c.window_start_time = time_at(retarget_anchor(height));
  return c;
}

bool HeaderChain::reanchor(std::uint32_t height, const Hash256& filter_header) {
  auto record = entry_with_timestamps(height, filter_header);
  if (!record) return false;
  const std::size_t drop = height - first_height();
  // Index values are absolute heights, so those of the kept entries stay right.
  for (std::size_t i = 0; i < drop; ++i) index_.erase(entries_[i].hash);
  entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(drop));
  // A copy, because the loop sets the first entry's own work to 0. Subtracting one base keeps the
  // differences between entries, so later branch comparisons come out the same.
  const U256 base = entries_.front().work;
  for (HeaderEntry& e : entries_) e.work = e.work - base;
  // A fork below the new first height would name a block the chain no longer holds.
  if (reorg_marker_ && *reorg_marker_ < height) reorg_marker_ = height;
  checkpoint_ = *record;
  return true;
}

}  // namespace solvenby
