/*
 * Hashes a list in chunks and checks an arriving list against the resulting summary. Records go
 * through ChunkBuilder::push, which closes each full chunk; finish closes a partial last one and
 * moves the hashes into a ChunkListSummary, from which list_root is computed. verify_record drives
 * the same builder and compares each hash as its chunk closes. The encoders and decoders handle
 * fields in one fixed order, so both halves of a pair must change together.
 */
#include "consensus/primitives/chunked_list.h"

namespace solvenby {

namespace {

constexpr std::size_t kHashSize = 32;

void encode_summary_list(codec::Writer& w, std::initializer_list<const ChunkListSummary*> list) {
  for (const ChunkListSummary* s : list) s->encode(w);
}

}  // namespace

void ChunkListSummary::encode(codec::Writer& w) const {
  codec::write_u32(w, count);
  codec::write_len(w, chunk_hashes.size());
  for (const Hash256& h : chunk_hashes) h.encode(w);
}

Decoded<ChunkListSummary> ChunkListSummary::decode(codec::Reader& r) {
  ChunkListSummary s;
  s.count = SOLVENBY_TRY(codec::read_u32(r));
  s.chunk_hashes = SOLVENBY_TRY(
      codec::read_list<Hash256>(r, chunks::kMaxChunkHashes, kHashSize, Hash256::decode));
  // Rounded up in 64 bits, since adding 1,023 to a count near 2^32 would wrap in 32. A count of 0
  // wants no hash, 1,024 wants one and 1,025 wants two.
  const std::uint64_t want =
      (std::uint64_t{s.count} + chunks::kChunkRecords - 1) / chunks::kChunkRecords;
  if (s.chunk_hashes.size() != want) return fail(DecodeError::invalid("chunk count"));
  return s;
}

ChunkBuilder::ChunkBuilder(std::string_view chunk_tag)
    : prefix_(hashes::tagged_hasher(chunk_tag)), current_(prefix_) {}

std::optional<Hash256> ChunkBuilder::push(ByteView record) {
  current_.update(record);
  // The total stops at its maximum instead of wrapping; pending_ runs apart from it, so chunks
  // still close at 1,024 records.
  if (count_ != UINT32_MAX) ++count_;
  if (++pending_ < chunks::kChunkRecords) return std::nullopt;
  return close_partial();
}

std::optional<Hash256> ChunkBuilder::close_partial() {
  // An empty chunk gets no hash, so a list ending on a whole chunk gains no extra one and a second
  // call changes nothing.
  if (pending_ == 0) return std::nullopt;
  Hash256 h = current_.finish();
  current_ = prefix_;
  pending_ = 0;
  hashes_.push_back(h);
  return h;
}

namespace chunks {

std::optional<Hash256> push(ChunkBuilder& b, ByteView record) {
  return b.push(record);
}

std::pair<ChunkListSummary, std::optional<Hash256>> finish_with_last(ChunkBuilder& b) {
  // Must come before the hashes are moved out, or the last partial chunk would be missing from the
  // summary.
  std::optional<Hash256> last = b.close_partial();
  ChunkListSummary s;
  s.count = b.count();
  s.chunk_hashes = b.take_chunk_hashes();
  return {std::move(s), last};
}

ChunkListSummary finish(ChunkBuilder& b) {
  return finish_with_last(b).first;
}

Hash256 list_root(const ChunkListSummary& s, std::string_view list_tag) {
  hashes::Sha256 h = hashes::tagged_hasher(list_tag);
  codec::Writer w(4);
  codec::write_u32(w, s.count);
  h.update(w.view());
  for (const Hash256& c : s.chunk_hashes) h.update(c.view());
  return h.finish();
}

ChunkListSummary summarize(const std::vector<Bytes>& records, std::string_view chunk_tag) {
  ChunkBuilder b(chunk_tag);
  for (const Bytes& rec : records) b.push(rec);
  return finish(b);
}

// A record in mid-chunk is Accepted before its bytes are compared; a wrong one shows when its
// chunk closes. The builder moves on even after a Mismatch, so a caller must stop at the first
// result other than Accepted, and compare the builder's count with the expected one to notice a
// list that ends early.
ChunkCheck verify_record(ChunkVerifier& v, ByteView record) {
  ChunkBuilder& b = v.builder;
  const ChunkListSummary& want = v.expected;
  if (b.count() >= want.count) return ChunkCheck::TooMany;
  std::optional<Hash256> got = b.push(record);
  // With 1,500 records expected, the 1,024th closes the first chunk inside push; the 1,500th
  // leaves 476 pending, which are closed here.
  if (!got) {
    if (b.count() < want.count) return ChunkCheck::Accepted;
    got = b.close_partial();  // the list's last record ends a partial chunk
  }
  // Either path has just appended a hash, so the size is at least 1 and the subtraction cannot
  // wrap.
  const std::size_t pos = b.chunk_hashes().size() - 1;
  if (pos >= want.chunk_hashes.size() || want.chunk_hashes[pos] != *got) {
    return ChunkCheck::Mismatch;
  }
  return ChunkCheck::Accepted;
}

}  // namespace chunks

void ChunkRoots::encode(codec::Writer& w) const {
  encode_summary_list(w, {&nodes, &entries, &tombs});
  codec::write_u64(w, min_self_stake);
  codec::write_u32(w, node_count);
}

Decoded<ChunkRoots> ChunkRoots::decode(codec::Reader& r) {
  ChunkRoots c;
  c.nodes = SOLVENBY_TRY(ChunkListSummary::decode(r));
  c.entries = SOLVENBY_TRY(ChunkListSummary::decode(r));
  c.tombs = SOLVENBY_TRY(ChunkListSummary::decode(r));
  c.min_self_stake = SOLVENBY_TRY(codec::read_u64(r));
  c.node_count = SOLVENBY_TRY(codec::read_u32(r));
  return c;
}

void FfgChunkRoots::encode(codec::Writer& w) const {
  encode_summary_list(w, {&validators, &stakes, &unbonding, &proven_keys, &banned_keys});
}

Decoded<FfgChunkRoots> FfgChunkRoots::decode(codec::Reader& r) {
  FfgChunkRoots c;
  // Same order as in the encoder: the summaries carry no names, so swapped entries would decode
  // without error into the wrong lists.
  for (ChunkListSummary* s :
       {&c.validators, &c.stakes, &c.unbonding, &c.proven_keys, &c.banned_keys}) {
    *s = SOLVENBY_TRY(ChunkListSummary::decode(r));
  }
  return c;
}

void Checkpoint::encode(codec::Writer& w) const {
  codec::write_u64(w, epoch);
  block_id.encode(w);
  codec::write_u32(w, settled_height);
}

Decoded<Checkpoint> Checkpoint::decode(codec::Reader& r) {
  Checkpoint c;
  c.epoch = SOLVENBY_TRY(codec::read_u64(r));
  c.block_id = SOLVENBY_TRY(Hash256::decode(r));
  c.settled_height = SOLVENBY_TRY(codec::read_u32(r));
  return c;
}

// The record takes 188 bytes without first_on_epoch and 196 with it, so the fields after the tag
// have no fixed offset.
void FfgCheckpoints::encode(codec::Writer& w) const {
  codec::write_flag(w, finality_on);
  codec::write_u8(w, switch_count);
  codec::write_u8(w, first_on_epoch ? 1 : 0);
  if (first_on_epoch) codec::write_u64(w, *first_on_epoch);
  previous_justified.encode(w);
  current_justified.encode(w);
  codec::write_u8(w, justification_bits);
  finalized.encode(w);
  for (std::uint64_t v :
       {burned_total, activation_balance, exit_balance, reinstatement_balance, ejection_balance}) {
    codec::write_u64(w, v);
  }
  for (std::uint32_t v : {settled_height, previous_epoch_settled, current_epoch_settled}) {
    codec::write_u32(w, v);
  }
}

Decoded<FfgCheckpoints> FfgCheckpoints::decode(codec::Reader& r) {
  FfgCheckpoints f;
  f.finality_on = SOLVENBY_TRY(codec::read_flag(r, "flag"));
  f.switch_count = SOLVENBY_TRY(codec::read_u8(r));
  const std::uint8_t tag = SOLVENBY_TRY(codec::read_u8(r));
  // Refusing other tags leaves one encoding for each state of the optional.
  if (tag > 1) return fail(DecodeError::invalid("flag"));
  if (tag == 1) f.first_on_epoch = SOLVENBY_TRY(codec::read_u64(r));
  f.previous_justified = SOLVENBY_TRY(Checkpoint::decode(r));
  f.current_justified = SOLVENBY_TRY(Checkpoint::decode(r));
  f.justification_bits = SOLVENBY_TRY(codec::read_u8(r));
  f.finalized = SOLVENBY_TRY(Checkpoint::decode(r));
  for (std::uint64_t* v : {&f.burned_total, &f.activation_balance, &f.exit_balance,
                           &f.reinstatement_balance, &f.ejection_balance}) {
    *v = SOLVENBY_TRY(codec::read_u64(r));
  }
  for (std::uint32_t* v :
       {&f.settled_height, &f.previous_epoch_settled, &f.current_epoch_settled}) {
    *v = SOLVENBY_TRY(codec::read_u32(r));
  }
  return f;
}

}  // namespace solvenby
