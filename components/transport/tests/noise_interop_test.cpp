// Our handshake and encrypted stream against an independent Noise
// implementation (Debian's python3-dissononce) over loopback TCP.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/hex.h"
#include "common/testing/outside_program.h"
#include "test_sockets.h"
#include "transport/noise_handshake.h"

namespace solvenby {
namespace {

constexpr std::uint32_t kMainMagic = 0x4D564C53;  // "SLVM"
constexpr std::uint32_t kTestMagic = 0x54564C53;  // "SLVT"
constexpr std::uint32_t kVersion = transport::kTransportVersion;
const char* kPython = "/usr/bin/python3";

// The exit status is zero only if the interpreter starts and the import succeeds, so one check
// covers a missing Python and a missing module. All output is discarded.
bool dissononce_available() {
  std::string cmd = std::string(kPython) + " -c 'import dissononce' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Each test begins with this, before it starts a child process or opens a connection.
#define REQUIRE_PEER() \
  SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(dissononce_available(), "python3-dissononce is not installed")

// The Python peer as a child process whose stdout lines we read.
class PythonPeer {
 public:
  // The prologue travels as hex because it contains zero bytes, which a command-line argument
  // cannot carry. A responder is started with port 0 and reports the port it listens on; an
  // initiator is given the port of our listener.
  PythonPeer(const std::string& role, std::uint32_t magic, std::uint32_t version,
             std::uint16_t port = 0, const std::string& mode = "normal") {
    auto prologue = transport::noise_prologue(magic, version);
    std::string cmd = std::string(kPython) + " " SOLVENBY_TEST_DATA "/noise_peer.py --role " +
                      role + " --prologue " + hex::encode(prologue) + " --mode " + mode +
                      " --port " + std::to_string(port);
    pipe_ = ::popen(cmd.c_str(), "r");
    // An EXPECT, since the ASSERT macros return from the function and cannot be used in a
    // constructor. The null check in line() and wait() covers a child that did not start.
    EXPECT_NE(pipe_, nullptr);
  }
  // pclose blocks until the child exits. The tests declare the peer before the stream, so the
  // stream is destroyed first and its connection closes before this wait; in the reverse order a
  // child still reading from us could block the test.
  ~PythonPeer() { wait(); }

  // The next line the peer reported, or "" once it has exited.
  std::string line() {
    // Blocks until the child has written a full line or closed its output. The newline stays in
    // the result, which does not disturb field().
    char buf[4096];
    if (!pipe_ || !std::fgets(buf, sizeof buf, pipe_)) return "";
    return buf;
  }
  // May be called more than once: the first call reaps the child and keeps its status, later ones
  // return that status, and it stays -1 if there was no child. The value is the raw wait status,
  // so 0 means a normal exit with code 0.
  int wait() {
    if (!pipe_) return status_;
    status_ = ::pclose(pipe_);
    pipe_ = nullptr;
    return status_;
  }

 private:
  FILE* pipe_ = nullptr;
  int status_ = -1;
};

// The value of `key` in one of the peer's JSON lines (strings and numbers).
std::string field(const std::string& json, const std::string& key) {
  // Matches the key in quotes followed by a colon and exactly one space, so the peer's JSON has to
  // be written in that form. An absent key gives "", which makes the caller's comparison fail.
  auto at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return "";
  // The 4 covers two quotes, the colon and the space. For "frames": 4} the position moves by 6 + 4
  // = 10 to the digit, and the value ends before the brace. Numbers are returned as text.
  at += key.size() + 4;
  if (json[at] == '"') {
    auto end = json.find('"', at + 1);
    return json.substr(at + 1, end - at - 1);
  }
  auto end = json.find_first_of(",}", at);
  return json.substr(at, end - at);
}

std::string read_n(EncryptedStream& s, std::size_t n) {
  std::string out;
  std::vector<std::uint8_t> buf(n);
  while (out.size() < n) {
    // One read may return less than requested, as when a message spans two frames, hence the loop.
    // It asks for no more than is still missing, so bytes of a following message are left in the
    // stream.
    auto r = s.read(std::span(buf).first(n - out.size()));
    // An error or an early end is recorded as a failure, and the bytes read so far are returned,
    // so the caller's comparison shows how far the stream got.
    if (!r || *r == 0) {
      ADD_FAILURE() << "read stopped: " << (r ? "end of stream" : r.error().message());
      break;
    }
    out.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*r));
  }
  return out;
}

// After a handshake with the peer: its greeting, reversed echoes of a short
// message and of one that spans two frames, then "bye".
void exchange(EncryptedStream& s, const StaticKeypair& local, PythonPeer& peer) {
  // The peer's reports are read in the order it prints them, so a listening report must already
  // have been consumed by listening_port().
  std::string hs = peer.line();
  ASSERT_EQ(field(hs, "event"), "handshake") << hs;
  // The names are from the peer's side: its remote static key is our public key, and its own
  // static key is the one our stream holds as peer_key.
  EXPECT_EQ(field(hs, "remote_static"), hex::encode(local.public_key()));
  EXPECT_EQ(field(hs, "static"), hex::encode(s.peer_key()));
  EXPECT_EQ(field(hs, "hash"), hex::encode(s.handshake_hash()));

  EXPECT_EQ(read_n(s, 25), "hello from the other side");
  ASSERT_TRUE(s.write_all(as_bytes("abc")));
  EXPECT_EQ(read_n(s, 3), "cba");

  // 65,520 bytes go as a frame of 65,519 and one of 1; the peer reverses each.
  std::string big(65520, '\0');
  // i * 7 alone would repeat every 256 bytes. The slowly growing i / 251 shifts each repetition,
  // so position 0 holds 0 but position 256 holds 1, and a block that was moved or repeated is
  // noticed.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  ASSERT_TRUE(s.write_all(as_bytes(big)));
  // The peer reverses each frame by itself, so the first 65,519 bytes come back reversed and the
  // last byte follows alone. Reversing the whole string would put that byte first.
  std::string expect(big.rbegin() + 1, big.rend());
  expect += big.back();
  EXPECT_EQ(read_n(s, big.size()), expect);

  ASSERT_TRUE(s.write_all(as_bytes("bye")));
  std::string done = peer.line();
  EXPECT_EQ(field(done, "event"), "done") << done;
  // One frame for "abc", two for the long message and one for "bye".
  EXPECT_EQ(field(done, "frames"), "4");
  std::uint8_t b;
  auto end = s.read({&b, 1});
  ASSERT_TRUE(end) << end.error().message();
  EXPECT_EQ(*end, 0u);  // closed at a frame boundary
}

// Has to be the first report read from a responder. Waiting for it also ensures that the peer is
// listening before connect_to() tries its port.
std::uint16_t listening_port(PythonPeer& peer) {
  std::string l = peer.line();
  EXPECT_EQ(field(l, "event"), "listening") << l;
  return static_cast<std::uint16_t>(std::atoi(field(l, "port").c_str()));
}

Result<EncryptedStream, HandshakeError> connect_to(std::uint16_t port, const StaticKeypair& kp,
                                                   std::uint32_t magic) {
  auto h = test::split(test::tcp_connect(port), steady_clock().now() + std::chrono::seconds(10));
  return transport::connect_handshake(std::move(h.reader), std::move(h.writer), kp, magic,
                                      kVersion);
}

Result<EncryptedStream, HandshakeError> accept_from(test::LoopbackListener& l,
                                                    const StaticKeypair& kp, std::uint32_t magic) {
  // Waits for the child to connect. The listener existed before the child was started, so the
  // child cannot try the port too early.
  Socket s = l.accept();
  EXPECT_TRUE(s.valid());
  auto h = test::split(std::move(s), steady_clock().now() + std::chrono::seconds(10));
  return transport::accept_handshake(std::move(h.reader), std::move(h.writer), kp, magic, kVersion);
}

StaticKeypair fresh() {
  return std::move(*StaticKeypair::generate());
}

TEST(NoiseInterop, OurInitiatorTheirResponder) {
  REQUIRE_PEER();
  PythonPeer peer("responder", kMainMagic, kVersion);
  auto kp = fresh();
  auto s = connect_to(listening_port(peer), kp, kMainMagic);
  ASSERT_TRUE(s) << s.error().message();
  exchange(*s, kp, peer);
  // Checked after the exchange, so the peer must also have finished without an error of its own.
  EXPECT_EQ(peer.wait(), 0);
}

TEST(NoiseInterop, TheirInitiatorOurResponder) {
  REQUIRE_PEER();
  test::LoopbackListener listener;
  // The listener comes first because its port goes into the child's command line.
  PythonPeer peer("initiator", kTestMagic, kVersion, listener.port);
  auto kp = fresh();
  auto s = accept_from(listener, kp, kTestMagic);
  ASSERT_TRUE(s) << s.error().message();
  exchange(*s, kp, peer);
  EXPECT_EQ(peer.wait(), 0);
}

// Other network: the initiator refuses message 2 and the responder, waiting
// for message 3, sees the connection close.
TEST(NoiseInterop, OtherNetworkOurInitiator) {
  REQUIRE_PEER();
  PythonPeer peer("responder", kTestMagic, kVersion);
  auto kp = fresh();
  auto s = connect_to(listening_port(peer), kp, kMainMagic);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(),
            "the encrypted handshake failed (another network, version or key)");
  // connect_to() has already failed and released its handles, so the peer's wait for message 3
  // ends and this report arrives without a timeout.
  std::string l = peer.line();
  EXPECT_EQ(field(l, "event"), "closed") << l;
  EXPECT_EQ(field(l, "at_message"), "3");
}

