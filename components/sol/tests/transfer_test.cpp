/*
 * Checks the bytes, signature and refusals of a signed SOL transfer without running an outside
 * program. Keys, addresses and the blockhash come from fixed fill values, so each run signs the
 * same input. The layout test pins offsets by hand, and the signature test compares the signed
 * bytes with the separately built message and has libsodium verify them. The remaining tests cover
 * refused payers and recipients, the signature's text form and the making of a pair from its
 * secret.
 */
#include "sol/transfer.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <optional>

#include "common/base58.h"
#include "common/codec.h"
#include "sol/keys.h"

namespace solvenby {
namespace {

// The same fill gives the same account on each call, so pair_of(7) and pair_of(8) stand for two
// fixed, different payers.
SolKeypair pair_of(std::uint8_t fill) {
  std::optional<SolKeypair> pair = sol::keypair_from_secret(Secret(Bytes(32, fill)));
  EXPECT_TRUE(pair.has_value());
  return std::move(*pair);
}

SolAddress address_of(std::uint8_t fill) {
  SolAddress a;
  a.bytes.fill(fill);
  return a;
}

SolHash32 blockhash() {
  SolHash32 h;
  // The 32 bytes all differ (0xb0, 0xb1, ... 0xaf), so a shifted or reversed blockhash can't
  // compare equal.
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(0xb0 ^ i);
  return h;
}

TEST(SolTransfer, OneLamportTransactionLayout) {
  const SolKeypair pair = pair_of(7);
  const SolTransfer transfer{pair.public_key, address_of(0x22), 1};
  const Result<SolSignedTx, SolSendError> tx = sol::sign_transaction(transfer, pair, blockhash());
  ASSERT_TRUE(tx.has_value());
  const Bytes& b = tx->bytes;
  ASSERT_EQ(b.size(), kSolTransactionSize);
  EXPECT_EQ(b[0], 1);
  // The amount comes last, as eight little-endian bytes: 1 lamport is 01 followed by seven zeros.
  EXPECT_EQ(Bytes(b.end() - 8, b.end()), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(b.begin() + 1, b.begin() + 65),
            Bytes(tx->signature.begin(), tx->signature.end()));

  // One count byte and a 64-byte signature come before the message, hence offset 65.
  const ByteView m(b.data() + 65, kSolMessageSize);
  // One signer, no read-only signer, one read-only account that doesn't sign, then the number of
  // account keys: payer, recipient and system program.
  EXPECT_EQ(Bytes(m.begin(), m.begin() + 4), (Bytes{1, 0, 1, 3}));
  EXPECT_EQ(Bytes(m.begin() + 4, m.begin() + 36),
            Bytes(pair.public_key.bytes.begin(), pair.public_key.bytes.end()));
  EXPECT_EQ(Bytes(m.begin() + 36, m.begin() + 68), Bytes(32, 0x22));
  EXPECT_EQ(Bytes(m.begin() + 68, m.begin() + 100), Bytes(32, 0));
  const SolHash32 h = blockhash();
  EXPECT_EQ(Bytes(m.begin() + 100, m.begin() + 132), Bytes(h.begin(), h.end()));
  // One instruction, run by the program at key index 2, with two accounts, indexes 0 (payer) and 1
  // (recipient), and 12 bytes of data: the little-endian u32 2 for Transfer, then the 8-byte
  // amount.
  EXPECT_EQ(Bytes(m.begin() + 132, m.begin() + 142), (Bytes{1, 2, 2, 0, 1, 12, 2, 0, 0, 0}));
}

TEST(SolTransfer, SignatureCoversTheMessageAndVerifiesUnderTheAccount) {
  const SolKeypair pair = pair_of(9);
  // Eight different bytes, so a wrong byte order in the amount would show.
  const SolTransfer transfer{pair.public_key, address_of(0x33), 0x0102030405060708ull};
  const SolSignedTx tx = *sol::sign_transaction(transfer, pair, blockhash());
  const auto message = sol::transfer_message(transfer, blockhash());
  EXPECT_TRUE(std::equal(message.begin(), message.end(), tx.bytes.begin() + 65));
  EXPECT_EQ(Bytes(message.end() - 8, message.end()), (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(crypto_sign_verify_detached(tx.signature.data(), message.data(), message.size(),
                                        pair.public_key.bytes.data()),
            0);
  // Another blockhash is another message and another signature.
  SolHash32 other = blockhash();
  other[0] ^= 1;
  // Ed25519 signing is deterministic, so the differing signature comes from the flipped blockhash
  // bit and not from chance.
  EXPECT_NE(sol::sign_transaction(transfer, pair, other)->signature, tx.signature);
}

TEST(SolTransfer, PairThatIsNotThePayerSignsNothing) {
  const SolKeypair pair = pair_of(7);
  const SolKeypair other = pair_of(8);
  // `from` is another account.
  EXPECT_EQ(sol::sign_transaction({other.public_key, address_of(1), 5}, pair, blockhash()),
            fail(SolSendError{SolSendError::Kind::NotPayer}));
  // A pair whose public half claims the payer but whose secret is another's.
  SolKeypair mixed{other.public_key, pair.secret.clone()};
  // Here `from` equals the pair's public key, so comparing those two alone would let it through;
  // the refusal depends on the secret as well.
  EXPECT_EQ(sol::sign_transaction({other.public_key, address_of(1), 5}, mixed, blockhash()),
            fail(SolSendError{SolSendError::Kind::NotPayer}));
  // A wiped pair.
  SolKeypair wiped{pair.public_key, pair.secret.clone()};
  // The wipe acts on a clone, so `pair` still supplies the intact payer address below.
  wiped.wipe();
  EXPECT_EQ(sol::sign_transaction({pair.public_key, address_of(1), 5}, wiped, blockhash()),
            fail(SolSendError{SolSendError::Kind::NotPayer}));
  EXPECT_EQ(SolSendError{SolSendError::Kind::NotPayer}.message(),
            "this key doesn't belong to the paying account");
  EXPECT_EQ(SolSendError{SolSendError::Kind::OwnAddress}.message(),
            "a payment to your own SOL address does nothing");
  EXPECT_EQ(SolSendError{SolSendError::Kind::ZeroAmount}.message(), "enter an amount above zero");
}

// The system program's address as recipient: refused before anything is
// signed, whichever pair is given.
TEST(SolTransfer, TheSystemProgramIsNoRecipient) {
  const SolKeypair pair = pair_of(7);
  // In base58 each leading '1' is a zero byte, so 32 of them parse to the all-zero address.
  const Result<SolAddress, SolAddressError> typed =
      sol::parse_address("11111111111111111111111111111111");
  ASSERT_TRUE(typed.has_value());
  EXPECT_EQ(*typed, sol::kSystemProgram);
  EXPECT_EQ(sol::kSystemProgram.bytes, SolKey32{});
  // The second payer doesn't match `pair`, yet the error is still SystemProgram and not NotPayer:
  // the recipient is checked first.
  for (const SolAddress& from : {pair.public_key, pair_of(8).public_key}) {
    EXPECT_EQ(sol::sign_transaction({from, *typed, 5}, pair, blockhash()),
              fail(SolSendError{SolSendError::Kind::SystemProgram}));
  }
  EXPECT_EQ(SolSendError{SolSendError::Kind::SystemProgram}.message(),
            "that is Solana's system program, not an account: SOL can't be sent to it");
  // One bit away from it is an ordinary recipient.
  SolAddress near = sol::kSystemProgram;
  near.bytes[31] = 1;
  EXPECT_TRUE(sol::sign_transaction({pair.public_key, near, 5}, pair, blockhash()).has_value());
}

TEST(SolTransfer, SignatureTextIsBase58OfTheSignature) {
  const SolKeypair pair = pair_of(7);
  const SolSignedTx tx =
      *sol::sign_transaction({pair.public_key, address_of(2), 3}, pair, blockhash());
  const std::string text = sol::signature_text(tx);
  EXPECT_EQ(base58::decode(text), Bytes(tx.signature.begin(), tx.signature.end()));
  EXPECT_TRUE(sol::is_signature_text(text));
}

TEST(SolSignatureText, LengthIsCheckedBeforeDecoding) {
  // 64 bytes encode to between 64 characters (all zero) and 88 (all 0xff). The 63-byte case has 87
  // characters, inside that range, so the decoded size has to be checked too.
  const struct {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"64 zero bytes", std::string(64, '1'), true},
      {"64 bytes of 0xff", base58::encode(Bytes(64, 0xff)), true},
      {"63 bytes", base58::encode(Bytes(63, 0xff)), false},
      {"65 bytes", base58::encode(Bytes(65, 0xff)), false},
      {"128 characters of 64 zero bytes and more", std::string(128, '1'), false},
      {"129 characters", std::string(129, '1'), false},
      {"outside the alphabet", std::string(87, 'O'), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sol::is_signature_text(c.text), c.ok) << c.name;
}

TEST(SolKeypair, SecretOfTheWrongLengthMakesNoPair) {
  // The secret is the 32-byte seed alone; libsodium's 64-byte secret key form, seed plus public
  // key, is refused.
  EXPECT_FALSE(sol::keypair_from_secret(Secret(Bytes(31, 1))).has_value());
  EXPECT_FALSE(sol::keypair_from_secret(Secret(Bytes(64, 1))).has_value());
  // RFC 8032 test 1: secret 9d61...7f60 has public key d75a...511a.
  const Bytes secret{0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a,
                     0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32,
                     0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
  const SolKeypair pair = *sol::keypair_from_secret(Secret(secret));
  EXPECT_EQ(pair.public_key.bytes[0], 0xd7);
  EXPECT_EQ(pair.public_key.bytes[31], 0x1a);
}

}  // namespace
}  // namespace solvenby
