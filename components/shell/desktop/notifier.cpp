#include "shell/desktop/notifier.h"

#include <libnotify/notify.h>

#include <algorithm>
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
    // Asked each time: the service may have been replaced since the last
    // notification.
    std::vector<std::string> capabilities;
    GList* caps = notify_get_server_caps();
    for (GList* c = caps; c != nullptr; c = c->next)
      if (c->data != nullptr) capabilities.emplace_back(static_cast<const char*>(c->data));
    g_list_free_full(caps, g_free);
    const std::string t(title), b = notification_body(body, reads_body_markup(capabilities));
    NotifyNotification* n = notify_notification_new(t.c_str(), b.c_str(), nullptr);
    if (!n) return;
    GError* error = nullptr;
    if (!notify_notification_show(n, &error) && error) g_error_free(error);
    g_object_unref(n);
  }
};

}  // namespace

std::string notification_body(std::string_view body, bool service_reads_markup) {
  if (!service_reads_markup) return std::string(body);
  gchar* escaped = g_markup_escape_text(body.data(), static_cast<gssize>(body.size()));
  std::string out = escaped != nullptr ? escaped : "";
  g_free(escaped);
  return out;
}

bool reads_body_markup(const std::vector<std::string>& capabilities) {
  return std::find(capabilities.begin(), capabilities.end(), "body-markup") != capabilities.end();
}

std::unique_ptr<Notifier> libnotify_notifier() { return std::make_unique<LibnotifyNotifier>(); }

}  // namespace solvenby::shell
