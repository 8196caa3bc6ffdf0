/*
 * Pins down the byte layout, hashes, signature rules, transaction checks and stake limits of
 * delegation records. Small builders make valid sample records, and the tests compare them with
 * fixed outside values or change one thing at a time and expect a particular error. The fixed hex
 * strings, hashes and signatures all depend on sample_node, sample_item, kMagic and kFirstInput,
 * so a change to one of these means recomputing them. Signer supplies fresh keys and signatures
 * where no fixed value is needed.
 */
#include "consensus/stake/delegation_records.h"

#include <gtest/gtest.h>
#include <secp256k1.h>

#include <string>

#include "common/hex.h"
#include "consensus/testing/alloc_probe.h"

namespace solvenby {
namespace {

// Dereferences the decode result unchecked, so it is meant for valid hex literals only.
Bytes H(std::string_view s) {
  return *hex::decode(s);
}
template <std::size_t N>
std::array<std::uint8_t, N> A(std::string_view s) {
  // The decoded text must not be longer than N bytes, since the copy is bounded by the input. A
  // shorter text leaves zeros at the end.
  std::array<std::uint8_t, N> a{};
  Bytes b = H(s);
  std::copy(b.begin(), b.end(), a.begin());
  return a;
}
std::string rep(std::string_view two, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += two;
  return s;
}
Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

constexpr std::uint32_t kMagic = 0x54564C53;  // "SLVT"

// Signs with libsecp256k1 (which always gives a low S) for the rule tests.
struct Signer {
  // The struct owns this context and frees it in its destructor, so a Signer must not be copied:
  // two copies would destroy the same context.
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  ~Signer() { secp256k1_context_destroy(ctx); }

