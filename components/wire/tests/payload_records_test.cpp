/*
 * Pins the byte layout, the sizes and the error values of the payload records, along with the
 * limits their decoders enforce. A typical test builds a record, encodes it into a codec::Writer,
 * decodes the bytes with codec::decode_whole and compares the result with the original. The
 * failure tests cut, alter or hand-build the bytes and compare the exact DecodeError, so a refusal
 * for the wrong reason also fails the test. The tests share no mutable state, only small builders
 * such as filled and encode_of.
 */
#include "wire/payload_records.h"

#include <gtest/gtest.h>

#include "common/hex.h"

namespace solvenby {
namespace {

Hash256 filled(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// Works for any T with a member encode(codec::Writer&). TxEntry is also encoded below through an
// overload that returns the bytes itself.
template <class T>
Bytes encode_of(const T& v) {
  codec::Writer w;
  v.encode(w);
  return w.take();
}

TEST(PeerAddress, Ipv4EncodesMappedWithBigEndianPort) {
  PeerAddress a;
  a.ip = PeerAddress::Ipv4{192, 0, 2, 1};
  a.port = 19333;
  a.time = 5;
  Bytes enc = encode_of(a);
  EXPECT_EQ(hex::encode(enc), "00000000000000000000ffffc00002014b850500000000000000");
  auto back = codec::decode_whole(enc, PeerAddress::decode);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->is_ipv4());
  EXPECT_EQ(*back, a);
}

TEST(PeerAddress, OnlyTheExactMappedPrefixBecomesIpv4) {
  struct Case {
    const char* addr_hex;
    bool v4;
  } cases[] = {
      {"00000000000000000000ffff7f000001", true},
      {"00000000000000000000ff007f000001", false},  // byte 11 is not 0xFF
      {"00000000000000000001ffff7f000001", false},  // a non-zero byte among the first ten
      {"20010db8000000000000000000000001", false},
  };
  for (const Case& c : cases) {
    // Each 16-byte address is completed with port 0050, which is 80, and eight zero bytes of time.
    Bytes enc = *hex::decode(std::string(c.addr_hex) + "00500000000000000000");
    auto a = codec::decode_whole(enc, PeerAddress::decode);
    ASSERT_TRUE(a) << c.addr_hex;
    EXPECT_EQ(a->is_ipv4(), c.v4) << c.addr_hex;
    EXPECT_EQ(a->port, 80);
    EXPECT_EQ(encode_of(*a), enc) << "an IPv6 address is sent as its 16 bytes";
  }
}

TEST(StatusReply, TrailingPairIsReadOnlyWhenBytesRemain) {
  StatusReply s;
  s.tip = filled(7);
  s.height = 10;
  s.amount_a = 1;
  s.amount_b = 2;
  s.yield_bps = 300;
  s.total_stake = 9;
  s.rewards_live = true;
  // extra is still empty here, so the encoding ends after the 73-byte base form.
  Bytes base = encode_of(s);
  ASSERT_EQ(base.size(), 73u);
  auto plain = codec::decode_whole(base, StatusReply::decode);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->extra);
  EXPECT_EQ(*plain, s);

  s.extra = StatusAmounts{50, 40};
  // The pair adds 16 bytes: 73 + 16 = 89.
  Bytes full = encode_of(s);
  ASSERT_EQ(full.size(), 89u);
  auto with_pair = codec::decode_whole(full, StatusReply::decode);
  ASSERT_TRUE(with_pair);
  EXPECT_EQ(*with_pair, s);

