/*
 * Checks two ways of encrypting small wallet records against Python's cryptography package and
 * against fixed values. Plan notes are sealed with ChaCha20-Poly1305, so a changed, cut or foreign
 * note must open to nothing. Swap notes are XORed in place with a bare ChaCha20 keystream, so they
 * carry no tag and the same call both encrypts and decrypts. The keys of both come from one fixed
 * seed and vary with the network or an index, while Python reads or builds the bytes independently
 * of the C++ code.
 */
#include "wallet_core/keys/note_sealing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hex.h"
#include "wallet_core/testing/run_python.h"

namespace solvenby {
namespace {

using test::run_python;
using test::split_lines;

constexpr std::string_view kSeedHex =
    "5eb00bbddcf069084889a8ab9155568165f5c453ccb85e70811aaed6f6da5fc19a5ac40b389cd370d086206dec8aa6"
    "c43daea6690f20ad3d8d48b2d2ce9e38e4";

Secret plan_key_on(Network network) {
  return hd::plan_note_key(WalletKeys::make(Secret(*hex::decode(kSeedHex)), network));
}

// Field values are picked so that a layout slip shows. The plan number 0x01020304 has four
// different bytes, so a swapped byte order cannot pass, and the start height 4000000000 is above
// the signed 32-bit maximum.
PlanNote sample_note() {
  PlanNote n;
  n.kind = PlanNoteKind::SetUp;
  n.plan_number = 0x01020304;
  n.heir_key[0] = 0x02;
  for (std::size_t i = 1; i < n.heir_key.size(); ++i) n.heir_key[i] = static_cast<std::uint8_t>(i);
  n.heir_key_index = 0x7FFFFFFE;
  n.wait = 129600;
  n.start_height = 4000000000u;
  return n;
}

// The plaintext laid out by hand from the record's table, to compare with
// what an independent ChaCha20-Poly1305 finds inside a sealed note.
std::string layout_hex(const PlanNote& n) {
  // Least significant byte first: a wait of 129600 is 0x0001FA40 and comes out as 40fa0100.
  auto le = [](std::uint32_t v) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v >> 16),
                               static_cast<std::uint8_t>(v >> 24)};
    return hex::encode(ByteView(b, 4));
  };
  // Version, kind, plan number, key, index, wait and height take 1 + 1 + 4 + 33 + 4 + 4 + 4 = 51
  // bytes.
  return "01" + std::string(n.kind == PlanNoteKind::SetUp ? "01" : "00") + le(n.plan_number) +
         hex::encode(n.heir_key) + le(n.heir_key_index) + le(n.wait) + le(n.start_height);
}

TEST(PlanNote, SealedNoteIsRfc8439UnderTheFixedAssociatedData) {
  const Secret key = plan_key_on(Network::mainnet);
  const PlanNote note = sample_note();
  const auto sealed = plan_note::seal(note, key.view());
  ASSERT_TRUE(sealed.has_value());
  // 12 bytes of nonce, 51 of ciphertext and 16 of tag.
  ASSERT_EQ(sealed->size(), 79u);

  // Python's decrypt raises an exception unless the tag matches, so key, nonce position and
  // associated data must all agree before any plaintext can be compared.
  const std::string out = run_python(
      "from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305\n"
      "key = bytes.fromhex('" +
      hex::encode(key.view()) +
      "')\n"
      "note = bytes.fromhex('" +
      hex::encode(*sealed) +
      "')\n"
      "print(ChaCha20Poly1305(key).decrypt(note[:12], note[12:], "
      "b'solvenby/plan-note/v1').hex())\n");
  EXPECT_EQ(split_lines(out).at(0), layout_hex(note));
}

TEST(PlanNote, FreshNonceEachTimeAndBothOpen) {
  const Secret key = plan_key_on(Network::testnet);
  PlanNote note = sample_note();
  note.kind = PlanNoteKind::Ended;
  const auto a = plan_note::seal(note, key.view());
  const auto b = plan_note::seal(note, key.view());
  ASSERT_TRUE(a && b);
  // The same note under the same key must still seal differently, since a repeated nonce would
  // reuse the keystream and expose the XOR of two notes.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(plan_note::open(key.view(), *a), note);
  EXPECT_EQ(plan_note::open(key.view(), *b), note);
}

