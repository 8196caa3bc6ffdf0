// ETH and USDC payments and their replacements: prepare, confirm, cancel,
// schedule, the scheduled list and the payments on their way.
//
// Locks, in the core's order: the session's wallet lock, the Bitcoin and
// Litecoin slots (only to list the open coin wallets, whose sends count
// under the dollar limit), then the state lock. The servers are asked and
// the user is asked with no lock held; what was copied before is compared
// with what is taken after.
#include "app_core/coins/eth/eth_sends.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app_core/coins/btc_ltc/twin_wallets.h"
#include "app_core/coins/payment_notes.h"
#include "app_core/context/coin_slots.h"
#include "app_core/text/error_text.h"
#include "app_core/text/small_checks.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "common/hex.h"
#include "common/unicode_props.h"
#include "eth/address.h"
#include "eth/sending.h"
#include "wallet_core/records/eth_amount.h"
#include "wallet_core/spend/coin_history.h"
#include "wallet_core/spend/safety_operations.h"
#include "contract/message.h"

namespace solvenby::app {

namespace {

namespace ethc = ::solvenby::eth;
using ethc::EthAsset;
using ethc::EthSpeed;

// Answered both when nothing was prepared and when the prepared payment went away while the user
// was being asked, since confirm_send looks for it twice.
constexpr contract::FixedMessage kNothingToConfirm{"refusals.ethNothingToConfirm"};
constexpr contract::FixedMessage kNoReplacement{"refusals.noReplacementToConfirm"};
constexpr contract::FixedMessage kNotApprovedSaid{"refusals.sendNotApproved"};
// What was approved and what is about to be signed differ, because another payment was prepared
// during the approval. The one taken is given back, so the user has to prepare again.
constexpr contract::FixedMessage kNotShownSaid{"refusals.notWhatWasShown"};

// The address check's refusal, each kind with its phrase.
contract::Message address_refusal(const ethc::EthAddressError& e) {
  using K = ethc::EthAddressError::Kind;
  // The general phrase stands unless a kind below has its own, so a kind added later without a
  // case still gives a usable refusal.
  std::string_view key = "refusals.ethAddressInvalid";
  switch (e.kind) {
    case K::SlvbAddress: key = "refusals.ethAddressSlvb"; break;
    case K::BitcoinLike: key = "refusals.ethAddressBitcoinLike"; break;
    case K::Solana: key = "refusals.ethAddressSolana"; break;
    case K::BadChecksum: key = "refusals.ethAddressChecksum"; break;
    case K::ZeroAddress: key = "refusals.ethAddressZero"; break;
    case K::Invalid: break;
  }
  return contract::Message::of(std::string(key));
}
constexpr contract::FixedMessage kNotWaiting{"refusals.paymentNotWaiting"};
// Also the answer for an id that exists but belongs to another coin's scheduled send, see
// prepare_scheduled_send.
constexpr contract::FixedMessage kScheduledGone{"refusals.scheduledNotWaiting"};
constexpr contract::FixedMessage kChooseKind{"refusals.chooseSpeedUpOrCancel"};
constexpr contract::FixedMessage kChooseAsset{"refusals.chooseEthOrUsdc"};
constexpr contract::FixedMessage kChooseSpeed{"refusals.chooseFeeSpeed"};
constexpr contract::FixedMessage kNotAPaymentId{"refusals.notAPaymentId"};
constexpr contract::FixedMessage kUsdcUnknown{"refusals.usdcSendableUnknown"};
constexpr contract::FixedMessage kNoUsdc{"refusals.usdcNoneToSend"};

// The cast to unsigned char matters: std::toupper is undefined for a negative char, which a byte
// of UTF-8 text can be.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// More than a label: usd_note looks the dollar price up by this name and the scheduled entries are
// matched by the same words, so the spelling must not change. The view points at a literal and can
// be kept.
std::string_view asset_name(EthAsset asset) { return asset == EthAsset::Eth ? "ETH" : "USDC"; }

// Ethereum's servers couldn't be reached for the send; `reason` as they
// gave it. The payment still waits.
contract::Message unreachable_to_send(const std::string& reason) {
  return contract::Message::of("refusals.unreachableToSend",
                               {"Ethereum", contract::Message(reason)});
}
// The gas the shown fee is counted with. A plain ETH transfer costs exactly 21'000; a token
// transfer varies, so USDC gets a ceiling and the fee shown for it is the most it can cost, not
// what it will.
std::uint64_t gas_limit(EthAsset asset) { return asset == EthAsset::Eth ? 21'000 : 100'000; }

// True for the one refusal that scheduling the payment can answer. prepare_send turns it into a
// preview with needs_wait instead of an error. Both the kind and the wrapped error are checked,
// since get_if gives null when another error type is wrapped.
bool must_wait(const WalletError& e) {
  const auto* s = std::get_if<SafetyError>(&e.wrapped);
  return e.kind == WalletError::Kind::Safety && s != nullptr && s->kind == SafetyError::Kind::NewAddressLargeSend;
}

// The hash of a waiting payment's first version: its id.
safety::Hash32 first_hash(const safety::EthPending& p) { return p.replaced.empty() ? p.hash : p.replaced.front(); }

// A failed read is a refusal, not "no contract": the wallet must not prepare a payment on a guess
// about the recipient. Whatever the servers report other than Plain counts as a contract. Asks the
// servers, so call it with no lock held.
MessageOr<bool> recipient_is_contract(const ethc::EthServerSet& set, const ethc::EthAddress& address) {
  auto code = ethc::rpc::get_code(set, address);
  if (!code) {
    const std::string reason = code.error().message();
    return fail(contract::Message::of("refusals.ethAddressUnchecked",
                                      {contract::Message(reason)}));
  }
  return code->kind != ethc::EthCodeKind::Kind::Plain;
}

// Asks the servers too, so callers read the fees before they enter with_wallets and carry the
// result in.
MessageOr<ethc::EthFees> fees_at(const ethc::EthServerSet& set, EthSpeed speed) {
  auto data = ethc::rpc::fee_data(set);
  if (!data) {
    const std::string reason = data.error().message();
    return fail(contract::Message::of("refusals.ethFeeUnread",
                                      {contract::Message(reason)}));
  }
  return ethc::fees_for_speed(*data, speed);
}

// The note on the price the dollar limit counts the asset at, if any.
std::optional<PaymentNote> usd_note(Wallet& w, EthAsset asset, std::uint64_t now) {
  // A missing snapshot or price just means no note. The note is an addition to the preview or
  // refusal and must not stop a payment by itself.
  auto snapshot = wallet::safety_snapshot(w);
  if (!snapshot) return std::nullopt;
  auto price = snapshot->usd_price(asset_name(asset), now);
  if (!price) return std::nullopt;
  return limit_and_counted_notes(limit_price_note(*price), counted_note(*price, asset_name(asset), std::nullopt));
}

std::string hash_text(const std::array<std::uint8_t, 32>& hash) { return eth_pay::hex_0x(hash); }

}  // namespace

// ---- Pure pieces ----

namespace eth_pay {

// Spaces around the word and its case don't matter: " usdc " is read as USDC. Anything else, empty
// text included, is refused rather than given a default.
MessageOr<EthAsset> parse_asset(std::string_view text) {
  const std::string word = upper_ascii(unicode::trim_white_space(text));
  if (word == "ETH") return EthAsset::Eth;
  if (word == "USDC") return EthAsset::Usdc;
  return fail(contract::Message(kChooseAsset));
}

// Gives the asset's smallest unit: millionths for USDC, wei for ETH. ETH is read with nine
// decimals, that is in whole gwei, and then scaled up: "1.5" becomes 1'500'000'000 gwei and then
// 1'500'000'000'000'000'000 wei.
MessageOr<amount::U128> parse_amount(EthAsset asset, std::string_view text) {
  if (asset == EthAsset::Usdc) {
    auto units = amount::parse_units(text, 6);
    if (!units) return fail(contract::FixedMessage{"refusals.usdcAmountNumber"});
    return *units;
  }
  auto gwei = amount::parse_units(text, 9);
  constexpr amount::U128 kGwei = 1'000'000'000;
  // The size is checked before the multiplication below, because unsigned arithmetic would wrap
  // round silently and turn a huge amount into a small one.
  if (!gwei || *gwei > ~amount::U128(0) / kGwei) return fail(kEthAmountSaid);
  return *gwei * kGwei;
}

// The most that can be sent once the payments on their way are taken off. USDC goes out whole, as
// its fee is paid in ETH; ETH has to leave the fee behind.
MessageOr<amount::U128> send_all_amount(
    EthAsset asset, const ::solvenby::eth::EthAccountState& account,
    std::span<const ::solvenby::eth::EthOutflow> outflows, amount::U128 max_fee_per_gas) {
  if (asset == EthAsset::Usdc) {
    const std::optional<std::uint64_t> usdc = account.spendable_usdc(outflows);
    // No value means the sendable USDC isn't known, which is told apart from a known zero: the two
    // get different refusals.
    if (!usdc) return fail(contract::Message(kUsdcUnknown));
    if (*usdc == 0) return fail(contract::Message(kNoUsdc));
    return amount::U128{*usdc};
  }
  constexpr amount::U128 kGwei = 1'000'000'000;
  const amount::U128 spendable = account.spendable_eth(outflows);
  // A fee too large for 128 bits is held at the maximum, so the comparison below finds nothing
  // left instead of working with a wrapped, small fee.
  const amount::U128 fee = max_fee_per_gas > ~amount::U128(0) / eth_fee::kEthTransferGas
                               ? ~amount::U128(0)
                               : max_fee_per_gas * eth_fee::kEthTransferGas;
  // Rounded down to whole gwei, the same step parse_amount uses. With 1'000'000'000'000'000'500
  // wei spendable and a fee of 630'000'000'000'000, the difference 999'370'000'000'000'500 becomes
  // 999'370'000'000'000'000. The comparison comes first because the unsigned subtraction would
  // wrap when the fee is the larger.
  const amount::U128 left = spendable > fee ? (spendable - fee) / kGwei * kGwei : 0;
  // Reached when the fee takes everything and also when less than one gwei would remain. The
  // refusal names both figures, so the user sees which is short.
  if (left == 0)
    return fail(contract::Message::of(
        "refusals.ethNothingLeftToSend",
        {contract::amount_part(eth_amount::wei_number(fee), "ETH"),
         contract::amount_part(eth_amount::wei_number(spendable), "ETH")}));
  return left;
}

MessageOr<EthSpeed> parse_speed(std::string_view text) {
  const std::string word = lower_ascii(unicode::trim_white_space(text));
  // An empty speed means Medium, so a caller that offers no choice can pass an empty text.
  if (word.empty() || word == "medium" || word == "normal") return EthSpeed::Medium;
  if (word == "low" || word == "slow") return EthSpeed::Low;
  if (word == "high" || word == "fast") return EthSpeed::High;
  return fail(contract::Message(kChooseSpeed));
}

MessageOr<safety::Hash32> parse_payment_id(std::string_view text) {
  const std::string_view t = unicode::trim_white_space(text);
  const auto refuse = [] { return fail(contract::Message(kNotAPaymentId)); };
  // 66 is "0x" and two digits for each of 32 bytes. The prefix must be a small x, while the digits
  // may be in either case. The length test comes first, so the indexing here and in the loop stays
  // within the text.
  if (t.size() != 66 || t[0] != '0' || t[1] != 'x') return refuse();
  safety::Hash32 out{};
  // Gives -1 for anything that isn't a hex digit, so the result must be checked before it is
  // shifted into a byte.
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Byte i comes from characters 2 + 2i and 3 + 2i, so the last byte uses 64 and 65. The digits
  // "a5" give 10 and 5, and 10 << 4 | 5 is 165.
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = digit(t[2 + 2 * i]);
    const int lo = digit(t[3 + 2 * i]);
    if (hi < 0 || lo < 0) return refuse();
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

std::string hex_0x(const safety::Hash32& hash) { return "0x" + hex::encode(ByteView(hash.data(), hash.size())); }

// The value must be in the asset's smallest unit, as parse_amount gives it: 1'500'000 stands for
// 1.5 USDC, but for a tiny fraction of one ETH.
std::string asset_amount(EthAsset asset, amount::U128 value) {
  return amount::format_units(value, asset == EthAsset::Eth ? 18 : 6);
}

// The wording for the approval window; account_warning_note words the same conditions for the
// preview. A condition added to one belongs in the other, or the user is warned in one place and
// not the other. The account meant is the wallet's own, while no_checksum is about the address
// that was typed.
std::optional<Phrase> account_warning_phrase(bool no_checksum, const EthAccountKind& kind) {
  const bool delegated = kind.kind == EthAccountKind::Kind::Delegated;
  const bool contract = kind.kind == EthAccountKind::Kind::Contract;
  std::vector<PhraseValue> values;
  if (delegated) values.push_back(PhraseValue::of_address(kind.delegate.to_string()));
  // The combined cases are tested before the single ones, or a missing checksum would hide the
  // account's warning. Moving values is fine here and further down, as each use is followed by a
  // return.
  if (no_checksum && delegated) return Phrase("desktop.eth.warning.no_checksum_delegated", std::move(values));
  if (no_checksum && contract) return Phrase("desktop.eth.warning.no_checksum_contract");
  if (no_checksum) return Phrase("desktop.eth.warning.no_checksum");
  if (delegated) return Phrase("desktop.eth.warning.delegated", std::move(values));
  if (contract) return Phrase("desktop.eth.warning.contract");
  return std::nullopt;
}

std::optional<PaymentNote> account_warning_note(bool no_checksum, const EthAccountKind& kind) {
  std::optional<Phrase> account;
  if (kind.kind == EthAccountKind::Kind::Delegated)
    account = Phrase("coins.review.ethDelegated", {PhraseValue::of_address(kind.delegate.to_string())});
  else if (kind.kind == EthAccountKind::Kind::Contract)
    account = Phrase("coins.review.ethContract");
  // Nothing to warn of. Past this line at least one of the two is present, which the last return
  // relies on when it dereferences account.
  if (!no_checksum && !account) return std::nullopt;
  // One sentence after another, the checksum's first.
  if (no_checksum && account)
    return PaymentNote::of(Phrase("coins.line.sentences", {PhraseValue::of_phrase(Phrase("coins.review.ethNoChecksum")),
                                                         PhraseValue::of_phrase(*account)}));
  return PaymentNote::of(no_checksum ? Phrase("coins.review.ethNoChecksum") : std::move(*account));
}

// Decides whether the recipient is shown as new. A failed history read is passed on as a failure,
// so that a known recipient isn't shown as new, nor a new one as known, because of it.
MessageOr<bool> paid_before(Wallet& w, const ::solvenby::eth::EthAddress& to) {
  auto sent = wallet::eth_history_entries(w);
  if (!sent) return fail(wallet_error_message(sent.error()));
  return std::any_of(sent->begin(), sent->end(), [&](const safety::EthSent& s) {
    if (s.recipient != to.bytes) return false;
    // On its way: sent, unless it is being cancelled or no longer can go.
    if (!s.mined) return !s.dropped && !s.taken_over && !s.versions.empty() && !s.versions.back().cancel;
    // A mined transaction that failed moved nothing to the recipient, so it doesn't make the
    // address a known one.
    if (!s.mined->success) return false;
    const std::optional<safety::EthSentVersion> version = s.mined_version();
    // The version that was mined decides here, not the latest one: if a cancel was sent but the
    // original was mined first, the recipient was paid. When the mined version can't be told, the
    // success counts as a payment.
    return !version || !version->cancel;
  });
}

// Expects new_recipient to be filled in already: the callers set it from paid_before between
// preparing the payment and calling this.
EthSendPreview send_preview(const PreparedEthPayment& payment, const std::optional<PaymentNote>& warning) {
  // The highest fee the payment can cost. At 30 gwei per gas an ETH payment shows 21'000 x 30 gwei
  // = 0.00063 ETH and a USDC payment 100'000 x 30 gwei = 0.003 ETH. An overflow stays at the
  // maximum.
  const amount::U128 fee = amount::saturating_mul_u128(payment.max_fee_per_gas, gas_limit(payment.asset));
  EthSendPreview v;
  v.asset = std::string(asset_name(payment.asset));
  v.address = payment.recipient.to_string();
  v.amount = asset_amount(payment.asset, payment.amount);
  v.fee = amount::format_units(fee, 18);
  // Only ETH gets a total and the high fee mark, because a USDC amount and its fee are in
  // different coins and can't be added or compared.
  if (payment.asset == EthAsset::Eth) {
    // Tested by subtraction, since the sum itself could wrap. A total that doesn't fit is shown as
    // the largest value.
    const amount::U128 total = payment.amount > ~amount::U128(0) - fee ? ~amount::U128(0) : payment.amount + fee;
    v.total = amount::format_units(total, 18);
    // Marked when the amount is less than ten times the fee. With a fee of 0.00063 ETH, 0.006 ETH
    // is marked and exactly 0.0063 ETH is not.
    v.high_fee = payment.amount < amount::saturating_mul_u128(fee, 10);
  }
  v.new_recipient = payment.new_recipient;
  if (payment.price) set_price_note(v, limit_price_note(*payment.price));
  set_warning(v, warning);
  return v;
}

// Builds the approval window's text from the prepared payment itself, not from the preview, so the
// user approves what is held for signing. The order of the phrases is the order of the paragraphs.
ApprovalRequest approval_request(const PreparedEthPayment& payment, const std::optional<Phrase>& warning_phrase) {
  const std::string_view name = asset_name(payment.asset);
  std::vector<Phrase> phrases;
  {
    // Worked out exactly as in send_preview. If one of them changes, the other must follow, or the
    // window and the preview show different fees for one payment.
    const amount::U128 fee = amount::saturating_mul_u128(payment.max_fee_per_gas, gas_limit(payment.asset));
    phrases.emplace_back("desktop.payment.send", std::vector{PhraseValue::of_amount(asset_amount(payment.asset, payment.amount),
                                                                            std::string(name)),
                                                     PhraseValue::of_address(payment.recipient.to_string())});
    if (payment.asset == EthAsset::Eth) {
      const amount::U128 total = payment.amount > ~amount::U128(0) - fee ? ~amount::U128(0) : payment.amount + fee;
      phrases.emplace_back("desktop.payment.fee.at_most", std::vector{PhraseValue::of_amount(amount::format_units(fee, 18), "ETH"),
                                                              PhraseValue::of_amount(amount::format_units(total, 18), "ETH")});
    } else {
      phrases.emplace_back("desktop.payment.fee.paid_in_eth",
                           std::vector{PhraseValue::of_amount(amount::format_units(fee, 18), "ETH")});
      phrases.emplace_back("desktop.payment.usdc_freeze");
    }
    if (payment.new_recipient) phrases.emplace_back("desktop.payment.new_recipient");
    if (warning_phrase) phrases.push_back(*warning_phrase);
    if (payment.price)
      if (auto note = usd_limit_price_phrase(*payment.price)) phrases.push_back(std::move(*note));
    phrases.emplace_back("desktop.payment.cant_undo");
  }
  ApprovalRequest request;
  request.title_phrase = Phrase("desktop.payment.title.coin", {PhraseValue::of_text(std::string(name))});
  request.paragraphs = std::move(phrases);
  request.button_phrase = Phrase("desktop.payment.button.send");
  // Comes after the title, paragraphs and button are set, here and in the replacement requests,
  // since it works on the finished request.
  word_in_english(request);
  return request;
}

// The copy confirm_send keeps of what the user was shown. It takes one before the approval and one
// from the payment about to be signed, and signs only if they are equal. A field the user relies
// on has to be added here to be guarded.
ShownPayment shown_payment(const PreparedEthPayment& payment, const std::optional<std::string>& warning) {
  ShownPayment s;
  s.asset = payment.asset;
  s.recipient = payment.recipient;
  s.amount = payment.amount;
  s.max_fee_per_gas = payment.max_fee_per_gas;
  s.tip = payment.tip;
  // Left unset for an ordinary send, so a scheduled payment and an ordinary one with the same
  // figures don't compare as equal.
  if (payment.scheduled) s.scheduled_id = payment.scheduled->id;
  s.warning = warning;
  return s;
}

// Built from the wallet's record alone, without asking the servers, so it can run under the
// session's lock. Any asset other than "USDC" is shown as ETH.
EthWaitingPayment waiting_view(const safety::EthPending& payment, std::uint64_t now) {
  const EthAsset asset = payment.asset == "USDC" ? EthAsset::Usdc : EthAsset::Eth;
  EthWaitingPayment v;
  // The first version's hash stays the same however often the payment is replaced, so an id the
  // page has kept still finds the payment. prepare_replace searches by the same hash.
  v.id = hex_0x(first_hash(payment));
  v.nonce = payment.nonce;
  v.asset = std::string(asset_name(asset));
  v.amount = asset_amount(asset, payment.amount);
  ethc::EthAddress to;
  to.bytes = payment.recipient;
  v.to = to.to_string();
  // Whole minutes, rounded down: 150 seconds give 2. A clock that was set back could put signed_at
  // in the future, where the unsigned subtraction would give an enormous number; it reads 0
  // instead.
  v.minutes = now > payment.signed_at ? (now - payment.signed_at) / 60 : 0;
  v.cancelled = payment.cancelled;
  // Uses the gas limit recorded with this payment, not the gas_limit() used for new ones, so it
  // states what was in fact signed.
  v.max_fee = amount::format_units(amount::saturating_mul_u128(payment.max_fee_per_gas, payment.gas_limit), 18);
  return v;
}

// Chooses its wording by preview.kind, which prepare_replace sets to one of three words. Anything
// but the two tested here is worded as a speed-up, so a new kind needs its own branch.
ApprovalRequest replace_approval_request(const EthReplacePreview& preview) {
  const std::vector<PhraseValue> payment = {PhraseValue::of_amount(preview.amount, preview.asset),
                                            PhraseValue::of_address(preview.to)};
  const Phrase fee_phrase("desktop.eth.replace.fee", {PhraseValue::of_amount(preview.new_fee, "ETH"),
                                              PhraseValue::of_amount(preview.extra_fee, "ETH")});
  if (preview.kind == "speed_up_cancel") {
    // The waiting version is a cancel: what is signed is that cancel again.
    ApprovalRequest request;
    request.title_phrase = Phrase("desktop.eth.speed_up_cancel.title");
    request.paragraphs = {Phrase("desktop.eth.speed_up_cancel.text", payment), Phrase("desktop.eth.speed_up_cancel.how"),
                          fee_phrase};
    request.button_phrase = Phrase("desktop.eth.speed_up_cancel.button");
    word_in_english(request);
    return request;
  }
  if (preview.kind == "cancel") {
    ApprovalRequest request;
    request.title_phrase = Phrase("desktop.eth.cancel.title");
    request.paragraphs = {Phrase("desktop.eth.cancel.text", payment), Phrase("desktop.eth.cancel.how"), fee_phrase};
    request.button_phrase = Phrase("desktop.eth.cancel.button");
    word_in_english(request);
    return request;
  }
  ApprovalRequest request;
  request.title_phrase = Phrase("desktop.eth.speed_up.title");
  request.paragraphs = {Phrase("desktop.eth.speed_up.text", payment), fee_phrase};
  request.button_phrase = Phrase("desktop.speed_up.button");
  word_in_english(request);
  return request;
}

}  // namespace eth_pay

// ---- Shared steps ----

struct Ethereum::SendContext {
  // Shared ownership lets the servers be asked after the state lock is let go, even if Ethereum is
  // closed meanwhile.
  std::shared_ptr<const ethc::EthServerSet> client;
  ethc::EthAddress address;
  // The account as just read. Callers hand it to the wallet, which prepares the payment against
  // it, so it must not be replaced by an older copy from the state.
  ethc::EthAccountState account;
  // Comes from the state and not from the fresh read. It describes the wallet's own account, not
  // the recipient.
  EthAccountKind account_kind;
};

// Copies what it needs under the state lock, asks the servers without it, then locks again and
// checks that the same account is still open. The asset only chooses the name used in the
// refusals.
MessageOr<Ethereum::SendContext> Ethereum::send_context(EthAsset asset) {
  std::shared_ptr<const ethc::EthServerSet> client;
  ethc::EthAddress address;
  std::uint64_t generation = 0;
  bool known = false;
  {
    MutexLock lock(state_mu_);
    if (!state_) return fail(eth_closed_said());
    client = state_->client;
    address = state_->address;
    // Compared after the read to learn whether a payment was sent in between.
    generation = state_->generation;
    known = state_->account.has_value();
  }
  // Read afresh, with no lock held: the payments on their way are counted
  // from the wallet's own records by their nonces, so a state read at any
  // time counts each of them once.
  auto fresh = ethc::rpc::account_state(*client, address);
  MutexLock lock(state_mu_);
  // The wallet may have been closed, or another opened, during the read. A balance read for one
  // address must not be used or stored for another.
  if (!state_ || !(state_->address == address)) return fail(eth_closed_said());
  if (!fresh) {
    // Two different refusals: no balance has been read since opening, or there is an earlier one
    // but it couldn't be renewed. The old balance isn't used for the send in either case.
    if (!known) return fail(contract::Message::of("refusals.balanceNotChecked", {asset_name(asset)}));
    return fail(contract::Message::of("refusals.balanceRecheckFailed",
                                      {asset_name(asset), contract::Message(fresh.error().message())}));
  }
  // Kept for the status too, unless a payment was sent while it was read.
  if (state_->generation == generation) {
    state_->account = *fresh;
    state_->balance_error.reset();
    state_->balance_reason.reset();
  }
  return SendContext{state_->client, state_->address, *fresh, state_->account_kind};
}

// Runs f with the session's wallet and the coin histories locked. f may then take the state lock,
// which comes last in the order. Anything wanted from the servers must be read before this call,
// as the prepare methods do.
template <class T, class F>
MessageOr<T> Ethereum::with_wallets(F&& f) {
  return session_.with_open([&](Wallet& w) -> MessageOr<T> {
    return twins_.with_coin_histories(
        [&](std::span<const CoinHistory* const> wallets) -> MessageOr<T> {
          return f(w, wallets);
        });
  });
}

// Needs the open wallet handed in, so the caller already holds the session's lock. Both payments
// are taken out under the state lock and given back after it is released; the exchange makes sure
// that no one else can take the same one.
void Ethereum::drop_prepared(Wallet& w) {
  std::optional<PreparedEthPayment> send;
  std::optional<PreparedEthReplacement> replacement;
  {
    MutexLock lock(state_mu_);
    if (!state_) return;
    send = std::exchange(state_->prepared_send, std::nullopt);
    state_->prepared_send_warning.reset();
    state_->prepared_send_warning_phrase.reset();
    replacement = std::exchange(state_->prepared_replacement, std::nullopt);
    state_->prepared_replacement_preview.reset();
  }
  // A signed one is refused and stays counted, as it should.
  if (send) (void)wallet::cancel_eth_payment(w, *send);
  if (replacement) (void)wallet::cancel_eth_replace(w, *replacement);
}

void Ethereum::give_back_prepared() {
  (void)session_.with_open([&](Wallet& w) { drop_prepared(w); });
}

// Has three answers: true or false as the servers say, and no value when Ethereum is closed or
// they couldn't be asked. A caller must not read the missing value as "unknown to the network".
std::optional<bool> Ethereum::transaction_known(const safety::Hash32& hash) {
  std::shared_ptr<const ethc::EthServerSet> client;
  {
    MutexLock lock(state_mu_);
    if (!state_) return std::nullopt;
    client = state_->client;
  }
  auto known = ethc::rpc::get_transaction_by_hash(*client, hash);
  if (!known) return std::nullopt;
  return *known;
}

// Tells of a payment that went out without its record being completed, in the app's log in English
// and as a notice in phrases. The text warns against sending again because the money is already on
// its way.
void Ethereum::note_unrecorded(std::string_view what, const std::string& id, const contract::Message& reason) {
  context_.app_log().push(fmt::format(
      "An Ethereum {} was sent, but this wallet couldn't save its record ({}). Don't send it again: check History "
      "once it confirms.",
      what, reason.english()));
  const PhraseValue why = contract::MessagePart(reason).value;
  // The word decides the notice: exactly "payment" gives the payment's texts, anything else the
  // replacement's. A new caller has to pass one of the words used by the two confirm methods.
  const bool payment = what == "payment";
  record_notices_({CoinNotice{
      payment ? notice_said("coinNotSaved", {PhraseValue::of_text("Ethereum")})
              : notice_said("ethReplacementNotSaved"),
      payment ? notice_said("coinNotSavedBody", {PhraseValue::of_text("Ethereum"), why, PhraseValue::of_text(id)})
              : notice_said("ethReplacementNotSavedBody", {why, PhraseValue::of_text(id)})}});
}

// Tries again to save what confirm_send and confirm_replace couldn't. The lists are taken out of
// the state first, because the session's lock has to be taken before the state lock and not while
// holding it.
void Ethereum::retry_unrecorded() {
  std::vector<PreparedEthPayment> sends;
  std::vector<PreparedEthReplacement> replacements;
  {
    MutexLock lock(state_mu_);
    if (!state_) return;
    sends = std::exchange(state_->unrecorded_sends, {});
    replacements = std::exchange(state_->unrecorded_replacements, {});
  }
  if (sends.empty() && replacements.empty()) return;
  // Full copies to begin with: if the wallet isn't open, the function below doesn't run and
  // everything goes back to wait for the next try. Once it does run, it clears them and keeps only
  // what failed again.
  std::vector<PreparedEthPayment> sends_left = sends;
  std::vector<PreparedEthReplacement> replacements_left = replacements;
  (void)session_.with_open([&](Wallet& w) {
    sends_left.clear();
    replacements_left.clear();
    // Only what a waiting payment still owes: the tick's hand-out or the
    // payment's end may have noted it meanwhile.
    for (auto& p : sends)
      if (!wallet::note_eth_hold_owed(w, p.spend_id)) sends_left.push_back(p);
    for (auto& r : replacements)
      if (!wallet::note_eth_hold_owed(w, r.spend_id)) replacements_left.push_back(r);
  });
  MutexLock lock(state_mu_);
  if (!state_) return;
  // Added to the list rather than assigned to it, since a confirm may have put a new entry there
  // while the lock was free.
  for (auto& p : sends_left) state_->unrecorded_sends.push_back(std::move(p));
  for (auto& r : replacements_left) state_->unrecorded_replacements.push_back(std::move(r));
}

// ---- Sends ----

MessageOr<EthSendPreview> Ethereum::prepare_send(std::string_view asset_text,
                                                           std::string_view address_text,
                                                           std::string_view amount_text,
                                                           std::string_view speed_text,
                                                           std::optional<bool> all,
                                                           std::optional<bool> confirm_high_fee) {
  // The checks that need no server come first, so a mistyped asset, amount, speed or address is
  // refused at once and without a network call.
  SOLVENBY_TRY(availability());
  const EthAsset asset = SOLVENBY_TRY(eth_pay::parse_asset(asset_text));
  const bool everything = all.value_or(false);
  // For "send all" the amount text isn't read at all. The 0 is only a placeholder until the wallet
  // is open and the outflows can be counted.
  amount::U128 amount = everything ? 0 : SOLVENBY_TRY(eth_pay::parse_amount(asset, amount_text));
  const EthSpeed speed = SOLVENBY_TRY(eth_pay::parse_speed(speed_text));
  const std::string typed(unicode::trim_white_space(address_text));
  auto parsed = ethc::address::parse_address(typed);
  if (!parsed) return fail(address_refusal(parsed.error()));
  const SendContext ctx = SOLVENBY_TRY(send_context(asset));
  const ethc::EthFees fees = SOLVENBY_TRY(fees_at(*ctx.client, speed));
  const bool contract = SOLVENBY_TRY(recipient_is_contract(*ctx.client, parsed->address));
  const std::optional<PaymentNote> warning_note = eth_pay::account_warning_note(parsed->no_checksum, ctx.account_kind);
  const std::optional<std::string> warning = note_text(warning_note);
  const std::optional<Phrase> warning_phrase = eth_pay::account_warning_phrase(parsed->no_checksum, ctx.account_kind);
  // One moment serves for both price notes, so they can't disagree about the price's age within
  // one preview.
  const std::uint64_t t = now();
  return with_wallets<EthSendPreview>(
      [&](Wallet& w, std::span<const CoinHistory* const> wallets) -> MessageOr<EthSendPreview> {
        const std::optional<PaymentNote> note = usd_note(w, asset, t);
        MutexLock lock(state_mu_);
        if (!state_) return fail(eth_closed_said());
        // The earlier payment is given back before the new one is worked out, or it would still
        // count against the balance and the limit. It also means that a failure further down
        // leaves nothing prepared.
        if (auto old = std::exchange(state_->prepared_send, std::nullopt)) (void)wallet::cancel_eth_payment(w, *old);
        state_->prepared_send_warning.reset();
        state_->prepared_send_warning_phrase.reset();
        if (everything) {
          // Read under the same session lock that prepares the payment, so no other send can be
          // added between counting the outflows and using the result.
          auto outflows = wallet::eth_pending_outflows(w);
          if (!outflows) return fail(wallet_error_message(std::move(outflows).error()));
          amount = SOLVENBY_TRY(
              eth_pay::send_all_amount(asset, ctx.account, *outflows, fees.max_fee_per_gas));
        }
        // The wallet is given the address as typed, not the parsed one, so the text's own form,
        // such as a missing checksum, is not lost on the way.
        const EthSendRequest request{fees.max_fee_per_gas, fees.tip, amount, typed, asset,
                                     confirm_high_fee.value_or(false)};
        auto prepared = wallet::prepare_eth_send_new(w, request, EthAccountView{ctx.account, contract}, wallets);
        if (!prepared) {
          // Not a failure for the page: it gets a preview that offers to wait. Nothing is stored
          // in this branch, so confirm_send would answer that there is nothing to confirm.
          if (must_wait(prepared.error())) {
            EthSendPreview v;
            v.asset = std::string(asset_name(asset));
            v.address = parsed->address.to_string();
            v.amount = eth_pay::asset_amount(asset, amount);
            v.needs_wait = true;
            set_price_note(v, joined_notes(held_note(prepared.error()), note));
            set_warning(v, warning_note);
            return v;
          }
          return fail(spend_refusal(prepared.error(), note));
        }
        // From here on the payment exists in the wallet but not yet in the state. If the history
        // can't be read it must be given back, or it would stay counted with nobody left to cancel
        // it.
        const auto paid = eth_pay::paid_before(w, prepared->recipient);
        if (!paid) {
          (void)wallet::cancel_eth_payment(w, *prepared);
          return fail(paid.error());
        }
        // Set before the preview is built and the payment stored, because both the preview and the
        // approval text read it.
        prepared->new_recipient = !*paid;
        EthSendPreview v = eth_pay::send_preview(*prepared, warning_note);
        add_price_note(v, counted_note_of(w, asset_name(asset), t, prepared->spend_id, prepared->fee_usd));
        // Moved last, since the lines above still read the payment. The two warnings are stored
        // with it: confirm_send compares one and shows the other.
        state_->prepared_send = std::move(*prepared);
        state_->prepared_send_warning = warning;
        state_->prepared_send_warning_phrase = warning_phrase;
        return v;
      });
}

// Takes the session's lock first and the state lock inside it, like the other methods. With
// nothing prepared it does nothing, so it may be called more than once.
void Ethereum::cancel_send() {
  (void)session_.with_open([&](Wallet& w) {
    std::optional<PreparedEthPayment> old;
    {
      MutexLock lock(state_mu_);
      if (!state_) return;
      old = std::exchange(state_->prepared_send, std::nullopt);
      state_->prepared_send_warning.reset();
      state_->prepared_send_warning_phrase.reset();
    }
    if (old) (void)wallet::cancel_eth_payment(w, *old);
  });
}

// Asks the user, reads the account again, checks the earlier payments, then takes the prepared
// payment and signs it, sends it and completes its record. Up to the signing step a refusal leaves
// the payment prepared, so the user can confirm again without preparing anew.
MessageOr<std::string> Ethereum::confirm_send(Approver& approver) {
  ApprovalRequest request;
  eth_pay::ShownPayment shown;
  std::string from;
  {
    MutexLock lock(state_mu_);
    if (!state_) return fail(eth_closed_said());
    if (!state_->prepared_send) return fail(contract::Message(kNothingToConfirm));
    // The request and the comparison copy are made under one lock, so what the window says and
    // what is compared later describe the same payment.
    request = eth_pay::approval_request(*state_->prepared_send, state_->prepared_send_warning_phrase);
    shown = eth_pay::shown_payment(*state_->prepared_send, state_->prepared_send_warning);
    from = state_->address.to_string();
  }
  // A lock from the approval's opening until it is signed leaves it
  // unsent: the next opening says so, also after a restart, the page
  // having gone to the lock screen. Its note is kept with the wallet from
  // here on.
  ApprovedSend approved_payment = approved_send(shown, std::move(from));
  // The user is asked with no lock held; the payment stays prepared.
  const bool approved = SOLVENBY_TRY(context_.approval().run(approver, request));
  if (!approved) return fail(contract::Message(kNotApprovedSaid));
  approved_payment.approved_now();

  std::shared_ptr<const ethc::EthServerSet> client;
  ethc::EthAddress address;
  {
    MutexLock lock(state_mu_);
    if (!state_) return fail(eth_closed_said());
    client = state_->client;
    address = state_->address;
  }
  // Read again because the approval may have taken minutes. The balance and nonce from the time of
  // preparing could be out of date, and signing uses this account.
  auto account = ethc::rpc::account_state(*client, address);
  if (!account) return fail(unreachable_to_send(account.error().message()));

  // Every earlier payment not yet final must be known to the servers, or
  // this one could take its nonce's place behind it for ever.
  auto waiting = session_.with_open([](Wallet& w) -> MessageOr<std::vector<safety::EthPending>> {
    auto list = wallet::eth_waiting(w);
    if (!list) return fail(wallet_error_message(std::move(list).error()));
    return std::move(*list);
  });
  if (!waiting) return fail(std::move(waiting).error());
  // The hashes of replaced versions go along with the current one: they share a nonce, and any of
  // them may be the one the network takes. No lock is held here, so the check is free to ask the
  // servers.
  std::vector<EthPending> earlier;
  for (const safety::EthPending& p : *waiting) {
    EthPending e;
    e.hash = Hash256{p.hash};
    e.nonce = p.nonce;
    for (const auto& h : p.replaced) e.replaced.push_back(Hash256{h});
    earlier.push_back(std::move(e));
  }
  if (auto refusal =
          eth::earlier_payment_refusal(earlier, account->finalized_nonce, context_.coin_checks().eth_transaction_known))
    return fail(std::move(*refusal));

  bool contract = false;
  // Only ETH goes to the recipient directly, where the plain transfer's 21'000 gas wouldn't be
  // enough to run a contract's code. A USDC payment calls the token's contract and merely names
  // the recipient, so the flag stays false.
  if (shown.asset == EthAsset::Eth) contract = SOLVENBY_TRY(recipient_is_contract(*client, shown.recipient));

  struct Signed {
    PreparedEthPayment payment;
    ethc::EthSignedTransfer transfer;
  };
  auto signed_payment = session_.with_open([&](Wallet& w) -> MessageOr<Signed> {
    MutexLock lock(state_mu_);
    if (!state_) return fail(eth_closed_said());
    // Taken out before it is compared and signed, so two confirms at once can't both sign it. From
    // here it has to be signed or given back.
    std::optional<PreparedEthPayment> taken = std::exchange(state_->prepared_send, std::nullopt);
    const std::optional<std::string> warning = std::exchange(state_->prepared_send_warning, std::nullopt);
    state_->prepared_send_warning_phrase.reset();
    if (!taken) return fail(contract::Message(kNothingToConfirm));
    // The state was unlocked during the approval and the server calls, so another prepare may have
    // put a different payment here. Signing it would send something the user hasn't seen.
    if (eth_pay::shown_payment(*taken, warning) != shown) {
      (void)wallet::cancel_eth_payment(w, *taken);
      return fail(contract::Message(kNotShownSaid));
    }
    auto transfer = wallet::sign_eth_payment(w, *taken, EthAccountView{*account, contract});
    if (!transfer) {
      (void)wallet::cancel_eth_payment(w, *taken);
      return fail(wallet_error_message(std::move(transfer).error()));
    }
    return Signed{std::move(*taken), std::move(*transfer)};
  });
  if (!signed_payment) return fail(std::move(signed_payment).error());
  // Comes straight after signing and before the sending: from this point the payment may reach the
  // network and must no longer be reported as left unsent.
  approved_payment.signed_now();
  note_payment_sent();

  const std::string id = hash_text(signed_payment->transfer.hash);
  const auto taken = ethc::rpc::send_raw_transaction(*client, signed_payment->transfer);
  // The signed payment is not given back here. A lost answer doesn't prove that the servers didn't
  // take it, so it stays counted, and the refusal carries its id for looking it up.
  if (!taken) {
    context_.app_log().push("An Ethereum payment's sending couldn't be confirmed");
    const std::string reason = taken.error().message();
    return fail(contract::Message::of(
        "refusals.ethNotTaken",
        {contract::Message(reason), id}));
  }
  // Once the servers took it, a record that couldn't be written is a
  // warning kept for the tick to try again, never the reply.
  auto warning = session_.with_open([&](Wallet& w) -> std::optional<contract::Message> {
    auto warned = wallet::note_eth_recipient_paid_or_warn(w, signed_payment->payment);
    if (!warned) return std::nullopt;
    return contract::Message(std::move(*warned));
  });
  context_.app_log().push("An Ethereum payment was sent to the network");
  // Two ways to fail end up in one place: the wallet was open but gave a warning, or it couldn't
  // be opened and the error itself is the problem. No value means the record was saved.
  const std::optional<contract::Message> problem =
      warning ? *warning : std::optional<contract::Message>(warning.error());
  if (problem) {
    {
      MutexLock lock(state_mu_);
      // Kept for retry_unrecorded. The lock is taken afresh and the state tested, as the wallet
      // may have been closed since the signing.
      if (state_) state_->unrecorded_sends.push_back(signed_payment->payment);
    }
    note_unrecorded("payment", id, *problem);
  }
  return id;
}

// ---- Scheduled sends ----

MessageOr<CoinScheduledSendView> Ethereum::schedule_send(std::string_view asset_text,
                                                                  std::string_view address_text,
                                                                  std::string_view amount_text) {
  SOLVENBY_TRY(availability());
  const EthAsset asset = SOLVENBY_TRY(eth_pay::parse_asset(asset_text));
  const amount::U128 amount = SOLVENBY_TRY(eth_pay::parse_amount(asset, amount_text));
  const std::string typed(unicode::trim_white_space(address_text));
  auto parsed = ethc::address::parse_address(typed);
  if (!parsed) return fail(address_refusal(parsed.error()));
  const SendContext ctx = SOLVENBY_TRY(send_context(asset));
  // The fee only serves to judge the payment now. prepare_scheduled_send reads the fees anew when
  // the time comes, so there is no speed to choose here.
  const ethc::EthFees fees = SOLVENBY_TRY(fees_at(*ctx.client, EthSpeed::Medium));
  const bool contract = SOLVENBY_TRY(recipient_is_contract(*ctx.client, parsed->address));
  const std::uint64_t t = now();
  return with_wallets<CoinScheduledSendView>(
      [&](Wallet& w, std::span<const CoinHistory* const> wallets) -> MessageOr<CoinScheduledSendView> {
        const std::optional<PaymentNote> note = usd_note(w, asset, t);
        {
          MutexLock lock(state_mu_);
          // Only makes sure that Ethereum is still open after the server calls. Nothing in the
          // state is changed, so the lock isn't kept for the scheduling.
          if (!state_) return fail(eth_closed_said());
        }
        const EthSendRequest request{fees.max_fee_per_gas, fees.tip, amount, typed, asset, false};
        // Goes through the same kind of request as a send, but nothing is put in prepared_send: a
        // payment already waiting for confirmation is left as it is.
        auto entry = wallet::schedule_eth_send(w, request, EthAccountView{ctx.account, contract}, wallets);
        if (!entry) return fail(spend_refusal(entry.error(), note));
        auto row = ::solvenby::eth::scheduled_view(*entry, false);
        if (!row) return fail(contract::Message(kScheduledGone));
        set_price_note(*row, note);
        return std::move(*row);
      });
}

// Answers from the wallet's records without asking the servers, so the list can be shown while
// they can't be reached.
MessageOr<std::vector<CoinScheduledSendView>> Ethereum::scheduled() {
  const std::uint64_t t = now();
  return session_.with_open([&](Wallet& w) -> MessageOr<std::vector<CoinScheduledSendView>> {
    auto snapshot = wallet::safety_snapshot(w);
    if (!snapshot) return fail(wallet_error_message(std::move(snapshot).error()));
    return ::solvenby::eth::scheduled_rows(snapshot->usd.scheduled, t, snapshot->chain_time);
  });
}

// Turns a scheduled entry into the prepared payment. The entry is copied first under the session's
// lock, because its asset and address are needed for the server calls, which are made without it.
MessageOr<EthSendPreview> Ethereum::prepare_scheduled_send(std::uint64_t id) {
  SOLVENBY_TRY(availability());
  {
    MutexLock lock(state_mu_);
    if (!state_) return fail(eth_closed_said());
  }
  auto entry = session_.with_open([&](Wallet& w) -> MessageOr<safety::UsdScheduledSend> {
    auto snapshot = wallet::safety_snapshot(w);
    if (!snapshot) return fail(wallet_error_message(std::move(snapshot).error()));
    // The list counts under the dollar limit and isn't limited to Ethereum's assets, so the asset
    // is tested as well as the id. Without that, the choice below would treat any other coin's
    // entry as USDC.
    for (const auto& s : snapshot->usd.scheduled)
      if (s.id == id && (s.asset == "ETH" || s.asset == "USDC")) return s;
    return fail(contract::Message(kScheduledGone));
  });
  if (!entry) return fail(std::move(entry).error());
  const EthAsset asset = entry->asset == "ETH" ? EthAsset::Eth : EthAsset::Usdc;
  auto parsed = ethc::address::parse_address(entry->address);
  if (!parsed) return fail(address_refusal(parsed.error()));
  const SendContext ctx = SOLVENBY_TRY(send_context(asset));
  const ethc::EthFees fees = SOLVENBY_TRY(fees_at(*ctx.client, EthSpeed::Medium));
  const bool contract = SOLVENBY_TRY(recipient_is_contract(*ctx.client, parsed->address));
  const std::optional<PaymentNote> warning_note = eth_pay::account_warning_note(parsed->no_checksum, ctx.account_kind);
  const std::optional<std::string> warning = note_text(warning_note);
  const std::optional<Phrase> warning_phrase = eth_pay::account_warning_phrase(parsed->no_checksum, ctx.account_kind);
  const std::uint64_t t = now();
  return with_wallets<EthSendPreview>(
      [&](Wallet& w, std::span<const CoinHistory* const> wallets) -> MessageOr<EthSendPreview> {
        MutexLock lock(state_mu_);
        if (!state_) return fail(eth_closed_said());
        // The same place as prepare_send's payment, so confirm_send and cancel_send serve both.
        // Preparing a scheduled payment therefore drops an ordinary one that was waiting, and the
        // other way round.
        if (auto old = std::exchange(state_->prepared_send, std::nullopt)) (void)wallet::cancel_eth_payment(w, *old);
        state_->prepared_send_warning.reset();
        state_->prepared_send_warning_phrase.reset();
        // Given the id rather than the entry copied earlier: the lock was free during the server
        // calls, and the entry may have been cancelled or sent since.
        auto prepared = wallet::prepare_scheduled_eth_send(w, id, fees.max_fee_per_gas, fees.tip, false,
                                                           EthAccountView{ctx.account, contract}, wallets);
        if (!prepared) return fail(spend_refusal(prepared.error(), usd_note(w, asset, t)));
        const auto paid = eth_pay::paid_before(w, prepared->recipient);
        // As in prepare_send, a payment that isn't stored must be given back before returning.
        if (!paid) {
          (void)wallet::cancel_eth_payment(w, *prepared);
          return fail(paid.error());
        }
        prepared->new_recipient = !*paid;
        EthSendPreview v = eth_pay::send_preview(*prepared, warning_note);
        add_price_note(v, counted_note_of(w, asset_name(asset), t, prepared->spend_id, prepared->fee_usd));
        state_->prepared_send = std::move(*prepared);
        state_->prepared_send_warning = warning;
        state_->prepared_send_warning_phrase = warning_phrase;
        return v;
      });
}

// ---- Payments on their way and their replacements ----

MessageOr<std::vector<EthWaitingPayment>> Ethereum::waiting() {
  SOLVENBY_TRY(availability());
  const std::uint64_t t = now();
  return session_.with_open([&](Wallet& w) -> MessageOr<std::vector<EthWaitingPayment>> {
    auto list = wallet::eth_waiting(w);
    if (!list) return fail(wallet_error_message(std::move(list).error()));
    std::vector<EthWaitingPayment> out;
    // One clock reading for the whole list, so the minutes of its rows fit together.
    for (const auto& p : *list) out.push_back(eth_pay::waiting_view(p, t));
    return out;
  });
}

// Prepares a new version of a payment on its way, with the same nonce and higher fees; a cancel is
// such a version too. The id is the first version's hash, as waiting() gives it.
MessageOr<EthReplacePreview> Ethereum::prepare_replace(std::string_view id_text, std::string_view kind_text,
                                                                 bool confirm_high_fee) {
  SOLVENBY_TRY(availability());
  const safety::Hash32 id = SOLVENBY_TRY(eth_pay::parse_payment_id(id_text));
  const std::string_view kind = unicode::trim_white_space(kind_text);
  // Spaces are trimmed but the case must match, unlike for the asset and speed words.
  if (kind != "cancel" && kind != "speed_up") return fail(contract::Message(kChooseKind));
  const bool cancel = kind == "cancel";
  // A speed-up or cancel pays its fee in ETH, whatever it replaces.
  const SendContext ctx = SOLVENBY_TRY(send_context(EthAsset::Eth));
  // Read at the High speed because the network drops a replacement that doesn't offer clearly more
  // than the version it is to replace.
  const ethc::EthFees fees = SOLVENBY_TRY(fees_at(*ctx.client, EthSpeed::High));
  const std::uint64_t t = now();
  return with_wallets<EthReplacePreview>(
      [&](Wallet& w, std::span<const CoinHistory* const> wallets) -> MessageOr<EthReplacePreview> {
        const std::optional<PaymentNote> note = usd_note(w, EthAsset::Eth, t);
        auto list = wallet::eth_waiting(w);
        if (!list) return fail(wallet_error_message(std::move(list).error()));
        // Searches by the first version's hash, while the wallet is given the current one below.
        // For a payment A replaced by B and then by C, the page sends A and the wallet replaces C.
        const auto it = std::find_if(list->begin(), list->end(),
                                     [&](const safety::EthPending& p) { return first_hash(p) == id; });
        if (it == list->end()) return fail(contract::Message(kNotWaiting));
        MutexLock lock(state_mu_);
        if (!state_) return fail(eth_closed_said());
        // Given back before the new one is prepared, so two replacements don't count at the same
        // time.
        if (auto old = std::exchange(state_->prepared_replacement, std::nullopt))
          (void)wallet::cancel_eth_replace(w, *old);
        state_->prepared_replacement_preview.reset();
        auto prepared = wallet::prepare_eth_replace(w, it->hash, cancel, fees.max_fee_per_gas, fees.tip,
                                                    confirm_high_fee, ctx.account, wallets);
        if (!prepared) return fail(spend_refusal(prepared.error(), note));
        const EthWaitingPayment shown = eth_pay::waiting_view(*it, t);
        EthReplacePreview v;
        v.id = shown.id;
        // A speed-up of a payment being cancelled signs the cancel again.
        v.kind = prepared->cancel && !cancel ? "speed_up_cancel" : std::string(kind);
        v.asset = shown.asset;
        v.amount = shown.amount;
        v.to = shown.to;
        // Taken from the prepared transfer and not from the fees read above, so the preview shows
        // the figures that will be signed.
        v.new_fee = amount::format_units(
            amount::saturating_mul_u128(prepared->transfer.max_fee_per_gas, prepared->transfer.gas_limit), 18);
        v.extra_fee = amount::format_units(prepared->extra_fee, 18);
        // The fee is above a cap and the user has to agree first. Nothing is stored, so
        // confirm_replace finds nothing until this is called again with confirm_high_fee set.
        if (prepared->fee_cap) {
          v.asks_high_fee = true;
          v.fee_cap = amount::format_units(*prepared->fee_cap, 18);
          return v;
        }
        state_->prepared_replacement = std::move(*prepared);
        // Stored together with the replacement, as the approval text is built from it;
        // confirm_replace refuses when either is missing.
        state_->prepared_replacement_preview = v;
        return v;
      });
}

// The replacement's counterpart of cancel_send. It drops only the prepared new version; the
// payment already on its way goes on as before.
void Ethereum::cancel_replace() {
  (void)session_.with_open([&](Wallet& w) {
    std::optional<PreparedEthReplacement> old;
    {
      MutexLock lock(state_mu_);
      if (!state_) return;
      old = std::exchange(state_->prepared_replacement, std::nullopt);
      state_->prepared_replacement_preview.reset();
    }
    if (old) (void)wallet::cancel_eth_replace(w, *old);
  });
}

namespace {
// What confirm compares of a replacement between approval and signing.
struct ShownReplacement {
  // The hash of the version being replaced, which differs from preview.id once the payment has
  // been replaced before. It notices a newer version taking its place during the approval.
  safety::Hash32 replaces{};
  bool cancel = false;
  amount::U128 max_fee_per_gas = 0;
  amount::U128 tip = 0;
  EthReplacePreview preview;
  // Compares the members one by one, so a field added to this struct is guarded without further
  // work.
  bool operator==(const ShownReplacement&) const = default;
};
ShownReplacement shown_replacement(const PreparedEthReplacement& r, const EthReplacePreview& preview) {
  return ShownReplacement{r.replaces_hash, r.cancel, r.transfer.max_fee_per_gas, r.transfer.max_priority_fee_per_gas,
                          preview};
}
}  // namespace

// Follows the same path as confirm_send: approve, read the account, take, compare, sign, send,
// record. The replacement uses the nonce of the payment it replaces, so it takes no new place in
// the queue.
MessageOr<std::string> Ethereum::confirm_replace(Approver& approver) {
  ApprovalRequest request;
  ShownReplacement shown;
  {
    MutexLock lock(state_mu_);
    if (!state_) return fail(eth_closed_said());
    if (!state_->prepared_replacement || !state_->prepared_replacement_preview)
      return fail(contract::Message(kNoReplacement));
    request = eth_pay::replace_approval_request(*state_->prepared_replacement_preview);
    shown = shown_replacement(*state_->prepared_replacement, *state_->prepared_replacement_preview);
  }
  const bool approved = SOLVENBY_TRY(context_.approval().run(approver, request));
  // A refusal in the window leaves the replacement prepared. It goes away with cancel_replace, a
  // new prepare_replace or drop_prepared.
  if (!approved) return fail(contract::Message(kNotApprovedSaid));

  std::shared_ptr<const ethc::EthServerSet> client;
  ethc::EthAddress address;
  {
    MutexLock lock(state_mu_);
    if (!state_) return fail(eth_closed_said());
    client = state_->client;
    address = state_->address;
  }
  auto account = ethc::rpc::account_state(*client, address);
  if (!account) return fail(unreachable_to_send(account.error().message()));

  struct Signed {
    PreparedEthReplacement replacement;
    ethc::EthSignedTransfer transfer;
  };
  auto signed_replacement = session_.with_open([&](Wallet& w) -> MessageOr<Signed> {
    MutexLock lock(state_mu_);
    if (!state_) return fail(eth_closed_said());
    std::optional<PreparedEthReplacement> taken = std::exchange(state_->prepared_replacement, std::nullopt);
    std::optional<EthReplacePreview> preview = std::exchange(state_->prepared_replacement_preview, std::nullopt);
    if (!taken || !preview) {
      // A replacement without its preview can't be compared with what was shown, so it is given
      // back instead of being signed.
      if (taken) (void)wallet::cancel_eth_replace(w, *taken);
      return fail(contract::Message(kNoReplacement));
    }
    // Compares the preview too, so a change in the kind, the amount or the shown fees stops the
    // signing just as a change in the transfer does.
    if (shown_replacement(*taken, *preview) != shown) {
      (void)wallet::cancel_eth_replace(w, *taken);
      return fail(contract::Message(kNotShownSaid));
    }
    auto transfer = wallet::sign_eth_replacement(w, *taken, *account);
    if (!transfer) {
      (void)wallet::cancel_eth_replace(w, *taken);
      return fail(wallet_error_message(std::move(transfer).error()));
    }
    return Signed{std::move(*taken), std::move(*transfer)};
  });
  if (!signed_replacement) return fail(std::move(signed_replacement).error());
  // Comes before the sending, so it has run even when the servers' answer is lost.
  note_payment_sent();

  const std::string id = hash_text(signed_replacement->transfer.hash);
  const auto taken = ethc::rpc::send_raw_transaction(*client, signed_replacement->transfer);
  // As for a payment, a lost answer may hide a replacement that was taken. It isn't given back,
  // and its hash goes into the refusal.
  if (!taken) {
    context_.app_log().push("An Ethereum payment's replacement couldn't be confirmed");
    const std::string reason = taken.error().message();
    return fail(contract::Message::of(
        "refusals.ethReplacementNotTaken",
        {contract::Message(reason), id}));
  }
  auto warning = session_.with_open([&](Wallet& w) -> std::optional<contract::Message> {
    auto warned = wallet::note_eth_replacement_paid_or_warn(w, signed_replacement->replacement);
    if (!warned) return std::nullopt;
    return contract::Message(std::move(*warned));
  });
  context_.app_log().push("An Ethereum payment's replacement was sent to the network");
  // Joins a warning from the open wallet and a failure to reach the wallet into one problem, as
  // confirm_send does.
  const std::optional<contract::Message> problem =
      warning ? *warning : std::optional<contract::Message>(warning.error());
  if (problem) {
    {
      MutexLock lock(state_mu_);
      // Goes into the replacements' own list, which retry_unrecorded works through after the
      // payments.
      if (state_) state_->unrecorded_replacements.push_back(signed_replacement->replacement);
    }
    note_unrecorded("replacement", id, *problem);
  }
  // The hash of this new version, to look up on the network. It is not the id that waiting() lists
  // the payment under, which remains the first version's hash. An unsaved record doesn't change
  // the answer, since the replacement was sent.
  return id;
}

}  // namespace solvenby::app
