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

namespace solvenby::shell {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(std::string_view title, std::string_view body) = 0;
};

std::unique_ptr<Notifier> libnotify_notifier();

// A body as the notification service gets it: a service may read body
// markup, so "<", ">", "&" and quotes are escaped; the text itself (names
// that contacts and group admins choose) shows as written. The title is
// plain text in the protocol and goes unchanged.
std::string notification_body(std::string_view body);

}  // namespace solvenby::shell
