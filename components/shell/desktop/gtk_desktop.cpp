#include "shell/desktop/gtk_desktop.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/mutex.h"

namespace solvenby::shell {

namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// One answer handed from the main loop to a waiting worker.
template <class T>
class Handover {
 public:
  void give(T value) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    value_ = std::move(value);
    ready_.notify_all();
  }
  T take() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    while (!value_) ready_.wait(lock);
    return std::move(*value_);
  }

 private:
  Mutex mutex_;
  CondVar ready_;
  std::optional<T> value_ GUARDED_BY(mutex_);
};

// ---- Keys held in our windows ----

std::atomic<bool> g_return_held{false}, g_enter_held{false}, g_space_held{false};

void watch_keys(GdkEvent* event, gpointer) {
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE: {
      const bool down = event->type == GDK_KEY_PRESS;
      const guint key = event->key.keyval;
      if (key == GDK_KEY_Return) g_return_held.store(down);
      if (key == GDK_KEY_KP_Enter) g_enter_held.store(down);
      if (key == GDK_KEY_space) g_space_held.store(down);
      break;
    }
    case GDK_FOCUS_CHANGE:
      if (!event->focus_change.in) {
        g_return_held.store(false);
        g_enter_held.store(false);
        g_space_held.store(false);
      }
      break;
    default:
      break;
  }
  gtk_main_do_event(event);
}

GtkWindow* as_window(void* w) { return w ? GTK_WINDOW(w) : nullptr; }

// A modal warning dialog with a cancelling button (the default, so that a
// stray Return answers no) and a confirming one; the caller connects its
// "response" (GTK_RESPONSE_ACCEPT for the confirming button; closing it is
// a no) and shows it without a nested loop.
GtkWidget* warning_dialog(GtkWindow* parent, const std::string& title, const std::string& message,
                          const std::string& cancel, const std::string& confirm) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // A screen reader names the dialog by this, which would otherwise be the
  // toolkit's own "Warning" in the system's language, not the user's.
  atk_object_set_name(gtk_widget_get_accessible(dialog), title.c_str());
  GtkWidget* no = gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.c_str(), GTK_RESPONSE_CANCEL);
  GtkWidget* yes = gtk_dialog_add_button(GTK_DIALOG(dialog), confirm.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  // The message reads as paragraphs from the left edge: centred, a long
  // sentence's wrapped lines look indented.
  GList* labels = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  for (GList* c = labels; c; c = c->next) {
    if (!GTK_IS_LABEL(c->data)) continue;
    gtk_label_set_xalign(GTK_LABEL(c->data), 0.0f);
    gtk_label_set_justify(GTK_LABEL(c->data), GTK_JUSTIFY_LEFT);
    gtk_widget_set_halign(GTK_WIDGET(c->data), GTK_ALIGN_FILL);
  }
  g_list_free(labels);
  // Each button as wide as its own label: a long one (the second asking's
  // countdown, in Russian) would otherwise widen both and the window.
  // (The message dialog's row lays its buttons out expanded, which makes
  // the row homogeneous as a box too.)
  if (GtkWidget* row = gtk_widget_get_parent(no); row && GTK_IS_BUTTON_BOX(row)) {
    gtk_box_set_homogeneous(GTK_BOX(row), FALSE);
    gtk_button_box_set_child_non_homogeneous(GTK_BUTTON_BOX(row), no, TRUE);
    gtk_button_box_set_child_non_homogeneous(GTK_BUTTON_BOX(row), yes, TRUE);
  }
  // The focus, which starts on Cancel, drawn as a solid ring in the text's
  // colour rather than the theme's faint dotted line.
  static GtkCssProvider* ring = [] {
    GtkCssProvider* p = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        p, "button:focus { outline-color: currentColor; outline-style: solid; outline-width: 2px; outline-offset: -4px; }", -1,
        nullptr);
    return p;
  }();
  for (GtkWidget* b : {no, yes})
    gtk_style_context_add_provider(gtk_widget_get_style_context(b), GTK_STYLE_PROVIDER(ring),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return dialog;
}

class GtkQuitDialog final : public QuitDialog {
 public:
  explicit GtkQuitDialog(std::function<void*()> main_window) : main_window_(std::move(main_window)) {}

