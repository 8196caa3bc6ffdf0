// ConsolePort: the node console as the app core reaches it: one line typed
// in the node tab, or one method with its parameters.
//
// Errors are values. run_line gives the reply text or the refusal sentence
// the user sees. call gives the reply as compact JSON text, or a
// ConsoleError with the console's sentence and code. A light client
// without a console refuses every line and method with kNotInLightMode.
// Implementations may be called from several threads at once; each call
// takes the source's locks only while it runs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace solvenby::ports {

// The light client's fixed refusal of what only the full node can answer.
inline constexpr std::string_view kNotInLightMode = "not available in light mode";

// The console's one failure: its fixed sentence and a signed code (-32601
// unknown method, -32602 a parameter, -1 everything else). The node's
// console makes its errors as this record (node/console/console_error.h).
struct ConsoleError {
  static constexpr std::int32_t kUnknownMethod = -32601;
  static constexpr std::int32_t kBadParameter = -32602;
  static constexpr std::int32_t kFailed = -1;

  std::string text;
  std::int32_t code = kFailed;
  const std::string& message() const { return text; }
  bool operator==(const ConsoleError&) const = default;
};

class ConsolePort {
 public:
  virtual ~ConsolePort() = default;

  // One line as the console's front door takes it (only its read-only
  // methods); the indented reply text, cut as the console cuts it.
  virtual Result<std::string, std::string> run_line(std::string_view line) = 0;
  // Any console method by name with its parameters, each a JSON text; a
  // parameter that is not JSON fails with kBadParameter.
  virtual Result<std::string, ConsoleError> call(std::string_view method,
                                                 std::span<const std::string> params) = 0;
  // The method the line's first word names when it is one the front door
  // runs (known and read-only); none otherwise, and none without a console.
  virtual std::optional<std::string> front_door_method(std::string_view line) = 0;
};

}  // namespace solvenby::ports
