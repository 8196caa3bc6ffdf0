/*
 * Checks the binary form of messages and frames in memory, without sockets. samples() supplies a
 * message for each command; the round-trip test encodes them for protocols 29 to 31, reads them
 * back through MemStream and compares payload bytes. Where a test needs a frame the encoder would
 * not produce, make_frame builds it by hand and read_all reports both the result and how many
 * bytes were read. The other tests probe caps and limits on both sides of the edge, compare the
 * exact error, and cover what differs between protocol versions.
 */
#include "wire/message.h"

#include <gtest/gtest.h>

#include <vector>

#include <string>

#include <cctype>

#include <limits>
#include <set>

#include "common/hashes.h"
#include "common/hex.h"
#include "wire/frame_reader.h"

namespace solvenby {
namespace {

// All four bytes differ, so the byte order shows in an encoded frame: 44 33 22 11.
constexpr std::uint32_t kMagic = 0x11223344;
// Protocol 29 leaves the proof hashes out of Headers and 30 carries them, so looping over these
// covers both layouts.
constexpr std::uint32_t kVersions[] = {29, 30, 31};

// A byte stream over memory that hands out at most `chunk` bytes per read,
// so frames are reassembled from pieces as they are from encrypted records.
struct MemStream {
  // A view that does not own its bytes: the buffer must outlive the stream.
  ByteView data;
  std::size_t pos = 0;
  // Smaller than the 13-byte frame header, so even the header takes more than one read.
  std::size_t chunk = 7;

