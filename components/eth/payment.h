// Ethereum payments as plain values: the fee of a payment for a chosen
// speed, the ETH held back for fees, the unsigned EIP-1559 transfer of ETH
// or of the USDC token, its signing hash and its signed encoding. The
// signature itself is made by the wallet (wallet_core/keys), which holds
// the key; this file gives it the hash to sign and turns (r, s, parity)
// into the raw transaction. Every payment carries chain id 11,155,111
// (Sepolia). Pure functions; safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/amount.h"
#include "common/bytes.h"
#include "common/result.h"
#include "eth/address.h"

namespace solvenby::eth {

using U128 = amount::U128;

inline constexpr std::uint64_t kChainId = 11'155'111;
inline constexpr std::uint64_t kEthGasLimit = 21'000;
inline constexpr std::uint64_t kUsdcGasLimit = 100'000;
// The highest nonce a transaction may carry: 2^64 - 1 itself is refused by
// the network (an account's nonce never reaches it), so it is never built.
inline constexpr std::uint64_t kMaxNonce = 0xffff'ffff'ffff'fffeull;
// 2,000 gwei per gas: the ceiling of every fee this wallet offers.
inline constexpr U128 kMaxFeePerGas = 2'000'000'000'000;
// The USDC token contract on Sepolia.
inline constexpr EthAddress kUsdcContract{{0x1c, 0x7d, 0x4b, 0x19, 0x6c, 0xb0, 0xc7,
                                            0xb0, 0x1d, 0x74, 0x3f, 0xbc, 0x61, 0x16,
                                            0xa9, 0x02, 0x37, 0x9c, 0x72, 0x38}};

enum class EthAsset : std::uint8_t { Eth = 0, Usdc = 1 };
enum class EthSpeed : std::uint8_t { Low = 0, Medium = 1, High = 2 };

// The latest block's base fee and the servers' suggested tip, wei per gas.
struct EthFeeData {
  U128 base_fee = 0;
  U128 tip = 0;
  bool operator==(const EthFeeData&) const = default;
};

// Made by fees_for_speed: 1 <= tip <= max_fee_per_gas <= kMaxFeePerGas.
struct EthFees {
  U128 max_fee_per_gas = 0;
  U128 tip = 0;
  bool operator==(const EthFees&) const = default;
};

// What to pay: the asset, the amount (wei, or USDC base units) and the
// recipient.
struct EthPayment {
  EthAsset asset = EthAsset::Eth;
  U128 amount = 0;
  EthAddress to;
};

// An unsigned EIP-1559 transfer, fields in encoding order; the access list
// is always empty.
struct EthTransfer {
  std::uint64_t chain_id = kChainId;
  std::uint64_t nonce = 0;
  U128 max_priority_fee_per_gas = 0;
  U128 max_fee_per_gas = 0;
  std::uint64_t gas_limit = 0;
  EthAddress to;
  U128 value = 0;
  Bytes data;
  bool operator==(const EthTransfer&) const = default;
};

// A signed transfer: the typed-transaction bytes handed to the servers,
// their Keccak-256 (the transaction id) and the nonce.
struct EthSignedTransfer {
  Bytes raw;
  std::array<std::uint8_t, 32> hash{};
  std::uint64_t nonce = 0;
};

// An ECDSA signature over signing_hash: r and s big-endian, s already in
// the lower half of the order, and the y parity (0 or 1).
struct EthSignature {
  std::array<std::uint8_t, 32> r{};
  std::array<std::uint8_t, 32> s{};
  std::uint8_t y_parity = 0;
};

// The refusals of a payment's content, raised by the wallet's checks.
struct EthSendError {
  enum class Kind : std::uint8_t {
    ZeroAmount = 0,
    TooMuchUsdc = 1,
    ToUsdcContract = 2,
    BadFee = 3,
    FeeTooHigh = 4,
    NonceTooHigh = 5,
  };
  Kind kind = Kind::ZeroAmount;
  std::string_view message() const;
  bool operator==(const EthSendError&) const = default;
};

struct EthSignError {
  std::string_view message() const { return "the payment couldn't be signed"; }
  bool operator==(const EthSignError&) const = default;
};

struct EthTestnetOnly {
  std::string_view message() const {
    return "ETH and USDC work on test networks only until their security review";
  }
  bool operator==(const EthTestnetOnly&) const = default;
};

// Why an account key could not be made (wallet_core/keys derives it).
struct EthAccountError {
  enum class Kind : std::uint8_t { OutOfRange = 0, Derivation = 1 };
  Kind kind = Kind::OutOfRange;
  std::string_view message() const;
  bool operator==(const EthAccountError&) const = default;
};

// The fee for a speed: base fee x 5/4, 2 or 3 (low, medium, high) plus the
// tip (doubled for high), every value capped at kMaxFeePerGas and the tip
// at least 1 wei. Saturating; never fails.
EthFees fees_for_speed(const EthFeeData& data, EthSpeed speed);

// The ETH held back for fees when `value` wei are spent:
// min(value, max(2 % of value, 0.005 ETH)).
U128 fee_reserve(U128 value);

// The unsigned transfer of a payment: an ETH transfer (gas 21,000) or a
// call of the token's transfer(recipient, amount) on the USDC contract (gas
// 100,000, value 0, 68 bytes of data). The payment is not judged here; a
// nonce above kMaxNonce is refused (NonceTooHigh) and nothing is built.
Result<EthTransfer, EthSendError> build_transfer(const EthPayment& payment, std::uint64_t nonce,
                                                 const EthFees& fees);

// Keccak-256 of 0x02 || RLP([chain id, nonce, tip, max fee, gas, to,
// value, data, []]).
std::array<std::uint8_t, 32> signing_hash(const EthTransfer& transfer);

// The signed typed transaction: 0x02 || RLP of the nine items, the parity,
// r and s (integers without leading zero bytes); its hash and the nonce.
EthSignedTransfer signed_transfer(const EthTransfer& transfer, const EthSignature& signature);

}  // namespace solvenby::eth
