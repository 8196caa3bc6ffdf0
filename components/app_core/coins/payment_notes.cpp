#include "app_core/coins/payment_notes.h"

#include <variant>

namespace solvenby::app {

namespace {
constexpr std::uint64_t kPriceOutOfDateSeconds = 3'600;
}  // namespace

std::optional<std::string> usd_limit_price_note(const safety::PriceReading& price) {
  if (price.age > kPriceOutOfDateSeconds)
    return "Prices are out of date, so your daily limit counts at a safer rate until they update.";
  if (price.disputed)
    return "Price sources disagree, so your daily limit counts at a safer rate until they agree.";
  if (price.young)
    return "This wallet has only just started tracking this coin's price, so your daily limit "
           "counts at a safer rate for its first 3 days.";
  return std::nullopt;
}

std::string spend_error_text(const WalletError& error,
                             const std::optional<std::string>& price_note) {
  std::string text = error.message();
  const auto* safety = std::get_if<SafetyError>(&error.wrapped);
  if (safety != nullptr && safety->kind == SafetyError::Kind::OverUsdLimit && price_note)
    text += " " + *price_note;
  return text;
}

}  // namespace solvenby::app
