#include "shell/ui/desktop_notifier.h"

#include <libnotify/notify.h>

#include <mutex>

namespace solvenby::shell {

std::function<void(const Notice&)> desktop_notifier() {
  return [](const Notice& notice) {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = notify_init("Solvenby") == TRUE; });
    if (!ready) return;
    NotifyNotification* n = notify_notification_new(notice.title.c_str(), notice.body.c_str(), nullptr);
    if (!n) return;
    GError* error = nullptr;
    if (!notify_notification_show(n, &error) && error) g_error_free(error);
    g_object_unref(n);
  };
}

}  // namespace solvenby::shell