  Result<std::size_t, IoError> read(std::span<std::uint8_t> out) {
    // `pos` never passes the end, so the subtraction cannot wrap. With nothing left this returns
    // 0, which frame::read reports as UnexpectedEof.
    std::size_t n = std::min({out.size(), data.size() - pos, chunk});
    std::copy_n(data.begin() + pos, n, out.begin());
    pos += n;
    return n;
  }
};

Hash256 filled(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// The caller picks `version` because it decides which peers may get the header: 5 and 0x105 both
// count as format 5, which protocol 29 refuses in Headers.
BlockHeader header(std::uint32_t version, std::uint8_t n) {
  BlockHeader h;
  h.version = version;
  h.prev_id = filled(n);
  h.merkle_root = filled(n + 1);
  h.time = 1'700'000'000 + n;
  h.bits = 0x1d00ffff;
  // Keeps the value within 0 to 3 whatever `n` is.
  h.algo = n % 4;
  h.nonce = 42 + n;
  return h;
}

// Carries a Payment and a Data output so that both forms pass through the codec; `n` makes the
// input and the lock time differ between samples.
Transaction transaction(std::uint8_t n) {
  Transaction tx;
  tx.inputs.push_back(TxInput{OutPoint{filled(n), 2}, {}});
  tx.outputs.push_back(TxOutput{12'345, filled(0x44), OutputKind::Payment{}});
  tx.outputs.push_back(TxOutput{0, filled(0x45), OutputKind::Data{Bytes{1, 2, 3}}});
  tx.lock_time = n;
  return tx;
}

Vote vote(std::uint8_t n) {
  Vote v;
  v.stake = OutPoint{filled(n), 1};
  v.block_id = filled(n + 1);
  // Even `n` approves and odd `n` does not, so samples() holds votes of both sorts.
  v.approve = n % 2 == 0;
  v.signature.fill(n);
  return v;
}

Attestation attestation(std::uint8_t n) {
  Attestation a;
  a.committee_index = n;
  a.data.slot = 100 + n;
  a.data.source_epoch = 3;
  a.data.source_block = filled(n);
  a.data.target_epoch = 4;
  a.data.target_block = filled(n + 1);
  a.aggregation_bits = {0xFF, 0x01};
  a.signature.fill(n);
  return a;
}

// Both votes share one key and target epoch 9 but name different target blocks, which is the
// conflict the evidence stands for.
Evidence evidence(std::uint8_t n) {
  Evidence e;
  FinalityKey k{};
  k.fill(n);
  e.vote1.keys = {k};
  e.vote1.data.target_epoch = 9;
  e.vote2.keys = {k};
  e.vote2.data.target_epoch = 9;
  e.vote2.data.target_block = filled(n);
  e.proofs.push_back(InlineProof{k, {}});
  return e;
}

// A `size` of 0 gives an empty envelope, a case that the RelayItems sample includes.
RelayEnvelope envelope(std::uint8_t n, std::size_t size) {
  RelayEnvelope e;
  e.relay_id = filled(n);
  e.sequence = n;
  e.received_at = 1000 + n;
  e.envelope.assign(size, n);
  return e;
}

// One message of every kind, each with non-trivial content.
std::vector<Message> samples() {
  // A new command needs an entry here, otherwise EveryKindHasItsCommandAndASample fails.
  // FinalitySnapshot has two entries, one without a snapshot and one with it.
  std::vector<Message> out;
  // The version field says 29 while the word announces 31; protocol::effective_version turns such
  // a pair into 31.
  out.push_back(
      Message::Hello{29, 1234, protocol::version_word(0xCAFEBABE), ClientRole::LightClient});
  out.push_back(Message::HelloAck{});
  out.push_back(Message::GetBlockIds{{filled(1), filled(2)}});
  out.push_back(Message::BlockIds{{filled(3)}});
  out.push_back(Message::GetBlocks{{filled(4), filled(5), filled(6)}});
  {
    Block b;
    b.header = header(5, 1);
    b.transactions = {transaction(1), transaction(2)};
    b.votes = {vote(1)};
    b.attestations = {attestation(1)};
    b.evidence = {evidence(1)};
    out.push_back(Message::Block{b});
  }
  out.push_back(Message::Transaction{transaction(3)});
  out.push_back(Message::Ping{0x0102030405060708});
  out.push_back(Message::Pong{0x0102030405060708});
  out.push_back(Message::Vote{vote(2)});
  out.push_back(Message::GetHeadersWithProofs{{filled(7)}});
  out.push_back(Message::HeadersWithProofs{
      {HeaderWithProof{header(5, 2), {}}, HeaderWithProof{header(4, 3), {}}}});
  out.push_back(Message::GetFilters{500, 20});
  out.push_back(Message::Filters{500, {FilterEntry{filled(8), BlockFilter{3, Bytes{9, 8, 7}}}}});
  out.push_back(Message::GetBlockSummary{filled(9)});
  {
    Message::BlockSummary s;
    s.block_id = filled(10);
    // Two votes stay below the decoder's cap of five for a summary.
    s.votes = {vote(3), vote(4)};
    s.summary.stake_changes.staked = {OutPoint{filled(11), 0}};
    s.summary.extensions_hash = filled(12);
    s.summary.body_branch = {filled(13)};
    s.summary.leaf_count = 6;
    s.flag = true;
    out.push_back(s);
  }
  out.push_back(Message::GetMempool{});
  out.push_back(Message::MempoolIds{{filled(14), filled(15)}});
  out.push_back(Message::GetTxs{{filled(16)}});
  out.push_back(Message::GetStatus{});
  out.push_back(
      Message::StatusReply{StatusReply{filled(17), 99, 1, 2, 300, 4, true, StatusAmounts{8, 7}}});
  out.push_back(Message::RelayHello{});
  out.push_back(
      Message::RelayHelloReply{RelayGreeting{filled(18), filled(19), 12, 21'504, 86'400}});
  out.push_back(Message::RelayPut{filled(20), Bytes(300, 0x5A), 77});
  out.push_back(Message::RelayPutResult{filled(21), filled(22), PostResult::Refused});
  out.push_back(Message::RelayFetch{{RelayRef{filled(23), {}}}, 5});
  out.push_back(Message::RelayItems{{envelope(1, 10), envelope(2, 0)}, true});
  out.push_back(Message::RelayDrop{RelayRef{filled(24), {}}, {filled(25)}});
  out.push_back(Message::GetTxPage{filled(26), 3});
  out.push_back(Message::TxPage{
      filled(27), 3, true, filled(28), {TxEntry{1, transaction(4), 0, {filled(29)}}}});
  out.push_back(Message::GetStatePage{filled(30), 1});
  {
    Message::StatePage p;
    p.block_id = filled(40);
    p.page = 2;
    // The lists are filled with default entries and a few set fields; that is enough for an offset
    // error in one list to upset the ones after it.
    p.voting_stakes.resize(2);
    p.voting_stakes[1].amount = 5;
    p.other_stakes.resize(1);
    p.delegation.service_nodes.resize(1);
    p.delegation.service_nodes[0].record.name = {'n', 'o', 'd', 'e'};
    p.delegation.pending.resize(1);
    p.delegation.tombs = {KeyU32{{}, 9}};
    p.ffg.validators.resize(1);
    p.ffg.banned_keys.resize(1);
    out.push_back(p);
  }
  out.push_back(Message::GetHeaders{7, {filled(31)}});
  // These headers must stay below format 5, because the round-trip test also encodes this sample
  // for protocol 29, which refuses such headers here.
  out.push_back(Message::Headers{
      8, {HeaderWithProofHash{header(4, 4), filled(32)}, HeaderWithProofHash{header(3, 5), {}}}});
  out.push_back(Message::GetHeadersWithProofsV2{9, {filled(33)}});
  out.push_back(Message::HeadersWithProofsV2{10, {HeaderWithProof{header(5, 6), {}}}});
  out.push_back(Message::Tip{filled(34), 12});
  {
    FinalityKey k{};
    k.fill(0x77);
    out.push_back(Message::Attestation{attestation(2), k});
  }
  out.push_back(Message::GetFinalityData{filled(35)});
  out.push_back(Message::FinalityData{filled(36), {attestation(3)}, {evidence(2)}});
  out.push_back(Message::Evidence{evidence(3)});
  out.push_back(Message::GetFinalitySnapshot{filled(37)});
  out.push_back(Message::FinalitySnapshot{filled(38), std::nullopt});
  {
    FinalitySnapshot snap;
    snap.pairs = {IdU64{filled(39), 5}};
    // A count of 1025 goes with exactly two chunk hashes; the decoder refuses this sample if the
    // two are changed apart from each other.
    snap.chunk_list.count = 1025;
    snap.chunk_list.chunk_hashes = {filled(40), filled(41)};
    snap.chunk_roots.node_count = 3;
    snap.checkpoints.finality_on = true;
    snap.checkpoints.first_on_epoch = 4;
    snap.ffg_chunk_roots.validators.count = 1;
    snap.ffg_chunk_roots.validators.chunk_hashes = {filled(42)};
    out.push_back(Message::FinalitySnapshot{filled(43), snap});
  }
  out.push_back(Message::GetAddr{});
  out.push_back(Message::Addr{{PeerAddress{PeerAddress::Ipv4{10, 0, 0, 1}, 19333, 5},
                               PeerAddress{PeerAddress::Ipv6{0x20, 0x01, 0x0d, 0xb8}, 8333, 6}}});
  out.push_back(Message::ListenPort{19333});
  {
    Message::DailyStats d;
    d.head.fill(3);
    // The tail may hold at most 16 bytes.
    d.tail = {1, 2, 3, 4};
    out.push_back(d);
  }
  out.push_back(Message::ReachabilityProbe{19334});
  out.push_back(Message::ReachabilityResult{true});
  return out;
}

// Reads one frame from memory. `consumed` is set on failure too, which lets a test tell a refusal
// made from the header alone from one made after the payload was read.
Result<Message, WireError> read_all(ByteView frame, std::uint64_t cap, std::uint32_t version,
                                    std::size_t* consumed = nullptr) {
  MemStream s{frame};
  auto m = frame::read(s, kMagic, cap, version);
  if (consumed) *consumed = s.pos;
  return m;
}

// Builds a frame without any check of its own, so it can carry an unknown command, a foreign magic
// or a payload no decoder accepts. The header is 4 bytes of magic, 1 of command, 4 of length and 4
// of checksum, 13 in all.
Bytes make_frame(std::uint8_t cmd, ByteView payload, std::uint32_t magic = kMagic) {
  codec::Writer w;
  codec::write_u32(w, magic);
  codec::write_u8(w, cmd);
  codec::write_u32(w, static_cast<std::uint32_t>(payload.size()));
  // The checksum is the first four bytes of the double SHA-256 of the payload, so frames built
  // here get past the checksum test and reach the decoder.
  codec::write_raw(w, ByteView(hashes::sha256d(payload).bytes).first(4));
  codec::write_raw(w, payload);
  return w.take();
}

TEST(Message, EveryKindHasItsCommandAndASample) {
  std::set<std::uint8_t> seen;
  for (const Message& m : samples()) seen.insert(m.command());
  // Counts in an int because a std::uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int cmd = 0; cmd < 256; ++cmd) {
    bool expected = cmd >= 1 && cmd <= 49;
    EXPECT_EQ(is_known_command(static_cast<std::uint8_t>(cmd)), expected) << cmd;
    // Commands 1 to 49 must each have a sample; 0 and everything from 50 up must have none.
    EXPECT_EQ(seen.count(static_cast<std::uint8_t>(cmd)) == 1, expected) << cmd;
  }
}

TEST(Message, EveryKindRoundTripsThroughAFrameForEachVersion) {
  for (std::uint32_t version : kVersions) {
    for (const Message& m : samples()) {
      SCOPED_TRACE(testing::Message() << "command " << int(m.command()) << " protocol " << version);
      Bytes payload = m.encode_payload(version);
      auto f = frame::encode(m, kMagic, version);
      ASSERT_TRUE(f) << f.error().message();
      ASSERT_EQ(f->size(), frame::kHeaderSize + payload.size());
      // Shows that the encoder works out the frame size before it allocates and then fills the
      // buffer exactly.
      EXPECT_EQ(f->capacity(), f->size()) << "one exact allocation";
      EXPECT_LE(payload.size(), m.limit());
      std::size_t consumed = 0;
      auto back = read_all(*f, frame::kEstablishedCap, version, &consumed);
      ASSERT_TRUE(back) << back.error().message();
      EXPECT_EQ(consumed, f->size());
      EXPECT_EQ(back->command(), m.command());
      // Compares encoded bytes and not the messages, because protocol 29 drops the proof hashes of
      // Headers and the decoded message then differs from the sample.
      EXPECT_EQ(back->encode_payload(version), payload);
      // payload_len() gives the size for the current version; for protocol 29 the Headers payload
      // is shorter, so the comparison holds only here.
      if (version == protocol::kCurrentVersion) {
        EXPECT_EQ(m.payload_len(), payload.size());
      }

      // Every strict prefix of the payload is refused as malformed, and a
      // trailing byte is too (StatusReply reads its pair by length, so one
      // extra byte is a short pair).
      for (std::size_t cut = 0; cut < payload.size(); cut += 1 + payload.size() / 40) {
        // The step keeps large payloads cheap: 8 bytes are cut at each length from 0 to 7, while
        // 400 bytes are cut at 0, 11, 22 and so on up to 396. An empty payload has no strict
        // prefix and skips the loop.
        auto r = Message::decode(m.command(), ByteView(payload).first(cut), version);
        ASSERT_FALSE(r) << cut;
        EXPECT_EQ(r.error().kind, WireError::Kind::Malformed) << cut;
      }
      Bytes longer = payload;
      longer.push_back(0);
      auto r = Message::decode(m.command(), longer, version);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, WireError::Kind::Malformed);
    }
  }
}

// Each list at its cap frames, reads back and stays within its kind's
// limit; one element more is refused with the cap in the error.
TEST(Message, ListsAtTheirCapsFitTheirLimits) {
  struct Case {
    const char* name;
    std::uint32_t cap;
    // A plain function pointer is enough because the lambdas below capture nothing.
    Message (*make)(std::uint32_t n);
  };
  const Case cases[] = {
      {"locator", 64,
       [](std::uint32_t n) { return Message(Message::GetBlockIds{std::vector<Hash256>(n)}); }},
      {"block ids", 500,
       [](std::uint32_t n) { return Message(Message::BlockIds{std::vector<Hash256>(n)}); }},
      {"get blocks", 500,
       [](std::uint32_t n) { return Message(Message::GetBlocks{std::vector<Hash256>(n)}); }},
      {"mempool", 5000,
       [](std::uint32_t n) { return Message(Message::MempoolIds{std::vector<Hash256>(n)}); }},
      {"get txs", 500,
       [](std::uint32_t n) { return Message(Message::GetTxs{std::vector<Hash256>(n)}); }},
      {"headers", 2000,
       [](std::uint32_t n) {
         return Message(Message::Headers{1, std::vector<HeaderWithProofHash>(n)});
       }},
      {"headers with proofs", 2000,
       [](std::uint32_t n) {
         return Message(Message::HeadersWithProofs{std::vector<HeaderWithProof>(n)});
       }},
      {"headers with proofs v2", 2000,
       [](std::uint32_t n) {
         return Message(Message::HeadersWithProofsV2{1, std::vector<HeaderWithProof>(n)});
       }},
      {"filters", 500,
       [](std::uint32_t n) {
         return Message(Message::Filters{0, std::vector<FilterEntry>(n)});
       }},
      {"relay refs", 64,
       [](std::uint32_t n) {
         return Message(Message::RelayFetch{std::vector<RelayRef>(n), 0});
       }},
      {"relay items", 500,
       [](std::uint32_t n) {
         return Message(Message::RelayItems{std::vector<RelayEnvelope>(n), false});
       }},
      {"relay drop", 500,
       [](std::uint32_t n) {
         return Message(Message::RelayDrop{{}, std::vector<Hash256>(n)});
       }},
      {"attestations", 64,
       [](std::uint32_t n) {
         return Message(Message::FinalityData{{}, std::vector<Attestation>(n), {}});
       }},
      {"evidence", 4,
       [](std::uint32_t n) {
         return Message(Message::FinalityData{{}, {}, std::vector<Evidence>(n)});
       }},
      {"addresses", 1000,
       [](std::uint32_t n) { return Message(Message::Addr{std::vector<PeerAddress>(n)}); }},
  };
  for (const Case& c : cases) {
    for (std::uint32_t version : kVersions) {
      Message at_cap = c.make(c.cap);
      auto f = frame::encode(at_cap, kMagic, version);
      ASSERT_TRUE(f) << c.name;
      // The frame size less the header is the payload size for this version, so the limit is
      // checked for each layout and not just the current one.
      EXPECT_LE(f->size() - frame::kHeaderSize, at_cap.limit()) << c.name;
      auto back = read_all(*f, frame::kEstablishedCap, version);
      ASSERT_TRUE(back) << c.name << ": " << back.error().message();
      EXPECT_EQ(back->encode_payload(version), at_cap.encode_payload(version)) << c.name;

      Message over = c.make(c.cap + 1);
      // encode_payload does not enforce the list caps, so it can produce the oversized list that
      // the decoder has to refuse. For the locator, 65 hashes must give too_long(65, 64).
      auto r = Message::decode(over.command(), over.encode_payload(version), version);
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().decode, DecodeError::too_long(c.cap + 1, c.cap)) << c.name;
    }
  }
}

TEST(Frame, PingFrameMatchesAnIndependentEncoding) {
  // The expected bytes come from outside this codebase, so this catches a mistake that encoder and
  // decoder share and a round trip would miss. Integers are little-endian: the length 8 appears as
  // 08000000 and the nonce starts with its lowest byte, 08.
  auto f = frame::encode_current(Message::Ping{0x0102030405060708}, kMagic);
  ASSERT_TRUE(f);
  // magic, command 8, length 8, first 4 bytes of SHA-256d of the nonce
  // bytes (computed with Python's hashlib), the nonce.
  EXPECT_EQ(hex::encode(*f), "4433221108080000003b5a75130807060504030201");
}

// Two bounds apply and the stricter one decides: command 7 is refused at 1,001,025 bytes although
// the established cap lets command 12 have 4,000,000, and under the greeting cap 64 bytes pass
// while 65 do not.
TEST(Frame, LimitsAreCheckedFromTheHeaderAlone) {
  struct Case {
    std::uint8_t cmd;
    std::uint64_t cap;
    std::uint32_t length;
    bool too_large;
  } cases[] = {
      {7, frame::kEstablishedCap, 1'001'024, false},
      {7, frame::kEstablishedCap, 1'001'025, true},
      {6, frame::kEstablishedCap, 1'102'024, false},
      {6, frame::kEstablishedCap, 1'102'025, true},
      {12, frame::kEstablishedCap, 4'000'000, false},
      {36, frame::kEstablishedCap, 4'000'001, true},
      {60, frame::kEstablishedCap, 1'001'025, true},  // an unknown byte gets the default limit
      {1, frame::kGreetingCap, 64, false},
      {1, frame::kGreetingCap, 65, true},
      {12, frame::kGreetingCap, 65, true},
      {7, frame::kEstablishedCap, 0xFFFFFFFF, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.cmd) << " " << c.length);
    if (c.too_large) {
      // Only the header is on the stream: the reader must not wait for the
      // payload.
      Bytes head = make_frame(c.cmd, {});
      // The length field starts at offset 5, after the magic and the command, lowest byte first:
      // 1,001,025 is 0x0F4641 and becomes 41 46 0F 00.
      head[5] = static_cast<std::uint8_t>(c.length);
      head[6] = static_cast<std::uint8_t>(c.length >> 8);
      head[7] = static_cast<std::uint8_t>(c.length >> 16);
      head[8] = static_cast<std::uint8_t>(c.length >> 24);
      std::size_t consumed = 0;
      auto r = read_all(head, c.cap, 31, &consumed);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, WireError::Kind::TooLarge);
      EXPECT_EQ(r.error().length, c.length);
      // Exactly the header was read, so the refusal came before any attempt to fetch the payload.
      EXPECT_EQ(consumed, frame::kHeaderSize);
    } else {
      // The payload really has the claimed length and a matching checksum, so the only thing left
      // to fail is decoding; Malformed therefore proves that the length was accepted.
      Bytes frame = make_frame(c.cmd, Bytes(c.length, 0xEE));
      std::size_t consumed = 0;
      auto r = read_all(frame, c.cap, 31, &consumed);
      ASSERT_FALSE(r);  // 0xEE bytes are no valid payload, but they are read and checked
      EXPECT_EQ(r.error().kind, WireError::Kind::Malformed);
      EXPECT_EQ(consumed, frame.size());
    }
  }
}

