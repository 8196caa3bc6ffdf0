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

Result<std::size_t, IoError> EncryptedReader::read(std::span<std::uint8_t> out) {
  if (failed_) return fail(transport::io_error(kAlreadyFailed));
  if (out.empty()) return 0;
  while (pos_ >= plain_.size()) {
    // Wait for the first length byte; nothing is lost if this fails.
    std::uint8_t first = 0;
    for (;;) {
      auto n = stream_.read({&first, 1});
      if (n) {
        if (*n == 0) return 0;
        break;
      }
      if (n.error().kind == IoErrorKind::Interrupted) continue;
      return fail(std::move(n).error());
    }
    // From here on a frame has begun: any error leaves the stream unusable.
    auto r = [&]() -> Result<void, IoError> {
      std::uint8_t second = 0;
      SOLVENBY_TRY(PeerStream::read_exact(stream_, {&second, 1}));
      std::size_t len = static_cast<std::size_t>(first) << 8 | second;
      if (len <= noise::kTagLen) return fail(transport::io_error(kTooShort));
      Bytes cipher(len);
      SOLVENBY_TRY(PeerStream::read_exact(stream_, cipher));
      Bytes plain(len - noise::kTagLen);
      if (!keys_->decrypt(counter_, cipher, plain)) return fail(transport::io_error(kDecrypt));
      if (counter_ == UINT64_MAX) return fail(transport::io_error(kUsedUp));
      ++counter_;
      plain_ = std::move(plain);
      pos_ = 0;
      return {};
    }();
    if (!r) {
      failed_ = true;
      return fail(std::move(r).error());
    }
  }
  std::size_t n = std::min(out.size(), plain_.size() - pos_);
  std::memcpy(out.data(), plain_.data() + pos_, n);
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