  // A length of 73 is a complete reply without the pair, so the cuts start at 74. Having 1 to 15
  // bytes of the pair must be an error and must not pass as an absent pair.
  for (std::size_t cut = 74; cut < 89; ++cut) {
    auto r = codec::decode_whole(ByteView(full).first(cut), StatusReply::decode);
    ASSERT_FALSE(r) << cut;
    EXPECT_EQ(r.error(), DecodeError::unexpected_end()) << cut;
  }
  Bytes bad_flag = base;
  // Offset 72 is the last byte of the base form and holds the flag. A value of 2 is refused, not
  // read as true.
  bad_flag[72] = 2;
  EXPECT_EQ(codec::decode_whole(bad_flag, StatusReply::decode).error(),
            DecodeError::invalid("flag"));
}

// n goes into the position, the spent outpoint and the index, so entries built from different n
// compare unequal and a swapped order shows up in a list comparison.
TxEntry sample_entry(std::uint8_t n) {
  TxEntry e;
  e.position = 1000 + n;
  e.tx.version = 2;
  e.tx.inputs.push_back(TxInput{OutPoint{filled(n), 1}, {}});
  e.tx.outputs.push_back(TxOutput{5000, filled(0x33), OutputKind::Payment{}});
  e.tx.lock_time = 7;
  e.index = n;
  e.branch = {filled(1), filled(2), filled(3)};
  return e;
}

TEST(TxEntry, RoundTripsAndSizesAddUp) {
  std::vector<TxEntry> entries{sample_entry(1), sample_entry(2)};
  codec::Writer w;
  wire::write_tx_entries(w, entries);
  // decode_whole calls its decoder with the reader alone, so the lambda supplies the cap.
  auto back = codec::decode_whole(w.bytes(), [](codec::Reader& r) {
    return codec::read_list_tx_entries(r, wire_limits::kMaxTxEntries);
  });
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, entries);
  // tx_entries_size leaves out the four-byte count that write_tx_entries puts in front of the
  // entries.
  EXPECT_EQ(wire::tx_entries_size(entries), w.size() - 4);
  EXPECT_EQ(wire::tx_entries_size(entries),
            entries[0].encode().size() + entries[1].encode().size());
}

TEST(TxEntry, BranchAboveThirtyTwoIsRefused) {
  TxEntry e = sample_entry(1);
  // The encoder writes 33 hashes without complaint; the limit of 32 is applied when decoding.
  e.branch.assign(33, filled(9));
  auto r = codec::decode_whole(e.encode(), TxEntry::decode);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), DecodeError::too_long(33, 32));
}

