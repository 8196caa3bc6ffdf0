/*
 * Holds the sealing primitives to fixed outputs and checks how they refuse wrong input. Known
 * answers pin key derivation, blind indexes, mailbox addresses, signatures and safety codes, so a
 * changed label, salt or byte order shows up here before it makes stored data unreadable. Sealing
 * is made repeatable by passing in a counting random source; the round-trip cases use the system
 * source. Inputs come from two small builders, pattern and filled, and no state passes from one
 * case to the next.
 */
#include "messaging/seal/seal.h"

#include <gtest/gtest.h>

#include <set>

#include "common/hex.h"
#include "messaging/testing/fixed_random.h"
#include "wire/ed25519.h"

namespace solvenby::messaging {
namespace {

// Expected values come from seal/tests/gen_seal_vectors.py (Python's hmac and
// hashlib, Debian's python3-nacl), which uses the same inputs.
Bytes pattern(std::size_t n, std::uint8_t start = 0) {
  // The cast wraps modulo 256, so any length works. pattern(64, 0x40) yields 0x40 up to 0x7f, and
  // pattern(32, 1) differs from pattern(32) in every byte.
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(start + i);
  return out;
}
Hash256 filled(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}
std::string hex_of(const Secret& s) {
  return hex::encode(s.view());
}

TEST(SealKeys, DerivationsMatchKnownAnswers) {
  const StoreKeys store = seal::store_keys(pattern(32));
  EXPECT_EQ(hex_of(store.seal), "0e29e4bf3963c26c9cd46e652508b7a5ad369197a31ec2fcd92b62f70057208f");
  EXPECT_EQ(hex_of(store.index), "dc30afda55352bb128a285f0c3cefe0d8470ab21043ae3002f1638716dbed796");

  const BackupKeys backup = seal::backup_keys(pattern(64, 0x40));
  EXPECT_EQ(hex_of(backup.container), "736a8f1d2ca6e727e91674718f10d18ea6b8dc5a9efae0d9e66b017a5860a43e");
  EXPECT_EQ(hex_of(backup.identity), "83343661dcaf77f35b1bcbc205a623c84cb122c0f849ad3d57594be5bf997638");
  EXPECT_EQ(hex_of(backup.chunk), "2873d951a22ea7e92bf73328aa7add701fcb073c884b9b387ce14a2246fee298");
  EXPECT_EQ(hex_of(backup.slot), "5a9bb8115c8a5c7d92c2d58f3b9785ce45b5018036bd9f47cd4655c03ccb2dec");

  // The secret and the relay id have different fill bytes, so swapping the two inputs of the
  // derivation would change the result.
  EXPECT_EQ(hex_of(seal::mailbox_seed_on_relay(filled(0x11).view(), filled(0x22))),
            "5e82d0683c460b57a8fb97a3b8e0f0086c1d7e3ecb2f975c3929709a253c7ce4");
}

TEST(SealKeys, GroupEpochZeroKeepsTheInboxKey) {
  const Hash256 inbox = filled(0x33);
  // Epoch 0 hands back the inbox key unchanged, while epoch 1 already goes through the derivation.
  EXPECT_EQ(hex_of(seal::group_epoch_key(inbox.view(), 0)), inbox.hex());
  EXPECT_EQ(hex_of(seal::group_epoch_key(inbox.view(), 1)),
            "79679d4c6f8ccaef7c6f94f37e6eead923479d0740dace460a609ebb16ab26fe");
}

TEST(BlindIndex, KnownAnswerAndSeparation) {
  const StoreKeys keys = seal::store_keys(pattern(32));
  const Hash256 data = filled(0x44);
  const Hash256 inbox = seal::blind_index(keys, "inbox", data.view());
  EXPECT_EQ(inbox.hex(), "6572eb7d16703e8b74522850fff5bf86556c8c13dce5a9a6f2a9b5ead2ff7056");
  // Changing the label or the store key moves the index, and repeating the same inputs gives it
  // again. Lookups rely on that last part, since a row is found by recomputing its index.
  EXPECT_NE(seal::blind_index(keys, "address", data.view()), inbox);
  EXPECT_NE(seal::blind_index(seal::store_keys(pattern(32, 1)), "inbox", data.view()), inbox);
  EXPECT_EQ(seal::blind_index(keys, "inbox", data.view()), inbox);
}

TEST(Sealing, KnownAnswerUnderAFixedNonce) {
  const StoreKeys keys = seal::store_keys(pattern(32));
  // The source counts up from 0xA0, so the expected value starts with the nonce a0 to ab. Ten
  // encrypted bytes and a 16-byte tag follow, 38 bytes in all.
  const testing::CountingRandom nonce(0xA0);
  auto sealed = seal::seal(keys.seal.view(), "SLVB/chat/own-name", as_bytes("hello chat"), nonce);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(hex::encode(*sealed),
            "a0a1a2a3a4a5a6a7a8a9aaab991e39f9c4a4c6a20b77c2f7874c991e2c61296018c279eac013");
}

TEST(Sealing, OpensOnlyUnderItsKeyAndLabel) {
  const StoreKeys keys = seal::store_keys(pattern(32));
  const StoreKeys other = seal::store_keys(pattern(32, 9));
  auto a = seal::seal(keys.seal.view(), "SLVB/chat/own-name", as_bytes("Ada"));
  auto b = seal::seal(keys.seal.view(), "SLVB/chat/own-name", as_bytes("Ada"));
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);  // a fresh nonce each time
  for (const Bytes* s : {&*a, &*b}) {
    auto opened = seal::open(keys.seal.view(), "SLVB/chat/own-name", *s);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->equals(as_bytes("Ada")));
  }
  EXPECT_FALSE(seal::open(keys.seal.view(), "SLVB/chat/own-relays", *a));
  EXPECT_FALSE(seal::open(other.seal.view(), "SLVB/chat/own-name", *a));

