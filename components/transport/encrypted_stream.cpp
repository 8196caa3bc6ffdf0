#include "transport/encrypted_stream.h"

#include <algorithm>
#include <cstring>

namespace solvenby {

namespace {
constexpr const char* kAlreadyFailed = "the encrypted connection already failed";
constexpr const char* kTooShort = "encrypted frame too short";
constexpr const char* kDecrypt = "encrypted frame failed to decrypt";
constexpr const char* kEncrypt = "could not encrypt a frame";
constexpr const char* kUsedUp = "connection used up";
}  // namespace

// Room for two whole frames, so one receive call can take in a frame and the
// start of the next.
constexpr std::size_t kInputBuffer = 2 * (2 + kMaxFrameCiphertext);

Result<std::size_t, IoError> EncryptedReader::fill() {
  if (in_pos_ == in_end_) {
    in_pos_ = in_end_ = 0;
  } else if (kInputBuffer - in_end_ < 2 + kMaxFrameCiphertext) {
    // Keep the free room able to take a whole frame.
    std::memmove(in_.get(), in_.get() + in_pos_, in_end_ - in_pos_);
    in_end_ -= in_pos_;
    in_pos_ = 0;
  }
  for (;;) {
    auto n = stream_.read({in_.get() + in_end_, kInputBuffer - in_end_});
    if (n) {
      in_end_ += *n;
      return *n;
    }
    if (n.error().kind == IoErrorKind::Interrupted) continue;
    return fail(std::move(n).error());
  }
}

Result<std::optional<std::size_t>, IoError> EncryptedReader::read_frame(
    std::span<std::uint8_t> direct) {
  if (!in_) {
    in_ = std::make_unique_for_overwrite<std::uint8_t[]>(kInputBuffer);
    plain_ = std::make_unique_for_overwrite<std::uint8_t[]>(kMaxFramePlaintext);
  }
  // Until a frame's first byte is here, an error or the end of the stream
  // loses nothing and leaves the half usable.
  if (in_pos_ == in_end_) {
    auto n = fill();
    if (!n) return fail(std::move(n).error());
    if (*n == 0) return std::optional<std::size_t>();
  }
  // From here on a frame has begun: any error leaves the stream unusable.
  auto r = [&]() -> Result<std::size_t, IoError> {
    auto need = [&](std::size_t count) -> Result<void, IoError> {
      while (in_end_ - in_pos_ < count) {
        auto n = SOLVENBY_TRY(fill());
        if (n == 0) return fail(IoError::unexpected_eof());
      }
      return {};
    };
    SOLVENBY_TRY(need(2));
    const std::size_t len = static_cast<std::size_t>(in_[in_pos_]) << 8 | in_[in_pos_ + 1];
    if (len <= noise::kTagLen) return fail(transport::io_error(kTooShort));
    SOLVENBY_TRY(need(2 + len));
    const std::size_t plain_len = len - noise::kTagLen;
    const bool straight = direct.size() >= plain_len;
    const std::span<std::uint8_t> into =
        straight ? direct.first(plain_len) : std::span(plain_.get(), plain_len);
    if (!keys_->decrypt(counter_, ByteView(in_.get() + in_pos_ + 2, len), into)) {
      return fail(transport::io_error(kDecrypt));
    }
    if (counter_ == UINT64_MAX) return fail(transport::io_error(kUsedUp));
    ++counter_;
    in_pos_ += 2 + len;
    if (straight) return plain_len;
    plain_len_ = plain_len;
    pos_ = 0;
    return 0;
  }();
  if (!r) {
    failed_ = true;
    return fail(std::move(r).error());
  }
  return std::optional<std::size_t>(*r);
}

Result<std::size_t, IoError> EncryptedReader::read(std::span<std::uint8_t> out) {
  if (failed_) return fail(transport::io_error(kAlreadyFailed));
  if (out.empty()) return 0;
  while (pos_ >= plain_len_) {
    auto more = SOLVENBY_TRY(read_frame(out));
    if (!more) return 0;
    if (*more > 0) return *more;
  }
  std::size_t n = std::min(out.size(), plain_len_ - pos_);
  std::memcpy(out.data(), plain_.get() + pos_, n);
  pos_ += n;
  return n;
}

// The frames of one write go to the socket in batches of at most this many
// bytes (four whole frames).
constexpr std::size_t kMaxBatch = 4 * (2 + kMaxFrameCiphertext);

Result<void, IoError> EncryptedWriter::write_all(ByteView data) {
  while (!data.empty()) {
    if (failed_) return fail(transport::io_error(kAlreadyFailed));
    // The batch: as many frames of `data` as fit in kMaxBatch.
    const std::size_t frames = (data.size() + kMaxFramePlaintext - 1) / kMaxFramePlaintext;
    const std::size_t wire = std::min(kMaxBatch / (2 + kMaxFrameCiphertext), frames);
    const std::size_t batch_plain = std::min(data.size(), wire * kMaxFramePlaintext);
    const std::size_t batch_bytes = batch_plain + wire * (2 + noise::kTagLen);
    if (frame_cap_ < batch_bytes) {
      frames_ = std::make_unique_for_overwrite<std::uint8_t[]>(batch_bytes);
      frame_cap_ = batch_bytes;
    }
    std::size_t used = 0;
    auto r = [&]() -> Result<void, IoError> {
      for (ByteView rest = data.first(batch_plain); !rest.empty();) {
        ByteView chunk = rest.first(std::min(rest.size(), kMaxFramePlaintext));
        const std::size_t len = chunk.size() + noise::kTagLen;
        std::uint8_t* frame = frames_.get() + used;
        if (!keys_->encrypt(counter_, chunk, std::span(frame + 2, len))) {
          return fail(transport::io_error(kEncrypt));
        }
        if (counter_ == UINT64_MAX) return fail(transport::io_error(kUsedUp));
        ++counter_;
        frame[0] = static_cast<std::uint8_t>(len >> 8);
        frame[1] = static_cast<std::uint8_t>(len);
        used += 2 + len;
        rest = rest.subspan(chunk.size());
      }
      return {};
    }();
    // The frames made before a failure still go out, as they would have one
    // by one.
    if (used > 0) {
      auto sent = PeerStream::write_all(socket_, ByteView(frames_.get(), used));
      if (!sent) r = std::move(sent);
    }
    if (!r) {
      failed_ = true;
      return fail(std::move(r).error());
    }
    data = data.subspan(batch_plain);
  }
  return {};
}

}  // namespace solvenby
