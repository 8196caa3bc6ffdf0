#include "wallet_core/safety/safety_error.h"

#include <fmt/core.h>

namespace solvenby {

std::string SafetyError::message() const {
  switch (kind) {
    case Kind::OverLimit:
      return fmt::format(
          "this would go over your sending limit; you can still send {}.{:08} in the next 24 hours",
          amount / 100'000'000, amount % 100'000'000);
    case Kind::NewAddressLargeSend:
      return "large payments to a new address wait 24 hours; schedule this payment instead";
    case Kind::Paused:
      return "sending is paused for 24 hours because the safety settings were reset";
    case Kind::ScheduledNotFound:
      return "that scheduled payment was not found";
    case Kind::ScheduledNotReady:
      return "that scheduled payment's 24-hour wait has not ended yet (the wallet must also be "
             "synced)";
    case Kind::NotSynced:
      return "the wallet has not synced yet; try again once it has";
    case Kind::FileDamaged:
      return "the safety settings file is damaged or was changed outside this wallet";
    case Kind::OverUsdLimit:
      return fmt::format(
          "this would go over your daily sending limit for other coins; about ${} can still be "
          "sent in the next 24 hours",
          amount / 1'000'000);
    case Kind::NoPrice:
      return "no price for this coin has loaded yet, so the sending limit can't be checked; check "
             "that price updates are on, then try again once prices load";
    case Kind::MoreThanScheduled:
      return "that is more than the scheduled payment; schedule the larger amount instead";
    case Kind::TooManySwapsToday:
      return "too many swaps were set up today; try again tomorrow";
    case Kind::TooManyOpenSwaps:
      return "too many swaps were set up that never went ahead, so a new one can't be set up "
             "safely; finish or end the open ones first";
    case Kind::Io:
      return "could not read or write the safety settings: " + text;
  }
  return "could not read or write the safety settings: " + text;
}

}  // namespace solvenby

namespace solvenby::safety {

std::string io_error_text(const std::error_code& error) {
  return error.message();
}

}  // namespace solvenby::safety
