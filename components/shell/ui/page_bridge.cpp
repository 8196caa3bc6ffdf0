#include "shell/ui/page_bridge.h"

#include <string.h>

#include <glib.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <source_location>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "contract/reply.h"
#include "shell/start/crash_log.h"
#include "shell/start/panic.h"
#include "shell/ui/toolkit.h"

namespace solvenby::shell {

namespace {

constexpr const char* kHandlerName = "solvenby";
// The script world of the relay; the page's scripts run in the main world.
constexpr const char* kRelayWorld = "solvenby-bridge";
constexpr const char* kRequestEvent = "solvenby-request";
constexpr const char* kReplyEvent = "solvenby-reply";

// The page's client, in the main world of the top frame: each call gets an
// id, travels to the relay as one event whose detail is JSON text (a
// string crosses between worlds whole), and its promise settles when the
// relay's reply event with that id comes back.
std::string client_script() {
  return std::string(R"js((() => {
  const waiting = new Map();
  let next = 1;
  document.addEventListener(")js") + kReplyEvent + R"js(", (event) => {
    let reply;
    try { reply = JSON.parse(String(event.detail)); } catch (_) { return; }
    const resolve = waiting.get(reply.id);
    if (!resolve) return;
    waiting.delete(reply.id);
    resolve(String(reply.text));
  });
  const post = (message) => new Promise((resolve) => {
    const id = next++;
    let detail;
    try {
      let sent = message;
      if (message && typeof message === "object" && ArrayBuffer.isView(message.bytes)) {
        sent = Object.assign({}, message, {bytes: Array.from(new Uint8Array(
          message.bytes.buffer, message.bytes.byteOffset, message.bytes.byteLength))});
      }
      detail = JSON.stringify({id, message: sent === undefined ? null : sent});
    } catch (_) {
      resolve(JSON.stringify({err: ")js" + std::string(kBridgeUnreachable) + R"js("}));
      return;
    }
    waiting.set(id, resolve);
    document.dispatchEvent(new CustomEvent(")js" + kRequestEvent + R"js(", {detail}));
  });
  Object.defineProperty(window, "solvenby", {
    value: Object.freeze({post}), writable: false, enumerable: false, configurable: false});
})();)js";
}

// The relay, in the bridge's own world of the top frame: the only script
// that sees the handler.
std::string relay_script() {
  return std::string(R"js((() => {
  const handler = window.webkit.messageHandlers.)js") + kHandlerName + R"js(;
  const answer = (id, text) => document.dispatchEvent(
    new CustomEvent(")js" + kReplyEvent + R"js(", {detail: JSON.stringify({id, text})}));
  document.addEventListener(")js" + kRequestEvent + R"js(", (event) => {
    let request;
    try { request = JSON.parse(String(event.detail)); } catch (_) { return; }
    if (!request || typeof request.id !== "number") return;
    const id = request.id;
    handler.postMessage(request.message === undefined ? null : request.message).then(
      (text) => answer(id, typeof text === "string" ? text
                                                    : JSON.stringify({err: ")js" +
         std::string(kBridgeUnreachable) + R"js("})),
      () => answer(id, JSON.stringify({err: ")js" + std::string(kBridgeUnreachable) + R"js("})));
  });
})();)js";
}

// The thread the bridge was made on, the main loop's: every WebKit and
// JavaScriptCore object of the bridge is made, used and released there.
// A call from any other thread is a fault of ours that would corrupt the
// engine's heap some time later, far from its cause: it ends the process
// here instead, with the place in the crash log.
void require_main_thread(std::thread::id main, std::source_location where = std::source_location::current()) {
  if (std::this_thread::get_id() == main) return;
  crash_log_line(panic_record(thread_name(), where));
  std::fprintf(stderr, "%s: the page bridge was used off the main thread at %s:%u\n", thread_name().c_str(),
               where.file_name(), static_cast<unsigned>(where.line()));
  std::abort();
}

// A reply waiting for its text, on the main thread, with the script context
// of the message it answers (WebKit's own, held until the reply is sent):
// the text becomes a value there. A context of our own would be a second
// JavaScript engine in the process, and WebKit's serializer frees what it
// made of such a value in its own engine's tables: the heap's "deallocation
// did fail" panic within minutes.
struct ReplyTarget {
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  ReplyTarget(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~ReplyTarget() {
    g_object_unref(context);
    webkit_script_message_reply_unref(reply);
  }
  ReplyTarget(const ReplyTarget&) = delete;
  ReplyTarget& operator=(const ReplyTarget&) = delete;
};

}  // namespace

// Lives as long as the bridge; its replies' holders keep only a weak
// pointer and an id, so a reply for a bridge that is gone is dropped.
struct PageBridge::State : std::enable_shared_from_this<PageBridge::State> {
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* manager = nullptr;
  PageMessageHandler handler;
  gulong signal = 0;
  const std::thread::id main_thread = std::this_thread::get_id();
  // The replies still owed, by id; main thread only.
  std::unordered_map<std::uint64_t, std::unique_ptr<ReplyTarget>> waiting;
  std::uint64_t next_id = 1;

