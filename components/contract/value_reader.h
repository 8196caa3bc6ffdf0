// Reading argument values out of a parsed request, by the contract's rules.
//
// read_value(v, out) reads one JSON value as the kind of `out` and gives the
// reason of reasons.h when it is not one:
//   bool                  true or false
//   std::string_view      a string; the view lives in the request's arena
//   std::string           a string, copied (for non-secret texts only)
//   u8 u16 u32 u64        a JSON integer (no fraction, no exponent) in the
//   i32 i64               type's range; an integer of any length outside
//                         it names its digits as sent ("-0" reads as 0)
//   float                 any JSON number that a 32-bit float holds (the
//                         nearest float; not used by commands' arguments)
//   std::optional<T>      null, or a T
//   std::vector<T>        an array whose every element is a T
//   a choice              a name, or an object whose single key is a name
//                         and whose value is null (choice_names.h)
//   a record              see read_record below
// Pure; the values read views into the document they came from.
#pragma once

#include <array>
#include <bitset>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/result.h"
#include "contract/choice_names.h"
#include "contract/json_document.h"
#include "contract/reasons.h"

namespace solvenby::contract {

using ReadStatus = Result<void, std::string>;

ReadStatus read_value(JsonValue v, bool& out);
ReadStatus read_value(JsonValue v, std::string_view& out);
ReadStatus read_value(JsonValue v, std::string& out);
ReadStatus read_value(JsonValue v, std::uint8_t& out);
ReadStatus read_value(JsonValue v, std::uint16_t& out);
ReadStatus read_value(JsonValue v, std::uint32_t& out);
ReadStatus read_value(JsonValue v, std::uint64_t& out);
ReadStatus read_value(JsonValue v, std::int32_t& out);
ReadStatus read_value(JsonValue v, std::int64_t& out);
ReadStatus read_value(JsonValue v, float& out);

// The index of the choice `v` names among `names`.
Result<std::size_t, std::string> read_choice(JsonValue v, std::span<const std::string_view> names);

template <json::Choice E>
ReadStatus read_value(JsonValue v, E& out) {
  const std::size_t i = SOLVENBY_TRY(read_choice(v, choice_names(E{})));
  out = static_cast<E>(i);
  return {};
}

// A record type is bound to the reader by a specialisation of
// RecordBinding whose static `fields()` gives its RecordFields (see
// read_record); the bindings live with the code that knows the type.
template <class R>
struct RecordBinding;

template <class R>
concept ContractRecord = requires { RecordBinding<R>::fields(); };

template <ContractRecord R>
ReadStatus read_value(JsonValue v, R& out);

template <class T>
ReadStatus read_value(JsonValue v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T t{};
  SOLVENBY_TRY(read_value(v, t));
  out = std::move(t);
  return {};
}

template <class T>
ReadStatus read_value(JsonValue v, std::vector<T>& out) {
  if (v.kind() != JsonKind::Array) return fail(invalid_type(v, "a sequence"));
  out.clear();
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    T t{};
    SOLVENBY_TRY(read_value(v.element(i), t));
    out.push_back(std::move(t));
  }
  return {};
}

// ---- records ----------------------------------------------------------------

// One field of record R: its key, whether it must be given, and how its
// value is read into the record.
template <class R>
struct RecordField {
  std::string_view name;
  bool required;
  ReadStatus (*read)(JsonValue, R&);
};

namespace detail {
template <auto Member>
struct MemberOf;
template <class C, class M, M C::*Member>
struct MemberOf<Member> {
  using Class = C;
  static ReadStatus read(JsonValue v, C& r) { return read_value(v, r.*Member); }
};
}  // namespace detail

enum class Given : std::uint8_t { Required, Defaulted };

// The field of the member `Member`, under the key `name`.
template <auto Member>
constexpr RecordField<typename detail::MemberOf<Member>::Class> field(std::string_view name,
                                                                      Given given) {
  return {name, given == Given::Required, &detail::MemberOf<Member>::read};
}

// The fields of record R, its name as the reasons show it ("Preferences").
template <class R, std::size_t N>
struct RecordFields {
  std::string_view name;
  std::array<RecordField<R>, N> fields;
};

// Reads a record from a JSON object (keys visited in ascending byte order,
// unknown keys skipped unseen, the first refused value ending the read; at
// the end a required field not met gives "missing field", the first in
// field order) or from a JSON array of the field values in field order
// (too long: "invalid length {n}, expected fewer elements in array"; ending
// before a required field: "invalid length {n}, expected struct {R} with
// {k} elements"). Fields not given keep their value in `out`, which the
// caller starts at the defaults. Any other value: "invalid type: {found},
// expected struct {R}".
template <class R, std::size_t N>
ReadStatus read_record(JsonValue v, const RecordFields<R, N>& spec, R& out) {
  static_assert(N <= 64);
  if (v.kind() == JsonKind::Object) {
    std::bitset<N> met;
    for (std::size_t m = 0; m < v.size(); ++m) {
      const std::string_view key = v.key(m);
      for (std::size_t f = 0; f < N; ++f) {
        if (spec.fields[f].name != key) continue;
        SOLVENBY_TRY(spec.fields[f].read(v.member(m), out));
        met.set(f);
        break;
      }
    }
    for (std::size_t f = 0; f < N; ++f)
      if (spec.fields[f].required && !met.test(f))
        return fail(missing_field(spec.fields[f].name));
    return {};
  }
  if (v.kind() == JsonKind::Array) {
    const std::size_t n = v.size();
    if (n > N) return fail(invalid_length(n, "fewer elements in array"));
    for (std::size_t i = 0; i < n; ++i) SOLVENBY_TRY(spec.fields[i].read(v.element(i), out));
    for (std::size_t f = n; f < N; ++f)
      if (spec.fields[f].required)
        return fail(invalid_length(n, "struct " + std::string(spec.name) + " with " +
                                          std::to_string(N) + " elements"));
    return {};
  }
  return fail(invalid_type(v, "struct " + std::string(spec.name)));
}

template <ContractRecord R>
ReadStatus read_value(JsonValue v, R& out) {
  R r{};
  SOLVENBY_TRY(read_record(v, RecordBinding<R>::fields(), r));
  out = std::move(r);
  return {};
}

}  // namespace solvenby::contract
