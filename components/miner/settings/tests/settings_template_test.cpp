/*
 * Checks quoting case by case, then the generated settings file, once as a complete text and once
 * through the fragments that change with the input. The complete comparison means that any change
 * of wording, order or blank lines in write_template must be repeated here.
 */
#include <gtest/gtest.h>

#include "miner/settings/settings_template.h"

namespace solvenby::miner_settings {
namespace {

TEST(Quote, Escapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "\"\""},
      {"slvb1abc", "\"slvb1abc\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"a\tb", "\"a\\u0009b\""},
      {"\x7f", "\"\\u007F\""},
      {"\xc2\x85", "\"\\u0085\""},                     // U+0085, a C1 control
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},  // other characters stay
  };
  // Streaming c.in names the failing input, since all cases share this one expectation.
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

// Fixes every input except the thread count and address. The braces fill SettingsTemplateInput by
// position, so reordering its fields affects this call and the one in Variants.
std::string whole(std::optional<std::uint64_t> threads, std::optional<std::string> address) {
  return write_template({threads, "regtest", std::move(address), 85.0f, true});
}

TEST(Template, FullTextWithThreads) {
  const std::string want =
      "# slvb-miner settings.\n"
      "# Order of precedence: this file, then environment variables (SLVB_...),\n"
      "# then command-line flags. Flags win.\n"
      "\n"
      "# Where your mining rewards are paid. Required. The miner never needs your\n"
      "# private keys or wallet file, only this address.\n"
      "address = \"slvbrt1qq\"\n"
      "\n"
      "# mainnet, testnet, or regtest\n"
      "network = \"regtest\"\n"
      "\n"
      "# The node to mine against (solo mining). Leave rpc_url out to use\n"
      "# 127.0.0.1 and the network's standard RPC port.\n"
      "# rpc_url = \"http://127.0.0.1:39332/\"\n"
      "\n"
      "# The node's RPC token. Leave out to read it from the node's data directory\n"
      "# (by default the node's own: this account's application data folder).\n"
      "# rpc_token = \"\"\n"
      "# datadir = \"/path/to/node/data\"\n"
      "\n"
      "# Processor threads to mine with: a number, or \"cores\" for one per\n"
      "# physical core (best on a machine given over to mining). Leave out for\n"
      "# half of what you have.\n"
      "\n"
      "threads = 4\n"
      "\n"
      "# Safety. Mining pauses on battery power and above this temperature (C).\n"
      "pause_on_battery = true\n"
      "max_temperature = 85.0\n"
      "\n"
      "# \"text\" or \"json\"\n"
      "log_format = \"text\"\n"
      "\n"
      "# Read-only status for rig watchdogs, on this computer only. Pause and\n"
      "# resume need api_token (at least 16 characters).\n"
      "# api = \"127.0.0.1:4068\"\n"
      "# api_token = \"\"\n";
  EXPECT_EQ(whole(4, "slvbrt1qq"), want);
}

TEST(Template, Variants) {
  const std::string no_threads = whole(std::nullopt, std::nullopt);
  // With no thread count, the commented example follows the explanation directly; with one, a
  // blank line stands between them, as in the full text above.
  EXPECT_NE(no_threads.find("# half of what you have.\n# threads = 4\n\n# Safety."),
            std::string::npos);
  // The leading line feed in the needle proves that the key starts its own line and isn't part of
  // a comment.
  EXPECT_NE(no_threads.find("\naddress = \"\"\n"), std::string::npos);

  // The address holds a quote, a backslash and a tab in a row, to show that each is escaped once
  // and that an added backslash isn't escaped again.
  auto t = write_template({std::nullopt, "mainnet", "a\"\\\tb", 72.25f, false});
  EXPECT_NE(t.find("\naddress = \"a\\\"\\\\\\u0009b\"\n"), std::string::npos);
  // The needle stops after 72.2, so it doesn't check what follows that digit.
  EXPECT_NE(t.find("\npause_on_battery = false\nmax_temperature = 72.2"), std::string::npos);
  EXPECT_EQ(t.back(), '\n');
}

}  // namespace
}  // namespace solvenby::miner_settings