  // On the main thread: hands reply `id` its text, if it is still owed.
  void deliver(std::uint64_t id, std::string& text) {
    require_main_thread(main_thread);
    auto found = waiting.find(id);
    if (found == waiting.end()) return;
    std::unique_ptr<ReplyTarget> target = std::move(found->second);
    waiting.erase(found);
    JSCValue* value = jsc_value_new_string(target->context, text.c_str());
    webkit_script_message_reply_return_value(target->reply, value);
    g_object_unref(value);
  }

  // A reply's text from any thread: on the main thread it is delivered at
  // once; from another it reaches the main loop as plain text.
  static void send(std::weak_ptr<State> bridge, std::uint64_t id, std::string text) {
    if (g_main_context_is_owner(g_main_context_default())) {
      if (auto state = bridge.lock()) state->deliver(id, text);
      explicit_bzero(text.data(), text.size());
      return;
    }
    struct Posted {
      std::weak_ptr<State> bridge;
      std::uint64_t id;
      std::string text;
      ~Posted() { explicit_bzero(text.data(), text.size()); }
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* posted = static_cast<Posted*>(data);
          if (auto state = posted->bridge.lock()) state->deliver(posted->id, posted->text);
          return G_SOURCE_REMOVE;
        },
        new Posted{std::move(bridge), id, std::move(text)}, [](gpointer data) { delete static_cast<Posted*>(data); });
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* state = static_cast<State*>(data);
    require_main_thread(state->main_thread);
    if (value == nullptr) {
      webkit_script_message_reply_return_error_message(reply, std::string(kBridgeUnreachable).c_str());
      return TRUE;
    }
    const std::uint64_t id = state->next_id++;
    state->waiting.emplace(id, std::make_unique<ReplyTarget>(reply, jsc_value_get_context(value)));
    const std::weak_ptr<State> bridge = state->weak_from_this();
    const gchar* uri = webkit_web_view_get_uri(state->view);
    if (uri == nullptr || !navigation_allowed(uri)) {
      send(bridge, id, contract::Reply::failure(kNotOurPage).bridge_text());
      return TRUE;
    }
    // A value JSON cannot carry (undefined, a function) is no text at all;
    // the envelope reader answers it as any other unreadable message.
    gchar* json = jsc_value_to_json(value, 0);
    const std::string_view message = json ? std::string_view(json) : std::string_view();
    commands::Responder responder([bridge, id](contract::Reply r) {
      std::string text = r.bridge_text();
      explicit_bzero(r.text.data(), r.text.size());
      send(bridge, id, std::move(text));
    });
    state->handler(message, std::move(responder));
    if (json) {
      explicit_bzero(json, std::strlen(json));
      g_free(json);
    }
    return TRUE;
  }
};

PageBridge::PageBridge(WebKitWebView* view, PageMessageHandler handler)
    : state_(std::make_shared<State>()) {
  state_->view = view;
  state_->manager = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)));
  state_->handler = std::move(handler);

  const std::string page = std::string(kPageScheme) + "://app/*";
  const gchar* const allow[] = {page.c_str(), nullptr};
  const std::string client = client_script();
  const std::string relay = relay_script();
  WebKitUserScript* client_user = webkit_user_script_new(
      client.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      allow, nullptr);
  WebKitUserScript* relay_user = webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kRelayWorld, allow, nullptr);
  webkit_user_content_manager_add_script(state_->manager, client_user);
  webkit_user_content_manager_add_script(state_->manager, relay_user);
  webkit_user_script_unref(client_user);
  webkit_user_script_unref(relay_user);

  webkit_user_content_manager_register_script_message_handler_with_reply(state_->manager, kHandlerName,
                                                                          kRelayWorld);
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  state_->signal =
      g_signal_connect(state_->manager, signal.c_str(), G_CALLBACK(&State::on_message), state_.get());
}

void PageBridge::tell_changed(std::uint64_t generation) {
  require_main_thread(state_->main_thread);
  const gchar* uri = webkit_web_view_get_uri(state_->view);
  if (uri == nullptr || !navigation_allowed(uri)) return;
  // Only a number goes into the script; no reply is awaited.
  const std::string script = "window.dispatchEvent(new CustomEvent(\"" + std::string(kChangedEvent) +
                             "\", {detail: " + std::to_string(generation) + "}));";
  webkit_web_view_evaluate_javascript(state_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

PageBridge::~PageBridge() {
  require_main_thread(state_->main_thread);
  g_signal_handler_disconnect(state_->manager, state_->signal);
  webkit_user_content_manager_unregister_script_message_handler_in_world(state_->manager, kHandlerName,
                                                                         kRelayWorld);
  // Replies still owed are let go here, on the main thread; their calls
  // are settled by WebKit. Replies that come later find no bridge.
  state_->waiting.clear();
  g_object_unref(state_->manager);
}

}  // namespace solvenby::shell
