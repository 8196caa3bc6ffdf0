/*
 * Checks the byte format of transactions, their ids and signature hashes, the length caps of the
 * decoder, and the coin view with its block undo. Sample builders make transactions that are
 * encoded and compared with fixed hex, with their decoded copy, or with tagged hashes recomputed
 * over the encoded bytes. The decoder tests go the other way: they write raw bytes by hand, so a
 * declared count can disagree with the data behind it. The coin view tests apply a small block to
 * a coin set and then reverse it.
 */
#include "consensus/primitives/transaction.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/hashes.h"
#include "common/hex.h"
#include "consensus/testing/alloc_probe.h"

namespace solvenby {
namespace {

// The decoded result is dereferenced without a check, so s must be well-formed hex. Use it for
// literals written in the tests.
Bytes H(std::string_view s) {
  return *hex::decode(s);
}
// Gives a hash whose 32 bytes are all b, so fill(0x11) shows up in an encoding as 64 hex digits of
// 1 and is easy to spot.
Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}
std::string err_of(const DecodeError& e) {
  return e.message();
}

// Goes through decode_whole, which fails when bytes are left over; calling Transaction::decode on
// a Reader leaves them unread instead. The lambda picks the overload or arguments that take the
// reader alone.
Decoded<Transaction> decode_tx(ByteView b) {
  return codec::decode_whole(b, [](codec::Reader& r) { return Transaction::decode(r); });
}

// The version-3 transaction below exercises three output kinds, an extension
// entry, a branch witness and a program witness. Its bytes and ids were
// computed independently (Python hashlib) from the field layout.
Transaction sample_v3() {
  // Any change to a value here must be matched in kSampleBase, kSampleWitnesses and the fixed
  // digests, and it also shifts the shapes that start from this sample.
  Transaction tx;
  tx.version = 3;
  Witness branch;
  branch.threshold = 1;
  PublicKey k{};
  k[0] = 0x02;
  // Starts one past the beginning to keep the 0x02 prefix byte set above.
  std::fill(k.begin() + 1, k.end(), 0x55);
  branch.keys = {k};
  SignatureEntry sig;
  sig.key_index = 0;
  sig.signature.fill(0x66);
  branch.signatures = {sig};
  // The values are the index, the wait and the proof hashes, in the order they are written: 00,
  // then 0a000000, then a count of one and the hash.
  branch.extension = Witness::Branch{0, 10, {fill(0x44)}};
  Witness program;
  // The 2 becomes the leading byte of the encoded witness, with no separate kind byte. The second
  // item is empty on purpose: it must still be written, as a bare zero length.
  program.extension = Witness::Program{2, H("aabbcc"), {H("00"), {}}};
  tx.inputs = {TxInput{OutPoint{fill(0x11), 5}, branch}, TxInput{OutPoint{fill(0x12), 0}, program}};
  tx.outputs.push_back(TxOutput{1000, fill(0x22), OutputKind::Payment{}});
  tx.outputs.push_back(*DataOutput::create(H("abcd")));
  // The 9 is itself the kind byte of the output, so the encoding after the lock is 09, the length
  // 01000000 and ff: 6 bytes, not 7.
  tx.outputs.push_back(TxOutput{7, fill(0x33), OutputKind::Extension{9, H("ff")}});
  tx.lock_time = 10;
  tx.extensions = {ExtensionEntry{5, H("010203")}};
  return tx;
}

// Integers are little-endian, so the amount 1000 (0x3e8) reads e803000000000000. Witnesses are not
// part of this: after the outpoints come the outputs, the lock time and the extensions, 237 bytes
// in all.
constexpr const char* kSampleBase =
    "03000000"
    "02000000"
    "1111111111111111111111111111111111111111111111111111111111111111"
    "05000000"
    "1212121212121212121212121212121212121212121212121212121212121212"
    "00000000"
    "03000000"
    "e803000000000000"
    "2222222222222222222222222222222222222222222222222222222222222222"
    "00"
    "0000000000000000"
    "0000000000000000000000000000000000000000000000000000000000000000"
    "0302000000abcd"
    "0700000000000000"
    "3333333333333333333333333333333333333333333333333333333333333333"
    "0901000000ff"
    "0a000000"
    "01000000"
    "0500000003000000010203";
// These follow the base bytes directly, one witness per input in input order and without a count,
// since the input count is already known. The branch takes 149 bytes and the program 21.
constexpr const char* kSampleWitnesses =
    "01"        // branch
    "00"        // index
    "0a000000"  // wait
    "01000000"
    "4444444444444444444444444444444444444444444444444444444444444444"
    "01"
    "01000000"
    "025555555555555555555555555555555555555555555555555555555555555555"
    "01000000"
    "00"
    "6666666666666666666666666666666666666666666666666666666666666666"
    "6666666666666666666666666666666666666666666666666666666666666666"
    "02"  // program, version 2
    "03000000aabbcc"
    "02000000"
    "0100000000"
    "00000000";

// The fixed strings pin the format itself, which a round trip cannot do: an encoder and decoder
// changed in the same way would still agree with each other. The size is 237 base bytes plus 170
// witness bytes, 407.
TEST(TransactionEncoding, MatchesIndependentLayoutAndIds) {
  Transaction tx = sample_v3();
  EXPECT_EQ(hex::encode(tx.encode_base()), kSampleBase);
  EXPECT_EQ(hex::encode(tx.encode()), std::string(kSampleBase) + kSampleWitnesses);
  EXPECT_EQ(tx.encoded_size(), 407u);
  EXPECT_EQ(tx.txid().hex(), "783c8830b1e9d875cd2b4f46b1f50c0f4bcbcaf7c0393c7c7cad43e483882ba8");
  EXPECT_EQ(tx.wtxid().hex(), "c3df83a4817527fe34712d1161653a267d5e95f9e796f4c26b447aae61e11478");
}

// Versions 2 and 3 take one more byte argument than version 1. The functions receive the txid and
// the spent output, not the transaction, so spent can be borrowed here from the same sample.
TEST(TransactionEncoding, SignatureHashesMatchIndependentComputation) {
  Transaction tx = sample_v3();
  const std::uint32_t magic = 0x54564c53;  // "SLVT" read little-endian
  const TxOutput& spent = tx.outputs[0];
  EXPECT_EQ(Transaction::sighash_v1(magic, tx.txid(), 0, spent).hex(),
            "82417edf9119ff4d1d90e1474ffa7b9db8f5c02749762784a53ca33964f32147");
  EXPECT_EQ(Transaction::sighash_v2(magic, tx.txid(), 0, spent, 0).hex(),
            "7a335dbd07041073af912a371437d945745ca98ef5ae528cd7e966165a334095");
  EXPECT_EQ(Transaction::sighash_v3(magic, tx.txid(), 1, spent, 1).hex(),
            "4db8356f2ee493dfbe10f07f9425472cd86668a5d23c9abfae2d7d6f890c3b62");
}

Transaction sample_v2() {
  Transaction tx;
  tx.version = 2;
  Witness w;
  w.threshold = 1;
  PublicKey k{};
  k[0] = 0x03;
  // Index 32 is the last byte of the 33-byte key, so a key cut short by one byte would not survive
  // the round trip.
  k[32] = 9;
  w.keys = {k};
  SignatureEntry s;
  s.signature.fill(0x5a);
  w.signatures = {s};
  tx.inputs = {TxInput{OutPoint{fill(0xa1), 1}, w}};
  tx.outputs = {TxOutput{50, fill(0x07), OutputKind::Payment{}}};
  tx.lock_time = 3;
  return tx;
}

// Adds the kinds that sample_v3 lacks, with several fields at the largest size the decoder takes:
// a 64-byte extension payload, a 1024-byte program and items totalling 4096 bytes.
TEST(TransactionEncoding, RoundTripsEveryKindByteForByte) {
  Transaction v3 = sample_v3();
  OutputKind::Stake stake;
  stake.voting_key.fill(0x02);
  stake.reward_lock = fill(0x0b);
  stake.finality_key.fill(0x0c);
  stake.deposit_signature.fill(0x0d);
  v3.outputs.push_back(TxOutput{5, fill(1), stake});
  v3.outputs.push_back(TxOutput{6, fill(2), OutputKind::Unbonding{}});
  v3.outputs.push_back(TxOutput{0, fill(3), OutputKind::Extension{0xff, Bytes(64, 0xee)}});
  Witness plain = sample_v2().inputs[0].witness;
  // A plain key witness inside a version-3 transaction gets a kind byte that version 2 does not
  // write, so both forms of the same witness are decoded here.
  v3.inputs.push_back(TxInput{OutPoint{fill(0x13), 0xffffffff}, plain});
  Witness prog;
  prog.extension = Witness::Program{0xff, Bytes(1024, 1), {Bytes(4096, 2)}};
  v3.inputs.push_back(TxInput{OutPoint{fill(0x14), 2}, prog});

  for (const Transaction& tx : {sample_v2(), v3}) {
    Bytes bytes = tx.encode();
    EXPECT_EQ(bytes.size(), tx.encoded_size());
    auto back = decode_tx(bytes);
    ASSERT_TRUE(back) << err_of(back.error());
    EXPECT_EQ(*back, tx);
    // Comparing the bytes again, after comparing the objects, also catches a field that the
    // equality operator might overlook.
    EXPECT_EQ(back->encode(), bytes);
  }
}

// Shapes for the size and id checks: every output kind, every witness
// kind, empty lists, fields at their caps and in-memory fields beyond any
// cap (a size or id is computed before the rules refuse them), and
// encodings far longer than any buffer the hashing goes through.
struct Shape {
  const char* name;
  // Called when the test loop reaches the shape, so the large transactions are not built during
  // static initialization and each exists only for its own pass.
  std::function<Transaction()> make;
};

// Key i carries i in its second byte, which keeps the keys distinct, and signature i names key i.
// Keep sigs no larger than keys, or the later signatures point past the key list. The threshold is
// one byte and wraps above 255.
Witness key_witness(std::size_t keys, std::size_t sigs) {
  Witness w;
  w.threshold = static_cast<std::uint8_t>(sigs);
  for (std::size_t i = 0; i < keys; ++i) {
    PublicKey k{};
    k[0] = 0x02;
    k[1] = static_cast<std::uint8_t>(i);
    w.keys.push_back(k);
  }
  for (std::size_t i = 0; i < sigs; ++i) {
    SignatureEntry e;
    e.key_index = static_cast<std::uint8_t>(i);
    e.signature.fill(static_cast<std::uint8_t>(0x80 + i));
    w.signatures.push_back(e);
  }
  return w;
}

OutputKind::Stake some_stake() {
  OutputKind::Stake s;
  s.voting_key.fill(0x03);
  s.reward_lock = fill(0x0b);
  s.finality_key.fill(0x0c);
  s.deposit_signature.fill(0x0d);
  return s;
}

const Shape kShapes[] = {
    {"coinbase",
     [] {
       Transaction tx;
       tx.outputs = {TxOutput{50, fill(1), OutputKind::Payment{}}};
       return tx;
     }},
    {"no inputs, no outputs", [] { return Transaction{}; }},
    {"no outputs, lock time at its top",
     [] {
       Transaction tx = sample_v2();
       tx.outputs.clear();
       tx.lock_time = 0xffffffff;
       return tx;
     }},
    {"empty key witness",
     [] {
       Transaction tx = sample_v2();
       tx.inputs[0].witness = Witness{};
       return tx;
     }},
    {"15 keys and 15 signatures",
     [] {
       Transaction tx = sample_v2();
       tx.inputs[0].witness = key_witness(15, 15);
       return tx;
     }},
    {"every output kind",
     [] {
       Transaction tx = sample_v2();
       tx.outputs = {TxOutput{1, fill(1), OutputKind::Payment{}},
                     TxOutput{2, fill(2), some_stake()},
                     TxOutput{3, fill(3), OutputKind::Unbonding{}},
                     TxOutput{0, Hash256{}, OutputKind::Data{}},
                     TxOutput{0, Hash256{}, OutputKind::Data{Bytes(80, 0xda)}},
                     TxOutput{4, fill(4), OutputKind::Extension{4, {}}},
                     TxOutput{5, fill(5), OutputKind::Extension{0xff, Bytes(64, 0xee)}}};
       return tx;
     }},
    {"payloads beyond their caps, longer than a hashing buffer",
     [] {
       Transaction tx = sample_v2();
       tx.outputs = {TxOutput{0, Hash256{}, OutputKind::Data{Bytes(5000, 0x01)}},
                     TxOutput{6, fill(6), OutputKind::Extension{0x80, Bytes(3000, 0x02)}},
                     TxOutput{7, fill(7), OutputKind::Payment{}}};
       return tx;
     }},
    {"2,000 outputs and 2,000 inputs",
     [] {
       Transaction tx = sample_v2();
       tx.outputs.clear();
       tx.inputs.clear();
       // The byte passed to fill wraps at 256, so hashes repeat, but the index i keeps every
       // outpoint distinct. Outputs 0, 7, 14 and so on are stakes, and witnesses cycle through
       // one, two and three keys. Both arms of the conditional are converted to OutputKind because
       // they need a common type.
       for (std::uint32_t i = 0; i < 2000; ++i) {
         tx.outputs.push_back(
             TxOutput{i + 1, fill(static_cast<std::uint8_t>(i)),
                      i % 7 == 0 ? OutputKind(some_stake()) : OutputKind(OutputKind::Payment{})});
         tx.inputs.push_back(TxInput{OutPoint{fill(static_cast<std::uint8_t>(i)), i},
                                     key_witness(1 + i % 3, 1 + i % 3)});
       }
       return tx;
     }},
    {"version 3, every witness kind",
     [] {
       Transaction tx = sample_v3();
       Witness branch = key_witness(2, 1);
       branch.extension = Witness::Branch{3, 0xffffffff, {fill(1), fill(2), fill(3)}};
       Witness program;
       // 16 items of 256 bytes make 4096, which reaches the item count cap and the total size cap
       // together.
       std::vector<Bytes> items(16, Bytes(256, 0x33));
       program.extension = Witness::Program{0xff, Bytes(1024, 0x44), items};
       Witness empty_program;
       empty_program.extension = Witness::Program{2, {}, {}};
       const Witness plain = key_witness(3, 2);
       for (const Witness& w : {branch, program, empty_program, plain})
         tx.inputs.push_back(TxInput{OutPoint{fill(0x70), 1}, w});
       return tx;
     }},
    {"version 3, eight extensions of 1,024 bytes",
     [] {
       Transaction tx = sample_v3();
       tx.extensions.clear();
       for (std::uint32_t t = 0; t < 8; ++t)
         tx.extensions.push_back(ExtensionEntry{t, Bytes(1024, static_cast<std::uint8_t>(t))});
       return tx;
     }},
    {"version 3, one empty extension",
     [] {
       Transaction tx = sample_v3();
       tx.extensions = {ExtensionEntry{1, {}}};
       return tx;
     }},
    {"another version, extensions set but never written",
     [] {
       Transaction tx = sample_v2();
       tx.version = 7;
       // Set so that a size or hash routine which counted these entries for a version other than 3
       // would disagree with the encoded bytes.
       tx.extensions = {ExtensionEntry{1, Bytes(10, 1)}};
       return tx;
     }},
};

// The built bytes serve as the reference: size, ids and signature hashes are each compared with a
// plain computation over them. This catches a field that is counted or hashed differently from how
// it is written.
TEST(TransactionEncoding, SizeAndIdsAgreeWithTheBytesOverEveryShape) {
  const std::uint32_t magic = 0x54564c53;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const Transaction tx = shape.make();
    const Bytes base = tx.encode_base();
    const Bytes full = tx.encode();
    EXPECT_EQ(tx.encoded_size(), full.size());
    // Must stop the test on failure, because the three-iterator std::equal below reads base.size()
    // bytes from full and would run past its end.
    ASSERT_GE(full.size(), base.size());
    EXPECT_TRUE(std::equal(base.begin(), base.end(), full.begin()));
    codec::Writer into;
    into.put(Bytes(3, 0xaa));  // encode appends to what a writer holds
    tx.encode(into);
    EXPECT_EQ(Bytes(into.bytes().begin() + 3, into.bytes().end()), full);

    // The ids hash the encodings without building them: the same digests as
    // hashing the built bytes.
    const Hash256 txid = hashes::tagged_hash("SLVB/txid/v1", base);
    const Hash256 wtxid = hashes::tagged_hash("SLVB/wtxid/v1", full);
    EXPECT_EQ(tx.txid(), txid);
    EXPECT_EQ(tx.wtxid(), wtxid);
    const Transaction::Ids ids = tx.ids();
    EXPECT_EQ(ids.txid, txid);
    EXPECT_EQ(ids.wtxid, wtxid);

    // So do the signature hashes, over each output as the spent one.
    for (std::size_t i = 0; i < tx.outputs.size() && i < 8; ++i) {
      const TxOutput& spent = tx.outputs[i];
      codec::Writer w;
      codec::write_u32(w, magic);
      txid.encode(w);
      codec::write_u32(w, 9);
      spent.encode(w);
      // Copies the buffer before adding the byte, so w still holds the version-1 message. Versions
      // 2 and 3 hash the same bytes here and differ in the tag alone.
      Bytes with_byte = w.bytes();
      with_byte.push_back(1);
      EXPECT_EQ(Transaction::sighash_v1(magic, txid, 9, spent),
                hashes::tagged_hash("SLVB/sighash/v1", w.view()));
      EXPECT_EQ(Transaction::sighash_v2(magic, txid, 9, spent, 1),
                hashes::tagged_hash("SLVB/sighash/v2", with_byte));
      EXPECT_EQ(Transaction::sighash_v3(magic, txid, 9, spent, 1),
                hashes::tagged_hash("SLVB/sighash/v3", with_byte));
    }
  }
}

