// CommandRequest: one request of the page as the dispatcher receives it,
// and Responder: its one-shot reply channel.
//
// The request is moved whole (responder and payload, with the wiping arena
// of its decoded texts) into the command's task; the arena is wiped when
// the request is destroyed after its reply is sent. A responder sends
// exactly one reply: a second send is ignored, and a responder destroyed
// without a reply (a task dropped by a stopping pool) sends "Something went
// wrong. Please try again." so that no page call is left waiting.
// Not thread-safe; one owner at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "contract/payload.h"
#include "contract/reply.h"

namespace solvenby::commands {

class Responder {
 public:
  using Send = std::move_only_function<void(contract::Reply)>;
  Responder() = default;
  explicit Responder(Send send) : send_(std::move(send)) {}
  ~Responder();
  Responder(Responder&& other) noexcept : send_(std::exchange(other.send_, nullptr)) {}
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // Sends `reply` if nothing was sent yet.
  void send(contract::Reply reply);
  bool answered() const { return !send_; }

 private:
  Send send_;
};

// The page (web view) a request came from; the shell gives each its own.
using WindowId = std::uint64_t;

struct CommandRequest {
  std::string name;  // exactly as the page sent it
  contract::Payload payload;
  WindowId window = 0;
  Responder responder;
};

// The failure the channel sends for a name the dispatcher did not handle.
std::string not_found(std::string_view name);

}  // namespace solvenby::commands
