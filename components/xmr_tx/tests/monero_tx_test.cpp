/*
 * Feeds the transaction and block readers with bytes from the test writer or spelled out by hand,
 * and compares the records, hashes and failure texts that come back. One table of transaction
 * forms drives the reading, truncation and view tests. For the borrowing readers the owning ones
 * serve as the reference: both get the same input and must agree on fields, hashes and the error
 * at every cut. Views point into the input bytes and take records from an arena, so the tests keep
 * both alive for as long as a view is used. The arena also has a test of its own.
 */
#include "xmr_tx/monero_tx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/keccak.h"
#include "xmr_tx/testing/tx_writer.h"

namespace solvenby::xmr_tx {
namespace {

using testing::Spec;
using testing::Written;
using testing::write_tx;

Hash32 kec(ByteView b) { return keccak::keccak256(b); }

struct Case {
  const char* name;
  Spec spec;
};

// Between them the rows use each RingCT type from 0 to 6, and version 1 with and without
// signatures. Fields not named keep the defaults of Spec: version 2, a ring of 16, two tagged
// outputs and 33 bytes of extra.
const Case kCases[] = {
    {"v1 spend", {.version = 1, .inputs = 2, .ring = 3, .tagged = false, .rct_type = 0}},
    {"v1 miner", {.version = 1, .miner = true, .height = 7, .outputs = 3, .tagged = false, .rct_type = 0}},
    {"v2 miner", {.miner = true, .height = 9, .outputs = 1, .rct_type = 0}},
    {"v2 full", {.inputs = 2, .ring = 3, .outputs = 2, .tagged = false, .rct_type = 1}},
    {"v2 simple", {.inputs = 2, .ring = 3, .outputs = 2, .tagged = false, .rct_type = 2}},
    {"v2 bulletproof", {.inputs = 1, .ring = 11, .outputs = 2, .tagged = false, .rct_type = 3}},
    {"v2 bulletproof2", {.inputs = 2, .ring = 11, .outputs = 2, .tagged = false, .rct_type = 4}},
    {"v2 clsag", {.inputs = 3, .ring = 11, .outputs = 2, .tagged = false, .rct_type = 5}},
    {"v2 bulletproof+", {.inputs = 2, .ring = 16, .outputs = 3, .rct_type = 6}},
};

// Each form reads exactly the bytes written, and the hashes are the
// format's: Keccak of the whole for version 1, of the three part hashes for
// version 2.
TEST(MoneroTx, EachFormReadsItsOwnBytesAndHashes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Written w = write_tx(c.spec);
    Bytes whole = w.whole();
    whole.push_back(0xEE);  // a trailing byte is not the reader's
    auto full = read_transaction(whole);
    ASSERT_TRUE(full) << full.error();
    // Stopping one byte early shows that the reader finds the end from the content rather than
    // from the size of its input.
    EXPECT_EQ(full->consumed, whole.size() - 1);
    EXPECT_EQ(full->tx.prefix_len, w.prefix.size());
    EXPECT_EQ(full->tx.base_len, w.base.size());
    EXPECT_EQ(full->tx.prefix.outputs.size(), c.spec.outputs);
    EXPECT_EQ(full->tx.is_miner(), c.spec.miner);
    // Version 1 has no RingCT part, and the reader reports type 0 for it.
    EXPECT_EQ(static_cast<int>(full->tx.rct_type), c.spec.version == 1 ? 0 : c.spec.rct_type);

    // The writer puts version 1 signatures in the prunable part, so the pruned form is the prefix
    // alone.
    const Bytes pruned_bytes = c.spec.version == 1 ? w.prefix : w.pruned();
    auto pruned = read_pruned_transaction(pruned_bytes);
    ASSERT_TRUE(pruned) << pruned.error();
    EXPECT_EQ(pruned->consumed, pruned_bytes.size());
    EXPECT_EQ(pruned->tx.prefix, full->tx.prefix);

    if (c.spec.version == 1) {
      EXPECT_EQ(transaction_hash(full->tx), kec(w.whole()));
      EXPECT_EQ(transaction_hash(pruned->tx), std::nullopt);  // needs the signatures
      continue;
    }
    // With RingCT type 0 the prunable hash is 32 zero bytes, not the Keccak hash of an empty
    // string.
    const Hash32 prunable = c.spec.rct_type == 0 ? Hash32{} : kec(w.prunable);
    // The three hashes are joined in the order prefix, base, prunable, 96 bytes in all, and hashed
    // once more.
    Bytes three;
    for (const Hash32& h : {kec(w.prefix), kec(w.base), prunable}) {
      three.insert(three.end(), h.begin(), h.end());
    }
    EXPECT_EQ(prunable_hash(full->tx), prunable);
    EXPECT_EQ(transaction_hash(full->tx), kec(three));
    // A pruned transaction is named through the prunable hash it is given.
    EXPECT_EQ(transaction_hash(pruned->tx, prunable), kec(three));
    // Type 0 is left out because a pruned transaction of that type lacks nothing: its prunable
    // hash is known to be zero.
    if (c.spec.rct_type != 0) {
      EXPECT_EQ(transaction_hash(pruned->tx), std::nullopt);
    }
  }
}

// Every cut of a transaction fails in the reader, and the pruned reader
// never walks past the RingCT base.
TEST(MoneroTx, EveryTruncationFails) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes whole = write_tx(c.spec).whole();
    // Stops short of the full length, which is the one that reads.
    for (std::size_t n = 0; n < whole.size(); ++n) {
      ASSERT_FALSE(read_transaction(ByteView(whole).first(n))) << n;
    }
  }
}