TEST(TransactionEncoding, VersionThreeAddsExtensionCountAndKindBytes) {
  Transaction v2 = sample_v2();
  Transaction v3 = v2;
  v3.version = 3;
  Bytes b2 = v2.encode_base(), b3 = v3.encode_base();
  ASSERT_EQ(b3.size(), b2.size() + 4);
  // With no extensions set, the only addition to the base is their count, a four-byte zero at the
  // very end.
  EXPECT_EQ(Bytes(b3.end() - 4, b3.end()), Bytes(4, 0));
  // The full encoding also gains one kind byte per witness. This sample has one input, so the
  // difference is 4 + 1 = 5 bytes.
  EXPECT_EQ(v3.encode().size(), v2.encode().size() + 4 + v2.inputs.size());
  EXPECT_NE(v2.txid(), v3.txid());
  // A version-2 encoding carries no extensions even if some are set in memory.
  Transaction with_ext = v2;
  with_ext.extensions = {ExtensionEntry{1, {}}};
  EXPECT_EQ(with_ext.encode(), v2.encode());
}

TEST(TransactionEncoding, TxidIgnoresSignaturesWtxidDoesNot) {
  Transaction a = sample_v2();
  Transaction b = a;
  // Flipping one bit is sure to change the signature, whatever value the sample holds there.
  b.inputs[0].witness.signatures[0].signature[10] ^= 1;
  EXPECT_EQ(a.txid(), b.txid());
  EXPECT_NE(a.wtxid(), b.wtxid());
}

