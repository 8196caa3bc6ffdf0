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

#include "contract/message.h"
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

// What a step hands over to be recorded: its title and its body, each a
// message (its phrase of the readers' notice tables, which the page and the
// desktop notice say in the user's language, and its English for the log
// and a reader without the phrase). A notice is said in one language: where
// the title or the body has no phrase (another program's words), both are
// recorded as their English alone.
struct NewNotice {
  contract::Message title;
  NoticeKind kind = NoticeKind::security;
  contract::Message body;

  NewNotice() = default;
  NewNotice(contract::Message t, NoticeKind k, contract::Message b)
      : title(std::move(t)), kind(k), body(std::move(b)) {}
  // A title and a body by their phrases of the notice tables, each said in
  // the catalog's English.
  NewNotice(const Phrase& t, NoticeKind k, const Phrase& b);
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

// `fresh` as recorded with `id` at `time` (Unix seconds): its title's and
// body's English, and their phrases where both have one (an empty phrase is
// none), else neither, so no reader shows a title in one language over a
// body in another.
Notice recorded_notice(NewNotice fresh, std::uint64_t id, std::uint64_t time);

// A notice's title or body as a phrase: a text of the readers' notice
// tables (the page's tools.notices.said, which the shell says too).
Phrase notice_said(std::string_view name, std::vector<PhraseValue> values = {});

// How many recorded notices are kept; the oldest go first.
inline constexpr std::size_t kMaxNotices = 100;

}  // namespace solvenby
