// The finality mark kept inside the safety state's JSON members.
#include "wallet_core/stake/finality_mark.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace solvenby {
namespace {

constexpr const char* kKey = "finality_mark";

WalletError bad_mark() {
  return WalletError::damaged("the safety state's finality mark is damaged");
}

Result<std::uint64_t, WalletError> epoch_of(const nlohmann::json& v) {
  if (!v.is_number_unsigned()) return fail(bad_mark());
  return v.get<std::uint64_t>();
}

Result<nlohmann::json, WalletError> members_of(const SafetyState& state) {
  auto j =
      nlohmann::json::parse(state.unknown_members.empty() ? std::string_view("{}")
                                                          : std::string_view(state.unknown_members),
                            nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return fail(WalletError::damaged("the safety state's members are damaged"));
  return j;
}

}  // namespace

Result<std::optional<FinalityMark>, WalletError> SafetyStateMark::load() {
  const SafetyState state = SOLVENBY_TRY(w_.safety().state());
  const nlohmann::json members = SOLVENBY_TRY(members_of(state));
  auto it = members.find(kKey);
  if (it == members.end() || it->is_null()) return std::optional<FinalityMark>{};
  FinalityMark m;
  if (it->is_object()) {
    if (it->size() != 2 || !it->contains("target") || !it->contains("source"))
      return fail(bad_mark());
    m.target = SOLVENBY_TRY(epoch_of((*it)["target"]));
    m.source = SOLVENBY_TRY(epoch_of((*it)["source"]));
  } else if (it->is_array() && it->size() == 2) {
    m.target = SOLVENBY_TRY(epoch_of((*it)[0]));
    m.source = SOLVENBY_TRY(epoch_of((*it)[1]));
  } else {
    return fail(bad_mark());
  }
  return std::optional<FinalityMark>{m};
}

Result<void, WalletError> SafetyStateMark::save(const FinalityMark& mark) {
  SafetyState state = SOLVENBY_TRY(w_.safety().state());
  nlohmann::json members = SOLVENBY_TRY(members_of(state));
  members[kKey] = nlohmann::json{{"source", mark.source}, {"target", mark.target}};
  state.unknown_members = members.dump();
  return w_.safety().save(std::move(state));
}

namespace wallet {

Result<void, WalletError> raise_finality_mark(FinalityMarkStore& marks, std::uint64_t target,
                                              std::uint64_t source) {
  const auto old = SOLVENBY_TRY(marks.load());
  FinalityMark next{target, source};
  if (old) next = FinalityMark{std::max(old->target, target), std::max(old->source, source)};
  if (old && *old == next) return {};
  return marks.save(next);
}

}  // namespace wallet
}  // namespace solvenby
