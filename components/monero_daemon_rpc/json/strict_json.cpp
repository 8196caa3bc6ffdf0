#include "monero_daemon_rpc/json/strict_json.h"

#include <charconv>

#include "common/utf8.h"

namespace solvenby::monero_daemon_rpc::json {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void Reader::ws() {
  while (pos_ < s_.size() && is_ws(s_[pos_])) ++pos_;
}

char Reader::peek() {
  ws();
  return pos_ < s_.size() ? s_[pos_] : '\0';
}

bool Reader::at_end() {
  ws();
  return pos_ == s_.size();
}

bool Reader::enter() {
  if (depth_ >= kMaxDepth) return false;
  ++depth_;
  return true;
}

bool Reader::literal(std::string_view word) {
  if (s_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

bool Reader::take_null() {
  ws();
  if (s_.substr(pos_, 4) != "null") return false;
  pos_ += 4;
  return true;
}

bool Reader::raw_string(std::string* out, bool check_utf8) {
  if (pos_ >= s_.size() || s_[pos_] != '"') return false;
  ++pos_;
  if (out) out->clear();
  for (;;) {
    // The run of plain bytes up to the next quote, escape or control byte.
    const std::size_t run = pos_;
    while (pos_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (out) out->append(s_.substr(run, pos_ - run));
    if (pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    if (c == '"') {
      ++pos_;
      break;
    }
    if (c != '\\') return false;  // a raw control byte
    ++pos_;
    if (pos_ >= s_.size()) return false;
    const char e = s_[pos_++];
    char plain = 0;
    switch (e) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': break;
      default: return false;
    }
    if (e != 'u') {
      if (out) out->push_back(plain);
      continue;
    }
    auto four = [&](char32_t& v) {
      if (s_.size() - pos_ < 4) return false;
      v = 0;
      for (int i = 0; i < 4; ++i) {
        const int d = hex_digit(s_[pos_ + static_cast<std::size_t>(i)]);
        if (d < 0) return false;
        v = v << 4 | static_cast<char32_t>(d);
      }
      pos_ += 4;
      return true;
    };
    char32_t u = 0;
    if (!four(u)) return false;
    if (u >= 0xDC00 && u <= 0xDFFF) return false;  // a lone low surrogate
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (s_.substr(pos_, 2) != "\\u") return false;
      pos_ += 2;
      char32_t lo = 0;
      if (!four(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
    }
    if (out) utf8::append(*out, u);  // always a scalar value here
  }
  if (check_utf8 && out && !utf8::is_valid(*out)) return false;
  return true;
}

bool Reader::string(std::string& out) {
  ws();
  return raw_string(&out, true);
}

bool Reader::number(std::string_view* text) {
  const std::size_t start = pos_;
  if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
  if (pos_ >= s_.size()) return false;
  if (s_[pos_] == '0') {
    ++pos_;
  } else if (s_[pos_] >= '1' && s_[pos_] <= '9') {
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
  } else {
    return false;
  }
  if (pos_ < s_.size() && s_[pos_] == '.') {
    ++pos_;
    const std::size_t d = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    if (pos_ == d) return false;
  }
  if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
    const std::size_t d = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    if (pos_ == d) return false;
  }
  if (text) *text = s_.substr(start, pos_ - start);
  return true;
}

bool Reader::u64(std::uint64_t& out) {
  ws();
  std::string_view t;
  if (!number(&t)) return false;
  if (t.empty() || t[0] == '-') return false;
  if (t.size() > 1 && t[0] == '0') return false;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool Reader::flag(bool& out) {
  ws();
  if (literal("true")) {
    out = true;
    return true;
  }
  if (literal("false")) {
    out = false;
    return true;
  }
  return false;
}

bool Reader::skip() {
  // An explicit stack of open containers, one bit each (true: object), so
  // that a deeply nested skipped value costs no call stack.
  std::vector<bool> open;
  // Whether the value about to be read is an object's key position.
  for (;;) {
    ws();
    if (pos_ >= s_.size()) return false;
    const char c = s_[pos_];
    bool value_done = false;
    if (c == '{' || c == '[') {
      ++pos_;
      ws();
      const char close = c == '{' ? '}' : ']';
      if (pos_ < s_.size() && s_[pos_] == close) {
        ++pos_;
        value_done = true;
      } else {
        open.push_back(c == '{');
        if (c == '{') {
          if (!raw_string(nullptr, false)) return false;
          ws();
          if (pos_ >= s_.size() || s_[pos_] != ':') return false;
          ++pos_;
        }
        continue;
      }
    } else if (c == '"') {
      if (!raw_string(nullptr, false)) return false;
      value_done = true;
    } else if (c == 't') {
      if (!literal("true")) return false;
      value_done = true;
    } else if (c == 'f') {
      if (!literal("false")) return false;
      value_done = true;
    } else if (c == 'n') {
      if (!literal("null")) return false;
      value_done = true;
    } else {
      if (!number(nullptr)) return false;
      value_done = true;
    }
    // After a complete value: close containers or move to the next member.
    while (value_done) {
      if (open.empty()) return true;
      ws();
      if (pos_ >= s_.size()) return false;
      const char n = s_[pos_];
      const bool obj = open.back();
      if (n == ',') {
        ++pos_;
        if (obj) {
          ws();
          if (!raw_string(nullptr, false)) return false;
          ws();
          if (pos_ >= s_.size() || s_[pos_] != ':') return false;
          ++pos_;
        }
        value_done = false;
      } else if (n == (obj ? '}' : ']')) {
        ++pos_;
        open.pop_back();
      } else {
        return false;
      }
    }
  }
}

struct Access {
  static bool value(Reader& r, Value& out) {
    const char c = r.peek();
    if (c == '{') {
      auto obj = std::make_shared<Value::Object>();
      if (!r.object([&](std::string_view key) {
            Value v;
            if (!value(r, v)) return false;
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
    std::string_view t;
    if (!r.number(&t)) return false;
    out.v = Value::Number{std::string(t)};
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
  if (r.ec != std::errc() || r.ptr != n->text.data() + n->text.size()) return std::nullopt;
  return out;
}

}  // namespace solvenby::monero_daemon_rpc::json
