/*
 * Turns a SafetyError into the sentence shown to the user, chosen by its kind. The meaning of the
 * shared `amount` field depends on that kind: coin units, a point in time or millionths of a
 * dollar. A new kind that uses it therefore needs its own conversion here. `text` supplies the
 * detail for read and write failures.
 */
#include "wallet_core/safety/safety_error.h"

#include <fmt/core.h>

#include <limits>
#include <string_view>

#include "common/utc_calendar.h"

namespace solvenby {

std::string SafetyError::message() const {
  switch (kind) {
    case Kind::OverLimit:
      // The remainder is padded to eight digits so that small amounts keep their place: 5 units
      // print as 0.00000005, not 0.5.
      return fmt::format(
          "this would go over your sending limit; you can still send {}.{:08} in the next 24 hours",
          amount / 100'000'000, amount % 100'000'000);
    case Kind::NewAddressLargeSend:
      return "large payments to a new address wait 24 hours; schedule this payment instead";
    // The braces are needed: without them, later case labels would jump past the initialized
    // variables, which C++ does not allow.
    case Kind::Paused: {
      // `amount` is when the pause ends (as the chain counts time), or the
      // largest value while the wallet has not caught up since the reset.
      constexpr std::string_view kWhy =
          "sending is paused because the safety record was reset (this happens when these wallet files are "
          "opened on another computer or by another user account, or when the safety record is lost, "
          "damaged or an older copy)";
      // Must come before the conversion below, because the largest value is a marker and not a
      // time that can be printed as a date.
      if (amount == std::numeric_limits<std::uint64_t>::max())
        return fmt::format("{}; it starts again 24 hours after the wallet next catches up with the network", kWhy);
      const UtcDateTime t = utc_date_time(amount);
      return fmt::format("{}; it starts again at {:04}-{:02}-{:02} {:02}:{:02} UTC", kWhy, t.year, t.month, t.day,
                         t.hour, t.minute);
    }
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
      // Whole-number division drops the cents, so the figure never overstates what is left:
      // 12,999,999 shows as $12, and anything under 1,000,000 as $0.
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
  // Reached only if `kind` holds a value that no case matches; it keeps every path returning a
  // string.
  return "could not read or write the safety settings: " + text;
}

}  // namespace solvenby

namespace solvenby::safety {

// The wording comes from the error's own category and can differ between platforms, so it is for
// display and not for comparing. A code of zero is not singled out; callers need to know
// beforehand that something failed.
std::string io_error_text(const std::error_code& error) {
  return error.message();
}

}  // namespace solvenby::safety