TEST(MoneroTx, Refusals) {
  struct Bad {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  // The count itself is a valid varint. What fails is the lack of bytes behind it, so the text is
  // "truncated" and not a complaint about the number.
  Bytes huge_inputs = {0x02, 0x00, 0xff, 0xff, 0xff, 0xff, 0x0f};  // 2^32-1 inputs
  // Version 2, no unlock time, one input, and then 0x01 where the writer puts 0x02 for a spend or
  // 0xFF for a miner input.
  Bytes bad_input = {0x02, 0x00, 0x01, 0x01, 0x00, 0x00};
  Bytes bad_version = {0x03, 0x00};
  Spec s{.miner = true, .outputs = 1, .rct_type = 0};
  // A complete prefix followed by the type byte, so the reader gets as far as the RingCT base
  // before it refuses.
  Bytes bad_rct = write_tx(s).prefix;
  bad_rct.push_back(7);
  // The unlock time is a zero spread over two bytes, 80 00, where a single 00 would do.
  Bytes non_minimal = {0x02, 0x80, 0x00};
  const Bad cases[] = {
      {"a forged input count", huge_inputs, "truncated"},
      {"a script input", bad_input, "an input type not in the format table"},
      {"version 3", bad_version, "a transaction version other than 1 or 2"},
      {"RingCT type 7", bad_rct, "a RingCT type not in the format table"},
      {"a non-minimal varint", non_minimal, "a non-minimal varint"},
  };
  for (const Bad& b : cases) {
    auto r = read_transaction(b.bytes);
    ASSERT_FALSE(r) << b.name;
    EXPECT_EQ(r.error(), b.error) << b.name;
  }
}

// The borrowing readers read the same records as the owning ones, with the
// same failure texts, while their byte fields point into the input itself.
TEST(MoneroTxView, ReadsWhatTheOwningReaderReadsInPlace) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Written w = write_tx(c.spec);
    const Bytes pruned_bytes = c.spec.version == 1 ? w.prefix : w.pruned();
    // Pairs the owning and the borrowing reader of one form, so both go through the same checks.
    // The bytes are held by reference and must be named objects that outlive the loop.
    struct Form {
      const char* name;
      const Bytes& bytes;
      Result<ReadTx, std::string> (*owned)(ByteView);
      Result<ReadTxView, std::string> (*view)(ByteView, RecordArena&);
    };
    const Bytes whole = w.whole();
    for (const Form& f : {Form{"whole", whole, read_transaction, read_transaction_view},
                          Form{"pruned", pruned_bytes, read_pruned_transaction,
                               read_pruned_transaction_view}}) {
      SCOPED_TRACE(f.name);
      RecordArena arena;
      auto owned = f.owned(f.bytes);
      auto view = f.view(f.bytes, arena);
      ASSERT_TRUE(owned) << owned.error();
      ASSERT_TRUE(view) << view.error();
      const TxView& v = view->tx;
      EXPECT_EQ(view->consumed, owned->consumed);
      EXPECT_EQ(v.prefix, owned->tx.prefix);
      EXPECT_EQ(v.rct_type, owned->tx.rct_type);
      EXPECT_EQ(v.fee, owned->tx.fee);
      EXPECT_EQ(v.pruned, owned->tx.pruned);
      EXPECT_EQ(v.prefix_len, owned->tx.prefix_len);
      EXPECT_EQ(v.base_len, owned->tx.base_len);
      EXPECT_EQ(v.is_miner(), owned->tx.is_miner());
      // In place: the blob and the extra are the input's own bytes.
      EXPECT_EQ(v.blob.data(), f.bytes.data());
      // The view covers only what was consumed.
      EXPECT_EQ(v.blob.size(), owned->consumed);
      // The extra is the last field of the prefix, so its end in memory must be the end of the
      // prefix in the input. A copied extra would fail this even with equal bytes.
      EXPECT_EQ(v.prefix.extra.data() + v.prefix.extra.size(), f.bytes.data() + w.prefix.size());
      EXPECT_EQ(prefix_hash(v), prefix_hash(owned->tx));
      EXPECT_EQ(prunable_hash(v), prunable_hash(owned->tx));
      EXPECT_EQ(transaction_hash(v), transaction_hash(owned->tx));
      // An arbitrary prunable hash, with first byte 1 and the rest zero. Whatever the owning form
      // makes of a given hash, the view must do the same.
      EXPECT_EQ(transaction_hash(v, Hash32{1}), transaction_hash(owned->tx, Hash32{1}));
      // Back to the owning form and to a view of that: the same records.
      const Transaction back = to_owned(v);
      EXPECT_EQ(back.prefix, owned->tx.prefix);
      EXPECT_EQ(back.blob, owned->tx.blob);
      // The new view borrows from back, which must live as long as it does. The arena is shared
      // with v, whose records are still used below.
      const TxView again = view_of(back, arena);
      EXPECT_EQ(again.prefix, owned->tx.prefix);
      EXPECT_EQ(transaction_hash(again), transaction_hash(owned->tx));
      for (std::size_t i = 0; i < v.prefix.inputs.size(); ++i) {
        const InputView& in = v.prefix.inputs[i];
        // A generating input has no ring, and std::get for a spend would throw on it.
        if (in.generating) continue;
        EXPECT_EQ(in.ring_size, c.spec.ring);
        EXPECT_EQ(in.offsets(), std::get<InputToKey>(owned->tx.prefix.inputs[i]).key_offsets);
      }
      // Every cut fails alike in both forms.
      for (std::size_t n = 0; n < f.bytes.size(); ++n) {
        auto o = f.owned(ByteView(f.bytes).first(n));
        auto b = f.view(ByteView(f.bytes).first(n), arena);
        ASSERT_FALSE(o) << n;
        ASSERT_FALSE(b) << n;
        // Comparing the texts, not just the failure, shows that both readers notice the cut at the
        // same kind of place.
        ASSERT_EQ(b.error(), o.error()) << n;
      }
    }
  }
}

