// Addresses::scan_qr and its turn: what a QR code in a picture asks the wallet to do.
#include "app_core/addresses/addresses.h"

#include "app_core/text/qr_picture.h"
#include "common/unicode_props.h"
#include "consensus/primitives/address.h"
#include "wallet_core/records/payment_link.h"

namespace solvenby::app {

namespace {

// Only `text` is lowered, so `start` must be given in lower case; a capital in it would never
// match. "SOLVENBY:CHAT" matches "solvenby:chat".
bool starts_with_ignoring_case(std::string_view text, std::string_view start) {
  if (text.size() < start.size()) return false;
  for (std::size_t i = 0; i < start.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != start[i]) return false;
  }
  return true;
}

}  // namespace

// exchange reads and sets the flag in one step, so of two callers at once just one sees false. The
// loser gets no ScanTurn, whose destructor would otherwise clear the winner's flag.
std::optional<Addresses::ScanTurn> Addresses::begin_scan() {
  if (scanning_.exchange(true)) return std::nullopt;
  return std::optional<ScanTurn>(std::in_place, scanning_);
}

MessageOr<std::optional<PaymentLinkInfo>> Addresses::scan_qr(std::uint64_t width,
                                                                       std::uint64_t height,
                                                                       ByteView pixels) {
  using Info = std::optional<PaymentLinkInfo>;
  // Held until the function returns, so each way out, refusals included, frees the turn.
  const std::optional<ScanTurn> turn = begin_scan();
  if (!turn) return Info();

  const std::optional<std::string> code = SOLVENBY_TRY(qr::read_picture(width, height, pixels));
  if (!code) return Info();
  const std::string_view text = unicode::trim_white_space(*code);

  // The prefix is 13 characters long. It is tested before the payment link check, so a chat invite
  // is refused here and never reaches the link reader.
  if (text.size() >= 13 && starts_with_ignoring_case(text, "solvenby:chat")) {
    return fail(contract::Message(kChatInviteSaid));
  }
  if (link::is_payment_link(text)) {
    auto info = activity_.read_payment_link(text);
    if (!info) return fail(std::move(info).error());
    return Info(std::move(*info));
  }

  // An address; QR codes often carry them in capitals.
  std::string address(text);
  // One lower-case letter is enough to leave the text alone: "ABC1" becomes "abc1", but "Abc1"
  // reaches the decoder as it is. Lowering mixed case would hide a mistake from the decoder.
  const bool has_lower = address.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
  if (!has_lower) {
    for (char& c : address) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  auto payload = address::decode(context_.params().address_prefix, address);
  if (!payload) {
    // A wrong network gets its own sentence; every other decoding error becomes the general
    // refusal.
    if (payload.error().kind == AddressError::Kind::WrongNetwork) {
      return fail(contract::Message(kOtherNetworkQrSaid));
    }
    return fail(contract::Message(kNotOursQrSaid));
  }
  // Encoding the decoded payload again gives the address in the encoder's spelling rather than the
  // picture's.
  auto canonical = address::encode(context_.params().address_prefix, *payload);
  if (!canonical) return fail(contract::Message(canonical.error().message()));
  // Only the address is set; the other fields keep their defaults.
  PaymentLinkInfo info;
  info.address = std::move(*canonical);
  return Info(std::move(info));
}

}  // namespace solvenby::app
