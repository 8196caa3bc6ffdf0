/*
 * Converts a Message to payload bytes and whole frames, and payload bytes back to a Message. Each
 * kind has a put overload that writes its fields and a take overload that reads them in the same
 * order, so the two have to change together. Encoding reaches put by visiting the variant;
 * decoding looks up the command byte in a constant 256-entry table, whose entry calls the matching
 * take. frame::encode wraps an encoded payload in a header after checking that it may go to the
 * peer, while Message::decode receives the command and payload already separated from the header.
 */
#include "wire/message.h"

#include <array>
#include <string>
#include <type_traits>
#include <utility>

#include "common/hashes.h"

namespace solvenby {

// ---- protocol versions ----

namespace protocol {

std::uint64_t version_word(std::uint32_t nonce, std::uint32_t version) {
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. The mask
  // keeps a version above 0xFFFF from spilling into the marker bits. Version 31 with nonce 7 gives
  // 0x5350001F00000007.
  return (kVersionMarker << 48) | (static_cast<std::uint64_t>(version & 0xFFFF) << 32) | nonce;
}

std::uint32_t effective_version(std::uint32_t version_field, std::uint64_t version_word) {
  const std::uint32_t high = static_cast<std::uint32_t>(version_word >> 32);
  // The lower bound ends in 0x1E, which is 30, so a word that carries 29 or less is ignored and
  // the field's 29 stands. The upper bound admits versions newer than this build: 0x53500020
  // yields 32, which is_supported then refuses. With any other version field the word isn't
  // consulted.
  if (version_field == kHelloVersionField && high >= 0x5350001Eu && high <= 0x5350FFFFu) {
    return high & 0xFFFF;
  }
  return version_field;
}

bool is_supported(std::uint32_t effective) {
  // Expects the result of effective_version, not the raw greeting field, which stays at 29 even
  // for a newer peer. Both ends are inclusive.
  return effective >= kMinVersion && effective <= kCurrentVersion;
}

}  // namespace protocol

// ---- WireError ----

std::string WireError::message() const {
  // There is no default label, so a compiler can warn when a new Kind has no text here. Each case
  // reads just the members that its factory function fills in.
  switch (kind) {
    case Kind::Io:
      return io.message();
    case Kind::WrongNetwork:
      return "message is for a different network";
    case Kind::TooLarge:
      return "payload of " + std::to_string(length) + " bytes exceeds the limit";
    case Kind::BadChecksum:
      return "payload checksum mismatch";
    case Kind::UnknownCommand:
      // to_string promotes the byte to int, so command 200 prints as the digits 200 and not as a
      // character.
      return "unknown command " + std::to_string(command);
    case Kind::Malformed:
      return "malformed payload: " + decode.message();
    case Kind::NotForPeer:
      // Building a std::string from a null pointer is undefined, and what is null unless
      // not_for_peer set it, hence the fallback to empty text.
      return std::string(what ? what : "") + " can't be sent to a protocol-" +
             std::to_string(peer_version) + " peer";
  }
  // Reached only if kind holds a value outside its enumerators.
  return {};
}

namespace {

using codec::Reader;
using codec::Writer;
using M = Message;

// WireError keeps just the pointer, so the text passed to not_for_peer has to outlive the error; a
// string literal lasts for the whole program.
constexpr const char* kFormat5Header = "a format-5 header";

// Looks at the low byte of the version alone, and higher formats count too: 0x0105 gives 5 and
// matches, 0x0504 gives 4 and doesn't. Both the sending and the receiving side of Headers rely on
// this test for peers below protocol 30.
bool is_format5(const BlockHeader& h) {
  return (h.version & 0xFF) >= 5;
}

// Ports go high byte first, unlike the codec's little-endian integers, so write_u16_be can't be
// swapped for a codec call. Port 8080, 0x1F90, becomes 1F 90.
void write_u16_be(Writer& w, std::uint16_t v) {
  w.put_byte(static_cast<std::uint8_t>(v >> 8));
  w.put_byte(static_cast<std::uint8_t>(v & 0xFF));
}

Decoded<std::uint16_t> read_u16_be(Reader& r) {
  auto b = SOLVENBY_TRY(codec::read_array<2>(r));
  // The bytes promote to int before the shift, so the high byte isn't lost: 1F 90 gives 0x1F00 |
  // 0x90, or 8080.
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

// An empty argument that selects a take overload. Overloads can't differ by return type alone, and
// the tag names the kind without constructing one.
template <class T>
using Tag = std::type_identity<T>;

// ---- payload writers, one per kind ----

void put(Writer& w, const M::Hello& m, std::uint32_t) {
  codec::write_u32(w, m.version);
  codec::write_u64(w, m.best_height);
  codec::write_u64(w, m.version_word);
  // The role travels as one byte, and the reader accepts 0 to 2, so a new role also needs the
  // bound in the Hello reader raised.
  codec::write_u8(w, static_cast<std::uint8_t>(m.role));
}
// Writes nothing, but the overload has to exist: encode_payload visits the variant and needs a put
// for every alternative.
void put(Writer&, const M::HelloAck&, std::uint32_t) {}
void put(Writer& w, const M::GetBlockIds& m, std::uint32_t) {
  wire::write_hash_list(w, m.locator);
}
void put(Writer& w, const M::BlockIds& m, std::uint32_t) {
  wire::write_hash_list(w, m.ids);
}
void put(Writer& w, const M::GetBlocks& m, std::uint32_t) {
  wire::write_hash_list(w, m.ids);
}
void put(Writer& w, const M::Block& m, std::uint32_t) {
  m.block.encode(w);
}
void put(Writer& w, const M::Transaction& m, std::uint32_t) {
  m.tx.encode(w);
}
void put(Writer& w, const M::Ping& m, std::uint32_t) {
  codec::write_u64(w, m.nonce);
}
void put(Writer& w, const M::Pong& m, std::uint32_t) {
  codec::write_u64(w, m.nonce);
}
void put(Writer& w, const M::Vote& m, std::uint32_t) {
  m.vote.encode(w);
}
void put(Writer& w, const M::GetHeadersWithProofs& m, std::uint32_t) {
  wire::write_hash_list(w, m.locator);
}
void put(Writer& w, const M::HeadersWithProofs& m, std::uint32_t) {
  wire::write_headers_with_proof(w, m.headers);
}
void put(Writer& w, const M::GetFilters& m, std::uint32_t) {
  codec::write_u64(w, m.start_height);
  codec::write_u32(w, m.count);
}
void put(Writer& w, const M::Filters& m, std::uint32_t) {
  codec::write_u64(w, m.start_height);
  wire::write_filter_entries(w, m.filters);
}
void put(Writer& w, const M::GetBlockSummary& m, std::uint32_t) {
  m.block_id.encode(w);
}
void put(Writer& w, const M::BlockSummary& m, std::uint32_t) {
  m.block_id.encode(w);
  wire::write_votes(w, m.votes);
  m.summary.encode(w);
  codec::write_flag(w, m.flag);
}
void put(Writer&, const M::GetMempool&, std::uint32_t) {}
void put(Writer& w, const M::MempoolIds& m, std::uint32_t) {
  wire::write_hash_list(w, m.txids);
}
void put(Writer& w, const M::GetTxs& m, std::uint32_t) {
  wire::write_hash_list(w, m.txids);
}
void put(Writer&, const M::GetStatus&, std::uint32_t) {}
void put(Writer& w, const M::StatusReply& m, std::uint32_t) {
  m.reply.encode(w);
}
void put(Writer&, const M::RelayHello&, std::uint32_t) {}
void put(Writer& w, const M::RelayHelloReply& m, std::uint32_t) {
  // The flag goes first so that the reader knows whether a greeting follows. An absent greeting is
  // written as the flag alone.
  codec::write_flag(w, m.greeting.has_value());
  if (m.greeting) m.greeting->encode(w);
}
void put(Writer& w, const M::RelayPut& m, std::uint32_t) {
  m.relay_id.encode(w);
  codec::write_bytes(w, m.envelope);
  codec::write_u64(w, m.stamp_nonce);
}
void put(Writer& w, const M::RelayPutResult& m, std::uint32_t) {
  m.relay_id.encode(w);
  m.envelope_hash.encode(w);
  codec::write_u8(w, static_cast<std::uint8_t>(m.result));
}
void put(Writer& w, const M::RelayFetch& m, std::uint32_t) {
  wire::write_relay_refs(w, m.refs);
  codec::write_u64(w, m.cursor);
}
void put(Writer& w, const M::RelayItems& m, std::uint32_t) {
  wire::write_relay_envelopes(w, m.items);
  codec::write_flag(w, m.more);
}
void put(Writer& w, const M::RelayDrop& m, std::uint32_t) {
  m.ref.encode(w);
  wire::write_hash_list(w, m.hashes);
}
void put(Writer& w, const M::GetTxPage& m, std::uint32_t) {
  m.block_id.encode(w);
  codec::write_u32(w, m.page);
}
void put(Writer& w, const M::TxPage& m, std::uint32_t) {
  m.block_id.encode(w);
  codec::write_u32(w, m.page);
  codec::write_flag(w, m.last);
  m.root.encode(w);
  wire::write_tx_entries(w, m.entries);
}
void put(Writer& w, const M::GetStatePage& m, std::uint32_t) {
  m.block_id.encode(w);
  codec::write_u32(w, m.page);
}
void put(Writer& w, const M::StatePage& m, std::uint32_t) {
  m.block_id.encode(w);
  codec::write_u32(w, m.page);
  codec::write_flag(w, m.last);
  // The two lists together have to stay within kStakePageBudget entries, because the reader allows
  // the second list only what the first one leaves.
  wire::write_stake_entries(w, m.voting_stakes);
  wire::write_stake_entries(w, m.other_stakes);
  m.delegation.encode(w);
  m.ffg.encode(w);
}
void put(Writer& w, const M::GetHeaders& m, std::uint32_t) {
  codec::write_u32(w, m.request);
  wire::write_hash_list(w, m.locator);
}
// This is the one writer that uses peer_version. The older layout loses data: Headers encoded for
// protocol 29 and decoded again come back with zero proof hashes.
void put(Writer& w, const M::Headers& m, std::uint32_t peer_version) {
  codec::write_u32(w, m.request);
  if (peer_version >= protocol::kFirstProofHashVersion) {
    wire::write_headers_with_proof_hash(w, m.headers);
  } else {
    // Written element by element rather than through strip_header_proofs:
    // the same bytes without a copy of the list.
    codec::write_len(w, m.headers.size());
    // The count and bare headers written here have to match what read_list_headers expects in the
    // reader's branch for older peers.
    for (const HeaderWithProofHash& h : m.headers) h.header.encode(w);
  }
}
void put(Writer& w, const M::GetHeadersWithProofsV2& m, std::uint32_t) {
  codec::write_u32(w, m.request);
  wire::write_hash_list(w, m.locator);
}
void put(Writer& w, const M::HeadersWithProofsV2& m, std::uint32_t) {
  codec::write_u32(w, m.request);
  wire::write_headers_with_proof(w, m.headers);
}
void put(Writer& w, const M::Tip& m, std::uint32_t) {
  m.tip.encode(w);
  codec::write_u64(w, m.justified_epoch);
}
void put(Writer& w, const M::Attestation& m, std::uint32_t) {
  m.attestation.encode(w);
  // The signer has a fixed size that the reader knows, 48 bytes, so it goes out without a length.
  codec::write_raw(w, m.signer);
}
void put(Writer& w, const M::GetFinalityData& m, std::uint32_t) {
  m.block_id.encode(w);
}
void put(Writer& w, const M::FinalityData& m, std::uint32_t) {
  m.block_id.encode(w);
  wire::write_attestations(w, m.attestations);
  wire::write_evidence(w, m.evidence);
}
void put(Writer& w, const M::Evidence& m, std::uint32_t) {
  m.evidence.encode(w);
}
void put(Writer& w, const M::GetFinalitySnapshot& m, std::uint32_t) {
  m.block_id.encode(w);
}
void put(Writer& w, const M::FinalitySnapshot& m, std::uint32_t) {
  m.block_id.encode(w);
  // Works like the optional greeting: the flag tells the reader whether a snapshot follows the
  // block id.
  codec::write_flag(w, m.snapshot.has_value());
  if (m.snapshot) m.snapshot->encode(w);
}
void put(Writer&, const M::GetAddr&, std::uint32_t) {}
void put(Writer& w, const M::Addr& m, std::uint32_t) {
  wire::write_peer_addresses(w, m.addresses);
}
void put(Writer& w, const M::ListenPort& m, std::uint32_t) {
  write_u16_be(w, m.port);
}
void put(Writer& w, const M::DailyStats& m, std::uint32_t) {
  // The head is always 16 bytes and needs no length, while the tail varies and so goes through
  // write_bytes, paired with read_vec in the reader.
  codec::write_raw(w, m.head);
  codec::write_bytes(w, m.tail);
}
void put(Writer& w, const M::ReachabilityProbe& m, std::uint32_t) {
  write_u16_be(w, m.port);
}
void put(Writer& w, const M::ReachabilityResult& m, std::uint32_t) {
  codec::write_flag(w, m.reachable);
}

// ---- payload readers, one per kind ----

Decoded<M::Hello> take(Reader& r, std::uint32_t, Tag<M::Hello>) {
  M::Hello m;
  m.version = SOLVENBY_TRY(codec::read_u32(r));
  m.best_height = SOLVENBY_TRY(codec::read_u64(r));
  m.version_word = SOLVENBY_TRY(codec::read_u64(r));
  std::uint8_t role = SOLVENBY_TRY(codec::read_u8(r));
  // The range check has to precede the cast, so that a decoded role is always one of the named
  // enumerators. The version fields are kept as sent; combining them is left to effective_version.
  if (role >= 3) return fail(DecodeError::invalid("client role"));
  m.role = static_cast<ClientRole>(role);
  return m;
}
Decoded<M::HelloAck> take(Reader&, std::uint32_t, Tag<M::HelloAck>) {
  // Reads nothing and can't fail by itself. A payload that isn't empty is refused afterwards by
  // the end-of-input check in Message::decode.
  return M::HelloAck{};
}
Decoded<M::GetBlockIds> take(Reader& r, std::uint32_t, Tag<M::GetBlockIds>) {
  return M::GetBlockIds{SOLVENBY_TRY(codec::read_hash_list(r, wire_limits::kMaxLocator))};
}
Decoded<M::BlockIds> take(Reader& r, std::uint32_t, Tag<M::BlockIds>) {
  return M::BlockIds{SOLVENBY_TRY(codec::read_hash_list(r, wire_limits::kMaxIds))};
}
Decoded<M::GetBlocks> take(Reader& r, std::uint32_t, Tag<M::GetBlocks>) {
  return M::GetBlocks{SOLVENBY_TRY(codec::read_hash_list(r, wire_limits::kMaxIds))};
}
Decoded<M::Block> take(Reader& r, std::uint32_t, Tag<M::Block>) {
  // M::Block is the message kind and ::solvenby::Block the value it carries. The full
  // qualification keeps the two apart, here and in the other readers whose kind shares a name with
  // its content.
  return M::Block{SOLVENBY_TRY(::solvenby::Block::decode(r))};
}
Decoded<M::Transaction> take(Reader& r, std::uint32_t, Tag<M::Transaction>) {
  return M::Transaction{SOLVENBY_TRY(::solvenby::Transaction::decode(r))};
}
Decoded<M::Ping> take(Reader& r, std::uint32_t, Tag<M::Ping>) {
  return M::Ping{SOLVENBY_TRY(codec::read_u64(r))};
}
Decoded<M::Pong> take(Reader& r, std::uint32_t, Tag<M::Pong>) {
  return M::Pong{SOLVENBY_TRY(codec::read_u64(r))};
}
Decoded<M::Vote> take(Reader& r, std::uint32_t, Tag<M::Vote>) {
  return M::Vote{SOLVENBY_TRY(::solvenby::Vote::decode(r))};
}
Decoded<M::GetHeadersWithProofs> take(Reader& r, std::uint32_t, Tag<M::GetHeadersWithProofs>) {
  return M::GetHeadersWithProofs{SOLVENBY_TRY(codec::read_hash_list(r, wire_limits::kMaxLocator))};
}
Decoded<M::HeadersWithProofs> take(Reader& r, std::uint32_t, Tag<M::HeadersWithProofs>) {
  return M::HeadersWithProofs{
      SOLVENBY_TRY(codec::read_list_headers_with_proof(r, wire_limits::kMaxHeaders))};
}
Decoded<M::GetFilters> take(Reader& r, std::uint32_t, Tag<M::GetFilters>) {
  M::GetFilters m;
  m.start_height = SOLVENBY_TRY(codec::read_u64(r));
  // Any u32 decodes here, so count may be larger than kMaxFilters, the most entries one Filters
  // message can hold.
  m.count = SOLVENBY_TRY(codec::read_u32(r));
  return m;
}
Decoded<M::Filters> take(Reader& r, std::uint32_t, Tag<M::Filters>) {
  M::Filters m;
  m.start_height = SOLVENBY_TRY(codec::read_u64(r));
  m.filters = SOLVENBY_TRY(codec::read_list_extensions(r, wire_limits::kMaxFilters));
  return m;
}
Decoded<M::GetBlockSummary> take(Reader& r, std::uint32_t, Tag<M::GetBlockSummary>) {
  return M::GetBlockSummary{SOLVENBY_TRY(Hash256::decode(r))};
}
Decoded<M::BlockSummary> take(Reader& r, std::uint32_t, Tag<M::BlockSummary>) {
  M::BlockSummary m;
  m.block_id = SOLVENBY_TRY(Hash256::decode(r));
  // The cap comes from block_limits and not wire_limits, so changing the votes allowed in a block
  // also changes what this message accepts.
  m.votes = SOLVENBY_TRY(codec::read_list_votes(r, block_limits::kMaxVotes));
  m.summary = SOLVENBY_TRY(::solvenby::BlockSummary::decode(r));
  m.flag = SOLVENBY_TRY(codec::read_flag(r, "flag"));
  return m;
}
Decoded<M::GetMempool> take(Reader&, std::uint32_t, Tag<M::GetMempool>) {
  return M::GetMempool{};
}
Decoded<M::MempoolIds> take(Reader& r, std::uint32_t, Tag<M::MempoolIds>) {
  return M::MempoolIds{SOLVENBY_TRY(codec::read_hash_list(r, wire_limits::kMaxMempoolIds))};
}
Decoded<M::GetTxs> take(Reader& r, std::uint32_t, Tag<M::GetTxs>) {
  return M::GetTxs{SOLVENBY_TRY(codec::read_hash_list(r, wire_limits::kMaxIds))};
}
Decoded<M::GetStatus> take(Reader&, std::uint32_t, Tag<M::GetStatus>) {
  return M::GetStatus{};
}
Decoded<M::StatusReply> take(Reader& r, std::uint32_t, Tag<M::StatusReply>) {
  return M::StatusReply{SOLVENBY_TRY(::solvenby::StatusReply::decode(r))};
}
Decoded<M::RelayHello> take(Reader&, std::uint32_t, Tag<M::RelayHello>) {
  return M::RelayHello{};
}
Decoded<M::RelayHelloReply> take(Reader& r, std::uint32_t, Tag<M::RelayHelloReply>) {
  M::RelayHelloReply m;
  // With a false flag nothing more is read and greeting stays empty, which is a valid reply and
  // not an error.
  if (SOLVENBY_TRY(codec::read_flag(r, "flag")))
    m.greeting = SOLVENBY_TRY(RelayGreeting::decode(r));
  return m;
}
Decoded<M::RelayPut> take(Reader& r, std::uint32_t, Tag<M::RelayPut>) {
  M::RelayPut m;
  m.relay_id = SOLVENBY_TRY(Hash256::decode(r));
  m.envelope = SOLVENBY_TRY(codec::read_vec(r, kMaxEnvelopeBytes));
  m.stamp_nonce = SOLVENBY_TRY(codec::read_u64(r));
  return m;
}
Decoded<M::RelayPutResult> take(Reader& r, std::uint32_t, Tag<M::RelayPutResult>) {
  M::RelayPutResult m;
  m.relay_id = SOLVENBY_TRY(Hash256::decode(r));
  m.envelope_hash = SOLVENBY_TRY(Hash256::decode(r));
  m.result = SOLVENBY_TRY(decode_post_result(r));
  return m;
}
Decoded<M::RelayFetch> take(Reader& r, std::uint32_t, Tag<M::RelayFetch>) {
  M::RelayFetch m;
  m.refs = SOLVENBY_TRY(codec::read_list_relay_refs(r, wire_limits::kMaxRelayRefs));
  m.cursor = SOLVENBY_TRY(codec::read_u64(r));
  return m;
}
Decoded<M::RelayItems> take(Reader& r, std::uint32_t, Tag<M::RelayItems>) {
  M::RelayItems m;
  m.items = SOLVENBY_TRY(codec::read_list_relay_envelopes(r, wire_limits::kMaxRelayEnvelopes));
  // The cap on the number of items doesn't bound their total size, so that is checked separately
  // once the list is read. A total equal to the limit passes; one byte more fails the whole
  // message.
  if (wire::items_size(m.items) > wire_limits::kMaxRelayReplyBytes) {
    return fail(DecodeError::invalid("reply too large"));
  }
  m.more = SOLVENBY_TRY(codec::read_flag(r, "flag"));
  return m;
}
Decoded<M::RelayDrop> take(Reader& r, std::uint32_t, Tag<M::RelayDrop>) {
  M::RelayDrop m;
  m.ref = SOLVENBY_TRY(RelayRef::decode(r));
  m.hashes = SOLVENBY_TRY(codec::read_list_hash32(r, wire_limits::kMaxIds));
  return m;
}
Decoded<M::GetTxPage> take(Reader& r, std::uint32_t, Tag<M::GetTxPage>) {
  M::GetTxPage m;
  m.block_id = SOLVENBY_TRY(Hash256::decode(r));
  m.page = SOLVENBY_TRY(codec::read_u32(r));
  return m;
}
Decoded<M::TxPage> take(Reader& r, std::uint32_t, Tag<M::TxPage>) {
  M::TxPage m;
  m.block_id = SOLVENBY_TRY(Hash256::decode(r));
  m.page = SOLVENBY_TRY(codec::read_u32(r));
  m.last = SOLVENBY_TRY(codec::read_flag(r, "flag"));
  m.root = SOLVENBY_TRY(Hash256::decode(r));
  m.entries = SOLVENBY_TRY(codec::read_list_tx_entries(r, wire_limits::kMaxTxEntries));
  // A second bound, on bytes, beside the one on entries. The limit of 1,000,000 leaves 1,024 bytes
  // of the default payload limit for the page's other fields.
  if (wire::tx_entries_size(m.entries) > wire_limits::kMaxTxPageBytes) {
    return fail(DecodeError::invalid("page too large"));
  }
  return m;
}
Decoded<M::GetStatePage> take(Reader& r, std::uint32_t, Tag<M::GetStatePage>) {
  M::GetStatePage m;
  m.block_id = SOLVENBY_TRY(Hash256::decode(r));
  m.page = SOLVENBY_TRY(codec::read_u32(r));
  return m;
}
Decoded<M::StatePage> take(Reader& r, std::uint32_t, Tag<M::StatePage>) {
  M::StatePage m;
  m.block_id = SOLVENBY_TRY(Hash256::decode(r));
  m.page = SOLVENBY_TRY(codec::read_u32(r));
  m.last = SOLVENBY_TRY(codec::read_flag(r, "flag"));
  m.voting_stakes = SOLVENBY_TRY(codec::read_list_stake_entries(r, wire_limits::kStakePageBudget));
  // The subtraction can't wrap, since the first list was read against the full budget. With a
  // budget of 4,629 and 4,000 voting stakes, 629 entries remain for the second list; with 4,629
  // voting stakes, only an empty second list is accepted.
  const auto left =
      wire_limits::kStakePageBudget - static_cast<std::uint32_t>(m.voting_stakes.size());
  m.other_stakes = SOLVENBY_TRY(codec::read_list_stake_entries(r, left));
  m.delegation = SOLVENBY_TRY(DelegationPage::decode(r));
  m.ffg = SOLVENBY_TRY(FfgListsPage::decode(r));
  return m;
}
Decoded<M::GetHeaders> take(Reader& r, std::uint32_t, Tag<M::GetHeaders>) {
  M::GetHeaders m;
  m.request = SOLVENBY_TRY(codec::read_u32(r));
  m.locator = SOLVENBY_TRY(codec::read_hash_list(r, wire_limits::kMaxLocator));
  return m;
}
// Nothing in the payload says which layout it has, so peer_version has to be the version the
// sender encoded for. The wrong one would make the reader take proof hashes for header bytes or
// the reverse.
Decoded<M::Headers> take(Reader& r, std::uint32_t peer_version, Tag<M::Headers>) {
  M::Headers m;
  m.request = SOLVENBY_TRY(codec::read_u32(r));
  if (peer_version >= protocol::kFirstProofHashVersion) {
    m.headers = SOLVENBY_TRY(codec::read_list_headers_with_proof_hash(r, wire_limits::kMaxHeaders));
    return m;
  }
  // Older peers send bare headers, which are read into a temporary list so that they can be
  // checked before they are converted to the in-memory form.
  std::vector<BlockHeader> plain =
      SOLVENBY_TRY(codec::read_list_headers(r, wire_limits::kMaxHeaders));
  for (const BlockHeader& h : plain) {
    // Mirrors the refusal in frame::encode: a format-5 header may not travel in the layout without
    // proof hashes. One such header rejects the whole message.
    if (is_format5(h)) return fail(DecodeError::invalid("a format-5 header from protocol 29"));
  }
  // Fills in zero proof hashes so that later code handles one header type whatever the peer's
  // version. A zero hash here means that the peer sent none.
  m.headers = wire::headers_with_zero_proof_hash(plain);
  return m;
}
Decoded<M::GetHeadersWithProofsV2> take(Reader& r, std::uint32_t, Tag<M::GetHeadersWithProofsV2>) {
  M::GetHeadersWithProofsV2 m;
  m.request = SOLVENBY_TRY(codec::read_u32(r));
  m.locator = SOLVENBY_TRY(codec::read_hash_list(r, wire_limits::kMaxLocator));
  return m;
}
Decoded<M::HeadersWithProofsV2> take(Reader& r, std::uint32_t, Tag<M::HeadersWithProofsV2>) {
  M::HeadersWithProofsV2 m;
  m.request = SOLVENBY_TRY(codec::read_u32(r));
  m.headers = SOLVENBY_TRY(codec::read_list_headers_with_proof(r, wire_limits::kMaxHeaders));
  return m;
}
Decoded<M::Tip> take(Reader& r, std::uint32_t, Tag<M::Tip>) {
  M::Tip m;
  m.tip = SOLVENBY_TRY(Hash256::decode(r));
  m.justified_epoch = SOLVENBY_TRY(codec::read_u64(r));
  return m;
}
Decoded<M::Attestation> take(Reader& r, std::uint32_t, Tag<M::Attestation>) {
  M::Attestation m;
  m.attestation = SOLVENBY_TRY(::solvenby::Attestation::decode(r));
  m.signer = SOLVENBY_TRY(codec::read_array48(r));
  return m;
}
Decoded<M::GetFinalityData> take(Reader& r, std::uint32_t, Tag<M::GetFinalityData>) {
  return M::GetFinalityData{SOLVENBY_TRY(Hash256::decode(r))};
}
Decoded<M::FinalityData> take(Reader& r, std::uint32_t, Tag<M::FinalityData>) {
  M::FinalityData m;
  m.block_id = SOLVENBY_TRY(Hash256::decode(r));
  m.attestations = SOLVENBY_TRY(codec::read_list_attestations(r, wire_limits::kMaxAttestations));
  m.evidence = SOLVENBY_TRY(codec::read_list_evidence(r, wire_limits::kMaxEvidence));
  return m;
}
Decoded<M::Evidence> take(Reader& r, std::uint32_t, Tag<M::Evidence>) {
  return M::Evidence{SOLVENBY_TRY(::solvenby::Evidence::decode(r))};
}
Decoded<M::GetFinalitySnapshot> take(Reader& r, std::uint32_t, Tag<M::GetFinalitySnapshot>) {
  return M::GetFinalitySnapshot{SOLVENBY_TRY(Hash256::decode(r))};
}
Decoded<M::FinalitySnapshot> take(Reader& r, std::uint32_t, Tag<M::FinalitySnapshot>) {
  M::FinalitySnapshot m;
  m.block_id = SOLVENBY_TRY(Hash256::decode(r));
  // A false flag leaves snapshot empty, and the message then holds just the block id.
  if (SOLVENBY_TRY(codec::read_flag(r, "flag"))) {
    m.snapshot = SOLVENBY_TRY(::solvenby::FinalitySnapshot::decode(r));
  }
  return m;
}
Decoded<M::GetAddr> take(Reader&, std::uint32_t, Tag<M::GetAddr>) {
  return M::GetAddr{};
}
Decoded<M::Addr> take(Reader& r, std::uint32_t, Tag<M::Addr>) {
  return M::Addr{SOLVENBY_TRY(codec::read_list_peer_addresses(r, wire_limits::kMaxAddresses))};
}
Decoded<M::ListenPort> take(Reader& r, std::uint32_t, Tag<M::ListenPort>) {
  return M::ListenPort{SOLVENBY_TRY(read_u16_be(r))};
}
Decoded<M::DailyStats> take(Reader& r, std::uint32_t, Tag<M::DailyStats>) {
  M::DailyStats m;
  m.head = SOLVENBY_TRY(codec::read_array<16>(r));
  // The cap of 16 applies to the variable tail alone; together with the fixed head the two fields
  // carry 16 to 32 bytes of data.
  m.tail = SOLVENBY_TRY(codec::read_vec(r, 16));
  return m;
}
Decoded<M::ReachabilityProbe> take(Reader& r, std::uint32_t, Tag<M::ReachabilityProbe>) {
  return M::ReachabilityProbe{SOLVENBY_TRY(read_u16_be(r))};
}
Decoded<M::ReachabilityResult> take(Reader& r, std::uint32_t, Tag<M::ReachabilityResult>) {
  return M::ReachabilityResult{SOLVENBY_TRY(codec::read_flag(r, "flag"))};
}

// ---- dispatch by command byte ----

using DecodeFn = Decoded<Message> (*)(Reader&, std::uint32_t);

// Wraps the typed take of one kind in a signature common to all kinds, so that a plain function
// pointer to it fits the table. A decode error passes through unchanged.
template <class K>
Decoded<Message> decode_as(Reader& r, std::uint32_t peer_version) {
  K k = SOLVENBY_TRY(take(r, peer_version, Tag<K>{}));
  return Message(std::move(k));
}

// Walks the variant's alternatives and stores each one's decoder at its command byte: HelloAck, at
// index 1, fills slot 2. Adding a kind to the variant therefore registers it, provided it has a
// take overload. Command bytes have to be distinct, because a repeated one would replace the
// earlier entry without an error.
template <std::size_t... I>
constexpr std::array<DecodeFn, 256> make_table(std::index_sequence<I...>) {
  // The empty braces set every slot to null, which is how unknown commands are recognised. With
  // commands 1 to 49 in use, slot 0 and slots 50 to 255 stay null.
  std::array<DecodeFn, 256> table{};
  ((table[std::variant_alternative_t<I, Message::Kind>::kCommand] =
        &decode_as<std::variant_alternative_t<I, Message::Kind>>),
   ...);
  return table;
}

// Built at compile time, so it is ready before any code runs and is never written afterwards. Its
// 256 entries cover every std::uint8_t, so indexing by a command byte can't go out of range.
constexpr std::array<DecodeFn, 256> kDecoders =
    make_table(std::make_index_sequence<std::variant_size_v<Message::Kind>>{});

}  // namespace

// ---- Message ----

bool is_known_command(std::uint8_t command) {
  // Uses the same table as Message::decode, so the two can't disagree about which commands exist.
  return kDecoders[command] != nullptr;
}

std::uint8_t Message::command() const {
  // decay_t strips the const reference so that the static member can be named. A
  // default-constructed Message holds Hello, the first alternative, and so reports command 1.
  return std::visit([](const auto& k) { return std::decay_t<decltype(k)>::kCommand; }, value);
}

std::uint64_t Message::limit() const {
  return frame::payload_limit(command());
}

// Overload resolution picks the put for the kind held. The bytes go to the caller's writer, and
// neither the size limit nor the format-5 rule is checked here; frame::encode does both.
void Message::encode_payload(codec::Writer& w, std::uint32_t peer_version) const {
  std::visit([&](const auto& k) { put(w, k, peer_version); }, value);
}

Bytes Message::encode_payload(std::uint32_t peer_version) const {
  codec::Writer w;
  encode_payload(w, peer_version);
  return w.take();
}

// Encodes the whole payload into a scratch writer just to measure it, so the cost grows with the
// message. For Headers to an older peer the real payload is shorter than this figure.
std::uint64_t Message::payload_len() const {
  codec::Writer scratch;
  encode_payload(scratch, protocol::kCurrentVersion);
  return scratch.size();
}

Result<Message, WireError> Message::decode(std::uint8_t command, ByteView payload,
                                           std::uint32_t peer_version) {
  DecodeFn fn = kDecoders[command];
  // The null check has to come before the call, since an unused command byte has no function
  // behind it.
  if (!fn) return fail(WireError::unknown_command(command));
  codec::Reader r(payload);
  Decoded<Message> m = fn(r, peer_version);
  if (!m) return fail(WireError::malformed(m.error()));
  // Each take stops after its last field, so leftovers are caught here once for all kinds. A Ping
  // with 9 bytes decodes its 8-byte nonce, then fails because one byte is left.
  if (!r.at_end()) return fail(WireError::malformed(DecodeError::trailing_bytes()));
  return std::move(*m);
}

// ---- frames ----

namespace frame {

// Kinds not listed here share the default, so a new kind with larger payloads needs its own case.
// The largest limit equals kEstablishedCap; raising it alone would allow frames that readers using
// that cap refuse.
std::uint64_t payload_limit(std::uint8_t command) {
  switch (command) {
    case Message::Block::kCommand:
      return kBlockLimit;
    case Message::HeadersWithProofs::kCommand:
    case Message::HeadersWithProofsV2::kCommand:
      return kHeaderProofsLimit;
    default:
      return kDefaultLimit;
  }
}

Result<Bytes, WireError> encode(const Message& m, std::uint32_t magic, std::uint32_t peer_version) {
  // Runs before encoding because the older layout would drop the proof hashes without any error.
  // The first format-5 header refuses the whole frame, and other kinds pass straight through since
  // get returns null for them.
  if (peer_version < protocol::kFirstProofHashVersion) {
    if (const auto* h = m.get<Message::Headers>()) {
      for (const HeaderWithProofHash& e : h->headers) {
        if (is_format5(e.header))
          return fail(WireError::not_for_peer(kFormat5Header, peer_version));
      }
    }
  }
  // The payload is encoded into its own buffer first because its length and checksum come before
  // it in the frame.
  const Bytes payload = m.encode_payload(peer_version);
  const std::uint64_t len = payload.size();
  const std::uint8_t cmd = m.command();
  // A payload of exactly the limit passes. The check also makes the later cast of the length to 32
  // bits lossless, as the largest limit is 4,000,000.
  if (len > payload_limit(cmd)) return fail(WireError::too_large(len));
  // The digest covers the payload alone, so the magic, command and length fields are outside the
  // checksum. An empty payload is hashed like any other.
  const Hash256 digest = hashes::sha256d(payload);
  // kHeaderSize has to equal the sum of the fields written below: 4 for the magic, 1 for the
  // command, 4 for the length and 4 for the checksum, 13 in all.
  codec::Writer w(kHeaderSize + payload.size());  // the frame's one allocation, exact
  codec::write_u32(w, magic);
  codec::write_u8(w, cmd);
  codec::write_u32(w, static_cast<std::uint32_t>(len));
  codec::write_raw(w, ByteView(digest.bytes).first(4));
  codec::write_raw(w, payload);
  Bytes out = w.take();
  return out;
}

// At the current version the format-5 check doesn't apply, so TooLarge is the one error left.
// Since only Headers depends on the version, the frame of any other kind suits older peers as
// well.
Result<Bytes, WireError> encode_current(const Message& m, std::uint32_t magic) {
  return encode(m, magic, protocol::kCurrentVersion);
}

}  // namespace frame
}  // namespace solvenby
