/*
 * Builds JSON replies out of secret texts in a single buffer. Both functions first add up the
 * longest possible output, reserve it, append the pieces in order and move the string into the
 * reply. The room sums must therefore grow with any key or value added to the output.
 */
#include "commands/secret_text.h"

#include "contract/json_writer.h"

namespace solvenby::commands {

contract::Reply secret_words_reply(std::vector<std::string>& words) {
  // A JSON string takes at most six bytes per byte of text ("\u00xx") and
  // its two quotation marks; then the commas and the brackets.
  std::size_t room = 2;
  // A word of 7 bytes gets 45: 42 for its text if every byte is escaped, two quotation marks and a
  // comma.
  for (const std::string& w : words) room += 6 * w.size() + 3;
  std::string out;
  out.reserve(room);
  out += '[';
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) out += ',';
    json::append_string(out, words[i]);
  }
  out += ']';
  // Wiped only after the last word is written; the caller's list is changed, which is why it is
  // taken by non-const reference.
  wipe_texts(words);
  return contract::Reply::success(std::move(out));
}

contract::Reply secret_export_reply(const app::XmrExportView& shown) {
  // An absent text needs 4 bytes for null; a present one includes its own quotation marks.
  const auto room_of = [](const std::optional<std::string>& t) { return t ? 6 * t->size() + 2 : 4; };
  // The 160 covers what is fixed: keys, punctuation and the quotation marks of the three plain
  // texts take 81 bytes, which leaves 79 for the digits of the height.
  std::size_t room = 160 + 6 * (shown.network.size() + shown.address.size() + shown.view_key.size()) +
                     room_of(shown.words) + room_of(shown.spend_key);
  std::string out;
  out.reserve(room);
  const auto text = [&](std::string_view key, std::string_view value) {
    json::append_string(out, key);
    out += ':';
    json::append_string(out, value);
  };
  // An absent value keeps its key and is written as null, so the object has the same six keys each
  // time.
  const auto optional_text = [&](std::string_view key, const std::optional<std::string>& value) {
    json::append_string(out, key);
    out += ':';
    if (value)
      json::append_string(out, *value);
    else
      out += "null";
  };
  out += '{';
  text("network", shown.network);
  out += ',';
  text("address", shown.address);
  out += ',';
  json::append_string(out, "restore_height");
  out += ':';
  out += shown.restore_height ? std::to_string(*shown.restore_height) : std::string("null");
  out += ',';
  text("view_key", shown.view_key);
  out += ',';
  optional_text("words", shown.words);
  out += ',';
  optional_text("spend_key", shown.spend_key);
  out += '}';
  return contract::Reply::success(std::move(out));
}

}  // namespace solvenby::commands
