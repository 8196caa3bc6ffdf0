/*
 * Exercises accounts, sessions and the pre-key reader together, mostly by playing both ends of a
 * chat in memory. One side opens an outbound session to a key the other has made, the first
 * message opens the inbound session, and the answer moves the exchange on to normal messages. The
 * refusal tests damage copies of genuine messages, so that each failure has a known cause, and
 * several then check that the untouched message still opens.
 */
#include <gtest/gtest.h>

#include "messaging/formats/envelope.h"
#include "messaging/olm/account.h"
#include "messaging/olm/prekey.h"
#include "messaging/testing/fixed_random.h"
#include "wire/ed25519.h"

namespace solvenby::messaging::olm {
namespace {

using K = ChatError::Kind;

// Two independent accounts from the default random source. Each test builds its own pair, so keys
// used up in one test cannot affect another.
struct Pair {
  Account alice = *Account::create();
  Account bob = *Account::create();
};

// Bob publishes one one-time key; Alice opens an outbound session to it.
Session outbound_to(Pair& p, Hash256* used_key = nullptr) {
  EXPECT_TRUE(p.bob.generate_one_time_keys(1));
  const auto keys = p.bob.unpublished_one_time_keys();
  EXPECT_EQ(keys.size(), 1u);
  // The key list has to be taken before this call, since marking empties the unpublished list. Bob
  // still holds the private half, so a session to the key can open later.
  p.bob.mark_keys_as_published();
  if (used_key) *used_key = keys.at(0);
  return *Session::outbound(p.alice, p.bob.curve25519(), keys.at(0));
}

bool opens_to(const Secret& s, std::string_view text) {
  return s.equals(as_bytes(text));
}

TEST(OlmAccount, IdentityKeysSigningAndPickles) {
  Account a = *Account::create();
  EXPECT_FALSE(a.curve25519().is_zero());
  EXPECT_FALSE(a.ed25519().is_zero());
  const Bytes message = to_bytes("SLVB/chat-hello/v1 and more");
  // The identity key's signature passes our strict check.
  EXPECT_TRUE(ed25519::verify_strict(a.ed25519(), a.sign(message), "", message));

  // A pickle reads back unchanged, and so does its copy.
  ASSERT_TRUE(a.generate_one_time_keys(3));
  // One-time keys and a fallback key are made before pickling, so the comparisons below cover them
  // as well as the identity keys.
  ASSERT_TRUE(a.generate_fallback_key());
  const Secret pickle = a.pickle();
  auto back = Account::from_pickle(pickle.view());
  ASSERT_TRUE(back);
  // Comparing pickles byte for byte compares the whole state, including parts that have no getter.
  // It works because pickling the same state gives the same text.
  EXPECT_TRUE(back->pickle().equals(pickle.view()));
  EXPECT_EQ(back->curve25519(), a.curve25519());
  EXPECT_EQ(back->unpublished_one_time_keys(), a.unpublished_one_time_keys());
  EXPECT_EQ(back->unpublished_fallback_key(), a.unpublished_fallback_key());
  auto copy = a.copy();
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->pickle().equals(pickle.view()));

  // The last input is well-formed base64 but far too short for an account, so refusal cannot rest
  // on the alphabet alone. Every case must give the same "identity" sentence.
  for (std::string_view bad : {"", "not a pickle", "AAAA"}) {
    auto r = Account::from_pickle(as_bytes(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "chat data is damaged: identity");
  }
}

// Both accounts draw from the same fixed source, so a single random byte taken from elsewhere
// would make their keys or pickles differ. The failing source shows that the error reaches the
// caller as Random, both when creating an account and when adding keys to an existing one.
TEST(OlmAccount, RandomInputComesFromTheGivenSource) {
  const testing::CountingRandom fixed(7);
  Account a = *Account::create(fixed);
  Account b = *Account::create(fixed);
  EXPECT_EQ(a.curve25519(), b.curve25519());
  EXPECT_TRUE(a.pickle().equals(b.pickle().view()));
  auto r = Account::create(testing::FailingRandom());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(K::Random));
  EXPECT_TRUE(a.generate_one_time_keys(1, testing::FailingRandom()).error().is(K::Random));
}

TEST(OlmAccount, OneTimeAndFallbackKeys) {
  Account a = *Account::create();
  // Enough room for every open invite's key.
  EXPECT_GT(a.max_one_time_keys(), 50u);
  EXPECT_TRUE(a.unpublished_one_time_keys().empty());
  ASSERT_TRUE(a.generate_one_time_keys(2));
  const auto first = a.unpublished_one_time_keys();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0], first[1]);
  // Publishing only takes the keys off the unpublished list. The next generation must therefore
  // list one key, the new one, and not three.
  a.mark_keys_as_published();
  EXPECT_TRUE(a.unpublished_one_time_keys().empty());
  ASSERT_TRUE(a.generate_one_time_keys(1));
  const auto next = a.unpublished_one_time_keys();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_NE(next[0], first[0]);

  EXPECT_FALSE(a.unpublished_fallback_key());
  ASSERT_TRUE(a.generate_fallback_key());
  const auto fb = a.unpublished_fallback_key();
  ASSERT_TRUE(fb);
  // The same call covers the fallback key, which is why the getter is empty until another one is
  // generated.
  a.mark_keys_as_published();
  EXPECT_FALSE(a.unpublished_fallback_key());
  ASSERT_TRUE(a.generate_fallback_key());
  EXPECT_NE(a.unpublished_fallback_key(), fb);
}