TEST(Frame, RefusalsCarryTheirErrors) {
  Bytes ping = *frame::encode_current(Message::Ping{5}, kMagic);

  std::size_t consumed = 0;
  // subspan(13) strips the header and keeps the nonce. The rebuilt frame is valid except for its
  // magic, which differs in one byte.
  auto wrong =
      read_all(make_frame(8, ByteView(ping).subspan(13), 0x11223345), 4'000'000, 31, &consumed);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, WireError::Kind::WrongNetwork);
  // A wrong network is noticed from the header, and the payload is left unread.
  EXPECT_EQ(consumed, frame::kHeaderSize);

  Bytes bad_sum = ping;
  // Offset 9 is the first checksum byte, after 4 bytes of magic, 1 of command and 4 of length.
  bad_sum[9] ^= 1;
  auto sum = read_all(bad_sum, 4'000'000, 31, &consumed);
  ASSERT_FALSE(sum);
  EXPECT_EQ(sum.error().kind, WireError::Kind::BadChecksum);
  EXPECT_EQ(consumed, bad_sum.size());

  Bytes bad_payload = ping;
  // Damages the payload and leaves the checksum alone; the mismatch must be reported the same way
  // from either side.
  bad_payload.back() ^= 1;
  EXPECT_EQ(read_all(bad_payload, 4'000'000, 31).error().kind, WireError::Kind::BadChecksum);

  Bytes unknown = make_frame(60, Bytes{1, 2, 3});
  auto u = read_all(unknown, 4'000'000, 31, &consumed);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().kind, WireError::Kind::UnknownCommand);
  EXPECT_EQ(u.error().command, 60);
  // A frame with an unknown command is read to its end before it is refused, which leaves the
  // stream at the start of the next frame.
  EXPECT_EQ(consumed, unknown.size());
  // The values just outside 1 to 49, and the largest byte.
  for (std::uint8_t cmd : {0, 50, 255}) {
    EXPECT_EQ(Message::decode(cmd, {}, 31).error().kind, WireError::Kind::UnknownCommand);
  }

  // A stream that ends before the first header byte and one that ends inside the payload, tried
  // next, both give UnexpectedEof.
  auto empty = read_all({}, 4'000'000, 31);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, WireError::Kind::Io);
  EXPECT_EQ(empty.error().io.kind, IoErrorKind::UnexpectedEof);

  auto cut = read_all(ByteView(ping).first(ping.size() - 1), 4'000'000, 31);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, WireError::Kind::Io);
  EXPECT_EQ(cut.error().io.kind, IoErrorKind::UnexpectedEof);
}