TEST(TransactionEncoding, StakeKindIsExactly210Bytes) {
  OutputKind::Stake stake;
  TxOutput out{1, fill(4), stake};
  codec::Writer w;
  out.encode(w);
  // 8 bytes of amount and 32 of lock come first; the 210 that remain include the kind byte.
  ASSERT_EQ(w.size(), 8u + 32 + 210);
  Bytes b = w.take();
  EXPECT_TRUE(codec::decode_whole(b, TxOutput::decode));
  b.pop_back();
  auto r = codec::decode_whole(b, TxOutput::decode);
  ASSERT_FALSE(r);
  EXPECT_EQ(err_of(r.error()), "unexpected end of input");
}

TEST(TransactionEncoding, DataOutputCreateAndPayload) {
  EXPECT_TRUE(DataOutput::create(Bytes(80, 1)));
  // 81 bytes is the first size refused, one above the cap that the decoder also applies to data
  // payloads.
  EXPECT_FALSE(DataOutput::create(Bytes(81, 1)));
  TxOutput out = *DataOutput::create(H("0102"));
  EXPECT_EQ(out.amount, 0u);
  EXPECT_TRUE(out.lock.is_zero());
  EXPECT_EQ(out.kind.tag(), 3);
  auto p = DataOutput::payload(out);
  ASSERT_TRUE(p);
  EXPECT_EQ(Bytes(p->begin(), p->end()), H("0102"));
  // A default-constructed output is not a data output, so asking for its payload yields nothing
  // rather than an empty payload.
  EXPECT_FALSE(DataOutput::payload(TxOutput{}));
}

