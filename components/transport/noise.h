// The Noise Protocol Framework (revision 34) as the peer transport uses it:
// the XX pattern with X25519, ChaCha20-Poly1305 and BLAKE2s, no pre-shared key,
// and the transport mode with explicit nonces.
//
// Nothing here touches a socket; noise_handshake.h frames the messages. Every
// key, chaining key and ephemeral secret is wiped when its holder goes away.
// Not thread-safe, except NoiseTransport, which is immutable once made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/bytes.h"
#include "common/result.h"

namespace solvenby::noise {

inline constexpr std::size_t kDhLen = 32;
inline constexpr std::size_t kHashLen = 32;
inline constexpr std::size_t kKeyLen = 32;
inline constexpr std::size_t kTagLen = 16;
// The largest Noise message the framework allows.
inline constexpr std::size_t kMaxMessageLen = 65535;
// The one nonce the framework reserves; it is never used to encrypt.
inline constexpr std::uint64_t kMaxNonce = UINT64_MAX;

inline constexpr std::string_view kProtocolName = "Noise_XX_25519_ChaChaPoly_BLAKE2s";

using Hash = std::array<std::uint8_t, kHashLen>;
using PublicKey = std::array<std::uint8_t, kDhLen>;

// A 32-byte key that wipes itself.
struct Key {
  std::array<std::uint8_t, kKeyLen> bytes{};
  Key() = default;
  explicit Key(ByteView b);
  Key(const Key&) = default;
  Key& operator=(const Key&) = default;
  ~Key();
};

// BLAKE2s with 32-byte output of the concatenation of the parts.
Hash blake2s(std::initializer_list<ByteView> parts);
// HMAC-BLAKE2s (block length 64) of the concatenation of the parts.
Hash hmac_blake2s(ByteView key, std::initializer_list<ByteView> parts);
// The framework's HKDF: two or three outputs of the chaining key and input.
void hkdf(ByteView chaining_key, ByteView input, Key& out1, Key& out2, Key* out3 = nullptr);

// ChaCha20-Poly1305 (IETF) with the framework's nonce encoding: four zero
// bytes, then the counter as 8 bytes little-endian. `out` must hold
// plaintext.size() + kTagLen (encrypt) or ciphertext.size() - kTagLen
// (decrypt) bytes. Decrypt fails when the tag does not verify.
void encrypt(const Key& k, std::uint64_t n, ByteView ad, ByteView plaintext,
             std::span<std::uint8_t> out);
bool decrypt(const Key& k, std::uint64_t n, ByteView ad, ByteView ciphertext,
             std::span<std::uint8_t> out);

// X25519 of a secret (clamped) and a public value; fails on an all-zero
// result (a peer value of small order).
bool x25519(ByteView secret, ByteView public_value, std::span<std::uint8_t, kDhLen> out);

// The keys of both directions after Split. Immutable; each side of a
// connection passes its own counter as the explicit nonce.
class NoiseTransport {
 public:
  NoiseTransport(const Key& first, const Key& second, bool initiator)
      : send_(initiator ? first : second),
        receive_(initiator ? second : first),
        initiator_(initiator) {}

  bool initiator() const { return initiator_; }
  // Encrypts with the sending key; refuses kMaxNonce. out: plaintext + 16.
  bool encrypt(std::uint64_t nonce, ByteView plaintext, std::span<std::uint8_t> out) const;
  // Decrypts with the receiving key; refuses kMaxNonce and a bad tag.
  bool decrypt(std::uint64_t nonce, ByteView ciphertext, std::span<std::uint8_t> out) const;

 private:
  Key send_;
  Key receive_;
  bool initiator_;
};

// The handshake state of one side of a Noise_XX_25519_ChaChaPoly_BLAKE2s
// handshake.
class HandshakeState {
 public:
  // Fails (nullopt) when the protocol name is not the one this
  // implementation speaks.
  static std::optional<HandshakeState> make(std::string_view protocol_name, bool initiator,
                                            ByteView prologue, ByteView local_secret);
  ~HandshakeState();
  HandshakeState(HandshakeState&&) noexcept = default;
  HandshakeState& operator=(HandshakeState&&) noexcept = default;
  HandshakeState(const HandshakeState&) = delete;
  HandshakeState& operator=(const HandshakeState&) = delete;

  bool initiator() const { return initiator_; }
  // Whose turn it is, and whether all three messages went through.
  bool is_my_turn() const;
  bool is_finished() const { return next_message_ >= 3; }

  // Writes the next message with `payload` into `out`; returns its length, or
  // nothing when it is not this side's turn, the message does not fit, or the
  // random source failed. The state is unusable after a failure.
  std::optional<std::size_t> write_message(ByteView payload, std::span<std::uint8_t> out);
  // Reads the peer's next message; returns the payload length written to
  // `payload_out`, or nothing when it is not the peer's turn, the message has
  // the wrong length, a key is of small order or a tag does not verify.
  std::optional<std::size_t> read_message(ByteView message, std::span<std::uint8_t> payload_out);

  // The peer's static key once it has been received.
  std::optional<PublicKey> remote_static() const { return remote_static_; }
  // h, the handshake hash.
  const Hash& handshake_hash() const { return h_; }
  // Split: the transport keys; nothing before the handshake is finished.
  std::optional<NoiseTransport> into_transport() const;

 private:
  HandshakeState() = default;
  void mix_hash(ByteView data);
  void mix_key(ByteView input);
  bool dh_and_mix(ByteView secret, ByteView public_value);
  std::size_t encrypt_and_hash(ByteView plaintext, std::span<std::uint8_t> out);
  bool decrypt_and_hash(ByteView ciphertext, std::span<std::uint8_t> out);

  bool initiator_ = false;
  int next_message_ = 0;
  Hash h_{};
  Key ck_;
  Key k_;
  bool has_k_ = false;
  std::uint64_t n_ = 0;
  Key s_secret_;
  PublicKey s_public_{};
  Key e_secret_;
  PublicKey e_public_{};
  bool has_e_ = false;
  std::optional<PublicKey> remote_ephemeral_;
  std::optional<PublicKey> remote_static_;
};

}  // namespace solvenby::noise