TEST(Frame, TwoFramesReadBackToBack) {
  Bytes both = *frame::encode_current(Message::Ping{1}, kMagic);
  append(both, *frame::encode_current(Message::Tip{filled(2), 3}, kMagic));
  // Both reads share one stream, so frame::read must stop exactly at the end of the first frame;
  // bytes taken beyond it would be lost to the second.
  MemStream s{both};
  auto a = frame::read(s, kMagic, frame::kEstablishedCap, 31);
  auto b = frame::read(s, kMagic, frame::kEstablishedCap, 31);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get<Message::Ping>()->nonce, 1u);
  EXPECT_EQ(b->get<Message::Tip>()->justified_epoch, 3u);
  EXPECT_EQ(s.pos, both.size());
}

// Each text shows what it carries (lengths, commands, the decoder's and the
// connection's own texts) and no two kinds read the same.
TEST(WireError, Texts) {
  struct Case {
    WireError e;
    // Pieces that must appear in the text, so the wording around them can change without breaking
    // the test.
    std::vector<std::string> shows;
  } cases[] = {
      {WireError::from_io(IoError::unexpected_eof()), {IoError::unexpected_eof().message()}},
      {WireError::wrong_network(), {}},
      {WireError::too_large(1'001'025), {"1001025"}},
      {WireError::bad_checksum(), {}},
      {WireError::unknown_command(60), {"60"}},
      {WireError::malformed(DecodeError::trailing_bytes()),
       {DecodeError::trailing_bytes().message()}},
      {WireError::not_for_peer("a format-5 header", 29), {"a format-5 header", "29"}},
  };
  std::set<std::string> seen;
  for (const Case& c : cases) {
    const std::string text = c.e.message();
    ASSERT_FALSE(text.empty());
    // The cast is needed because std::islower is undefined for a negative char.
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(text.front()))) << text;
    EXPECT_NE(text.back(), '.') << text;
    for (const std::string& v : c.shows) EXPECT_NE(text.find(v), std::string::npos) << text;
    // insert() reports false when an earlier case already gave the same text.
    EXPECT_TRUE(seen.insert(text).second) << "shared: " << text;
  }
  // A malformed payload says which value was wrong.
  EXPECT_NE(WireError::malformed(DecodeError::invalid("client role")).message().find("client role"),
            std::string::npos);
}