TEST(PlanNote, AnythingButAnIntactNoteOfThisKeyOpensToNothing) {
  const Secret key = plan_key_on(Network::mainnet);
  const auto sealed = plan_note::seal(sample_note(), key.view());
  ASSERT_TRUE(sealed.has_value());
  const Bytes good(sealed->begin(), sealed->end());

  // Walks through all three parts: bytes 0 to 11 are the nonce, 12 to 62 the ciphertext and 63 to
  // 78 the tag.
  for (std::size_t i = 0; i < good.size(); ++i) {
    Bytes changed = good;
    changed[i] ^= 0x01;
    EXPECT_FALSE(plan_note::open(key.view(), changed)) << "byte " << i;
  }
  Bytes shorter(good.begin(), good.end() - 1);
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_FALSE(plan_note::open(key.view(), shorter));
  EXPECT_FALSE(plan_note::open(key.view(), longer));
  EXPECT_FALSE(plan_note::open(key.view(), Bytes{}));

  // The seed is the same here, so only the network's part in the key derivation keeps these notes
  // apart.
  for (Network other : {Network::testnet, Network::regtest})
    EXPECT_FALSE(plan_note::open(plan_key_on(other).view(), good));
  EXPECT_FALSE(plan_note::open(ByteView(key.data(), 31), good));
}

// Python seals these bodies under the right key, so the tag verifies and a refusal can come only
// from the checks on the decrypted contents.
TEST(PlanNote, ValidTagButUnknownVersionOrKindOpensToNothing) {
  const Secret key = plan_key_on(Network::regtest);
  // Four hex digits are two bytes, which leaves 49 for each case's head to complete.
  const std::string body = layout_hex(sample_note()).substr(4);  // after version and kind
  struct Case {
    const char* head;  // version byte, kind byte
    bool opens;
  };
  const Case cases[] = {{"0101", true},  {"0100", true},  {"0201", false},
                        {"0102", false}, {"0001", false}, {"01ff", false}};
  std::string script =
      "from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305\n"
      "key = ChaCha20Poly1305(bytes.fromhex('" +
      hex::encode(key.view()) + "'))\n";
  for (const Case& c : cases) {
    // The nonce goes in front of the ciphertext because encrypt returns only ciphertext and tag.
    script += "print((bytes(12) + key.encrypt(bytes(12), bytes.fromhex('" + std::string(c.head) +
              body + "'), b'solvenby/plan-note/v1')).hex())\n";
  }
  const auto lines = split_lines(run_python(script));
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto opened = plan_note::open(key.view(), *hex::decode(lines[i]));
    EXPECT_EQ(opened.has_value(), cases[i].opens) << cases[i].head;
  }
  // A 50-byte plaintext under a valid tag (78 bytes sealed) is refused by length.
  const auto short_line = split_lines(run_python(
      "from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305\n"
      "key = ChaCha20Poly1305(bytes.fromhex('" +
      hex::encode(key.view()) +
      "'))\n"
      "print((bytes(12) + key.encrypt(bytes(12), bytes(50), b'solvenby/plan-note/v1')).hex())\n"));
  EXPECT_FALSE(plan_note::open(key.view(), *hex::decode(short_line.at(0))));
}

TEST(PlanNote, StartHeightSaturatesAt32Bits) {
  EXPECT_EQ(plan_note::height_field(0), 0u);
  EXPECT_EQ(plan_note::height_field(0xFFFFFFFEull), 0xFFFFFFFEu);
  EXPECT_EQ(plan_note::height_field(0xFFFFFFFFull), 0xFFFFFFFFu);
  // Plain truncation to 32 bits would turn this value into 0.
  EXPECT_EQ(plan_note::height_field(0x100000000ull), 0xFFFFFFFFu);
  EXPECT_EQ(plan_note::height_field(UINT64_MAX), 0xFFFFFFFFu);

  const Secret key = plan_key_on(Network::mainnet);
  PlanNote note = sample_note();
  // The low 32 bits of 2^40 are all zero, so a lost saturation would store height 0 instead of the
  // maximum.
  note.start_height = plan_note::height_field(1ull << 40);
  const auto sealed = plan_note::seal(note, key.view());
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(plan_note::open(key.view(), *sealed)->start_height, 0xFFFFFFFFu);
}

