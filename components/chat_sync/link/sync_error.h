// SyncError: the one error of relay access. Its text is what callers show
// after a relay's name: a chat store error's own sentence, a relay-side text,
// or the random source's failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "messaging/seal/error.h"

namespace solvenby::chat_sync {

class SyncError {
 public:
  enum class Kind : std::uint8_t { Chat = 0, Other = 1, NoRandom = 2 };

  static SyncError chat(messaging::ChatError e) {
    SyncError s(Kind::Chat);
    s.chat_ = std::move(e);
    return s;
  }
  static SyncError other(std::string text) {
    SyncError s(Kind::Other);
    s.text_ = std::move(text);
    return s;
  }
  static SyncError no_random() { return SyncError(Kind::NoRandom); }

  Kind kind() const { return kind_; }
  // The store's error of a Chat error.
  const std::optional<messaging::ChatError>& chat_error() const { return chat_; }
  std::string text() const;

 private:
  explicit SyncError(Kind k) : kind_(k) {}
  Kind kind_;
  std::optional<messaging::ChatError> chat_;
  std::string text_;
};

inline constexpr const char* kNoRandomText = "the system's random number generator failed";

// The error as a relay line's reason.
inline std::string sync_error_text(const SyncError& e) {
  return e.text();
}

}  // namespace solvenby::chat_sync