  bool confirm_quit(const QuitQuestion& question) override {
    auto answer = std::make_shared<Handover<bool>>();
    post_to_main_loop([this, answer, question] {
      GtkWidget* dialog =
          warning_dialog(as_window(main_window_()), question.title, question.message, question.keep, question.quit);
      auto* held = new std::shared_ptr<Handover<bool>>(answer);
      g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                              (*static_cast<std::shared_ptr<Handover<bool>>*>(data))->give(response == GTK_RESPONSE_ACCEPT);
                              gtk_widget_destroy(GTK_WIDGET(d));
                            }),
                            held, +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Handover<bool>>*>(data); },
                            G_CONNECT_DEFAULT);
      gtk_widget_show_all(dialog);
    });
    return answer->take();
  }

 private:
  std::function<void*()> main_window_;
};

class GtkApprovalPrompt final : public ApprovalPrompt {
 public:
  GtkApprovalPrompt(std::function<void*()> main_window, const Clock& clock)
      : main_window_(std::move(main_window)), clock_(clock) {}

  bool key_held() override { return g_return_held.load() || g_enter_held.load() || g_space_held.load(); }

  void pause(std::chrono::nanoseconds duration) override {
    // The prompt's own wait between two looks at the keys.
    struct timespec ts{static_cast<time_t>(duration.count() / 1'000'000'000),
                       static_cast<long>(duration.count() % 1'000'000'000)};
    while (::nanosleep(&ts, &ts) != 0) {
    }
  }

  DialogAnswer ask(const ApprovalDialog& shown, bool second_try) override {
    struct Asking {
      const Clock* clock;
      Clock::TimePoint t0;
      bool second_try = false;
      std::atomic<bool> mapped{false};
      std::atomic<std::int64_t> mapped_at{0};
      Handover<std::pair<bool, Clock::TimePoint>> answer;
      Clock::TimePoint shown() const {
        return mapped.load() ? Clock::TimePoint(Clock::TimePoint::duration(mapped_at.load())) : t0;
      }
    };
    auto asking = std::make_shared<Asking>();
    asking->clock = &clock_;
    asking->second_try = second_try;
    asking->t0 = clock_.now();
    post_to_main_loop([this, asking, shown] {
      GtkWidget* dialog = warning_dialog(as_window(main_window_()), shown.title, shown.message, shown.cancel, shown.confirm);
      auto* held = new std::shared_ptr<Asking>(asking);
      auto drop = +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Asking>*>(data); };
      g_signal_connect_data(dialog, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                              Asking& a = **static_cast<std::shared_ptr<Asking>*>(data);
                              if (!a.mapped.exchange(true))
                                a.mapped_at.store(a.clock->now().time_since_epoch().count());
                              return FALSE;
                            }),
                            new std::shared_ptr<Asking>(asking), drop, G_CONNECT_DEFAULT);
      g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                              Asking& a = **static_cast<std::shared_ptr<Asking>*>(data);
                              const Clock::TimePoint now = a.clock->now();
                              // A yes in the second asking's first seconds is
                              // passed over, with the bell (its button says
                              // how long is left): the dialog stays for the
                              // answer.
                              if (a.second_try && response == GTK_RESPONSE_ACCEPT && now - a.shown() < kSecondTryHold) {
                                gtk_widget_error_bell(GTK_WIDGET(d));
                                return;
                              }
                              a.answer.give({response == GTK_RESPONSE_ACCEPT, now});
                              gtk_widget_destroy(GTK_WIDGET(d));
                            }),
                            held, drop, G_CONNECT_DEFAULT);
      // The confirming button stays usable through the second asking's
      // first seconds: a yes then is passed over above, and the dialog
      // stays. Made insensitive, it would hand the keys that reach for it
      // (Tab, space) to Cancel, taking an early yes as a no. Its label
      // says so instead, counting the seconds down.
      if (!shown.waiting.empty()) start_countdown(dialog, asking, shown);
      gtk_widget_show_all(dialog);
      // The focus, on Cancel, is drawn from the start, not only once Tab
      // is pressed: a key pressed at once is seen to answer no.
      gtk_window_set_focus_visible(GTK_WINDOW(dialog), TRUE);
    });
    const auto [yes, at] = asking->answer.take();
    return DialogAnswer{yes, at - asking->shown()};
  }

 private:
  // The confirming button's label kept to confirm_label() five times a
  // second until it is the button's own name again; the ticks end with the
  // dialog.
  template <typename Asking>
  static void start_countdown(GtkWidget* dialog, const std::shared_ptr<Asking>& asking, const ApprovalDialog& shown) {
    struct Countdown {
      std::function<std::chrono::nanoseconds()> shown_for;
      ApprovalDialog dialog;
      GtkWidget* button = nullptr;
      guint source = 0;
    };
    GtkWidget* yes = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    if (!yes) return;
    auto* c = new Countdown{[asking] { return asking->clock->now() - asking->shown(); }, shown, yes, 0};
    gtk_button_set_label(GTK_BUTTON(yes), confirm_label(shown, std::chrono::nanoseconds(0)).c_str());
    c->source = g_timeout_add(
        200,
        +[](gpointer data) -> gboolean {
          auto* c = static_cast<Countdown*>(data);
          const std::string label = confirm_label(c->dialog, c->shown_for());
          gtk_button_set_label(GTK_BUTTON(c->button), label.c_str());
          if (label != c->dialog.confirm) return G_SOURCE_CONTINUE;
          c->source = 0;
          return G_SOURCE_REMOVE;
        },
        c);
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                            auto* c = static_cast<Countdown*>(data);
                            if (c->source) g_source_remove(c->source);
                            c->source = 0;
                          }),
                          c, +[](gpointer data, GClosure*) { delete static_cast<Countdown*>(data); }, G_CONNECT_DEFAULT);
  }

  std::function<void*()> main_window_;
  const Clock& clock_;
};

