// The pure pieces of ETH and USDC payments: the page's words read (asset,
// amount, speed, payment id), the preview's fee, total and high-fee flag,
// the approval texts, the account warnings and the waiting rows; and the
// operations' first refusals in a light-mode core with no server: the on
// rule, nothing prepared, and cancels that change nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app_core/coins/eth/eth_sends.h"
#include "app_core/coins/eth/ethereum.h"
#include "app_core/core/app_core.h"
#include "app_core/testing/light_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "common/unicode_props.h"
#include "contract/message.h"
#include "wallet_core/testing/eth_wallet_fixture.h"

namespace solvenby::app {
namespace {

namespace ethc = ::solvenby::eth;
using ethc::EthAsset;
using ethc::EthSpeed;

// Amounts of ETH are counted in wei: 10^9 wei to a gwei and 10^18 to an ETH. USDC amounts in these
// tests are counted in millionths, so 2'500'000 is 2.5 USDC.
constexpr amount::U128 kGwei = 1'000'000'000;
constexpr amount::U128 kEth = kGwei * kGwei;
// One sentence per asset answers every unreadable amount below, whether it has too many decimals,
// too many digits, a sign, an exponent, a comma, or is zero or empty.
const std::string kEthText = "Enter the amount in ETH as a number with at most 9 decimal places, for example 0.05.";
const std::string kUsdcText = "Enter the amount in USDC as a number with at most 6 decimal places, for example 2.5.";

// The mixed case of the letters is the address's checksum, so they can't be retyped in another
// case. The texts expected below contain this exact spelling. The parse result is dereferenced
// unchecked, so the literal must stay a valid address.
ethc::EthAddress friend_address() {
  return ethc::address::parse_address("0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed")->address;
}

TEST(EthWords, AssetAndSpeed) {
  const struct {
    std::string text;
    std::optional<EthAsset> asset;
  } assets[] = {{"ETH", EthAsset::Eth},  {"eth", EthAsset::Eth}, {" usdc ", EthAsset::Usdc},
                {"UsDc", EthAsset::Usdc}, {"", std::nullopt},    {"US DC", std::nullopt},
                {"BTC", std::nullopt}};
  for (const auto& c : assets) {
    auto got = eth_pay::parse_asset(c.text);
    if (c.asset) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *c.asset) << c.text;
    } else {
      EXPECT_EQ(got.error().english(), "Choose ETH or USDC.") << c.text;
    }
  }
  // An empty or blank speed means medium, so a caller may leave it out. Any other word must match
  // a whole name once trimmed and lowered: "med" is refused, not taken as a short form of medium.
  const struct {
    std::string text;
    std::optional<EthSpeed> speed;
  } speeds[] = {{"", EthSpeed::Medium},      {"  ", EthSpeed::Medium},   {"normal", EthSpeed::Medium},
                {"MEDIUM", EthSpeed::Medium}, {"slow", EthSpeed::Low},    {"Low", EthSpeed::Low},
                {"FAST", EthSpeed::High},     {" high ", EthSpeed::High}, {"quick", std::nullopt},
                {"med", std::nullopt}};
  for (const auto& c : speeds) {
    auto got = eth_pay::parse_speed(c.text);
    if (c.speed) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *c.speed) << c.text;
    } else {
      EXPECT_EQ(got.error().english(), "Choose a low, medium or high fee.") << c.text;
    }
  }
}

