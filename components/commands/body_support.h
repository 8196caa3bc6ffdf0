// What the command bodies share: the parameter macro and the tables each
// group of bodies hands to command_bodies().
#pragma once

#include <span>
#include <string_view>
#include <utility>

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
// generated writers), or of a result of one: its sentence unchanged.
template <class T>
contract::Reply reply_written(const T& value) {
  return reply_value(contract::AsReply<T>{value});
}
template <class T>
contract::Reply reply_written(const Result<T, std::string>& r) {
  if (!r) return contract::Reply::failure(r.error());
  return reply_written(*r);
}

struct BuiltBody {
  std::string_view name;
  Body body;
};

// One table per group of bodies (each in its own file); command_bodies()
// puts them in name order and fails at start on a name that is not a
// command or is given twice.
std::span<const BuiltBody> shell_bodies();
std::span<const BuiltBody> wallet_bodies();
std::span<const BuiltBody> sends_bodies();
std::span<const BuiltBody> mining_bodies();
std::span<const BuiltBody> node_bodies();

}  // namespace solvenby::commands
