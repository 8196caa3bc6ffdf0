// Signing and checking messages: the text rules, the signature's shape as a
// chain witness, and what makes a signature fail.
#include "wallet_core/message/signed_message.h"

#include <gtest/gtest.h>

#include "common/hex.h"
#include "consensus/primitives/address.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/primitives/transaction.h"
#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

namespace sm = signed_message;
using test::filled;

// Builds texts of a known character count; a count of 0 gives an empty string.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Wraps from the inside out, arrays on even rounds and objects on odd ones: nest("1", 2) gives
// {"k":[1]}. Each round adds one level of depth, so the text probes where the typed-data search
// stops.
std::string nest(std::string inner, int levels) {
  for (int i = 0; i < levels; ++i)
    inner = (i % 2 == 0 ? "[" : "{\"k\":") + inner + (i % 2 == 0 ? "]" : "}");
  return inner;
}

// Encodes a transaction of one input and one output. Its key is a default PublicKey and no
// signature is set, so the rule under test has to recognise the form of a transaction, not a valid
// one.
std::string transaction_hex() {
  Transaction tx;
  TxInput in;
  in.prevout.txid = filled(3);
  in.witness.threshold = 1;
  in.witness.keys = {PublicKey{}};
  tx.inputs.push_back(in);
  tx.outputs.push_back(test::payment(5, filled(4)));
  return hex::encode(tx.encode());
}

TEST(MessageText, Rules) {
  const std::string tx = transaction_hex();
  std::string split;  // the hex over lines, with spaces
  // Lines of 32 digits, each cut in the middle by two spaces: the piece at 0 is followed by
  // spaces, the one at 16 by a line break.
  for (std::size_t i = 0; i < tx.size(); i += 16)
    split += tx.substr(i, 16) + (i % 32 ? "\n" : "  ");
  std::string broken = tx;
  // Picks a digit that surely differs from the old one, whatever that was.
  broken.back() = broken.back() == '0' ? '1' : '0';
  broken += "00";  // one byte more than the transaction: no longer one transaction

  using R = sm::MessageRefusal;
  struct Case {
    std::string text;
    std::optional<R> refusal;
  };
  // The cases sit on the edges of the rules. A single space passes, because only a text of no
  // bytes counts as empty. 1,001 letters are far below the byte limit and still too long, and the
  // typed-data keys count whatever their values are, but only when both are present.
  const Case cases[] = {
      {"", R::Empty},
      {" ", std::nullopt},
      {repeat("\xF0\x9F\x98\x80", 1000), std::nullopt},  // 1,000 characters, 4,000 bytes
      {repeat("a", 1001), R::TooLong},
      {repeat("\xF0\x9F\x98\x80", 1000) + "a", R::TooLong},
      {tx, R::LooksLikeTransaction},
      {"0x" + tx, R::LooksLikeTransaction},
      {split, R::LooksLikeTransaction},
      {broken, std::nullopt},
      {R"({"types": 1, "primaryType": null})", R::LooksLikeTypedData},
      {R"({"a": [{"types": {}, "primaryType": "x"}]})", R::LooksLikeTypedData},
      {R"({"a": "{\"types\": {}, \"primaryType\": \"x\"}"})", R::LooksLikeTypedData},
      {nest(R"({"types":1,"primaryType":1})", 8), R::LooksLikeTypedData},
      {nest(R"({"types":1,"primaryType":1})", 9), std::nullopt},
      {R"({"types": 1})", std::nullopt},
      {"I own this address", std::nullopt},
  };
  for (const auto& c : cases) {
    // Sixty bytes keep the trace short and end on a whole character for the four-byte cases.
    SCOPED_TRACE(c.text.substr(0, 60));
    auto r = sm::check_text(c.text);
    if (c.refusal) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), *c.refusal);
    } else {
      EXPECT_TRUE(r);
    }
  }
  EXPECT_EQ(sm::refusal_error(R::Empty).message(), "write a message to sign");
  EXPECT_EQ(sm::refusal_error(R::TooLong).message(), "a message can be at most 1,000 characters");
  EXPECT_EQ(sm::refusal_error(R::LooksLikeTransaction).message(),
            "this looks like a transaction. This tool only signs words you wrote yourself, never "
            "transactions");
  EXPECT_EQ(sm::refusal_error(R::LooksLikeTypedData).message(),
            "this looks like an approval request (EIP-712). This tool only signs words you wrote "
            "yourself");
}

// Gives each test its own restored wallet. The wallet is optional because it can only be built in
// SetUp from the directory's path; dir_ is declared first, so it is destroyed after the wallet
// that uses it.
class SignedMessages : public ::testing::Test {
 protected:
  void SetUp() override { w_.emplace(test::restored_wallet(dir_.path())); }
  Wallet& w() { return *w_; }
  // Returns the address text and, through `lock`, the raw lock id behind it, since verify takes
  // the id and sign_message the text.
  std::string address(KeyKind kind, std::uint32_t i, Hash256* lock = nullptr) {
    const Hash256 l = *w().addresses().derived_lock(kind, i);
    if (lock) *lock = l;
    return *address::encode(w().params().address_prefix, l);
  }
  test::WalletDir dir_;
  std::optional<Wallet> w_;
};

