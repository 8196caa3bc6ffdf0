/* Preloaded into the program by the desktop process test. The indicator
 * library's first own session bus lookup has its answer held back until the
 * library's watch of the tray host's name has answered, as it now and then
 * does on a busy machine. Every other lookup and watch goes through as it
 * is. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gio/gio.h>
#include <string.h>

/* Stands in front of GIO's g_bus_get and g_bus_watch_name and reaches the real ones through dlsym
   with RTLD_NEXT. One call of each, if it comes from the indicator library, goes on with a
   callback from here in place of the caller's. hold_answer and on_appeared meet through waiting
   and appeared_seen, so either may run first. Those statics have no lock and rely on the callbacks
   sharing one thread. */
typedef void (*bus_get_fn)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
typedef guint (*watch_fn)(GBusType, const gchar*, GBusNameWatcherFlags, GBusNameAppearedCallback,
                          GBusNameVanishedCallback, gpointer, GDestroyNotify);

/* source and result each hold a reference from hold_answer until answer drops it; source may be
   null. */
struct held {
  GObject* source;
  GAsyncResult* result;
  GAsyncReadyCallback callback;
  gpointer data;
};

struct watch {
  GBusNameAppearedCallback appeared;
  GBusNameVanishedCallback vanished;
  gpointer data;
};

static struct held* waiting;
static int appeared_seen;

static int from_indicator(void* caller) {
  Dl_info info;
  return dladdr(caller, &info) && info.dli_fname && strstr(info.dli_fname, "appindicator");
}

static gboolean answer(gpointer p) {
  struct held* h = p;
  /* Cleared before the callback, so the timeout still pending finds nothing to answer or free
     again. */
  if (h == waiting) waiting = NULL;
  h->callback(h->source, h->result, h->data);
  if (h->source) g_object_unref(h->source);
  g_object_unref(h->result);
  g_free(h);
  return G_SOURCE_REMOVE;
}

static gboolean give_up_waiting(gpointer p) {
  (void)p;
  if (waiting) answer(waiting);
  return G_SOURCE_REMOVE;
}

static void hold_answer(GObject* source, GAsyncResult* result, gpointer p) {
  struct held* h = p;
  h->source = source ? g_object_ref(source) : NULL;
  /* The result must outlive this callback, since the library finishes the call with it later. */
  h->result = g_object_ref(result);
  if (appeared_seen) {
    g_idle_add(answer, h);
    return;
  }
  waiting = h;
  /* If the name never appears, the library still gets its answer after 10 seconds. */
  g_timeout_add(10000, give_up_waiting, NULL);
}

static void on_appeared(GDBusConnection* connection, const gchar* name, const gchar* owner, gpointer p) {
  struct watch* w = p;
  /* The library's own handler runs before the held answer is released, which keeps the late order. */
  if (w->appeared) w->appeared(connection, name, owner, w->data);
  appeared_seen = 1;
  if (waiting) g_idle_add(answer, waiting);
}

static void on_vanished(GDBusConnection* connection, const gchar* name, gpointer p) {
  struct watch* w = p;
  if (w->vanished) w->vanished(connection, name, w->data);
}

guint g_bus_watch_name(GBusType type, const gchar* name, GBusNameWatcherFlags flags, GBusNameAppearedCallback appeared,
                       GBusNameVanishedCallback vanished, gpointer data, GDestroyNotify free_data) {
  static watch_fn real;
  static int wrapped_once;
  if (!real) real = (watch_fn)dlsym(RTLD_NEXT, "g_bus_watch_name");
  /* The return address must be taken here: inside a helper it would point into this shim. A watch
     with its own free_data passes through, as g_free for w takes that slot. */
  if (!wrapped_once && !free_data && from_indicator(__builtin_return_address(0))) {
    wrapped_once = 1;
    struct watch* w = g_new0(struct watch, 1);
    w->appeared = appeared;
    w->vanished = vanished;
    w->data = data;
    return real(type, name, flags, on_appeared, on_vanished, w, g_free);
  }
  return real(type, name, flags, appeared, vanished, data, free_data);
}

void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  static bus_get_fn real;
  static int held_once;
  if (!real) real = (bus_get_fn)dlsym(RTLD_NEXT, "g_bus_get");
  if (!held_once && from_indicator(__builtin_return_address(0))) {
    held_once = 1;
    struct held* h = g_new0(struct held, 1);
    h->callback = callback;
    h->data = data;
    real(type, cancellable, hold_answer, h);
    return;
  }
  real(type, cancellable, callback, data);
}