// The ring offsets are walked by their own loop: every varint length, the
// end of the input inside one, and the two malformed kinds give what the
// general varint reader gives.
TEST(MoneroTxView, RingOffsetsOfEveryLength) {
  // One ring as raw bytes with what it should give. The count is separate because the number of
  // bytes does not tell it: 80 01 FF 7F are four bytes but two offsets, 0 + 1 * 128 = 128 and 127
  // + 127 * 128 = 16383.
  struct Ring {
    const char* name;
    Bytes offsets;  // the varints as written, after the count
    std::uint64_t count;
    const char* error;  // nullptr: reads
    std::vector<std::uint64_t> values;
  };
  // The rows cover each length up to four bytes and the full ten. In the mixed row 90 4E reads as
  // 16 + 78 * 128 = 10000. Nine bytes of FF fill 63 bits, so a tenth byte of 01 gives the largest
  // 64-bit value and 02 is one bit too many. Other rows place a longer or malformed varint before,
  // across or after the eighth byte.
  const Ring rings[] = {
      {"one byte each", {0x01, 0x7F}, 2, nullptr, {1, 127}},
      {"two bytes", {0x80, 0x01, 0xFF, 0x7F}, 2, nullptr, {128, 16383}},
      {"three bytes", {0x80, 0x80, 0x01}, 1, nullptr, {16384}},
      {"three bytes, the largest", {0xFF, 0xFF, 0x7F}, 1, nullptr, {(1u << 21) - 1}},
      {"four bytes", {0xFF, 0xFF, 0xFF, 0x7F}, 1, nullptr, {(1u << 28) - 1}},
      {"mixed", {0x05, 0x90, 0x4E, 0x80, 0x80, 0x80, 0x01, 0x00}, 4, nullptr, {5, 10000, 1u << 21, 0}},
      {"the largest",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       1,
       nullptr,
       {UINT64_MAX}},
      {"non-minimal in two bytes", {0x01, 0x80, 0x00}, 2, "a non-minimal varint", {}},
      {"non-minimal in three bytes", {0x81, 0x80, 0x00}, 1, "a non-minimal varint", {}},
      {"sixteen of two bytes",
       {0xE8, 0x07, 0x94, 0x0A, 0xC0, 0x0C, 0xEC, 0x0E, 0x98, 0x11, 0xC4, 0x13, 0xF0, 0x15, 0x9C, 0x18,
        0xC8, 0x1A, 0xF4, 0x1C, 0xA0, 0x1F, 0xCC, 0x21, 0xF8, 0x23, 0xA4, 0x26, 0xD0, 0x28, 0xFC, 0x2A},
       16,
       nullptr,
       {1000, 1300, 1600, 1900, 2200, 2500, 2800, 3100, 3400, 3700, 4000, 4300, 4600, 4900, 5200, 5500}},
      {"zeros, each a whole varint", Bytes(9, 0x00), 9, nullptr, std::vector<std::uint64_t>(9, 0)},
      {"one across the eighth byte",
       {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x80, 0x01, 0x05, 0x06},
       10,
       nullptr,
       {1, 1, 1, 1, 1, 1, 1, 128, 5, 6}},
      // The key image's bytes after these would end varints too.
      {"fewer wanted than eight bytes hold", {0x01, 0x02, 0x03}, 3, nullptr, {1, 2, 3}},
      {"non-minimal inside eight bytes",
       {0x01, 0x02, 0x03, 0x81, 0x00, 0x04, 0x05, 0x06, 0x07},
       8,
       "a non-minimal varint",
       {}},
      {"non-minimal after eight bytes",
       {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x81, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
       10,
       "a non-minimal varint",
       {}},
      {"over 64 bits",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},
       1,
       "a varint over 64 bits",
       {}},
  };
  for (const Ring& r : rings) {
    SCOPED_TRACE(r.name);
    // A version-2 pruned spend of RingCT type Null: one input, no outputs,
    // no extra.
    Bytes tx = {0x02, 0x00, 0x01, 0x02, 0x00};
    // The largest count is 16, so it takes one byte and the offsets start at byte 6. The cuts at
    // the end of this test start from that number.
    testing::varint(tx, r.count);
    tx.insert(tx.end(), r.offsets.begin(), r.offsets.end());
    tx.insert(tx.end(), 32, 0x44);  // key image
    tx.insert(tx.end(), {0x00, 0x00, 0x00});  // outputs, extra, RingCT type
    RecordArena arena;
    auto v = read_pruned_transaction_view(tx, arena);
    auto o = read_pruned_transaction(tx);
    if (r.error) {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error(), r.error);
      ASSERT_FALSE(o);
      EXPECT_EQ(o.error(), r.error);
      // A refused ring has no records to compare.
      continue;
    }
    ASSERT_TRUE(v) << v.error();
    ASSERT_TRUE(o) << o.error();
    const InputView& in = v->tx.prefix.inputs.front();
    // The view keeps the offsets as the undecoded varint bytes; offsets() decodes them on request,
    // while the owning reader stores the numbers.
    EXPECT_EQ(Bytes(in.key_offsets.begin(), in.key_offsets.end()), r.offsets);
    EXPECT_EQ(in.offsets(), r.values);
    EXPECT_EQ(std::get<InputToKey>(o->tx.prefix.inputs.front()).key_offsets, r.values);
    // The key image follows the ring directly, so reading 32 bytes of 0x44 shows that the walk
    // ended on the right byte.
    EXPECT_EQ(in.key_image, Hash32{[] {
                Hash32 h;
                h.fill(0x44);
                return h;
              }()});
    // The end of the input inside the ring is "truncated", wherever it falls.
    for (std::size_t n = 6; n < 6 + r.offsets.size(); ++n) {
      auto cut = read_pruned_transaction_view(ByteView(tx).first(n), arena);
      ASSERT_FALSE(cut) << n;
      // The owning reader's text for the same cut is the expected one.
      EXPECT_EQ(cut.error(), read_pruned_transaction(ByteView(tx).first(n)).error()) << n;
    }
  }
}