TEST_F(SignedMessages, RoundTripIsAChainWitness) {
  Hash256 lock;
  const std::string addr = address(KeyKind::Receive, 2, &lock);
  const std::string text = "hello from me";
  auto sig = sm::sign_message(w(), addr, text);
  ASSERT_TRUE(sig) << sig.error().message();
  // 216 hex digits are 108 bytes: the version byte and 107 bytes of witness with one key.
  EXPECT_EQ(sig->size(), 216u);
  const std::uint32_t magic = w().params().magic;
  EXPECT_TRUE(sm::verify(magic, lock, text, *sig));
  // White space around the signature text is tolerated, unlike in the message, where it changes
  // the digest.
  EXPECT_TRUE(sm::verify(magic, lock, text, " \n" + *sig + "\r\n"));

  // The bytes after the version are the key witness that the chain checks.
  const Bytes raw = *hex::decode(*sig);
  // The reader works on a view into `raw`, which therefore has to stay alive; subspan(1) skips the
  // version byte.
  codec::Reader r(ByteView(raw).subspan(1));
  auto witness = Witness::decode(r);
  ASSERT_TRUE(witness);
  EXPECT_TRUE(r.at_end());
  EXPECT_TRUE(witness->check());
  // Rebuilding the lock from the witness's own key ties the signature to the address, not just to
  // some key.
  EXPECT_EQ(SpendCondition::single(witness->keys[0]).lock_v0(), lock);
  EXPECT_TRUE(sm::check_signatures(*witness, sm::signed_digest(magic, lock, text)));

  // Change addresses sign too.
  Hash256 change_lock;
  const std::string change = address(KeyKind::Change, 0, &change_lock);
  auto csig = sm::sign_message(w(), change, text);
  ASSERT_TRUE(csig);
  EXPECT_TRUE(sm::verify(magic, change_lock, text, *csig));
}

// Starts from one good signature and changes a single input per case, so a case that wrongly
// verifies points at the check that let it through.
TEST_F(SignedMessages, WhatFailsToVerify) {
  Hash256 lock;
  const std::string addr = address(KeyKind::Receive, 0, &lock);
  const std::string text = "pay me";
  const std::string sig = *sm::sign_message(w(), addr, text);
  const std::uint32_t magic = w().params().magic;
  std::string flipped = sig;
  // Another hex digit takes the place of digit 100, so length and hex form stay right and the
  // refusal has to come from the witness's contents.
  flipped[100] = flipped[100] == 'a' ? 'b' : 'a';
  struct Case {
    const char* why;
    std::uint32_t magic;
    Hash256 lock;
    std::string text;
    std::string sig;
  };
  // The first case needs the fixture's wallet to be on a network other than mainnet. Dropping one
  // digit leaves 215, an odd count.
  const Case cases[] = {
      {"other network", NetworkParams::of(Network::mainnet).magic, lock, text, sig},
      {"other address", magic, filled(9), text, sig},
      {"other text", magic, lock, "pay me!", sig},
      {"empty text", magic, lock, "", sig},
      {"odd digits", magic, lock, text, sig.substr(1)},
      {"version 2", magic, lock, text, "02" + sig.substr(2)},
      {"trailing byte", magic, lock, text, sig + "00"},
      {"not hex", magic, lock, text, "zz" + sig.substr(2)},
      {"changed signature", magic, lock, text, flipped},
      {"empty", magic, lock, text, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(sm::verify(c.magic, c.lock, c.text, c.sig));
  }
}

TEST_F(SignedMessages, RefusalsAndAddresses) {
  const std::string addr = address(KeyKind::Receive, 0);
  auto empty = sm::sign_message(w(), addr, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "write a message to sign");
  auto typed = sm::check_message_to_sign(w(), addr, R"({"types":{},"primaryType":"Mail"})");
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().kind, WalletError::Kind::SignMessage);
  // The reason is the numeric value of MessageRefusal::LooksLikeTypedData, so renumbering that
  // enum breaks this.
  EXPECT_EQ(typed.error().reason, 3);
  EXPECT_TRUE(sm::check_message_to_sign(w(), addr, "fine"));
  // A well-formed address with the right prefix whose lock the wallet doesn't own; "nope" below
  // isn't an address at all and gives a different kind of error.
  const std::string foreign = *address::encode(w().params().address_prefix, filled(5));
  EXPECT_EQ(sm::sign_message(w(), foreign, "x").error().message(),
            "that address does not belong to this wallet");
  EXPECT_EQ(sm::check_message_to_sign(w(), "nope", "x").error().kind, WalletError::Kind::Address);
}

// A missing address is written as "none" rather than leaving its line out, and there is no line
// break at the end. Signing is byte for byte, so any change to this wording changes the digest.
TEST(PoolPayout, Lines) {
  EXPECT_EQ(sm::pool_payout_text("testnet", "pool.example", "tslvb1xyz", "tb1q", std::nullopt, 17),
            "Solvenby pool payout addresses\nNetwork: testnet\nPool: pool.example\nSolvenby "
            "address: tslvb1xyz\nBitcoin: tb1q\nLitecoin: none\nTime: 17");
}

}  // namespace
}  // namespace solvenby