TEST(Message, EmptyKindsRefuseAnyPayloadByte) {
  for (std::uint8_t cmd :
       {Message::HelloAck::kCommand, Message::GetMempool::kCommand, Message::GetStatus::kCommand,
        Message::RelayHello::kCommand, Message::GetAddr::kCommand}) {
    // An empty payload is the one valid form of these kinds, so it has to decode before the
    // refusal of an extra byte means anything.
    ASSERT_TRUE(Message::decode(cmd, {}, 31)) << int(cmd);
    auto r = Message::decode(cmd, Bytes{0}, 31);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, WireError::Kind::Malformed);
    EXPECT_EQ(r.error().decode, DecodeError::trailing_bytes());
  }
}

TEST(Message, FieldChecks) {
  auto payload_of = [](const Message& m) { return m.encode_payload(31); };
  struct Case {
    const char* name;
    std::uint8_t cmd;
    Bytes payload;
    DecodeError error;
  };
  Bytes hello = payload_of(Message::Hello{29, 0, 0, ClientRole::RelayClient});
  Bytes bad_role = hello;
  // The role is the last byte of a Hello, so this changes that field and nothing else.
  bad_role.back() = 3;
  Bytes result = payload_of(Message::RelayPutResult{filled(1), filled(2), PostResult::Refused});
  Bytes bad_result = result;
  bad_result.back() = 10;
  Bytes probe = payload_of(Message::ReachabilityResult{true});
  // Flags are strict: the byte 2 is refused and not taken as true.
  probe[0] = 2;
  Bytes reply = payload_of(Message::RelayHelloReply{});
  reply[0] = 2;
  // This payload and the ones below are over a cap, yet encode_payload still writes them;
  // enforcing these caps is the decoder's job.
  Bytes put = payload_of(Message::RelayPut{filled(1), Bytes(kMaxEnvelopeBytes + 1, 0), 0});
  Bytes stats = payload_of(Message::DailyStats{{}, Bytes(17, 0)});
  Bytes locator = payload_of(Message::GetBlockIds{std::vector<Hash256>(65)});
  Bytes mempool = payload_of(Message::MempoolIds{std::vector<Hash256>(5001)});
  Bytes summary_votes =
      payload_of(Message::BlockSummary{filled(1), std::vector<Vote>(6), {}, false});
  const Case cases[] = {
      {"role 3", 1, bad_role, DecodeError::invalid("client role")},
      {"post result 10", 25, bad_result, DecodeError::invalid("post result")},
      {"reachability flag", 49, probe, DecodeError::invalid("flag")},
      {"greeting flag", 23, reply, DecodeError::invalid("flag")},
      {"envelope size", 24, put, DecodeError::too_long(kMaxEnvelopeBytes + 1, kMaxEnvelopeBytes)},
      {"daily stats tail", 47, stats, DecodeError::too_long(17, 16)},
      {"locator", 3, locator, DecodeError::too_long(65, 64)},
      {"mempool ids", 18, mempool, DecodeError::too_long(5001, 5000)},
      {"summary votes", 16, summary_votes, DecodeError::too_long(6, 5)},
  };
  for (const Case& c : cases) {
    auto r = Message::decode(c.cmd, c.payload, 31);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, WireError::Kind::Malformed) << c.name;
    // Comparing the whole error makes sure the intended field was refused, and not an earlier one
    // that happened to fail.
    EXPECT_EQ(r.error().decode, c.error) << c.name << ": " << r.error().message();
  }
  // The unaltered Hello decodes, so the refusal of role 3 above is due to the changed byte alone.
  EXPECT_TRUE(Message::decode(1, hello, 31));
}

