/*
 * Turns a header chain or the state of a wallet sync into bytes and back, refusing whatever does
 * not fit the caller's network, checkpoint or restore. Writers and readers walk the same field
 * order, so a change to one needs the same change in the other. Both snapshot readers start with
 * check_prefix, then decode a checkpoint record and pass it to check_start. After that the window
 * reader connects the headers above the record in batches, while the sync reader checks the
 * heights in its lists against each other. Refusals travel up as SnapshotError, which keeps
 * damaged bytes apart from bytes that belong elsewhere.
 */
#include "btc_sync/litecoin/snapshot.h"

#include <algorithm>
#include <cstring>

#include "btc_sync/headers/retarget.h"
#include "btc_sync/litecoin/ltc_support.h"

namespace solvenby {

std::string SnapshotError::message() const {
  // Codes below kDamaged are HeaderError kinds stored as numbers, so the cast back is meant for
  // them alone.
  if (code < kDamaged)
    return "a stored header was refused: " +
           HeaderError{static_cast<HeaderError::Kind>(code), height}.message();
  switch (code) {
    case kDamaged:
      return "the stored Litecoin headers are damaged";
    case kOtherNetwork:
      return "the stored Litecoin headers belong to another network";
    case kOtherCheckpoint:
      return "the stored Litecoin headers belong to another checkpoint";
    case kBadStart:
      return "the stored Litecoin headers start at a wrong block";
    case kBadStartWork:
      return "the stored Litecoin headers start at a block without enough work";
    case kOtherKind:
      return "the stored Litecoin snapshot is of the other kind";
    case kOtherRestore:
      return "the stored Litecoin snapshot belongs to another restore";
    default:
      return "the stored Litecoin snapshot was refused";
  }
}

namespace ltc_store {

namespace {

constexpr char kWindowMagic[] = "SLVBLTH1";
constexpr char kStateMagic[] = "SLVBLTX1";

SnapshotError damaged() {
  return SnapshotError{SnapshotError::kDamaged, 0};
}
SnapshotError error(std::uint32_t code) {
  return SnapshotError{code, 0};
}

template <class T>
using Read = Result<T, SnapshotError>;

// The take_ helpers turn a failed codec read into kDamaged, so that SOLVENBY_TRY can pass it
// straight up from the readers.
Read<std::uint32_t> take_u32(codec::Reader& r) {
  auto v = codec::read_u32(r);
  if (!v) return fail(damaged());
  return *v;
}

Read<std::uint8_t> take_u8(codec::Reader& r) {
  auto v = codec::read_u8(r);
  if (!v) return fail(damaged());
  return *v;
}

Read<Hash256> take_hash(codec::Reader& r) {
  auto v = Hash256::decode(r);
  if (!v) return fail(damaged());
  return *v;
}

struct SyncPoint {
  std::uint32_t height = 0;
  std::optional<Hash256> hash;
};

// Takes 5 bytes without a hash and 37 with one. The flag byte tells the reader whether a hash
// follows.
void write_sync_point(codec::Writer& w, std::uint32_t height, const std::optional<Hash256>& hash) {
  codec::write_u32(w, height);
  w.put_byte(hash ? 1 : 0);
  if (hash) w.put(hash->bytes);
}

// The common checks of both readers up to the built-in checkpoint: length,
// magic (the other kind's is OtherKind), network, prefix.
Read<void> check_prefix(ByteView bytes, const char* magic, const char* other_magic,
                        const LtcPowParams& params, const LtcCheckpoint& builtin) {
  // The length tests are split so that each read has its bytes: 8 for the magics, a ninth for the
  // network, 45 for the rest. With the right magic, 20 bytes of another network are thus reported
  // as kOtherNetwork, not as damaged.
  if (bytes.size() <= 7) return fail(damaged());
  if (std::memcmp(bytes.data(), other_magic, 8) == 0) return fail(error(SnapshotError::kOtherKind));
  if (std::memcmp(bytes.data(), magic, 8) != 0) return fail(damaged());
  if (bytes.size() == 8) return fail(damaged());
  if (bytes[8] != params.network) return fail(error(SnapshotError::kOtherNetwork));
  if (bytes.size() < kPrefixSize) return fail(damaged());
  codec::Reader r(bytes.subspan(9));
  // Dereferenced without a test because the 36 bytes after offset 9 hold the 4-byte height and the
  // 32-byte hash.
  const std::uint32_t height = *codec::read_u32(r);
  const Hash256 hash = *Hash256::decode(r);
  if (height != builtin.height || hash != builtin.header.hash())
    return fail(error(SnapshotError::kOtherCheckpoint));
  return {};
}

// The start record's bounds shared by both readers: at `low` it must be the
// reference record, above it its header must carry its work.
Read<void> check_start(const LtcCheckpoint& record, const LtcCheckpoint& reference,
                       const LtcPowParams& params) {
  // At equal height the whole record must match, not just the header. A record below the reference
  // passes both tests here, so the callers refuse lower heights before they call.
  if (record.height == reference.height && record != reference)
    return fail(error(SnapshotError::kBadStart));
  if (record.height > reference.height && !ltc_rules::check_proof_of_work(params, record.header))
    return fail(error(SnapshotError::kBadStartWork));
  return {};
}

Read<std::vector<BlockIdEntry>> read_id_list(codec::Reader& r, std::size_t max) {
  const std::uint32_t n = SOLVENBY_TRY(take_u32(r));
  // Checked before reserve, so a damaged count cannot claim more memory than the bytes left
  // justify. Dividing the bytes left avoids a product that could overflow.
  if (n > max || r.remaining() / kListRecordSize < n) return fail(damaged());
  std::vector<BlockIdEntry> out;
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) out.push_back(SOLVENBY_TRY(read_list_record(r)));
  return out;
}

void write_id_list(codec::Writer& w, const std::vector<BlockIdEntry>& list) {
  codec::write_u32(w, static_cast<std::uint32_t>(list.size()));
  for (const auto& e : list) {
    codec::write_u32(w, e.height);
    w.put(e.hash.bytes);
  }
}

}  // namespace

Result<LtcCheckpoint, SnapshotError> read_checkpoint_record(codec::Reader& r) {
  LtcCheckpoint c;
  c.height = SOLVENBY_TRY(take_u32(r));
  auto header = BtcBlockHeader::read(r);
  if (!header) return fail(damaged());
  c.header = *header;
  // What follows the header is 80 bytes as well: ten times of 4 bytes, two more u32 values and a
  // 32-byte hash. With the 4-byte height and the 80-byte header that makes kRecordSize, 164.
  if (r.remaining() < 80) return fail(damaged());
  for (auto& t : c.prev_times) t = SOLVENBY_TRY(take_u32(r));
  c.window_start_time = SOLVENBY_TRY(take_u32(r));
  c.bits = SOLVENBY_TRY(take_u32(r));
  c.filter_header = SOLVENBY_TRY(take_hash(r));
  return c;
}

namespace {

Read<SyncPoint> read_sync_point(codec::Reader& r) {
  SyncPoint p;
  p.height = SOLVENBY_TRY(take_u32(r));
  const std::uint8_t flag = SOLVENBY_TRY(take_u8(r));
  // Flags other than 0 and 1 count as damage instead of being read as true.
  if (flag > 1) return fail(damaged());
  if (flag == 1) p.hash = SOLVENBY_TRY(take_hash(r));
  return p;
}

}  // namespace

// The order must stay that of read_checkpoint_record, since the record carries no field tags.
void write_checkpoint_record(codec::Writer& w, const LtcCheckpoint& c) {
  codec::write_u32(w, c.height);
  w.put(c.header.serialize());
  for (std::uint32_t t : c.prev_times) codec::write_u32(w, t);
  codec::write_u32(w, c.window_start_time);
  codec::write_u32(w, c.bits);
  w.put(c.filter_header.bytes);
}

Bytes write_prefix(std::uint8_t network, const LtcCheckpoint& builtin) {
  codec::Writer w(kPrefixSize);
  w.put(ByteView(reinterpret_cast<const std::uint8_t*>(kWindowMagic), 8));
  w.put_byte(network);
  codec::write_u32(w, builtin.height);
  w.put(builtin.header.hash().bytes);
  return w.take();
}

Bytes write_state_prefix(std::uint8_t network, const LtcCheckpoint& builtin,
                         const LtcCheckpoint& scan_checkpoint) {
  Bytes out = write_prefix(network, builtin);
  // Both magics are 8 bytes long, so overwriting the first leaves network, height and hash in
  // place. The appended hash brings the total to 77 bytes, while kPrefixSize still covers just the
  // first 45.
  std::memcpy(out.data(), kStateMagic, 8);
  const Hash256 h = scan_checkpoint.header.hash();
  out.insert(out.end(), h.bytes.begin(), h.bytes.end());
  return out;
}

std::optional<Bytes> write_header_window(const HeaderChain& chain, const FilterHeaderList& list,
                                         const LtcCheckpoint& builtin) {
  const std::uint32_t tip = chain.tip_height();
  // The test against kMaxWindow keeps the subtraction from wrapping on a short chain. With tip
  // 10,000 and first height 5,000, i is 7,984 and 2,016 headers follow; with first height 9,000, i
  // is 9,000 and 1,000 follow.
  const std::uint32_t i = std::max(tip < kMaxWindow ? 0 : tip - kMaxWindow, chain.first_height());
  const auto filter_header = list.at(i);
  if (!filter_header) return std::nullopt;
  const auto record = chain.entry_with_timestamps(i, *filter_header);
  if (!record) return std::nullopt;
  const std::uint32_t n = tip - i;
  // For n = 2,016 this is 45 + 164 + 4 + 161,280 = 161,493 bytes.
  codec::Writer w(kPrefixSize + kRecordSize + 4 + std::size_t{80} * n);
  w.put(write_prefix(chain.params().network, builtin));
  write_checkpoint_record(w, *record);
  codec::write_u32(w, n);
  // Counted in 64 bits: a chain may end at the last height a u32 holds.
  for (std::uint64_t h = std::uint64_t{i} + 1; h <= tip; ++h)
    w.put(chain.entry_at(static_cast<std::uint32_t>(h))->header.serialize());
  return w.take();
}

std::optional<Bytes> write_sync_state(std::uint8_t network, const LtcCheckpoint& builtin,
                                      const LtcCheckpoint& scan_checkpoint,
                                      const LtcSyncSnapshot& s) {
  // The reader applies the same maxima, so a longer list would be written here and then refused as
  // damaged on load.
  if (s.fetched_blocks.size() > LtcSyncSnapshot::kMaxFetched ||
      s.known_blocks.size() > LtcSyncSnapshot::kMaxKnown ||
      s.confirmed_blocks.size() > LtcSyncSnapshot::kMaxConfirmed)
    return std::nullopt;
  codec::Writer w;
  w.put(write_state_prefix(network, builtin, scan_checkpoint));
  // The first sync point is what the reader matches against the restore. With an anchor that is
  // the start, and the verified point goes to the very end; without one the verified point itself
  // comes first and nothing follows the lists.
  if (s.anchor)
    write_sync_point(w, s.start_height, *s.anchor);
  else
    write_sync_point(w, s.verified_height, s.fork_block);
  write_checkpoint_record(w, s.checkpoint);
  write_id_list(w, s.fetched_blocks);
  codec::write_u32(w, static_cast<std::uint32_t>(s.known_blocks.size()));
  for (const auto& k : s.known_blocks) {
    codec::write_u32(w, k.height);
    w.put(k.hash.bytes);
    w.put_byte(k.found ? 1 : 0);
    if (k.found) w.put(k.found->bytes);
  }
  write_id_list(w, s.confirmed_blocks);
  if (s.anchor) write_sync_point(w, s.verified_height, s.fork_block);
  return w.take();
}

Result<HeaderChain, SnapshotError> apply_header_window(ByteView bytes, const LtcPowParams& params,
                                                       const LtcCheckpoint& builtin,
                                                       std::uint64_t now_unix,
                                                       WorkerPool* pool) {
  SOLVENBY_TRY(check_prefix(bytes, kWindowMagic, kStateMagic, params, builtin));
  codec::Reader r(bytes.subspan(kPrefixSize));
  const LtcCheckpoint record = SOLVENBY_TRY(read_checkpoint_record(r));
  const std::uint32_t n = SOLVENBY_TRY(take_u32(r));
  // The length must match exactly: with n = 3, 240 bytes have to remain. This rules out trailing
  // bytes and leaves 80 for each header read below.
  if (n > kMaxWindow || r.remaining() != std::size_t{80} * n) return fail(damaged());
  if (record.height < builtin.height) return fail(error(SnapshotError::kBadStart));
  SOLVENBY_TRY(check_start(record, builtin, params));
  std::vector<BtcBlockHeader> headers;
  headers.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) headers.push_back(*BtcBlockHeader::read(r));
  HeaderChain chain = HeaderChain::from_checkpoint(params, record);
  // Headers go in by slices of at most kMaxBatch, the last one possibly shorter. With n = 0 the
  // loop is skipped and the chain is the one built from the record.
  for (std::size_t at = 0; at < headers.size(); at += HeaderChain::kMaxBatch) {
    const std::size_t len = std::min(HeaderChain::kMaxBatch, headers.size() - at);
    auto got = chain.connect_headers(std::span(headers).subspan(at, len), now_unix, pool);
    // The kind's number becomes the code unchanged, which message() and keep_unreadable rely on.
    if (!got)
      return fail(SnapshotError{static_cast<std::uint32_t>(got.error().kind), got.error().height});
    // The stored headers should run straight on from the record, so an outcome other than Extended
    // means the bytes do not hold such a run.
    if (got->kind != ConnectOutcome::Kind::Extended) return fail(damaged());
  }
  return chain;
}

