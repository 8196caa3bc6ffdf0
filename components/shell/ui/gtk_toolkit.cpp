/*
 * Shows the page in a WebKit view inside one GTK window and turns GTK and WebKit signals into the
 * callbacks the shell has registered. The page message and file chooser callbacks have to be set
 * before show_window(), which wires the view just for those it finds; the exit, close and
 * process-end callbacks are looked up when their event comes. The page's own requests are answered
 * in on_asset(), and on_decide_policy() judges where it may navigate. SIGINT, SIGTERM and, without
 * a close callback, the window's close button meet in exit_request(). The message dialogs run a
 * nested loop with dialog_ set, so an exit request first answers the open dialog.
 */
#include "shell/ui/gtk_toolkit.h"

#include "shell/desktop/gtk_desktop.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "shell/ui/page_bridge.h"


namespace solvenby::shell {

namespace {

class GtkToolkit final : public Toolkit {
 public:
  explicit GtkToolkit(GtkToolkitOptions options) : options_(options) {}

  bool init() override { return gtk_init_check(nullptr, nullptr) == TRUE; }

  // Only the first call adds the signal sources; a later one just replaces the callback, so one
  // signal never asks for the exit twice. GLib runs these sources from the main loop, not inside
  // the signal handler, which is why they may touch GTK.
  void on_exit_request(std::function<void()> on_exit) override {
    on_exit_ = std::move(on_exit);
    if (!signals_added_) {
      g_unix_signal_add(SIGINT, &GtkToolkit::on_signal, this);
      g_unix_signal_add(SIGTERM, &GtkToolkit::on_signal, this);
      signals_added_ = true;
    }
  }

  void show_error(std::string_view title, std::string_view text) override {
    const std::string message(text);
    // The text goes in as an argument to "%s", so a percent sign in it is not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
    // Set for as long as the nested loop runs, so that exit_request() can end the dialog, and
    // cleared before the widget is destroyed so that no stale pointer is left.
    dialog_ = GTK_DIALOG(dialog);
    gtk_dialog_run(dialog_);
    dialog_ = nullptr;
    gtk_widget_destroy(dialog);
  }