class GtkFileDialogs final : public FileDialogs {
 public:
  std::optional<std::filesystem::path> choose(const FileDialogRequest& request) override {
    auto answer = std::make_shared<Handover<std::optional<std::filesystem::path>>>();
    post_to_main_loop([answer, request] {
      const GtkFileChooserAction action = request.kind == FileDialogKind::save   ? GTK_FILE_CHOOSER_ACTION_SAVE
                                          : request.kind == FileDialogKind::open ? GTK_FILE_CHOOSER_ACTION_OPEN
                                                                                 : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
      const char* accept = !request.accept.empty()              ? request.accept.c_str()
                           : request.kind == FileDialogKind::save ? "_Save"
                           : request.kind == FileDialogKind::open ? "_Open"
                                                                  : "_Select";
      const char* cancel = request.cancel.empty() ? "_Cancel" : request.cancel.c_str();
      GtkFileChooserNative* native = gtk_file_chooser_native_new(request.title.c_str(), nullptr, action, accept, cancel);
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
      gtk_file_chooser_set_local_only(chooser, TRUE);
      // An open or folder dialog starts in the home folder: left to the
      // toolkit it opens on "Recent", empty on a fresh computer, where a
      // path typed into its location box is not taken either.
      if (request.kind != FileDialogKind::save) gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
      if (request.kind == FileDialogKind::save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (request.default_name) gtk_file_chooser_set_current_name(chooser, request.default_name->c_str());
      }
      if (request.filter) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filter->name.c_str());
        for (const std::string& ext : request.filter->extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
      }
      auto* held = new std::shared_ptr<Handover<std::optional<std::filesystem::path>>>(answer);
      g_signal_connect_data(
          native, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
            std::optional<std::filesystem::path> chosen;
            if (response == GTK_RESPONSE_ACCEPT) {
              // A non-local choice has no file name: none.
              if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                chosen = std::filesystem::path(name);
                g_free(name);
              }
            }
            (*static_cast<std::shared_ptr<Handover<std::optional<std::filesystem::path>>>*>(data))->give(chosen);
            g_object_unref(d);
          }),
          held,
          +[](gpointer data, GClosure*) {
            delete static_cast<std::shared_ptr<Handover<std::optional<std::filesystem::path>>>*>(data);
          },
          G_CONNECT_DEFAULT);
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    });
    return answer->take();
  }
};

// ---- The tray ----

// How long a StatusNotifier watcher on the bus may take to answer whether a
// host is registered. The question is asked without holding the main loop,
// so a panel still starting at login (or a busy machine) is waited for this
// long while the window goes on answering.
constexpr int kTrayHostWaitMs = 120'000;

// How often an indicator lost to the library's start race (below) is made
// again before the program goes on without a tray.
constexpr int kMostIndicatorRemakes = 5;

