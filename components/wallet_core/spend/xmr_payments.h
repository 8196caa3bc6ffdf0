// The wallet's side of Monero (XMR): its keys and addresses from the seed,
// receive subaddresses, the export data, a payment's recipient and amount
// checked, the payment put under the US-dollar limits (or scheduled when
// they ask for a day's wait), signed once with its inputs marked pending,
// cancelled, or recorded once the nodes took it; and the user's own Monero
// node, behind the password and a day's wait.
//
// Keys are derived, used and wiped inside each operation; only xmr_keys and
// the export (which the user asks for) hand secrets out, in Secrets. XMR
// works on Monero's stagenet and only on this project's test networks:
// every operation that needs the keys refuses on the main network. The scan
// state belongs to the caller, who holds it exclusively during a call and
// saves it. Errors are WalletError values of kind Monero (or the safety,
// keystore and file errors as they are) whose text is shown unchanged. One
// thread at a time, like the Wallet.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/random.h"
#include "common/result.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/safety/safety_records.h"
#include "wallet_core/spend/safety_operations.h"
#include "xmr/address.h"
#include "xmr/export_file.h"
#include "xmr/monero_keys.h"
#include "xmr/scan/scan_state.h"
#include "xmr/send/payment.h"
#include "xmr/send/sign_payment.h"

namespace solvenby {

// Every XMR payment is counted under the dollar limits with this fee.
inline constexpr std::uint64_t kXmrCountedFee = 10'000'000'000;
// Addresses are formed and read for this network.
inline constexpr xmr::MoneroNetwork kXmrNetwork = xmr::MoneroNetwork::Stagenet;

struct XmrRecipient {
  xmr::XmrAddress address;
  std::string text;  // the address's canonical text
};

// Kept by the app core until the user confirms or drops the payment.
struct PreparedXmrPayment {
  std::optional<safety::UsdScheduledSend> scheduled;  // the send taken for it
  std::optional<safety::PriceReading> price;          // "XMR" at preparation
  XmrRecipient recipient;
  std::uint64_t amount = 0;
  std::uint64_t hold_id = 0;  // the UsdSpend recorded by the check
  bool is_signed = false;
  xmr::MoneroNetwork network = kXmrNetwork;  // the network it was planned for
  // No payment of this wallet to the address is on its safety record.
  bool new_recipient = true;
};

struct XmrOwnNode {
  std::optional<std::string> own;
  std::optional<std::string> pending;
  std::optional<std::uint64_t> effective_at;  // the pending node's
  bool operator==(const XmrOwnNode&) const = default;
};

// Writes the marked scan state, with the signed payment it names, where
// the app core keeps them.
using XmrScanSaver =
    std::function<Result<void, WalletError>(const xmr::ScanState&, const xmr::send::SignedXmrPayment&)>;

namespace wallet {

// The two private keys, for the app core to open the Monero wallet.
Result<xmr::MoneroKeys, WalletError> xmr_keys(Wallet& w);
// The stagenet primary address.
Result<std::string, WalletError> xmr_primary_address(Wallet& w);
// The next subaddress of account 0 to show, its hand-out recorded in `scan`.
Result<std::string, WalletError> xmr_receive_address(Wallet& w, xmr::ScanState& scan);
// "stagenet", the primary address, the view key; with `secrets` also the
// spend key's words and the spend key; the restore height as given.
Result<xmr::XmrExport, WalletError> xmr_export_data(Wallet& w, bool secrets,
                                                    std::uint64_t restore_height);

// In order: the main network; the recipient read as a stagenet address;
// the view pair; the primary address or any handed-out subaddress (whatever
// the address's kind, by its keys); a zero amount; the largest single
// payment below the amount + 180,000,000 piconero (saturating).
Result<XmrRecipient, WalletError> check_xmr_payment(Wallet& w, std::string_view recipient,
                                                    std::uint64_t amount,
                                                    const xmr::ScanState& scan);

// The check, what the Bitcoin and Litecoin wallets sent today, then a taken
// scheduled send (`scheduled_id`) or a new payment under the dollar limits;
// either records a UsdSpend and saves.
Result<PreparedXmrPayment, WalletError> prepare_xmr_payment(
    Wallet& w, std::string_view recipient, std::uint64_t amount, const xmr::ScanState& scan,
    std::span<const CoinHistory* const> wallets, std::optional<std::uint64_t> scheduled_id);
Result<PreparedXmrPayment, WalletError> prepare_xmr_send(
    Wallet& w, std::string_view recipient, std::uint64_t amount, const xmr::ScanState& scan,
    std::span<const CoinHistory* const> wallets);
// The scheduled XMR send with this id ("that scheduled payment was not
// found" when there is none).
Result<PreparedXmrPayment, WalletError> prepare_scheduled_xmr_send(
    Wallet& w, std::uint64_t id, const xmr::ScanState& scan,
    std::span<const CoinHistory* const> wallets);
// The check, then the scheduled send with its day's wait.
Result<safety::UsdScheduledSend, WalletError> schedule_xmr_send(
    Wallet& w, std::string_view recipient, std::uint64_t amount, const xmr::ScanState& scan,
    std::span<const CoinHistory* const> wallets);

// Signs the plan once for the payment's recipient and amount, marks the
// outputs it spends pending (tx id, now) and has `save` write the scan
// state. Any failure, the save's included, leaves `payment` unsigned and
// `scan` as it was, and gives no transaction to hand out. A second call on
// a signed payment is refused.
Result<xmr::send::SignedXmrPayment, WalletError> sign_xmr_payment(
    Wallet& w, PreparedXmrPayment& payment, xmr::ScanState& scan, xmr::send::XmrPaymentPlan plan,
    const XmrScanSaver& save, const RandomSource& rng = os_random_source());

// Gives the hold back (and a taken send back to the schedule); refused once
// signed, when the payment may be out.
Result<void, WalletError> cancel_xmr_payment(Wallet& w, const PreparedXmrPayment& payment);

// Adds the hold's recipient to the paid list; the hold stays counted.
Result<void, WalletError> record_xmr_sent(Wallet& w, const PreparedXmrPayment& payment);
// record_xmr_sent for a payment the nodes already took: nothing when it was
// recorded, else the warning shown beside the sent payment (never a
// failure of the payment). A retry repeats only this step.
std::optional<std::string> record_xmr_sent_or_warn(Wallet& w, const PreparedXmrPayment& payment);

// The own node, the pending one and its time, caught up to now (not saved).
Result<XmrOwnNode, WalletError> xmr_own_node(Wallet& w);
// Clears the own node (`url` none) at once, keeps it (its own address,
// dropping a pending change), or makes a new address pending for a day on
// both clocks (the same pending address keeps its time). Only a new
// address needs the password, proved by opening the keystore.
Result<safety::Waiting, WalletError> set_xmr_own_node(Wallet& w,
                                                      std::optional<std::string_view> url,
                                                      std::optional<std::string_view> password);

// Lets every unspent output whose decoy choice was tried choose again; how
// many were released.
std::size_t xmr_allow_ring_retry(Wallet& w, xmr::ScanState& scan);

}  // namespace wallet
}  // namespace solvenby
