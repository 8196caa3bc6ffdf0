// Choices (enumerations) in the app's JSON: written as their names.
//
// An enumeration becomes a choice by declaring, in its own namespace,
//
//   constexpr std::span<const std::string_view> choice_names(MyEnum);
//
// returning the exact names in the order of the enumerators, whose values
// must be 0, 1, 2, ... in that order. The writer (json_writer.h) writes such
// a value as a JSON string holding its name; the argument reader
// (arguments.h) reads it from a name.
#pragma once

#include <concepts>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

namespace solvenby::json {

template <class E>
concept Choice = std::is_enum_v<E> && requires(E e) {
  { choice_names(e) } -> std::convertible_to<std::span<const std::string_view>>;
};

// The name of `e`; empty for a value outside the enumeration.
template <Choice E>
constexpr std::string_view choice_name(E e) {
  const std::span<const std::string_view> names = choice_names(e);
  const auto i = static_cast<std::size_t>(e);
  return i < names.size() ? names[i] : std::string_view{};
}

}  // namespace solvenby::json
