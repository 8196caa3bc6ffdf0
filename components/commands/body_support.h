// What the command bodies share: the parameter macro and the reply writers
// of records.
#pragma once

#include <concepts>
#include <type_traits>
#include <utility>

#include "commands/command_bodies.h"
#include "commands/command_frame.h"
#include "commands/dispatcher.h"
#include "commands/record_bindings.h"

namespace solvenby::commands {

// Reads one parameter into `var`, or replies with the reader's reason.
#define TRY_PARAM(var, expr)                                      \
  auto var##_read = (expr);                                       \
  if (!var##_read) return ::solvenby::contract::Reply::failure(var##_read.error()); \
  auto var = std::move(*var##_read)

// The reply of a value that holds reply records (written by their
// generated writers), or of a result of one: its sentence unchanged (null
// for a result without a value).
template <class T>
contract::Reply reply_written(const T& value) {
  return reply_value(contract::AsReply<T>{value});
}
template <class T, class E>
  requires std::same_as<E, std::string> || std::same_as<E, contract::Message>
contract::Reply reply_written(const Result<T, E>& r) {
  if (!r) return contract::Reply::failure(r.error());
  if constexpr (std::is_void_v<T>) {
    return contract::Reply::success("null");
  } else {
    return reply_written(*r);
  }
}

}  // namespace solvenby::commands
