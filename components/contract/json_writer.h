// The one JSON writer of the app's files, records, command replies and
// request bodies.
//
// Two layouts. Pretty (the settings files): every member or element on its
// own line, indented by two blanks per nesting level, ": " after a key,
// "{}" and "[]" for empty containers, and no line feed after the last
// closing bracket. Compact (records, histories, request bodies): the same
// tokens without any white space.
//
// A record writes itself with `void serialize(json::Writer&) const`, its
// fields in declared order:
//
//   w.begin_object().field("mode", mode).field("nodes", nodes).end_object();
//
// value() writes, by the type of its argument:
//   bool                        true / false
//   integers                    decimal digits (unsigned: no sign)
//   text                        a JSON string: ", \ and the control
//                               characters escaped (\b \f \n \r \t, others
//                               \u00xx), everything else as it is, except
//                               that each malformed UTF-8 byte is written
//                               as U+FFFD, so the text is always UTF-8
//   float                       the shortest decimal text that reads back
//                               as the same 32-bit float, a whole value
//                               with ".0" (45.0); null when not finite
//   std::filesystem::path       its text as a string; a path that is not
//                               valid UTF-8 fails the whole write
//   std::optional<T>            null when empty, else the value
//   a choice (see choice.h)     its name as a string
//   byte arrays and lists,      an array in order (bytes as decimal
//   sets, deques                numbers 0-255, never hex)
//   std::pair / std::tuple      an array of the parts
//   maps with text keys         an object in the map's (ascending) order
//   records                     their serialize()
// A choice with data is written with choice(name, data): {"name":data}.
// raw() puts already formed JSON text in place unchanged.
//
// Use: the calls must form one well-formed value (keys only directly inside
// an object, each followed by exactly one value); this is the caller's
// contract and is not checked. The first failure is kept and reported by
// finish(); later calls still append but the text is thrown away.
// One Writer per thread; it holds no other state.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "contract/choice_names.h"
#include "common/result.h"

namespace solvenby::json {

enum class Layout : std::uint8_t { Pretty, Compact };

struct WriteError {
  std::string text;
  bool operator==(const WriteError&) const = default;
};

inline constexpr std::string_view kInvalidPathText = "path contains invalid UTF-8 characters";

// Appends `text` as a JSON string (with its quotation marks) to `out`,
// malformed UTF-8 bytes as U+FFFD.
void append_string(std::string& out, std::string_view text);

class Writer;

template <class T>
concept Serializable = requires(const T& v, Writer& w) {
  v.serialize(w);
};

class Writer {
 public:
  // The text starts with room for `room` bytes and grows as it must; a
  // writer of secrets gives room for all it writes, so that no buffer left
  // behind by growing holds a part of it.
  explicit Writer(Layout layout, std::size_t room = 128) : layout_(layout) { out_.reserve(room); }

  Writer& begin_object() { return open('{'); }
  Writer& end_object() { return close('}'); }
  Writer& begin_array() { return open('['); }
  Writer& end_array() { return close(']'); }
  // A member's key; the next value written is its value.
  Writer& key(std::string_view k);
  // key(k) then value(v).
  template <class T>
  Writer& field(std::string_view k, const T& v) {
    key(k);
    return value(v);
  }

  Writer& null();
  Writer& boolean(bool b);
  Writer& unsigned_integer(std::uint64_t n);
  Writer& signed_integer(std::int64_t n);
  Writer& string(std::string_view s);
  // A 32-bit float: shortest text, ".0" on a whole value; null when it is
  // infinite or not a number.
  Writer& float32(float f);
  Writer& path(const std::filesystem::path& p);
  // JSON text that is already well formed, as it is.
  Writer& raw(std::string_view json);
  // A choice that carries data: an object with one member.
  template <class T>
  Writer& choice(std::string_view name, const T& data) {
    begin_object();
    field(name, data);
    return end_object();
  }

  template <class T>
  Writer& value(const T& v);

  // The text written, or the first failure.
  Result<std::string, WriteError> finish() &&;

 private:
  struct Level {
    std::size_t count = 0;
  };
  Writer& open(char bracket);
  Writer& close(char bracket);
  // Before a value: the separator and, in an array, the line break.
  void before_value();
  void newline();

  Layout layout_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
  std::optional<WriteError> error_;
};

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsTupleLike : std::false_type {};
template <class A, class B>
struct IsTupleLike<std::pair<A, B>> : std::true_type {};
template <class... Ts>
struct IsTupleLike<std::tuple<Ts...>> : std::true_type {};

template <class T>
concept TextKeyedMap = std::ranges::range<T> && requires {
  typename T::key_type;
  typename T::mapped_type;
} && std::convertible_to<const typename T::key_type&, std::string_view>;
}  // namespace detail

template <class T>
Writer& Writer::value(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return boolean(v);
  } else if constexpr (std::is_same_v<T, float>) {
    return float32(v);
  } else if constexpr (Choice<T>) {
    return string(choice_name(v));
  } else if constexpr (std::unsigned_integral<T>) {
    return unsigned_integer(v);
  } else if constexpr (std::signed_integral<T>) {
    return signed_integer(v);
  } else if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
    return null();
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    return path(v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return string(v);
  } else if constexpr (detail::IsOptional<T>::value) {
    return v ? value(*v) : null();
  } else if constexpr (Serializable<T>) {
    v.serialize(*this);
    return *this;
  } else if constexpr (detail::IsTupleLike<T>::value) {
    begin_array();
    std::apply([this](const auto&... part) { (this->value(part), ...); }, v);
    return end_array();
  } else if constexpr (detail::TextKeyedMap<T>) {
    begin_object();
    for (const auto& [k, m] : v) field(k, m);
    return end_object();
  } else if constexpr (std::ranges::range<T>) {
    begin_array();
    for (const auto& e : v) value(e);
    return end_array();
  } else {
    static_assert(sizeof(T) == 0, "no JSON encoding for this type");
  }
}

// The value `v` as one whole text in `layout`.
template <class T>
Result<std::string, WriteError> write(const T& v, Layout layout) {
  Writer w(layout);
  w.value(v);
  return std::move(w).finish();
}
template <class T>
Result<std::string, WriteError> pretty(const T& v) {
  return write(v, Layout::Pretty);
}
template <class T>
Result<std::string, WriteError> compact(const T& v) {
  return write(v, Layout::Compact);
}

}  // namespace solvenby::json
