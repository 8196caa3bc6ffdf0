// Feeds arbitrary bytes as a command's arguments to the argument reader with
// one argument of every kind: no read may crash or hang, each read gives a
// value or one "invalid args" sentence, and reading again gives the same.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fuzz_check.h"
#include "contract/envelope.h"

namespace {

using namespace solvenby;
using namespace solvenby::contract;

// The names stand in enumerator order: Low is 0 and the first entry is "low", so a new shade needs
// its name at the same position.
enum class Shade : std::uint8_t { Low, Normal, Elevated };
inline constexpr std::array<std::string_view, 3> kShadeNames{"low", "normal", "elevated"};
constexpr std::span<const std::string_view> choice_names(Shade) { return kShadeNames; }

struct Sample {
  bool on = false;
  std::uint32_t count = 0;
  std::optional<std::string_view> label;
  std::vector<std::uint64_t> ids;
  Shade shade = Shade::Normal;
};

}  // namespace

// The specialisation belongs to a template of solvenby::contract, so it cannot sit inside the
// unnamed namespace, which is closed before it and reopened after. It must also come before the
// first read of a Sample that would instantiate the template.
template <>
struct solvenby::contract::RecordBinding<Sample> {
  // The 5 counts the entries listed below, one for each member of Sample.
  static constexpr RecordFields<Sample, 5> fields() {
    return {"Sample",
            {field<&Sample::on>("on", Given::Required), field<&Sample::count>("count", Given::Required),
             field<&Sample::label>("label", Given::Defaulted),
             field<&Sample::ids>("ids", Given::Defaulted),
             field<&Sample::shade>("shade", Given::Defaulted)}};
  }
};

namespace {

// Boils one read down to text: "ok" for a value, else the error sentence. The value itself is not
// part of the text.
template <class T>
std::string outcome(const Arguments& args, std::string_view key, bool optional) {
  if (optional) {
    const auto r = args.optional<T>(key);
    return r ? std::string("ok") : r.error();
  }
  const auto r = args.required<T>(key);
  return r ? std::string("ok") : r.error();
}

// Joins 20 outcomes in a fixed order, ten kinds read first as required and then as optional, so
// two runs can be compared as one string.
std::string all(const Arguments& args) {
  std::string out;
  for (const bool opt : {false, true}) {
    out += outcome<bool>(args, "flag", opt);
    out += outcome<std::string_view>(args, "text", opt);
    out += outcome<std::uint8_t>(args, "small", opt);
    out += outcome<std::uint32_t>(args, "count", opt);
    out += outcome<std::int32_t>(args, "offset", opt);
    out += outcome<std::uint64_t>(args, "big", opt);
    out += outcome<std::int64_t>(args, "id", opt);
    out += outcome<std::vector<std::string_view>>(args, "list", opt);
    out += outcome<Shade>(args, "shade", opt);
    out += outcome<Sample>(args, "sample", opt);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto payload = read_arguments(text);
  if (!payload) {
    FUZZ_CHECK(!payload.error().empty());
    return 0;
  }
  const Arguments args("fuzz_command", *payload);
  const std::string first = all(args);
  // The second pass uses the same Arguments object, so a read that changed what a later one
  // reports would show up here.
  FUZZ_CHECK(first == all(args));
  return 0;
}
