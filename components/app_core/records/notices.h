// Notices: the short titled messages the app core keeps for the user (the
// front-end's notice list; the loop that made one also shows it as a
// desktop notification).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/phrase.h"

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

// What a step hands over to be recorded: the English title and body (for
// the log, and for a reader without the notice's phrases), and, where the
// step words it so, the same title and body as phrases, which the page and
// the desktop notice say in the user's language.
struct NewNotice {
  std::string title;
  NoticeKind kind = NoticeKind::security;
  std::string body;
  std::optional<Phrase> title_phrase;
  std::optional<Phrase> body_phrase;

  NewNotice() = default;
  NewNotice(std::string t, NoticeKind k, std::string b)
      : title(std::move(t)), kind(k), body(std::move(b)) {}
  NewNotice(std::string t, NoticeKind k, std::string b, Phrase tp, Phrase bp)
      : title(std::move(t)),
        kind(k),
        body(std::move(b)),
        title_phrase(std::move(tp)),
        body_phrase(std::move(bp)) {}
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
  std::optional<Phrase> title_phrase;  // none: the title is only in English
  std::optional<Phrase> body_phrase;
  bool operator==(const Notice&) const = default;
};

// A notice's title or body as a phrase: a text of the readers' notice
// tables (the page's tools.notices.said, which the shell says too).
Phrase notice_said(std::string_view name, std::vector<PhraseValue> values = {});

// How many recorded notices are kept; the oldest go first.
inline constexpr std::size_t kMaxNotices = 100;

}  // namespace solvenby
