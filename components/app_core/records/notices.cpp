#include "app_core/records/notices.h"

namespace solvenby {

std::string_view notice_kind_name(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::received:
      return "received";
    case NoticeKind::reward:
      return "reward";
    case NoticeKind::security:
      return "security";
    case NoticeKind::chat:
      return "chat";
    case NoticeKind::swap:
      return "swap";
    case NoticeKind::update:
      return "update";
  }
  return "security";
}

Phrase notice_said(std::string_view name, std::vector<PhraseValue> values) {
  return Phrase(std::string("tools.notices.said.") + std::string(name), std::move(values));
}

}  // namespace solvenby