TEST(EthWords, Amounts) {
  // Whole digits are limited as well as decimals: 20 are read and 21 refused. The 20 nines of USDC
  // exceed a 64-bit literal, so the value is built in parts: 17 nines times 1'000 plus 999 gives
  // the 20 nines, and each part is also multiplied by 1'000'000 for the six decimals.
  const struct {
    EthAsset asset;
    std::string text;
    std::optional<amount::U128> value;
  } cases[] = {
      {EthAsset::Eth, "0.05", 5 * kEth / 100},
      {EthAsset::Eth, " 1.5 ", 3 * kEth / 2},
      {EthAsset::Eth, "0.000000001", kGwei},       // one gwei, the least
      {EthAsset::Eth, "0.0000000001", std::nullopt},  // ten decimals
      {EthAsset::Eth, "0", std::nullopt},
      {EthAsset::Eth, "-1", std::nullopt},
      {EthAsset::Eth, "1e3", std::nullopt},
      {EthAsset::Eth, "1,5", std::nullopt},
      {EthAsset::Eth, "1" + std::string(20, '0'), std::nullopt},  // 21 digits
      {EthAsset::Usdc, std::string(20, '9'), amount::U128(1'000'000) * 99'999'999'999'999'999ULL * 1'000 + 999'000'000},
      {EthAsset::Usdc, "2.5", 2'500'000},
      {EthAsset::Usdc, "0.000001", 1},
      {EthAsset::Usdc, "0.0000001", std::nullopt},  // seven decimals
      {EthAsset::Usdc, ".5", 500'000},
      {EthAsset::Usdc, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = eth_pay::parse_amount(c.asset, c.text);
    if (c.value) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_TRUE(*got == *c.value) << c.text;
    } else {
      EXPECT_EQ(got.error().english(), c.asset == EthAsset::Eth ? kEthText : kUsdcText) << c.text;
    }
  }
}

// "Send all": ETH what is spendable now (what is final, less what the
// payments on their way may take) less the most the fee can cost, cut to
// whole gwei so the figure is one a payment can carry; USDC all of it.
TEST(EthWords, SendAllAmounts) {
  const amount::U128 gas_price = 10 * kGwei;  // the most a transfer costs: 0.00021 ETH
  ethc::EthAccountState account;
  account.finalized_eth = kEth + 123;  // wei below a gwei can't be sent
  account.finalized_usdc = 7'500'000;
  const std::vector<ethc::EthOutflow> none;
  // The first figure is held back from the ETH and the third from the USDC, so one outflow serves
  // both assets: half an ETH, and 2.5 of the 7.5 USDC, which leaves 5.
  const std::vector<ethc::EthOutflow> on_its_way{{kEth / 2, 0, 2'500'000}};
  // Worked for the first row: 1 ETH and 123 wei, less 21'000 x 10 gwei = 0.00021 ETH, is 0.99979
  // ETH and 123 wei; the cut to whole gwei drops the 123. The second row starts from half an ETH
  // and ends at 0.49979. No fee comes off the USDC, since it is paid in ETH.
  const struct {
    const char* name;
    EthAsset asset;
    const std::vector<ethc::EthOutflow>* outflows;
    std::optional<amount::U128> want;
  } cases[] = {
      {"ETH less the fee, in whole gwei", EthAsset::Eth, &none, kEth - 21'000 * gas_price},
      {"ETH with a payment on its way", EthAsset::Eth, &on_its_way,
       kEth / 2 + 123 - 21'000 * gas_price - 123},
      {"all the USDC", EthAsset::Usdc, &none, 7'500'000},
      {"the USDC not on its way", EthAsset::Usdc, &on_its_way, 5'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = eth_pay::send_all_amount(c.asset, account, *c.outflows, gas_price);
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(*got == *c.want);
    if (c.asset == EthAsset::Eth) {
      EXPECT_TRUE(*got % kGwei == 0);
    }
  }
  // The balance equals the highest fee exactly, so the remainder is zero. That is refused with
  // both figures named, not returned as an amount of zero.
  ethc::EthAccountState poor;
  poor.finalized_eth = 21'000 * gas_price;
  EXPECT_EQ(eth_pay::send_all_amount(EthAsset::Eth, poor, none, gas_price).error().english(),
            "The network fee could be up to 0.00021 ETH, and 0.00021 ETH can be spent now: nothing "
            "is left to send.");
  poor.finalized_usdc = 0;
  EXPECT_EQ(eth_pay::send_all_amount(EthAsset::Usdc, poor, none, gas_price).error().english(),
            "There is no USDC that can be sent now.");
  // The balance field holds either a figure or the error from reading it. An unread balance must
  // fail here and not pass for zero, which has its own sentence above.
  poor.finalized_usdc = fail(ethc::EthQuorumError{});
  EXPECT_FALSE(eth_pay::send_all_amount(EthAsset::Usdc, poor, none, gas_price));
}

// The words' refusals go to the page as phrases, send-all's figures as
// amounts of ETH.
TEST(EthWords, RefusalsCarryTheirPhrase) {
  const amount::U128 gas_price = 10'000'000'000;
  const std::vector<ethc::EthOutflow> none;
  ethc::EthAccountState poor;
  poor.finalized_eth = 21'000 * gas_price;
  poor.finalized_usdc = 0;
  // Copied once the other fields are set, so the two accounts differ only in the USDC balance:
  // zero in one, unread in the other. The last two rows below rely on that to tell "none to send"
  // from "unknown".
  ethc::EthAccountState unread = poor;
  unread.finalized_usdc = fail(ethc::EthQuorumError{});
  // The refusal's sentence; none when it succeeded.
  const auto refused = [](const auto& r) { return r ? contract::Message() : r.error(); };
  const struct {
    contract::Message said;
    Phrase phrase;
  } cases[] = {
      {refused(eth_pay::parse_asset("BTC")), Phrase("refusals.chooseEthOrUsdc")},
      {refused(eth_pay::parse_speed("quick")), Phrase("refusals.chooseFeeSpeed")},
      {refused(eth_pay::parse_payment_id("0x12")), Phrase("refusals.notAPaymentId")},
      {refused(eth_pay::send_all_amount(EthAsset::Eth, poor, none, gas_price)),
       Phrase("refusals.ethNothingLeftToSend",
              {PhraseValue::of_amount("0.00021", "ETH"), PhraseValue::of_amount("0.00021", "ETH")})},
      {refused(eth_pay::send_all_amount(EthAsset::Usdc, poor, none, gas_price)),
       Phrase("refusals.usdcNoneToSend")},
      {refused(eth_pay::send_all_amount(EthAsset::Usdc, unread, none, gas_price)),
       Phrase("refusals.usdcSendableUnknown")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.said.phrase(), c.phrase) << c.phrase.key << ": " << c.said;
}

TEST(EthWords, PaymentIds) {
  // 62 digits and "0F" make the 64 digits of a 32-byte id. The last pair differs from the rest so
  // that the byte order can be checked at the end, and its capital F shows that digits may be in
  // either case.
  const std::string digits = std::string(62, 'a') + "0F";
  // Space around the id is trimmed and its digits may be in either case, but the prefix must be
  // there with a small x: "0X" is refused.
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"0x" + digits, true},
      {"  0x" + std::string(64, 'A') + "\n", true},
      {"0X" + digits, false},
      {digits, false},
      {"0x" + digits.substr(1), false},  // 63 digits
      {"0x" + digits + "0", false},      // 65 digits
      {"0x" + std::string(63, 'a') + "g", false},
  };
  for (const auto& c : cases) {
    auto got = eth_pay::parse_payment_id(c.text);
    if (!c.ok) {
      EXPECT_EQ(got.error().english(), "That isn't a payment's id.") << c.text;
      continue;
    }
    ASSERT_TRUE(got) << c.text;
    // Written back in lower case, the same bytes.
    std::string lower(unicode::trim_white_space(c.text));
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(eth_pay::hex_0x(*got), lower);
  }
  // Digits are read left to right into bytes, so the last two, "0F", land in byte 31. A reversed
  // order would put 0xaa there.
  EXPECT_EQ((*eth_pay::parse_payment_id("0x" + digits))[31], 0x0f);
}

// Sets only what the preview and approval texts need here. new_recipient keeps its default, and
// the tests below count on that default being true: their expected texts say the address was never
// paid.
PreparedEthPayment payment(EthAsset asset, amount::U128 amount, amount::U128 max_fee_per_gas) {
  PreparedEthPayment p;
  p.asset = asset;
  p.amount = amount;
  p.recipient = friend_address();
  p.max_fee_per_gas = max_fee_per_gas;
  p.tip = 1;
  return p;
}

TEST(EthPreview, FeeTotalAndHighFee) {
  // 0.05 ETH at low speed with a base fee of 10 gwei and no tip: the most
  // per gas is floor(10 gwei x 5/4) + 1.
  const amount::U128 per_gas = 10 * kGwei * 5 / 4 + 1;
  // 0.05 ETH is far above ten times the fee, while 0.002 ETH is below ten times 0.00026, which is
  // 0.0026. A USDC payment has an empty total and no high-fee flag even at a millionth of a USDC,
  // because its amount and its fee are in different assets. In the saturating row, fee and total
  // stop at the largest U128 where wrapping would show a small, false figure.
  const struct {
    const char* name;
    PreparedEthPayment p;
    std::string fee;
    std::string total;
    bool high_fee;
  } cases[] = {
      {"eth", payment(EthAsset::Eth, 5 * kEth / 100, per_gas), "0.000262500000021", "0.050262500000021", false},
      // 0.002 ETH against 0.00026 of fee: less than ten times it.
      {"small eth", payment(EthAsset::Eth, 2 * kEth / 1000, per_gas), "0.000262500000021", "0.002262500000021",
       true},
      {"usdc", payment(EthAsset::Usdc, 1, per_gas), "0.0012500000001", "", false},
      {"saturating", payment(EthAsset::Eth, ~amount::U128(0), ~amount::U128(0)),
       amount::format_units(~amount::U128(0), 18), amount::format_units(~amount::U128(0), 18), false},
  };
  for (const auto& c : cases) {
    // The note's text and phrase deliberately don't belong together: both must come through as
    // given, neither worked out from the other.
    const EthSendPreview v = eth_pay::send_preview(c.p, PaymentNote{"careful", Phrase("coins.review.ethContract")});
    EXPECT_EQ(v.fee, c.fee) << c.name;
    EXPECT_EQ(v.total, c.total) << c.name;
    EXPECT_EQ(v.high_fee, c.high_fee) << c.name;
    EXPECT_TRUE(v.new_recipient);
    EXPECT_FALSE(v.needs_wait);
    EXPECT_EQ(v.address, "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
    EXPECT_EQ(v.warning, std::optional<std::string>("careful"));
    EXPECT_EQ(v.warning_phrase, Phrase("coins.review.ethContract"));
  }
}

// An address counts as paid once a payment of either asset to it was mined
// without failing or while one is on its way; one that failed, one whose
// cancel was mined in its place, one being cancelled and one that didn't
// go through do not count.
class EthPaidBefore : public ::solvenby::test::EthWalletTest {};

TEST_F(EthPaidBefore, AnyMinedPaymentOfEitherAsset) {
  // Builds a payment record with a single version. The number fills the hash as well as choosing
  // the recipient, so each record has its own id, and the mined entry repeats that hash to point
  // at the version. Without a success value the record has no mined entry, which means it is still
  // on its way.
  const auto sent = [](std::uint8_t to, const char* asset, std::optional<bool> success, bool cancelled = false) {
    ::solvenby::safety::EthSent s;
    s.asset = asset;
    s.recipient = ::solvenby::test::eth_stranger(to).bytes;
    ::solvenby::safety::EthSentVersion v;
    v.hash.fill(to);
    v.cancel = cancelled;
    s.versions = {v};
    if (success) s.mined = ::solvenby::safety::EthMined{v.hash, 10, 0, *success};
    return s;
  };
  ::solvenby::safety::SafetyState st = *w().safety().state();
  // This record has no mined entry either, so without the dropped mark it would count as on its
  // way and its address as paid.
  auto dropped = sent(7, "ETH", std::nullopt);
  dropped.dropped = true;
  // Record 5 is the subtle one: it was mined with success, but the version mined is the cancel, so
  // the payment to that address never happened. Success alone must not count as paid.
  st.usd.eth_sent = {sent(1, "ETH", true), sent(2, "USDC", true), sent(3, "ETH", false),
                     sent(4, "USDC", std::nullopt), sent(5, "ETH", true, true), dropped,
                     sent(8, "ETH", std::nullopt, true)};
  // paid_before is given the wallet and not this local state, so the records have to be saved
  // before it is asked.
  ASSERT_TRUE(w().safety().save(st));
  // Address 6 has no record at all, and stands for an address this wallet has never dealt with.
  const struct {
    std::uint8_t to;
    bool paid;
  } cases[] = {{1, true}, {2, true}, {3, false}, {4, true}, {5, false}, {6, false}, {7, false}, {8, false}};
  for (const auto& c : cases) {
    const auto paid = eth_pay::paid_before(w(), ::solvenby::test::eth_stranger(c.to));
    ASSERT_TRUE(paid) << paid.error();
    EXPECT_EQ(*paid, c.paid) << int(c.to);
  }
}

TEST(EthPreview, ApprovalTexts) {
  // At 1 gwei per gas the fee is 21'000 gwei, or 0.000021 ETH, and with the 0.01 ETH sent it makes
  // the total of 0.010021.
  const ApprovalRequest eth = eth_pay::approval_request(payment(EthAsset::Eth, kEth / 100, kGwei), std::nullopt);
  EXPECT_EQ(eth.title, "Approve this ETH payment");
  EXPECT_EQ(eth.button, "Send");
  EXPECT_EQ(eth.message,
            "Send 0.01 ETH to\n0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed\n\n"
            "Network fee: at most 0.000021 ETH. In all, at most 0.010021 ETH leaves this wallet.\n\n"
            "This wallet has never paid this address before. Check it.\n\nPayments can't be undone.");
  // 100'000 gas at 1 gwei is 0.0001 ETH. No total is given, as the amount is in USDC and the fee
  // in ETH. The warning is passed as a phrase and must appear worded in English, after the
  // new-address line and before the closing one.
  const ApprovalRequest usdc =
      eth_pay::approval_request(payment(EthAsset::Usdc, 2'500'000, kGwei), Phrase("desktop.eth.warning.contract"));
  EXPECT_EQ(usdc.title, "Approve this USDC payment");
  EXPECT_EQ(usdc.message,
            "Send 2.5 USDC to\n0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed\n\n"
            "Network fee: at most 0.0001 ETH, paid in ETH.\n\nUSDC's issuer, Circle, can freeze any address's USDC.\n\n"
            "This wallet has never paid this address before. Check it.\n\nThis Ethereum account holds contract code, "
            "which can move its money. If you didn't expect this, move your money to a new wallet.\n\nPayments can't "
            "be undone.");
  // A payee paid before is no new recipient in the approval either, in English or in phrases.
  for (const EthAsset asset : {EthAsset::Eth, EthAsset::Usdc}) {
    // The same number is 2.5 USDC in one round and a tiny 2'500'000 wei in the other. Only the
    // paragraphs matter here, so the amount itself isn't checked.
    PreparedEthPayment known = payment(asset, 2'500'000, kGwei);
    known.new_recipient = false;
    EXPECT_FALSE(eth_pay::send_preview(known, std::nullopt).new_recipient);
    const ApprovalRequest again = eth_pay::approval_request(known, std::nullopt);
    EXPECT_EQ(again.message.find("never paid"), std::string::npos) << again.message;
    // Checks what stands right before the closing line, so a dropped new-address paragraph can't
    // leave an empty gap behind: the issuer's line for USDC, the total's for ETH.
    EXPECT_TRUE(again.message.ends_with("USDC.\n\nPayments can't be undone.") ||
                again.message.ends_with("leaves this wallet.\n\nPayments can't be undone."))
        << again.message;
    EXPECT_EQ(std::count(again.paragraphs.begin(), again.paragraphs.end(), Phrase("desktop.payment.new_recipient")), 0);
    known.new_recipient = true;
    const ApprovalRequest fresh = eth_pay::approval_request(known, std::nullopt);
    EXPECT_EQ(std::count(fresh.paragraphs.begin(), fresh.paragraphs.end(), Phrase("desktop.payment.new_recipient")), 1);
  }

  // The two fee figures differ in meaning: 0.0001 ETH is the most the replacement can cost, and
  // 0.00008 ETH is the part newly counted against the day's limit. This one preview is reused
  // below with another kind, so the differences between the texts come from kind alone until the
  // asset and amount are changed too.
  EthReplacePreview r{"0x" + std::string(64, 'a'), "cancel", "USDC", "2.5", "0xabc", "0.0001", "0.00008", false, std::nullopt};
  const ApprovalRequest cancel = eth_pay::replace_approval_request(r);
  EXPECT_EQ(cancel.button, "Cancel payment");
  EXPECT_EQ(cancel.message,
            "Cancel the payment of 2.5 USDC to\n0xabc\n\nIn its place, this wallet pays itself nothing. If the cancel "
            "is in a block first, the payment never happens; if the payment is first, the cancel does nothing.\n\n"
            "New network fee: at most 0.0001 ETH (0.00008 ETH more counts against today's limit).");
  r.kind = "speed_up";
  const ApprovalRequest faster = eth_pay::replace_approval_request(r);
  EXPECT_EQ(faster.title, "Approve a higher fee");
  EXPECT_EQ(faster.message,
            "Speed up the payment of 2.5 USDC to\n0xabc\nwith a higher fee.\n\nNew network fee: at most 0.0001 ETH "
            "(0.00008 ETH more counts against today's limit).");
  // The same for the dialog to word.
  const std::vector<PhraseValue> paid = {PhraseValue::of_amount("2.5", "USDC"), PhraseValue::of_address("0xabc")};
  // The fee paragraph is the same for all three kinds and is in ETH even when the payment is in
  // USDC.
  const Phrase fees("desktop.eth.replace.fee", {PhraseValue::of_amount("0.0001", "ETH"), PhraseValue::of_amount("0.00008", "ETH")});
  EXPECT_EQ(cancel.title_phrase, Phrase("desktop.eth.cancel.title"));
  // A cancel has a paragraph the speed-up lacks, saying that whichever of the two reaches a block
  // first decides the outcome.
  EXPECT_EQ(cancel.paragraphs, (std::vector<Phrase>{Phrase("desktop.eth.cancel.text", paid), Phrase("desktop.eth.cancel.how"), fees}));
  EXPECT_EQ(cancel.button_phrase, Phrase("desktop.eth.cancel.button"));
  EXPECT_EQ(faster.title_phrase, Phrase("desktop.eth.speed_up.title"));
  EXPECT_EQ(faster.paragraphs, (std::vector<Phrase>{Phrase("desktop.eth.speed_up.text", paid), fees}));
  EXPECT_EQ(faster.button_phrase, Phrase("desktop.speed_up.button"));

  // A speed-up of a payment being cancelled signs the cancel again, and
  // says so: never the payment's speed-up.
  r.kind = "speed_up_cancel";
  r.asset = "ETH";
  r.amount = "0.001";
  const ApprovalRequest recancel = eth_pay::replace_approval_request(r);
  EXPECT_EQ(recancel.title, "Approve a higher fee for the cancel");
  EXPECT_EQ(recancel.button, "Speed up the cancel");
  EXPECT_EQ(recancel.message,
            "Speed up the cancel of the payment of 0.001 ETH to\n0xabc\n\nWhat is signed is the cancel again, at a "
            "higher fee: this wallet pays itself nothing (0 ETH). If the cancel is in a block first, the payment "
            "never happens; if the payment is first, the cancel does nothing.\n\nNew network fee: at most 0.0001 "
            "ETH (0.00008 ETH more counts against today's limit).");
  // Already implied by the full text above, but it keeps the rule in force if that wording is ever
  // changed on purpose.
  EXPECT_EQ(recancel.message.find("Speed up the payment"), std::string::npos);
  EXPECT_EQ(recancel.title_phrase, Phrase("desktop.eth.speed_up_cancel.title"));
  EXPECT_EQ(recancel.paragraphs,
            (std::vector<Phrase>{Phrase("desktop.eth.speed_up_cancel.text", {PhraseValue::of_amount("0.001", "ETH"),
                                                                     PhraseValue::of_address("0xabc")}),
                                 Phrase("desktop.eth.speed_up_cancel.how"), fees}));
  EXPECT_EQ(recancel.button_phrase, Phrase("desktop.eth.speed_up_cancel.button"));
}

TEST(EthPreview, AccountWarningsInTheirOrder) {
  const std::string no_checksum =
      "This address has no checksum (its letters are all one case), so a typo can't be caught. Check every "
      "character: money sent to the wrong address can't come back.";
  const std::string code =
      "This Ethereum account holds contract code, which can move its money. If you didn't expect this, move your "
      "money to a new wallet.";
  // Reduces the note to its English, with nothing when there is no warning. A default kind and an
  // explicit Plain must both give nothing.
  const auto english = [](bool checksum_missing, const EthAccountKind& kind) {
    return note_text(eth_pay::account_warning_note(checksum_missing, kind));
  };
  EXPECT_EQ(english(false, {}), std::nullopt);
  EXPECT_EQ(english(false, {EthAccountKind::Kind::Plain, {}}), std::nullopt);
  EXPECT_EQ(english(true, {}), no_checksum);
  // Two warnings are joined by one space, the checksum first and the account's kind second.
  EXPECT_EQ(english(true, {EthAccountKind::Kind::Contract, {}}), no_checksum + " " + code);
  const auto delegated = english(false, {EthAccountKind::Kind::Delegated, friend_address()});
  ASSERT_TRUE(delegated);
  EXPECT_NE(delegated->find("handed control to a contract (0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed)"),
            std::string::npos);

  // The same warnings with their phrase for the page: one for each part,
  // two parts as two sentences, the contract's address as an address.
  const Phrase check("coins.review.ethNoChecksum");
  const Phrase handed("coins.review.ethDelegated", {PhraseValue::of_address(friend_address().to_string())});
  const Phrase holds("coins.review.ethContract");
  // The order of the arguments is the order of the sentences, so the checksum phrase goes first
  // here as it does in the English.
  const auto both = [](const Phrase& a, const Phrase& b) {
    return Phrase("coins.line.sentences", {PhraseValue::of_phrase(a), PhraseValue::of_phrase(b)});
  };
  const struct {
    bool no_checksum;
    EthAccountKind kind;
    std::optional<Phrase> phrase;
  } cases[] = {
      {false, {}, std::nullopt},
      {false, {EthAccountKind::Kind::Plain, {}}, std::nullopt},
      {true, {}, check},
      {false, {EthAccountKind::Kind::Contract, {}}, holds},
      {false, {EthAccountKind::Kind::Delegated, friend_address()}, handed},
      {true, {EthAccountKind::Kind::Contract, {}}, both(check, holds)},
      {true, {EthAccountKind::Kind::Delegated, friend_address()}, both(check, handed)},
  };
  for (const auto& c : cases) {
    const std::optional<PaymentNote> note = eth_pay::account_warning_note(c.no_checksum, c.kind);
    // Its English is the catalog's words for its phrase.
    EXPECT_EQ(note_text(note), c.phrase ? std::optional(app::phrase_message(*c.phrase).english()) : std::nullopt);
    // Both sides are optional, so a note that is missing and one that shouldn't be there fail
    // alike.
    EXPECT_EQ(note ? std::optional<Phrase>(note->phrase) : std::nullopt, c.phrase);
  }
}

TEST(EthWaiting, Rows) {
  // The expected highest fee comes from the record's own gas limit: 100'000 x 2 gwei is 200'000
  // gwei, or 0.0002 ETH. Only the first byte of each hash is set, hence the 62 zeros in the
  // expected ids.
  safety::EthPending p;
  p.nonce = 4;
  p.hash[0] = 0xbb;
  p.replaced = {safety::Hash32{0xaa}};
  p.asset = "USDC";
  p.amount = 2'500'000;
  p.recipient = friend_address().bytes;
  p.gas_limit = 100'000;
  p.max_fee_per_gas = 2 * kGwei;
  p.signed_at = 1'000'000;
  p.cancelled = true;
  // Minutes are whole and rounded down: 59 seconds give 0 and 600 give 10. The last row has a
  // clock set back to before the signing; the times are unsigned, so a plain subtraction would
  // wrap to a huge wait, and 0 is expected instead.
  const struct {
    std::uint64_t now;
    std::uint64_t minutes;
  } times[] = {{1'000'000, 0}, {1'000'059, 0}, {1'000'600, 10}, {999'000, 0}};
  for (const auto& t : times) {
    const EthWaitingPayment v = eth_pay::waiting_view(p, t.now);
    EXPECT_EQ(v.minutes, t.minutes) << t.now;
    // The id is the first version's.
    EXPECT_EQ(v.id, "0xaa" + std::string(62, '0'));
    EXPECT_EQ(v.asset, "USDC");
    EXPECT_EQ(v.amount, "2.5");
    EXPECT_EQ(v.max_fee, "0.0002");
    EXPECT_TRUE(v.cancelled);
  }
  // With no earlier versions the payment's own hash is its id. An asset name that isn't known is
  // shown as ETH.
  p.replaced.clear();
  p.asset = "something else";
  EXPECT_EQ(eth_pay::waiting_view(p, 0).id, "0xbb" + std::string(62, '0'));
  EXPECT_EQ(eth_pay::waiting_view(p, 0).asset, "ETH");
}

// The operations' first refusals, before any server is asked.
class EthSendsCore : public ::testing::Test {
 protected:
  // The variable belongs to the whole process, so its value is kept and then cleared to start each
  // test with ETH off. It is copied into a string first, because the pointer from getenv may not
  // outlive the unsetenv.
  void SetUp() override {
    if (const char* v = std::getenv("SOLVENBY_ETH")) kept_ = v;
    ::unsetenv("SOLVENBY_ETH");
    ASSERT_TRUE(lc.core->session().restore_wallet("correct horse battery",
                                                   "abandon abandon abandon abandon abandon abandon abandon "
                                                   "abandon abandon abandon abandon about"));
  }
  // Runs even if the restore in SetUp fails, so the variable is put back in either case.
  void TearDown() override {
    if (kept_) {
      ::setenv("SOLVENBY_ETH", kept_->c_str(), 1);
    } else {
      ::unsetenv("SOLVENBY_ETH");
    }
  }
  Ethereum& ethereum() { return lc.core->coins().ethereum(); }

  // Declared before the core so that it is constructed first and destroyed last, and is in place
  // for the core's whole life.
  app_core_testing::PinEnv pins;
  app_core_testing::LightCore lc;
  // Empty when the variable wasn't set at all, which TearDown must tell apart from a variable set
  // to an empty text.
  std::optional<std::string> kept_;
};

TEST_F(EthSendsCore, TheOnRuleComesFirst) {
  const std::string off = "ETH is off. Turn on Advanced mode in Settings, then switch ETH on under Coins.";
  // "true" does not switch ETH on, while "1" does. The variable changes between calls on the same
  // core, so the rule has to be read at each call and not once at the start.
  const struct {
    std::optional<std::string> env;
    std::string reply;
  } cases[] = {
      {std::nullopt, off},
      {"true", off},
      // On, the words are read before the state is needed.
      {"1", "Choose ETH or USDC."},
  };
  for (const auto& c : cases) {
    if (c.env) {
      ::setenv("SOLVENBY_ETH", c.env->c_str(), 1);
    } else {
      ::unsetenv("SOLVENBY_ETH");
    }
    // Both the asset and the address are wrong on purpose, so the reply tells which check comes
    // first: the on rule, then the asset.
    EXPECT_EQ(ethereum().prepare_send("DOGE", "0x0", "1", "").error().english(), c.reply);
    EXPECT_EQ(ethereum().prepare_replace("0x1", "cancel", false).error().english(),
              c.env == "1" ? "That isn't a payment's id." : off);
  }
  // On but never opened: the state's sentence once the words read.
  EXPECT_EQ(ethereum().prepare_send("eth", "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0.05", "").error().english(),
            "ETH opens when this wallet is unlocked.");
  // The address is read with the words, each of its refusals with its phrase.
  const struct {
    const char* address;
    const char* key;
    const char* english;
  } addresses[] = {
      {"not an address", "refusals.ethAddressInvalid",
       "That isn't a valid Ethereum address (it should be 0x and 40 letters and digits)."},
      {"0x0000000000000000000000000000000000000000", "refusals.ethAddressZero",
       "This is Ethereum's zero address: no one can ever spend money sent to it."},
      {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD", "refusals.ethAddressChecksum", nullptr},
  };
  for (const auto& c : addresses) {
    // ETH is still unopened here, yet the address's own refusal comes back, so the address is read
    // before the state is looked at.
    const auto refused = ethereum().prepare_send("eth", c.address, "0.05", "");
    ASSERT_FALSE(refused) << c.address;
    EXPECT_EQ(refused.error().phrase(), Phrase(c.key)) << refused.error();
    if (c.english) {
      EXPECT_EQ(refused.error().english(), c.english);
    }
  }
  // The id is well formed, so the kind is what gets refused. Kinds must match exactly: unlike the
  // asset and speed words, a capital letter is not forgiven.
  EXPECT_EQ(ethereum().prepare_replace("0x" + std::string(64, '1'), "Speed_up", false).error().english(),
            "Choose to speed it up or cancel it.");
  EXPECT_EQ(ethereum().prepare_replace("0x" + std::string(64, '1'), "speed up", false).error().english(),
            "Choose to speed it up or cancel it.");
}

TEST_F(EthSendsCore, NothingPreparedAndCancelsThatChangeNothing) {
  app_core_testing::ScriptedApprover approver;
  // The variable is unset in this test, yet the answer is about opening and not about ETH being
  // off: the confirms do not reply with the on rule's sentence.
  EXPECT_EQ(ethereum().confirm_send(approver).error().english(), "ETH opens when this wallet is unlocked.");
  EXPECT_EQ(ethereum().confirm_replace(approver).error().english(), "ETH opens when this wallet is unlocked.");
  // The coin is the value its sentence opens with, so every language names it.
  EXPECT_EQ(ethereum().confirm_send(approver).error().phrase(),
            Phrase("coins.line.opensWhenUnlocked", {PhraseValue::of_text("ETH")}));
  // With nothing prepared both cancels must simply return, and again after the wallet is locked,
  // when they are called a second time.
  ethereum().cancel_send();
  ethereum().cancel_replace();
  lc.core->session().lock_wallet();
  ethereum().cancel_send();
  ethereum().cancel_replace();
  // No refusal above may have reached the approver: a user must not be asked to approve a payment
  // that can't be made.
  EXPECT_TRUE(approver.shown().empty());
  // Locked: the lists need the wallet.
  EXPECT_EQ(ethereum().scheduled().error().english(), "The wallet is locked. Enter your password to open it.");
  ::setenv("SOLVENBY_ETH", "1", 1);
  EXPECT_EQ(ethereum().waiting().error().english(), "The wallet is locked. Enter your password to open it.");
}

}  // namespace
}  // namespace solvenby::app
