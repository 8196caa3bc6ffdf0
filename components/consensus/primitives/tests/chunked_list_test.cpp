/*
 * Checks lists whose records are hashed in chunks of 1,024, when building them, when decoding
 * their summaries and when verifying records against a summary. ChunkBuilder takes records one by
 * one and ends in a ChunkListSummary, a record count with one hash per chunk, which list_root
 * reduces to a single root under a list tag. ChunkVerifier goes the other way: it holds an
 * expected summary and answers for each record as it arrives, though a wrong record shows only
 * once its chunk ends. The last tests fix the byte layouts of the records that carry such
 * summaries and of the checkpoints.
 */
#include "consensus/primitives/chunked_list.h"

#include <gtest/gtest.h>

#include "common/hashes.h"
#include "common/hex.h"

namespace solvenby {
namespace {

// Records of varying length, so chunk hashes depend on the exact bytes:
// u32 index, then index % 5 bytes of 0xAB.
Bytes record(std::uint32_t i) {
  // Integers are written little-endian, so record(7) is 07 00 00 00 ab ab: 7 % 5 = 2 filler bytes.
  codec::Writer w;
  codec::write_u32(w, i);
  for (std::uint32_t k = 0; k < i % 5; ++k) codec::write_u8(w, 0xAB);
  return w.take();
}

std::vector<Bytes> records(std::uint32_t n) {
  std::vector<Bytes> out;
  for (std::uint32_t i = 0; i < n; ++i) out.push_back(record(i));
  return out;
}

Hash256 h(const char* hex_text) {
  return *hashes::parse_hash_hex(hex_text);
}

ChunkListSummary stake_summary(std::uint32_t n) {
  // The chunk tag enters the hashes, so this summary can only match verifiers and builders that
  // use the kStakeRest chunk tag too.
  return chunks::summarize(records(n), chunks::kStakeRest.chunk_tag);
}

// Roots and final chunk hashes computed independently (Python hashlib) for the
// remaining-stakes tags.
TEST(ChunkedList, RootsMatchIndependentComputation) {
  struct Case {
    // The sizes sit on both sides of the chunk boundaries: one short of a full chunk, exactly
    // full, and one record into the next.
    std::uint32_t n;
    const char* root;
    const char* last_chunk;  // "" for the empty list
  } cases[] = {
      {0, "457dbfc16a440a8193007dab2a8ccf6de8391d1407dec435e18cd737bcffcb65", ""},
      {1, "78947916ab2c14e8009f6f97d9cb01a9dec2902133facc7c4196da6d3e008202",
       "56fe82cddf2ab40170ccc05e256168e8efacce08cc7ca641d958fdf0628138b2"},
      {1023, "b0819aaaa2856397651aef28d412de2546d8e612c265e060e83383127671fe3b",
       "6855aa66d985b14a09a6092deffca32be9de7bf071806e93f8510f73cbff9898"},
      {1024, "4f0238cf150ed6f677955b535a981e410283901c36816128cc3faf40b1eecc23",
       "961050753ff7c2bb6255e2473c3ce8e52a805bfc1864599550ef4c5889a7ec44"},
      {1025, "45341b9a74164394ac780e342fed22f8c1579b94fc7fe81c278cc3aa1bac3c6c",
       "8f4031f9958b3cc1fa3e4b0f05f2cebd7e9298c3bf81729f004390353b07f416"},
      {2048, "a5cbbbfaf8f2e7a58b97d089698ce5eba383f1d372fd3313823c7220140746eb",
       "db347e8684ca8b30e1983ef16186d83658cec97ac210be40ba461f9da0bda521"},
      {2049, "35d618fb0a888eecf92966aded3523a5494f92bb64316dbde8259849d487ae3b",
       "70e4878a076c5941fc9e7ed49a5e06f91401d38caf0167a436521c79e674593c"},
      {3000, "c584b2b2bdc811c8276eef6667a019158cd050b24bb22518d44bacc252ba0abf",
       "37aa140fb72a004b19ffe77416ce950213630cd5a94fbadbd3e7f00f725cff62"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    ChunkBuilder b(chunks::kStakeRest.chunk_tag);
    std::vector<Hash256> completed;
    for (std::uint32_t i = 0; i < c.n; ++i) {
      // push returns the hash of a chunk at the moment it fills, which lets a caller store it
      // without waiting for the end of the list.
      std::optional<Hash256> done = chunks::push(b, record(i));
      // A hash comes back exactly when a record completes a chunk of 1,024.
      EXPECT_EQ(done.has_value(), i % 1024 == 1023) << i;
      if (done) completed.push_back(*done);
    }
    // finish_with_last gives the summary and, separately, the hash of a chunk left partly filled.
    // A caller that kept the hashes from push needs only this one to have the full set.
    auto [s, last] = chunks::finish_with_last(b);
    EXPECT_EQ(s.count, c.n);
    // The division rounds up: 0 records give 0 chunks, 1 and 1,024 give 1, 1,025 gives 2 and 3,000
    // gives 3. It has to be an ASSERT, because the std::equal below reads as many chunk hashes as
    // were completed and back() needs at least one.
    ASSERT_EQ(s.chunk_hashes.size(), (c.n + 1023) / 1024);
    EXPECT_TRUE(std::equal(completed.begin(), completed.end(), s.chunk_hashes.begin()));
    if (c.n == 0) {
      EXPECT_FALSE(last);
    } else {
      EXPECT_EQ(s.chunk_hashes.back(), h(c.last_chunk));
      // The partial-chunk hash comes back only when the list ends inside a chunk.
      EXPECT_EQ(last.has_value(), c.n % 1024 != 0);
      if (last) {
        EXPECT_EQ(*last, h(c.last_chunk));
      }
    }
    EXPECT_EQ(chunks::list_root(s, chunks::kStakeRest.list_tag), h(c.root));
    // Summarizing the whole list at once must agree with pushing its records singly.
    EXPECT_EQ(stake_summary(c.n), s);
  }
}

TEST(ChunkedList, EmptyListRootIsTaggedHashOfZeroCount) {
  ChunkBuilder b(chunks::kStakeRest.chunk_tag);
  ChunkListSummary s = chunks::finish(b);
  EXPECT_EQ(s, ChunkListSummary{});
  // With no chunks, the hashed message is just the record count, a u32 of four zero bytes.
  const Bytes zero(4, 0);
  EXPECT_EQ(chunks::list_root(s, chunks::kStakeRest.list_tag),
            hashes::tagged_hash("SLVB/stake-rest/v2", zero));
}

TEST(ChunkedList, TagsSeparateLists) {
  // The same records under another list's tags give another root (checked
  // independently for the banned-keys tags).
  ChunkListSummary s = chunks::summarize(records(1025), chunks::kFfgBanned.chunk_tag);
  EXPECT_EQ(chunks::list_root(s, chunks::kFfgBanned.list_tag),
            h("359ae9f5c338c9ef5f493f3a4e03e202466f15645525426c3475d0974ecdbda9"));
  // The summaries differ already before list_root is applied, since the chunk tag is part of each
  // chunk hash.
  EXPECT_NE(s, stake_summary(1025));
}

// Takes the count and the number of hashes separately so that they can contradict each other. The
// layout is a u32 count, a u32 number of hashes and then 32 bytes per hash.
Bytes summary_bytes(std::uint32_t count, std::size_t hashes) {
  codec::Writer w;
  codec::write_u32(w, count);
  codec::write_len(w, hashes);
  for (std::size_t i = 0; i < hashes; ++i) codec::write_raw(w, Bytes(32, 0x5A));
  return w.take();
}

TEST(ChunkedList, SummaryDecodingChecksTheChunkCount) {
  struct Case {
    // The number of hashes must equal the count divided by 1,024, rounded up, and may not exceed
    // 8,192, which allows 8,192 * 1,024 = 8,388,608 records. One record more would need 8,193
    // hashes: with 8,192 the count is refused, with 8,193 the length limit strikes first.
    std::uint32_t count;
    std::size_t hashes;
    const char* error;  // nullptr: decodes
  } cases[] = {
      {0, 0, nullptr},
      {1, 1, nullptr},
      {1024, 1, nullptr},
      {1025, 2, nullptr},
      {8388608, 8192, nullptr},
      {0, 1, "invalid value: chunk count"},
      {2048, 1, "invalid value: chunk count"},
      {1024, 2, "invalid value: chunk count"},
      {8388609, 8192, "invalid value: chunk count"},
      {0xFFFFFFFF, 8192, "invalid value: chunk count"},
      {8388609, 8193, "length 8193 exceeds maximum 8192"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " " << c.hashes);
    Bytes in = summary_bytes(c.count, c.hashes);
    auto s = codec::decode_whole(in, ChunkListSummary::decode);
    if (!c.error) {
      ASSERT_TRUE(s) << s.error().message();
      EXPECT_EQ(s->count, c.count);
      EXPECT_EQ(s->chunk_hashes.size(), c.hashes);
      codec::Writer w;
      s->encode(w);
      // Encoding the decoded summary must give back the same bytes, so the accepted form is the
      // one the encoder writes.
      EXPECT_EQ(w.bytes(), in);
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message(), c.error);
    }
  }
  // A count of hashes the input cannot hold ends the input; nothing is
  // allocated for it.
  Bytes short_in = summary_bytes(8192 * 1024, 0);
  // Bytes 4 to 7 hold the number of hashes, little-endian; 00 20 00 00 is 0x2000 = 8,192.
  short_in[4] = 0x00;
  short_in[5] = 0x20;  // claims 8,192 hashes, carries none
  auto s = codec::decode_whole(short_in, ChunkListSummary::decode);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), DecodeError::unexpected_end());
}

