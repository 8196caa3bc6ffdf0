// The reason a refused transaction is reported with: the daemon's own text
// when it gives one, else the flags it set, so that a refusal never reads
// as an empty pair of brackets.
#include <gtest/gtest.h>

#include "monero_daemon_rpc/client/transactions.h"

namespace solvenby::monero_daemon_rpc {
namespace {

TEST(RefusalReason, TheDaemonsTextOrItsFlags) {
  struct Row {
    const char* name;
    SendRawResponse r;
    std::string reason;
  };
  SendRawResponse text;
  text.reason = "Sanity check failed";
  text.fee_too_low = true;
  SendRawResponse fee;
  fee.fee_too_low = true;
  SendRawResponse two;
  two.double_spend = true;
  two.invalid_input = true;
  const std::vector<Row> rows = {
      {"its text wins", text, "Sanity check failed"},
      {"one flag", fee, "fee too low"},
      {"two flags", two, "double spend, invalid input"},
      {"nothing said", SendRawResponse{}, "no reason given"},
  };
  for (const Row& row : rows) EXPECT_EQ(refusal_reason(row.r), row.reason) << row.name;
}

}  // namespace
}  // namespace solvenby::monero_daemon_rpc
