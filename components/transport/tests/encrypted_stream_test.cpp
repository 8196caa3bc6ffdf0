#include "transport/encrypted_stream.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sodium.h>

#include "test_sockets.h"
#include "transport/noise_handshake.h"

namespace solvenby {
namespace {

using test::FakeClock;

noise::Key key_filled(std::uint8_t v) {
  Bytes b(32, v);
  return noise::Key(b);
}

// Our stream on one end of a socket pair; the other end is driven by hand
// with the peer's transport keys.
struct Fixture {
  std::optional<EncryptedStream> stream;
  Socket raw;
  noise::NoiseTransport peer_keys{key_filled(1), key_filled(2), false};
  std::uint64_t peer_counter = 0;

  explicit Fixture(const Clock& clock = steady_clock(),
                   std::optional<Clock::TimePoint> deadline = std::nullopt,
                   std::optional<Clock::TimePoint> write_deadline = std::nullopt) {
    auto [a, b] = test::socket_pair();
    raw = std::move(b);
    auto h = test::split(std::move(a), deadline, clock, write_deadline);
    auto keys = std::make_shared<const noise::NoiseTransport>(key_filled(1), key_filled(2), true);
    stream.emplace(EncryptedReader(std::move(h.reader), keys),
                   EncryptedWriter(std::move(h.writer), keys), noise::PublicKey{}, noise::Hash{});
  }

  // The bytes of a frame from the peer with the next counter.
  std::string frame(const std::string& plain) {
    std::string ct(plain.size() + noise::kTagLen, '\0');
    EXPECT_TRUE(
        peer_keys.encrypt(peer_counter++, as_bytes(plain),
                          std::span(reinterpret_cast<std::uint8_t*>(ct.data()), ct.size())));
    std::size_t n = ct.size();
    return std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xff)} + ct;
  }
  void send(const std::string& bytes) { test::send_raw(raw, bytes); }

  // One frame from our stream, decrypted with the peer's keys: L and plaintext.
  std::pair<std::size_t, std::string> take_frame() {
    std::uint8_t len[2];
    EXPECT_EQ(::recv(raw.fd(), len, 2, MSG_WAITALL), 2);
    std::size_t n = std::size_t{len[0]} << 8 | len[1];
    std::string ct(n, '\0');
    EXPECT_EQ(::recv(raw.fd(), ct.data(), n, MSG_WAITALL), static_cast<ssize_t>(n));
    std::string plain(n - noise::kTagLen, '\0');
    EXPECT_TRUE(
        peer_keys.decrypt(take_counter++, as_bytes(ct),
                          std::span(reinterpret_cast<std::uint8_t*>(plain.data()), plain.size())));
    return {n, plain};
  }
  std::uint64_t take_counter = 0;

  std::string read(std::size_t n) {
    std::string out(n, '\0');
    auto r = stream->read(std::span(reinterpret_cast<std::uint8_t*>(out.data()), n));
    if (!r) return "error: " + r.error().message();
    out.resize(*r);
    return out;
  }
};

TEST(EncryptedStream, WritesFramesOfAtMost65519Bytes) {
  Fixture f;
  std::string data(65520, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 253);
  ASSERT_TRUE(f.stream->write_all(as_bytes(data)));
  auto [l1, p1] = f.take_frame();
  auto [l2, p2] = f.take_frame();
  EXPECT_EQ(l1, 65535u);
  EXPECT_EQ(l2, 17u);
  EXPECT_EQ(p1 + p2, data);

  // Empty data sends nothing; each call starts its own frame.
  ASSERT_TRUE(f.stream->write_all({}));
  ASSERT_TRUE(f.stream->write_all(as_bytes("a")));
  ASSERT_TRUE(f.stream->write_all(as_bytes("b")));
  EXPECT_EQ(f.take_frame(), std::make_pair(std::size_t{17}, std::string("a")));
  EXPECT_EQ(f.take_frame(), std::make_pair(std::size_t{17}, std::string("b")));
}

// Writes of many frames go out in batches: the frames on the wire are the
// same whatever the batch (full frames, then the rest, counters in order),
// across and at the batch edges.
TEST(EncryptedStream, LongWritesKeepTheirFramesAcrossBatches) {
  const std::size_t sizes[] = {4 * kMaxFramePlaintext, 4 * kMaxFramePlaintext + 1,
                               9 * kMaxFramePlaintext + 5};
  Fixture f;
  for (std::size_t size : sizes) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 % 251);
    auto written = std::async(std::launch::async, [&] { return f.stream->write_all(as_bytes(data)); });
    std::string got;
    const std::size_t frames = (size + kMaxFramePlaintext - 1) / kMaxFramePlaintext;
    for (std::size_t k = 0; k < frames; ++k) {
      auto [len, plain] = f.take_frame();
      const std::size_t want = std::min(kMaxFramePlaintext, size - k * kMaxFramePlaintext);
      EXPECT_EQ(len, want + noise::kTagLen) << size << " frame " << k;
      got += plain;
    }
    ASSERT_TRUE(written.get()) << size;
    EXPECT_EQ(got, data) << size;
  }
}

