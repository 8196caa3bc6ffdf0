/*
 * Checks the Noise handshake from its primitives up to whole connections. Fixed vectors pin the
 * hash, HMAC, X25519 and prologue bytes, and the later tests run connect_handshake and
 * accept_handshake over socket pairs, against each other, against raw bytes or against a
 * hand-driven HandshakeState. Each handshake takes over a reader and a writer made from one socket
 * and ends in an EncryptedStream or a HandshakeError, whose message the tests compare as text.
 * Where both ends must answer each other, one runs in a std::async task, because the two sides
 * block on each other's messages. Deadlines on the real or a fake clock keep a stuck exchange from
 * hanging.
 */
#include "transport/noise_handshake.h"

#include <sys/socket.h>

#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <cctype>

#include "common/hex.h"
#include "test_sockets.h"

namespace solvenby {
namespace {

using test::FakeClock;
using test::socket_pair;
using test::split;

constexpr std::uint32_t kMainMagic = 0x4D564C53;  // "SLVM" read little-endian
constexpr std::uint32_t kTestMagic = 0x54564C53;  // "SLVT"
// The prologue test below expects this to encode as 1d 00 00 00, that is 29, so the 30 used
// further down stands for a different version.
constexpr std::uint32_t kVersion = transport::kTransportVersion;

// A string that does not decode is recorded as a test failure, but the function still returns an
// array, so the comparison in the caller runs as well.
std::array<std::uint8_t, 32> key_of(const std::string& h) {
  std::array<std::uint8_t, 32> k{};
  EXPECT_TRUE(hex::decode_into(h, k));
  return k;
}

StaticKeypair fresh() {
  auto kp = StaticKeypair::generate();
  EXPECT_TRUE(kp.has_value());
  return std::move(*kp);
}

// Folds both outcomes into one string, so a test can compare against an expected error or against
// "(succeeded)" in the same way, and an unexpected success shows up in the failure output.
std::string err_text(const Result<EncryptedStream, HandshakeError>& r) {
  return r ? std::string("(succeeded)") : r.error().message();
}

// Runs our initiator and our responder against each other over a socket pair.
struct Both {
  Result<EncryptedStream, HandshakeError> initiator;
  Result<EncryptedStream, HandshakeError> responder;
};

// Each side gets its own magic and version, so a test can make the two prologues differ. The
// responder needs its own thread: it waits for message 1 while the initiator waits for message 2,
// and run in sequence neither would finish.
Both run_both(const StaticKeypair& ik, std::uint32_t imagic, std::uint32_t iversion,
              const StaticKeypair& rk, std::uint32_t rmagic, std::uint32_t rversion) {
  auto [a, b] = socket_pair();
  auto deadline = steady_clock().now() + std::chrono::seconds(10);
  // The socket is moved into the task, so the task alone owns that end. The key and the deadline
  // are captured by reference, which holds because get() below waits for the task before they go
  // out of scope.
  auto responder = std::async(std::launch::async, [&, s = std::move(b)]() mutable {
    auto h = split(std::move(s), deadline);
    return transport::accept_handshake(std::move(h.reader), std::move(h.writer), rk, rmagic,
                                       rversion);
  });
  auto h = split(std::move(a), deadline);
  // The handles are moved in, so a failed initiator leaves no open descriptor here. The responder
  // then reads an end of input instead of waiting out the ten seconds.
  auto init =
      transport::connect_handshake(std::move(h.reader), std::move(h.writer), ik, imagic, iversion);
  return Both{std::move(init), responder.get()};
}

// Published vectors tie the primitives to the standards. Two ends of our own code could agree with
// each other and still both compute something else.
TEST(NoisePrimitives, Blake2sAndX25519MatchPublishedVectors) {
  // BLAKE2s-256("abc"), RFC 7693 appendix B.
  EXPECT_EQ(hex::encode(noise::blake2s({as_bytes("abc")})),
            "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982");
  // RFC 7748 section 6.1, Alice's key pair.
  auto pub = x25519::public_from_secret(
      key_of("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
  EXPECT_EQ(hex::encode(pub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  // Bob's key pair from the same section, this time through StaticKeypair::from_secret, so both
  // routes from a secret to a public key are pinned.
  auto kp = StaticKeypair::from_secret(
      key_of("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
  EXPECT_EQ(hex::encode(kp.public_key()),
            "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
}

// The first message is handed over in two pieces, and the digest must equal that of the joined
// text, so where the pieces are split may not affect the result.
TEST(NoisePrimitives, HmacBlake2sMatchesPythonHmac) {
  // hmac.new(b"key", b"The quick brown fox jumps over the lazy dog", "blake2s").hexdigest()
  // and, for a key longer than the 64-byte block, 80 bytes of 0xaa with b"data".
  EXPECT_EQ(
      hex::encode(noise::hmac_blake2s(as_bytes("key"), {as_bytes("The quick brown fox "),
                                                        as_bytes("jumps over the lazy dog")})),
      "f93215bb90d4af4c3061cd932fb169fb8bb8a91d0b4022baea1271e1323cd9a0");
  // HMAC hashes a key longer than the block before using it. At 80 bytes against a block of 64
  // this key takes that path, which "key" does not.
  Bytes long_key(80, 0xaa);
  EXPECT_EQ(hex::encode(noise::hmac_blake2s(long_key, {as_bytes("data")})),
            "f42623e906df94b351de692942a344bed071367df7016c7acb062af9098f31a5");
}

TEST(NoisePrologue, MainnetLayout) {
  auto p = transport::noise_prologue(kMainMagic, kVersion);
  // The layout is a 17-byte label, then the magic and the version as four little-endian bytes
  // each: 17 + 4 + 4 = 25. The length is passed explicitly because the literal holds zero bytes,
  // at the first of which the string would otherwise end.
  EXPECT_EQ(std::string(p.begin(), p.end()), std::string("SLVB/p2p/noise/v1SLVM\x1d\0\0\0", 25));
  auto q = transport::noise_prologue(0x01020304, 0xa0b0c0d0);
  // Skipping the 17-byte label leaves the two integers. With four different bytes in each, a wrong
  // byte order shows: 0x01020304 must come out as 04 03 02 01.
  EXPECT_EQ(hex::encode(ByteView(q).subspan(17)), "04030201d0c0b0a0");
}

TEST(KeyFingerprint, GroupsOfFourBytes) {
  std::array<std::uint8_t, 32> k{};
  EXPECT_EQ(transport::key_fingerprint(k),
            "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000");
  for (int i = 0; i < 32; ++i) k[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(transport::key_fingerprint(k),
            "00010203 04050607 08090a0b 0c0d0e0f 10111213 14151617 18191a1b 1c1d1e1f");
  // Eight groups of eight hex digits and seven spaces between them: 64 + 7 = 71, with no space at
  // the end.
  EXPECT_EQ(transport::key_fingerprint(k).size(), 71u);
}

// The texts keep what they wrap: the failed step's detail, the connection's
// own error; each kind reads differently.
TEST(HandshakeErrors, DisplayTexts) {
  const std::string eof = IoError::unexpected_eof().message();
  EXPECT_EQ(HandshakeError::io(IoError::unexpected_eof()).message(), "connection: " + eof);
  const std::string failed = HandshakeError::failed("not finished").message();
  EXPECT_NE(failed.find("(not finished)"), std::string::npos) << failed;
  // Same kind of error with another detail, so the detail has to be part of the text.
  EXPECT_NE(failed, HandshakeError::failed("bad key").message());
  const std::string randomness = HandshakeError::randomness().message();
  EXPECT_FALSE(randomness.empty());
  EXPECT_NE(randomness, failed);
  // The cast to unsigned char is needed because std::islower is undefined for a negative char
  // value.
  for (const std::string& t : {randomness, failed}) {
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(t.front()))) << t;
  }
  // A pattern the builder doesn't know is a failed handshake naming why.
  auto kp = fresh();
  // The secret is a valid one, so the protocol name is what the builder refuses. Comparing whole
  // messages pins both the error kind and its detail.
  auto b = transport::noise_builder(kp.secret(), {}, "Noise_XX_25519_AESGCM_SHA256");
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message(), HandshakeError::failed("unknown pattern").message());
}

TEST(Handshake, InitiatorAndResponderAgree) {
  auto ik = fresh();
  auto rk = fresh();
  auto both = run_both(ik, kMainMagic, kVersion, rk, kMainMagic, kVersion);
  ASSERT_TRUE(both.initiator) << err_text(both.initiator);
  ASSERT_TRUE(both.responder) << err_text(both.responder);
  // Neither call was given the other's public key, so each side can only have learned it during
  // the handshake. Equal hashes then show that both saw the same prologue and the same messages.
  EXPECT_EQ(both.initiator->peer_key(), rk.public_key());
  EXPECT_EQ(both.responder->peer_key(), ik.public_key());
  EXPECT_EQ(both.initiator->handshake_hash(), both.responder->handshake_hash());

  // Both directions carry data; the frame counters of each side start at 0.
  ASSERT_TRUE(both.initiator->write_all(as_bytes("ping")));
  ASSERT_TRUE(both.responder->write_all(as_bytes("pong!")));
  std::uint8_t buf[16];
  auto n = both.responder->read(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, buf + *n), "ping");
  n = both.initiator->read(buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, buf + *n), "pong!");
}

TEST(Handshake, LightInitiatorWithPlainWriteHandle) {
  auto ik = fresh();
  auto rk = fresh();
  auto [a, b] = socket_pair();
  auto deadline = steady_clock().now() + std::chrono::seconds(10);
  auto responder = std::async(std::launch::async, [&, s = std::move(b)]() mutable {
    auto h = split(std::move(s), deadline);
    return transport::accept_handshake(std::move(h.reader), std::move(h.writer), rk, kTestMagic,
                                       kVersion);
  });
  // The duplicate has to be made before the socket is moved into the DeadlineStream. Afterwards
  // the reader goes through the deadline wrapper and the writer is a plain socket handle on the
  // same connection.
  auto w = a.duplicate();
  ASSERT_TRUE(w);
  auto init = transport::connect_handshake_light(DeadlineStream(std::move(a), deadline),
                                                 std::move(*w), ik, kTestMagic, kVersion);
  auto resp = responder.get();
  ASSERT_TRUE(init) << err_text(init);
  ASSERT_TRUE(resp) << err_text(resp);
  EXPECT_EQ(init->handshake_hash(), resp->handshake_hash());
  EXPECT_EQ(init->peer_key(), rk.public_key());
}

// Another network or another transport version changes the prologue: the
// initiator refuses message 2, and the responder, waiting for message 3, sees
// the connection closed.
TEST(Handshake, DifferentProloguesFailAtMessageTwo) {
  // Only the responder's values vary; the initiator stays on the main magic and kVersion. Each
  // case changes one value, so the magic and the version are each shown to matter alone.
  struct Case {
    const char* name;
    std::uint32_t rmagic, rversion;
  } cases[] = {{"other network", kTestMagic, kVersion}, {"other version", kMainMagic, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ik = fresh();
    auto rk = fresh();
    // Noise mixes the prologue into the handshake hash, which authenticates every encrypted field.
    // Message 1 has none here, so the mismatch first shows when the initiator checks message 2.
    auto both = run_both(ik, kMainMagic, kVersion, rk, c.rmagic, c.rversion);
    ASSERT_FALSE(both.initiator);
    EXPECT_EQ(both.initiator.error().message(),
              "the encrypted handshake failed (another network, version or key)");
    ASSERT_FALSE(both.responder);
    EXPECT_EQ(both.responder.error().kind(), HandshakeError::Kind::Io);
    EXPECT_EQ(both.responder.error().io_error().kind, IoErrorKind::UnexpectedEof);
  }
}

// A raw peer: writes `bytes` to our responder or initiator and reports what
// the handshake answered.
Result<EncryptedStream, HandshakeError> responder_given(const std::string& bytes,
                                                        bool close_after = true) {
  // One thread is enough: the bytes, and normally the close, are in the socket before the
  // handshake starts. After the last byte the responder reads an end of input at once, so
  // truncated cases do not wait for the deadline.
  auto [a, b] = socket_pair();
  test::send_raw(a, bytes);
  if (close_after) a.close();
  auto kp = fresh();
  auto h = split(std::move(b), steady_clock().now() + std::chrono::seconds(10));
  return transport::accept_handshake(std::move(h.reader), std::move(h.writer), kp, kMainMagic,
                                     kVersion);
}

// Puts a two-byte big-endian length before the body: 129 becomes 00 81. The length is separate
// from the body so that a test can announce more than it sends, as with 32 announced and 20 sent.
std::string prefixed(std::size_t n, const std::string& body) {
  return std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xff)} + body;
}

// Zero and anything above 128 are refused from the prefix alone. Plain text falls under the same
// rule: "GE" reads as 0x4745, or 18,245. Lengths within the bounds go on to the Noise step, where
// 31 bytes cannot hold the 32-byte ephemeral key, while input that ends early is reported as a
// connection error.
TEST(Handshake, LengthPrefixBounds) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expect;
  } cases[] = {
      {"zero", prefixed(0, std::string(32, 'x')),
       "the encrypted handshake failed (not a Solvenby encrypted handshake)"},
      {"129", prefixed(129, std::string(129, 'x')),
       "the encrypted handshake failed (not a Solvenby encrypted handshake)"},
      {"plain text", "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
       "the encrypted handshake failed (not a Solvenby encrypted handshake)"},
      // 128 passes the length check: message 1 is then an ephemeral key and a
      // 96-byte clear payload.
      {"128", prefixed(128, std::string(128, 'x')),
       "the encrypted handshake failed (unexpected handshake payload)"},
      {"message 1 too short", prefixed(31, std::string(31, 'x')),
       "the encrypted handshake failed (another network, version or key)"},
      {"truncated length", std::string(1, '\0'), "connection: unexpected end of input"},
      {"truncated message", prefixed(32, std::string(20, 'x')),
       "connection: unexpected end of input"},
      {"silent close", "", "connection: unexpected end of input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case must give its exact text, so a wrong length, a Noise failure and a lost
    // connection stay distinguishable.
    EXPECT_EQ(err_text(responder_given(c.bytes)), c.expect);
  }
}

// A hand-driven Noise responder that answers message 1 with a message 2 built
// by `make2`, so that the initiator's checks of message 2 can be seen.
std::string initiator_against(const std::function<Bytes(noise::HandshakeState&)>& make2) {
  auto [a, b] = socket_pair();
  auto rk = fresh();
  auto peer = std::async(std::launch::async, [&, s = std::move(b)]() mutable {
    auto prologue = transport::noise_prologue(kMainMagic, kVersion);
    // The false makes this the responder. It uses the same prologue as the initiator below, so a
    // refusal comes from what make2 did to message 2 and not from a mismatch between the ends.
    auto hs = noise::HandshakeState::make(noise::kProtocolName, false, prologue, rk.secret().bytes);
    auto h = split(std::move(s), std::nullopt);
    // Message 1 has to go through the state first: a responder's state refuses to write before it
    // has read, and message 2 depends on the initiator's ephemeral key.
    transport::receive_handshake_message(*hs, h.reader);
    Bytes m2 = make2(*hs);
    // The prefix is computed from the altered message, so the frame is complete even when make2
    // shortened it. The initiator then fails on the content, not on a missing byte.
    Bytes framed{static_cast<std::uint8_t>(m2.size() >> 8), static_cast<std::uint8_t>(m2.size())};
    append(framed, m2);
    (void)PeerStream::write_all(h.writer, framed);
    // The read returns with message 3 if the initiator accepted message 2, or at the end of input
    // if it gave up. Closing earlier could turn the expected result into a connection error.
    std::uint8_t sink[256];
    (void)h.reader.read(sink);  // wait until the initiator is done
  });
  auto ik = fresh();
  auto h = split(std::move(a), steady_clock().now() + std::chrono::seconds(10));
  auto r = transport::connect_handshake(std::move(h.reader), std::move(h.writer), ik, kMainMagic,
                                        kVersion);
  peer.get();
  return err_text(r);
}

TEST(Handshake, InitiatorChecksMessageTwo) {
  // Builds a make2 that writes a valid message 2 with a payload of payload_len bytes and then
  // drops cut bytes from its end. The inner lambda copies both numbers because it is called after
  // with_payload has returned.
  auto with_payload = [](std::size_t payload_len, std::size_t cut) {
    return [=](noise::HandshakeState& hs) {
      Bytes out(128);
      Bytes payload(payload_len, 'p');
      auto n = hs.write_message(payload, out);
      EXPECT_TRUE(n);
      out.resize(*n - cut);
      return out;
    };
  };
  // This payload decrypts correctly and is refused just for being there: message 2 must carry an
  // empty one.
  EXPECT_EQ(initiator_against(with_payload(1, 0)),
            "the encrypted handshake failed (unexpected handshake payload)");
  // Without its last byte the authentication tag of the empty payload no longer verifies.
  EXPECT_EQ(initiator_against(with_payload(0, 1)),
            "the encrypted handshake failed (another network, version or key)");
  EXPECT_EQ(initiator_against([&](noise::HandshakeState& hs) {
              Bytes out(128);
              out.resize(*hs.write_message({}, out));
              // The first 32 bytes are the ephemeral key in clear, and the encrypted static key
              // with its tag fills bytes 32 to 79. Byte 40 is therefore covered by that tag, and
              // one flipped bit must be noticed.
              out[40] ^= 1;  // inside the encrypted static key
              return out;
            }),
            "the encrypted handshake failed (another network, version or key)");
  // The control case: with nothing added or cut the same helper succeeds, so the refusals above
  // come from the alterations.
  EXPECT_EQ(initiator_against(with_payload(0, 0)), "(succeeded)");
}

TEST(Handshake, PeerThatSendsNothingHitsTheDeadline) {
  // Dropping this end would give the initiator an end of input instead of a timeout.
  auto [a, b] = socket_pair();  // b stays open and silent
  auto kp = fresh();
  auto start = std::chrono::steady_clock::now();
  auto h = split(std::move(a), steady_clock().now() + std::chrono::milliseconds(50));
  auto r = transport::connect_handshake(std::move(h.reader), std::move(h.writer), kp, kMainMagic,
                                        kVersion);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "connection: handshake deadline passed");
  EXPECT_EQ(r.error().io_error().kind, IoErrorKind::TimedOut);
  // The limit is far above the 50 ms deadline to leave room for a slow machine, yet it still
  // catches a wait that ignores the deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Handshake, DeadlineOnAFakeClock) {
  auto kp = fresh();
  {
    // Already past: nothing is read.
    FakeClock clock;
    auto [a, b] = socket_pair();
    // The first time bounds the reads and the last one the writes. The read deadline equals the
    // current time and already counts as passed, while the write deadline is ten seconds ahead, so
    // message 1 can still go out.
    auto h = split(std::move(a), clock.now(), clock, clock.now() + std::chrono::seconds(10));
    auto r = transport::connect_handshake(std::move(h.reader), std::move(h.writer), kp, kMainMagic,
                                          kVersion);
    EXPECT_EQ(err_text(r), "connection: handshake deadline passed");
  }
  {
    // Passes while the responder waits: the length prefix arrives after the
    // clock moved, and the next read refuses.
    FakeClock clock;
    auto [a, b] = socket_pair();
    auto h = split(std::move(b), clock.now() + std::chrono::seconds(10), clock);
    auto resp = std::async(std::launch::async, [&] {
      return transport::accept_handshake(std::move(h.reader), std::move(h.writer), kp, kMainMagic,
                                         kVersion);
    });
    // The order makes the result independent of thread timing. If the task has not begun to read,
    // its first read refuses; if it is already blocked, the prefix wakes it and the read for the
    // 32 announced bytes refuses.
    clock.advance(std::chrono::seconds(11));
    test::send_raw(a, prefixed(32, ""));
    auto r = resp.get();
    EXPECT_EQ(err_text(r), "connection: handshake deadline passed");
  }
  {
    // The write deadline bounds the handshake's writes.
    FakeClock clock;
    auto [a, b] = socket_pair();
    // Now the write deadline is the one that has passed and the read deadline lies ahead. The
    // different text, "message deadline passed", shows which of the two stopped the handshake.
    auto h = split(std::move(a), clock.now() + std::chrono::seconds(10), clock, clock.now());
    auto r = transport::connect_handshake(std::move(h.reader), std::move(h.writer), kp, kMainMagic,
                                          kVersion);
    EXPECT_EQ(err_text(r), "connection: message deadline passed");
  }
}

TEST(Handshake, FailureClosesBothHandles) {
  auto [a, b] = socket_pair();
  test::send_raw(a, prefixed(0, ""));
  auto kp = fresh();
  // Both handles made from b are moved into accept_handshake, so the test itself keeps none of
  // them open.
  auto h = split(std::move(b), steady_clock().now() + std::chrono::seconds(10));
  auto r = transport::accept_handshake(std::move(h.reader), std::move(h.writer), kp, kMainMagic,
                                       kVersion);
  ASSERT_FALSE(r);
  // With both descriptors of the other end closed, the peer reads an end.
  std::uint8_t byte;
  // A return of 0 means an orderly end of the stream, which the peer sees only once no descriptor
  // for the other end remains. The error in r is still alive here, so it cannot be holding one.
  EXPECT_EQ(::recv(a.fd(), &byte, 1, 0), 0);
}

TEST(NoiseState, RefusesOutOfTurnAndUnfinishedUse) {
  auto kp = fresh();
  // With false this state is the responder, whose first step is to read message 1. Writing is out
  // of turn, and the transport keys do not exist until all the messages are done.
  auto hs = noise::HandshakeState::make(noise::kProtocolName, false, {}, kp.secret().bytes);
  ASSERT_TRUE(hs);
  std::uint8_t buf[128];
  EXPECT_FALSE(hs->write_message({}, buf));  // the responder does not start
  EXPECT_FALSE(hs->into_transport());
  EXPECT_FALSE(
      noise::HandshakeState::make("Noise_XX_448_ChaChaPoly_BLAKE2s", true, {}, kp.secret().bytes));
  auto init = noise::HandshakeState::make(noise::kProtocolName, true, {}, kp.secret().bytes);
  // One byte short of the 32-byte ephemeral key that message 1 consists of when its payload is
  // empty. Here it is the initiator's turn, so the buffer size is the reason for the refusal.
  std::uint8_t small[31];
  EXPECT_FALSE(init->write_message({}, small));  // does not fit
}

}  // namespace
}  // namespace solvenby