TEST(CoinRecord, RoundTripsAndRefusesBadFlag) {
  Coin c{TxOutput{9, fill(5), OutputKind::Unbonding{}}, 77, true};
  codec::Writer w;
  c.encode(w);
  Bytes b = w.take();
  // The kind byte 02 has no payload, so the number 77 (0x4d) follows at once as eight
  // little-endian bytes, then the coinbase flag: 50 bytes in all.
  EXPECT_EQ(hex::encode(b), "0900000000000000" + fill(5).hex() + "02" + "4d00000000000000" + "01");
  auto back = codec::decode_whole(b, Coin::decode);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);
  // Taking any nonzero byte as true would let different byte strings decode to the same coin.
  b.back() = 2;
  auto bad = codec::decode_whole(b, Coin::decode);
  ASSERT_FALSE(bad);
  EXPECT_EQ(err_of(bad.error()), "invalid value: coinbase flag must be 0 or 1");
}

TEST(OutPointOrder, TxidBytewiseThenIndexNumeric) {
  // In little-endian bytes 0x100 starts with 00 and 0x2 with 02, so a byte-wise comparison would
  // put a first; by number, b comes first.
  OutPoint a{fill(1), 0x100}, b{fill(1), 0x2}, c{fill(2), 0};
  EXPECT_LT(b, a);  // numeric, not byte-wise little-endian
  EXPECT_LT(a, c);
  // The hashes differ in opposite directions at the two ends, so comparing from the last byte
  // would reverse the result. The indexes 9 and 0 also run against the expected order, which shows
  // that the txid decides first.
  Hash256 hi = fill(0);
  hi.bytes[0] = 1;
  Hash256 lo = fill(0xff);
  lo.bytes[0] = 0;
  EXPECT_LT((OutPoint{lo, 9}), (OutPoint{hi, 0}));
}

