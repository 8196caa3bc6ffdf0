#include "contract/reply.h"

#include "contract/json_writer.h"

namespace solvenby::contract {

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
  }
  out += '}';
  return out;
}

}  // namespace solvenby::contract
