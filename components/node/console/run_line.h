// The console's front door: one line of text from the node tab in, the
// reply text or a refusal sentence out.
//
// The line may hold at most 1,000 characters; its words are split at
// Unicode white space; the first word must be one of the twelve read-only
// methods; each further word (at most 8) is read as a JSON text, nested at
// most 128 deep, or else taken as a string. The reply is the indented JSON
// text, cut at 64 KiB.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "node/console/console_node.h"
#include "node/console/reply.h"

namespace solvenby::console {

inline constexpr std::size_t kMaxLineChars = 1'000;
inline constexpr std::size_t kMaxParams = 8;
inline constexpr std::size_t kMaxNesting = 128;

// The parsed line: the method and its parameters.
struct ConsoleLine {
  std::string method;
  std::vector<rpc::Json> params;
};

// The front door's checks and parsing without running anything: the line
// or the refusal sentence.
Result<ConsoleLine, std::string> parse_line(std::string_view line);
// The words of a line, split at Unicode white space (bytes that are not
// UTF-8 count as one character each and are never white space).
std::vector<std::string_view> split_words(std::string_view line);
// The number of characters (Unicode scalar values) of a line.
std::size_t count_chars(std::string_view line);
// A word as a parameter: the JSON value it reads as, else a string of it.
rpc::Json word_value(std::string_view word);
// The twelve methods the front door lets through, joined with ", ".
std::string allowed_list();

// parse_line, then rpc::call; a ConsoleError gives its message.
Result<std::string, std::string> run_line(ConsoleNode& node, std::string_view line);

}  // namespace solvenby::console