TEST(PlanNote, KeyOfWrongSizeIsACipherFailure) {
  const Bytes short_key(31, 7);
  const auto sealed = plan_note::seal(sample_note(), short_key);
  ASSERT_FALSE(sealed.has_value());
  // A wrong key length is reported under the same error kind as a random failure, so callers
  // cannot tell the two apart by kind.
  EXPECT_EQ(sealed.error(), KeyError::of(KeyError::Kind::RandomFailed));
}

// RFC 8439 appendix A.1, vectors 1 and 2: the all-zero key and nonce give
// these blocks 0 and 1.
TEST(SwapNote, KeystreamOfZeroKeyIsThePublishedBlocks) {
  // XOR into a zero buffer leaves the raw keystream, and 80 bytes reach past the first 64-byte
  // block, so the counter step is covered too.
  std::array<std::uint8_t, 80> buffer{};
  const Bytes zero_key(32, 0);
  ASSERT_TRUE(swap_note::keystream(zero_key, buffer));
  EXPECT_EQ(hex::encode(buffer),
            "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
            "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"
            "9f07e7be5551387a98ba977c732d080d");
}

TEST(SwapNote, MatchesIndependentChaCha20AndInvertsItself) {
  const Bytes seed = *hex::decode(kSeedHex);
  // The index gives each note its own key. With the nonce fixed at zero, as the Python comparison
  // below shows, two notes under one key would share a keystream.
  const Secret key0 = swap_note::note_key(seed, Network::mainnet, 0);
  const Secret key1 = swap_note::note_key(seed, Network::mainnet, 1);

  std::array<std::uint8_t, 80> plain{};
  // Runs from 1 to 3 * 79 + 1 = 238, so no value wraps and all 80 bytes differ.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(3 * i + 1);

  auto c0 = plain;
  auto c1 = plain;
  ASSERT_TRUE(swap_note::keystream(key0.view(), c0));
  ASSERT_TRUE(swap_note::keystream(key1.view(), c1));
  EXPECT_NE(c0, plain);
  EXPECT_NE(c0, c1);
  int same = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) same += c0[i] == c1[i];
  EXPECT_LT(same, 10);  // unrelated streams agree on about one byte in 256

  // The 16 zero bytes given to ChaCha20 are the block counter followed by the nonce, so the stream
  // starts at block 0.
  const std::string out = run_python(
      "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms\n"
      "key = bytes.fromhex('" +
      hex::encode(key0.view()) +
      "')\n"
      "enc = Cipher(algorithms.ChaCha20(key, bytes(16)), mode=None).encryptor()\n"
      "print(enc.update(bytes.fromhex('" +
      hex::encode(plain) + "')).hex())\n");
  EXPECT_EQ(split_lines(out).at(0), hex::encode(c0));

  // A second XOR with the same stream restores the plaintext.
  ASSERT_TRUE(swap_note::keystream(key0.view(), c0));
  EXPECT_EQ(c0, plain);
}

TEST(SwapNote, KeyOfWrongSizeLeavesTheBufferAlone) {
  std::array<std::uint8_t, 80> buffer{};
  // A nonzero byte makes a buffer that was cleared on failure differ from the copy.
  buffer[5] = 9;
  const auto before = buffer;
  EXPECT_FALSE(swap_note::keystream(Bytes(33, 1), buffer));
  EXPECT_FALSE(swap_note::keystream(Bytes{}, buffer));
  EXPECT_EQ(buffer, before);
}

}  // namespace
}  // namespace solvenby
