/*
 * Checks the byte formats of headers, proofs, blocks, sync records and summaries, and how a
 * block's stake changes are gathered. Most tests encode a value and pass the bytes through
 * round_trip, which demands an equal re-encoding; the refusal tests build bytes by hand up to one
 * bad field and compare the exact error. Two block tests also watch allocations while a decoder
 * reads counts that the input cannot back.
 */
#include "consensus/block/block.h"

#include <gtest/gtest.h>

#include <string>

#include "consensus/testing/alloc_probe.h"
#include "consensus/testing/block_fixtures.h"

namespace solvenby {
namespace {

using namespace block_fixtures;

template <class T>
Bytes encode_of(const T& v) {
  codec::Writer w;
  v.encode(w);
  return w.take();
}

// Decodes the whole of `bytes` and checks that it re-encodes to them.
template <class T>
T round_trip(const Bytes& bytes) {
  // EXPECT is used here because the fatal ASSERT macros need a function returning void; a failed
  // decode is reported and a default value handed back.
  auto d = codec::decode_whole(bytes, [](codec::Reader& r) { return T::decode(r); });
  EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().message());
  if (!d) return T{};
  EXPECT_EQ(encode_of(*d), bytes);
  return *d;
}

AuxPow aux_pow_of_size(std::size_t proof_bytes) {
  // A codec-form AuxPow with its tag byte is coinbase + 133 + 32 per branch
  // hash; near the cap the coinbase (at most 100,000) needs 28 hashes beside it.
  AuxPow a;
  // For 1,000 bytes there are no hashes and the coinbase takes 867; for 101,000 there are 28
  // hashes (896 bytes) and the coinbase takes 99,971. Sizes below 133 would wrap the unsigned
  // subtraction.
  const std::size_t hashes = proof_bytes > 100'000 ? 28 : 0;
  a.coinbase_branch.assign(hashes, h(0x61));
  a.coinbase.assign(proof_bytes - 133 - hashes * 32, 0x01);
  return a;
}

TEST(BlockHeaderFormat, FieldsSitAtTheirOffsets) {
  BlockHeader hd = header();
  // Four different bytes, so the expected 05 03 02 01 shows that the integer is written low byte
  // first.
  hd.version = 0x01020305;
  auto bytes = hd.encode();
  ASSERT_EQ(bytes.size(), 217u);
  auto at = [&](std::size_t off, std::size_t n) {
    return Bytes(bytes.begin() + off, bytes.begin() + off + n);
  };
  // The slices cover the record without a gap: 4 + 5 * 32 = 164, then 8, 4, 1, 8 and 32 bytes end
  // at 217.
  EXPECT_EQ(at(0, 4), (Bytes{0x05, 0x03, 0x02, 0x01}));
  EXPECT_EQ(at(4, 32), Bytes(32, 0x11));
  EXPECT_EQ(at(36, 32), Bytes(32, 0x22));
  EXPECT_EQ(at(68, 32), Bytes(32, 0x33));
  EXPECT_EQ(at(100, 32), Bytes(32, 0x44));
  EXPECT_EQ(at(132, 32), Bytes(32, 0x00));
  EXPECT_EQ(at(164, 8), (Bytes{0x00, 0xF1, 0x53, 0x65, 0, 0, 0, 0}));  // 1,700,000,000
  EXPECT_EQ(at(172, 4), (Bytes{0xFF, 0xFF, 0x00, 0x1D}));
  EXPECT_EQ(at(176, 1), Bytes{0x02});
  EXPECT_EQ(at(177, 8), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(at(185, 32), Bytes(32, 0x55));

  BlockHeader back = round_trip<BlockHeader>(Bytes(bytes.begin(), bytes.end()));
  EXPECT_EQ(back, hd);
  EXPECT_EQ(back.version, 0x01020305u);  // all 32 bits kept
}

TEST(BlockHeaderFormat, AnyVersionAndLaneDecodesButShortInputDoesNot) {
  BlockHeader hd = header();
  // Decoding sets no limit on these two fields, so a caller that accepts only some values has to
  // check them itself.
  hd.version = 0xFFFFFFFF;
  hd.algo = 0xFF;
  Bytes bytes = encode_of(hd);
  EXPECT_EQ(round_trip<BlockHeader>(bytes), hd);
  bytes.pop_back();
  codec::Reader r(bytes);
  auto d = BlockHeader::decode(r);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), DecodeError::unexpected_end());
}