// A 0700 folder for the tray's pictures: under $XDG_RUNTIME_DIR when it is
// an absolute path, else a private temporary one.
std::optional<std::filesystem::path> picture_folder() {
  std::string base = "/tmp";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') base = runtime;
  std::string pattern = base + "/solvenby-tray-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;  // mkdtemp makes it 0700
  return std::filesystem::path(pattern);
}

bool save_png(const IconImage& image, const std::filesystem::path& file) {
  if (image.width <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
    return false;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                               image.height, image.width * 4, nullptr, nullptr);
  if (!pixbuf) return false;
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr) == TRUE;
  if (error) g_error_free(error);
  g_object_unref(pixbuf);
  return saved;
}

constexpr const char* kPlainName = "solvenby-plain";
constexpr const char* kBadgedName = "solvenby-badged";

// What the tray's posted calls reach; lives as long as the process and is
// touched on the main loop only. The last state asked for is kept, so an
// indicator made late (once the host answered) or made again shows it.
struct IndicatorParts {
  AppIndicator* indicator = nullptr;
  GtkWidget* mining = nullptr;
  GtkWidget* stop = nullptr;
  GtkWidget* open = nullptr;
  GtkWidget* quit = nullptr;
  bool pictures = false;
  std::string picture_path;
  TrayMenuHandler on_menu;
  TrayShownHandler on_shown;
  bool shown = false;
  // Made once, when a host first said it is there.
  bool made = false;
  // The watch on the watcher's word that a host registered; 0 once made.
  GDBusConnection* bus = nullptr;
  guint host_watch = 0;
  int remakes = 0;
  std::string title = "Solvenby";
  bool badged = false;
  std::string mining_label = "Not mining";
  bool stop_enabled = false;
  std::string stop_label = "Stop mining", open_label = "Open Solvenby", quit_label = "Quit Solvenby";
};

void make_indicator_now(const std::shared_ptr<IndicatorParts>& parts);

// The tray being made, for the watch on GIO's complaints below (main loop).
std::weak_ptr<IndicatorParts>& current_indicator() {
  static std::weak_ptr<IndicatorParts> parts;
  return parts;
}

// The indicator library starts two lookups of the session bus when an
// indicator is made, one for its own connection and one to watch the
// StatusNotifier watcher's name, and their answers come back in no set
// order. When the watcher's name is seen first, the library asks for the
// watcher's proxy on the connection it doesn't have yet; GIO refuses with
// "g_dbus_proxy_new: assertion 'G_IS_DBUS_CONNECTION (connection)' failed",
// and that indicator never registers (nothing in the library tries again
// while the watcher keeps its name), so the program ran with no tray at all
// now and then on a busy machine. That complaint is watched for, and the
// indicator it doomed is put aside for a new one. The library keeps a
// reference to the old one, and with it the old one's bus object, so the
// new one takes an id (and so a bus path) of its own; the old one is
// disposed of at once, whoever still holds it, so it lets go of its bus
// object and of its watch on the watcher: a watcher that comes back (a
// panel restarted) would otherwise have it register as a second icon.
void remake_lost_indicator() {
  std::shared_ptr<IndicatorParts> parts = current_indicator().lock();
  if (!parts || !parts->indicator || parts->shown) return;
  if (parts->remakes >= kMostIndicatorRemakes) {
    std::fprintf(stderr, "no tray: the tray icon never registered with the tray host\n");
    return;
  }
  ++parts->remakes;
  AppIndicator* lost = parts->indicator;
  parts->indicator = nullptr;
  g_signal_handlers_disconnect_by_data(lost, parts.get());
  app_indicator_set_status(lost, APP_INDICATOR_STATUS_PASSIVE);
  g_object_run_dispose(G_OBJECT(lost));
  g_object_unref(lost);
  make_indicator_now(parts);
}

void watch_gio_complaints() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_log_set_handler(
        "GLib-GIO", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL),
        +[](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
          const std::string_view text = message ? message : "";
          if (text.find("g_dbus_proxy_new") != std::string_view::npos &&
              text.find("G_IS_DBUS_CONNECTION") != std::string_view::npos)
            post_to_main_loop([] { remake_lost_indicator(); });
          g_log_default_handler(domain, level, message, data);
        },
        nullptr);
  });
}