// A count above the cap fails before any element; a count within the cap
// that the input cannot hold fails at the end of input, without reserving
// for the announced count.
TEST(ListReaders, CountsAreCheckedBeforeElements) {
  struct Case {
    const char* name;
    std::uint32_t cap;
    // The readers return lists of different element types. Reducing each result to its size gives
    // them one signature, and a lambda without captures converts to this plain function pointer.
    Decoded<std::size_t> (*read)(codec::Reader&, std::uint32_t);
  };
#define READER(fn)                                                  \
  [](codec::Reader& r, std::uint32_t cap) -> Decoded<std::size_t> { \
    auto res = codec::fn(r, cap);                                   \
    if (!res) return fail(res.error());                             \
    return res->size();                                             \
  }
  const Case cases[] = {
      {"hash_list", 64, READER(read_hash_list)},
      {"hash32", 500, READER(read_list_hash32)},
      {"extensions", 500, READER(read_list_extensions)},
      {"tx_entries", 31'250, READER(read_list_tx_entries)},
      {"id_u64", 8192, READER(read_list_id_u64)},
      {"attestations", 64, READER(read_list_attestations)},
      {"evidence", 4, READER(read_list_evidence)},
      {"headers", 2000, READER(read_list_headers)},
      {"headers_with_proof", 2000, READER(read_list_headers_with_proof)},
      {"headers_with_proof_hash", 2000, READER(read_list_headers_with_proof_hash)},
      {"relay_refs", 64, READER(read_list_relay_refs)},
      {"relay_envelopes", 500, READER(read_list_relay_envelopes)},
      {"peer_addresses", 1000, READER(read_list_peer_addresses)},
  };
#undef READER
  for (const Case& c : cases) {
    codec::Writer over;
    // The input holds nothing but the count. A reader that tried an element first would report
    // unexpected_end, so too_long shows that the cap is tested before that.
    codec::write_u32(over, c.cap + 1);
    codec::Reader r1(over.bytes());
    auto a = c.read(r1, c.cap);
    ASSERT_FALSE(a) << c.name;
    EXPECT_EQ(a.error(), DecodeError::too_long(c.cap + 1, c.cap)) << c.name;
    EXPECT_TRUE(r1.at_end()) << c.name;

    codec::Writer short_input;
    // A count equal to the cap is allowed, so the error has to come from the absent elements and
    // not from the limit.
    codec::write_u32(short_input, c.cap);
    codec::Reader r2(short_input.bytes());
    auto b = c.read(r2, c.cap);
    ASSERT_FALSE(b) << c.name;
    EXPECT_EQ(b.error(), DecodeError::unexpected_end()) << c.name;

    codec::Writer empty;
    codec::write_u32(empty, 0);
    codec::Reader r3(empty.bytes());
    auto e = c.read(r3, c.cap);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(*e, 0u) << c.name;
  }
}

TEST(ListReaders, FixedArraysNeedTheirWholeLength) {
  // 47 bytes are one short for read_array48, while read_array33 succeeds and leaves 47 - 33 = 14.
  Bytes b(47, 0xAB);
  codec::Reader r(b);
  EXPECT_EQ(codec::read_array48(r).error(), DecodeError::unexpected_end());
  codec::Reader r33(b);
  auto k = codec::read_array33(r33);
  ASSERT_TRUE(k);
  EXPECT_EQ(r33.remaining(), 14u);
  Bytes sig(64, 1);
  codec::Reader r64(sig);
  EXPECT_TRUE(codec::read_array64(r64));
  EXPECT_TRUE(r64.at_end());
}

TEST(FfgListsPage, ListsShareOneBudget) {
  FfgValidator v;
  Bytes one = encode_of(v);
  codec::Writer w;
  codec::write_u32(w, wire_limits::kFfgPageBudget);
  // The first list alone uses up the whole page budget.
  for (std::uint32_t i = 0; i < wire_limits::kFfgPageBudget; ++i) codec::write_raw(w, one);
  Bytes validators_full = w.bytes();

  // Four zero counts complete the page: an empty list costs nothing, even with no budget left.
  codec::Writer ok = w;
  for (int i = 0; i < 4; ++i) codec::write_u32(ok, 0);
  auto page = codec::decode_whole(ok.bytes(), FfgListsPage::decode);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->validators.size(), wire_limits::kFfgPageBudget);

  // One entry in any later list is over the budget.
  for (int list = 1; list < 5; ++list) {
    codec::Writer bad(validators_full.size() + 64);
    codec::write_raw(bad, validators_full);
    // The list with count 1 gets no entry bytes. The decoder must stop at the count, with 1
    // announced and 0 left, before it looks for the entry.
    for (int i = 1; i < 5; ++i) codec::write_u32(bad, i == list ? 1 : 0);
    auto r = codec::decode_whole(bad.bytes(), FfgListsPage::decode);
    ASSERT_FALSE(r) << list;
    EXPECT_EQ(r.error(), DecodeError::too_long(1, 0)) << list;
  }
}