TEST(PowProofFormat, EveryKindRoundTrips) {
  // A proof of no kind still takes one byte, its zero tag.
  PowProof none;
  EXPECT_EQ(none.encode(), Bytes{0x00});
  EXPECT_EQ(round_trip<PowProof>(none.encode()), none);

  PowProof aux{aux_pow_of_size(1'000)};
  EXPECT_EQ(aux.encoded_size(), 1'000u);
  Bytes aux_bytes = aux.encode();
  EXPECT_EQ(aux_bytes.size(), 1'000u);
  EXPECT_EQ(aux_bytes[0], 1);
  EXPECT_EQ(round_trip<PowProof>(aux_bytes), aux);

  MoneroProof m;
  m.header_blob = {1, 2, 3};
  m.miner_tx = {4, 5};
  m.tx_count = 3;
  // The two branches differ in length and content, so a codec that swapped them would fail the
  // round trip.
  m.tx_branch = {h(0x71), h(0x72)};
  m.aux_slot = 1;
  m.aux_count = 2;
  m.aux_branch = {h(0x73)};
  PowProof mp{m};
  Bytes m_bytes = mp.encode();
  EXPECT_EQ(m_bytes[0], 2);
  EXPECT_EQ(m_bytes.size(), mp.encoded_size());
  EXPECT_EQ(round_trip<PowProof>(m_bytes), mp);
}

TEST(PowProofFormat, SizeCapCountsTheTagByte) {
  PowProof at_cap{aux_pow_of_size(101'000)};
  ASSERT_EQ(at_cap.encoded_size(), 101'000u);
  EXPECT_EQ(round_trip<PowProof>(at_cap.encode()), at_cap);

  // One byte more than the cap. Encoding does not enforce the limit, only decoding does, which is
  // why the oversized bytes can be made here.
  PowProof over{aux_pow_of_size(101'001)};
  Bytes bytes = over.encode();
  ASSERT_EQ(bytes.size(), 101'001u);
  codec::Reader r(bytes);
  auto d = PowProof::decode(r);
  ASSERT_FALSE(d);
  // The error carries the size found and then the cap; both count the tag, so a check of the proof
  // body alone would let this one through.
  EXPECT_EQ(d.error(), DecodeError::too_long(101'001, 101'000));
}

// The bytes of a block up to and including one list's bad count, every
// earlier list empty.
struct BlockBytes {
  // Starts with a valid header and a zero proof tag, so the next bytes written are the transaction
  // count.
  codec::Writer w;
  BlockBytes() {
    header().encode(w);
    codec::write_u8(w, 0);  // no proof
  }
  // An empty list is just its 4-byte zero count, so n also picks the list that comes next: 0
  // transactions, 1 votes, 2 extensions, 3 attestations, 4 evidence.
  BlockBytes& empty_lists(int n) {
    for (int i = 0; i < n; ++i) codec::write_u32(w, 0);
    return *this;
  }
  BlockBytes& u32(std::uint32_t v) {
    codec::write_u32(w, v);
    return *this;
  }
  Bytes take() { return w.take(); }
};

TEST(BlockDecoder, EachRefusalIsTheFieldsOwn) {
  struct Case {
    const char* field;
    Bytes bytes;
    DecodeError error;
  };
  Bytes short_header = encode_of(header());
  short_header.pop_back();
  Bytes bad_tag = encode_of(header());
  bad_tag.push_back(3);
  Bytes big_proof = encode_of(header());
  append(big_proof, PowProof{aux_pow_of_size(101'001)}.encode());
  // One empty list, then a count of one, puts the decoder at the first vote, whose bytes are
  // appended below with a bad flag.
  Bytes bad_vote = BlockBytes().empty_lists(1).u32(1).take();
  Bytes v = encode_of(vote(2));
  v[68] = 2;  // the approve flag
  append(bad_vote, v);

  // The oversized counts and the data length are one above their caps with nothing after them. A
  // decoder that read elements before checking the count would report unexpected_end instead of
  // too_long.
  const Case cases[] = {
      {"header", short_header, DecodeError::unexpected_end()},
      {"proof tag", bad_tag, DecodeError::invalid("unsupported proof-of-work proof")},
      {"proof size", big_proof, DecodeError::too_long(101'001, 101'000)},
      {"transactions", BlockBytes().u32(62'501).take(), DecodeError::too_long(62'501, 62'500)},
      {"votes", BlockBytes().empty_lists(1).u32(6).take(), DecodeError::too_long(6, 5)},
      {"vote flag", bad_vote, DecodeError::invalid("vote must be 0 or 1")},
      {"extensions", BlockBytes().empty_lists(2).u32(9).take(), DecodeError::too_long(9, 8)},
      {"extension data", BlockBytes().empty_lists(2).u32(1).u32(4).u32(65'537).take(),
       DecodeError::too_long(65'537, 65'536)},
      {"attestations", BlockBytes().empty_lists(3).u32(65).take(), DecodeError::too_long(65, 64)},
      {"evidence", BlockBytes().empty_lists(4).u32(5).take(), DecodeError::too_long(5, 4)},
      {"evidence missing", BlockBytes().empty_lists(4).take(), DecodeError::unexpected_end()},
  };
  for (const Case& c : cases) {
    codec::Reader r(c.bytes);
    auto d = Block::decode(r);
    // Must be fatal, because error() below needs a failed result.
    ASSERT_FALSE(d) << c.field;
    EXPECT_EQ(d.error(), c.error) << c.field << ": " << d.error().message();
  }
}

TEST(BlockDecoder, LimitsThemselvesAreAccepted) {
  // 62,500 transactions is a legal count: the decoder goes on to read the
  // first one, and reserves nothing the empty input could not hold.
  Bytes many = BlockBytes().u32(62'500).take();
  {
    // The braces end the probe before the large block below is built, so that block's allocations
    // do not count.
    alloc_probe::Scope probe;
    codec::Reader r(many);
    auto d = Block::decode(r);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), DecodeError::unexpected_end());
    // Reserving for 62,500 transactions would take more than this even at one byte each.
    EXPECT_LT(probe.max(), 4'096u);
  }

  Block b;
  b.header = header();
  // Data, extension count and vote count sit exactly at their caps. The block has no transactions,
  // so the decoder also has to accept an empty transaction list.
  b.extensions.push_back(ExtensionEntry{5, Bytes(65'536, 0xEE)});
  b.extensions.resize(8);
  b.votes = {vote(1), vote(2), vote(3), vote(4), vote(5)};
  Block back = round_trip<Block>(b.encode());
  EXPECT_EQ(back, b);
}

TEST(BlockDecoder, DeclaredCountsNeverOutgrowTheInput) {
  // Counts within their caps but far beyond the bytes that follow.
  for (int list = 0; list < 5; ++list) {
    // In wire order, so `list` serves both as the number of empty lists to skip and as the index
    // of the cap.
    static const std::uint32_t caps[] = {62'500, 5, 8, 64, 4};
    Bytes bytes = BlockBytes().empty_lists(list).u32(caps[list]).take();
    // The zero bytes let decoding go past the count and run out later. Eight extension entries
    // without data, for example, need 64 bytes, and only 40 are there.
    bytes.resize(bytes.size() + 40, 0);
    alloc_probe::Scope probe;
    codec::Reader r(bytes);
    EXPECT_FALSE(Block::decode(r)) << list;
    EXPECT_LT(probe.max(), 4'096u) << list;
  }
}

TEST(BlockFormat, FullBlockRoundTripsAndLeavesTrailingBytes) {
  Block b = full_block();
  b.proof = PowProof{aux_pow_of_size(500)};
  Bytes bytes = b.encode();
  EXPECT_EQ(round_trip<Block>(bytes), b);

  bytes.push_back(0xAB);
  codec::Reader r(bytes);
  auto d = Block::decode(r);
  ASSERT_TRUE(d);
  // The decoder stops at the block's end and leaves the extra byte to the caller, who must check
  // for leftovers where none are allowed.
  EXPECT_EQ(r.remaining(), 1u);
}

TEST(BlockFormat, SizeLeavesTheProofOut) {
  Block plain = full_block();
  Block merged = plain;
  merged.proof = PowProof{aux_pow_of_size(5'000)};
  EXPECT_EQ(plain.size(), merged.size());
  // The missing proof is still one tag byte in the encoding; the 5,000 bytes below include the tag
  // as well. Taking either away gives the same size.
  EXPECT_EQ(plain.size(), plain.encode().size() - 1);
  EXPECT_EQ(merged.size(), merged.encode().size() - 5'000);
}

TEST(HeaderSyncRecords, RoundTrip) {
  HeaderWithProof hp{header(), PowProof{aux_pow_of_size(300)}};
  EXPECT_EQ(round_trip<HeaderWithProof>(encode_of(hp)), hp);

  HeaderWithProofHash hh{header(), h(0x99)};
  Bytes bytes = encode_of(hh);
  // 217 header bytes and a 32-byte hash.
  EXPECT_EQ(bytes.size(), 249u);
  EXPECT_EQ(round_trip<HeaderWithProofHash>(bytes), hh);
  bytes.pop_back();
  codec::Reader r(bytes);
  EXPECT_EQ(HeaderWithProofHash::decode(r).error(), DecodeError::unexpected_end());
}

TEST(StakeChangesOfBlock, UnbondingStakesAndRecords) {
  Block b;
  // The coinbase is skipped whatever it holds.
  Transaction cb = coinbase(1);
  // Gives the coinbase a stake, an unbonding output and a record, so a scan that failed to skip it
  // would add to the lists checked below.
  cb.outputs.push_back(stake(1, h(0x01)));
  cb.outputs.push_back(unbonding(1, h(0x02)));
  cb.version = 3;
  cb.extensions = {ExtensionEntry{2, {}}};
  b.transactions.push_back(cb);
  // Two stakes spent into one unbonding output, plus a new stake.
  Transaction t1 = spend({input(h(0xF0), 2), input(h(0x10), 7)},
                         {unbonding(10, h(0x03)), payment(1, h(0x04)), stake(9, h(0x05))});
  // A record carrier (types 2 and 3 both present: listed once) with two stakes.
  Transaction t2 = spend({input(h(0x20), 0)}, {stake(3, h(0x06)), stake(4, h(0x07))});
  t2.version = 3;
  t2.extensions = {ExtensionEntry{2, {}}, ExtensionEntry{3, {}}};
  // Other extension types carry no record.
  Transaction t3 = spend({input(h(0x30), 0)}, {payment(1, h(0x08))});
  t3.version = 3;
  t3.extensions = {ExtensionEntry{4, {}}};
  Transaction t4 = spend({input(h(0x40), 0)}, {payment(1, h(0x09))});
  t4.version = 3;
  // Type 3 alone, and with data, is enough to list the transaction.
  t4.extensions = {ExtensionEntry{3, {1}}};
  b.transactions.insert(b.transactions.end(), {t1, t2, t3, t4});

  StakeChanges c = b.stake_changes();
  // Both inputs of t1 are listed although it has one unbonding output, and they come out sorted,
  // not in spending order. The inputs of t2, t3 and t4 are absent because those transactions have
  // no unbonding output.
  EXPECT_EQ(c.unstaked, (std::vector<OutPoint>{{h(0x10), 7}, {h(0xF0), 2}}));
  // The payment at output 1 of t1 is passed over, yet the stake after it keeps its real index, 2.
  // The txids are hashes whose order is not known here, so the expected list is sorted with the
  // shared helper.
  std::vector<OutPoint> staked = {{t1.txid(), 2}, {t2.txid(), 0}, {t2.txid(), 1}};
  sort::sort_outpoints(staked);
  EXPECT_EQ(c.staked, staked);
  EXPECT_EQ(c.record_txids, (std::vector<Hash256>{t2.txid(), t4.txid()}));

  EXPECT_EQ(round_trip<StakeChanges>(c.encode()), c);

  Block only_cb;
  only_cb.transactions.push_back(cb);
  EXPECT_TRUE(only_cb.stake_changes().empty());
}

TEST(StakeChangesOfBlock, OutpointOrderIsUnsignedBytesThenIndex) {
  // Compared as signed bytes, 0x80 would be negative and sort before 0x7F. The indexes 2 and 10
  // check numeric order, and the largest index under the lowest hash checks that the hash decides
  // first.
  Hash256 low = h(0x7F), high = h(0x80);
  std::vector<OutPoint> ops = {{high, 0}, {low, 10}, {low, 2}, {h(0x00), 0xFFFFFFFF}};
  sort::sort_outpoints(ops);
  EXPECT_EQ(ops, (std::vector<OutPoint>{{h(0x00), 0xFFFFFFFF}, {low, 2}, {low, 10}, {high, 0}}));
}

TEST(BlockSummaryFormat, RoundTripsAndRefusesEachField) {
  BlockSummary s;
  s.stake_changes.unstaked = {{h(1), 1}};
  s.stake_changes.record_txids = {h(2)};
  s.extensions_hash = h(3);
  s.attestations_hash = h(4);
  s.evidence_hash = h(5);
  s.body_branch = {h(6), h(7)};
  s.leaf_count = 9;
  EXPECT_EQ(round_trip<BlockSummary>(s.encode()), s);
  // Checks the form without the optional hash, where only its flag is written.
  s.extensions_hash.reset();
  EXPECT_EQ(round_trip<BlockSummary>(s.encode()), s);

  // Offsets within an empty-lists summary with no extensions hash.
  auto base = [] {
    // Three zero counts stand for the three stake-change lists; each call returns a new writer, so
    // the cases share no bytes.
    codec::Writer w;
    for (int i = 0; i < 3; ++i) codec::write_u32(w, 0);
    return w;
  };
  struct Case {
    const char* field;
    Bytes bytes;
    DecodeError error;
  };
  auto with = [&](auto fn) {
    codec::Writer w = base();
    fn(w);
    return w.take();
  };
  const Case cases[] = {
      {"extensions flag", with([](codec::Writer& w) { codec::write_u8(w, 2); }),
       DecodeError::invalid("flag")},
      {"body branch", with([](codec::Writer& w) {
         codec::write_u8(w, 0);
         // Zero bytes for the attestations and evidence hashes, which come before the branch
         // count.
         codec::write_raw(w, Bytes(64, 0));
         codec::write_u32(w, 33);
       }),
       DecodeError::too_long(33, 32)},
      {"leaf count", with([](codec::Writer& w) {
         codec::write_u8(w, 0);
         codec::write_raw(w, Bytes(64, 0));
         codec::write_u32(w, 0);
         // Two bytes where the leaf count needs four, so the input ends inside the last field.
         codec::write_u16(w, 0);
       }),
       DecodeError::unexpected_end()},
  };
  for (const Case& c : cases) {
    codec::Reader r(c.bytes);
    auto d = BlockSummary::decode(r);
    ASSERT_FALSE(d) << c.field;
    EXPECT_EQ(d.error(), c.error) << c.field << ": " << d.error().message();
  }
  // Each stake-change list has its own cap, inside a summary as alone.
  for (int list = 0; list < 3; ++list) {
    // The stake changes come first in a summary, so the same bytes test both decoders.
    codec::Writer w;
    for (int i = 0; i < list; ++i) codec::write_u32(w, 0);
    codec::write_u32(w, 27'001);
    codec::Reader r(w.view());
    EXPECT_EQ(StakeChanges::decode(r).error(), DecodeError::too_long(27'001, 27'000)) << list;
    codec::Reader rs(w.view());
    EXPECT_EQ(BlockSummary::decode(rs).error(), DecodeError::too_long(27'001, 27'000)) << list;
  }
}

}  // namespace
}  // namespace solvenby
