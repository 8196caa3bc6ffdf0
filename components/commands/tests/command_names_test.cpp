// The name table and its matching: exact, and without allocating.
#include "commands/command_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

// Counts the allocations of this thread, to show matching makes none.
namespace {
// Counted per thread, so allocations made on other threads can't disturb the comparison.
thread_local std::size_t allocations = 0;
}  // namespace
#if defined(__GNUC__) && !defined(__clang__)
// The replacements below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Replaces the global operator for the whole test program. A request for zero bytes is raised to
// one because malloc(0) may return null, which would be mistaken here for running out of memory.
void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// The sized form is replaced too, so memory from malloc goes back through free whichever form the
// compiler calls.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace solvenby::commands {
namespace {

TEST(CommandNames, HoldTheFixedSetWithItsRunModes) {
  std::map<RunMode, std::size_t> per_mode;
  std::map<std::size_t, std::size_t> per_length;
  for (const CommandName& c : kCommandNames) {
    ++per_mode[c.mode];
    ++per_length[c.name.size()];
    for (const char ch : c.name) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || ch == '_') << c.name;
  }
  // The counts are exact and add up to 259 names, so adding or removing a command, or changing its
  // run mode, means updating them here.
  EXPECT_EQ(per_mode[RunMode::Inline], 5u);
  EXPECT_EQ(per_mode[RunMode::Timed], 163u);
  EXPECT_EQ(per_mode[RunMode::Blocking], 84u);
  EXPECT_EQ(per_mode[RunMode::Direct], 7u);
  // Pins the spread of name lengths: no name has 25 characters, and at most 27 names share a
  // length.
  EXPECT_EQ(per_length.count(25), 0u);
  for (const auto& [length, count] : per_length) EXPECT_LE(count, 27u) << length;
  struct Mode {
    const char* name;
    RunMode mode;
  };
  for (const Mode& m : {Mode{"app_version", RunMode::Inline}, Mode{"try_again", RunMode::Inline},
                        Mode{"status", RunMode::Timed}, Mode{"set_utc_offset", RunMode::Timed},
                        Mode{"confirm_send", RunMode::Blocking}, Mode{"scan_qr", RunMode::Blocking},
                        Mode{"update_check", RunMode::Direct},
                        Mode{"set_xmr_own_node", RunMode::Direct}}) {
    const auto i = match_command(m.name);
    ASSERT_TRUE(i.has_value()) << m.name;
    EXPECT_EQ(kCommandNames[*i].mode, m.mode) << m.name;
  }
}

TEST(CommandNames, MatchExactlyAndNothingElse) {
  for (const CommandName& c : kCommandNames) {
    const auto i = match_command(c.name);
    ASSERT_TRUE(i.has_value()) << c.name;
    EXPECT_EQ(kCommandNames[*i].name, c.name);
  }
  // Near misses of several kinds. "Status" has the right length but the wrong case; the string of
  // 7 characters is "status" with a real NUL at its end; "prepare_scheduled_btc_sen" has 25
  // characters, a length no name uses.
  const std::string refused[] = {
      "Status", " status", "status ", "STATUS", "", "abc", std::string(27, 'a'),
      "statu", "statuss", "status\n", std::string("status\0", 7), "app-version",
      "set_screen_protecte", "prepare_scheduled_btc_sen", "xmr_allow_heavy_blocks"};
  for (const std::string& name : refused) EXPECT_FALSE(match_command(name).has_value()) << name;
}

TEST(CommandNames, MatchingAllocatesNothing) {
  const std::string names[] = {"status", "Status", "chat_group_send_text", "nope", ""};
  // Read after the strings are built, so their own allocations aren't counted.
  const std::size_t before = allocations;
  std::size_t found = 0;
  for (int round = 0; round < 100; ++round)
    for (const std::string& n : names) found += match_command(n).has_value();
  EXPECT_EQ(allocations, before);
  // Two of the five names are in the table, so 100 rounds give 200 matches.
  EXPECT_EQ(found, 200u);
}

}  // namespace
}  // namespace solvenby::commands