// A frame that fits the caller's buffer is decrypted straight into it; one
// that does not is held and handed out in parts, with buffered() counting
// what is held.
TEST(EncryptedStream, ReadsWholeFramesAndPartsOfFramesInTurn) {
  Fixture f;
  std::string bytes;
  for (const char* plain : {"abc", "0123456789", "xy", "last"}) bytes += f.frame(plain);
  f.send(bytes);
  EXPECT_EQ(f.read(3), "abc");
  EXPECT_EQ(f.read(4), "0123");
  EXPECT_EQ(f.stream->reader().buffered(), 6u + (2 + 2 + 16) + (2 + 4 + 16));
  EXPECT_EQ(f.read(4), "4567");
  EXPECT_EQ(f.read(100), "89");  // the rest of the held frame, not the next
  EXPECT_EQ(f.read(100), "xy");
  EXPECT_EQ(f.read(4), "last");
  EXPECT_EQ(f.stream->reader().buffered(), 0u);
  f.raw.close();
  EXPECT_EQ(f.read(4), "");
}

TEST(EncryptedStream, ReadsFromTheBufferedFrameFirst) {
  Fixture f;
  std::string plain(100, '\0');
  for (int i = 0; i < 100; ++i) plain[i] = static_cast<char>('A' + i % 26);
  f.send(f.frame(plain));
  EXPECT_EQ(f.read(10), plain.substr(0, 10));
  f.raw.close();  // the rest comes from the buffer, not the socket
  EXPECT_EQ(f.read(10), plain.substr(10, 10));
  EXPECT_EQ(f.read(1000), plain.substr(20));
  EXPECT_EQ(f.read(10), "");  // closed between frames
  EXPECT_EQ(f.read(0), "");
}