// A view and an owned prefix differ as soon as one record does.
TEST(MoneroTxView, PrefixEqualityLooksAtEveryRecord) {
  const Written w = write_tx({.inputs = 2, .ring = 3, .outputs = 2, .rct_type = 6});
  const Bytes pruned = w.pruned();
  RecordArena arena;
  const TxView v = read_pruned_transaction_view(pruned, arena)->tx;
  const TxPrefix base = read_pruned_transaction(pruned)->tx.prefix;
  // The two must be equal to begin with; otherwise the inequalities below would prove nothing.
  ASSERT_EQ(v.prefix, base);
  struct Change {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*apply)(TxPrefix&);
  };
  // Many edits hit a later element, such as the second input, the third of three offsets or the
  // last byte of a key image, so a comparison that looked only at the first record would be
  // caught. Others change a size or a kind instead of a value.
  const Change changes[] = {
      {"version", [](TxPrefix& p) { p.version = 1; }},
      {"unlock time", [](TxPrefix& p) { p.unlock_time = 9; }},
      {"an amount", [](TxPrefix& p) { std::get<InputToKey>(p.inputs[1]).amount = 1; }},
      {"a ring offset", [](TxPrefix& p) { std::get<InputToKey>(p.inputs[0]).key_offsets[2] += 1; }},
      {"a ring's size", [](TxPrefix& p) { std::get<InputToKey>(p.inputs[0]).key_offsets.pop_back(); }},
      {"a key image", [](TxPrefix& p) { std::get<InputToKey>(p.inputs[1]).key_image[31] ^= 1; }},
      {"an input's kind", [](TxPrefix& p) { p.inputs[0] = InputGen{0}; }},
      {"an input less", [](TxPrefix& p) { p.inputs.pop_back(); }},
      {"an output key", [](TxPrefix& p) { p.outputs[1].key[0] ^= 1; }},
      {"a view tag", [](TxPrefix& p) { p.outputs[0].view_tag.reset(); }},
      {"the extra", [](TxPrefix& p) { p.extra.push_back(0); }},
  };
  for (const Change& c : changes) {
    // Each change starts from a fresh copy, so it is the only difference.
    TxPrefix changed = base;
    c.apply(changed);
    EXPECT_FALSE(v.prefix == changed) << c.name;
  }
}

