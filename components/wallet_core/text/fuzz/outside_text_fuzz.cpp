// Texts from outside of any bytes: the cleaning and judging never crash, and
// cleaning is idempotent; a payment link that reads builds back to a link
// that reads the same; announcements are refused or accepted without
// crashing.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/fuzz_check.h"
#include "consensus/primitives/address.h"
#include "wallet_core/records/announcement.h"
#include "wallet_core/records/payment_link.h"
#include "wallet_core/text/text_safety.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace solvenby;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string cleaned = link::clean_text(text);
  FUZZ_CHECK(link::clean_text(cleaned) == cleaned);
  (void)scam::suspicious_reason(text);
  (void)scam::note_warning(cleaned);
  (void)scam::check_announcement_text(text);
  (void)family::file_name_safe(text);
  (void)message::normalize_text(text);

  if (auto read = link::parse_payment_link("tslvb", text)) {
    auto built = link::build_payment_link("tslvb", read->address, read->amount, read->note);
    FUZZ_CHECK(built);
    auto again = link::parse_payment_link("tslvb", *built);
    FUZZ_CHECK(again && *again == *read);
  }

  const Hash256 key{};
  // Nothing is signed by the all-zero key.
  FUZZ_CHECK(!announcement::verify(text, key, Network::testnet, 1'800'000'000));
  (void)announcement::read_wire(text);
  return 0;
}