TEST(OlmAccount, AGivenOneTimeKeyIsRemovedAndOnlyThatOne) {
  Account a = *Account::create();
  ASSERT_TRUE(a.generate_one_time_keys(3));
  const auto keys = a.unpublished_one_time_keys();
  ASSERT_EQ(keys.size(), 3u);
  ASSERT_TRUE(a.generate_fallback_key());
  const Hash256 fallback = *a.unpublished_fallback_key();

  ASSERT_TRUE(a.remove_one_time_key(keys[1]));
  // The middle key is the one removed, so this shows both that its neighbours survive and that
  // they keep their oldest-first order.
  EXPECT_EQ(a.unpublished_one_time_keys(), (std::vector<Hash256>{keys[0], keys[2]}));
  // Asking again for the same key must fail rather than quietly succeed or take another key in its
  // place.
  const auto again = a.remove_one_time_key(keys[1]);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "chat data is damaged: one-time key");
  // A fallback key stays whatever is asked.
  (void)a.remove_one_time_key(fallback);
  EXPECT_EQ(a.unpublished_fallback_key(), fallback);
  EXPECT_EQ(a.unpublished_one_time_keys().size(), 2u);

  // A session to the removed key no longer opens.
  Account peer = *Account::create();
  // Opening the outbound side needs only the public key, so the peer succeeds even though the key
  // is gone. The refusal comes at the inbound step, where the private half is needed.
  Session out = *Session::outbound(peer, a.curve25519(), keys[1]);
  const Message m = *out.encrypt(as_bytes("late"));
  EXPECT_FALSE(Session::inbound(a, peer.curve25519(), m.body));
  // The positive counterpart: the same peer reaches the same account through the fallback key, so
  // the refusal above is due to the removed key alone.
  Session to_fallback = *Session::outbound(peer, a.curve25519(), fallback);
  EXPECT_TRUE(Session::inbound(a, peer.curve25519(), to_fallback.encrypt(as_bytes("fb"))->body));
}

// Follows one conversation through its stages: pre-key message, inbound session, removal of the
// used key, answer, then normal messages in both directions. The order matters, because the type
// of each message depends on what its sender has already received.
TEST(OlmSession, BothWaysWithBinaryBodies) {
  Pair p;
  Hash256 used;
  Session out = outbound_to(p, &used);
  auto first = out.encrypt(as_bytes("hello bob"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, 0);  // a pre-key message until an answer arrives

  // Our reader sees the key it went to and the sender's identity.
  auto info = read_prekey(first->body);
  ASSERT_TRUE(info) << first->body.size();
  EXPECT_EQ(info->one_time_key, used);
  EXPECT_EQ(info->identity_key, p.alice.curve25519());

  // It fits an envelope in binary.
  const Envelope env{Envelope::Kind::PreKey, first->body};
  ASSERT_TRUE(envelope::decode(env.to_vec()));

  Session in = *Session::inbound(p.bob, p.alice.curve25519(), first->body);
  EXPECT_TRUE(in.matches_inbound(p.alice.curve25519(), first->body));
  auto opened = in.decrypt(*first);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opens_to(*opened, "hello bob"));
  // Both ends work out the session id for themselves, so equal ids show that they agree on the
  // same session.
  EXPECT_EQ(in.id(), out.id());

  // The used key goes from Bob's account; a second removal finds nothing.
  ASSERT_TRUE(p.bob.remove_one_time_keys(in));
  auto again = p.bob.remove_one_time_keys(in);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is(K::Damaged));

  // Encrypting after the one-time key was removed shows that the session no longer depends on the
  // account holding it.
  auto reply = in.encrypt(as_bytes("hi alice"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->type, 1);  // the receiving side answers with normal messages
  auto got = out.decrypt(*reply);
  ASSERT_TRUE(got);
  EXPECT_TRUE(opens_to(*got, "hi alice"));
  auto next = out.encrypt(as_bytes("now normal"));
  ASSERT_TRUE(next);
  // Having decrypted the answer, Alice's session knows that the other side is established and
  // stops sending pre-key messages.
  EXPECT_EQ(next->type, 1);
  EXPECT_TRUE(opens_to(*in.decrypt(*next), "now normal"));

  // A changed body does not open, and a normal message is no pre-key one.
  auto more = out.encrypt(as_bytes("x"));
  ASSERT_TRUE(more);
  // Flips one bit in the last byte, which belongs to the message's authentication code, so the
  // length and framing stay valid and only authentication can refuse it.
  more->body.back() ^= 1;
  auto bad = in.decrypt(*more);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "a message could not be read: decrypt");
  EXPECT_FALSE(read_prekey(next->body));
}