// Blocks read in place name the same block as the owning reader's, and a
// view of an owned block does too.
TEST(MoneroBlockView, ReadsWhatTheOwningReaderReads) {
  const Bytes miner = write_tx({.miner = true, .height = 5, .outputs = 2, .rct_type = 0}).whole();
  // The miner transaction has height 5 and the block lists two distinct hashes, so a wrong height,
  // a lost hash or a swapped order would show.
  const Bytes blob = testing::write_block(Bytes(32, 0x11), miner, {Bytes(32, 0xA1), Bytes(32, 0xB2)});
  RecordArena arena;
  auto v = read_block_view(blob, arena);
  auto o = read_block(blob);
  ASSERT_TRUE(v) << v.error();
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(v->consumed, o->consumed);
  EXPECT_EQ(v->block.number(), 5u);
  // The header starts at the first byte of the input and is borrowed, not copied.
  EXPECT_EQ(v->block.header_blob.data(), blob.data());
  EXPECT_EQ(Bytes(v->block.header_blob.begin(), v->block.header_blob.end()), o->block.header_blob);
  EXPECT_TRUE(std::ranges::equal(v->block.tx_hashes, o->block.tx_hashes));
  EXPECT_EQ(v->block.miner_tx.prefix, o->block.miner_tx.prefix);
  EXPECT_EQ(block_hash(v->block), block_hash(o->block));
  // Viewing a block that owns its bytes must give the same id as reading the blob in place.
  EXPECT_EQ(block_hash(view_of(o->block, arena)), block_hash(o->block));
  const Block back = to_owned(v->block);
  EXPECT_EQ(block_hash(back), block_hash(o->block));
  EXPECT_EQ(back.header.nonce, o->block.header.nonce);
  // A cut may fall in the header, the miner transaction or the hash list, and both readers must
  // give the same text in each.
  for (std::size_t n = 0; n < blob.size(); ++n) {
    auto cut = read_block_view(ByteView(blob).first(n), arena);
    ASSERT_FALSE(cut) << n;
    EXPECT_EQ(cut.error(), read_block(ByteView(blob).first(n)).error()) << n;
  }
}