TEST(Message, PortsAreBigEndian) {
  // 19333 is 0x4B85 and is written as 4b 85, high byte first, unlike the little-endian integers of
  // the frame header.
  EXPECT_EQ(hex::encode(Message(Message::ListenPort{19333}).encode_payload(31)), "4b85");
  EXPECT_EQ(hex::encode(Message(Message::ReachabilityProbe{0x0102}).encode_payload(31)), "0102");
}

TEST(Headers, FormatFiveHeadersAreNotSentToProtocol29) {
  // One acceptable header and one of format 5: a single such header is enough to refuse the whole
  // message for protocol 29.
  Message m = Message::Headers{1,
                               {HeaderWithProofHash{header(4, 1), filled(1)},
                                HeaderWithProofHash{header(0x105, 2), filled(2)}}};
  auto old = frame::encode(m, kMagic, 29);
  ASSERT_FALSE(old);
  EXPECT_EQ(old.error().kind, WireError::Kind::NotForPeer);
  EXPECT_EQ(old.error().message(), "a format-5 header can't be sent to a protocol-29 peer");

  auto modern = frame::encode(m, kMagic, 30);
  ASSERT_TRUE(modern);
  // 4 bytes of request number and 4 of list count come before the two entries.
  EXPECT_EQ(modern->size(), frame::kHeaderSize + 4 + 4 + 2 * HeaderWithProofHash::kSize);
  auto back = read_all(*modern, frame::kEstablishedCap, 30);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->get<Message::Headers>()->headers, m.get<Message::Headers>()->headers);
}