TEST(OlmSession, AFourThousandCharacterTextFitsTheEnvelopeInBinary) {
  Pair p;
  Session out = outbound_to(p);
  // Four thousand characters of four UTF-8 bytes each make 16000 bytes, and 200 more are added,
  // 16200 in all. The body is larger still after padding and framing, and that size is what must
  // fit the envelope.
  const Bytes plaintext(16000 + 200, 0xF0);
  auto m = out.encrypt(plaintext);
  ASSERT_TRUE(m);
  EXPECT_LE(m->body.size(), kMaxEnvelopeBody);
  // And it opens whole on the other side.
  Session in = *Session::inbound(p.bob, p.alice.curve25519(), m->body);
  auto opened = in.decrypt(*m);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->equals(plaintext));
}

// Bodies cut short, emptied or (normal ones) lengthened open nothing, and the session
// still reads the next genuine message.
TEST(OlmSession, DamagedBodiesOpenNothingAndLeaveTheSessionWorking) {
  Pair p;
  Session out = outbound_to(p);
  const Message first = *out.encrypt(as_bytes("first"));
  Session in = *Session::inbound(p.bob, p.alice.curve25519(), first.body);
  struct Case {
    const char* name;
    std::uint8_t type;
    void (*damage)(Bytes&);
  };
  // The last case leaves the body untouched and changes only the type, so a genuine pre-key body
  // presented as a normal message must be refused too.
  const Case cases[] = {
      {"empty pre-key", 0, [](Bytes& b) { b.clear(); }},
      {"pre-key cut by one", 0, [](Bytes& b) { b.pop_back(); }},
      {"pre-key cut in half", 0, [](Bytes& b) { b.resize(b.size() / 2); }},
      {"pre-key as normal", 1, [](Bytes&) {}},
  };
  for (const Case& c : cases) {
    // Damage is done to a fresh copy each time, which keeps the cases independent and leaves the
    // genuine message for the final check.
    Message m = first;
    m.type = c.type;
    c.damage(m.body);
    auto r = in.decrypt(m);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), "a message could not be read: decrypt") << c.name;
  }
  // After four refusals the original must still open, which would fail if a refused body had
  // advanced or used up the session's keys.
  EXPECT_TRUE(opens_to(*in.decrypt(first), "first"));

  // The same for normal messages, once the answer has made them normal.
  ASSERT_TRUE(out.decrypt(*in.encrypt(as_bytes("answer"))));
  const Message next = *out.encrypt(as_bytes("next"));
  ASSERT_EQ(next.type, 1);
  // The header case takes the smaller of the size and 4, so resizing can only shorten the body and
  // never pad it.
  const Case normal[] = {
      {"empty normal", 1, [](Bytes& b) { b.clear(); }},
      {"normal cut by one", 1, [](Bytes& b) { b.pop_back(); }},
      {"normal cut to its header", 1, [](Bytes& b) { b.resize(std::min<std::size_t>(b.size(), 4)); }},
      {"normal with a byte more", 1, [](Bytes& b) { b.push_back(0); }},
  };
  // The type is not taken from the case here, since the copied message is already type 1, as
  // asserted above.
  for (const Case& c : normal) {
    Message m = next;
    c.damage(m.body);
    auto r = in.decrypt(m);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message(), "a message could not be read: decrypt") << c.name;
  }
  EXPECT_TRUE(opens_to(*in.decrypt(next), "next"));
}

