// Addresses: the wallet's own addresses, its address book, address checks,
// signed messages and the QR scan. Every operation that needs the wallet
// reaches it through the session (WalletSession::with_open), so takes
// the wallet lock for the wallet's call alone; QR symbols are rendered,
// pictures read and the approver asked with no lock held.
//
// AppCore owns exactly one, made at its construction (no thread, no I/O,
// never fails), and hands it out as core.addresses(). A payment link in a
// scanned code is read by the activity's views.
//
// Thread-safety: any thread may call any operation. It holds no lock of
// its own; the one-scan-at-a-time flag is an atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/activity/activity.h"
#include "app_core/addresses/address_records.h"
#include "app_core/context/app_context.h"
#include "app_core/session/wallet_session.h"
#include "app_core/text/rows.h"
#include "common/bytes.h"
#include "common/result.h"
#include "contract/message.h"

namespace solvenby::app {

class Addresses {
 public:
  // `context`, `session` and `activity` outlive this.
  Addresses(AppContext& context, WalletSession& session, const Activity& activity);
  Addresses(const Addresses&) = delete;
  Addresses& operator=(const Addresses&) = delete;

  // A QR scan is running; false at start.
  bool scanning() const { return scanning_.load(); }

  // ---- QR scan ----
  // The one QR scan that may run at a time (scan_qr and the chat's invite
  // scan take it); scanning() is true while it is held.
  class ScanTurn {
   public:
    explicit ScanTurn(std::atomic<bool>& flag) : flag_(&flag) {}
    ScanTurn(ScanTurn&& o) noexcept : flag_(std::exchange(o.flag_, nullptr)) {}
    ScanTurn(const ScanTurn&) = delete;
    ScanTurn& operator=(const ScanTurn&) = delete;
    ScanTurn& operator=(ScanTurn&&) = delete;
    ~ScanTurn() {
      if (flag_) flag_->store(false);
    }

   private:
    std::atomic<bool>* flag_;
  };
  // The turn, or none at once while another scan holds it.
  std::optional<ScanTurn> begin_scan();
  // The address or payment link in a picture (qr_picture.h): a payment
  // link reads as read_payment_link does; an address of this network
  // (an all-capital one lower-cased) comes back alone; a chat invite, an
  // address of another network and anything else are refused with their
  // sentences. None when the picture holds no code, or while another scan
  // runs (the second caller does not wait).
  MessageOr<std::optional<PaymentLinkInfo>> scan_qr(std::uint64_t width,
                                                              std::uint64_t height,
                                                              ByteView pixels);

  // ---- Own addresses, contacts and signed messages ----
  // The wallet's calls, each taking the wallet lock (kWalletLockedSaid without a
  // wallet; the wallet's sentences unchanged); QR symbols are rendered and
  // the approver asked with no lock held. Addresses are matched by the lock
  // they decode to.
  //
  // A fresh receive address with its label, and its QR symbol (a failed
  // rendering leaves the address handed out).
  MessageOr<ReceiveAddress> new_address(std::string_view label);
  // The used, labelled and current receive addresses, in the wallet's order.
  MessageOr<std::vector<OwnAddressView>> own_addresses();
  // The own address of the same lock as `address` (trimmed), in its own
  // text, with its QR symbol; kNotOwnAddressSaid otherwise.
  MessageOr<ReceiveAddress> own_address_info(std::string_view address);
  MessageOr<void> set_address_label(std::string_view address, std::string_view label);
  MessageOr<std::vector<AddressBookEntry>> address_book();
  MessageOr<AddressBookEntry> save_contact(std::string_view address,
                                                     std::string_view name);
  MessageOr<void> remove_contact(std::string_view address);
  // Whether `address` (trimmed) is an address of this network, with the
  // decoder's sentence when not. Needs no wallet; never fails.
  AddressCheck check_address(std::string_view address) const;
  // Signs `message` with the key of one of the wallet's addresses after the
  // user approved it. The dialog shows the message cleaned of hidden
  // characters, with a note when there were any; the message itself is
  // signed. kNothingSignedSaid when declined; kWalletLockedSaid when the wallet
  // was locked while the dialog was open.
  MessageOr<std::string> sign_message(Approver& approver, std::string_view address,
                                                std::string_view message);
  // Whether `signature` signs `message` for `address` (ASCII white space
  // trimmed); kNotAnAddressSaid when it does not decode. Needs no wallet.
  MessageOr<bool> verify_message(std::string_view address, std::string_view message,
                                           std::string_view signature) const;

  static constexpr contract::FixedMessage kNotOwnAddressSaid{"refusals.notOwnAddress"};
  static constexpr contract::FixedMessage kNothingSignedSaid{"refusals.nothingSigned"};
  static constexpr contract::FixedMessage kNotAnAddressSaid{"refusals.signerNotAnAddress"};
  static constexpr contract::FixedMessage kChatInviteSaid{"refusals.qrChatInvite"};
  static constexpr contract::FixedMessage kOtherNetworkQrSaid{"refusals.qrOtherNetwork"};
  static constexpr contract::FixedMessage kNotOursQrSaid{"refusals.qrNotOurs"};

 private:
  AppContext& context_;
  WalletSession& session_;
  const Activity& activity_;
  std::atomic<bool> scanning_{false};
};

}  // namespace solvenby::app