TEST(Headers, Protocol29PeersSendPlainHeaders) {
  std::vector<HeaderWithProofHash> list{HeaderWithProofHash{header(4, 1), filled(1)},
                                        HeaderWithProofHash{header(3, 2), filled(2)}};
  Message m = Message::Headers{6, list};
  Bytes plain = m.encode_payload(29);
  // Without proof hashes each entry is a bare header, so the payload is shorter than the one for
  // protocol 30.
  ASSERT_EQ(plain.size(), 4 + 4 + 2 * BlockHeader::kSize);
  auto back = Message::decode(34, plain, 29);
  ASSERT_TRUE(back);
  const auto* h = back->get<Message::Headers>();
  ASSERT_EQ(h->headers.size(), 2u);
  EXPECT_EQ(h->request, 6u);
  // The proof hashes given to the encoder are lost on this path, and the decoder fills in zero for
  // each.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(h->headers[i].header, list[i].header);
    EXPECT_TRUE(h->headers[i].proof_hash.is_zero());
  }
  // The same bytes from a newer peer are read as headers with proof hashes,
  // which they are not.
  EXPECT_FALSE(Message::decode(34, plain, 30));

  // Written by hand because encoding Headers with a format-5 header for protocol 29 is refused.
  // The decoder must refuse it on its own, as a peer may send such bytes anyway.
  codec::Writer w;
  codec::write_u32(w, 1);
  wire::write_headers(w, {header(4, 1), header(5, 2)});
  auto five = Message::decode(34, w.bytes(), 29);
  ASSERT_FALSE(five);
  EXPECT_EQ(five.error().decode, DecodeError::invalid("a format-5 header from protocol 29"));
}