TEST(EncryptedStream, FramesArrivingTogetherAreReadFromMemory) {
  Fixture f;
  std::string big(kMaxFramePlaintext, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  std::string bytes = f.frame(big);
  bytes += f.frame("second");
  bytes += f.frame("third");
  f.send(bytes);
  // The peer goes away: everything it sent is already on our side.
  EXPECT_EQ(f.read(big.size()), big);
  f.raw.close();
  EXPECT_GT(f.stream->reader().buffered(), 0u);  // a caller must not wait on the socket
  EXPECT_EQ(f.read(64), "second");
  EXPECT_EQ(f.read(64), "third");
  EXPECT_EQ(f.stream->reader().buffered(), 0u);
  EXPECT_EQ(f.read(64), "");
}

TEST(EncryptedStream, DamagedFrameBehindGoodOnesFailsOnlyWhenReached) {
  Fixture f;
  std::string bytes = f.frame("good");
  std::string bad = f.frame("bad");
  bad[5] ^= 1;
  f.send(bytes + bad);
  f.raw.close();
  EXPECT_EQ(f.read(64), "good");
  EXPECT_FALSE(f.stream->reader().failed());
  EXPECT_EQ(f.read(64), "error: encrypted frame failed to decrypt");
}

// The stream's cipher must stay byte for byte the ChaCha20-Poly1305 (IETF)
// every peer speaks: compare with libsodium's, with and without associated
// data, at sizes around the 64-byte block and the frame limit. Each case
// has a key and a nonce of its own, all on this one thread's cipher
// contexts, and each follows a refused message.
TEST(EncryptedStream, CipherMatchesLibsodiumAndRefusesTampering) {
  ASSERT_GE(sodium_init(), 0);
  std::uint8_t case_number = 0;
  for (std::size_t size : {0u, 1u, 63u, 64u, 65u, 1000u, 65519u}) {
    for (std::size_t ad_size : {0u, 32u}) {
      SCOPED_TRACE(std::to_string(size) + " bytes, ad " + std::to_string(ad_size));
      ++case_number;
      const noise::Key key = key_filled(static_cast<std::uint8_t>(7 + case_number));
      Bytes plain(size), ad(ad_size, 0x5a);
      for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
      const std::uint64_t n = 0x0102030405060700ull + case_number;
      Bytes ours(size + noise::kTagLen);
      noise::encrypt(key, n, ad, plain, ours);
      std::uint8_t nonce[12] = {0, 0, 0, 0, case_number, 7, 6, 5, 4, 3, 2, 1};
      Bytes theirs(size + noise::kTagLen);
      unsigned long long len = 0;
      crypto_aead_chacha20poly1305_ietf_encrypt(theirs.data(), &len, plain.data(), size, ad.data(),
                                                ad.size(), nullptr, nonce, key.bytes.data());
      EXPECT_EQ(ours, theirs);
      Bytes back(size, 0xee);
      ASSERT_TRUE(noise::decrypt(key, n, ad, ours, back));
      EXPECT_EQ(back, plain);
      // A flipped tag bit: refused, and no unauthenticated plaintext is left.
      ours.back() ^= 1;
      Bytes refused(size, 0xee);
      EXPECT_FALSE(noise::decrypt(key, n, ad, ours, refused));
      EXPECT_EQ(refused, Bytes(size, 0));
    }
  }
}

TEST(EncryptedStream, ReadFailuresMarkTheReadHalf) {
  struct Case {
    const char* name;
    std::function<std::string(Fixture&)> bytes;
    std::string expect;
  } cases[] = {
      {"L = 16", [](Fixture&) { return std::string("\x00\x10", 2) + std::string(16, 'x'); },
       "error: encrypted frame too short"},
      {"L = 0", [](Fixture&) { return std::string("\x00\x00", 2); },
       "error: encrypted frame too short"},
      {"altered ciphertext",
       [](Fixture& f) {
         std::string fr = f.frame("hello");
         fr[4] ^= 0x20;
         return fr;
       },
       "error: encrypted frame failed to decrypt"},
      {"out of order",
       [](Fixture& f) {
         f.frame("first");  // counter 0 used but never sent
         return f.frame("second");
       },
       "error: encrypted frame failed to decrypt"},
      {"closed after the first length byte", [](Fixture&) { return std::string("\x00", 1); },
       "error: unexpected end of input"},
      {"closed inside the body", [](Fixture& f) { return f.frame("hello").substr(0, 10); },
       "error: unexpected end of input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.send(c.bytes(f));
    f.raw.close();
    EXPECT_EQ(f.read(64), c.expect);
    EXPECT_TRUE(f.stream->reader().failed());
    EXPECT_EQ(f.read(64), "error: the encrypted connection already failed");
    // The write half is not marked by the read half's failure.
    EXPECT_FALSE(f.stream->writer().failed());
  }
}

TEST(EncryptedStream, TimeOutBeforeAFrameLeavesTheStreamUsable) {
  Fixture f;
  ASSERT_TRUE(set_receive_timeout(f.stream->reader().stream().socket().fd(),
                                  std::chrono::milliseconds(20)));
  std::uint8_t buf[8];
  auto r = f.stream->read(buf);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoErrorKind::TimedOut);
  EXPECT_FALSE(f.stream->reader().failed());
  f.send(f.frame("late"));
  EXPECT_EQ(f.read(8), "late");
}

TEST(EncryptedStream, HandshakeDeadlineBoundsReadsUntilCleared) {
  FakeClock clock;
  Fixture f(clock, clock.now() + std::chrono::seconds(10));
  f.send(f.frame("hello"));
  EXPECT_EQ(f.read(8), "hello");
  clock.advance(std::chrono::seconds(10));
  f.send(f.frame("after"));
  EXPECT_EQ(f.read(8), "error: handshake deadline passed");
  EXPECT_FALSE(f.stream->reader().failed());
  ASSERT_TRUE(f.stream->clear_deadline());
  EXPECT_EQ(f.read(8), "after");
}

TEST(EncryptedStream, WriteFailuresMarkTheWriteHalf) {
  {
    Fixture f;
    f.raw.close();
    auto r = f.stream->write_all(as_bytes("x"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoErrorKind::Other);  // EPIPE from the socket
    EXPECT_TRUE(f.stream->writer().failed());
    r = f.stream->write_all(as_bytes("x"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "the encrypted connection already failed");
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData);
  }
  {
    FakeClock clock;
    Fixture f(clock, std::nullopt, clock.now() + std::chrono::seconds(1));
    ASSERT_TRUE(f.stream->write_all(as_bytes("in time")));
    clock.advance(std::chrono::seconds(1));
    auto r = f.stream->write_all(as_bytes("late"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "message deadline passed");
    EXPECT_EQ(r.error().kind, IoErrorKind::TimedOut);
    EXPECT_TRUE(f.stream->writer().failed());
    EXPECT_FALSE(f.stream->reader().failed());
  }
}

// A peer that stops reading: the send time-out follows the write deadline
// and the write ends once it has passed.
TEST(EncryptedStream, WriteDeadlineEndsABlockedWrite) {
  Fixture f(steady_clock(), std::nullopt, steady_clock().now() + std::chrono::milliseconds(50));
  std::string big(8 << 20, 'z');  // far more than the socket buffers hold
  auto start = std::chrono::steady_clock::now();
  auto r = f.stream->write_all(as_bytes(big));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "message deadline passed");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A handle sets the send time-out again only when it changes: a write
// after a long deadline was used still ends at a nearer deadline, and one
// after the deadline was removed waits without one.
TEST(EncryptedStream, SendTimeOutFollowsEachNewDeadline) {
  auto [a, b] = test::socket_pair();
  auto deadline = std::make_shared<WriteDeadline>(steady_clock());
  PeerSocket writer(std::move(a), deadline);
  deadline->set(steady_clock().now() + std::chrono::seconds(60));
  ASSERT_TRUE(PeerStream::write_all(writer, as_bytes("first")));
  ASSERT_TRUE(PeerStream::write_all(writer, as_bytes("second")));  // the same time-out
  deadline->set(steady_clock().now() + std::chrono::milliseconds(50));
  std::string big(8 << 20, 'z');  // far more than the socket buffers hold
  auto start = std::chrono::steady_clock::now();
  auto r = PeerStream::write_all(writer, as_bytes(big));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "message deadline passed");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

  deadline->set(std::nullopt);
  timeval tv{1, 0};
  socklen_t len = sizeof tv;
  ASSERT_EQ(::getsockopt(writer.socket().fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
  EXPECT_GT(tv.tv_sec * 1000 + tv.tv_usec / 1000, 0);
  std::vector<std::uint8_t> drain(1 << 20);
  while (::recv(b.fd(), drain.data(), drain.size(), MSG_DONTWAIT) > 0) {
  }
  ASSERT_TRUE(PeerStream::write_all(writer, as_bytes("x")));
  ASSERT_EQ(::getsockopt(writer.socket().fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec, 0);
  EXPECT_EQ(tv.tv_usec, 0);
}

// After a real handshake, each side reads on one thread while another thread
// writes, with no lock between the halves.
TEST(EncryptedStream, BothDirectionsAtOnceFromTwoThreads) {
  auto ik = std::move(*StaticKeypair::generate());
  auto rk = std::move(*StaticKeypair::generate());
  test::LoopbackListener listener;
  auto deadline = steady_clock().now() + std::chrono::seconds(10);
  auto accepted = std::async(std::launch::async, [&] {
    auto h = test::split(listener.accept(), deadline);
    return transport::accept_handshake(std::move(h.reader), std::move(h.writer), rk, 7, 29);
  });
  auto h = test::split(test::tcp_connect(listener.port), deadline);
  auto a = transport::connect_handshake(std::move(h.reader), std::move(h.writer), ik, 7, 29);
  auto b = accepted.get();
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->clear_deadline() && b->clear_deadline());

  constexpr int kMessages = 300;
  auto message = [](char side, int i) {
    return std::string(static_cast<std::size_t>(1 + (i * 977) % 70000),
                       static_cast<char>(side + i % 7));
  };
  auto writer = [&](EncryptedWriter& w, char side) {
    for (int i = 0; i < kMessages; ++i) {
      if (!w.write_all(as_bytes(message(side, i)))) return false;
    }
    return true;
  };
  auto reader = [&](EncryptedReader& r, char side) {
    std::string expect, got;
    for (int i = 0; i < kMessages; ++i) expect += message(side, i);
    std::vector<std::uint8_t> buf(40000);
    while (got.size() < expect.size()) {
      auto n = r.read(buf);
      if (!n || *n == 0) return false;
      got.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    return got == expect;
  };
  auto wa = std::async(std::launch::async, writer, std::ref(a->writer()), 'a');
  auto wb = std::async(std::launch::async, writer, std::ref(b->writer()), 'b');
  auto ra = std::async(std::launch::async, reader, std::ref(a->reader()), 'b');
  auto rb = std::async(std::launch::async, reader, std::ref(b->reader()), 'a');
  EXPECT_TRUE(wa.get());
  EXPECT_TRUE(wb.get());
  EXPECT_TRUE(ra.get());
  EXPECT_TRUE(rb.get());
}

}  // namespace
}  // namespace solvenby
