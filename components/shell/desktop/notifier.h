// Desktop notifications: one notification per call with its title and
// body. The Linux one goes through libnotify on the calling thread (a
// loop's or a decider's, never the main one); a failure (no notification
// service on the session bus) is ignored.
//
// Thread-safety: notify() may be called from several threads at once; each
// call builds and shows its own notification, one after another (libnotify
// makes its connection to the service on first use without a lock).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace solvenby::shell {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(std::string_view title, std::string_view body) = 0;
};

std::unique_ptr<Notifier> libnotify_notifier();

// A body as the notification service gets it. A service that reads body
// markup (it lists "body-markup" among its capabilities) gets "<", ">",
// "&" and quotes escaped, so that the text itself (names that contacts and
// group admins choose) shows as written and is never read as markup; any
// other service shows the body as plain text and gets it unchanged. The
// title is plain text in the protocol and goes unchanged.
std::string notification_body(std::string_view body, bool service_reads_markup);

// Whether the capabilities a notification service lists say it reads body
// markup.
bool reads_body_markup(const std::vector<std::string>& capabilities);

}  // namespace solvenby::shell