class ChunkStream : public testing::Test {
 protected:
  // Two full chunks and a third with a single record, so the tests meet both kinds of chunk end.
  static constexpr std::uint32_t kN = 2049;
  ChunkStream() : all(records(kN)), good(stake_summary(kN)) {}

  // Feeds records [0, n) and returns the check of each.
  static std::vector<ChunkCheck> feed(ChunkVerifier& v, const std::vector<Bytes>& recs) {
    // The verifier is taken by reference and keeps its position between calls. Feeding goes on
    // after a mismatch, so a test can look at the answers for later chunks.
    std::vector<ChunkCheck> out;
    for (const Bytes& r : recs) out.push_back(chunks::verify_record(v, r));
    return out;
  }
  std::vector<Bytes> all;
  ChunkListSummary good;
};

TEST_F(ChunkStream, MatchingListIsAcceptedAndOneMoreIsTooMany) {
  ChunkVerifier v(chunks::kStakeRest.chunk_tag, good);
  for (ChunkCheck c : feed(v, all)) ASSERT_EQ(c, ChunkCheck::Accepted);
  // The expected count is used up, so a further record is refused at once, before any chunk could
  // end.
  EXPECT_EQ(chunks::verify_record(v, record(kN)), ChunkCheck::TooMany);
  EXPECT_EQ(v.expected, good);
}

