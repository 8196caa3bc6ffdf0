// The name table binds each row to its body at compile time: every row has
// a body, a row without a built body answers the not-built sentence, no two
// rows share a body, and a body takes only the service and lent objects its
// row names.
#include <gtest/gtest.h>

#include <exception>
#include <map>
#include <optional>
#include <ostream>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands/body_support.h"
#include "commands/command_names.h"
#include "commands/dispatcher.h"
#include "contract/envelope.h"
#include "contract/reasons.h"

namespace solvenby::contract {
// Failures show the reply's text.
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

using contract::Reply;

// Runs command `index` with `args` through `dispatcher` on this thread.
Reply run(Dispatcher& dispatcher, std::size_t index, std::string_view args = "{}") {
  auto payload = contract::read_arguments(args);
  EXPECT_TRUE(payload.has_value()) << args;
  std::optional<Reply> got;
  CommandRequest request{std::string(kCommandNames[index].name), std::move(*payload), 1,
                         Responder([&](Reply r) { got = std::move(r); })};
  dispatcher.run(index, request);
  EXPECT_TRUE(got.has_value());
  return got.value_or(Reply{});
}

TEST(CommandTable, EveryRowIsBoundToABodyOrAnswersNotBuilt) {
  CommandServices services;  // no app core registered, nothing lent
  CommandPool pool;
  Dispatcher dispatcher(services, pool);
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const CommandName& row = kCommandNames[i];
    ASSERT_NE(row.body, nullptr) << row.name;
    EXPECT_EQ(command_bodies()[i], row.body) << row.name;
    if (row.body == &bodies::not_built) {
      EXPECT_EQ(row.service, Service::None) << row.name;
      EXPECT_EQ(row.lent, Lent::None) << row.name;
      const Reply reply = run(dispatcher, i);
      EXPECT_FALSE(reply.ok()) << row.name;
      EXPECT_EQ(reply.text, kNotBuilt) << row.name;
    }
  }
}

TEST(CommandTable, NoTwoRowsShareABody) {
  std::map<Body, std::string_view> owner;
  for (const CommandName& row : kCommandNames) {
    if (row.body == &bodies::not_built) continue;
    const auto [it, fresh] = owner.emplace(row.body, row.name);
    EXPECT_TRUE(fresh) << row.name << " shares its body with " << it->second;
  }
}

// A body that reaches for what its row does not name ends as any escaped
// exception does: the crash line and the general sentence.
Reply wants_the_sends(CommandFrame& f) {
  auto sends = f.service<Service::Sends>();
  return Reply::success(sends ? "\"got\"" : "\"none\"");
}
Reply wants_the_approver(CommandFrame& f) {
  (void)f.approver();
  return Reply::success("\"got\"");
}

TEST(CommandTable, ABodyTakesOnlyTheServiceAndLentObjectsOfItsRow) {
  CommandServices services;
  std::vector<std::string> crashes;
  services.record_crash = [&](const std::exception_ptr& caught, const std::source_location&) {
    try {
      std::rethrow_exception(caught);
    } catch (const std::exception& e) {
      crashes.emplace_back(e.what());
    }
  };
  CommandPool pool;
  // app_version names no service and lends nothing; unlock names the session.
  const std::size_t version = *match_command("app_version");
  const std::size_t unlock = *match_command("unlock");
  ASSERT_EQ(kCommandNames[version].service, Service::None);
  ASSERT_EQ(kCommandNames[unlock].service, Service::Session);
  ASSERT_EQ(kCommandNames[unlock].lent, Lent::None);
  Dispatcher::Bodies bodies = command_bodies();
  bodies[version] = &wants_the_sends;
  bodies[unlock] = &wants_the_approver;
  Dispatcher dispatcher(services, pool, bodies);

  const Reply a = run(dispatcher, version);
  EXPECT_FALSE(a.ok());
  EXPECT_EQ(a.text, contract::kSomethingWentWrong);
  const Reply b = run(dispatcher, unlock);
  EXPECT_FALSE(b.ok());
  EXPECT_EQ(b.text, contract::kSomethingWentWrong);
  ASSERT_EQ(crashes.size(), 2u);
  EXPECT_NE(crashes[0].find("app_version"), std::string::npos) << crashes[0];
  EXPECT_NE(crashes[1].find("unlock"), std::string::npos) << crashes[1];
}

}  // namespace
}  // namespace solvenby::commands
