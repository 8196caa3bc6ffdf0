// The wallet's own addresses, contacts and signed messages. Addresses are
// compared by the lock they decode to, never as text, so an address typed in
// capitals is the same address; stake ids stay texts.
#include <utility>

#include "app_core/addresses/addresses.h"

#include "app_core/text/error_text.h"
#include "app_core/text/qr.h"
#include "app_core/text/signing_text.h"
#include "btc/address/address_checks.h"
#include "common/unicode_props.h"
#include "consensus/primitives/address.h"
#include "wallet_core/labels/address_book.h"
#include "wallet_core/labels/receive_addresses.h"
#include "wallet_core/message/signed_message.h"

namespace solvenby::app {

namespace {

// The test compares plain characters, so the locale has no say and a negative char does no harm. A
// vertical tab is not in the set and stays in the text.
bool ascii_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// The result is a view into the caller's text and lives only as long as that text does. " ab\n"
// gives "ab"; a text of white space alone gives an empty view.
std::string_view trim_ascii(std::string_view t) {
  while (!t.empty() && ascii_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && ascii_space(t.back())) t.remove_suffix(1);
  return t;
}

// The symbol is rendered first, while `address` still holds its text; only then are both moved
// into the record. A rendering error takes the place of the whole record, so the caller sees no
// address in that case.
MessageOr<ReceiveAddress> with_qr(std::string address) {
  auto symbol = qr::render(address);
  if (!symbol) return fail(contract::Message(std::move(symbol).error()));
  return ReceiveAddress{std::move(address), std::move(*symbol)};
}

}  // namespace

Addresses::Addresses(AppContext& context, WalletSession& session, const Activity& activity)
    : context_(context), session_(session), activity_(activity) {}

MessageOr<ReceiveAddress> Addresses::new_address(std::string_view label) {
  // The address leaves the lambda as a string of its own, so nothing refers to the Wallet once
  // with_open returns and the QR symbol can be rendered afterwards.
  std::string address =
      SOLVENBY_TRY(session_.with_open([&](Wallet& w) -> MessageOr<std::string> {
        auto a = receive::new_address(w, label);
        if (!a) return fail(wallet_error_text(std::move(a).error()));
        return std::move(*a);
      }));
  return with_qr(std::move(address));
}

MessageOr<std::vector<OwnAddressView>> Addresses::own_addresses() {
  return session_.with_open([](Wallet& w) -> MessageOr<std::vector<OwnAddressView>> {
    auto list = receive::own_addresses(w);
    if (!list) return fail(wallet_error_text(std::move(list).error()));
    std::vector<OwnAddressView> out;
    out.reserve(list->size());
    // The braces fill OwnAddressView by position. Swapping its two bools there would swap paid and
    // current here without a compile error.
    for (receive::OwnAddress& a : *list)
      out.push_back({std::move(a.address), std::move(a.label), a.paid, a.current});
    return out;
  });
}

// Searches the list own_addresses() gives, so an address the list leaves out is refused even if
// the wallet holds its key. The list is fetched before the text is judged, so a locked wallet
// answers with its own sentence even when the text is no address.
MessageOr<ReceiveAddress> Addresses::own_address_info(std::string_view address) {
  const std::string_view trimmed = unicode::trim_white_space(address);
  const std::vector<OwnAddressView> own = SOLVENBY_TRY(own_addresses());
  const auto lock = address::decode(context_.params().address_prefix, trimmed);
  // Text that does not decode skips the search and ends in the same refusal as a stranger's
  // address.
  if (lock) {
    for (const OwnAddressView& a : own) {
      const auto theirs = address::decode(context_.params().address_prefix, a.address);
      // Returns the listed text, not the typed one, so an address typed in capitals comes back as
      // the wallet writes it.
      if (theirs && *theirs == *lock) return with_qr(a.address);
    }
  }
  return fail(contract::Message(kNotOwnAddressSaid));
}

MessageOr<void> Addresses::set_address_label(std::string_view address,
                                                       std::string_view label) {
  // The address and label go to the wallet as they came, with no trimming here, and a wallet
  // refusal is turned into its sentence.
  return session_.with_open([&](Wallet& w) -> MessageOr<void> {
    auto r = address_book::set_address_label(w, address, label);
    if (!r) return fail(wallet_error_text(std::move(r).error()));
    return {};
  });
}

MessageOr<std::vector<AddressBookEntry>> Addresses::address_book() {
  return session_.with_open([](Wallet& w) -> MessageOr<std::vector<AddressBookEntry>> {
    auto list = address_book::list(w);
    if (!list) return fail(wallet_error_text(std::move(list).error()));
    std::vector<AddressBookEntry> out;
    // Both fields are strings filled by position, so their order must stay that of
    // AddressBookEntry. With no contacts the loop does not run and the result is an empty list,
    // not an error.
    for (address_book::Contact& c : *list) out.push_back({std::move(c.address), std::move(c.name)});
    return out;
  });
}

MessageOr<AddressBookEntry> Addresses::save_contact(std::string_view address,
                                                              std::string_view name) {
  return session_.with_open([&](Wallet& w) -> MessageOr<AddressBookEntry> {
    auto c = address_book::save_contact(w, address, name);
    if (!c) return fail(wallet_error_text(std::move(c).error()));
    // The entry is built from what the wallet gave back, not from the arguments, so the caller
    // sees the address and name in the form the wallet returned them.
    return AddressBookEntry{std::move(c->address), std::move(c->name)};
  });
}

MessageOr<void> Addresses::remove_contact(std::string_view address) {
  return session_.with_open([&](Wallet& w) -> MessageOr<void> {
    auto r = address_book::remove_contact(w, address);
    if (!r) return fail(wallet_error_text(std::move(r).error()));
    return {};
  });
}

namespace {

// An address refused with `problem`, its English and its phrase apart as
// the page reads them.
AddressCheck checked_as(const contract::Message& problem) {
  // Both fields come from one Message, so the English sentence and the phrase can't tell different
  // things.
  return AddressCheck{false, problem.english(), problem.phrase()};
}

// What a Bitcoin or Litecoin address (of any of their networks) pasted for
// an SLVB payment is, with its phrase; nothing for any other text.
std::optional<AddressCheck> other_coin_address(std::string_view text) {
  using btc::BtcAddressError;
  const auto other = [](std::string_view coin) {
    return checked_as(contract::Message::of("refusals.addressOtherCoin", {coin}));
  };
  // Parsing for Bitcoin's main network tells the other coins apart through its error. A "tb1..."
  // address fails as OtherNetwork, which still means Bitcoin, while "ltc1..." fails as Litecoin.
  auto parsed = btc::btc_address::parse(text, btc::BtcNetwork::Bitcoin);
  // error() may only be read when the parse failed; testing `parsed` first makes sure of that.
  if (parsed || parsed.error().kind == BtcAddressError::Kind::OtherNetwork) return other("Bitcoin");
  if (parsed.error().kind == BtcAddressError::Kind::Litecoin) return other("Litecoin");
  return std::nullopt;
}

}  // namespace

// The wallet's own decoder goes first, so text it accepts is never tried as another coin's
// address.
AddressCheck Addresses::check_address(std::string_view address) const {
  const std::string_view text = unicode::trim_white_space(address);
  auto lock = address::decode(context_.params().address_prefix, text);
  if (!lock) {
    // Asked before the decoder's sentence is used, since the decoder's error would not name the
    // coin.
    if (auto other = other_coin_address(text)) return std::move(*other);
    return checked_as(address_error_message(lock.error()));
  }
  return AddressCheck{true, std::nullopt, std::nullopt};
}

// Works in three steps: the wallet checks the request, the user is asked, and the wallet is opened
// again to sign. The views are read again after the dialog, so the caller's texts must stay alive
// until this returns.
MessageOr<std::string> Addresses::sign_message(Approver& approver,
                                                         std::string_view address,
                                                         std::string_view message) {
  // A request the wallet refuses ends here, before any dialog appears. The Wallet reference must
  // not be kept for the last step, as the wallet can be locked in between.
  SOLVENBY_TRY(session_.with_open([&](Wallet& w) -> MessageOr<void> {
    auto r = signed_message::check_message_to_sign(w, address, message);
    if (!r) return fail(wallet_error_text(std::move(r).error()));
    return {};
  }));
  const std::string shown = signing_shown_text(message);
  // Trimmed for the dialog only; both wallet calls get `address` as it came.
  const std::string_view signer = trim_ascii(address);
  ApprovalRequest request;
  request.title_phrase = Phrase("desktop.sign.title");
  request.paragraphs = {Phrase("desktop.sign.with_address", {PhraseValue::of_address(std::string(signer))}),
                        Phrase("desktop.sign.words", {PhraseValue::of_text(shown)})};
  if (shown != message) request.paragraphs.emplace_back("desktop.sign.hidden_characters");
  request.paragraphs.emplace_back("desktop.sign.claim");
  request.button_phrase = Phrase("desktop.sign.button");
  // Works from the phrases, so it comes after the title, all paragraphs and the button are set.
  word_in_english(request);
  // Two outcomes stop here: an approval that could not be completed returns its own error, and a
  // plain refusal gives false, which becomes kNothingSignedSaid.
  const bool approved = SOLVENBY_TRY(context_.approval().run(approver, request));
  if (!approved) return fail(contract::Message(kNothingSignedSaid));
  // Opening the session afresh is what catches a wallet locked during the dialog. It signs
  // `message`, not `shown`, so the signature covers the hidden characters too.
  return session_.with_open([&](Wallet& w) -> MessageOr<std::string> {
    auto s = signed_message::sign_message(w, address, message);
    if (!s) return fail(wallet_error_text(std::move(s).error()));
    return std::move(*s);
  });
}

// A signature that doesn't match is a normal answer of false; the error is kept for an address
// that does not decode. The message is passed on untrimmed, because its white space is part of
// what was signed.
MessageOr<bool> Addresses::verify_message(std::string_view address,
                                                    std::string_view message,
                                                    std::string_view signature) const {
  auto lock = address::decode(context_.params().address_prefix, trim_ascii(address));
  if (!lock) return fail(contract::Message(kNotAnAddressSaid));
  return signed_message::verify(context_.params().magic, *lock, message, signature);
}

}  // namespace solvenby::app
