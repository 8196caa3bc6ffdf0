// PageBridge: the page's command channel in the window.
//
// The page calls `window.solvenby.post(message)`, which returns a promise of
// the reply text, {"ok":REPLY} or {"err":"sentence"}. A message is
// {cmd, args} (args: the arguments' JSON text the page wrote) or
// {cmd, bytes, headers} (bytes: a Uint8Array; headers: "x-width" and
// "x-height"). The call travels to a script message handler with reply
// named "solvenby", registered in a script world of its own, which the
// page's scripts cannot enter: only the bridge's relay script runs there,
// and it is injected into the top frame of our own scheme alone. So
// neither a sub-frame nor another origin's document ever reaches the
// handler; a message is also refused unless the view is on our own page
// at that moment. `window.solvenby` itself is defined in the top frame of
// our own page only (a sub-frame of another origin cannot reach it).
//
// On the main thread the handler takes the message's JSON text (a copy
// WebKit returns, zeroed once it has been read) and gives it with a
// one-shot responder to the PageMessageHandler, which answers exactly once
// (a dropped responder answers that something went wrong). The reply may
// come from any thread: it reaches the main loop as plain text with the
// id of the call it answers, and only there is it handed to the view and
// its text zeroed. Every WebKit and JavaScriptCore object of the bridge is
// made, used and released on the main thread; a use from any other thread
// panics (the crash log names the place) instead of corrupting the
// engine's heap.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "commands/command_request.h"

typedef struct _WebKitWebView WebKitWebView;

namespace solvenby::shell {

// What the bridge gives each message to: the envelope's JSON text and its
// reply channel. Called on the main thread.
using PageMessageHandler =
    std::function<void(std::string_view message, commands::Responder responder)>;

// The failure the page's own client answers when the bridge could not carry
// a message (it was not made into JSON text, or the relay failed).
inline constexpr std::string_view kBridgeUnreachable = "The command could not be sent.";

// The window event that tells the page its overview and status moved.
inline constexpr std::string_view kChangedEvent = "solvenby-changed";

// The answer to a message while the view shows anything but our own page.
inline constexpr std::string_view kNotOurPage = "Commands are taken only from Solvenby's own page.";

class PageBridge {
 public:
  // Installs the client, the relay and the handler on `view`'s user
  // content; made before the page loads. Messages that arrive after the
  // bridge is gone are not read (their calls answer kBridgeUnreachable).
  PageBridge(WebKitWebView* view, PageMessageHandler handler);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Dispatches kChangedEvent on the page's window (detail: `generation`)
  // in the page's own world, while the view shows our own page; main
  // thread only. A page that does not listen is not affected.
  void tell_changed(std::uint64_t generation);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace solvenby::shell
