#include "xmr/address.h"

#include <algorithm>
#include <cstring>

#include "common/ed25519_field.h"
#include "common/hashes.h"
#include "common/keccak.h"
#include "common/unicode_props.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/address.h"
#include "xmr_tx/monero_base58.h"

namespace solvenby::xmr {
namespace {

using Kind = XmrAddressError::Kind;

bool is_slvb_address(std::string_view text) {
  for (Network n : {Network::mainnet, Network::testnet, Network::regtest}) {
    if (address::decode(NetworkParams::of(n).address_prefix, text)) return true;
  }
  return false;
}

// A Monero address's bytes, or nothing when any part does not fit.
std::optional<XmrAddress> read_monero(std::string_view text) {
  std::optional<Bytes> data = xmr_tx::base58::decode(text);
  if (!data || data->size() < 4) return std::nullopt;
  const std::size_t body = data->size() - 4;
  const auto check = keccak::keccak256(ByteView(*data).first(body));
  if (!std::equal(check.begin(), check.begin() + 4, data->begin() + body)) return std::nullopt;
  ByteView rest = ByteView(*data).first(body);
  if (rest.empty()) return std::nullopt;
  XmrAddress out;
  bool found = false;
  for (MoneroNetwork n : {MoneroNetwork::Mainnet, MoneroNetwork::Stagenet, MoneroNetwork::Testnet}) {
    for (XmrAddressKind k : {XmrAddressKind::Standard, XmrAddressKind::Integrated,
                             XmrAddressKind::Subaddress, XmrAddressKind::Featured}) {
      if (network_byte(n, k) == rest[0]) {
        out.network = n;
        out.kind = k;
        found = true;
      }
    }
  }
  if (!found) return std::nullopt;
  rest = rest.subspan(1);
  if (rest.size() < 64) return std::nullopt;
  std::memcpy(out.spend_public.data(), rest.data(), 32);
  std::memcpy(out.view_public.data(), rest.data() + 32, 32);
  rest = rest.subspan(64);
  if (!ed25519_field::decompress(out.spend_public) || !ed25519_field::decompress(out.view_public))
    return std::nullopt;
  auto read_payment_id = [&]() {
    if (rest.size() < 8) return false;
    std::array<std::uint8_t, 8> id{};
    std::memcpy(id.data(), rest.data(), 8);
    out.payment_id = id;
    rest = rest.subspan(8);
    return true;
  };
  switch (out.kind) {
    case XmrAddressKind::Integrated:
      if (!read_payment_id()) return std::nullopt;
      break;
    case XmrAddressKind::Featured: {
      // A varint of the flags, at most 7.
      std::uint64_t flags = 0;
      int shift = 0;
      for (;;) {
        if (rest.empty() || shift > 63) return std::nullopt;
        const std::uint8_t b = rest[0];
        rest = rest.subspan(1);
        flags |= std::uint64_t{b & 0x7fu} << shift;
        if (!(b & 0x80)) break;
        shift += 7;
      }
      if (flags > 7) return std::nullopt;
      out.featured_flags = static_cast<std::uint8_t>(flags);
      if ((flags & 2) && !read_payment_id()) return std::nullopt;
      break;
    }
    case XmrAddressKind::Standard:
    case XmrAddressKind::Subaddress:
      break;
  }
  if (!rest.empty()) return std::nullopt;
  return out;
}

// BIP-173 and BIP-350: any valid human-readable part, bech32 for witness
// version 0, bech32m above, a program of 2 to 40 bytes (20 or 32 for
// version 0) with at most 4 zero bits of padding.
bool is_segwit_address(std::string_view text) {
  constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
  bool lower = false, upper = false;
  for (char c : text) {
    if (c < 33 || c > 126) return false;
    lower |= (c >= 'a' && c <= 'z');
    upper |= (c >= 'A' && c <= 'Z');
  }
  if (lower && upper) return false;
  const std::size_t sep = text.rfind('1');
  if (sep == std::string_view::npos || sep < 1 || sep > 83 || text.size() - sep - 1 < 7)
    return false;
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::vector<std::uint8_t> values;
  for (char c : std::string_view(lowered).substr(sep + 1)) {
    const std::size_t v = kCharset.find(c);
    if (v == std::string_view::npos) return false;
    values.push_back(static_cast<std::uint8_t>(v));
  }
  auto polymod = [](const std::vector<std::uint8_t>& vs) {
    constexpr std::uint32_t kGen[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
    std::uint32_t chk = 1;
    for (std::uint8_t v : vs) {
      const std::uint32_t top = chk >> 25;
      chk = (chk & 0x1ffffff) << 5 ^ v;
      for (int i = 0; i < 5; ++i)
        if ((top >> i) & 1) chk ^= kGen[i];
    }
    return chk;
  };
  std::vector<std::uint8_t> expanded;
  for (char c : std::string_view(lowered).substr(0, sep)) expanded.push_back(static_cast<std::uint8_t>(c) >> 5);
  expanded.push_back(0);
  for (char c : std::string_view(lowered).substr(0, sep)) expanded.push_back(static_cast<std::uint8_t>(c) & 31);
  expanded.insert(expanded.end(), values.begin(), values.end());
  const std::uint32_t residue = polymod(expanded);
  const std::uint8_t version = values[0];
  if (version > 16) return false;
  if (residue != (version == 0 ? 1u : 0x2bc830a3u)) return false;
  // The program: 5-bit groups after the version, before the checksum.
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t bytes = 0;
  for (std::size_t i = 1; i + 6 < values.size(); ++i) {
    acc = (acc << 5 | values[i]) & 0xfff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      ++bytes;
    }
  }
  if (bits > 4 || (acc & ((1u << bits) - 1)) != 0) return false;
  if (bytes < 2 || bytes > 40) return false;
  if (version == 0 && bytes != 20 && bytes != 32) return false;
  return true;
}

bool is_ethereum(std::string_view text) {
  if (text.size() != 42 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  return std::all_of(text.begin() + 2, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// Bitcoin's base58 into at most 32 bytes (leading "1"s are zero bytes);
// nothing for another character or a longer value.
std::optional<Bytes> bitcoin_base58(std::string_view text) {
  constexpr std::string_view kAlphabet =
      "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') ++zeros;
  std::array<std::uint8_t, 33> num{};  // big-endian, one byte of headroom
  std::size_t used = 0;               // significant bytes at the end of num
  for (char c : text.substr(zeros)) {
    const std::size_t d = kAlphabet.find(c);
    if (d == std::string_view::npos) return std::nullopt;
    std::uint32_t carry = static_cast<std::uint32_t>(d);
    std::size_t i = 0;
    for (; i < used || carry != 0; ++i) {
      if (i >= num.size()) return std::nullopt;
      std::uint8_t& b = num[num.size() - 1 - i];
      carry += static_cast<std::uint32_t>(b) * 58;
      b = static_cast<std::uint8_t>(carry);
      carry >>= 8;
    }
    used = i;
    if (zeros + used > 32) return std::nullopt;
  }
  if (zeros + used > 32) return std::nullopt;
  Bytes out(zeros, 0);
  out.insert(out.end(), num.end() - static_cast<std::ptrdiff_t>(used), num.end());
  return out;
}

bool is_base58check_coin(const Bytes& bytes) {
  constexpr std::uint8_t kVersions[] = {0, 5, 22, 30, 48, 50, 58, 111, 196};
  if (std::find(std::begin(kVersions), std::end(kVersions), bytes[0]) == std::end(kVersions))
    return false;
  const Hash256 check = hashes::sha256d(ByteView(bytes).first(21));
  return std::equal(bytes.begin() + 21, bytes.end(), check.data());
}

}  // namespace

std::string_view XmrAddressError::message() const {
  switch (kind) {
    case Kind::SlvbAddress:
      return "this is a Solvenby (SLVB) address, not a Monero address";
    case Kind::OtherNetwork:
      return "this Monero address is for another network";
    case Kind::UnusualKind:
      return "this kind of Monero address isn't one other Monero wallets use; ask for their usual "
             "address";
    case Kind::BitcoinLike:
      return "this is a Bitcoin, Litecoin or Dogecoin address, not a Monero address";
    case Kind::Ethereum:
      return "this is an Ethereum (or USDC) address, not a Monero address";
    case Kind::Solana:
      return "this is a Solana address, not a Monero address";
    case Kind::Invalid:
      break;
  }
  return "not a valid Monero address (wrong characters, length or checksum)";
}

std::string XmrAddress::fmt() const {
  if (kind != XmrAddressKind::Featured)
    return encode_address(network_byte(network, kind), spend_public, view_public, payment_id);
  // Featured: the flags (one varint byte, at most 7) and then the payment id.
  Bytes data;
  data.push_back(network_byte(network, kind));
  data.insert(data.end(), spend_public.begin(), spend_public.end());
  data.insert(data.end(), view_public.begin(), view_public.end());
  data.push_back(featured_flags);
  if (payment_id) data.insert(data.end(), payment_id->begin(), payment_id->end());
  const auto check = keccak::keccak256(data);
  data.insert(data.end(), check.begin(), check.begin() + 4);
  return xmr_tx::base58::encode(data);
}

Result<XmrAddress, XmrAddressError> parse_address(std::string_view raw, MoneroNetwork network) {
  const std::string_view text = unicode::trim_white_space(raw);
  const std::size_t length = text.size();
  if (length == 0 || length > kMaxAddressInput) return fail(XmrAddressError{Kind::Invalid});
  if (is_slvb_address(text)) return fail(XmrAddressError{Kind::SlvbAddress});
  if (std::optional<XmrAddress> a = read_monero(text)) {
    if (a->network != network) return fail(XmrAddressError{Kind::OtherNetwork});
    if (a->kind == XmrAddressKind::Featured) return fail(XmrAddressError{Kind::UnusualKind});
    return *a;
  }
  if (length <= 90 && is_segwit_address(text)) return fail(XmrAddressError{Kind::BitcoinLike});
  if (is_ethereum(text)) return fail(XmrAddressError{Kind::Ethereum});
  if (length > 44) return fail(XmrAddressError{Kind::Invalid});
  const std::optional<Bytes> b58 = bitcoin_base58(text);
  if (!b58) return fail(XmrAddressError{Kind::Invalid});
  if (b58->size() == 32 && length >= 32) return fail(XmrAddressError{Kind::Solana});
  if (b58->size() == 25 && length >= 26 && is_base58check_coin(*b58))
    return fail(XmrAddressError{Kind::BitcoinLike});
  return fail(XmrAddressError{Kind::Invalid});
}

}  // namespace solvenby::xmr