TEST(NoiseInterop, OtherVersionTheirInitiator) {
  REQUIRE_PEER();
  test::LoopbackListener listener;
  // Only the version differs from ours. The peer is the initiator here, so it is the one to reject
  // message 2, and our responder just sees the connection end.
  PythonPeer peer("initiator", kMainMagic, 30, listener.port);
  auto kp = fresh();
  auto s = accept_from(listener, kp, kMainMagic);
  std::string l = peer.line();
  EXPECT_EQ(field(l, "event"), "failed") << l;
  EXPECT_EQ(field(l, "at_message"), "2");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "connection: unexpected end of input");
}

TEST(NoiseInterop, TruncatedMessageTwo) {
  REQUIRE_PEER();
  PythonPeer peer("responder", kMainMagic, kVersion, 0, "truncate");
  auto kp = fresh();
  auto s = connect_to(listening_port(peer), kp, kMainMagic);
  ASSERT_FALSE(s);
  // A message that stops short is reported as a connection error, unlike a complete one that does
  // not verify, which gives the "encrypted handshake failed" text.
  EXPECT_EQ(s.error().message(), "connection: unexpected end of input");
  EXPECT_EQ(s.error().io_error().kind, IoErrorKind::UnexpectedEof);
  EXPECT_EQ(field(peer.line(), "event"), "truncated");
}

}  // namespace
}  // namespace solvenby
