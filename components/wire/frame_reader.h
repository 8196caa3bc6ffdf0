// Reading one frame from a byte stream.
//
// `Stream` is anything with `Result<std::size_t, IoError> read(std::span<std::uint8_t>)`
// that returns 0 only at the end of the stream (an EncryptedStream, its
// reader half, or an in-memory stream). Steps, each failing at once:
//   1. 13 header bytes; a stream error or an early end is WireError::Io.
//   2. WrongNetwork when the magic differs; nothing more is read.
//   3. TooLarge (carrying the length) when the length is above the smaller
//      of the command's limit and `cap`; nothing more is read.
//   4. The payload, into a buffer that starts at no more than 64 KiB and
//      grows only as bytes arrive; an early end is Io of kind UnexpectedEof.
//      A payload above 64 KiB lives in a PageBuffer (its pages go back to
//      the system when the read ends, on whatever thread) and, when a
//      FrameMemory is given, grows past its first 64 KiB only by what that
//      grants, chunk by chunk; a refusal is Io of kind Other and everything
//      granted for the frame is given back however the read ends.
//   5. BadChecksum when the first 4 bytes of SHA-256d(payload) differ.
//   6. Message::decode with the peer's version.
// After WrongNetwork and TooLarge the stream is no longer at a frame
// boundary; after BadChecksum, UnknownCommand and Malformed the frame has
// been consumed whole. One thread reads a stream at a time.
#pragma once

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

#include "common/hashes.h"
#include "common/page_buffer.h"
#include "transport/io_error.h"
#include "wire/message.h"

namespace solvenby::frame {

inline constexpr std::size_t kPayloadChunk = 65536;

// Where a frame's buffer gets leave to grow past its first kPayloadChunk
// bytes. take(bytes) may wait as long as its owner decides; false means the
// frame must not be read on (its connection is being cut). give_back()
// returns everything taken since the last give_back, once the frame's
// buffer is gone. One reader uses one FrameMemory at a time.
class FrameMemory {
 public:
  virtual bool take(std::size_t bytes) = 0;
  virtual void give_back() = 0;

 protected:
  ~FrameMemory() = default;
};

namespace detail {

inline Result<Message, WireError> finish(const std::array<std::uint8_t, kHeaderSize>& head,
                                         ByteView payload, std::uint32_t peer_version) {
  const Hash256 digest = hashes::sha256d(payload);
  if (std::memcmp(digest.bytes.data(), head.data() + 9, 4) != 0) {
    return fail(WireError::bad_checksum());
  }
  return Message::decode(head[4], payload, peer_version);
}

}  // namespace detail

// Reads exactly out.size() bytes; Interrupted reads are retried.
template <class Stream>
Result<void, IoError> read_exact(Stream& s, std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    Result<std::size_t, IoError> n = s.read(out.subspan(got));
    if (!n) {
      if (n.error().kind == IoErrorKind::Interrupted) continue;
      return fail(std::move(n).error());
    }
    if (*n == 0) return fail(IoError::unexpected_eof());
    got += *n;
  }
  return {};
}

template <class Stream>
Result<Message, WireError> read(Stream& s, std::uint32_t magic, std::uint64_t cap,
                                std::uint32_t peer_version, FrameMemory* memory = nullptr) {
  std::array<std::uint8_t, kHeaderSize> head{};
  if (auto ok = read_exact(s, std::span<std::uint8_t>(head)); !ok) {
    return fail(WireError::from_io(std::move(ok).error()));
  }
  auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(head[at]) | (static_cast<std::uint32_t>(head[at + 1]) << 8) |
           (static_cast<std::uint32_t>(head[at + 2]) << 16) |
           (static_cast<std::uint32_t>(head[at + 3]) << 24);
  };
  if (le32(0) != magic) return fail(WireError::wrong_network());
  const std::uint8_t command = head[4];
  const std::uint64_t length = le32(5);
  if (length > std::min(payload_limit(command), cap)) return fail(WireError::too_large(length));

  if (length <= kPayloadChunk) {
    Bytes payload(length);
    if (auto ok = read_exact(s, std::span<std::uint8_t>(payload)); !ok) {
      return fail(WireError::from_io(std::move(ok).error()));
    }
    return detail::finish(head, payload, peer_version);
  }

  struct GiveBack {
    FrameMemory* memory;
    bool taken = false;
    ~GiveBack() {
      if (taken) memory->give_back();
    }
  } grant{memory};
  PageBuffer payload;
  while (payload.size() < length) {
    const std::size_t have = payload.size();
    const std::size_t step = std::min<std::uint64_t>(length - have, kPayloadChunk);
    if (have > 0 && memory != nullptr) {
      grant.taken = true;
      if (!memory->take(step)) {
        return fail(WireError::from_io(
            IoError{IoErrorKind::Other, 0, "no room for the rest of the peer's frame"}));
      }
    }
    if (!payload.resize(have + step)) {
      return fail(WireError::from_io(IoError{IoErrorKind::Other, ENOMEM, "out of memory"}));
    }
    if (auto ok = read_exact(s, payload.span().subspan(have, step)); !ok) {
      return fail(WireError::from_io(std::move(ok).error()));
    }
  }
  return detail::finish(head, payload.span(), peer_version);
}

}  // namespace solvenby::frame