// ---- decoder caps

// Little builders for hostile inputs.
struct B {
  codec::Writer w;
  // Each writer returns the builder itself, so fields can be chained in wire order.
  B& u8(std::uint8_t v) { return codec::write_u8(w, v), *this; }
  B& u32(std::uint32_t v) { return codec::write_u32(w, v), *this; }
  B& u64(std::uint64_t v) { return codec::write_u64(w, v), *this; }
  // Writes n bytes without a length prefix. Prefixes are written separately with u32, which is how
  // a case can announce more data than it supplies.
  B& raw(std::size_t n, std::uint8_t b = 0) { return w.put(Bytes(n, b)), *this; }
  // A v3 transaction head with one outpoint and no outputs or extensions,
  // ready for a witness.
  B& v3_head() { return u32(3).u32(1).raw(36).u32(0).u32(0).u32(0); }
  // A v2 head with no inputs, ready for outputs.
  B& v2_outputs(std::uint32_t n) { return u32(2).u32(0).u32(n); }
  // Returns a copy, so the result outlives the temporary builder it is usually called on.
  Bytes bytes() { return w.bytes(); }
};

struct CapCase {
  const char* name;
  Bytes input;
  const char* error;
};

TEST(TransactionDecoder, RefusesEveryCapBeforeReading) {
  // Several inputs end right after the oversized count. Getting the length error, not the
  // end-of-input one, shows that the cap is tested before any element is read. The item cap is a
  // running total: after 4000 bytes, 96 of 4096 are left, so 97 is refused. The version-2 witness
  // starts at its threshold, without a kind byte. The last two cases check short input instead of
  // a cap.
  const CapCase cases[] = {
      {"2001 inputs, nothing after the count", B().u32(2).u32(2001).bytes(),
       "length 2001 exceeds maximum 2000"},
      {"2001 outputs", B().v2_outputs(2001).bytes(), "length 2001 exceeds maximum 2000"},
      {"data payload 81", B().v2_outputs(1).u64(0).raw(32).u8(3).u32(81).raw(81).bytes(),
       "length 81 exceeds maximum 80"},
      {"extension payload 65", B().v2_outputs(1).u64(1).raw(32).u8(4).u32(65).raw(65).bytes(),
       "length 65 exceeds maximum 64"},
      {"9 extensions", B().u32(3).u32(0).u32(0).u32(0).u32(9).bytes(),
       "length 9 exceeds maximum 8"},
      {"extension data 1025", B().u32(3).u32(0).u32(0).u32(0).u32(1).u32(7).u32(1025).bytes(),
       "length 1025 exceeds maximum 1024"},
      {"16 keys", B().v3_head().u8(0).u8(1).u32(16).bytes(), "length 16 exceeds maximum 15"},
      {"16 signatures", B().v3_head().u8(0).u8(1).u32(0).u32(16).bytes(),
       "length 16 exceeds maximum 15"},
      {"16 keys in a version-2 witness",
       B().u32(2).u32(1).raw(36).u32(0).u32(0).u8(1).u32(16).bytes(),
       "length 16 exceeds maximum 15"},
      {"proof of 4 hashes", B().v3_head().u8(1).u8(0).u32(0).u32(4).bytes(),
       "length 4 exceeds maximum 3"},
      {"program 1025", B().v3_head().u8(2).u32(1025).bytes(), "length 1025 exceeds maximum 1024"},
      {"17 items", B().v3_head().u8(2).u32(0).u32(17).bytes(), "length 17 exceeds maximum 16"},
      {"items over 4096 in all",
       B().v3_head().u8(2).u32(0).u32(2).u32(4000).raw(4000).u32(97).bytes(),
       "length 97 exceeds maximum 96"},
      {"truncated outpoint", B().u32(2).u32(1).raw(35).bytes(), "unexpected end of input"},
      {"missing witness", B().u32(2).u32(1).raw(36).u32(0).u32(0).bytes(),
       "unexpected end of input"},
  };
  for (const CapCase& c : cases) {
    auto r = decode_tx(c.input);
    ASSERT_FALSE(r) << c.name;
    // Compares the whole message, so a case that is refused for another reason does not pass.
    EXPECT_EQ(err_of(r.error()), c.error) << c.name;
  }
}