GtkWidget* menu_entry(IndicatorParts& parts, GtkWidget* menu, std::string_view id, const std::string& text,
                      bool enabled) {
  GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
  gtk_widget_set_sensitive(item, enabled);
  // The id lives in the string table of tray.h, for the program's life.
  g_object_set_data(G_OBJECT(item), "solvenby-id", const_cast<char*>(id.data()));
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                     const auto* entry = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "solvenby-id"));
                     auto& p = *static_cast<IndicatorParts*>(data);
                     if (entry && p.on_menu) p.on_menu(entry);
                   }),
                   &parts);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

// Makes the indicator and its menu with the state last asked for (main
// loop). It is shown once the host has registered it.
void make_indicator_now(const std::shared_ptr<IndicatorParts>& parts) {
  IndicatorParts& p = *parts;
  current_indicator() = parts;
  watch_gio_complaints();
  const std::string id = p.remakes == 0 ? std::string(kTrayId) : std::string(kTrayId) + "-" + std::to_string(p.remakes);
  p.indicator = app_indicator_new_with_path(id.c_str(), p.pictures ? kPlainName : "",
                                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                            p.pictures ? p.picture_path.c_str() : nullptr);
  if (!p.indicator) {
    std::fprintf(stderr, "no tray: the tray icon could not be made\n");
    return;
  }
  g_signal_connect(p.indicator, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(+[](AppIndicator* indicator, gboolean connected, gpointer data) {
                     auto& parts = *static_cast<IndicatorParts*>(data);
                     if (indicator != parts.indicator || !connected || parts.shown) return;
                     parts.shown = true;
                     if (parts.on_shown) parts.on_shown();
                   }),
                   parts.get());
  GtkWidget* menu = gtk_menu_new();
  p.mining = menu_entry(p, menu, kMenuMining, p.mining_label, false);
  p.stop = menu_entry(p, menu, kMenuStopMining, p.stop_label, p.stop_enabled);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  p.open = menu_entry(p, menu, kMenuOpen, p.open_label, true);
  p.quit = menu_entry(p, menu, kMenuQuit, p.quit_label, true);
  gtk_widget_show_all(menu);
  app_indicator_set_menu(p.indicator, GTK_MENU(menu));
  app_indicator_set_title(p.indicator, p.title.c_str());
  if (p.pictures && p.badged) app_indicator_set_icon_full(p.indicator, kBadgedName, "Solvenby");
  app_indicator_set_status(p.indicator, APP_INDICATOR_STATUS_ACTIVE);
}

// Makes the indicator the first time a host is said to be there, by the
// watcher's answer or by its word that a host registered since, and stops
// listening for the latter; a host registering again later (a panel
// restarted) makes nothing more: the one indicator registers with it.
void make_indicator_once(const std::shared_ptr<IndicatorParts>& parts) {
  IndicatorParts& p = *parts;
  if (p.made) return;
  p.made = true;
  if (p.host_watch != 0) g_dbus_connection_signal_unsubscribe(p.bus, std::exchange(p.host_watch, 0));
  make_indicator_now(parts);
}

// The watcher's word that a host registered: a session whose panel came up
// after the program (or whose watcher answered that none was there yet)
// gets its tray now.
void tray_host_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                          gpointer data) {
  // A copy: the watch's own is freed once it is dropped.
  const std::shared_ptr<IndicatorParts> parts = *static_cast<std::shared_ptr<IndicatorParts>*>(data);
  make_indicator_once(parts);
}

