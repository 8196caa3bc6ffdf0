/*
 * Carries the three handshake messages over a socket, each behind a 2-byte big-endian length, and
 * turns the finished state into an EncryptedStream. The connect functions send, receive and send;
 * accept_handshake does the reverse, and both begin with start and end in finish_handshake. The
 * Noise state moves on with each message, so after an error the handshake cannot be resumed and
 * needs a new connection and a new state. Magic and version enter through the prologue, so both
 * sides must agree on them without ever sending them.
 */
#include "transport/noise_handshake.h"

#include <sodium.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "common/hex.h"
#include "common/random.h"

namespace solvenby {

namespace {

// These texts appear in parentheses in HandshakeError::message().
constexpr const char* kUnknownPattern = "unknown pattern";
constexpr const char* kCouldNotStart = "could not start";
constexpr const char* kCouldNotWrite = "could not write";
constexpr const char* kNotOurs = "not a Solvenby encrypted handshake";
constexpr const char* kRefused = "another network, version or key";
constexpr const char* kPayload = "unexpected handshake payload";
constexpr const char* kNoKey = "no key from the other side";
constexpr const char* kNotFinished = "not finished";

// 17 characters; noise_prologue places its two numbers at fixed offsets behind them, so a change
// of length must be made there too.
constexpr std::string_view kPrologueTag = "SLVB/p2p/noise/v1";

// Example: 0x01020304 is stored as 04 03 02 01.
void put_u32le(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The message with its length prefix, built in a buffer of the largest size.
struct Framed {
  std::array<std::uint8_t, 2 + transport::kMaxHandshakeMessage> bytes{};
  std::size_t size = 0;
};

// The message is written at offset 2 and the prefix filled in afterwards, when the length is
// known: 96 bytes give the prefix 00 60 and a size of 98. Two bytes suffice because write_message
// refuses anything above 65,535.
Result<Framed, HandshakeError> build_message(noise::HandshakeState& state) {
  Framed f;
  auto n = state.write_message({}, std::span(f.bytes).subspan(2));
  if (!n) return fail(HandshakeError::failed(kCouldNotWrite));
  f.bytes[0] = static_cast<std::uint8_t>(*n >> 8);
  f.bytes[1] = static_cast<std::uint8_t>(*n);
  f.size = 2 + *n;
  return f;
}

Result<noise::HandshakeState, HandshakeError> start(const StaticKeypair& local, std::uint32_t magic,
                                                    std::uint32_t version, bool initiator) {
  auto prologue = transport::noise_prologue(magic, version);
  transport::NoiseBuilder builder =
      SOLVENBY_TRY(transport::noise_builder(local.secret(), prologue));
  auto state = noise::HandshakeState::make(builder.protocol_name, initiator, builder.prologue,
                                           builder.local_secret.bytes);
  // make refuses a wrong protocol name or a secret that is not 32 bytes long.
  if (!state) return fail(HandshakeError::failed(kCouldNotStart));
  return std::move(*state);
}

}  // namespace

std::string HandshakeError::message() const {
  switch (kind_) {
    case Kind::Io:
      return "connection: " + io_.message();
    case Kind::Failed:
      return "the encrypted handshake failed (" + text_ + ")";
    // Leaves the switch for the return below, which also gives the function a value on every path.
    case Kind::Randomness:
      break;
  }
  return "the system's randomness failed";
}

// The secret is kept as given; X25519 clamps its own copy when it multiplies, so the public key is
// the same for the raw and the clamped form.
StaticKeypair StaticKeypair::from_secret(const std::array<std::uint8_t, 32>& secret) {
  StaticKeypair kp;
  kp.secret_.bytes = secret;
  crypto_scalarmult_base(kp.public_.data(), kp.secret_.bytes.data());
  return kp;
}

Result<StaticKeypair, HandshakeError> StaticKeypair::generate() {
  StaticKeypair kp;
  // Fails before a public key is computed, so no pair is made from a partly filled secret.
  if (!os_random(kp.secret_.bytes)) return fail(HandshakeError::randomness());
  crypto_scalarmult_base(kp.public_.data(), kp.secret_.bytes.data());
  return kp;
}

// The public key stays in place, so afterwards the two halves no longer belong together.
void StaticKeypair::wipe() {
  sodium_memzero(secret_.bytes.data(), secret_.bytes.size());
}

namespace x25519 {
std::array<std::uint8_t, 32> public_from_secret(const std::array<std::uint8_t, 32>& secret) {
  std::array<std::uint8_t, 32> out{};
  crypto_scalarmult_base(out.data(), secret.data());
  return out;
}
}  // namespace x25519

namespace transport {

// Layout: 17 bytes of tag, magic at 17 to 20, version at 21 to 24, both little-endian, 25 in all.
// Both sides must build it byte for byte alike.
std::array<std::uint8_t, 25> noise_prologue(std::uint32_t magic, std::uint32_t version) {
  std::array<std::uint8_t, 25> p{};
  std::memcpy(p.data(), kPrologueTag.data(), kPrologueTag.size());
  put_u32le(p.data() + 17, magic);
  put_u32le(p.data() + 21, version);
  return p;
}

Result<NoiseBuilder, HandshakeError> noise_builder(const noise::Key& local_secret,
                                                   ByteView prologue,
                                                   std::string_view protocol_name) {
  if (protocol_name != noise::kProtocolName) return fail(HandshakeError::failed(kUnknownPattern));
  return NoiseBuilder{noise::kProtocolName, local_secret, Bytes(prologue.begin(), prologue.end())};
}

// The state has already advanced when the write fails, so the same message cannot be made again.
Result<void, HandshakeError> send_handshake_message(noise::HandshakeState& state,
                                                    PeerSocket& writer) {
  Framed f = SOLVENBY_TRY(build_message(state));
  auto r = PeerStream::write_all(writer, ByteView(f.bytes.data(), f.size));
  if (!r) return fail(HandshakeError::io(std::move(r).error()));
  return {};
}

// Works like send_handshake_message, but on a bare socket that the caller keeps owning, with its
// own loop for partial sends.
Result<void, HandshakeError> send_handshake_message_light(noise::HandshakeState& state,
                                                          const Socket& writer) {
  Framed f = SOLVENBY_TRY(build_message(state));
  std::size_t sent = 0;
  while (sent < f.size) {
    // If 40 of 98 bytes went out, the next call starts at byte 40 with 58 left. MSG_NOSIGNAL turns
    // a closed peer into an EPIPE error instead of a signal that would end the process.
    ssize_t n = ::send(writer.fd(), f.bytes.data() + sent, f.size - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is read before anything else can overwrite it. EAGAIN becomes kind TimedOut here.
      return fail(HandshakeError::io(IoError::from_errno(errno)));
    }
    if (n == 0) {
      return fail(HandshakeError::io({IoErrorKind::WriteZero, 0, "failed to write whole buffer"}));
    }
    sent += static_cast<std::size_t>(n);
  }
  return {};
}

Result<void, HandshakeError> receive_handshake_message(noise::HandshakeState& state,
                                                       DeadlineStream& reader) {
  std::uint8_t prefix[2];
  if (auto r = PeerStream::read_exact(reader, prefix); !r) {
    return fail(HandshakeError::io(std::move(r).error()));
  }
  // Example: 00 60 is 96. A peer that speaks another protocol will often give a length out of
  // range, which is reported as kNotOurs.
  std::size_t n = static_cast<std::size_t>(prefix[0]) << 8 | prefix[1];
  // Checked before the body is read, since first(n) below requires n to be within the array.
  if (n == 0 || n > kMaxHandshakeMessage) return fail(HandshakeError::failed(kNotOurs));
  std::array<std::uint8_t, kMaxHandshakeMessage> message{};
  if (auto r = PeerStream::read_exact(reader, std::span(message).first(n)); !r) {
    return fail(HandshakeError::io(std::move(r).error()));
  }
  std::array<std::uint8_t, kMaxHandshakeMessage> payload{};
  auto got = state.read_message(ByteView(message.data(), n), payload);
  // Wiped on success and failure alike, before either return.
  sodium_memzero(payload.data(), payload.size());
  // A different magic or version shows up here as a bad tag. The first message carries no tag, so
  // it is the initiator, reading the second, that notices.
  if (!got) return fail(HandshakeError::failed(kRefused));
  // A payload is refused even when it decrypts correctly, as this protocol sends empty ones.
  if (*got > 0) return fail(HandshakeError::failed(kPayload));
  return {};
}

// Takes the state by value, so its secrets are wiped when this returns; what the stream needs is
// copied out first.
Result<EncryptedStream, HandshakeError> finish_handshake(noise::HandshakeState state,
                                                         DeadlineStream reader, PeerSocket writer) {
  auto peer = state.remote_static();
  if (!peer) return fail(HandshakeError::failed(kNoKey));
  // The hash has HASHLEN = 32 bytes by its type, so "unexpected hash length"
  // cannot arise here.
  noise::Hash hash = state.handshake_hash();
  auto keys = state.into_transport();
  if (!keys) return fail(HandshakeError::failed(kNotFinished));
  // Both halves hold the same immutable keys and count frames separately. Each counter can start
  // at 0 because the directions use different keys.
  auto shared = std::make_shared<const noise::NoiseTransport>(std::move(*keys));
  return EncryptedStream(EncryptedReader(std::move(reader), shared),
                         EncryptedWriter(std::move(writer), shared), *peer, hash);
}

// The initiator learns the responder's static key from the second message and sends its own in the
// third, which leaves encrypted for that responder.
Result<EncryptedStream, HandshakeError> connect_handshake(DeadlineStream reader, PeerSocket writer,
                                                          const StaticKeypair& local,
                                                          std::uint32_t magic,
                                                          std::uint32_t version) {
  noise::HandshakeState state = SOLVENBY_TRY(start(local, magic, version, true));
  SOLVENBY_TRY(send_handshake_message(state, writer));
  SOLVENBY_TRY(receive_handshake_message(state, reader));
  SOLVENBY_TRY(send_handshake_message(state, writer));
  return finish_handshake(std::move(state), std::move(reader), std::move(writer));
}

// Lends the socket to the send steps by reference and gives it up at the end, wrapped as a plain
// PeerSocket.
Result<EncryptedStream, HandshakeError> connect_handshake_light(DeadlineStream reader,
                                                                Socket writer,
                                                                const StaticKeypair& local,
                                                                std::uint32_t magic,
                                                                std::uint32_t version) {
  noise::HandshakeState state = SOLVENBY_TRY(start(local, magic, version, true));
  SOLVENBY_TRY(send_handshake_message_light(state, writer));
  SOLVENBY_TRY(receive_handshake_message(state, reader));
  SOLVENBY_TRY(send_handshake_message_light(state, writer));
  return finish_handshake(std::move(state), std::move(reader),
                          PeerSocket::plain(std::move(writer)));
}

// The initiator's static key arrives with the third message, so the peer is unknown until the
// second receive has succeeded; the caller decides what to do with the key.
Result<EncryptedStream, HandshakeError> accept_handshake(DeadlineStream reader, PeerSocket writer,
                                                         const StaticKeypair& local,
                                                         std::uint32_t magic,
                                                         std::uint32_t version) {
  noise::HandshakeState state = SOLVENBY_TRY(start(local, magic, version, false));
  SOLVENBY_TRY(receive_handshake_message(state, reader));
  SOLVENBY_TRY(send_handshake_message(state, writer));
  SOLVENBY_TRY(receive_handshake_message(state, reader));
  return finish_handshake(std::move(state), std::move(reader), std::move(writer));
}

std::string key_fingerprint(const std::array<std::uint8_t, 32>& key) {
  std::string out;
  // Eight groups of 8 hex digits and 7 spaces between them: 64 + 7 = 71.
  out.reserve(71);
  for (std::size_t g = 0; g < 8; ++g) {
    if (g) out += ' ';
    out += hex::encode(ByteView(key.data() + 4 * g, 4));
  }
  return out;
}

}  // namespace transport
}  // namespace solvenby
