/*
 * Converts peer protocol records and counted lists to and from bytes. Each encoder appends its
 * fields to a Writer, and the matching decoder reads them from a Reader in the same order, leaving
 * through SOLVENBY_TRY at the first error. Lists go out through write_list as a count and then the
 * elements; the codec::read_list_* functions take them back by giving read_list a cap, a smallest
 * element size and an element decoder. The byte layout is set only by the order of these calls, so
 * an encoder and its decoder must change together. The page decoders spend one entry budget across
 * several lists, which makes the list order matter there too.
 */
#include "wire/payload_records.h"

#include <algorithm>

namespace solvenby {

namespace {

// Smallest encodings, used only to bound list reservations.
constexpr std::size_t kMinTxBytes = 16;  // version, two counts, lock time
// 8 for the position, 16 for the smallest transaction, 4 for the index and 4 for the count of an
// empty branch, 32 in all. With 3,200 bytes left in the input, a claimed count of 31,250 entries
// therefore leads to a reservation of at most 100.
constexpr std::size_t kMinTxEntryBytes = 8 + kMinTxBytes + 4 + 4;
// The block id takes 32 of these 40 bytes; the other 8 are the least counted for the filter.
constexpr std::size_t kMinFilterEntryBytes = 32 + 4 + 4;
constexpr std::size_t kMinAttestationBytes = 100;
constexpr std::size_t kMinEvidenceBytes = 100;
constexpr std::size_t kMinHeaderWithProofBytes = BlockHeader::kSize + 1;
constexpr std::size_t kRelayRefBytes = 32 + 64;
// Comes to 52 bytes, the least one envelope record is counted as, even when its variable part is
// empty.
constexpr std::size_t kMinRelayEnvelopeBytes = 32 + 8 + 8 + 4;
// The 33-byte node key plus at least 60 bytes of record, 93 together.
constexpr std::size_t kMinServiceNodeBytes = 33 + 60;

// Writes the count, then calls `each` once per item in vector order; an empty list is just the
// count. No cap is compared here, so callers keep lists within the limit that the matching reader
// is given, or the receiving side refuses the whole list.
template <class T, class F>
void write_list(codec::Writer& w, const std::vector<T>& items, F&& each) {
  codec::write_len(w, items.size());
  for (const T& item : items) each(w, item);
}

}  // namespace

// ---- PeerAddress ----

void PeerAddress::encode(codec::Writer& w) const {
  // Both branches write exactly 16 address bytes, so with 2 port bytes and the 8-byte time every
  // entry has the same length, whichever family it holds.
  if (const Ipv4* v4 = std::get_if<Ipv4>(&ip)) {
    static constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    codec::write_raw(w, kMapped);
    codec::write_raw(w, *v4);
  } else {
    codec::write_raw(w, std::get<Ipv6>(ip));
  }
  // The port is split by hand to fix its byte order: 8333 is 0x208D and goes out as 0x20, then
  // 0x8D.
  w.put_byte(static_cast<std::uint8_t>(port >> 8));
  w.put_byte(static_cast<std::uint8_t>(port & 0xFF));
  codec::write_u64(w, time);
}

Decoded<PeerAddress> PeerAddress::decode(codec::Reader& r) {
  PeerAddress out;
  // All 26 bytes are read before any is interpreted, so short input fails here whatever the
  // address looks like.
  Ipv6 raw = SOLVENBY_TRY(codec::read_array<16>(r));
  auto port_bytes = SOLVENBY_TRY(codec::read_array<2>(r));
  out.time = SOLVENBY_TRY(codec::read_u64(r));
  // Address family is recovered from the bytes alone. An Ipv6 value that holds a mapped address
  // thus comes back as Ipv4 and no longer compares equal to what was encoded, while ::1 has zeros
  // at bytes 10 and 11 and stays IPv6.
  bool mapped = std::all_of(raw.begin(), raw.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
                raw[10] == 0xFF && raw[11] == 0xFF;
  if (mapped) {
    out.ip = Ipv4{raw[12], raw[13], raw[14], raw[15]};
  } else {
    out.ip = raw;
  }
  // The bytes are widened to int before the shift, so the high byte is not lost: 0x20 and 0x8D
  // give 8192 + 141 = 8333.
  out.port = static_cast<std::uint16_t>((port_bytes[0] << 8) | port_bytes[1]);
  return out;
}

// ---- StatusReply ----

void StatusReply::encode(codec::Writer& w) const {
  tip.encode(w);
  codec::write_u64(w, height);
  codec::write_u64(w, amount_a);
  codec::write_u64(w, amount_b);
  codec::write_u64(w, yield_bps);
  codec::write_u64(w, total_stake);
  codec::write_flag(w, rewards_live);
  // The pair has to remain the last thing written. A field added after it would be taken for the
  // pair by the decoder whenever `extra` is empty.
  if (extra) {
    codec::write_u64(w, extra->first);
    codec::write_u64(w, extra->second);
  }
}

Decoded<StatusReply> StatusReply::decode(codec::Reader& r) {
  StatusReply out;
  out.tip = SOLVENBY_TRY(Hash256::decode(r));
  out.height = SOLVENBY_TRY(codec::read_u64(r));
  out.amount_a = SOLVENBY_TRY(codec::read_u64(r));
  out.amount_b = SOLVENBY_TRY(codec::read_u64(r));
  out.yield_bps = SOLVENBY_TRY(codec::read_u64(r));
  out.total_stake = SOLVENBY_TRY(codec::read_u64(r));
  out.rewards_live = SOLVENBY_TRY(codec::read_flag(r, "flag"));
  // With no bytes left, `extra` stays empty and decoding succeeds. With 8 left, the first amount
  // is read and the second fails, so the whole reply is refused. Bytes beyond a full pair are left
  // unread in the reader.
  if (!r.at_end()) {
    StatusAmounts pair;
    pair.first = SOLVENBY_TRY(codec::read_u64(r));
    pair.second = SOLVENBY_TRY(codec::read_u64(r));
    out.extra = pair;
  }
  return out;
}

// ---- TxEntry ----

void TxEntry::encode(codec::Writer& w) const {
  codec::write_u64(w, position);
  tx.encode(w);
  codec::write_u32(w, index);
  // The branch length is not checked on the way out, but decode accepts at most kMaxTxBranch
  // hashes, so whoever fills the entry must stay within that.
  wire::write_hash_list(w, branch);
}

Bytes TxEntry::encode() const {
  return codec::encode_to_bytes(*this);
}

Decoded<TxEntry> TxEntry::decode(codec::Reader& r) {
  TxEntry out;
  out.position = SOLVENBY_TRY(codec::read_u64(r));
  out.tx = SOLVENBY_TRY(Transaction::decode(r));
  out.index = SOLVENBY_TRY(codec::read_u32(r));
  out.branch = SOLVENBY_TRY(codec::read_hash_list(r, wire_limits::kMaxTxBranch));
  return out;
}

// ---- FfgListsPage ----

void FfgListsPage::encode(codec::Writer& w) const {
  // The order of the five lists is part of the format: nothing on the wire names a list, and each
  // one's cap depends on the sizes of those before it.
  write_list(w, validators, [](codec::Writer& o, const FfgValidator& v) { v.encode(o); });
  write_list(w, stakes, [](codec::Writer& o, const FfgStake& v) { v.encode(o); });
  write_list(w, unbonding, [](codec::Writer& o, const FfgUnbonding& v) { v.encode(o); });
  write_list(w, proven_keys, [](codec::Writer& o, const FfgKeyEpoch& v) { v.encode(o); });
  // A banned key is a plain byte array with no encode method of its own, so it is written raw,
  // without a length.
  write_list(w, banned_keys,
             [](codec::Writer& o, const FinalityKey& k) { codec::write_raw(o, k); });
}

Decoded<FfgListsPage> FfgListsPage::decode(codec::Reader& r) {
  FfgListsPage out;
  // Entries still allowed on this page. A reader returns no more than `left` entries, so the
  // subtractions cannot wrap below zero. For example, 20,000 validators leave 833; 833 stakes then
  // leave 0, and the three remaining lists must have a count of 0 or decoding fails.
  std::uint32_t left = wire_limits::kFfgPageBudget;
  out.validators = SOLVENBY_TRY(codec::read_list_validators(r, left));
  left -= static_cast<std::uint32_t>(out.validators.size());
  out.stakes = SOLVENBY_TRY(codec::read_list_ffg_stakes(r, left));
  left -= static_cast<std::uint32_t>(out.stakes.size());
  out.unbonding = SOLVENBY_TRY(codec::read_list_unbonding(r, left));
  left -= static_cast<std::uint32_t>(out.unbonding.size());
  out.proven_keys = SOLVENBY_TRY(codec::read_list_key_epochs(r, left));
  left -= static_cast<std::uint32_t>(out.proven_keys.size());
  out.banned_keys = SOLVENBY_TRY(codec::read_list_bls_keys(r, left));
  return out;
}

// ---- DelegationPage ----

void DelegationPage::encode(codec::Writer& w) const {
  // These entry types have no encode of their own, so their layout is spelled out here. It must
  // mirror the element decoders in read_list_service_nodes, read_list_delegations and
  // read_list_key_u32.
  write_list(w, service_nodes, [](codec::Writer& o, const ServiceNodeEntry& e) {
    codec::write_raw(o, e.node_key);
    e.record.encode(o);
  });
  write_list(w, pending, [](codec::Writer& o, const PendingDelegationEntry& e) {
    e.outpoint.encode(o);
    e.record.encode(o);
  });
  write_list(w, tombs, [](codec::Writer& o, const KeyU32& e) {
    codec::write_raw(o, e.key);
    codec::write_u32(o, e.value);
  });
}

Decoded<DelegationPage> DelegationPage::decode(codec::Reader& r) {
  DelegationPage out;
  // Counts entries, not bytes, over all three lists: 27,000 service nodes and 20 pending
  // delegations leave room for 7 tombs. The last list needs no subtraction because nothing follows
  // it.
  std::uint32_t left = wire_limits::kDelegationPageBudget;
  out.service_nodes = SOLVENBY_TRY(codec::read_list_service_nodes(r, left));
  left -= static_cast<std::uint32_t>(out.service_nodes.size());
  out.pending = SOLVENBY_TRY(codec::read_list_delegations(r, left));
  left -= static_cast<std::uint32_t>(out.pending.size());
  out.tombs = SOLVENBY_TRY(codec::read_list_key_u32(r, left));
  return out;
}

// ---- FinalitySnapshot ----

void FinalitySnapshot::encode(codec::Writer& w) const {
  stake_root.encode(w);
  // Only this part is a counted list written directly here; the other parts bring their own
  // encoding.
  wire::write_id_u64_list(w, pairs);
  chunk_list.encode(w);
  chunk_roots.encode(w);
  checkpoints.encode(w);
  ffg_chunk_roots.encode(w);
}

Decoded<FinalitySnapshot> FinalitySnapshot::decode(codec::Reader& r) {
  FinalitySnapshot out;
  out.stake_root = SOLVENBY_TRY(StakeRootRecord::decode(r));
  // The pairs have a cap of their own, not a budget shared with the parts that follow.
  out.pairs = SOLVENBY_TRY(codec::read_list_id_u64(r, wire_limits::kMaxIdU64));
  out.chunk_list = SOLVENBY_TRY(ChunkListSummary::decode(r));
  out.chunk_roots = SOLVENBY_TRY(ChunkRoots::decode(r));
  out.checkpoints = SOLVENBY_TRY(FfgCheckpoints::decode(r));
  out.ffg_chunk_roots = SOLVENBY_TRY(FfgChunkRoots::decode(r));
  return out;
}

// ---- list readers ----

namespace codec {

// Yields a Hash256, unlike the three readers below, which return plain byte arrays.
Decoded<Hash256> read_array32(Reader& r) {
  return Hash256::decode(r);
}
Decoded<std::array<std::uint8_t, 33>> read_array33(Reader& r) {
  return read_array<33>(r);
}
Decoded<std::array<std::uint8_t, 48>> read_array48(Reader& r) {
  return read_array<48>(r);
}
Decoded<std::array<std::uint8_t, 64>> read_array64(Reader& r) {
  return read_array<64>(r);
}

Decoded<std::vector<Hash256>> read_hash_list(Reader& r, std::uint32_t max) {
  return read_list<Hash256>(r, max, 32, [](Reader& in) { return Hash256::decode(in); });
}

// A second name for read_hash_list, with the same cap handling and result.
Decoded<std::vector<Hash256>> read_list_hash32(Reader& r, std::uint32_t max) {
  return read_hash_list(r, max);
}

// Despite the name, this reads filter entries and is the counterpart of write_filter_entries.
// `max` limits how many entries there are, while kMaxFilterBytes limits each filter separately.
Decoded<std::vector<FilterEntry>> read_list_extensions(Reader& r, std::uint32_t max) {
  return read_list<FilterEntry>(
      r, max, kMinFilterEntryBytes, [](Reader& in) -> Decoded<FilterEntry> {
        // The lambda names its return type because SOLVENBY_TRY can return an error from the same
        // body that returns the entry, and the two could not be deduced as one type.
        FilterEntry e;
        e.block_id = SOLVENBY_TRY(Hash256::decode(in));
        e.filter = SOLVENBY_TRY(BlockFilter::decode(in, wire_limits::kMaxFilterBytes));
        return e;
      });
}

// `max` covers only the number of entries; the branch inside each one is capped separately by
// TxEntry::decode.
Decoded<std::vector<TxEntry>> read_list_tx_entries(Reader& r, std::uint32_t max) {
  return read_list<TxEntry>(r, max, kMinTxEntryBytes,
                            [](Reader& in) { return TxEntry::decode(in); });
}

Decoded<std::vector<IdU64>> read_list_id_u64(Reader& r, std::uint32_t max) {
  // 40 is the 32-byte id plus the 8-byte value.
  return read_list<IdU64>(r, max, 40, [](Reader& in) -> Decoded<IdU64> {
    IdU64 p;
    p.id = SOLVENBY_TRY(Hash256::decode(in));
    p.value = SOLVENBY_TRY(read_u64(in));
    return p;
  });
}

Decoded<std::vector<Attestation>> read_list_attestations(Reader& r, std::uint32_t max) {
  return read_list<Attestation>(r, max, kMinAttestationBytes,
                                [](Reader& in) { return Attestation::decode(in); });
}

Decoded<std::vector<Evidence>> read_list_evidence(Reader& r, std::uint32_t max) {
  return read_list<Evidence>(r, max, kMinEvidenceBytes,
                             [](Reader& in) { return Evidence::decode(in); });
}

Decoded<std::vector<BlockHeader>> read_list_headers(Reader& r, std::uint32_t max) {
  return read_list<BlockHeader>(r, max, BlockHeader::kSize,
                                [](Reader& in) { return BlockHeader::decode(in); });
}

Decoded<std::vector<HeaderWithProof>> read_list_headers_with_proof(Reader& r, std::uint32_t max) {
  // The floor is a bare header plus one byte, since the part after the header varies in length.
  return read_list<HeaderWithProof>(r, max, kMinHeaderWithProofBytes,
                                    [](Reader& in) { return HeaderWithProof::decode(in); });
}

Decoded<std::vector<HeaderWithProofHash>> read_list_headers_with_proof_hash(Reader& r,
                                                                            std::uint32_t max) {
  return read_list<HeaderWithProofHash>(r, max, HeaderWithProofHash::kSize,
                                        [](Reader& in) { return HeaderWithProofHash::decode(in); });
}

Decoded<std::vector<RelayRef>> read_list_relay_refs(Reader& r, std::uint32_t max) {
  return read_list<RelayRef>(r, max, kRelayRefBytes,
                             [](Reader& in) { return RelayRef::decode(in); });
}

Decoded<std::vector<RelayEnvelope>> read_list_relay_envelopes(Reader& r, std::uint32_t max) {
  return read_list<RelayEnvelope>(r, max, kMinRelayEnvelopeBytes,
                                  [](Reader& in) { return RelayEnvelope::decode(in); });
}

Decoded<std::vector<ServiceNodeEntry>> read_list_service_nodes(Reader& r, std::uint32_t max) {
  return read_list<ServiceNodeEntry>(r, max, kMinServiceNodeBytes,
                                     [](Reader& in) -> Decoded<ServiceNodeEntry> {
                                       ServiceNodeEntry e;
                                       e.node_key = SOLVENBY_TRY(read_array33(in));
                                       e.record = SOLVENBY_TRY(ServiceNodeRecord::decode(in));
                                       return e;
                                     });
}

Decoded<std::vector<PendingDelegationEntry>> read_list_delegations(Reader& r, std::uint32_t max) {
  // 36 bytes are counted for the outpoint, added to the fixed size of the record.
  return read_list<PendingDelegationEntry>(r, max, 36 + DelegationRecord::kEncodedSize,
                                           [](Reader& in) -> Decoded<PendingDelegationEntry> {
                                             PendingDelegationEntry e;
                                             e.outpoint = SOLVENBY_TRY(OutPoint::decode(in));
                                             e.record = SOLVENBY_TRY(DelegationRecord::decode(in));
                                             return e;
                                           });
}

Decoded<std::vector<KeyU32>> read_list_key_u32(Reader& r, std::uint32_t max) {
  // 37 is the 33-byte key plus the 4-byte value.
  return read_list<KeyU32>(r, max, 37, [](Reader& in) -> Decoded<KeyU32> {
    KeyU32 e;
    e.key = SOLVENBY_TRY(read_array33(in));
    e.value = SOLVENBY_TRY(read_u32(in));
    return e;
  });
}

Decoded<std::vector<StakeEntry>> read_list_stake_entries(Reader& r, std::uint32_t max) {
  return read_list<StakeEntry>(r, max, StakeEntry::kEncodedSize,
                               [](Reader& in) { return StakeEntry::decode(in); });
}

Decoded<std::vector<PeerAddress>> read_list_peer_addresses(Reader& r, std::uint32_t max) {
  // Entries have a fixed size, so the bound is exact: 260 remaining bytes can hold 10 addresses.
  return read_list<PeerAddress>(r, max, PeerAddress::kEncodedSize,
                                [](Reader& in) { return PeerAddress::decode(in); });
}

Decoded<std::vector<Vote>> read_list_votes(Reader& r, std::uint32_t max) {
  return read_list<Vote>(r, max, Vote::kEncodedSize, [](Reader& in) { return Vote::decode(in); });
}

}  // namespace codec

// ---- writers, accumulators, conversions ----

namespace wire {

// Also writes the Merkle branch in TxEntry::encode, so a change here alters the transaction entry
// format too.
void write_hash_list(codec::Writer& w, const std::vector<Hash256>& ids) {
  write_list(w, ids, [](codec::Writer& o, const Hash256& h) { h.encode(o); });
}

void write_tx_entries(codec::Writer& w, const std::vector<TxEntry>& entries) {
  write_list(w, entries, [](codec::Writer& o, const TxEntry& e) { e.encode(o); });
}

void write_headers(codec::Writer& w, const std::vector<BlockHeader>& headers) {
  write_list(w, headers, [](codec::Writer& o, const BlockHeader& h) { h.encode(o); });
}

void write_headers_with_proof(codec::Writer& w, const std::vector<HeaderWithProof>& headers) {
  write_list(w, headers, [](codec::Writer& o, const HeaderWithProof& h) { h.encode(o); });
}

void write_headers_with_proof_hash(codec::Writer& w,
                                   const std::vector<HeaderWithProofHash>& headers) {
  write_list(w, headers, [](codec::Writer& o, const HeaderWithProofHash& h) { h.encode(o); });
}

void write_relay_envelopes(codec::Writer& w, const std::vector<RelayEnvelope>& items) {
  write_list(w, items, [](codec::Writer& o, const RelayEnvelope& e) { e.encode(o); });
}

void write_relay_refs(codec::Writer& w, const std::vector<RelayRef>& refs) {
  write_list(w, refs, [](codec::Writer& o, const RelayRef& e) { e.encode(o); });
}

// Id first, then filter, in the order read_list_extensions expects.
void write_filter_entries(codec::Writer& w, const std::vector<FilterEntry>& entries) {
  write_list(w, entries, [](codec::Writer& o, const FilterEntry& e) {
    e.block_id.encode(o);
    e.filter.encode(o);
  });
}

// Also used by FinalitySnapshot::encode; the layout must match read_list_id_u64.
void write_id_u64_list(codec::Writer& w, const std::vector<IdU64>& pairs) {
  write_list(w, pairs, [](codec::Writer& o, const IdU64& p) {
    p.id.encode(o);
    codec::write_u64(o, p.value);
  });
}

void write_attestations(codec::Writer& w, const std::vector<Attestation>& items) {
  write_list(w, items, [](codec::Writer& o, const Attestation& a) { a.encode(o); });
}

void write_evidence(codec::Writer& w, const std::vector<Evidence>& items) {
  write_list(w, items, [](codec::Writer& o, const Evidence& e) { e.encode(o); });
}

void write_peer_addresses(codec::Writer& w, const std::vector<PeerAddress>& items) {
  write_list(w, items, [](codec::Writer& o, const PeerAddress& a) { a.encode(o); });
}

void write_stake_entries(codec::Writer& w, const std::vector<StakeEntry>& entries) {
  write_list(w, entries, [](codec::Writer& o, const StakeEntry& e) { e.encode(o); });
}

void write_votes(codec::Writer& w, const std::vector<Vote>& votes) {
  write_list(w, votes, [](codec::Writer& o, const Vote& v) { v.encode(o); });
}

// Measures by really encoding, so the result follows any change to TxEntry::encode, at the cost of
// serializing every entry. The list's own count is left out: two entries of 32 bytes give 64,
// while write_tx_entries produces 68. An empty list gives 0.
std::uint64_t tx_entries_size(const std::vector<TxEntry>& entries) {
  std::uint64_t total = 0;
  for (const TxEntry& e : entries) {
    // A fresh writer for each entry makes size() the length of that entry alone, so nothing is
    // added twice.
    codec::Writer scratch;
    e.encode(scratch);
    total += scratch.size();
  }
  return total;
}

// Smaller than what write_relay_envelopes produces: envelopes of 100 and 200 bytes count as 300,
// with the list count and each record's other fields left out. A limit checked against this sum
// therefore bounds envelope data, not the reply's full length.
std::uint64_t items_size(const std::vector<RelayEnvelope>& items) {
  std::uint64_t total = 0;
  for (const RelayEnvelope& e : items) total += e.envelope.size();
  return total;
}

// Copies the headers and leaves the input untouched. The proof hashes cannot be recovered from the
// result.
std::vector<BlockHeader> strip_header_proofs(const std::vector<HeaderWithProofHash>& headers) {
  std::vector<BlockHeader> out;
  out.reserve(headers.size());
  for (const HeaderWithProofHash& h : headers) out.push_back(h.header);
  return out;
}

// The zero hash is a filler, not a computed value. Passing the result to strip_header_proofs gives
// back the same headers, but the reverse trip replaces real hashes with zeros.
std::vector<HeaderWithProofHash> headers_with_zero_proof_hash(
    const std::vector<BlockHeader>& headers) {
  std::vector<HeaderWithProofHash> out;
  out.reserve(headers.size());
  for (const BlockHeader& h : headers) out.push_back(HeaderWithProofHash{h, Hash256{}});
  return out;
}

}  // namespace wire
}  // namespace solvenby