// Decoded by itself, an entry may hold up to 1,000,000 bytes, while inside a transaction the limit
// is 1024. The oversized input has no data after its length, so the refusal rests on the length
// alone.
TEST(TransactionDecoder, StandAloneExtensionEntryCap) {
  Bytes ok = B().u32(1).u32(1000000).raw(1000000).bytes();
  EXPECT_TRUE(codec::decode_whole(ok, [](codec::Reader& r) { return ExtensionEntry::decode(r); }));
  Bytes big = B().u32(1).u32(1000001).bytes();
  auto r = codec::decode_whole(big, [](codec::Reader& r) { return ExtensionEntry::decode(r); });
  ASSERT_FALSE(r);
  EXPECT_EQ(err_of(r.error()), "length 1000001 exceeds maximum 1000000");
}

TEST(TransactionDecoder, DeclaredCountsWithinCapsNeverOutgrowTheInput) {
  // Counts at their caps over inputs that end almost at once: whatever is
  // reserved must be bounded by the few bytes present, not by the count.
  const Bytes inputs[] = {
      B().u32(2).u32(2000).raw(40).bytes(),
      B().v2_outputs(2000).raw(50).bytes(),
      B().u32(3).u32(2000).raw(36 * 3).bytes(),
      B().u32(3).u32(2000).raw(36 * 2000).u32(0).u32(0).u32(0).raw(12).bytes(),
      B().u32(3).u32(0).u32(0).u32(0).u32(8).u32(1).u32(1024).raw(10).bytes(),
      B().v3_head().u8(0).u8(1).u32(15).raw(40).bytes(),
      B().v3_head().u8(2).u32(1024).raw(3).bytes(),
      B().v3_head().u8(2).u32(0).u32(16).u32(4096).raw(3).bytes(),
  };
  for (const Bytes& in : inputs) {
    std::size_t largest;
    // The inner block ends the probe before the expectations run, so memory used by the test's own
    // messages is not measured. The maximum has to be read while the probe still exists.
    bool ok;
    {
      alloc_probe::Scope probe;
      ok = decode_tx(in).has_value();
      largest = probe.max();
    }
    EXPECT_FALSE(ok);
    // Without this check, a probe that recorded nothing would satisfy the upper bound below.
    EXPECT_GT(largest, 0u) << "the probe saw no allocation";
    // The first input is 48 bytes, which allows 608. Reserving room for its 2000 declared
    // outpoints at 36 bytes each would take 72,000 and fail.
    EXPECT_LE(largest, 2 * in.size() + 512) << hex::encode(in).substr(0, 40);
  }
}