  // A row-bound label: a contact record under one curve_tag does not open
  // under another's.
  auto row = seal::seal(keys.seal.view(), aad("contact", filled(1).view()), as_bytes("record"));
  ASSERT_TRUE(row);
  EXPECT_TRUE(seal::open(keys.seal.view(), aad("contact", filled(1).view()), *row));
  EXPECT_FALSE(seal::open(keys.seal.view(), aad("contact", filled(2).view()), *row));

  // Every changed byte fails.
  for (std::size_t i = 0; i < a->size(); ++i) {
    // For "Ada" the loop covers 12 + 3 + 16 = 31 positions, so a flipped bit in the nonce, the
    // ciphertext or the tag is refused with the same Decrypt error.
    Bytes changed = *a;
    changed[i] ^= 0x01;
    auto r = seal::open(keys.seal.view(), "SLVB/chat/own-name", changed);
    ASSERT_FALSE(r) << i;
    EXPECT_TRUE(r.error().is(ChatError::Kind::Decrypt));
  }
}

TEST(Sealing, ShortValuesAndTheEmptyPlaintext) {
  const StoreKeys keys = seal::store_keys(pattern(32));
  // All of these are below the 28 bytes of nonce and tag: nothing, a cut nonce, a nonce alone, a
  // cut tag, and one byte short of the smallest valid value.
  for (std::size_t n : {0u, 11u, 12u, 20u, 27u}) {
    auto r = seal::open(keys.seal.view(), "SLVB/chat/account", Bytes(n, 0));
    ASSERT_FALSE(r) << n;
    EXPECT_TRUE(r.error().is(ChatError::Kind::Decrypt));
  }
  // An empty plaintext is legal and leaves just the nonce and tag, 28 bytes, so an empty result
  // from open() is a success and not an error.
  auto empty = seal::seal(keys.seal.view(), "SLVB/chat/account", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 28u);
  auto opened = seal::open(keys.seal.view(), "SLVB/chat/account", *empty);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
}

TEST(Sealing, OpeningIntoABufferNeedsRoomForThePlaintext) {
  const StoreKeys keys = seal::store_keys(pattern(32));
  auto a = seal::seal(keys.seal.view(), "SLVB/chat/own-name", as_bytes("Ada"));
  ASSERT_TRUE(a);
  std::array<std::uint8_t, 8> room{};
  auto n = seal::open_into(keys.seal.view(), as_bytes(std::string_view("SLVB/chat/own-name")), *a, room);
  ASSERT_TRUE(n);
  EXPECT_EQ(Bytes(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(*n)), to_bytes("Ada"));
  // Both sizes are below the three bytes of "Ada". The last check of this group passes exactly
  // three, which shows that the tag needs no room in the buffer.
  for (std::size_t size : {0u, 2u}) {
    auto r = seal::open_into(keys.seal.view(), as_bytes(std::string_view("SLVB/chat/own-name")), *a,
                             std::span(room).first(size));
    ASSERT_FALSE(r) << size;
    EXPECT_TRUE(r.error().is(ChatError::Kind::Decrypt));
  }
  EXPECT_FALSE(seal::open_into(keys.seal.view(), as_bytes(std::string_view("SLVB/chat/own-relays")), *a, room));
  EXPECT_TRUE(seal::open_into(keys.seal.view(), as_bytes(std::string_view("SLVB/chat/own-name")), *a,
                              std::span(room).first(3)));

  // The buffer starts longer than the label and full of other bytes, so leftovers from an earlier
  // row would make the comparison fail.
  Bytes label(200, 7);
  row_label_into(label, "book", filled(3).view());
  EXPECT_EQ(label, aad("book", filled(3).view()));
}

