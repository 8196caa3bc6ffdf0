#include "shell/ui/page_bridge.h"

#include <string.h>

#include <glib.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>
#include <utility>

#include "contract/reply.h"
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

// One reply on its way to the view: what it is sent back through. The
// reply's text is made a value in the bridge's own script context, never in
// the context of the message it answers: that one is WebKit's, and a value
// made there after the message's signal has returned can wait forever for
// that context's heap.
struct ReplyTarget {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string text;

  ReplyTarget(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~ReplyTarget() {
    explicit_bzero(text.data(), text.size());
    g_object_unref(context);
    webkit_script_message_reply_unref(reply);
  }
  ReplyTarget(const ReplyTarget&) = delete;
  ReplyTarget& operator=(const ReplyTarget&) = delete;

  // On the main thread: hands the text to the view.
  void deliver() {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

gboolean deliver_later(gpointer data) {
  auto* target = static_cast<ReplyTarget*>(data);
  target->deliver();
  delete target;
  return G_SOURCE_REMOVE;
}

void send_reply(std::unique_ptr<ReplyTarget> target, std::string text) {
  target->text = std::move(text);
  if (g_main_context_is_owner(g_main_context_default())) {
    target->deliver();
    return;
  }
  // From a pool thread: the main loop hands it over.
  g_idle_add_full(G_PRIORITY_DEFAULT, &deliver_later, target.release(), nullptr);
}

}  // namespace

struct PageBridge::State {
  WebKitWebView* view;
  WebKitUserContentManager* manager;
  // Made and used on the main thread only (replies are handed to it).
  JSCContext* reply_context = nullptr;
  PageMessageHandler handler;
  gulong signal = 0;

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data) {
    auto* state = static_cast<State*>(data);
    auto target = std::make_unique<ReplyTarget>(reply, state->reply_context);
    const gchar* uri = webkit_web_view_get_uri(state->view);
    if (uri == nullptr || !navigation_allowed(uri)) {
      send_reply(std::move(target), contract::Reply::failure(kNotOurPage).bridge_text());
      return TRUE;
    }
    // A value JSON cannot carry (undefined, a function) is no text at all;
    // the envelope reader answers it as any other unreadable message.
    gchar* json = jsc_value_to_json(value, 0);
    const std::string_view message = json ? std::string_view(json) : std::string_view();
    commands::Responder responder([target = std::move(target)](contract::Reply r) mutable {
      std::string text = r.bridge_text();
      explicit_bzero(r.text.data(), r.text.size());
      send_reply(std::move(target), std::move(text));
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
    : state_(std::make_unique<State>()) {
  state_->view = view;
  state_->manager = WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(view)));
  state_->reply_context = jsc_context_new();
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

PageBridge::~PageBridge() {
  g_signal_handler_disconnect(state_->manager, state_->signal);
  webkit_user_content_manager_unregister_script_message_handler_in_world(state_->manager, kHandlerName,
                                                                         kRelayWorld);
  g_object_unref(state_->manager);
  g_object_unref(state_->reply_context);
}

}  // namespace solvenby::shell
