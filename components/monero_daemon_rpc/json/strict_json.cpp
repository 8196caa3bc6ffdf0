/*
 * Forwards each reading step to the shared JSON reader and folds its result into a bool, then
 * builds the generic value from those steps. parse_value lets Access::value descend recursively
 * through objects and arrays, and accepts the tree only when at_end finds nothing after it. The
 * value's accessors inspect the finished tree and give nothing when the type does not match.
 */
#include "monero_daemon_rpc/json/strict_json.h"

#include <charconv>
#include <limits>

namespace solvenby::monero_daemon_rpc::json {

// The end of the text and a real zero byte look alike here; Access::value sends both on to the
// number reader.
char Reader::peek() {
  const std::optional<char> c = r_.peek();
  return c ? *c : '\0';
}

bool Reader::at_end() { return r_.finish().has_value(); }

bool Reader::take_null() {
  const auto null = r_.take_null();
  return null && *null;
}

bool Reader::string(std::string& out) {
  out.clear();
  return r_.read_string(out).has_value();
}

// out is written only on success, so a caller's default survives a refusal.
bool Reader::u64(std::uint64_t& out) {
  const auto v = r_.read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64");
  if (!v) return false;
  out = *v;
  return true;
}

bool Reader::flag(bool& out) {
  const auto v = r_.read_bool();
  if (!v) return false;
  out = *v;
  return true;
}

bool Reader::skip() { return r_.skip_value().has_value(); }

// A friend of Reader because it needs a number's text from the inner reader, while Reader itself
// offers only u64. The depth limit of object and array bounds the recursion.
struct Access {
  static bool value(Reader& r, Value& out) {
    const char c = r.peek();
    if (c == '{') {
      auto obj = std::make_shared<Value::Object>();
      if (!r.object([&](std::string_view key) {
            Value v;
            if (!value(r, v)) return false;
            // Repeated keys are all kept, in text order; member then finds the first.
            obj->emplace_back(std::string(key), std::move(v));
            return true;
          }))
        return false;
      out.v = std::move(obj);
      return true;
    }
    if (c == '[') {
      auto arr = std::make_shared<Value::Array>();
      if (!r.array([&] {
            Value v;
            if (!value(r, v)) return false;
            arr->push_back(std::move(v));
            return true;
          }))
        return false;
      out.v = std::move(arr);
      return true;
    }
    if (c == '"') {
      std::string s;
      if (!r.string(s)) return false;
      out.v = std::move(s);
      return true;
    }
    if (c == 't' || c == 'f') {
      bool b = false;
      if (!r.flag(b)) return false;
      out.v = b;
      return true;
    }
    if (c == 'n') {
      if (!r.take_null()) return false;
      out.v = nullptr;
      return true;
    }
    const auto t = r.r_.read_number();
    if (!t) return false;
    out.v = Value::Number{std::string(*t)};
    return true;
  }
};

std::optional<Value> parse_value(std::string_view text) {
  Reader r(text);
  Value v;
  if (!Access::value(r, v) || !r.at_end()) return std::nullopt;
  return v;
}

const Value* Value::member(std::string_view key) const {
  const auto* obj = std::get_if<std::shared_ptr<Object>>(&v);
  if (!obj) return nullptr;
  for (const auto& [k, val] : **obj) {
    if (k == key) return &val;
  }
  return nullptr;
}

const Value::Array* Value::as_array() const {
  const auto* arr = std::get_if<std::shared_ptr<Array>>(&v);
  return arr ? arr->get() : nullptr;
}

std::optional<std::int64_t> Value::as_integer() const {
  const auto* n = std::get_if<Number>(&v);
  if (!n) return std::nullopt;
  std::int64_t out = 0;
  const auto r = std::from_chars(n->text.data(), n->text.data() + n->text.size(), out);
  // from_chars stops at the first character that does not fit: 1e3 parses as 1 with "e3" left
  // over, so the end check refuses it. 2^63 fails through ec.
  if (r.ec != std::errc() || r.ptr != n->text.data() + n->text.size()) return std::nullopt;
  return out;
}

}  // namespace solvenby::monero_daemon_rpc::json
