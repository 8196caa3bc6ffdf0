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

Result<bool, IoError> EncryptedReader::read_frame() {
  if (!in_) {
    in_ = std::make_unique_for_overwrite<std::uint8_t[]>(kInputBuffer);
    plain_ = std::make_unique_for_overwrite<std::uint8_t[]>(kMaxFramePlaintext);
  }
  // Until a frame's first byte is here, an error or the end of the stream
  // loses nothing and leaves the half usable.
  if (in_pos_ == in_end_) {
    auto n = fill();
    if (!n) return fail(std::move(n).error());
    if (*n == 0) return false;
  }
  // From here on a frame has begun: any error leaves the stream unusable.
  auto r = [&]() -> Result<void, IoError> {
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
    if (!keys_->decrypt(counter_, ByteView(in_.get() + in_pos_ + 2, len),
                        std::span(plain_.get(), plain_len))) {
      return fail(transport::io_error(kDecrypt));
    }
    if (counter_ == UINT64_MAX) return fail(transport::io_error(kUsedUp));
    ++counter_;
    in_pos_ += 2 + len;
    plain_len_ = plain_len;
    pos_ = 0;
    return {};
  }();
  if (!r) {
    failed_ = true;
    return fail(std::move(r).error());
  }
  return true;
}

Result<std::size_t, IoError> EncryptedReader::read(std::span<std::uint8_t> out) {
  if (failed_) return fail(transport::io_error(kAlreadyFailed));
  if (out.empty()) return 0;
  while (pos_ >= plain_len_) {
    auto more = SOLVENBY_TRY(read_frame());
    if (!more) return 0;
  }
  std::size_t n = std::min(out.size(), plain_len_ - pos_);
  std::memcpy(out.data(), plain_.get() + pos_, n);
  pos_ += n;
  return n;
}

Result<void, IoError> EncryptedWriter::write_all(ByteView data) {
  while (!data.empty()) {
    if (failed_) return fail(transport::io_error(kAlreadyFailed));
    ByteView chunk = data.first(std::min(data.size(), kMaxFramePlaintext));
    auto r = [&]() -> Result<void, IoError> {
      std::size_t len = chunk.size() + noise::kTagLen;
      frame_.resize(2 + len);
      if (!keys_->encrypt(counter_, chunk, std::span(frame_).subspan(2))) {
        return fail(transport::io_error(kEncrypt));
      }
      if (counter_ == UINT64_MAX) return fail(transport::io_error(kUsedUp));
      ++counter_;
      frame_[0] = static_cast<std::uint8_t>(len >> 8);
      frame_[1] = static_cast<std::uint8_t>(len);
      return PeerStream::write_all(socket_, frame_);
    }();
    if (!r) {
      failed_ = true;
      return fail(std::move(r).error());
    }
    data = data.subspan(chunk.size());
  }
  return {};
}

}  // namespace solvenby