TEST_F(ChunkStream, ChunkIsComparedOnlyOnItsLastRecord) {
  ChunkListSummary bad = good;
  // A single flipped bit in the expected hash of the first chunk. Records 0 to 1022 cannot reveal
  // it, because the chunk hash exists only after record 1023.
  bad.chunk_hashes[0].bytes[0] ^= 1;
  ChunkVerifier v(chunks::kStakeRest.chunk_tag, bad);
  std::vector<ChunkCheck> got = feed(v, {all.begin(), all.begin() + 1024});
  for (std::size_t i = 0; i < 1023; ++i) ASSERT_EQ(got[i], ChunkCheck::Accepted) << i;
  EXPECT_EQ(got[1023], ChunkCheck::Mismatch);
  EXPECT_EQ(v.expected, bad);  // the check never changes the expected summary
}

TEST_F(ChunkStream, ChangedRecordOrWrongFinalChunkIsMismatch) {
  {
    std::vector<Bytes> changed = all;
    // Record 1500 lies in the second chunk, records 1024 to 2047. It is accepted itself, and the
    // mismatch is reported at record 2047, where that chunk is compared.
    changed[1500].back() ^= 0x01;
    ChunkVerifier v(chunks::kStakeRest.chunk_tag, good);
    std::vector<ChunkCheck> got = feed(v, changed);
    EXPECT_EQ(got[1023], ChunkCheck::Accepted);
    EXPECT_EQ(got[1500], ChunkCheck::Accepted);
    EXPECT_EQ(got[2047], ChunkCheck::Mismatch);
    // Each chunk is hashed afresh, so a mismatch in one does not carry over into the next.
    EXPECT_EQ(got[2048], ChunkCheck::Accepted);  // the third chunk is fine again
  }
  {
    ChunkListSummary bad = good;
    bad.chunk_hashes[2].bytes[31] ^= 0x80;
    ChunkVerifier v(chunks::kStakeRest.chunk_tag, bad);
    std::vector<ChunkCheck> got = feed(v, all);
    EXPECT_EQ(got[2047], ChunkCheck::Accepted);
    EXPECT_EQ(got[2048], ChunkCheck::Mismatch);  // one record in the last chunk
  }
}

