// The console children's waits (testing/console_process.h): a wait for a
// result other than the one now is not ended by an error reply.
#include "common/testing/console_process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using solvenby::process_testing::ConsoleProcess;
using solvenby::process_testing::reaches_other_than;

// A node busy for one question, then with one entry in its pool: the entry
// is what the wait gives, not the refusal before it.
TEST(ReachesOtherThan, AnErrorReplyIsAskedAgainNotTakenForTheResult) {
  ConsoleProcess p("/bin/sh", {"-c",
                               "read l; echo '{\"result\":[]}'; "
                               "read l; echo '{\"error\":\"busy\"}'; "
                               "read l; echo '{\"result\":[\"ab\"]}'; "
                               "while read l; do echo '{\"result\":null}'; done"});
  ASSERT_TRUE(p.ok());
  const auto got = reaches_other_than(p, "getrawmempool", "[]", std::chrono::seconds(30));
  ASSERT_TRUE(got.has_value()) << "no result other than [] within 30 s";
  EXPECT_EQ(*got, "[\"ab\"]");
}

}  // namespace