  Result<void, std::string> show_window(const WindowSpec& spec, AssetSource assets) override {
    assets_ = std::move(assets);
    const std::string data = spec.web_data_folder.string();
    const std::string cache = (spec.web_data_folder / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // The context takes its own reference to the manager, and the view later does the same with
    // the context, so the local references are dropped right after each handover.
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    std::vector<std::string> names;
    for (const gchar* const* n = g_get_language_names(); n && *n; ++n) names.emplace_back(*n);
    const std::vector<std::string> languages = preferred_languages(names);
    // The list only borrows the strings in `languages`, which must stay unchanged until WebKit has
    // been called, and it ends with a null pointer as GLib string arrays do.
    std::vector<const gchar*> list;
    for (const auto& l : languages) list.push_back(l.c_str());
    list.push_back(nullptr);
    if (!languages.empty()) webkit_web_context_set_preferred_languages(context, list.data());

    // The scheme has to be known to the context before the view loads its first address below, or
    // that load would find no handler.
    const std::string scheme(kPageScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &GtkToolkit::on_asset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    GtkWidget* view = nullptr;
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      // Control by automation can only be chosen while the view is constructed, hence
      // g_object_new() with the property instead of the plain constructor used in the other
      // branch.
      view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                     TRUE, nullptr));
      g_signal_connect(context, "automation-started", G_CALLBACK(&GtkToolkit::on_automation_started), view);
    } else {
      view = webkit_web_view_new_with_context(context);
    }
    g_object_unref(context);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkToolkit::on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(&GtkToolkit::on_create), nullptr);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(&GtkToolkit::on_web_process_terminated), this);
    // Without words for the dialog, WebKit's own file chooser stays in charge.
    if (file_words_) g_signal_connect(view, "run-file-chooser", G_CALLBACK(&GtkToolkit::on_file_chooser), this);
    // The handler is moved into the bridge, so setting another one afterwards does not reach this
    // page. The bridge adds scripts that run at document start, so it must exist before the
    // address is loaded.
    if (page_handler_) bridge_ = std::make_unique<PageBridge>(WEBKIT_WEB_VIEW(view), std::move(page_handler_));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    // The pixbuf reads straight from the bytes, so their count must match the stated size: a 256 x
    // 256 icon needs 262144 bytes. With any other count the window goes without this icon.
    if (spec.icon.width > 0 && spec.icon.rgba.size() == static_cast<std::size_t>(spec.icon.width) *
                                                          static_cast<std::size_t>(spec.icon.height) * 4) {
      // The wrapping pixbuf borrows the icon's bytes; the copy owns its own.
      GdkPixbuf* wrapped = gdk_pixbuf_new_from_data(spec.icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                    spec.icon.width, spec.icon.height,
                                                    spec.icon.width * 4, nullptr, nullptr);
      GdkPixbuf* icon = gdk_pixbuf_copy(wrapped);
      g_object_unref(wrapped);
      if (icon != nullptr) {
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        gtk_window_set_default_icon(icon);
        g_object_unref(icon);
      }
    }
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkToolkit::on_delete), this);
    window_ = window;
    view_ = WEBKIT_WEB_VIEW(view);
    url_ = spec.url;
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), spec.url.c_str());
    gtk_widget_show_all(window);
    return {};
  }

  void on_page_message(PageMessageHandler handler) override { page_handler_ = std::move(handler); }
  void on_page_file_chooser(std::function<FileDialogRequest()> words) override { file_words_ = std::move(words); }
  // Main thread only: the bridge ends the process when called from another. Before the window is
  // shown there is no bridge and the change is dropped.
  void tell_page_changed(std::uint64_t generation) override {
    if (bridge_) bridge_->tell_changed(generation);
  }

  void on_page_process_ended(std::function<void(PageProcessEnd)> handler) override {
    process_ended_ = std::move(handler);
  }
  // Loads the start address anew, not the address the view last held; does nothing before the
  // window is shown.
  void reload_page() override {
    if (view_) webkit_web_view_load_uri(view_, url_.c_str());
  }
  // True only for the restart button. Closing the dialog gives another response, and so does
  // exit_request(), which answers with GTK_RESPONSE_CLOSE; both come back as false.
  bool ask_restart(std::string_view title, std::string_view text, std::string_view restart) override {
    const std::string message(text);
    GtkWidget* dialog =
        gtk_message_dialog_new(window_ ? GTK_WINDOW(window_) : nullptr, GTK_DIALOG_MODAL,
                               GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(restart).c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    dialog_ = GTK_DIALOG(dialog);
    const gint response = gtk_dialog_run(dialog_);
    dialog_ = nullptr;
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_ACCEPT;
  }

  void run() override { gtk_main(); }
  // Keeps the main loop turning while the caller waits. Each iteration blocks until some source is
  // dispatched, so whoever makes the future ready must also wake the main context, or the loop
  // sleeps on. A deferred future never reads as ready here.
  void run_until(std::future<void>& ready) override {
    while (ready.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      g_main_context_iteration(nullptr, TRUE);
  }
  void quit() override { gtk_main_quit(); }

  // ---- The desktop parts ----
  void on_close_request(std::function<void()> on_close) override { on_close_ = std::move(on_close); }
  // Hiding keeps the widget and its view, so present_window() brings back the same page without a
  // new load.
  void hide_window() override {
    if (window_) gtk_widget_hide(window_);
  }
  void present_window() override {
    if (!window_) return;
    gtk_widget_show(window_);
    gtk_window_deiconify(GTK_WINDOW(window_));
    gtk_window_present(GTK_WINDOW(window_));
  }
  void post(std::function<void()> work) override { post_to_main_loop(std::move(work)); }
  // The window is asked for at the time of use because it may not exist yet; until show_window()
  // the answer is null. The function holds a plain pointer to this toolkit, which must outlive it.
  DesktopFacilities desktop_facilities(const Clock& clock) override {
    return gtk_desktop_facilities([this]() -> void* { return window_; }, clock);
  }

 private:
  static gboolean on_signal(gpointer self) {
    static_cast<GtkToolkit*>(self)->exit_request();
    // The source stays installed: a first signal may only have closed a dialog, and the next one
    // then reaches the exit callback.
    return G_SOURCE_CONTINUE;
  }

  // Closing the window is cancelled at once; the exit request decides.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    // The close callback, when set, takes the place of an exit. While a message dialog is open,
    // closing the window answers that dialog instead.
    if (toolkit->on_close_ && !toolkit->dialog_)
      toolkit->on_close_();
    else
      toolkit->exit_request();
    // TRUE stops GTK's default handling, which would destroy the window that window_ and view_
    // still point to.
    return TRUE;
  }

  // With a dialog open, the request is spent on ending it and the exit callback is not called; the
  // code waiting in gtk_dialog_run() goes on with GTK_RESPONSE_CLOSE.
  void exit_request() {
    if (dialog_) {
      gtk_dialog_response(dialog_, GTK_RESPONSE_CLOSE);
      return;
    }
    if (on_exit_) on_exit_();
  }

  static void on_asset(WebKitURISchemeRequest* request, gpointer self) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto* toolkit = static_cast<GtkToolkit*>(self);
    // Starts as a failure, so an address outside our origin, or a missing asset source, ends in
    // the error branch without any lookup.
    Result<AssetAnswer, std::string> answer = fail(std::string("not our page"));
    if (uri && navigation_allowed(uri) && toolkit->assets_) answer = toolkit->assets_(path ? path : "/");
    if (!answer) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, answer.error().c_str());
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    if (answer->fell_back) std::fprintf(stderr, "page file not found: %s\n", path ? path : "");
    // GLib copies the body here, so the stream does not depend on `answer`, which is gone once
    // this function returns.
    GBytes* bytes = g_bytes_new(answer->body.data(), answer->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->body.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, answer->content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer->content_type.c_str());
    if (answer->policy) soup_message_headers_append(headers, "Content-Security-Policy", answer->policy->c_str());
    // The response takes over the headers, so they are not released here, unlike the response, the
    // stream and the bytes.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // TRUE means the decision has been made here. FALSE leaves it to WebKit's default, which is how
  // allowed navigations and response decisions go on.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!uri || !navigation_allowed(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  // Null tells WebKit that no view was made, so a script's request to open a window comes to
  // nothing.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // The page's file input asks for a file: the shell's worded dialog,
  // modal on the window, filtered by the types the input accepts; the
  // request keeps a reference until the dialog answers it.
  static gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    // Asked anew for each request, so the dialog carries the words current at that moment. Empty
    // button labels fall back to English ones, where the underscore marks the mnemonic letter.
    const FileDialogRequest words = toolkit->file_words_();
    const char* accept = words.accept.empty() ? "_Open" : words.accept.c_str();
    const char* cancel = words.cancel.empty() ? "_Cancel" : words.cancel.c_str();
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        words.title.c_str(), GTK_WINDOW(toolkit->window_), GTK_FILE_CHOOSER_ACTION_OPEN, accept, cancel);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    // The accepted types come from the page's input; the words only give that filter a name to
    // show.
    if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request)) {
      if (words.filter) gtk_file_filter_set_name(filter, words.filter->name.c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // the request owns it; the chooser adds its own reference
    }
    g_object_ref(request);
    // The reference taken above is released by the closure's destroy function, when the handler
    // goes away together with the dialog.
    g_signal_connect_data(
        native, "response", G_CALLBACK(&GtkToolkit::on_file_chosen), request, +[](gpointer data, GClosure*) { g_object_unref(static_cast<WebKitFileChooserRequest*>(data)); },
        G_CONNECT_DEFAULT);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    // TRUE keeps WebKit from opening its own chooser; from here on the request is answered in
    // on_file_chosen().
    return TRUE;
  }
  // Answers the request exactly once on either path, with the one chosen file or with a cancel, so
  // the page's input is not left waiting.
  static void on_file_chosen(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<WebKitFileChooserRequest*>(data);
    gchar* name = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)) : nullptr;
    // A non-local choice has no file name: none.
    if (name) {
      const gchar* files[] = {name, nullptr};
      webkit_file_chooser_request_select_files(request, files);
      g_free(name);
    } else {
      webkit_file_chooser_request_cancel(request);
    }
    // Drops the reference from gtk_file_chooser_native_new(). It comes last because it may also
    // free the handler's data, and `request` with it.
    g_object_unref(dialog);
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    if (!toolkit->process_ended_) return;
    // Any reason other than the two tested below counts as a crash.
    PageProcessEnd end = PageProcessEnd::crashed;
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) end = PageProcessEnd::exceeded_memory;
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) end = PageProcessEnd::ended_by_program;
    // Out of the engine's own signal: the handler may load the page again
    // or show a message that runs the loop.
    toolkit->post([toolkit, end] { toolkit->process_ended_(end); });
  }

  // A driver's session gets the one window's view (the window lives as
  // long as the process); it never gets another.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Solvenby");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkToolkit::on_automation_view), view);
  }
  // Every request for a view in a session gets the same one; it was made as controlled by
  // automation, which WebKit requires of a view handed over here.
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer view) {
    return WEBKIT_WEB_VIEW(view);
  }

  const GtkToolkitOptions options_;
  std::function<void()> on_exit_;
  AssetSource assets_;
  // The message dialog now running its nested loop, otherwise null. The file chooser is not
  // recorded here, so an exit request does not close it.
  GtkDialog* dialog_ = nullptr;
  bool signals_added_ = false;
  std::function<void()> on_close_;
  // Null until show_window(). The view is a child of the window, and neither pointer holds a
  // reference of its own.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string url_;
  std::function<void(PageProcessEnd)> process_ended_;
  PageMessageHandler page_handler_;
  std::function<FileDialogRequest()> file_words_;
  // Declared last and so destroyed first. Its destructor checks the thread, so the toolkit must be
  // destroyed on the thread that called show_window().
  std::unique_ptr<PageBridge> bridge_;
};

}  // namespace

std::unique_ptr<Toolkit> make_gtk_toolkit(GtkToolkitOptions options) {
  return std::make_unique<GtkToolkit>(options);
}

}  // namespace solvenby::shell