TEST_F(ChunkStream, ChunkBeyondTheExpectedListIsMismatch) {
  // An inconsistent summary (built by hand, never decodable) lacks the last
  // chunk's hash: the final record cannot match anything.
  ChunkListSummary short_list = good;
  // The count stays at 2,049, so the last record is still within the list and the answer is
  // Mismatch, not TooMany.
  short_list.chunk_hashes.pop_back();
  ChunkVerifier v(chunks::kStakeRest.chunk_tag, short_list);
  std::vector<ChunkCheck> got = feed(v, all);
  EXPECT_EQ(got[2047], ChunkCheck::Accepted);
  EXPECT_EQ(got[2048], ChunkCheck::Mismatch);
}

TEST_F(ChunkStream, EmptyAndShortExpectedLists) {
  ChunkVerifier empty(chunks::kStakeRest.chunk_tag, ChunkListSummary{});
  EXPECT_EQ(chunks::verify_record(empty, record(0)), ChunkCheck::TooMany);

  // A summary of 1,025 records: the list ends one record into the second chunk.
  ChunkVerifier v(chunks::kStakeRest.chunk_tag, stake_summary(1025));
  // Feeds records 0 to 1025, one more than the summary allows.
  std::vector<ChunkCheck> got = feed(v, {all.begin(), all.begin() + 1026});
  EXPECT_EQ(got[1023], ChunkCheck::Accepted);
  // Record 1024 ends the list, so its one-record chunk is compared here although it is far from
  // full.
  EXPECT_EQ(got[1024], ChunkCheck::Accepted);
  EXPECT_EQ(got[1025], ChunkCheck::TooMany);
}

TEST(ChunkRecords, ChunkRootsRoundTripAndLayout) {
  ChunkRoots empty;
  codec::Writer w;
  empty.encode(w);
  // Three empty summaries of 8 bytes each (count and number of hashes), a u64 and a u32: 36 bytes.
  EXPECT_EQ(w.size(), 3 * 8 + 8 + 4u);

  ChunkRoots c;
  c.nodes = stake_summary(1);
  c.entries = stake_summary(1025);
  c.tombs = {};
  c.min_self_stake = 0x0102030405060708;
  c.node_count = 7;
  codec::Writer w2;
  c.encode(w2);
  auto back = codec::decode_whole(w2.view(), ChunkRoots::decode);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);
  // The scalars follow the third summary.
  const Bytes& b = w2.bytes();
  // The last 12 bytes are min_self_stake as a little-endian u64 and then node_count = 7 as a u32.
  EXPECT_EQ(hex::encode(ByteView(b).last(12)), "080706050403020107000000");
}

TEST(ChunkRecords, FfgChunkRootsRoundTripAndBadSummary) {
  FfgChunkRoots f;
  f.validators = stake_summary(3);
  f.stakes = stake_summary(1024);
  f.banned_keys = stake_summary(1);
  codec::Writer w;
  f.encode(w);
  auto back = codec::decode_whole(w.view(), FfgChunkRoots::decode);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, f);

  // A bad count in the fourth summary fails the whole record.
  FfgChunkRoots g;
  // Five records need one chunk hash, so a count of 5 with none breaks the rule. The encoder
  // writes it regardless; the decoder is where the rule is enforced.
  g.proven_keys.count = 5;  // no chunk hash
  codec::Writer w2;
  g.encode(w2);
  auto bad = codec::decode_whole(w2.view(), FfgChunkRoots::decode);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid value: chunk count");
}

// Distinct values in every field, against bytes laid out independently.
constexpr const char* kFfgCheckpointsHex =
    "0102010807060504030201090000000000000011111111111111111111111111111111111111111111111111"
    "111111111111110a0000000b0000000000000022222222222222222222222222222222222222222222222222"
    "222222222222220c0000000f0d00000000000000333333333333333333333333333333333333333333333333"
    "3333333333333333000000000e000000000000000f0000000000000010000000000000001100000000000000"
    "1200000000000000130000001400000015000000";

