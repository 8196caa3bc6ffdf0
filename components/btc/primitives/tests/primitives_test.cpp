/*
 * Checks the base58, hashing, key derivation, descriptor, transaction and script code against
 * published vectors and against inputs that must be refused. The tests share no mutable state and
 * can run in any order. Most follow one pattern: take a good value, require an exact round trip,
 * then change one part of it and require a refusal. The later groups lean on the earlier ones,
 * since extended keys travel as base58 text with a checksum and descriptors contain extended keys.
 * The transaction tests compare ids computed along different paths, so that a mistake in one of
 * them shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <string>

#include "btc/address/address_checks.h"
#include "btc/primitives/bip32.h"
#include "btc/primitives/descriptor.h"
#include "btc/primitives/hash160.h"
#include "btc/primitives/script.h"
#include "btc/primitives/transaction.h"
#include "common/base58.h"
#include "common/hashes.h"
#include "common/hex.h"

namespace solvenby::btc {
namespace {

// Bitcoin's published base58 encoding vectors.
TEST(Base58, PublishedVectors) {
  // Each pair is checked in both directions. Leading zero bytes carry no numeric value, so they
  // need a digit of their own: the ten zero bytes of the last case become ten "1" characters.
  struct Case {
    const char* hex;
    const char* text;
  };
  const Case cases[] = {
      {"", ""},
      {"61", "2g"},
      {"626262", "a3gV"},
      {"636363", "aPEr"},
      {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
      {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
      {"516b6fcd0f", "ABnLTmg"},
      {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
      {"572e4794", "3EFU7m"},
      {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
      {"10c8511e", "Rt5zm"},
      {"00000000000000000000", "1111111111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Bytes data = *hex::decode(c.hex);
    EXPECT_EQ(base58::encode(data), c.text);
    EXPECT_EQ(base58::decode(c.text), data);
  }
  for (const char* bad : {"0", "O", "I", "l", " 1", "1 ", "abc\n"})
    EXPECT_FALSE(base58::decode(bad));
  // The digit "1" is valid and would decode to a zero byte, so what is refused here is the length
  // of the text.
  EXPECT_FALSE(base58::decode(std::string(1001, '1')));
}

TEST(Base58, CheckRefusesShortAndWrongChecksums) {
  // The 21 bytes are the version byte 00 and a 20-byte hash; the four checksum bytes are already
  // removed. With value_or a failed decode shows as a text mismatch instead of reading an empty
  // optional.
  EXPECT_EQ(
      hex::encode(base58::decode_check("1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa").value_or(Bytes{})),
      "0062e907b15cbf27d5425399ebf6f0fb50ebb88f18");
  // Same address with its last character changed from a to b.
  EXPECT_FALSE(base58::decode_check("1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNb"));
  // A plain base58 vector whose last four bytes are no checksum.
  EXPECT_FALSE(base58::decode_check("1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"));
  EXPECT_FALSE(base58::decode_check("3EFU7m"));  // four bytes: no room for a payload
  // An empty payload can be encoded, but the result holds four checksum bytes and nothing else, so
  // it does not decode again. One byte of payload, tested next, is the shortest that makes the
  // round trip.
  EXPECT_EQ(base58::decode_check(base58::encode_check({})), std::nullopt);
  const Bytes one{0x42};
  EXPECT_EQ(base58::decode_check(base58::encode_check(one)), one);
}

TEST(Hash160, PublishedDigests) {
  EXPECT_EQ(hex::encode(ripemd160({})), "9c1185a5c5e9fc54612808977ee8f548b2258d31");
  EXPECT_EQ(hex::encode(ripemd160(as_bytes("abc"))), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
  // HASH160 of the generator point's compressed key.
  const Bytes g =
      *hex::decode("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  // HASH160 is RIPEMD-160 over the SHA-256 digest. The same 20 bytes appear again as the version 0
  // program in the script test below.
  EXPECT_EQ(hex::encode(hash160(g)), "751e76e8199196d454941c45d1b3a323f1433bd6");
}

// BIP-32's first test vector: the public keys of its path, each public step
// derived from the one above and compared with the published text.
TEST(Bip32, PublicDerivationMeetsPublishedVector) {
  // The names spell the path, with h for a hardened step: m0h_1_2h_2 is m/0'/1/2'/2. A hardened
  // step cannot be taken from a public key, so the test parses the key after each such step and
  // derives the plain steps from it.
  const char* m0h =
      "xpub68Gmy5EdvgibQVfPdqkBBCHxA5htiqg55crXYuXoQRKfDBFA1WEjWgP6LHhwBZeNK1VTsfTFUHCdrfp1bgwQ9xv5"
      "ski8PX9rL2dZXvgGDnw";
  const char* m0h_1 =
      "xpub6ASuArnXKPbfEwhqN6e3mwBcDTgzisQN1wXN9BJcM47sSikHjJf3UFHKkNAWbWMiGj7Wf5uMash7SyYq527Hqck2"
      "AxYysAA7xmALppuCkwQ";
  const char* m0h_1_2h_2 =
      "xpub6FHa3pjLCk84BayeJxFW2SP4XRrFd1JYnxeLeU8EqN3vDfZmbqBqaGJAyiLjTAwm6ZLRQUMv1ZACTj37sR62cfN7"
      "fe5JnJ7dh8zL4fiyLHV";
  const char* m0h_1_2h_2_1e9 =
      "xpub6H1LXWLaKsWFhvm6RVpEL9P4KfRZSW7abD2ttkWP3SSQvnyA8FSVqNTEcYFgJS2UaFcxupHiYkro49S8yGasTvXE"
      "YBVPamhGW6cFJodrTHy";
  const char* master =
      "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TM"
      "g7usUDFdp6W1EGMcet8";

  const auto parent = ExtendedPubKey::parse(m0h);
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->text(), m0h);
  EXPECT_EQ(parent->child(1)->text(), m0h_1);
  // 1000000000 is below 2^31 = 2147483648, so this large index is still a plain step that a public
  // key can take.
  EXPECT_EQ(ExtendedPubKey::parse(m0h_1_2h_2)->child(1000000000)->text(), m0h_1_2h_2_1e9);

  const auto root = ExtendedPubKey::parse(master);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->depth, 0);
  // A child records the first four bytes of the HASH160 of its parent's key. This ties m/0' to the
  // master key even though the step between them is hardened and cannot be repeated here.
  EXPECT_EQ(parent->parent_fingerprint, fingerprint_of(root->key));
  EXPECT_EQ(hex::encode(fingerprint_of(root->key)), "3442193e");
  // An index with the hardened bit set needs the private key, so the result is empty instead of a
  // wrong key.
  EXPECT_FALSE(parent->child(kHardened));
}

TEST(Bip32, ParseRefusesWhatIsNoPublicKey) {
  const std::string good =
      "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TM"
      "g7usUDFdp6W1EGMcet8";
  Bytes raw = *base58::decode_check(good);
  // The changes below rely on this layout: version in bytes 0 to 3, depth in 4, parent fingerprint
  // in 5 to 8, child number in 9 to 12, chain code in 13 to 44, and the compressed key in 45 to
  // 77.
  ASSERT_EQ(raw.size(), 78u);
  // Changes a copy of the raw key and encodes it with a fresh checksum. Without the new checksum a
  // case would be refused for its checksum and would say nothing about the changed field.
  auto with = [&](auto change) {
    Bytes b = raw;
    change(b);
    return base58::encode_check(b);
  };
  const std::string cases[] = {
      with([](Bytes& b) { b[3] = 0x1f; }),   // unknown version
      with([](Bytes& b) { b[45] = 0x04; }),  // not a compressed key prefix
      with([](Bytes& b) {
        b[46] ^= 0xff;
        b[45] = 0x02;
      }),                                    // maybe off the curve
      with([](Bytes& b) { b[12] = 1; }),     // depth 0 with a child number
      with([](Bytes& b) { b[5] = 1; }),      // depth 0 with a parent
      with([](Bytes& b) { b.pop_back(); }),  // 77 bytes
      // The private form of the same key (xprv version and a 0x00 key byte).
      with([](Bytes& b) {
        b[0] = 0x04;
        b[1] = 0x88;
        b[2] = 0xAD;
        b[3] = 0xE4;
        b[45] = 0;
      }),
  };
  // Refusals are counted because the outcome of one of the seven cases is not fixed in advance;
  // the other six give the lower bound.
  int refused = 0;
  for (const std::string& text : cases) refused += ExtendedPubKey::parse(text) ? 0 : 1;
  // The flipped x may by chance lie on the curve; every other case is refused.
  EXPECT_GE(refused, 6);
  // Here the checksum is what fails: the last character changes from 8 to 9 and nothing is encoded
  // again.
  EXPECT_FALSE(ExtendedPubKey::parse(good.substr(0, good.size() - 1) + "9"));
  Bytes test_version = raw;
  // These four bytes are the version of a testnet public key. The network is taken from them and
  // must survive the way back to text, where the same version yields the "tpub" prefix.
  test_version[0] = 0x04, test_version[1] = 0x35, test_version[2] = 0x87, test_version[3] = 0xCF;
  const auto tpub = ExtendedPubKey::parse(base58::encode_check(test_version));
  ASSERT_TRUE(tpub);
  EXPECT_EQ(tpub->network, KeyNetwork::Test);
  EXPECT_TRUE(tpub->text().starts_with("tpub"));
}

TEST(DescriptorChecksum, PublishedAndCorrupted) {
  EXPECT_EQ(descriptor::checksum("raw(deadbeef)"), "89f8spxm");
  EXPECT_EQ(descriptor::with_checksum("raw(deadbeef)"), "raw(deadbeef)#89f8spxm");
  EXPECT_EQ(descriptor::strip_checksum("raw(deadbeef)#89f8spxm"), "raw(deadbeef)");
  // The checksum is optional: text without a "#" comes back unchanged. Once a "#" is present, what
  // follows must be right, as the cases below show.
  EXPECT_EQ(descriptor::strip_checksum("raw(deadbeef)"), "raw(deadbeef)");
  // In order: a wrong last character, a checksum of seven characters, an empty one, a changed body
  // under the old checksum, and a second "#".
  for (const char* bad : {"raw(deadbeef)#89f8spxn", "raw(deadbeef)#89f8spx", "raw(deadbeef)#",
                          "raw(deadbeee)#89f8spxm", "raw(deadbeef)#89f8spxm#"})
    EXPECT_FALSE(descriptor::strip_checksum(bad)) << bad;
  // The two bytes are a UTF-8 letter outside the descriptor character set, so no checksum exists
  // for this text.
  EXPECT_FALSE(descriptor::checksum("raw(\xc3\xa9)"));
}

const char* kAccount =
    "xpub6CatWdiZiodmUeTDp8LT5or8nmbKNcuyvz7WyksVFkKB4RHwCD3XyuvPEbvqAQY3rAPshWcMLoP2fMFMKHPJ4ZeZXY"
    "VUhLv1VMrjPC7PW6V";

TEST(WpkhDescriptor, TextParseAndScripts) {
  const std::string body = std::string("wpkh([73c5da0a/84'/0'/0']") + kAccount + "/0/*)";
  const auto d = WpkhDescriptor::parse(body);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->text(), body);
  EXPECT_EQ(d->text_with_checksum(), *descriptor::with_checksum(body));
  // A checksum is verified while parsing but is no part of the value, so the forms with and
  // without it compare equal.
  EXPECT_EQ(WpkhDescriptor::parse(d->text_with_checksum()), d);
  // A hardened step is stored with the top bit set: 84' becomes 84 + 2147483648 = 2147483732.
  EXPECT_EQ(d->origin_path, (std::vector<std::uint32_t>{84 | kHardened, kHardened, kHardened}));
  // "h" marks hardened steps as well; the text always writes "'".
  const auto h =
      WpkhDescriptor::parse(std::string("wpkh([73c5da0a/84h/0h/0h]") + kAccount + "/0/*)");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->text(), body);

  // In order: wrong checksum, upper-case fingerprint, hardened step after the key, missing closing
  // bracket, leading zero in a step, a step number that needs the hardened bit itself, missing
  // "[", fixed index in place of "*", another script type, and a key without its first letter.
  const std::string bad_cases[] = {
      body + "#aaaaaaaa",
      std::string("wpkh([73C5DA0A/84'/0'/0']") + kAccount + "/0/*)",
      std::string("wpkh([73c5da0a/84'/0'/0']") + kAccount + "/0'/*)",
      std::string("wpkh([73c5da0a/84'/0'/0']") + kAccount + "/0/*",
      std::string("wpkh([73c5da0a/84'/00'/0']") + kAccount + "/0/*)",
      std::string("wpkh([73c5da0a/2147483648/0'/0']") + kAccount + "/0/*)",
      std::string("wpkh(73c5da0a/84'/0'/0']") + kAccount + "/0/*)",
      std::string("wpkh([73c5da0a/84'/0'/0']") + kAccount + "/0/1)",
      std::string("pkh([73c5da0a/84'/0'/0']") + kAccount + "/0/*)",
      std::string("wpkh([73c5da0a/84'/0'/0']") + std::string(kAccount).substr(1) + "/0/*)",
  };
  for (const std::string& bad : bad_cases) EXPECT_FALSE(WpkhDescriptor::parse(bad)) << bad;

  // The BIP-84 account's first receive and change addresses.
  const auto keys = DescriptorKeys::make(*d);
  ASSERT_TRUE(keys);
  // Goes from index to script to address, so one comparison covers key derivation, script building
  // and address encoding.
  auto address = [](const DescriptorKeys& k, std::uint32_t i) {
    return *btc_address::from_script(*k.script_at(i), BtcNetwork::Bitcoin);
  };
  EXPECT_EQ(address(*keys, 0), "bc1qcr8te4kr609gcawutmrza0j4xv80jy8z306fyu");
  EXPECT_EQ(address(*keys, 1), "bc1qnjg0jd8228aq7egyzacy8cys3knf9xvrerkf9g");
  EXPECT_EQ(hex::encode(*keys->key_at(0)),
            "0330d54fd0dd420a6e5f8d3624f5f3482cae350f79d5f0753bf5beef9c2d91af3c");
  // The id is the SHA-256 of the script at index 0, so it depends on the chain as well as on the
  // account key.
  EXPECT_EQ(keys->id(), hashes::sha256(*keys->script_at(0)));
  // Changing a copy leaves the keychain as the sole difference, so the new address comes from
  // chain 1 of the same account.
  WpkhDescriptor change = *d;
  change.keychain = 1;
  EXPECT_EQ(address(*DescriptorKeys::make(change), 0),
            "bc1q8c6fshw2dlwun7ekn9qwf37cu2rn755upcp6el");
}

// Bitcoin's genesis coinbase: its serialization and id.
constexpr const char* kGenesisTx =
    "01000000010000000000000000000000000000000000000000000000000000000000000000ffffffff4d04ffff001d"
    "0104455468652054696d65732030332f4a616e2f32303039204368616e63656c6c6f72206f6e206272696e6b206f"
    "66207365636f6e64206261696c6f757420666f722062616e6b73ffffffff0100f2052a01000000434104678afdb0"
    "fe5548271967f1a67130b7105cd6a828e03909a67962e0ea1f61deb649f6bc3f4cef38c4f35504e51ec112de5c38"
    "4df7ba0b8d578a4c702b6bf11d5fac00000000";

TEST(Transaction, GenesisCoinbaseReadsAndHashes) {
  const Bytes raw = *hex::decode(kGenesisTx);
  const auto tx = Transaction::decode(raw);
  ASSERT_TRUE(tx) << tx.error().message();
  EXPECT_TRUE(tx->is_coinbase());
  EXPECT_FALSE(tx->has_witness());
  // The amount is stored with its lowest byte first: 00f2052a01000000 reads as 0x12a05f200, which
  // is 5000000000 satoshi or 50 bitcoin.
  EXPECT_EQ(tx->outputs.at(0).value, 5'000'000'000u);
  EXPECT_EQ(tx->serialize(), raw);
  // Ids are shown with their bytes reversed, so a plain hex::encode of the hash would not match
  // this published text.
  EXPECT_EQ(display_hex(tx->txid()),
            "4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b");
  EXPECT_EQ(parse_display_hex(display_hex(tx->txid())), tx->txid());
}

// Builds a transaction that reaches several encodings at once: one input with a two-item witness
// beside one with none, which still needs a zero count, and a 300-byte script whose length takes
// the three-byte form fd 2c 01.
Transaction segwit_tx() {
  Transaction tx;
  tx.version = 2;
  TxIn in;
  in.prevout.txid.bytes[0] = 0xaa;
  in.prevout.vout = 3;
  in.sequence = 0xfffffffd;
  in.witness = {Bytes(71, 0x30), Bytes(33, 0x02)};
  tx.inputs = {in, in};
  tx.inputs[1].witness.clear();
  tx.inputs[1].prevout.vout = 4;
  tx.outputs = {{12345, script::p2wpkh(Hash160{})}, {0, Bytes(300, 0x6a)}};
  tx.lock_time = 800'000;
  return tx;
}

TEST(Transaction, SegwitRoundTripAndIdWithoutWitness) {
  const Transaction tx = segwit_tx();
  const Bytes raw = tx.serialize();
  // The marker and flag follow the four version bytes. They are written because at least one input
  // has a witness.
  EXPECT_EQ(raw[4], 0x00);
  EXPECT_EQ(raw[5], 0x01);
  EXPECT_EQ(Transaction::decode(raw), tx);
  Transaction bare = tx;
  for (TxIn& in : bare.inputs) in.witness.clear();
  // Witnesses do not enter the id, so removing them changes the serialization but not the id.
  EXPECT_EQ(tx.txid(), bare.txid());
  EXPECT_EQ(tx.txid(), hashes::sha256d(bare.serialize()));
  EXPECT_NE(raw, bare.serialize());
  // A stored row may carry bytes after the transaction: read() leaves them.
  Bytes longer = raw;
  longer.push_back(0x99);
  codec::Reader r(longer);
  EXPECT_EQ(Transaction::read(r), tx);
  EXPECT_EQ(r.remaining(), 1u);
  // decode() insists on using up its whole input, unlike read() above, so the same extra byte is
  // an error here.
  EXPECT_FALSE(Transaction::decode(longer));
}

// The id read_with_txid hashes from the bytes read is the one txid() makes
// from a new serialization: with and without witnesses, for a coinbase, and
// with bytes after the transaction, which stay unread.
TEST(Transaction, ReadWithTxidMatchesTxid) {
  Transaction bare = segwit_tx();
  for (TxIn& in : bare.inputs) in.witness.clear();
  const Bytes cases[] = {segwit_tx().serialize(), bare.serialize(), *hex::decode(kGenesisTx)};
  for (const Bytes& raw : cases) {
    SCOPED_TRACE(hex::encode(raw));
    Bytes longer = raw;
    // The extra bytes begin with 00 01, the same values as marker and flag, and must still stay
    // unread.
    longer.insert(longer.end(), {0x00, 0x01, 0x99});
    codec::Reader r(longer);
    Hash256 id;
    const auto tx = Transaction::read_with_txid(r, id);
    ASSERT_TRUE(tx);
    EXPECT_EQ(*tx, *Transaction::decode(raw));
    EXPECT_EQ(id, tx->txid());
    EXPECT_EQ(r.remaining(), 3u);
  }
  // One byte short, so the failure comes at the lock time, after all other parts have been read.
  codec::Reader cut(ByteView(cases[0]).first(cases[0].size() - 1));
  Hash256 id;
  EXPECT_FALSE(Transaction::read_with_txid(cut, id));
}

TEST(Transaction, MalformedSerializationsAreRefused) {
  const Bytes raw = segwit_tx().serialize();
  // Works on a copy, so each case differs from the good bytes in one place. With the marker and
  // flag present, byte 5 is the flag and byte 6 the input count.
  auto changed = [&](auto f) {
    Bytes b = raw;
    f(b);
    return b;
  };
  const Bytes cases[] = {
      {},
      Bytes(raw.begin(), raw.end() - 1),       // lock time cut
      changed([](Bytes& b) { b[5] = 0x02; }),  // unknown flag
      changed([](Bytes& b) { b[6] = 0xfd; }),  // input count beyond the input
      changed([](Bytes& b) { b[6] = 0xff; }),  // 8-byte count
      *hex::decode("02000000"
                   "0001"
                   "01" +
                   std::string(72, '0') +
                   "00"
                   "ffffffff"
                   "00"
                   "00"
                   "00000000"),  // marked, no witness at all
      *hex::decode("02000000"
                   "01" +
                   std::string(72, '0') +
                   "fd0100"
                   "ffffffff"
                   "00"
                   "00000000"),
      // non-canonical compact size (fd0100 for 1)
  };
  for (const Bytes& b : cases) {
    SCOPED_TRACE(hex::encode(b));
    EXPECT_FALSE(Transaction::decode(b));
  }
}

TEST(Script, ShapesOfWitnessPrograms) {
  struct Case {
    const char* hex;
    bool witness;
  };
  // A program is a version opcode (00, or 51 to 60) and one direct push of 2 to 40 bytes that ends
  // the script; version 0 allows just 20 or 32. The table touches both ends: 60020000 is the
  // shortest form at 4 bytes, and 5128 with 40 bytes the longest at 42.
  const Case cases[] = {
      {"0014751e76e8199196d454941c45d1b3a323f1433bd6", true},
      {"0020"
       "0000000000000000000000000000000000000000000000000000000000000000",
       true},
      {"0010"
       "00000000000000000000000000000000",
       false},                                                  // v0 of 16
      {"60020000", true},                                       // v16 of 2
      {"5101ff", false},                                        // too short
      {"0114751e76e8199196d454941c45d1b3a323f1433bd6", false},  // push opcode 1 is no version
      {"0015751e76e8199196d454941c45d1b3a323f1433bd6", false},  // wrong push length
      {"5128"
       "751e76e8199196d454941c45d1b3a323f1433bd6751e76e8199196d454941c45d1b3a323f1433bd6",
       true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(script::as_witness_program(*hex::decode(c.hex)).has_value(), c.witness) << c.hex;
}

}  // namespace
}  // namespace solvenby::btc
