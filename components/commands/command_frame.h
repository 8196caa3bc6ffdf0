// CommandFrame: what every command body works through: its name, its
// arguments, the shared app core, the run modes with their diagnostics, and
// the reply written from the work's result.
//
// Timing (both modes register the command in the diagnostics' in-flight
// table for the time measured, and write "command {name} took {s}s" when the
// whole seconds are 5 or more):
//   timed(work)     measures the work alone
//   blocking(work)  measures the work and the release of what it holds:
//                   `work` is moved in and destroyed before the clock is read
// An exception escaping the work removes the in-flight entry, writes no
// slow line and passes on; the dispatcher turns it into the failure
// "Something went wrong. Please try again.". Without any diagnostics the
// work simply runs.
// A frame lives on the thread of its command; not shared between threads.
#pragma once

#include <chrono>
#include <concepts>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "commands/command_request.h"
#include "commands/command_services.h"
#include "common/result.h"
#include "contract/json_writer.h"
#include "contract/payload.h"
#include "contract/reply.h"

namespace solvenby::commands {

namespace detail {
template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T, std::string>> : std::true_type {};
}  // namespace detail

// The reply of a value: its compact JSON (null for void), or the writer's
// failure text.
template <class T>
contract::Reply reply_value(const T& value) {
  auto text = json::compact(value);
  if (!text) return contract::Reply::failure(text.error().text);
  return contract::Reply::success(std::move(*text));
}

// The reply of a result: its value as above, or its sentence unchanged.
template <class T>
contract::Reply reply_of(const Result<T, std::string>& r) {
  if (!r) return contract::Reply::failure(r.error());
  if constexpr (std::is_void_v<T>) {
    return contract::Reply::success("null");
  } else {
    return reply_value(*r);
  }
}

class CommandFrame {
 public:
  CommandFrame(CommandServices& services, const CommandRequest& request);

  std::string_view name() const { return request_.name; }
  const contract::Arguments& args() const { return args_; }
  const contract::Payload& payload() const { return request_.payload; }
  CommandServices& services() const { return services_; }
  // The parameter `core`, or the sentence that the app core is not registered.
  Result<std::shared_ptr<AppCore>, std::string> core() const;

  template <std::invocable Work>
  std::invoke_result_t<Work> timed(Work&& work) {
    Timing t(diagnostics_.get(), name());
    if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
      std::forward<Work>(work)();
      t.done();
    } else {
      auto result = std::forward<Work>(work)();
      t.done();
      return result;
    }
  }

  template <std::invocable Work>
  std::invoke_result_t<Work> blocking(Work work) {
    Timing t(diagnostics_.get(), name());
    auto result = [&work] {
      Work inputs = std::move(work);  // released on leaving, inside the timing
      return inputs();
    }();
    t.done();
    return result;
  }

 private:
  // One measured stretch: registered at construction; done() writes the
  // slow line; the destructor ends the entry (also when unwinding).
  class Timing {
   public:
    Timing(diag::Diagnostics* diag, std::string_view name);
    ~Timing();
    Timing(const Timing&) = delete;
    Timing& operator=(const Timing&) = delete;
    void done();

   private:
    diag::Diagnostics* diag_;
    std::string_view name_;
    std::uint64_t id_ = diag::kNoCommand;
    Clock::TimePoint started_{};
  };

  CommandServices& services_;
  const CommandRequest& request_;
  contract::Arguments args_;
  std::shared_ptr<diag::Diagnostics> diagnostics_;  // keeps an installed one alive
};

}  // namespace solvenby::commands
