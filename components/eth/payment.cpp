/*
 * Works out fees and encodes Ethereum payments as bytes. A payment and its fees become an unsigned
 * transfer, whose hash goes out to be signed; the transfer and the returned signature then become
 * the raw transaction. Hashing and final encoding both start from the same nine-item routine, so
 * the transfer must not change between the two steps, or the signature no longer matches.
 */
#include "eth/payment.h"

#include <algorithm>

#include "common/checked_math.h"
#include "common/keccak.h"
#include "eth/rlp.h"

namespace solvenby::eth {

namespace {

// The nine unsigned items, encoded one after the other.
Bytes unsigned_items(const EthTransfer& t) {
  Bytes items;
  items.reserve(64 + t.data.size());
  rlp::append_uint(items, t.chain_id);
  rlp::append_uint(items, t.nonce);
  rlp::append_uint(items, t.max_priority_fee_per_gas);
  rlp::append_uint(items, t.max_fee_per_gas);
  rlp::append_uint(items, t.gas_limit);
  rlp::append_bytes(items, t.to.bytes);
  rlp::append_uint(items, t.value);
  rlp::append_bytes(items, t.data);
  items.push_back(0xc0);  // the empty access list
  return items;
}

// A 32-byte big-endian value written as an RLP integer.
void append_word(Bytes& out, const std::array<std::uint8_t, 32>& word) {
  // RLP integers carry no leading zeros, so a word starting 00 00 7f is written from 7f on. An
  // all-zero word becomes the empty string, which is RLP's zero.
  std::size_t skip = 0;
  while (skip < word.size() && word[skip] == 0) ++skip;
  rlp::append_bytes(out, ByteView(word).subspan(skip));
}

Bytes typed(const Bytes& items) {
  // The type byte stands outside the list, and both the signing hash and the transaction hash
  // cover it.
  Bytes out{0x02};
  append(out, rlp::list(items));
  return out;
}

}  // namespace

std::string_view EthSendError::message() const {
  switch (kind) {
    case Kind::ZeroAmount:
      return "the amount must be more than zero";
    case Kind::TooMuchUsdc:
      return "that is more USDC than exists";
    case Kind::ToUsdcContract:
      return "that is the USDC contract's own address: anything sent to it is lost. Send to the "
             "person's own Ethereum address";
    case Kind::BadFee:
      return "the fee per gas must be more than zero, with the tip no more than it";
    case Kind::NonceTooHigh:
      return "this Ethereum account has used every transaction number the network allows, so it "
             "can't send any more";
    case Kind::FeeTooHigh:
      break;
  }
  return "a fee of more than 2,000 gwei per gas is almost certainly a typo";
}

std::string_view EthAccountError::message() const {
  if (kind == Kind::OutOfRange) return "there is no Ethereum account with that number";
  return "that Ethereum account can't be derived; use the next one";
}

EthFees fees_for_speed(const EthFeeData& data, EthSpeed speed) {
  // The factor is in quarters. With a base fee of 10 gwei and a tip of 1, High gives 10 * 12 / 4 +
  // 2 = 32 gwei.
  const U128 k = speed == EthSpeed::Low ? 5 : speed == EthSpeed::Medium ? 8 : 12;
  U128 tip = data.tip;
  if (speed == EthSpeed::High) {
    // Doubling 2^127 would wrap to 0 in 128 bits, so the size is tested before multiplying.
    tip = data.tip >= (static_cast<U128>(1) << 127) ? kMaxFeePerGas : data.tip * 2;
  }
  // Clamped before it joins the sum: the maximum fee then includes the final tip and shares its
  // cap, so it can't end up below the tip.
  tip = std::clamp<U128>(tip, 1, kMaxFeePerGas);
  const U128 base_part = checked::sat_mul(data.base_fee, k) / 4;
  U128 max_fee = checked::sat_add(base_part, tip);
  max_fee = std::min(max_fee, kMaxFeePerGas);
  return EthFees{max_fee, tip};
}

U128 fee_reserve(U128 value) {
  constexpr U128 kFloor = 5'000'000'000'000'000;  // 0.005 ETH
  // Spending 1 ETH holds back 0.02, 0.1 ETH holds back the 0.005 floor, and 0.003 ETH is held back
  // whole.
  return std::min(value, std::max(checked::sat_mul(value, U128{2}) / 100, kFloor));
}

Result<EthTransfer, EthSendError> build_transfer(const EthPayment& payment, std::uint64_t nonce,
                                                 const EthFees& fees) {
  if (nonce > kMaxNonce) return fail(EthSendError{EthSendError::Kind::NonceTooHigh});
  EthTransfer t;
  t.chain_id = kChainId;
  t.nonce = nonce;
  t.max_priority_fee_per_gas = fees.tip;
  t.max_fee_per_gas = fees.max_fee_per_gas;
  if (payment.asset == EthAsset::Eth) {
    t.to = payment.to;
    t.value = payment.amount;
    t.gas_limit = kEthGasLimit;
    return t;
  }
  t.to = kUsdcContract;
  t.value = 0;
  t.gas_limit = kUsdcGasLimit;
  // transfer(address,uint256): selector, the recipient word, the amount word.
  t.data = {0xa9, 0x05, 0x9c, 0xbb};
  // Twelve zero bytes pad the 20-byte recipient to a 32-byte word, ending at byte 36.
  t.data.resize(4 + 12, 0);
  append(t.data, payment.to.bytes);
  // The amount has only 16 bytes, so the upper half of its word is zeros up to byte 52; the loop
  // adds the rest, highest byte first, reaching 68.
  t.data.resize(4 + 32 + 16, 0);
  for (int shift = 120; shift >= 0; shift -= 8) {
    t.data.push_back(static_cast<std::uint8_t>((payment.amount >> shift) & 0xff));
  }
  return t;
}

std::array<std::uint8_t, 32> signing_hash(const EthTransfer& transfer) {
  return keccak::keccak256(typed(unsigned_items(transfer)));
}

EthSignedTransfer signed_transfer(const EthTransfer& transfer, const EthSignature& signature) {
  Bytes items = unsigned_items(transfer);
  rlp::append_uint(items, signature.y_parity);
  append_word(items, signature.r);
  append_word(items, signature.s);
  EthSignedTransfer out;
  out.raw = typed(items);
  out.hash = keccak::keccak256(out.raw);
  out.nonce = transfer.nonce;
  return out;
}

}  // namespace solvenby::eth