// The top 16 bits of the word are a marker, 0x5350, the next 16 hold a version and the low 32 do
// not matter. Field 29 with 0x5350001FDEADBEEF gives 0x1F, which is 31; with the marker 0x5351 the
// word is ignored and the field's 29 stands.
TEST(Protocol, EffectiveVersion) {
  struct Case {
    std::uint32_t field;
    std::uint64_t word;
    std::uint32_t effective;
  } cases[] = {
      {29, 0x5350001Dull << 32, 29},       {29, (0x5350001Full << 32) | 0xDEADBEEF, 31},
      {29, 0x5350001Eull << 32, 30},       {29, 0x5350FFFFull << 32, 0xFFFF},
      {29, 0x5351001Full << 32, 29},       {31, 0, 31},
      {30, 0x5350001Full << 32, 30},  // the marker counts only with version field 29
      {29, protocol::version_word(7), 31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(protocol::effective_version(c.field, c.word), c.effective) << std::hex << c.word;
  }
  EXPECT_EQ(protocol::version_word(0x01020304), 0x5350001F01020304ull);
  // 29 to 31 is the supported range; both neighbours are checked so that a shift of either end
  // shows.
  EXPECT_FALSE(protocol::is_supported(28));
  EXPECT_TRUE(protocol::is_supported(29));
  EXPECT_TRUE(protocol::is_supported(31));
  EXPECT_FALSE(protocol::is_supported(32));
}

TEST(RelayItems, EnvelopeTotalIsCapped) {
  std::vector<RelayEnvelope> items;
  for (int i = 0; i < 24; ++i) items.push_back(envelope(static_cast<std::uint8_t>(i), 21'504));
  // 24 envelopes of 21,504 bytes make 516,096, so the last one gets 8,192 and the total is exactly
  // 524,288. Only envelope bytes count towards it, not the other fields of an item.
  items.push_back(envelope(24, 524'288 - 24 * 21'504));
  ASSERT_EQ(wire::items_size(items), 524'288u);
  Message at_cap = Message::RelayItems{items, false};
  auto f = frame::encode_current(at_cap, kMagic);
  ASSERT_TRUE(f);
  EXPECT_TRUE(read_all(*f, frame::kEstablishedCap, 31));

  // One byte more makes 524,289, and the whole reply is refused.
  items.back().envelope.push_back(0);
  auto over =
      Message::decode(27, Message(Message::RelayItems{items, false}).encode_payload(31), 31);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().decode, DecodeError::invalid("reply too large"));
}

TEST(TxPage, EncodedEntriesAreCapped) {
  // Entries of roughly 250 KB each: Data outputs of 80 bytes.
  auto big_entry = [](std::size_t outputs) {
    TxEntry e;
    e.tx = transaction(1);
    e.tx.outputs.assign(outputs, TxOutput{0, filled(3), OutputKind::Data{Bytes(80, 1)}});
    return e;
  };
  // The loop below adds outputs until four entries just pass 1,000,000 bytes, so the test does not
  // depend on the exact encoded size of an output.
  std::size_t outputs = 1900;
  while (4 * big_entry(outputs).encode().size() <= 1'000'000) ++outputs;
  std::vector<TxEntry> four(4, big_entry(outputs));
  ASSERT_GT(wire::tx_entries_size(four), 1'000'000u);
  Message over = Message::TxPage{filled(1), 0, false, filled(2), four};
  Bytes payload = over.encode_payload(31);
  // The payload still fits the frame limit, so the refusal below can only come from the cap on the
  // entries themselves.
  ASSERT_LE(payload.size(), frame::kDefaultLimit);
  auto r = Message::decode(30, payload, 31);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().decode, DecodeError::invalid("page too large"));

  // Three entries come to roughly 750,000 bytes and must be accepted.
  four.pop_back();
  EXPECT_TRUE(Message::decode(
      30, Message(Message::TxPage{filled(1), 0, false, filled(2), four}).encode_payload(31), 31));

  // Stops right after the entry count. Getting too_long and not an error about missing data shows
  // that the count is checked before any entry is read.
  codec::Writer count_only;
  filled(1).encode(count_only);
  codec::write_u32(count_only, 0);
  codec::write_flag(count_only, false);
  filled(2).encode(count_only);
  codec::write_u32(count_only, 31'251);
  EXPECT_EQ(Message::decode(30, count_only.bytes(), 31).error().decode,
            DecodeError::too_long(31'251, 31'250));
}

TEST(StatePage, StakeListsShareOneBudget) {
  Bytes entry(StakeEntry::kEncodedSize, 0);
  // Writes a page field by field in the order the decoder reads it, with `first` and `second`
  // zeroed entries in the two stake lists and default pages after them. A change to the page
  // layout has to be made here too.
  auto page_with = [&](std::uint32_t first, std::uint32_t second) {
    codec::Writer w;
    filled(1).encode(w);
    codec::write_u32(w, 0);
    codec::write_flag(w, true);
    codec::write_u32(w, first);
    for (std::uint32_t i = 0; i < first; ++i) codec::write_raw(w, entry);
    codec::write_u32(w, second);
    for (std::uint32_t i = 0; i < second; ++i) codec::write_raw(w, entry);
    DelegationPage{}.encode(w);
    FfgListsPage{}.encode(w);
    return w.take();
  };
  // 4629 entries use up the whole budget, so the second list is left with a cap of 0 and a single
  // entry gives too_long(1, 0).
  auto full = Message::decode(32, page_with(4629, 0), 31);
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->get<Message::StatePage>()->voting_stakes.size(), 4629u);
  auto over = Message::decode(32, page_with(4629, 1), 31);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().decode, DecodeError::too_long(1, 0));
  // 4000 entries in the first list leave 629 for the second: 629 pass and 630 are refused against
  // that remainder.
  EXPECT_TRUE(Message::decode(32, page_with(4000, 629), 31));
  EXPECT_EQ(Message::decode(32, page_with(4000, 630), 31).error().decode,
            DecodeError::too_long(630, 629));
}

TEST(FinalitySnapshot, ChunkListMustMatchItsCount) {
  // One hash is too few and three are too many for a count of 1025; only two match.
  for (std::size_t roots : {1, 2, 3}) {
    FinalitySnapshot snap;
    snap.chunk_list.count = 1025;
    snap.chunk_list.chunk_hashes.assign(roots, filled(1));
    Message m = Message::FinalitySnapshot{filled(2), snap};
    auto r = Message::decode(43, m.encode_payload(31), 31);
    if (roots == 2) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->get<Message::FinalitySnapshot>()->snapshot, snap);
    } else {
      ASSERT_FALSE(r) << roots;
      EXPECT_EQ(r.error().decode, DecodeError::invalid("chunk count")) << roots;
    }
  }
  // A record cut off after its pair count of 8193, one over the cap; no pairs follow, so the count
  // alone must cause the refusal.
  codec::Writer pairs;
  filled(1).encode(pairs);
  codec::write_flag(pairs, true);
  codec::write_raw(pairs, StakeRootRecord{}.encode());
  codec::write_u32(pairs, 8193);
  EXPECT_EQ(Message::decode(43, pairs.bytes(), 31).error().decode,
            DecodeError::too_long(8193, 8192));
}

TEST(Frame, EncodeRefusesAPayloadOverTheKindLimit) {
  Message big = Message::Filters{0,
                                 {FilterEntry{filled(1), BlockFilter{1, Bytes(600'000, 1)}},
                                  FilterEntry{filled(2), BlockFilter{1, Bytes(600'000, 1)}}}};
  auto f = frame::encode_current(big, kMagic);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().kind, WireError::Kind::TooLarge);
  // The error reports the payload size, without the 13 header bytes.
  EXPECT_EQ(f.error().length, big.payload_len());
}

}  // namespace
}  // namespace solvenby