// The watcher's answer to whether a StatusNotifier host is registered: the
// indicator is made when one is; until then the watch above waits for one.
void tray_host_answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<IndicatorParts>> parts(static_cast<std::shared_ptr<IndicatorParts>*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    // No watcher on the bus answers at once, and the program runs without
    // a tray; one that is there but never answers is said.
    const bool absent = error && error->domain == G_DBUS_ERROR &&
                        (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    if (!absent) std::fprintf(stderr, "no tray: the tray host did not answer (%s)\n", error ? error->message : "");
    if (error) g_error_free(error);
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool present = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  if (present) make_indicator_once(*parts);
}

class IndicatorTray final : public TrayIcon {
 public:
  explicit IndicatorTray(std::shared_ptr<IndicatorParts> parts) : parts_(std::move(parts)) {}

  void set_tooltip(std::string_view text) override {
    post_to_main_loop([p = parts_, t = std::string(text)] {
      p->title = t;
      if (p->indicator) app_indicator_set_title(p->indicator, t.c_str());
    });
  }
  void set_badged(bool badged) override {
    post_to_main_loop([p = parts_, badged] {
      p->badged = badged;
      if (p->indicator && p->pictures)
        app_indicator_set_icon_full(p->indicator, badged ? kBadgedName : kPlainName, "Solvenby");
    });
  }
  void set_mining_label(std::string_view text) override {
    post_to_main_loop([p = parts_, t = std::string(text)] {
      p->mining_label = t;
      if (p->indicator) gtk_menu_item_set_label(GTK_MENU_ITEM(p->mining), t.c_str());
    });
  }
  void set_stop_enabled(bool enabled) override {
    post_to_main_loop([p = parts_, enabled] {
      p->stop_enabled = enabled;
      if (p->indicator) gtk_widget_set_sensitive(p->stop, enabled);
    });
  }
  void set_menu_labels(std::string_view stop, std::string_view open,
                       std::string_view quit) override {
    post_to_main_loop(
        [p = parts_, s = std::string(stop), o = std::string(open), q = std::string(quit)] {
          p->stop_label = s;
          p->open_label = o;
          p->quit_label = q;
          if (!p->indicator) return;
          gtk_menu_item_set_label(GTK_MENU_ITEM(p->stop), s.c_str());
          gtk_menu_item_set_label(GTK_MENU_ITEM(p->open), o.c_str());
          gtk_menu_item_set_label(GTK_MENU_ITEM(p->quit), q.c_str());
        });
  }

 private:
  std::shared_ptr<IndicatorParts> parts_;
};

// The tray, made once a StatusNotifier host says it is there: the question
// goes out here and is answered on the main loop, which it never holds.
Result<std::unique_ptr<TrayIcon>, std::string> make_indicator(const TrayImages& images, TrayMenuHandler on_menu,
                                                              TrayShownHandler on_shown) {
  // The process's shared session connection is kept for the program's
  // life from here on, so the indicator and its menu, asking for the
  // shared connection themselves, are never handed one being torn down.
  GError* error = nullptr;
  static GDBusConnection* const bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return std::unique_ptr<TrayIcon>();
  }
  auto parts = std::make_shared<IndicatorParts>();
  parts->on_menu = std::move(on_menu);
  parts->on_shown = std::move(on_shown);
  std::optional<std::filesystem::path> folder = picture_folder();
  parts->pictures = folder && save_png(images.plain, *folder / (std::string(kPlainName) + ".png")) &&
                    save_png(images.badged, *folder / (std::string(kBadgedName) + ".png"));
  if (parts->pictures) parts->picture_path = folder->string();
  // Listened for before the question goes out, so a host registering
  // between the answer and the watch is never missed; any sender, so a
  // watcher that comes up later is heard too.
  parts->bus = bus;
  parts->host_watch = g_dbus_connection_signal_subscribe(
      bus, nullptr, "org.kde.StatusNotifierWatcher", "StatusNotifierHostRegistered", "/StatusNotifierWatcher",
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &tray_host_registered, new std::shared_ptr<IndicatorParts>(parts),
      +[](gpointer data) { delete static_cast<std::shared_ptr<IndicatorParts>*>(data); });
  g_dbus_connection_call(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                         "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kTrayHostWaitMs, nullptr, &tray_host_answered,
                         new std::shared_ptr<IndicatorParts>(parts));
  return std::unique_ptr<TrayIcon>(std::make_unique<IndicatorTray>(std::move(parts)));
}

}  // namespace

void post_to_main_loop(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted, new std::function<void()>(std::move(work)), &drop_posted);
}

DesktopFacilities gtk_desktop_facilities(std::function<void*()> main_window, const Clock& clock) {
  static std::once_flag keys_watched;
  std::call_once(keys_watched, [] { gdk_event_handler_set(&watch_keys, nullptr, nullptr); });
  DesktopFacilities f;
  f.notifier = libnotify_notifier();
  f.quit_dialog = std::make_shared<GtkQuitDialog>(main_window);
  f.approval = std::make_shared<GtkApprovalPrompt>(main_window, clock);
  f.files = std::make_shared<GtkFileDialogs>();
  f.make_tray = &make_indicator;
  return f;
}

}  // namespace solvenby::shell
