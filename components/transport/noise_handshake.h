// The encrypted handshake of a peer connection: Noise_XX_25519_ChaChaPoly_
// BLAKE2s with a prologue bound to the network magic and the transport
// version, three handshake messages with empty payloads, each sent as a 2-byte
// big-endian length n (1..128) and n bytes.
//
// The handshake proves that the peer holds the private key of the static key
// it sent and used the same prologue; it judges no identity. It runs on the
// thread that owns the connection, reads through the DeadlineStream (whose
// deadline the caller sets: it bounds the whole handshake) and writes through
// the PeerSocket (bounded by its write deadline, if any). All operations take
// the socket handles by value: on success they move into the EncryptedStream,
// on failure they are closed before the call returns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"
#include "transport/encrypted_stream.h"
#include "transport/io_error.h"
#include "transport/noise.h"
#include "transport/peer_socket.h"

namespace solvenby {

class HandshakeError {
 public:
  enum class Kind { Io, Failed, Randomness };

  static HandshakeError io(IoError e) { return HandshakeError(Kind::Io, std::move(e), {}); }
  static HandshakeError failed(std::string_view text) {
    return HandshakeError(Kind::Failed, {}, text);
  }
  static HandshakeError randomness() { return HandshakeError(Kind::Randomness, {}, {}); }

  Kind kind() const { return kind_; }
  // The socket's error (Kind::Io only).
  const IoError& io_error() const { return io_; }
  // The fixed text (Kind::Failed only).
  const std::string& text() const { return text_; }
  // "connection: ...", "the encrypted handshake failed (...)" or
  // "the system's randomness failed".
  std::string message() const;

 private:
  HandshakeError(Kind kind, IoError io, std::string_view text)
      : kind_(kind), io_(std::move(io)), text_(std::string(text)) {}
  Kind kind_;
  IoError io_;
  std::string text_;  // one of the fixed texts
};

// An X25519 key pair. The secret is wiped when the pair is destroyed or
// wipe() is called; the public key stays.
class StaticKeypair {
 public:
  static StaticKeypair from_secret(const std::array<std::uint8_t, 32>& secret);
  // A fresh key pair from the operating system's random source.
  static Result<StaticKeypair, HandshakeError> generate();

  const noise::Key& secret() const { return secret_; }
  const noise::PublicKey& public_key() const { return public_; }
  void wipe();

 private:
  StaticKeypair() = default;
  noise::Key secret_;
  noise::PublicKey public_{};
};

namespace x25519 {
// RFC 7748 X25519 of the secret with the base point u = 9.
std::array<std::uint8_t, 32> public_from_secret(const std::array<std::uint8_t, 32>& secret);
}  // namespace x25519

namespace transport {

// The value every caller passes as the transport version.
inline constexpr std::uint32_t kTransportVersion = 29;
// The largest handshake message accepted or built.
inline constexpr std::size_t kMaxHandshakeMessage = 128;

// "SLVB/p2p/noise/v1", the magic as u32 little-endian, the version as u32
// little-endian: 25 bytes.
std::array<std::uint8_t, 25> noise_prologue(std::uint32_t magic, std::uint32_t version);

// What makes a handshake state: the protocol, the local static secret and
// the prologue. Wipes the secret when destroyed.
struct NoiseBuilder {
  std::string_view protocol_name;
  noise::Key local_secret;
  Bytes prologue;
};

// Fails with "unknown pattern" when `protocol_name` is not one this
// implementation speaks (only noise::kProtocolName is).
Result<NoiseBuilder, HandshakeError> noise_builder(
    const noise::Key& local_secret, ByteView prologue,
    std::string_view protocol_name = noise::kProtocolName);

// The initiator (the side that opened the TCP connection).
Result<EncryptedStream, HandshakeError> connect_handshake(DeadlineStream reader, PeerSocket writer,
                                                          const StaticKeypair& local,
                                                          std::uint32_t magic,
                                                          std::uint32_t version);
// The light client's initiator: the same, writing to a plain socket handle
// without a write deadline.
Result<EncryptedStream, HandshakeError> connect_handshake_light(DeadlineStream reader,
                                                                Socket writer,
                                                                const StaticKeypair& local,
                                                                std::uint32_t magic,
                                                                std::uint32_t version);
// The responder (the side that accepted it).
Result<EncryptedStream, HandshakeError> accept_handshake(DeadlineStream reader, PeerSocket writer,
                                                         const StaticKeypair& local,
                                                         std::uint32_t magic,
                                                         std::uint32_t version);

// Writes the state's next message (empty payload) with its length prefix in
// one piece. "could not write" when the state refuses.
Result<void, HandshakeError> send_handshake_message(noise::HandshakeState& state,
                                                    PeerSocket& writer);
// The light client's copy: a plain socket handle, no write deadline.
Result<void, HandshakeError> send_handshake_message_light(noise::HandshakeState& state,
                                                          const Socket& writer);
// Reads the peer's next message: "not a Solvenby encrypted handshake" for a
// length of 0 or above 128 (nothing more is read), "another network, version
// or key" when the state refuses it, "unexpected handshake payload" when it
// carried one.
Result<void, HandshakeError> receive_handshake_message(noise::HandshakeState& state,
                                                       DeadlineStream& reader);
// Ends the handshake: the peer key, the handshake hash and the transport keys
// become an EncryptedStream with both counters at 0 and the reader's deadline
// still in force.
Result<EncryptedStream, HandshakeError> finish_handshake(noise::HandshakeState state,
                                                         DeadlineStream reader, PeerSocket writer);

// The display form of a node key: eight groups of eight lower-case hex
// digits joined by single spaces (71 characters).
std::string key_fingerprint(const std::array<std::uint8_t, 32>& key);

}  // namespace transport
}  // namespace solvenby