Result<LtcSyncSnapshot, SnapshotError> read_snapshot(ByteView bytes, const LtcPowParams& params,
                                                     const LtcCheckpoint& builtin,
                                                     const LtcCheckpoint& scan_checkpoint,
                                                     std::uint32_t expected_verified,
                                                     const std::optional<Hash256>& expected_fork) {
  SOLVENBY_TRY(check_prefix(bytes, kStateMagic, kWindowMagic, params, builtin));
  codec::Reader r(bytes.subspan(kPrefixSize));
  if (r.remaining() < 32) return fail(damaged());
  // Compared before the rest is decoded, so a snapshot of another restore is reported as that even
  // when its later bytes are damaged.
  if (SOLVENBY_TRY(take_hash(r)) != scan_checkpoint.header.hash())
    return fail(error(SnapshotError::kOtherRestore));
  const SyncPoint first = SOLVENBY_TRY(read_sync_point(r));
  LtcSyncSnapshot s;
  s.checkpoint = SOLVENBY_TRY(read_checkpoint_record(r));
  s.fetched_blocks = SOLVENBY_TRY(read_id_list(r, LtcSyncSnapshot::kMaxFetched));
  const std::uint32_t known = SOLVENBY_TRY(take_u32(r));
  // An entry takes at least 37 bytes: height, hash and flag. One with a found hash takes 69, and
  // the reads in the loop catch a shortage there.
  if (known > LtcSyncSnapshot::kMaxKnown || r.remaining() / 37 < known) return fail(damaged());
  s.known_blocks.reserve(known);
  for (std::uint32_t i = 0; i < known; ++i) {
    KnownBlock k;
    k.height = SOLVENBY_TRY(take_u32(r));
    k.hash = SOLVENBY_TRY(take_hash(r));
    const std::uint8_t flag = SOLVENBY_TRY(take_u8(r));
    if (flag > 1) return fail(damaged());
    if (flag == 1) k.found = SOLVENBY_TRY(take_hash(r));
    s.known_blocks.push_back(k);
  }
  s.confirmed_blocks = SOLVENBY_TRY(read_id_list(r, LtcSyncSnapshot::kMaxConfirmed));
  std::optional<SyncPoint> second;
  // Bytes after the lists can only be the second sync point, and its presence is what marks a
  // snapshot with an anchor.
  if (!r.at_end()) {
    second = SOLVENBY_TRY(read_sync_point(r));
    if (!r.at_end()) return fail(damaged());
  }

  const std::uint32_t b = expected_verified;
  const std::uint32_t d = scan_checkpoint.height;
  const std::uint32_t c = builtin.height;
  if (first.height != b || first.hash != expected_fork)
    return fail(error(SnapshotError::kOtherRestore));
  std::uint32_t v = b;
  if (second) {
    // The second point lies below the start: above the scan checkpoint if it has a hash, exactly
    // on it if not. With d = 100 and b = 200, height 150 with a hash or 100 without one is
    // accepted; 100 with a hash is refused.
    const bool placed = second->hash ? second->height > d : second->height == d;
    if (second->height >= b || !placed) return fail(damaged());
    v = second->height;
  }
  const std::uint32_t rh = s.checkpoint.height;
  // The record may sit on the scan checkpoint but must stay below the built-in one. This also
  // gives check_start the lower bound it does not test.
  if (rh < d || rh >= c) return fail(error(SnapshotError::kBadStart));
  SOLVENBY_TRY(check_start(s.checkpoint, scan_checkpoint, params));
  // Bounds are 64-bit so that v + 1 cannot wrap at the largest u32; the range is then empty and
  // any entry is refused.
  auto within = [](std::uint32_t h, std::uint64_t lo, std::uint64_t hi) {
    return h >= lo && h <= hi;
  };
  // With d = 100, v = 150, rh = 180 and c = 300, fetched blocks may lie at 151 to 180, known ones
  // at 101 to 150 and confirmed ones at 101 to 300.
  for (const auto& e : s.fetched_blocks)
    if (!within(e.height, std::uint64_t{v} + 1, rh)) return fail(damaged());
  // When the record is below v, known blocks above it are still allowed, but not with a found
  // hash.
  for (const auto& k : s.known_blocks)
    if (!within(k.height, std::uint64_t{d} + 1, v) || (k.found && k.height > rh))
      return fail(damaged());
  for (const auto& e : s.confirmed_blocks)
    if (!within(e.height, std::uint64_t{d} + 1, c)) return fail(damaged());

  s.start_height = b;
  if (second) {
    // This sets the outer optional even when first.hash is empty, which keeps a start without a
    // hash distinct from no anchor.
    s.anchor = first.hash;
    s.fork_block = second->hash;
  } else {
    s.fork_block = expected_fork;
  }
  s.verified_height = v;
  return s;
}

}  // namespace ltc_store
}  // namespace solvenby
