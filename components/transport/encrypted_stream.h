// EncryptedStream: the byte stream of a peer connection after the handshake.
//
// The sender cuts data into transport frames (2-byte big-endian length L, then
// L bytes of ChaCha20-Poly1305 ciphertext and tag, 17 <= L <= 65,535); the
// nonce of a frame is its direction's frame counter, starting at 0. The read
// half and the write half share only the immutable transport keys, so one
// thread may read while another writes; each half is used by one thread at a
// time. Every failure the stream detects itself is kind InvalidData with a
// fixed text; socket errors are passed on as the socket gave them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "common/bytes.h"
#include "common/result.h"
#include "transport/io_error.h"
#include "transport/noise.h"
#include "transport/peer_socket.h"

namespace solvenby {

// Plaintext bytes in one frame at most, and the frame length limit on the wire.
inline constexpr std::size_t kMaxFramePlaintext = 65519;
inline constexpr std::size_t kMaxFrameCiphertext = kMaxFramePlaintext + noise::kTagLen;

class EncryptedReader {
 public:
  EncryptedReader(DeadlineStream stream, std::shared_ptr<const noise::NoiseTransport> keys)
      : stream_(std::move(stream)), keys_(std::move(keys)) {}

  // Returns 1..out.size() plaintext bytes, or 0 when out is empty or the peer
  // closed the connection between two frames. A socket error or time-out
  // before the first byte of a frame leaves the half usable; any error after
  // it ("encrypted frame too short", "encrypted frame failed to decrypt",
  // "connection used up", an early end or a deadline) marks the half failed,
  // and every later read fails with "the encrypted connection already failed".
  // A frame whose plaintext fits in `out` is decrypted straight into it; after
  // an error the bytes of `out` are unspecified.
  Result<std::size_t, IoError> read(std::span<std::uint8_t> out);

  // The read handle's deadline; see DeadlineStream.
  Result<void, IoError> clear_deadline() { return stream_.clear_deadline(); }
  DeadlineStream& stream() { return stream_; }
  bool failed() const { return failed_; }
  // Bytes held here and not yet read: plaintext already decrypted, and
  // received bytes of frames not yet decrypted (the reader reads ahead, so a
  // peer's frames often arrive together). A caller that waits on the socket
  // before reading must look here first.
  std::size_t buffered() const { return (plain_len_ - pos_) + (in_end_ - in_pos_); }

 private:
  // Decrypts the next frame: straight into `direct` when its plaintext fits
  // there (the answer is then its length), else into plain_ (the answer is
  // 0); nothing when the peer closed the connection before its first byte.
  Result<std::optional<std::size_t>, IoError> read_frame(std::span<std::uint8_t> direct);
  // Reads what the socket has into the free end of in_ (at least one byte, or
  // 0 at the end of the stream).
  Result<std::size_t, IoError> fill();

  DeadlineStream stream_;
  std::shared_ptr<const noise::NoiseTransport> keys_;
  std::uint64_t counter_ = 0;
  // Both buffers are allocated on the first read and reused: a frame costs
  // no allocation and no zero-filling.
  std::unique_ptr<std::uint8_t[]> in_;  // received bytes [in_pos_, in_end_)
  std::size_t in_pos_ = 0;
  std::size_t in_end_ = 0;
  std::unique_ptr<std::uint8_t[]> plain_;  // the last frame's plaintext [pos_, plain_len_)
  std::size_t plain_len_ = 0;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

class EncryptedWriter {
 public:
  EncryptedWriter(PeerSocket socket, std::shared_ptr<const noise::NoiseTransport> keys)
      : socket_(std::move(socket)), keys_(std::move(keys)) {}

  // Sends all of `data` in frames of at most 65,519 plaintext bytes (nothing
  // for empty data; two calls never share a frame), written whole with
  // PeerStream::write_all under the connection's write deadline: the frames
  // are encrypted into one buffer, up to four frames at a time, and each
  // such batch goes to the socket in one write. Any error
  // ("could not encrypt a frame", "connection used up", a socket error) marks
  // the half failed; later writes fail with "the encrypted connection already
  // failed".
  Result<void, IoError> write_all(ByteView data);

  PeerSocket& socket() { return socket_; }
  bool failed() const { return failed_; }

 private:
  PeerSocket socket_;
  std::shared_ptr<const noise::NoiseTransport> keys_;
  std::uint64_t counter_ = 0;
  // Reused batch buffer of frame_cap_ bytes, grown to what writes need (at
  // most kMaxBatch), never zero-filled.
  std::unique_ptr<std::uint8_t[]> frames_;
  std::size_t frame_cap_ = 0;
  bool failed_ = false;
};

class EncryptedStream {
 public:
  EncryptedStream(EncryptedReader reader, EncryptedWriter writer, noise::PublicKey peer_key,
                  noise::Hash handshake_hash)
      : reader_(std::move(reader)),
        writer_(std::move(writer)),
        peer_key_(peer_key),
        handshake_hash_(handshake_hash) {}

  Result<std::size_t, IoError> read(std::span<std::uint8_t> out) { return reader_.read(out); }
  Result<std::size_t, IoError> read_light(std::span<std::uint8_t> out) { return reader_.read(out); }
  Result<void, IoError> write_all(ByteView data) { return writer_.write_all(data); }
  Result<void, IoError> clear_deadline() { return reader_.clear_deadline(); }

  // The halves, for handing to two threads (each keeps to one).
  EncryptedReader& reader() { return reader_; }
  EncryptedWriter& writer() { return writer_; }

  // The peer's static X25519 public key and the Noise handshake hash.
  const noise::PublicKey& peer_key() const { return peer_key_; }
  const noise::Hash& handshake_hash() const { return handshake_hash_; }

 private:
  EncryptedReader reader_;
  EncryptedWriter writer_;
  noise::PublicKey peer_key_;
  noise::Hash handshake_hash_;
};

}  // namespace solvenby
