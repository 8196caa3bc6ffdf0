// Choices (enumerations) in the app's JSON: written as their names, read
// from a name.
//
// An enumeration becomes a choice by declaring, in its own namespace,
//
//   constexpr std::span<const std::string_view> choice_names(MyEnum);
//
// returning the exact names in the order of the enumerators, whose values
// must be 0, 1, 2, ... in that order. The writer (json_writer.h) then writes
// such a value as a JSON string holding its name, and read_value below reads
// it back for the wallet's record reader (field<&R::member> works as is).
#pragma once

#include <concepts>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

#include "wallet_core/json/json_reader.h"

namespace solvenby::json {

template <class E>
concept Choice = std::is_enum_v<E> && requires(E e) {
  { choice_names(e) } -> std::convertible_to<std::span<const std::string_view>>;
};

// The description a failed read of a choice's name uses.
inline constexpr std::string_view kChoiceText = "variant identifier";

// The name of `e`; empty for a value outside the enumeration.
template <Choice E>
constexpr std::string_view choice_name(E e) {
  const std::span<const std::string_view> names = choice_names(e);
  const auto i = static_cast<std::size_t>(e);
  return i < names.size() ? names[i] : std::string_view{};
}

// Reads a choice without data: a JSON string holding one of `names`, or an
// object with exactly one member whose key is one of `names` and whose value
// is null. Names compare byte for byte (after unescaping). Gives the index of
// the name. A value of another kind fails with the invalid-type failure
// expecting "variant identifier"; an unknown name with "unknown variant
// `<name>`, expected one of `a`, `b`"; a member value other than null, or a
// second member, likewise names "variant identifier".
Read<std::size_t> read_choice(Reader& r, std::span<const std::string_view> names);

template <Choice E>
Status read_value(Reader& r, E& out) {
  const std::size_t i = SOLVENBY_TRY(read_choice(r, choice_names(E{})));
  out = static_cast<E>(i);
  return {};
}

}  // namespace solvenby::json
