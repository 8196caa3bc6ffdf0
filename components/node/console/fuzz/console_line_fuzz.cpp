// Feeds arbitrary bytes to the console's front door as one line: the line
// checks, the word split at Unicode white space, the JSON reading of each
// word (nesting bound included) and the reply writer over the parameters.
// An accepted line names an allowed method, holds at most 1,000 characters
// and at most 8 parameters; words are never empty and hold no white space;
// a word read as JSON writes back to the same value; no reply text is
// longer than the limit and the cut notice.
#include <cstdint>
#include <string_view>

#include "common/fuzz_check.h"
#include "node/console/methods.h"
#include "node/console/run_line.h"

using namespace solvenby;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  std::size_t joined = 0;
  for (std::string_view word : console::split_words(line)) {
    FUZZ_CHECK(!word.empty());
    FUZZ_CHECK(console::split_words(word).size() == 1);
    joined += word.size();
  }
  FUZZ_CHECK(joined <= line.size());

  auto parsed = console::parse_line(line);
  if (!parsed) {
    FUZZ_CHECK(!parsed.error().empty());
    return 0;
  }
  FUZZ_CHECK(console::count_chars(line) <= console::kMaxLineChars);
  FUZZ_CHECK(parsed->params.size() <= console::kMaxParams);
  const rpc::MethodEntry* entry = rpc::find_method(parsed->method);
  FUZZ_CHECK(entry != nullptr && entry->allowed);

  const std::vector<std::string_view> words = console::split_words(line);
  FUZZ_CHECK(words.size() == parsed->params.size() + 1);
  rpc::Json all = rpc::Json::array();
  for (std::size_t i = 0; i < parsed->params.size(); ++i) {
    const rpc::Json& v = parsed->params[i];
    const bool kept_as_text = v.is_string() && v.get_ref<const std::string&>() == words[i + 1];
    if (!kept_as_text) {
      const rpc::Json back = rpc::Json::parse(rpc::write_indented(v), nullptr, false);
      FUZZ_CHECK(!back.is_discarded());
      FUZZ_CHECK(back == v);
    }
    all.push_back(v);
  }
  const std::string reply = rpc::reply_text(all);
  FUZZ_CHECK(reply.size() <= rpc::kReplyLimit + rpc::kCutNotice.size());
  return 0;
}
