#include "node/console/run_line.h"

#include <fmt/format.h>

#include "common/utf8.h"
#include "node/console/methods.h"

namespace solvenby::console {
namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Whether the containers of a JSON text nest at most kMaxNesting deep
// (brackets inside strings do not count).
bool nesting_within_bound(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::size_t count_chars(std::string_view line) {
  return utf8::count(line);
}

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  std::size_t i = 0;
  while (i < line.size()) {
    // A malformed byte reads as U+FFFD, which is not white space.
    const utf8::Step st = utf8::step(line, i);
    if (is_white_space(st.c)) {
      if (start != std::string_view::npos) words.push_back(line.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += st.size;
  }
  if (start != std::string_view::npos) words.push_back(line.substr(start));
  return words;
}

rpc::Json word_value(std::string_view word) {
  if (nesting_within_bound(word)) {
    rpc::Json v = rpc::Json::parse(word, nullptr, /*allow_exceptions=*/false);
    // "-0" reads as a signed zero integer; keep its sign so that no reader
    // takes it for the unsigned number 0.
    if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() == 0) {
      return rpc::Json(-0.0);
    }
    if (!v.is_discarded()) return v;
  }
  return rpc::Json(std::string(word));
}

std::string allowed_list() {
  std::string out;
  for (const rpc::MethodEntry& m : rpc::method_table()) {
    if (!m.allowed) continue;
    if (!out.empty()) out += ", ";
    out.append(m.name);
  }
  return out;
}

Result<ConsoleLine, std::string> parse_line(std::string_view line) {
  if (count_chars(line) > kMaxLineChars) {
    return fail(fmt::format("That command is too long (at most {} characters).", kMaxLineChars));
  }
  const std::vector<std::string_view> words = split_words(line);
  if (words.empty()) return fail(std::string("Type a command, for example getblockchaininfo."));
  const rpc::MethodEntry* entry = rpc::find_method(words.front());
  if (entry == nullptr || !entry->allowed) {
    return fail(fmt::format(
        "That command is not available here. The console only reads from the node; payments go "
        "through Send money. Available: {}.",
        allowed_list()));
  }
  if (words.size() - 1 > kMaxParams) {
    return fail(fmt::format("At most {} parameters.", kMaxParams));
  }
  ConsoleLine out;
  out.method = std::string(words.front());
  out.params.reserve(words.size() - 1);
  for (std::size_t i = 1; i < words.size(); ++i) out.params.push_back(word_value(words[i]));
  return out;
}

Result<std::string, std::string> run_line(ConsoleNode& node, std::string_view line) {
  ConsoleLine parsed = SOLVENBY_TRY(parse_line(line));
  auto value = rpc::call(node, parsed.method, parsed.params);
  if (!value) return fail(value.error().message());
  return rpc::reply_text(*value);
}

}  // namespace solvenby::console
