// Notices: the short titled messages the app core keeps for the user (the
// front-end's notice list; the loop that made one also shows it as a
// desktop notification).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace solvenby {

enum class NoticeKind : std::uint8_t {
  received = 0,
  reward = 1,
  security = 2,
  chat = 3,
  swap = 4,
  update = 5,
};

// The kind's lower-case name ("received", "reward", ...).
std::string_view notice_kind_name(NoticeKind kind);

// What a step hands over to be recorded.
struct NewNotice {
  std::string title;
  NoticeKind kind = NoticeKind::security;
  std::string body;
  bool operator==(const NewNotice&) const = default;
};

// A recorded notice.
struct Notice {
  std::uint64_t id = 0;
  std::uint64_t time = 0;  // Unix seconds at recording
  NoticeKind kind = NoticeKind::security;
  std::string title;
  std::string body;
  bool read = false;
  bool operator==(const Notice&) const = default;
};

// How many recorded notices are kept; the oldest go first.
inline constexpr std::size_t kMaxNotices = 100;

}  // namespace solvenby
