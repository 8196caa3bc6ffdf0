#include "commands/secret_text.h"

#include "contract/json_writer.h"

namespace solvenby::commands {

contract::Reply secret_words_reply(std::vector<std::string>& words) {
  // A JSON string takes at most six bytes per byte of text ("\u00xx") and
  // its two quotation marks; then the commas and the brackets.
  std::size_t room = 2;
  for (const std::string& w : words) room += 6 * w.size() + 3;
  std::string out;
  out.reserve(room);
  out += '[';
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) out += ',';
    json::append_string(out, words[i]);
  }
  out += ']';
  wipe_texts(words);
  return contract::Reply::success(std::move(out));
}

}  // namespace solvenby::commands