TEST(TransactionDecoder, LeavesTrailingBytesToTheCaller) {
  Bytes b = sample_v2().encode();
  b.push_back(0);
  codec::Reader r(b);
  EXPECT_TRUE(Transaction::decode(r));
  EXPECT_EQ(r.remaining(), 1u);
  EXPECT_FALSE(decode_tx(b));
}

// ---- coin view

TEST(CoinViewTest, GetAddSpendAndMarks) {
  CoinView v;
  OutPoint op{fill(1), 0};
  Coin c{TxOutput{5, fill(2), OutputKind::Payment{}}, 3, false};
  EXPECT_FALSE(v.get(op));
  EXPECT_EQ(v.find(op), nullptr);
  v.add(op, c);
  EXPECT_EQ(v.get(op), c);
  ASSERT_NE(v.find(op), nullptr);
  EXPECT_EQ(*v.find(op), c);
  v.mark_spent(op);
  EXPECT_FALSE(v.get(op));
  EXPECT_EQ(v.find(op), nullptr);  // a spent mark holds no coin
  // A spent mark is still an entry and counts towards the size, although get and find report no
  // coin for it.
  EXPECT_EQ(v.size(), 1u);
  EXPECT_FALSE(v.spend(op));  // a spent mark yields no coin, and is removed
  EXPECT_EQ(v.size(), 0u);
  v.add(op, c);
  EXPECT_EQ(v.spend(op), c);
  EXPECT_FALSE(v.get(op));
}

