#include "contract/reply.h"

#include "contract/json_writer.h"

namespace solvenby::contract {

std::optional<Phrase> Reply::failure_phrase() const {
  if (ok()) return std::nullopt;
  return phrase;
}

std::string Reply::json() const {
  if (ok()) return text;
  std::string out;
  json::append_string(out, text);
  return out;
}

std::string Reply::bridge_text() const {
  std::string out = ok() ? "{\"ok\":" : "{\"err\":";
  if (ok()) {
    out += text;
  } else {
    json::append_string(out, text);
    if (const std::optional<Phrase> said = failure_phrase()) {
      // A phrase's keys and texts are always writable: its writer fails
      // only on text that is not UTF-8, and then the sentence goes alone.
      if (auto written = json::compact(*said)) {
        out += ",\"phrase\":";
        out += *written;
      }
    }
  }
  out += '}';
  return out;
}

}  // namespace solvenby::contract
