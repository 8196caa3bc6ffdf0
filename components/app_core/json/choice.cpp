/*
 * Accepts a bare string or a one-member object and turns the name into an index into the caller's
 * list, with both shapes sharing one lookup so that an unknown name fails alike, at the name's own
 * position.
 */
#include "app_core/json/choice.h"

#include <fmt/format.h>

#include <string>

namespace solvenby::json {
namespace {

Read<std::size_t> find_name(Reader& r, std::size_t at, const std::string& name,
                            std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i)
    list += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
  return fail(r.error_at(at, fmt::format("unknown variant `{}`, expected one of {}", name, list)));
}

}  // namespace

Read<std::size_t> read_choice(Reader& r, std::span<const std::string_view> names) {
  const std::optional<char> c = r.peek();
  if (c == '"') {
    // Taken before the read, which moves the position past the string, so that an unknown name is
    // reported where it starts.
    const std::size_t at = r.pos();
    std::string name;
    SOLVENBY_TRY(r.read_string(name));
    return find_name(r, at, name, names);
  }
  if (c != '{') return fail(r.type_error(kChoiceText));
  SOLVENBY_TRY(r.begin(kChoiceText));
  std::string name;
  const bool any = SOLVENBY_TRY(r.next_key(true, name));
  if (!any)
    return fail(r.error_at(r.pos() - 1, fmt::format("invalid length 0, expected {}", kChoiceText)));
  const std::size_t i = SOLVENBY_TRY(find_name(r, r.key_pos(), name, names));
  SOLVENBY_TRY(r.colon());
  const bool null = SOLVENBY_TRY(r.take_null());
  if (!null) return fail(r.type_error(kChoiceText));
  std::string extra;
  // The second key is not looked up, so a repeated name such as {"full":null,"full":null} fails
  // here as well.
  const bool more = SOLVENBY_TRY(r.next_key(false, extra));
  if (more)
    return fail(r.error_at(r.key_pos(), fmt::format("invalid length 2, expected {}", kChoiceText)));
  r.leave();
  return i;
}

}  // namespace solvenby::json
