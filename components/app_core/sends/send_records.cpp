// The send, staking and safety screens' pure arithmetic.
#include "app_core/sends/send_records.h"

#include <fmt/format.h>

#include <limits>

#include "common/amount.h"

namespace solvenby::app {

namespace {

// Fills the two payment previews and rounds waiting times, working on plain values without
// touching the wallet. Sums and products that could pass 64 bits are checked first, so a huge
// amount can't wrap round and show as a small one.
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

}  // namespace

SendPreview payment_preview(const PreparedPayment& p, std::string_view destination) {
  SendPreview v;
  v.address = std::string(destination);
  v.amount = amount::format_amount(p.amount);
  v.fee = amount::format_amount(p.fee);
  // Compares the fee with the room left above the amount, because adding first could already wrap.
  const bool sum_fits = p.fee <= kU64Max - p.amount;
  v.total = amount::format_amount(p.fee != 0 && sum_fits ? p.amount + p.fee : p.amount);
  v.lookalike_of = p.looks_like;
  std::uint64_t size = p.tx.encoded_size();
  if (size == 0) size = 1;
  // Rounds down: a fee of 1,000 over 300 bytes shows as 3.
  v.fee_per_byte = p.fee / size;
  v.coins_chosen = static_cast<std::uint32_t>(std::min(p.chosen_coins, kU32Max));
  v.new_recipient = p.first_payment;
  const std::uint64_t ten_fees = p.fee > kU64Max / 10 ? kU64Max : p.fee * 10;
  // Strictly less: with a fee of 50, an amount of 499 is flagged and 500 is not.
  v.high_fee = p.amount < ten_fees;
  v.cancels_dropped = p.dropped_replaced != 0;
  return v;
}

SendPreview waiting_preview(std::string_view destination, std::uint64_t units, bool choices_given,
                            std::uint64_t new_address_total) {
  SendPreview v;
  v.new_address_total = amount::format_amount(new_address_total);
  v.address = std::string(destination);
  v.amount = amount::format_amount(units);
  v.new_recipient = true;
  v.needs_wait = true;
  v.choices_dropped = choices_given;
  return v;
}

// Must keep the same thresholds as about_wait_text: 100,000 seconds give 97,200 here and "about 27
// hours" there.
std::uint64_t about_wait_seconds(std::uint64_t s) {
  if (s >= 172'800) return s / 86'400 * 86'400;
  if (s >= 7'200) return s / 3'600 * 3'600;
  return std::max<std::uint64_t>(s / 60, 1) * 60;
}

std::string about_wait_text(std::uint64_t s) {
  std::uint64_t n = 0;
  std::string_view unit;
  if (s >= 172'800) {
    n = s / 86'400;
    unit = "day";
  } else if (s >= 7'200) {
    n = s / 3'600;
    unit = "hour";
  } else {
    n = std::max<std::uint64_t>(s / 60, 1);
    unit = "minute";
  }
  return fmt::format("about {} {}{}", n, unit, n >= 2 ? "s" : "");
}

}  // namespace solvenby::app