TEST(OlmSession, InboundRefusals) {
  Pair p;
  Session out = outbound_to(p);
  auto first = *out.encrypt(as_bytes("hello"));
  // From another sender than the one named.
  const Account other = *Account::create();
  // The body is genuine and Bob holds its key, so the named identity is the only thing that can
  // cause the refusal.
  auto wrong = Session::inbound(p.bob, other.curve25519(), first.body);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "a message could not be read: olm");
  // Not a pre-key message at all.
  EXPECT_FALSE(Session::inbound(p.bob, p.alice.curve25519(), to_bytes("garbage")));
  // To an account that never made that key.
  Account stranger = *Account::create();
  // The stranger is given the right sender and an intact body, but has no private key matching the
  // one the message was sent to.
  EXPECT_FALSE(Session::inbound(stranger, p.alice.curve25519(), first.body));
}

TEST(OlmSession, FallbackKeysOpenSessionsTooAndPicklesReadBack) {
  Pair p;
  ASSERT_TRUE(p.bob.generate_fallback_key());
  // The key must be read before it is marked published, as the getter returns nothing afterwards.
  const Hash256 fb = *p.bob.unpublished_fallback_key();
  p.bob.mark_keys_as_published();
  Session out = *Session::outbound(p.alice, p.bob.curve25519(), fb);
  auto first = *out.encrypt(as_bytes("via fallback"));
  // The pre-key body has no separate field for fallback keys; they travel in the one-time key
  // field.
  EXPECT_EQ(read_prekey(first.body)->one_time_key, fb);
  Session in = *Session::inbound(p.bob, p.alice.curve25519(), first.body);
  EXPECT_TRUE(opens_to(*in.decrypt(first), "via fallback"));

  // The pickle is taken after a message was opened, so the restored session must also remember
  // having received one.
  const Secret pickle = in.pickle();
  auto back = Session::from_pickle(pickle.view());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->pickle().equals(pickle.view()));
  EXPECT_TRUE(back->has_received_message());
  auto reply = *back->encrypt(as_bytes("from the restored session"));
  // Alice's side knows nothing of the restore, so opening this reply proves that the ratchet state
  // survived the round trip.
  EXPECT_TRUE(opens_to(*out.decrypt(reply), "from the restored session"));
  auto bad = Session::from_pickle(as_bytes("nope"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is(K::Damaged));
}

// Starts from one body the reader accepts and changes one thing at a time, then adds short
// handmade bodies for the length checks. Each must give the same "olm" refusal.
TEST(PreKeyReader, Refusals) {
  Pair p;
  Session out = outbound_to(p);
  const Bytes good = out.encrypt(as_bytes("hi"))->body;
  ASSERT_TRUE(read_prekey(good));
  auto refused = [](const Bytes& b) {
    auto r = read_prekey(b);
    return !r && r.error().message() == "a message could not be read: olm";
  };
  Bytes v2 = good;
  v2[0] = 2;
  EXPECT_TRUE(refused(v2));
  EXPECT_TRUE(refused({}));
  EXPECT_TRUE(refused({3}));
  // Cuts at 1, 8, 15 and so on fall inside tags, lengths and values; whichever it is, a field is
  // truncated or missing.
  for (std::size_t cut = 1; cut < good.size(); cut += 7) EXPECT_TRUE(refused(Bytes(good.begin(), good.begin() + cut))) << cut;
  Bytes unknown = good;
  // The added field is well framed, with tag 0x2A, length 1 and one byte, so only the unknown tag
  // can cause the refusal.
  unknown.insert(unknown.end(), {0x2A, 0x01, 0x00});
  EXPECT_TRUE(refused(unknown));
  Bytes repeated = good;
  // Bytes 1 to 34 are the first field: a tag, a one-byte length and 32 key bytes.
  repeated.insert(repeated.end(), good.begin() + 1, good.begin() + 35);  // the one-time key field again
  EXPECT_TRUE(refused(repeated));
  const Bytes short_key = {3, 0x0A, 0x01, 0x00};
  EXPECT_TRUE(refused(short_key));
  // All five length bytes have the continuation bit set, so the reader gives up before the sixth.
  const Bytes long_varint = {3, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  EXPECT_TRUE(refused(long_varint));
  // This length decodes to 4294967295, which fits 32 bits, so it passes the varint reader and is
  // refused because no bytes follow it.
  const Bytes huge_length = {3, 0x22, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  EXPECT_TRUE(refused(huge_length));
}

}  // namespace
}  // namespace solvenby::messaging::olm
