// The point-of-sale book "venpay.json" in the wallet folder: the sales, in
// the order they were added, as plain JSON {"sales": [...]}. Read strictly,
// element by element, so one bad sale drops only itself; kept are the sound
// sales whose id no earlier record carried, at most 50. A file that is too
// big or whose root does not read is set aside ("venpay.json.damaged-<unix
// time>") and the book starts empty. Written compact by replacing the file
// whole through "venpay.json.new-…", so a cut write never forgets sales
// whose addresses a later customer might be given.
//
// Callers hold the core's point-of-sale lock from a load to its save. Pure
// file I/O otherwise; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "contract/message.h"

namespace solvenby::app::venpay {

enum class PayCoin : std::uint8_t { Btc = 0, Ltc = 1 };

inline constexpr std::string_view kSalesFile = "venpay.json";
inline constexpr std::size_t kMaxSales = 50;
inline constexpr std::size_t kMaxFileSize = 65'536;
inline constexpr contract::FixedMessage kReadFailedSaid{"refusals.venpayReadFailed"};

struct Sale {
  std::uint64_t id = 0;
  PayCoin coin = PayCoin::Btc;
  std::uint32_t index = 0;  // the receive address's index, external chain
  std::string address;
  std::uint64_t cents = 0;        // the total in US cents
  std::uint64_t units = 0;        // the amount asked, base units
  std::uint64_t price_micro = 0;  // micro-dollars per whole coin used for units
  std::uint64_t created = 0;      // Unix seconds
  bool cancelled = false;
  std::uint32_t tip_at_start = 0;
  std::vector<std::uint64_t> retired;  // earlier amounts asked at this address
  bool operator==(const Sale&) const = default;

  // The fixed bounds and the one relation units = ceil(cents * 10^12 /
  // price_micro); coin, cancelled and tip_at_start are not looked at.
  bool is_valid() const;
};

// The sales read from the texts of the "sales" array's values, in order;
// a value that does not read as a sale (an object with its fields, or an
// array of them in order) is skipped.
std::vector<Sale> read_sales(const std::vector<std::string_view>& values);
// Removes every sale that fails is_valid and every sale whose id an earlier
// one carried, sound or not; the order of the others is kept.
void keep_valid(std::vector<Sale>& sales);

// The sales of `wallet_folder`'s book (empty without a file), or
// kReadFailedSaid when an existing file can't be read; nothing is moved then.
MessageOr<std::vector<Sale>> load_sales(const std::filesystem::path& wallet_folder);
// Replaces the book; "The sale could not be saved: " and the system's reason
// on a failure, the old file left in place.
MessageOr<void> save_sales(const std::vector<Sale>& sales, const std::filesystem::path& wallet_folder);

}  // namespace solvenby::app::venpay
