// A SOL payment confirmed in the app core, as the server it was handed to
// received it, read by @solana/web3.js run by node
// (components/sol/tests/data/sol_oracle.js): one signature that verifies,
// from the wallet's account to the address shown, the amount shown, over the
// blockhash the server gave, as the system program's Transfer; and its
// signature is the id the confirmation answered.
//
// The packages are looked for under $SOLVENBY_SOL_NPM_DIR (default
// <source>/build/npm-sol); node is $SOLVENBY_NODE or the first on the PATH.
// Under CI=true a missing node or package fails the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app_core/coins/sol/tests/sol_pay_fixture.h"
#include "common/testing/outside_program.h"

namespace solvenby::app {
namespace {

using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using namespace sol_pay_testing;

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

std::string npm_dir() { return env_or("SOLVENBY_SOL_NPM_DIR", std::string(SOLVENBY_SOURCE_DIR) + "/build/npm-sol"); }

bool oracle_available() {
  const std::string cmd = env_or("SOLVENBY_NODE", "node") + " --version >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 &&
         std::filesystem::exists(npm_dir() + "/node_modules/@solana/web3.js/package.json");
}

// The oracle's answer line to one request line.
std::string ask(const std::string& request) {
  const auto dir = std::filesystem::path(::testing::TempDir());
  const std::string in_path = (dir / "sol_send_oracle_request.txt").string();
  std::ofstream(in_path) << request << "\n";
  const std::string cmd = "NODE_PATH='" + npm_dir() + "/node_modules' " + env_or("SOLVENBY_NODE", "node") + " '" +
                          SOLVENBY_SOURCE_DIR + "/components/sol/tests/data/sol_oracle.js' < '" + in_path +
                          "' 2>/dev/null";
  std::string out;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (pipe == nullptr) return out;
  int ch;
  while ((ch = std::fgetc(pipe)) != EOF && ch != '\n') out.push_back(static_cast<char>(ch));
  ::pclose(pipe);
  return out;
}

TEST_F(SolPayments, Web3ReadsAndVerifiesTheSentTransfer) {
  SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(oracle_available(), "node or the sol npm packages are missing (scripts/setup)");
  check_balance();
  auto preview = sol().prepare_send(stranger(), "0.25");
  ASSERT_TRUE(preview) << preview.error();
  ScriptedApprover approver({ScriptedAnswer::approve()});
  auto id = sol().confirm_send(approver);
  ASSERT_TRUE(id) << id.error();
  const auto sent = node.sent();
  ASSERT_EQ(sent.size(), 1u);

  const nlohmann::json got = nlohmann::json::parse(ask("tx " + sent[0]), nullptr, false);
  ASSERT_TRUE(got.is_object()) << got.dump();
  EXPECT_EQ(got["signatures"], 1);
  EXPECT_EQ(got["verified"], true);
  EXPECT_EQ(got["signature"], *id);
  EXPECT_EQ(got["feePayer"], own);
  EXPECT_EQ(got["from"], own);
  EXPECT_EQ(got["to"], preview->address);
  EXPECT_EQ(got["lamports"], "250000000");
  EXPECT_EQ(got["blockhash"], chain.blockhash);
  EXPECT_EQ(got["program"], "11111111111111111111111111111111");
  EXPECT_EQ(got["type"], "Transfer");
  EXPECT_EQ(got["instructions"], 1);
  EXPECT_EQ(got["reserialized"], sent[0]);
}

}  // namespace
}  // namespace solvenby::app
