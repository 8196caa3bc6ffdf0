// Signing a planned Monero payment: the wallet's outputs with their rings
// become one transaction paying the destination and sending the change to
// the wallet's primary address (xmr_tx's payment builder), checked against
// the fee ceiling.
//
// The one-time secret of each spent output is made here from the spend
// key, the view key and the output's wallet record (transaction key,
// place, subaddress): x = b + Hs(8aR || i) (+ the subaddress's secret), its
// commitment mask Hs("commitment_mask" || Hs(8aR || i)). Secrets live in
// Secret buffers and are wiped when dropped; no failure text carries one.
#pragma once

#include <cstdint>
#include <vector>

#include "common/random.h"
#include "common/result.h"
#include "xmr/address.h"
#include "xmr/monero_keys.h"
#include "xmr/send/send_error.h"
#include "xmr_tx/clsag.h"
#include "xmr_tx/monero_tx.h"

namespace solvenby::xmr::send {

inline constexpr std::uint64_t kMaxPaymentFee = 10'000'000'000;

// An output of the wallet with its ring: its wallet record, the ring's
// offsets (first absolute, then differences), the real output's place and
// the members' keys and commitments in ring order.
struct OutputWithDecoys {
  Bytes wallet_output;
  std::vector<std::uint64_t> offsets;
  std::uint8_t real = 0;
  std::vector<xmr_tx::RingMember> ring;
  bool operator==(const OutputWithDecoys&) const = default;
};

// The fields of a wallet record (xmr_tx's scanner writes it): transaction
// key, transaction, place, global index, amount, subaddress.
struct WalletOutput {
  xmr_tx::Key32 tx_public{};
  xmr_tx::Hash32 tx{};
  std::uint64_t index = 0, global_index = 0, amount = 0;
  std::uint32_t major = 0, minor = 0;
};
std::optional<WalletOutput> read_wallet_output(ByteView record);

struct SignedXmrPayment {
  Bytes transaction;  // the whole form the daemon takes
  std::vector<xmr_tx::Key32> key_images;  // in input order
  xmr_tx::Hash32 tx_id{};
  std::uint64_t fee = 0;
};

// RecordMismatch for unusable keys or a wallet record that does not give
// the ring's real output; NotCovered when the inputs do not cover the
// amount and the fee; FeeTooHigh above kMaxPaymentFee; Build with the
// library's text otherwise.
Result<SignedXmrPayment, XmrSendError> sign_payment(const MoneroKeys& keys,
                                                    const std::vector<OutputWithDecoys>& inputs,
                                                    const XmrAddress& destination, std::uint64_t amount,
                                                    std::uint64_t fee_per_weight, std::uint64_t fee_mask,
                                                    const RandomSource& rng);

}  // namespace solvenby::xmr::send