// The arena's records never overlap or move, whatever mix of sizes is
// asked for, small ones packed into chunks and large ones apart.
TEST(RecordArena, RecordsStayWhereTheyAreMade) {
  RecordArena arena;
  std::vector<std::span<std::uint64_t>> made;
  // Sizes in 64-bit words, mixing tiny, empty and large requests. One round asks for 24,270 words
  // and the 40 rounds for about 7.8 MB, all of it kept until the end.
  const std::size_t sizes[] = {1, 3, 0, 7, 2000, 1, 5000, 64, 9000, 2, 8191, 1};
  for (int round = 0; round < 40; ++round) {
    for (std::size_t n : sizes) {
      std::span<std::uint64_t> s = arena.make<std::uint64_t>(n);
      ASSERT_EQ(s.size(), n);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(s[i], 0u);  // made, not left as found
        // made.size() is the index this span will get when it is pushed below. The largest span
        // has 9000 entries, under 100000, so no two entries in the whole test share a value: entry
        // 5 of span 3 holds 300005.
        s[i] = made.size() * 100000 + i;
      }
      // An empty span has no element to align, so its pointer is not looked at.
      if (n) {
        // Records start at the strictest standard alignment, though these numbers need less.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.data()) % alignof(std::max_align_t), 0u);
      }
      made.push_back(s);
    }
  }
  // Checked only after every span has been made and filled, so a later request that overlapped or
  // moved an earlier one shows up as a wrong value.
  for (std::size_t k = 0; k < made.size(); ++k) {
    for (std::size_t i = 0; i < made[k].size(); ++i) ASSERT_EQ(made[k][i], k * 100000 + i) << k;
  }
}

