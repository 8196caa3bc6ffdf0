// Choices (contract/choice_names.h) read from a name by the wallet's record
// reader (field<&R::member> works as is).
#pragma once

#include <concepts>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

#include "common/json_reader.h"
#include "contract/choice_names.h"

namespace solvenby::json {

// The description a failed read of a choice's name uses.
inline constexpr std::string_view kChoiceText = "variant identifier";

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
