/*
 * Binds notice delivery to one libnotify notifier, which the returned function shares and keeps
 * alive between its calls.
 */
#include "shell/ui/desktop_notifier.h"

#include <memory>

#include "shell/desktop/notifier.h"

namespace solvenby::shell {

std::function<void(const Notice&)> desktop_notifier() {
  std::shared_ptr<Notifier> notifier = libnotify_notifier();
  return [notifier](const Notice& notice) { notifier->notify(notice.title, notice.body); };
}

}  // namespace solvenby::shell
