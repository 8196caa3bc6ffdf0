// Tests' way of running one page command through a real dispatcher: the
// arguments read as the bridge reads them, the body run in its run mode,
// and the reply it gave (an empty one, with a test failure, when the name
// is unknown or no reply came).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/command_names.h"
#include "commands/command_request.h"
#include "commands/dispatcher.h"
#include "contract/envelope.h"
#include "contract/payload.h"
#include "contract/reply.h"

namespace solvenby::commands_testing {

inline contract::Reply call_command(commands::Dispatcher& dispatcher, std::string_view name,
                                    std::string_view args = "{}") {
  auto payload = contract::read_arguments(args);
  EXPECT_TRUE(payload.has_value()) << args;
  if (!payload) return contract::Reply{};
  std::optional<contract::Reply> got;
  commands::CommandRequest request{
      std::string(name), std::move(*payload), 1,
      commands::Responder([&](contract::Reply r) { got = std::move(r); })};
  const auto index = commands::match_command(name);
  EXPECT_TRUE(index.has_value()) << name;
  if (!index) return contract::Reply{};
  dispatcher.run(*index, request);
  EXPECT_TRUE(got.has_value()) << name;
  return got.value_or(contract::Reply{});
}

}  // namespace solvenby::commands_testing