TEST(MoneroTx, Timelocks) {
  // Zero means no lock, 1 to 499,999,999 a block height, and 500,000,000 and above a time. Both
  // sides of the boundary are tested.
  EXPECT_EQ(timelock_of(0).kind, Timelock::Kind::None);
  EXPECT_EQ(timelock_of(1).kind, Timelock::Kind::Block);
  EXPECT_EQ(timelock_of(499'999'999).kind, Timelock::Kind::Block);
  EXPECT_EQ(timelock_of(500'000'000).kind, Timelock::Kind::Time);
}

// Monero's genesis block (the main network's, which regtest shares): its
// miner transaction and the id every daemon reports for block 0.
TEST(MoneroBlock, GenesisBlockId) {
  const Bytes tx = *hex::decode(
      "013c01ff0001ffffffffffff03029b2e4c0281c0b02e7c53291a94d1d0cbff8883f8024f5142ee494ffbbd0880"
      "7121017767aafcde9be00dcfd098715ebcf7f410daebc582fda69d24a28e9d0bc890d1");
  // Major version 1, minor version 0 and timestamp 0, each a varint of one byte. The previous id
  // that follows is 32 zero bytes, as block 0 has no parent.
  Bytes block = {0x01, 0x00, 0x00};
  block.insert(block.end(), 32, 0);
  // The nonce is four fixed bytes, lowest first: 0x10 + 0x27 * 256 = 16 + 9984 = 10000.
  block.insert(block.end(), {0x10, 0x27, 0x00, 0x00});  // nonce 10000
  block.insert(block.end(), tx.begin(), tx.end());
  // The count of other transactions, zero.
  block.push_back(0x00);
  auto b = read_block(block);
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->consumed, block.size());
  EXPECT_EQ(b->block.number(), 0u);
  EXPECT_EQ(hex::encode(block_hash(b->block)),
            "418015bb9ae982a1975da7d79277c2705727a56894ba0fb246adaabb1f4632e3");
}

TEST(MoneroBlock, ReadsTransactionHashesAndRefusesAMinerWithoutGeneratingInput) {
  const Bytes miner = write_tx({.miner = true, .height = 5, .outputs = 1, .rct_type = 0}).whole();
  const Bytes h1(32, 0xA1), h2(32, 0xB2), prev(32, 0x11);
  const Bytes blob = testing::write_block(prev, miner, {h1, h2});
  auto b = read_block(blob);
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->consumed, blob.size());
  EXPECT_EQ(b->block.number(), 5u);
  ASSERT_EQ(b->block.tx_hashes.size(), 2u);
  // The second hash is the one compared, so a reader that repeated the first would fail.
  EXPECT_EQ(Bytes(b->block.tx_hashes[1].begin(), b->block.tx_hashes[1].end()), h2);
  EXPECT_EQ(Bytes(b->block.header.prev_id.begin(), b->block.header.prev_id.end()), prev);

  // This transaction is well formed on its own, so the refusal comes from the block's rule about
  // its miner transaction and not from a reading error.
  const Bytes spend = write_tx({.inputs = 1, .ring = 2, .outputs = 1, .rct_type = 6}).whole();
  auto bad = read_block(testing::write_block(prev, spend, {}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "a miner transaction without exactly one generating input");
  for (std::size_t n = 0; n < blob.size(); ++n) ASSERT_FALSE(read_block(ByteView(blob).first(n)));
}

}  // namespace
}  // namespace solvenby::xmr_tx
