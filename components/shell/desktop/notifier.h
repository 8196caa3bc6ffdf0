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
#include <string_view>

namespace solvenby::shell {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(std::string_view title, std::string_view body) = 0;
};

std::unique_ptr<Notifier> libnotify_notifier();

}  // namespace solvenby::shell
