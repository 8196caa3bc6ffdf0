// Feeds arbitrary bytes to the bounded JSON reader. Checks that an accepted
// answer nests at most 64 levels, holds no signed integer but an error's
// code and no whole float outside the unsigned 64-bit range, and that its
// compact text reads back to the same value; and that a refusal has its
// sentence.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/fuzz_check.h"
#include "http/json_answer.h"

using namespace solvenby;

namespace {

// Depth of containers: a scalar is 0, [] is 1. `error_code`: the value is
// the "code" member of an "error" object, the one place a negative integer
// is kept.
int depth_of(const nlohmann::json& v, bool error_code = false);

// Depth of the value of an object's member `key`. An "error" object's
// "code" may be negative wherever the object stands, also inside another
// error object.
int member_depth(const std::string& key, const nlohmann::json& child) {
  if (key == "error" && child.is_object() && child.contains("code")) {
    int d = 0;
    for (const auto& [k2, c2] : child.items())
      d = std::max(d, k2 == "code" ? depth_of(c2, true) : member_depth(k2, c2));
    return d + 1;
  }
  return depth_of(child);
}

int depth_of(const nlohmann::json& v, bool error_code) {
  int deepest = 0;
  if (v.is_object()) {
    for (const auto& [key, child] : v.items()) deepest = std::max(deepest, member_depth(key, child));
    return deepest + 1;
  }
  if (v.is_array()) {
    for (const auto& child : v) deepest = std::max(deepest, depth_of(child));
    return deepest + 1;
  }
  FUZZ_CHECK(error_code || !(v.is_number_integer() && !v.is_number_unsigned()));
  if (v.is_number_float()) {
    const double d = v.get<double>();
    FUZZ_CHECK(std::trunc(d) != d || (d >= 0 && d < 18446744073709551616.0));
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exactly sized heap copy, so ASan sees any read past the input.
  const std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  std::copy(data, data + size, copy.get());
  const std::string_view text(copy.get(), size);

  const auto got = http::read_json_answer(text);
  if (!got) {
    FUZZ_CHECK(!got.error().message().empty());
    return 0;
  }
  FUZZ_CHECK(depth_of(*got) <= http::kMaxJsonDepth);
  const std::string again = got->dump();
  const auto reread = http::read_json_answer(std::string_view(again));
  FUZZ_CHECK(reread.has_value());
  FUZZ_CHECK(*reread == *got);
  return 0;
}