// The values must stay in step with kFfgCheckpointsHex. Nearly all fields differ, so two swapped
// fields change the bytes.
FfgCheckpoints sample_checkpoints() {
  FfgCheckpoints f;
  f.finality_on = true;
  f.switch_count = 2;
  f.first_on_epoch = 0x0102030405060708;
  f.previous_justified = {9, Hash256{}, 10};
  f.previous_justified.block_id.bytes.fill(0x11);
  f.current_justified = {11, Hash256{}, 12};
  f.current_justified.block_id.bytes.fill(0x22);
  f.justification_bits = 0x0F;
  f.finalized = {13, Hash256{}, 0};
  f.finalized.block_id.bytes.fill(0x33);
  f.burned_total = 14;
  f.activation_balance = 15;
  f.exit_balance = 16;
  f.reinstatement_balance = 17;
  f.ejection_balance = 18;
  f.settled_height = 19;
  f.previous_epoch_settled = 20;
  f.current_epoch_settled = 21;
  return f;
}

TEST(ChunkRecords, FfgCheckpointsLayout) {
  FfgCheckpoints f = sample_checkpoints();
  codec::Writer w;
  f.encode(w);
  // Comparing with fixed bytes matters because a round trip alone would not notice a layout change
  // made in both encode and decode.
  EXPECT_EQ(hex::encode(w.view()), kFfgCheckpointsHex);
  auto back = codec::decode_whole(w.view(), FfgCheckpoints::decode);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, f);

  // Without a first-on epoch the tag is 0 and the u64 is absent.
  f.first_on_epoch.reset();
  codec::Writer w2;
  f.encode(w2);
  // The full record has 196 bytes; leaving out the 8-byte epoch gives 188. The tag at offset 2
  // stays.
  EXPECT_EQ(w2.size(), 188u);
  EXPECT_EQ(w2.bytes()[2], 0);
  auto back2 = codec::decode_whole(w2.view(), FfgCheckpoints::decode);
  ASSERT_TRUE(back2);
  EXPECT_EQ(*back2, f);
}

TEST(ChunkRecords, FfgCheckpointsDecodeFlags) {
  const Bytes good = *hex::decode(kFfgCheckpointsHex);
  struct Case {
    // Offsets hold for a record with the first-on epoch present: finality_on at 0, switch_count at
    // 1, the tag at 2, the epoch at 3 to 10, two checkpoints of 44 bytes, then justification_bits
    // at 3 + 8 + 44 + 44 = 99.
    std::size_t offset;
    std::uint8_t value;
    const char* error;  // nullptr: decodes
  } cases[] = {
      {0, 2, "invalid value: flag"},  // finality_on
      {0, 0, nullptr},
      {2, 2, "invalid value: flag"},  // first_on_epoch tag
      {2, 0xFF, "invalid value: flag"},
      {1, 0xFF, nullptr},                // switch_count taken as it is
      {3 + 8 + 44 + 44, 0xFF, nullptr},  // justification_bits taken as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Bytes in = good;
    in[c.offset] = c.value;
    auto f = codec::decode_whole(in, FfgCheckpoints::decode);
    if (c.error) {
      ASSERT_FALSE(f);
      EXPECT_EQ(f.error().message(), c.error);
    } else {
      ASSERT_TRUE(f) << f.error().message();
    }
  }
  {
    Bytes in = good;
    in[3 + 8 + 44 + 44] = 0xFF;
    // The table shows only that this byte decodes; here its value must come through unmasked.
    EXPECT_EQ(codec::decode_whole(in, FfgCheckpoints::decode)->justification_bits, 0xFF);
  }
  // Steps through the prefixes of 0, 7, 14 up to 189 bytes. The bytes present are valid, so each
  // cut must be reported as the end of input and not as a bad flag.
  for (std::size_t len = 0; len < good.size(); len += 7) {
    auto f = codec::decode_whole(ByteView(good).first(len), FfgCheckpoints::decode);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), DecodeError::unexpected_end());
  }
}

TEST(ChunkRecords, CheckpointIs44BytesAndChecksNothing) {
  // An epoch of 8 bytes, a block id of 32 and a settled height of 4, all at their highest values.
  Bytes in(Checkpoint::kEncodedSize, 0xFF);
  auto c = codec::decode_whole(in, Checkpoint::decode);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->epoch, UINT64_MAX);
  EXPECT_EQ(c->settled_height, UINT32_MAX);
  codec::Writer w;
  c->encode(w);
  EXPECT_EQ(w.bytes(), in);
  EXPECT_FALSE(codec::decode_whole(ByteView(in).first(43), Checkpoint::decode));
}

}  // namespace
}  // namespace solvenby
