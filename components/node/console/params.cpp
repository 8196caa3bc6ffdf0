#include "node/console/params.h"

#include <fmt/format.h>

#include "common/hex.h"
#include "consensus/primitives/address.h"

namespace solvenby::rpc {
namespace {

const Json* at(Params params, std::size_t index) {
  return index < params.size() ? &params[index] : nullptr;
}

}  // namespace

ConsoleError must_be_string(std::size_t index, std::string_view name) {
  return param_error(fmt::format("parameter {} ({}) must be a string", index, name));
}

ConsoleError must_be_number(std::size_t index, std::string_view name) {
  return param_error(fmt::format("parameter {} ({}) must be a number", index, name));
}

Result<Hash256, ConsoleError> param_hash(Params params, std::string_view name) {
  const Json* v = at(params, 0);
  if (v == nullptr || !v->is_string()) return fail(must_be_string(0, name));
  const std::string& text = v->get_ref<const std::string&>();
  Hash256 out;
  if (text.size() != 64 || !hex::decode_into(text, out.bytes)) {
    return fail(param_error(fmt::format("parameter 0 ({}) must be 64 hex characters", name)));
  }
  return out;
}

Result<std::string, ConsoleError> param_string(Params params, std::string_view name) {
  const Json* v = at(params, 0);
  if (v == nullptr || !v->is_string()) return fail(must_be_string(0, name));
  return v->get<std::string>();
}

Result<std::uint64_t, ConsoleError> param_number(Params params, std::size_t index,
                                                 std::string_view name) {
  const Json* v = at(params, index);
  if (v != nullptr) {
    // The reader gives unsigned integers for digits without a sign; values
    // built in code may hold a non-negative signed integer.
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
      return static_cast<std::uint64_t>(v->get<std::int64_t>());
    }
  }
  return fail(must_be_number(index, name));
}

Result<Hash256, ConsoleError> param_address(std::string_view prefix, Params params,
                                            std::size_t index) {
  const Json* v = at(params, index);
  if (v == nullptr || !v->is_string()) return fail(must_be_string(index, "address"));
  auto payload = address::decode(prefix, v->get_ref<const std::string&>());
  if (!payload) return fail(param_error(payload.error().message()));
  return *payload;
}

Result<PowAlgo, ConsoleError> param_algorithm(const ConsoleNode& node, Params params) {
  const Json* v = at(params, 1);
  if (v == nullptr || v->is_null()) {
    return node.aux ? node.aux->lane : PowAlgo::sha256d;
  }
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    if (s == "sha256d") return PowAlgo::sha256d;
    if (s == "scrypt") return PowAlgo::scrypt;
  }
  return fail(param_error("parameter 1 (algorithm) must be \"sha256d\" or \"scrypt\""));
}

}  // namespace solvenby::rpc
