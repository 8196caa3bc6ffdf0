#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "miner/gpu/kawpow_cl.h"

namespace solvenby::kawpow_cl {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    auto nl = text.find('\n', at);
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

TEST(KawpowProgram, ShapeAndDeterminism) {
  for (std::uint64_t period : {0ULL, 1ULL, 10ULL, 123456ULL, (1ULL << 32) + 5}) {
    const std::string p = generate_program(period);
    EXPECT_EQ(p, generate_program(period));
    const auto ls = lines(p);
    ASSERT_EQ(ls.size(), 11u + 18u + 4u) << period;
    std::set<std::string> cache_sources;
    int cache = 0, math_ops = 0;
    std::multiset<int> dests;
    const std::regex cache_re(
        R"(^        \{ uint c = c_dag\[mix\[(\d+)\] % 4096u\]; mix\[(\d+)\] = [^;]*; \}$)");
    const std::regex math_re(R"(^        \{ uint d = (.*); mix\[(\d+)\] = .* \}$)");
    const std::regex reg_re(R"(mix\[(\d+)\])");
    for (std::size_t i = 0; i < 29; ++i) {
      std::smatch m;
      if (std::regex_match(ls[i], m, cache_re)) {
        ++cache;
        cache_sources.insert(m[1]);
        dests.insert(std::stoi(m[2]));
      } else if (std::regex_match(ls[i], m, math_re)) {
        ++math_ops;
        const std::string expr = m[1];
        std::vector<std::string> regs;
        for (std::sregex_iterator it(expr.begin(), expr.end(), reg_re), end; it != end; ++it) {
          regs.push_back((*it)[1]);
        }
        ASSERT_EQ(regs.size(), 2u) << ls[i];
        EXPECT_NE(regs[0], regs[1]) << ls[i];
        dests.insert(std::stoi(m[2]));
      } else {
        ADD_FAILURE() << ls[i];
      }
    }
    EXPECT_EQ(cache, 11);
    EXPECT_EQ(math_ops, 18);
    EXPECT_EQ(cache_sources.size(), 11u);  // 11 different source registers
    // The four dataset merges, the first into register 0.
    EXPECT_TRUE(ls[29].starts_with("        mix[0] = ")) << ls[29];
    for (int k = 0; k < 4; ++k)
      EXPECT_NE(ls[29 + k].find("data" + std::to_string(k)), std::string::npos);
    for (int k = 1; k < 4; ++k) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(ls[29 + k], m, reg_re));
      dests.insert(std::stoi(m[1]));
    }
    // Every register is the destination of exactly one merge from the sequence.
    EXPECT_EQ(std::set<int>(dests.begin(), dests.end()).size(), 32u);
    EXPECT_EQ(dests.size(), 32u);
  }
}

TEST(KawpowProgram, MergeAndMathForms) {
  EXPECT_EQ(merge("mix[3]", "c", 0), "mix[3] = (mix[3] * 33u) + c;");
  EXPECT_EQ(merge("mix[3]", "c", 1), "mix[3] = (mix[3] ^ c) * 33u;");
  // n = ((r >> 16) mod 31) + 1 runs from 1 to 31: never a rotation by 0 or 32.
  EXPECT_EQ(merge("mix[0]", "d", 2), "mix[0] = rotate(mix[0], 1u) ^ d;");
  EXPECT_EQ(merge("mix[0]", "d", 3), "mix[0] = rotate(mix[0], 31u) ^ d;");
  EXPECT_EQ(merge("mix[0]", "d", (30u << 16) | 2), "mix[0] = rotate(mix[0], 31u) ^ d;");
  EXPECT_EQ(merge("mix[0]", "d", (30u << 16) | 3), "mix[0] = rotate(mix[0], 1u) ^ d;");
  EXPECT_EQ(merge("mix[0]", "d", (31u << 16) | 2), "mix[0] = rotate(mix[0], 1u) ^ d;");
  const char* want[11] = {"a + b",
                          "a * b",
                          "mul_hi(a, b)",
                          "min(a, b)",
                          "rotate(a, b)",
                          "rotate(a, 0u - b)",
                          "a & b",
                          "a | b",
                          "a ^ b",
                          "clz(a) + clz(b)",
                          "popcount(a) + popcount(b)"};
  for (std::uint32_t r = 0; r < 11; ++r) EXPECT_EQ(math("a", "b", r + 22), want[r]);
}

TEST(KawpowSource, MarkerReplacedOnceAndPeriodsOfThreeBlocksShareIt) {
  const std::string s = build_source(7);
  EXPECT_EQ(s.find("/*PROGRAM*/"), std::string::npos);
  EXPECT_NE(s.find(generate_program(7)), std::string::npos);
  EXPECT_NE(s.find("reqd_work_group_size(256, 1, 1)"), std::string::npos);
  EXPECT_NE(s.find("void search("), std::string::npos);
  EXPECT_NE(build_source(7), build_source(8));
  EXPECT_NE(dag_source().find("__kernel void dag_items("), std::string_view::npos);
}

}  // namespace
}  // namespace solvenby::kawpow_cl