// exchange and take hand back the entry they replace or remove, telling no
// entry apart from a spent mark.
TEST(CoinViewTest, ExchangeAndTakeReturnThePreviousEntry) {
  CoinView v;
  const OutPoint op{fill(1), 0};
  const Coin c{TxOutput{5, fill(2), OutputKind::Payment{}}, 3, false};
  const Coin d{TxOutput{6, fill(3), OutputKind::Payment{}}, 4, true};
  EXPECT_EQ(v.exchange(op, c), std::nullopt);
  EXPECT_EQ(v.get(op), c);
  EXPECT_EQ(v.exchange(op, d), std::optional<CoinView::Entry>(c));
  EXPECT_EQ(v.get(op), d);
  v.mark_spent(op);
  // The wrapping in an outer optional matters: nullopt means there was no entry, while an outer
  // optional holding an empty Entry means there was a spent mark.
  EXPECT_EQ(v.exchange(op, c), std::optional<CoinView::Entry>(CoinView::Entry{}));
  EXPECT_EQ(v.get(op), c);

  EXPECT_EQ(v.take(op), std::optional<CoinView::Entry>(c));
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.take(op), std::nullopt);
  v.mark_spent(op);
  EXPECT_EQ(v.take(op), std::optional<CoinView::Entry>(CoinView::Entry{}));
  EXPECT_EQ(v.size(), 0u);
}

TEST(CoinViewTest, UndoBlockRestoresThePreviousCoinSet) {
  // Before: coins A and B. The block spends A in tx1, creates two outputs,
  // and tx2 spends tx1's first output and creates one more.
  OutPoint a{fill(0xa), 0}, b{fill(0xb), 1};
  Coin ca{TxOutput{10, fill(1), OutputKind::Payment{}}, 1, false};
  Coin cb{TxOutput{20, fill(2), OutputKind::Payment{}}, 2, true};
  CoinView before;
  before.add(a, ca);
  before.add(b, cb);

  Transaction tx1 = sample_v2();
  tx1.inputs[0].prevout = a;
  tx1.outputs.push_back(TxOutput{4, fill(3), OutputKind::Payment{}});
  Transaction tx2 = sample_v2();
  // Read the txid only once tx1 is complete, since its prevout and outputs are part of the hashed
  // bytes.
  tx2.inputs[0].prevout = OutPoint{tx1.txid(), 0};
  const std::vector<Transaction> block = {tx1, tx2};

  CoinView after = before;
  // Holds the spent coins in block order, transaction by transaction and input by input, as
  // undo_block receives them.
  std::vector<std::pair<OutPoint, Coin>> spent;
  for (const Transaction& tx : block) {
    // Inputs are spent before the same transaction's outputs are added, and tx2 relies on tx1's
    // outputs being there already. The dereference needs a coin to be present for each prevout.
    // Amounts need not balance: tx1 spends 10 and creates 54.
    for (const TxInput& in : tx.inputs) spent.emplace_back(in.prevout, *after.spend(in.prevout));
    for (std::uint32_t i = 0; i < tx.outputs.size(); ++i)
      after.add(OutPoint{tx.txid(), i}, Coin{tx.outputs[i], 5, false});
  }
  ASSERT_EQ(after.size(), 3u);  // B, tx1:1, tx2:0

  CoinView undo;
  CoinView::undo_block(block, spent, undo);
  // Created and spent inside the block: ends as a spent mark.
  auto it = undo.entries().find(OutPoint{tx1.txid(), 0});
  // Tx1's first output is also in the spent list, so restoring every spent coin without regard to
  // where it was created would bring back a coin that did not exist before the block.
  ASSERT_NE(it, undo.entries().end());
  EXPECT_FALSE(it->second);
  after.apply(undo);
  // The starting set holds no spent marks, so equality requires apply to erase the marked
  // outpoints from after, not to store the marks there.
  EXPECT_EQ(after.entries(), before.entries());
}

}  // namespace
}  // namespace solvenby