TEST(Sealing, AFailingRandomSourceSealsNothing) {
  const StoreKeys keys = seal::store_keys(pattern(32));
  // Without a nonce there is no ciphertext to return, and the error names the random source and
  // not the key.
  auto r = seal::seal(keys.seal.view(), "SLVB/chat/account", as_bytes("x"), testing::FailingRandom());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(ChatError::Kind::Random));
}

TEST(Labels, BuiltFormsAreRawBytesAfterTheKind) {
  const Hash256 curve = filled(0xC1), mailbox = filled(0xB2);
  const Bytes s = session_aad("session-record", curve, mailbox);
  // The prefix is 10 + 14 + 1 = 25 characters, so the first tag lies at 25 to 56 and the second
  // starts at 57.
  EXPECT_EQ(std::string(s.begin(), s.begin() + 25), "SLVB/chat/session-record/");
  ASSERT_EQ(s.size(), 25u + 64u);
  EXPECT_TRUE(std::equal(curve.bytes.begin(), curve.bytes.end(), s.begin() + 25));
  EXPECT_TRUE(std::equal(mailbox.bytes.begin(), mailbox.bytes.end(), s.begin() + 57));
  const Bytes tag = {1, 2, 3};
  Bytes want = to_bytes("SLVB/chat/message/");
  append(want, curve.view());
  append(want, tag);
  EXPECT_EQ(message_aad(curve, tag), want);
  // 18 characters of prefix and two 32-byte keys make 82.
  EXPECT_EQ(hello_signed_bytes(curve, mailbox).size(), 82u);
}

TEST(Mailboxes, AddressesAndRelayOpenSignaturesMatchKnownAnswers) {
  const Hash256 seed = filled(0x55);
  EXPECT_EQ(seal::seed_mailbox_address(seed.view()).hex(),
            "9b69081faef1280e03e7d4e9b8020aaa04459fd71198d5e981f0b10d048f499a");
  const Hash256 relay = filled(0x22), client = filled(0x77);
  const RelayOpen open = seal::sign_relay_open(seed.view(), relay, client);
  EXPECT_EQ(open.public_key.hex(), "c6822637c7d310ec57627be00ba259d253749f4aaf644470cffbe53a35f73242");
  EXPECT_EQ(hex::encode(open.signature),
            "6067e523dfb38a2182b652b6f56a4a969e1bee30eb2b39f33d2bb3d95ea71e7ae6ad578a63eba13338388cd8"
            "f31f22ae25d585166b8552c11cc6dfde12dbf508");
  // The relay's own check takes it.
  EXPECT_TRUE(chat_relay::check_signed_ref(RelayRef{open.public_key, open.signature}, relay, client));

  const BackupKeys backup = seal::backup_keys(pattern(64, 0x40));
  EXPECT_EQ(seal::slot_mailbox_address(backup, relay).hex(),
            "e7ecb0cebb594429d6c216d1e0c023d3a50a57682eff20a83fce2d999dce3ef0");
  // The signing path and the address path derive the slot's seed separately. A relay computes the
  // address from the public key it is shown, so the two must agree or the slot could not be
  // opened.
  const RelayOpen slot = seal::slot_sign(backup, relay, client);
  EXPECT_EQ(chat_relay::mailbox_address(slot.public_key), seal::slot_mailbox_address(backup, relay));
}

TEST(SafetyCode, KnownAnswerEitherOrderAndEqualKeys) {
  // The first argument is the larger key here, so a version that hashed the keys in argument order
  // would miss the known answer.
  const Hash256 a = filled(0x99), b = filled(0x01);
  const std::string code = safety_code(a, b);
  EXPECT_EQ(code, "07715 60572 12410 25042 21477 55140 21353 00905 26709 24730 35999 21290");
  EXPECT_EQ(safety_code(b, a), code);
  // Equal keys still give a full code: 12 groups of 5 digits and 11 spaces are 71 characters, with
  // the spaces at 5, 11 and so on up to 65.
  const std::string same = safety_code(a, a);
  ASSERT_EQ(same.size(), 71u);
  for (std::size_t i = 0; i < same.size(); ++i) {
    if (i % 6 == 5) EXPECT_EQ(same[i], ' ');
    else EXPECT_TRUE(same[i] >= '0' && same[i] <= '9');
  }
}

}  // namespace
}  // namespace solvenby::messaging
