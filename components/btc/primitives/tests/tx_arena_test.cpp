/*
 * Checks that compact block storage shows the same transactions as the full type. The small
 * builders at the top supply transactions with a witness, without one, and as a coinbase. The
 * tests first compare the shape reader with the full reader, then fill a TxArenaBuilder, call
 * finish() for the handles, and compare each handle with its source. They also cover lifetime and
 * sharing: handles are used after the builder is gone, after their siblings are dropped, and from
 * several threads at once.
 */
#include "btc/primitives/tx_arena.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/hex.h"

namespace solvenby::btc {
namespace {

// The tag goes into the previous txids and the first witness item, so transactions with different
// tags can be told apart. The two inputs are opposites: the first has a witness and an empty
// script, the second a script and no witness. The first output has an empty script, which checks
// that zero-length views are handled.
Transaction witness_tx(std::uint8_t tag, std::size_t outputs) {
  Transaction tx;
  for (std::uint8_t i = 0; i < 2; ++i) {
    TxIn in;
    in.prevout.txid.bytes.fill(static_cast<std::uint8_t>(tag + i));
    in.prevout.vout = i;
    in.script_sig = i == 1 ? Bytes{0x51} : Bytes{};
    in.witness = i == 0 ? std::vector<Bytes>{Bytes(71, tag), Bytes(33, 2)} : std::vector<Bytes>{};
    tx.inputs.push_back(in);
  }
  for (std::size_t o = 0; o < outputs; ++o)
    tx.outputs.push_back(
        {1000 * (o + 1), o == 0 ? Bytes{} : Bytes(22, static_cast<std::uint8_t>(o))});
  tx.lock_time = 7;
  return tx;
}

// With the witnesses cleared, serialize() leaves out the marker and flag, which gives the older
// layout.
Transaction legacy_tx() {
  Transaction tx = witness_tx(9, 1);
  for (TxIn& in : tx.inputs) in.witness.clear();
  return tx;
}

// A coinbase is recognised by a single input whose outpoint is null: zero txid and vout
// 0xffffffff.
Transaction coinbase_tx() {
  Transaction tx;
  TxIn in;
  in.prevout.vout = 0xffffffff;
  in.script_sig = {0x01, 0x02};
  tx.inputs = {in};
  tx.outputs = {{50, Bytes{0x51}}};
  return tx;
}

// What a handle shows must be what the full transaction holds.
void expect_shape_of(const TxRef& ref, const Transaction& tx) {
  // The sizes must agree first, because the loops index the handle by the transaction's counts. A
  // failed ASSERT leaves this helper but not the test that called it.
  ASSERT_EQ(ref.prevouts().size(), tx.inputs.size());
  for (std::size_t i = 0; i < tx.inputs.size(); ++i)
    EXPECT_EQ(ref.prevouts()[i], tx.inputs[i].prevout);
  ASSERT_EQ(ref.outputs().size(), tx.outputs.size());
  for (std::size_t i = 0; i < tx.outputs.size(); ++i) {
    EXPECT_EQ(ref.outputs()[i].value, tx.outputs[i].value);
    // The handle's script is a view into shared storage, so it is copied into Bytes to compare
    // contents.
    EXPECT_EQ(Bytes(ref.outputs()[i].script.begin(), ref.outputs()[i].script.end()),
              tx.outputs[i].script);
  }
  EXPECT_EQ(ref.is_coinbase(), tx.is_coinbase());
}

// The shape reader and the full reader take the same bytes the same way:
// the same refusals, ids and bytes consumed, whatever follows.
TEST(TxShape, ReadsAndRefusesAsTheFullReader) {
  const Bytes good = witness_tx(1, 3).serialize();
  // Offsets count from the version: 5 is the flag and 6 the input count. Setting byte 6 to fd
  // makes the next two bytes, 01 01, the count: 257 inputs of at least 41 bytes need 10537 bytes,
  // far more than are there.
  auto changed = [&](std::size_t at, std::uint8_t to) {
    Bytes b = good;
    b[at] = to;
    return b;
  };
  struct Case {
    const char* what;
    Bytes raw;
  };
  const std::vector<Case> cases = {
      {"witness", good},
      {"witness, bytes after",
       [&] {
         Bytes b = good;
         b.insert(b.end(), {0x00, 0x01, 0x99});
         return b;
       }()},
      {"legacy", legacy_tx().serialize()},
      {"coinbase", coinbase_tx().serialize()},
      {"empty", {}},
      {"lock time cut", Bytes(good.begin(), good.end() - 1)},
      {"unknown flag", changed(5, 0x02)},
      {"input count beyond the input", changed(6, 0xfd)},
      {"marked, no witness at all", *hex::decode("020000000001"
                                                 "01" +
                                                 std::string(72, '0') +
                                                 "00ffffffff"
                                                 "00"
                                                 "00"
                                                 "00000000")},
      {"non-canonical length", *hex::decode("02000000"
                                            "01" +
                                            std::string(72, '0') +
                                            "fd0100ffffffff"
                                            "00"
                                            "00000000")},
  };
  // Counts the elements it is told about and ignores the announced totals, so the comparison rests
  // on the calls really made.
  struct Count final : TxShapeVisitor {
    std::size_t prevouts_seen = 0, outputs_seen = 0;
    void inputs(std::size_t) override {}
    void prevout(const OutPoint&) override { ++prevouts_seen; }
    void outputs(std::size_t) override {}
    void output(std::uint64_t, ByteView) override { ++outputs_seen; }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two readers start on the same bytes, so their end positions can be compared directly.
    codec::Reader full_reader(c.raw), shape_reader(c.raw);
    Hash256 full_id, shape_id;
    Count count;
    const Decoded<Transaction> full = Transaction::read_with_txid(full_reader, full_id);
    const Decoded<void> shape = read_tx_shape(shape_reader, shape_id, count);
    ASSERT_EQ(full.has_value(), shape.has_value());
    // A refused read sets no id, so for these cases the shared refusal is the whole check.
    if (!full) continue;
    EXPECT_EQ(shape_id, full_id);
    EXPECT_EQ(shape_id, full->txid());
    EXPECT_EQ(shape_reader.position(), full_reader.position());
    EXPECT_EQ(count.prevouts_seen, full->inputs.size());
    EXPECT_EQ(count.outputs_seen, full->outputs.size());
  }
}

// A block of read and added transactions: each handle shows its own
// transaction, a refused read in between leaves nothing behind, and the
// handles outlive the builder and each other.
TEST(TxArena, HandlesShowTheirTransactions) {
  const std::vector<Transaction> txs = {witness_tx(1, 3), legacy_tx(), coinbase_tx(),
                                        witness_tx(5, 1)};
  // Declared outside the builder's scope, so the handles are used after the builder has been
  // destroyed.
  std::vector<TxRef> refs;
  {
    TxArenaBuilder b;
    for (std::size_t i = 0; i < txs.size(); ++i) {
      // The last transaction enters through add() as a full object, the others through read() as
      // bytes. Both ways must give equal handles in one block.
      if (i == 3) {
        b.add(txs[i]);
        continue;
      }
      Bytes raw = txs[i].serialize();
      if (i == 1) {
        // A transaction refused half-way, read before the next one.
        Bytes cut = witness_tx(7, 2).serialize();
        // Removing three bytes leaves one byte of lock time. The reader has then already passed
        // the inputs and outputs, so the builder must take back what it stored for them.
        cut.resize(cut.size() - 3);
        codec::Reader bad(cut);
        EXPECT_FALSE(b.read(bad));
      }
      raw.push_back(0xee);  // left unread
      codec::Reader r(raw);
      const Decoded<Hash256> id = b.read(r);
      ASSERT_TRUE(id);
      EXPECT_EQ(*id, txs[i].txid());
      EXPECT_EQ(r.remaining(), 1u);
    }
    // Four, as the refused read is not counted.
    EXPECT_EQ(b.size(), txs.size());
    refs = b.finish();
  }
  ASSERT_EQ(refs.size(), txs.size());
  for (std::size_t i = 0; i < txs.size(); ++i) {
    SCOPED_TRACE(i);
    expect_shape_of(refs[i], txs[i]);
    EXPECT_EQ(*refs[i], txs[i]);
    // Asking twice gives the same address, so the full transaction is kept after its first use and
    // not built anew.
    EXPECT_EQ(refs[i].shared().get(), &*refs[i]);  // made once
  }
  // The block's outputs: every transaction's in turn, none of the refused
  // one's.
  std::vector<std::pair<std::uint64_t, Bytes>> all, expected;
  // One handle can list the outputs of the whole block: 3 + 1 + 1 + 1 = 6 here. The two outputs of
  // the refused transaction would show up as extra entries.
  for (const TxOutView& o : refs[2].block_outputs())
    all.emplace_back(o.value, Bytes(o.script.begin(), o.script.end()));
  for (const Transaction& tx : txs)
    for (const TxOut& o : tx.outputs) expected.emplace_back(o.value, o.script);
  EXPECT_EQ(all, expected);
  // A copied handle must keep the block's storage alive alone once the others are cleared.
  const TxRef last = refs.back();
  refs.clear();
  EXPECT_EQ(*last, txs.back());
  expect_shape_of(last, txs.back());
}

// Readers sharing a block find one full transaction, made once.
TEST(TxArena, FullTransactionIsMadeOnceForAllThreads) {
  const Transaction tx = witness_tx(3, 2);
  const Bytes raw = tx.serialize();
  TxArenaBuilder b;
  codec::Reader r(raw);
  ASSERT_TRUE(b.read(r));
  const TxRef ref = b.finish().front();
  // One slot per thread: each writes its own element, so the vector needs no lock.
  std::vector<const Transaction*> seen(4);
  {
    // The inner scope matters: std::jthread joins in its destructor, so all slots are written
    // before they are compared below. The index is captured by value because the loop goes on
    // changing it.
    std::vector<std::jthread> readers;
    for (std::size_t i = 0; i < seen.size(); ++i) readers.emplace_back([&, i] { seen[i] = &*ref; });
  }
  for (const Transaction* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(*seen[0], tx);
}

}  // namespace
}  // namespace solvenby::btc