  static std::array<std::uint8_t, 32> secret(std::uint8_t n) {
    std::array<std::uint8_t, 32> s{};
    // A secret key must be nonzero and below the group order, which starts with 0xff bytes. A
    // leading 0x42 meets both for every n, and the last byte makes the keys differ.
    s[0] = 0x42;
    s[31] = n;
    return s;
  }
  PublicKey key(std::uint8_t n) const {
    secp256k1_pubkey pk;
    auto s = secret(n);
    EXPECT_TRUE(secp256k1_ec_pubkey_create(ctx, &pk, s.data()));
    PublicKey out;
    // The length goes in as the room available and comes back as the bytes written; the compressed
    // form needs 33.
    std::size_t len = out.size();
    secp256k1_ec_pubkey_serialize(ctx, out.data(), &len, &pk, SECP256K1_EC_COMPRESSED);
    return out;
  }
  CompactSignature sign(std::uint8_t n, const Hash256& hash) const {
    secp256k1_ecdsa_signature sig;
    auto s = secret(n);
    // With no nonce function given, the library derives the nonce from the key and the hash, so
    // the same inputs give the same signature on each run.
    EXPECT_TRUE(secp256k1_ecdsa_sign(ctx, &sig, hash.data(), s.data(), nullptr, nullptr));
    CompactSignature out;
    secp256k1_ecdsa_signature_serialize_compact(ctx, out.data(), &sig);
    return out;
  }
};

// The record and hashes below were built independently with Python's struct,
// hashlib and the cryptography package (key 0x1234...cdef, repeated).
const PublicKey kPyKey =
    A<33>("02bb50e2d89a4ed70663d080659fe0ad4b9bc3e06c17a227433966cb59ceee020d");
// The outpoint that record hashes are bound to; tx_with spends the same one, so records and
// transactions agree on the first input.
const OutPoint kFirstInput{fill(0x01), 3};

NodeRecord sample_node() {
  NodeRecord n;
  n.action = NodeAction::Register;
  n.node_key = kPyKey;
  n.sequence = 1;
  n.expiry = 500;
  n.reward_lock = fill(0x33);
  n.commission = 250;
  n.extra_term = 9;
  n.name = to_bytes("alpha");
  return n;
}
// One row per field: action, key, sequence, expiry, reward lock, commission, extra term, name
// length, name. Integers are little-endian, so an expiry of 500 is f4010000 and a commission of
// 250 is fa00. The fields before the name length take 1 + 33 + 4 + 4 + 32 + 2 + 4 = 80 bytes, the
// whole body 89.
constexpr const char* kNodeBodyHex =
    "00"
    "02bb50e2d89a4ed70663d080659fe0ad4b9bc3e06c17a227433966cb59ceee020d"
    "01000000"
    "f4010000"
    "3333333333333333333333333333333333333333333333333333333333333333"
    "fa00"
    "09000000"
    "05000000"
    "616c706861";

DelegationItem sample_item() {
  return DelegationItem{OutPoint{fill(0x02), 1}, kPyKey, 7, 1000, {}};
}

template <class T>
Decoded<T> decode_all(ByteView b) {
  return codec::decode_whole(b, [](codec::Reader& r) { return T::decode(r); });
}
Decoded<std::vector<DelegationItem>> decode_list(ByteView b) {
  // Reads through the codec's list function, so the result is the bare vector of items and not a
  // DelegationList.
  return codec::decode_whole(b,
                             [](codec::Reader& r) { return codec::read_list_delegation_items(r); });
}

TEST(DelegationEncoding, RecordsMatchTheirLayoutAndRoundTrip) {
  NodeRecord n = sample_node();
  n.signature.fill(0x77);
  EXPECT_EQ(hex::encode(n.encode_body()), kNodeBodyHex);
  // The full encoding is the body followed by the signature, with no length in between.
  EXPECT_EQ(hex::encode(n.encode()), std::string(kNodeBodyHex) + hex::encode(n.signature));
  EXPECT_EQ(decode_all<NodeRecord>(n.encode()), n);

  DelegationItem d = sample_item();
  d.signature.fill(0x66);
  codec::Writer w;
  d.encode(w);
  EXPECT_EQ(w.size(), DelegationItem::kSize);
  EXPECT_EQ(hex::encode(w.view()), rep("02", 32) + "01000000" + hex::encode(kPyKey) + "07000000" +
                                       "e8030000" + std::string(128, '6'));
  DelegationList list{{d, d}};
  // Makes the two items differ, so a decoder that read one of them twice or swapped them would not
  // compare equal.
  list.items[1].stake.index = 2;
  Bytes lb = list.encode();
  // The list opens with its item count as a little-endian u32.
  EXPECT_EQ(hex::encode(ByteView(lb).first(4)), "02000000");
  EXPECT_EQ(decode_list(lb), list.items);
}

TEST(DelegationEncoding, DecodingErrorsAndCaps) {
  NodeRecord n = sample_node();
  Bytes bad_action = n.encode();
  bad_action[0] = 3;
  EXPECT_EQ(decode_all<NodeRecord>(bad_action).error(),
            DecodeError::invalid("unknown node record action"));

  // A declared name of 65 bytes, and a declared huge one, with nothing after.
  for (std::uint32_t len : {65u, 0xffffffffu}) {
    Bytes b = n.encode_body();
    // Cuts the body just before the name length, which is then written afresh with nothing behind
    // it.
    b.resize(80);
    codec::Writer w;
    w.put(b);
    codec::write_u32(w, len);
    alloc_probe::Scope probe;
    // The limit is checked before the remaining input: no name bytes follow, yet the error is
    // too_long and not unexpected_end. The allocation bound below shows that the declared length
    // is not used to reserve memory.
    EXPECT_EQ(decode_all<NodeRecord>(w.view()).error(), DecodeError::too_long(len, 64));
    EXPECT_LT(probe.max(), 1024u);
  }

  auto list_with_count = [](std::uint32_t c) {
    codec::Writer w;
    codec::write_u32(w, c);
    return w.take();
  };
  {
    alloc_probe::Scope probe;
    // Eight is refused on the count alone, while seven passes the limit and then fails for want of
    // items.
    EXPECT_EQ(decode_list(list_with_count(8)).error(), DecodeError::too_long(8, 7));
    EXPECT_EQ(decode_list(list_with_count(7)).error(), DecodeError::unexpected_end());
    EXPECT_LT(probe.max(), 1024u);
  }
  // Seven copies of one item decode without error, so repeated stakes are not the decoder's
  // concern; records_of_tx refuses them.
  DelegationList seven{std::vector<DelegationItem>(7, sample_item())};
  EXPECT_EQ(decode_list(seven.encode())->size(), 7u);

  Bytes full = sample_node().encode();
  // Covers each proper prefix, from the empty input to one byte short. None may decode, and none
  // may report another error, wherever in a field the cut falls.
  for (std::size_t k = 0; k < full.size(); ++k) {
    EXPECT_EQ(decode_all<NodeRecord>(ByteView(full).first(k)).error(),
              DecodeError::unexpected_end())
        << k;
  }
}

TEST(DelegationHashes, MatchIndependentComputation) {
  EXPECT_EQ(delegation::record_hash(sample_item(), kMagic, kFirstInput).hex(),
            "637503af4a80a52457ed48ea40138e88b7d1e0e168de8f0999f9765e826ba870");
  EXPECT_EQ(delegation::service_node_record_hash(sample_node(), kMagic, kFirstInput).hex(),
            "1c613e41a52fe5765cb17f52545a1a1d86204933cc6238a7fb3e222e2698b1cb");
  // The signature is not hashed; every other field and the binding are.
  NodeRecord signed_node = sample_node();
  // The signature has to stay out of the hash, because it is made over that hash and cannot exist
  // before it.
  signed_node.signature.fill(9);
  EXPECT_EQ(delegation::service_node_record_hash(signed_node, kMagic, kFirstInput),
            delegation::service_node_record_hash(sample_node(), kMagic, kFirstInput));
  OutPoint other_input = kFirstInput;
  other_input.index = 4;
  EXPECT_NE(delegation::record_hash(sample_item(), kMagic, other_input),
            delegation::record_hash(sample_item(), kMagic, kFirstInput));
  // The magic is part of the hash too, so a record signed under one value does not verify under
  // another.
  EXPECT_NE(delegation::record_hash(sample_item(), kMagic + 1, kFirstInput),
            delegation::record_hash(sample_item(), kMagic, kFirstInput));
}

TEST(DelegationSignatures, CompactLowSEcdsaOnly) {
  // Signatures made by Python's cryptography over the hashes above, with S
  // folded into the lower half, and the same signatures with S = n - S.
  const Hash256 item_hash =
      *hashes::parse_hash_hex("637503af4a80a52457ed48ea40138e88b7d1e0e168de8f0999f9765e826ba870");
  const Hash256 node_hash =
      *hashes::parse_hash_hex("1c613e41a52fe5765cb17f52545a1a1d86204933cc6238a7fb3e222e2698b1cb");
  // Each low and high pair shares its first 32 bytes, R, and differs only in S. Plain ECDSA
  // accepts both for the same message, so without the low-S rule anyone could turn one valid
  // signature into a second one without the key.
  auto item_low = A<64>(
      "be23f70269e5954b636c997aec439aaaa2f228334ea72d0276cc130b33f5e09d"
      "712827c8eb090e825bb4243b5bd604a9c84441aed8e097247f2a45cffc21fd19");
  auto item_high = A<64>(
      "be23f70269e5954b636c997aec439aaaa2f228334ea72d0276cc130b33f5e09d"
      "8ed7d83714f6f17da44bdbc4a429fb54f26a9b37d668091740a818bcd4144428");
  auto node_low = A<64>(
      "76205c15682894418f9df75fc5dac962bd8d8b73f3b578bea8914c6e6fafc3d9"
      "49c865fd6585cf1aa9c35d57fffd5a9291999cb71361ba0c122329c15d6e86e5");
  auto node_high = A<64>(
      "76205c15682894418f9df75fc5dac962bd8d8b73f3b578bea8914c6e6fafc3d9"
      "b6379a029a7a30e5563ca2a80002a56c2915402f9be6e62fadaf34cb72c7ba5c");

  EXPECT_TRUE(delegation::verify_record_signature(kPyKey, item_hash, item_low));
  EXPECT_TRUE(delegation::verify_record_signature(kPyKey, node_hash, node_low));
  EXPECT_FALSE(delegation::verify_record_signature(kPyKey, item_hash, item_high));
  EXPECT_FALSE(delegation::verify_record_signature(kPyKey, node_hash, node_high));
  // A genuine signature by the same key, but over the other record's hash.
  EXPECT_FALSE(delegation::verify_record_signature(kPyKey, node_hash, item_low));

  CompactSignature tampered = item_low;
  // Byte 40 lies in S, which fills bytes 32 to 63, so R stays intact and the signature still has a
  // plausible form.
  tampered[40] ^= 1;
  EXPECT_FALSE(delegation::verify_record_signature(kPyKey, item_hash, tampered));
  CompactSignature r_over_order = item_low;
  // An R of all 0xff bytes is above the group order and so not a valid scalar.
  std::fill(r_over_order.begin(), r_over_order.begin() + 32, 0xff);
  EXPECT_FALSE(delegation::verify_record_signature(kPyKey, item_hash, r_over_order));
  // Zero is not allowed for R or S either.
  EXPECT_FALSE(delegation::verify_record_signature(kPyKey, item_hash, CompactSignature{}));

  PublicKey odd = kPyKey;
  odd[0] = 0x03;  // the negated key
  EXPECT_FALSE(delegation::verify_record_signature(odd, item_hash, item_low));
  PublicKey uncompressed_prefix = kPyKey;
  // The prefix 0x04 announces the 65-byte uncompressed form, which 33 bytes cannot hold.
  uncompressed_prefix[0] = 0x04;
  EXPECT_FALSE(delegation::verify_record_signature(uncompressed_prefix, item_hash, item_low));
  // An all-zero key marks a withdrawal in a delegation item, but as a verifying key it must fail.
  EXPECT_FALSE(delegation::verify_record_signature(PublicKey{}, item_hash, item_low));
}

TEST(DelegationSignatures, ARecordSignedForOneTransactionFailsInAnother) {
  Signer s;
  DelegationItem d = sample_item();
  // The record names key 2 while key 1 signs and verifies: the signer is whatever key the caller
  // passes, not the node key inside the record.
  d.node_key = s.key(2);
  OutPoint other_input = kFirstInput;
  // One flipped bit in the first input's txid is enough to make the same record hash differently,
  // which stops a signed record from being replayed in another transaction.
  other_input.txid.bytes[5] ^= 1;
  CompactSignature sig = s.sign(1, delegation::record_hash(d, kMagic, kFirstInput));
  EXPECT_TRUE(delegation::verify_record_signature(
      s.key(1), delegation::record_hash(d, kMagic, kFirstInput), sig));
  EXPECT_FALSE(delegation::verify_record_signature(
      s.key(1), delegation::record_hash(d, kMagic, other_input), sig));
}

// --- records_of_tx ---

Transaction tx_with(std::vector<ExtensionEntry> ext, bool coinbase = false) {
  Transaction tx;
  tx.version = 3;
  // A coinbase is modelled by leaving out the inputs; nothing else in the transaction changes.
  if (!coinbase) tx.inputs.push_back(TxInput{kFirstInput, {}});
  tx.outputs.push_back(TxOutput{1, fill(0x05), OutputKind::Payment{}});
  tx.extensions = std::move(ext);
  return tx;
}

ExtensionEntry node_entry(const NodeRecord& n) {
  // Extension type 2 carries a node record, and type 3 below a delegation list.
  return ExtensionEntry{2, n.encode()};
}
ExtensionEntry list_entry(const std::vector<DelegationItem>& items) {
  return ExtensionEntry{3, DelegationList{items}.encode()};
}

// The signature is left unset, which is enough here because records_of_tx accepts records without
// a valid one.
DelegationItem item_for(std::uint8_t stake, const PublicKey& key) {
  DelegationItem d;
  d.stake = OutPoint{fill(stake), 0};
  d.node_key = key;
  d.sequence = 1;
  d.expiry = 100;
  return d;
}

// Checks which records records_of_tx accepts by form alone; signatures are not verified at this
// stage, so the accepted cases carry none.
TEST(DelegationRecordsOfTx, FormatChecks) {
  Signer s;
  const PublicKey k = s.key(1);
  auto node = [&](auto change) {
    NodeRecord n = sample_node();
    n.node_key = k;
    // The change runs after the valid key is set, so a case can replace the key as well as any
    // other field.
    change(n);
    return node_entry(n);
  };
  // Starts from a clean retirement, with reward lock, commission, extra term and name all emptied.
  // The change comes last and puts a single field back, so that field alone must cause the
  // refusal.
  auto retire = [&](auto change) {
    return node([&](NodeRecord& n) {
      n.action = NodeAction::Retire;
      n.reward_lock = Hash256{};
      n.commission = 0;
      n.extra_term = 0;
      n.name.clear();
      change(n);
    });
  };
  auto keep = [](NodeRecord&) {};
  PublicKey off_curve{};
  // The prefix is a valid one, so only the curve check can refuse this key.
  off_curve[0] = 0x02;
  off_curve[32] = 0x05;  // x = 5 has no point on secp256k1
  PublicKey prefix04 = k;
  prefix04[0] = 0x04;
  std::vector<DelegationItem> seven;
  // The stakes get txids filled with 0 to 6, all distinct, so the list is at its size limit
  // without breaking the rule on repeats.
  for (std::uint8_t i = 0; i < 7; ++i) seven.push_back(item_for(i, k));

  struct Case {
    const char* name;
    Transaction tx;
    std::optional<RecordError> want;  // nothing: accepted
  };
  // The coinbase rows fix the order of the checks: decoding first, then the coinbase test, then
  // the field rules. Undecodable bytes give Malformed even in a coinbase, whereas a commission of
  // 5,000 or an empty list, both of which decode, give InCoinbase there and Malformed would only
  // come later.
  const std::vector<Case> cases = {
      {"no records", tx_with({ExtensionEntry{5, H("00")}}), {}},
      {"register", tx_with({node(keep)}), {}},
      {"commission 1000", tx_with({node([](NodeRecord& n) { n.commission = 1000; })}), {}},
      {"commission 1001", tx_with({node([](NodeRecord& n) { n.commission = 1001; })}),
       RecordError::Malformed},
      {"key with 04 prefix", tx_with({node([&](NodeRecord& n) { n.node_key = prefix04; })}),
       RecordError::Malformed},
      {"key off the curve", tx_with({node([&](NodeRecord& n) { n.node_key = off_curve; })}),
       RecordError::Malformed},
      {"null node key", tx_with({node([](NodeRecord& n) { n.node_key = PublicKey{}; })}),
       RecordError::Malformed},
      {"unknown action",
       tx_with({ExtensionEntry{2,
                               [&] {
                                 // The action is the first byte of the encoding, so this spoils
                                 // nothing else.
                                 Bytes b = sample_node().encode();
                                 b[0] = 7;
                                 return b;
                               }()}}),
       RecordError::Malformed},
      {"bytes left over",
       tx_with({ExtensionEntry{2,
                               [&] {
                                 NodeRecord n = sample_node();
                                 Bytes b = n.encode();
                                 // The record itself is complete and valid; one trailing byte
                                 // alone makes it malformed.
                                 b.push_back(0);
                                 return b;
                               }()}}),
       RecordError::Malformed},
      {"clean retire", tx_with({retire(keep)}), {}},
      {"retire with commission 1", tx_with({retire([](NodeRecord& n) { n.commission = 1; })}),
       RecordError::Malformed},
      {"retire with a one-byte name", tx_with({retire([](NodeRecord& n) { n.name = {'x'}; })}),
       RecordError::Malformed},
      {"retire with a reward lock",
       tx_with({retire([](NodeRecord& n) { n.reward_lock.bytes[31] = 1; })}),
       RecordError::Malformed},
      {"retire with an extra term", tx_with({retire([](NodeRecord& n) { n.extra_term = 1; })}),
       RecordError::Malformed},
      {"node record in a coinbase", tx_with({node(keep)}, true), RecordError::InCoinbase},
      {"malformed record in a coinbase",
       tx_with({node([](NodeRecord& n) { n.commission = 5000; })}, true),
       // decoding passes, so the coinbase test comes first
       RecordError::InCoinbase},
      {"undecodable record in a coinbase", tx_with({ExtensionEntry{2, H("00")}}, true),
       RecordError::Malformed},
      {"seven items", tx_with({list_entry(seven)}), {}},
      {"eight items",
       tx_with({ExtensionEntry{3,
                               [&] {
                                 std::vector<DelegationItem> eight = seven;
                                 eight.push_back(item_for(9, k));
                                 return DelegationList{eight}.encode();
                               }()}}),
       RecordError::Malformed},
      {"empty list", tx_with({list_entry({})}), RecordError::Malformed},
      {"same stake twice, apart",
       tx_with({list_entry({item_for(1, k), item_for(2, k),
                            [&] {
                              // Repeats the first stake with another key and sequence, and not
                              // next to it. Items therefore count as duplicates by stake alone,
                              // wherever they stand in the list. The empty key is not the cause,
                              // since a withdrawal by itself is accepted below.
                              DelegationItem d = item_for(1, PublicKey{});
                              d.sequence = 9;
                              return d;
                            }()})}),
       RecordError::Malformed},
      {"same txid, other index",
       tx_with({list_entry({item_for(1, k),
                            [&] {
                              // The same txid with another index is a different outpoint, hence no
                              // duplicate.
                              DelegationItem d = item_for(1, k);
                              d.stake.index = 1;
                              return d;
                            }()})}),
       {}},
      {"withdrawal", tx_with({list_entry({item_for(1, PublicKey{})})}), {}},
      {"item key with 04 prefix", tx_with({list_entry({item_for(1, prefix04)})}),
       RecordError::Malformed},
      {"list in a coinbase", tx_with({list_entry({item_for(1, k)})}, true),
       RecordError::InCoinbase},
      {"empty list in a coinbase", tx_with({list_entry({})}, true), RecordError::InCoinbase},
      {"list with bytes left over",
       tx_with({ExtensionEntry{3,
                               [&] {
                                 Bytes b = DelegationList{{item_for(1, k)}}.encode();
                                 b.push_back(1);
                                 return b;
                               }()}}),
       RecordError::Malformed},
  };
  for (const Case& c : cases) {
    auto r = delegation::records_of_tx(c.tx);
    if (c.want) {
      // Has to stop the test here, because the error can only be read from a failed result.
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.want) << c.name;
    } else {
      EXPECT_TRUE(r) << c.name << ": " << (r ? "" : debug(r.error()));
    }
  }
}

TEST(DelegationRecordsOfTx, ReturnsRecordsInExtensionOrder) {
  Signer s;
  NodeRecord n = sample_node();
  n.node_key = s.key(3);
  std::vector<DelegationItem> items{item_for(1, s.key(3)), item_for(2, PublicKey{})};
  Transaction tx = tx_with(
      {ExtensionEntry{1, {}}, node_entry(n), list_entry(items), ExtensionEntry{9, H("ff")}});
  auto r = delegation::records_of_tx(tx);
  ASSERT_TRUE(r);
  // Extensions 1 and 9 are passed over without an error, so four entries yield two records. Their
  // order follows the transaction, which the indexes below rely on.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(std::get<NodeRecord>((*r)[0]), n);
  EXPECT_EQ(std::get<DelegationList>((*r)[1]).items, items);
}

TEST(DelegationLimits, MinSelfStakeAndConcentrationCap) {
  struct MinCase {
    std::uint64_t total, want;
  };
  // The wanted values follow total / 2,000, held between 10,000,000,000 and 1,000,000,000,000. The
  // third row is the first step above the minimum: 20,000,000,002,000 / 2,000 = 10,000,000,001.
  // The fourth reaches the maximum exactly.
  for (auto [total, want] : std::initializer_list<MinCase>{
           {0, 10'000'000'000},
           {20'000'000'000'000, 10'000'000'000},
           {20'000'000'002'000, 10'000'000'001},
           {2'000'000'000'000'000, 1'000'000'000'000},
           {~0ull, 1'000'000'000'000},
       }) {
    EXPECT_EQ(delegation::min_self_stake(total), want) << total;
  }
  struct CapCase {
    std::uint64_t total;
    std::uint32_t nodes;
    std::uint64_t want;
  };
  // The wanted values follow the larger of 2 * total / nodes and total / 20, with 0 nodes counted
  // as 1. For a total of 1,000 the two meet at 40 nodes, both 50, while 39 nodes give 2,000 / 39 =
  // 51. Only a quotient beyond 64 bits lifts the cap: the largest total with 2 nodes gives back
  // that total, and with 0xffffffff nodes the twentieth applies again although the doubled total
  // does not fit.
  for (auto [total, nodes, want] : std::initializer_list<CapCase>{
           {1000, 0, 2000},
           {1000, 1, 2000},
           {1000, 100, 50},
           {1000, 40, 50},
           {1000, 39, 51},
           {~0ull, 2, ~0ull},
           {~0ull, 1, ~0ull},       // 2T does not fit: no cap
           {1ull << 63, 1, ~0ull},  // exactly 2^64: does not fit
           {(1ull << 63) - 1, 1, ~0ull - 1},
           {~0ull, 0xffffffff, ~0ull / 20},
       }) {
    EXPECT_EQ(delegation::concentration_cap(total, nodes), want) << total << " " << nodes;
  }
}

}  // namespace
}  // namespace solvenby