TEST(DelegationPage, ListsShareOneBudget) {
  PendingDelegationEntry pending;
  Bytes one = encode_of(pending.record);
  // Builds a page by hand: an empty first list, then pending entries as outpoint plus record, then
  // tombs as key plus number. The record is encoded once, outside the lambda, and its bytes are
  // repeated.
  auto page = [&](std::uint32_t pending_count, std::uint32_t tombs) {
    codec::Writer w;
    codec::write_u32(w, 0);
    codec::write_u32(w, pending_count);
    for (std::uint32_t i = 0; i < pending_count; ++i) {
      pending.outpoint.encode(w);
      codec::write_raw(w, one);
    }
    codec::write_u32(w, tombs);
    for (std::uint32_t i = 0; i < tombs; ++i) {
      codec::write_raw(w, PublicKey{});
      codec::write_u32(w, i);
    }
    return w.take();
  };
  auto full =
      codec::decode_whole(page(wire_limits::kDelegationPageBudget, 0), DelegationPage::decode);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pending.size(), wire_limits::kDelegationPageBudget);
  EXPECT_EQ(codec::decode_whole(page(wire_limits::kDelegationPageBudget, 1), DelegationPage::decode)
                .error(),
            DecodeError::too_long(1, 0));
  // The limit reported is what the earlier lists left over: 27'027 - 27'000 = 27, so 28 tombs are
  // refused and 27 fit exactly.
  EXPECT_EQ(codec::decode_whole(page(27'000, 28), DelegationPage::decode).error(),
            DecodeError::too_long(28, 27));
  EXPECT_TRUE(codec::decode_whole(page(27'000, 27), DelegationPage::decode));

  codec::Writer over;
  // This count belongs to the first list, which can exceed the budget on its own.
  codec::write_u32(over, wire_limits::kDelegationPageBudget + 1);
  EXPECT_EQ(codec::decode_whole(over.bytes(), DelegationPage::decode).error(),
            DecodeError::too_long(27'028, 27'027));
}

TEST(FfgListsPage, RoundTrips) {
  FfgListsPage p;
  p.validators.resize(2);
  p.stakes.resize(1);
  p.unbonding.resize(3);
  p.proven_keys.resize(1);
  FinalityKey k{};
  k.fill(0x5A);
  // Two equal keys must both survive, as decoding neither merges nor refuses duplicates.
  p.banned_keys = {k, k};
  auto back = codec::decode_whole(encode_of(p), FfgListsPage::decode);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, p);
}

TEST(Accumulators, RelayItemsCountOnlyEnvelopeBytes) {
  std::vector<RelayEnvelope> items(3);
  items[0].envelope.assign(10, 1);
  items[1].envelope.assign(0, 1);
  items[2].envelope.assign(21'504, 1);
  // The largest sequence must not affect the sum, which is 10 + 0 + 21'504 = 21'514.
  items[2].sequence = ~0ull;
  EXPECT_EQ(wire::items_size(items), 21'514u);
  EXPECT_EQ(wire::tx_entries_size({}), 0u);
}

TEST(HeaderConversions, KeepOrderAndZeroTheProofHash) {
  std::vector<HeaderWithProofHash> with(3);
  for (std::size_t i = 0; i < with.size(); ++i) {
    // Distinct nonces make a change of order visible, and the non-zero proof hashes ensure that
    // the zeros checked later were not simply carried over from the input.
    with[i].header.nonce = i + 1;
    with[i].proof_hash = filled(static_cast<std::uint8_t>(0x10 + i));
  }
  std::vector<BlockHeader> plain = wire::strip_header_proofs(with);
  ASSERT_EQ(plain.size(), 3u);
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain[i], with[i].header);
  std::vector<HeaderWithProofHash> zeroed = wire::headers_with_zero_proof_hash(plain);
  ASSERT_EQ(zeroed.size(), 3u);
  for (std::size_t i = 0; i < zeroed.size(); ++i) {
    EXPECT_EQ(zeroed[i].header, with[i].header);
    EXPECT_TRUE(zeroed[i].proof_hash.is_zero());
  }

  codec::Writer w;
  wire::write_headers(w, plain);
  // Both writers put a four-byte count before records of fixed size.
  EXPECT_EQ(w.size(), 4 + 3 * BlockHeader::kSize);
  codec::Writer wh;
  wire::write_headers_with_proof_hash(wh, with);
  EXPECT_EQ(wh.size(), 4 + 3 * HeaderWithProofHash::kSize);
}

}  // namespace
}  // namespace solvenby
