#include "shell/desktop/notifier.h"

#include <libnotify/notify.h>

#include <mutex>
#include <string>

#include "common/mutex.h"

namespace solvenby::shell {

namespace {

class LibnotifyNotifier final : public Notifier {
 public:
  void notify(std::string_view title, std::string_view body) override {
    // libnotify keeps one connection to the notification service, made on
    // first use without a lock of its own: one notification at a time.
    static Mutex one_at_a_time;
    MutexLock lock(one_at_a_time);
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = notify_init("Solvenby") == TRUE; });
    if (!ready) return;
    const std::string t(title), b = notification_body(body);
    NotifyNotification* n = notify_notification_new(t.c_str(), b.c_str(), nullptr);
    if (!n) return;
    GError* error = nullptr;
    if (!notify_notification_show(n, &error) && error) g_error_free(error);
    g_object_unref(n);
  }
};

}  // namespace

std::string notification_body(std::string_view body) {
  gchar* escaped = g_markup_escape_text(body.data(), static_cast<gssize>(body.size()));
  std::string out = escaped != nullptr ? escaped : "";
  g_free(escaped);
  return out;
}

std::unique_ptr<Notifier> libnotify_notifier() { return std::make_unique<LibnotifyNotifier>(); }

}  // namespace solvenby::shell
