/*
 * Decides whether pasted text is a Monero address for the wanted network, and otherwise which
 * refusal fits it best. parse_address bounds the length and then runs its recognisers in a set
 * order, since several formats share the base58 alphabet and the first match decides. read_monero
 * does the full Monero reading by consuming a shrinking view of the decoded bytes, and
 * XmrAddress::fmt builds the same layout in the other direction.
 */
#include "xmr/address.h"

#include <algorithm>
#include <cstring>

#include "common/base58.h"
#include "common/ed25519_field.h"
#include "common/keccak.h"
#include "common/unicode_props.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/address.h"
#include "consensus/primitives/segwit.h"
#include "xmr_tx/monero_base58.h"

namespace solvenby::xmr {
namespace {

using Kind = XmrAddressError::Kind;

// Tries the prefix of each network, so an SLVB test address gets the same clear refusal as a
// mainnet one.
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
  // The last four bytes are the start of the Keccak-256 of what precedes them. A standard address
  // decodes to 69 bytes, so its body is 65: one network byte and two 32-byte keys. The size test
  // above keeps this subtraction from wrapping.
  const std::size_t body = data->size() - 4;
  const auto check = keccak::keccak256(ByteView(*data).first(body));
  if (!std::equal(check.begin(), check.begin() + 4, data->begin() + body)) return std::nullopt;
  ByteView rest = ByteView(*data).first(body);
  // Exactly four decoded bytes leave an empty body, and rest[0] below needs at least one.
  if (rest.empty()) return std::nullopt;
  XmrAddress out;
  bool found = false;
  // One byte names both network and kind. The loops don't stop at a match, so the result is
  // unambiguous only while network_byte gives each pair its own value.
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
  // A matching checksum only shows that the text was copied correctly; the keys must also decode
  // to curve points.
  if (!ed25519_field::decompress(out.spend_public) || !ed25519_field::decompress(out.view_public))
    return std::nullopt;
  // Takes eight bytes off the front of `rest`; when fewer remain it changes neither `rest` nor
  // `out`.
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
        // Shifts run 0, 7, up to 63, so an eleventh byte is refused before it could shift a 64-bit
        // value by 70, which is undefined.
        if (rest.empty() || shift > 63) return std::nullopt;
        const std::uint8_t b = rest[0];
        rest = rest.subspan(1);
        flags |= std::uint64_t{b & 0x7fu} << shift;
        if (!(b & 0x80)) break;
        shift += 7;
      }
      if (flags > 7) return std::nullopt;
      out.featured_flags = static_cast<std::uint8_t>(flags);
      // Bit 1 announces a payment id: flags 3 (binary 011) need eight more bytes, flags 5 (binary
      // 101) need none.
      if ((flags & 2) && !read_payment_id()) return std::nullopt;
      break;
    }
    case XmrAddressKind::Standard:
    case XmrAddressKind::Subaddress:
      break;
  }
  // Leftover bytes mean that the length doesn't fit the kind, for example a standard network byte
  // followed by a payment id.
  if (!rest.empty()) return std::nullopt;
  return out;
}

bool is_ethereum(std::string_view text) {
  // 42 is "0x" and 40 digits. The size is tested first so that text[0] and text[1] exist. Letter
  // case is accepted in any mix, without checking the checksum that Ethereum can carry in it.
  if (text.size() != 42 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  return std::all_of(text.begin() + 2, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// A Base58Check text of 21 payload bytes whose version byte is a Bitcoin,
// Litecoin or Dogecoin one.
bool is_base58check_coin(std::string_view text) {
  constexpr std::uint8_t kVersions[] = {0, 5, 22, 30, 48, 50, 58, 111, 196};
  const std::optional<Bytes> payload = base58::decode_check(text);
  return payload && payload->size() == 21 &&
         std::find(std::begin(kVersions), std::end(kVersions), (*payload)[0]) != std::end(kVersions);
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

// The payment id goes in whenever it is set, so for the non-featured kinds the caller must keep
// `kind` and `payment_id` consistent.
std::string XmrAddress::fmt() const {
  if (kind != XmrAddressKind::Featured)
    return encode_address(network_byte(network, kind), spend_public, view_public, payment_id);
  // Featured: the flags (one varint byte, at most 7) and then the payment id.
  Bytes data;
  data.push_back(network_byte(network, kind));
  data.insert(data.end(), spend_public.begin(), spend_public.end());
  data.insert(data.end(), view_public.begin(), view_public.end());
  // A varint below 128 is its own single byte, so flags of at most 7 need no encoding loop.
  data.push_back(featured_flags);
  if (payment_id) data.insert(data.end(), payment_id->begin(), payment_id->end());
  const auto check = keccak::keccak256(data);
  data.insert(data.end(), check.begin(), check.begin() + 4);
  return xmr_tx::base58::encode(data);
}

Result<XmrAddress, XmrAddressError> parse_address(std::string_view raw, MoneroNetwork network) {
  const std::string_view text = unicode::trim_white_space(raw);
  const std::size_t length = text.size();
  // Bounds the text before any decoder sees it.
  if (length == 0 || length > kMaxAddressInput) return fail(XmrAddressError{Kind::Invalid});
  // Comes before the segwit test, which accepts any prefix and could otherwise claim such a text
  // as Bitcoin-like.
  if (is_slvb_address(text)) return fail(XmrAddressError{Kind::SlvbAddress});
  if (std::optional<XmrAddress> a = read_monero(text)) {
    // Network before kind: a featured address of another network is reported as OtherNetwork.
    if (a->network != network) return fail(XmrAddressError{Kind::OtherNetwork});
    if (a->kind == XmrAddressKind::Featured) return fail(XmrAddressError{Kind::UnusualKind});
    return *a;
  }
  if (length <= segwit::kMaxLength && segwit::decode(text))
    return fail(XmrAddressError{Kind::BitcoinLike});
  if (is_ethereum(text)) return fail(XmrAddressError{Kind::Ethereum});
  // 32 bytes never need more than 44 base58 characters, so longer text can't match either form
  // below.
  if (length > 44) return fail(XmrAddressError{Kind::Invalid});
  const std::optional<Bytes> b58 = base58::decode(text);
  if (!b58) return fail(XmrAddressError{Kind::Invalid});
  // Solana addresses carry no checksum, so decoding to 32 bytes is the whole test.
  if (b58->size() == 32 && length >= 32) return fail(XmrAddressError{Kind::Solana});
  // 25 bytes are the 21 of the payload and a 4-byte checksum, which is_base58check_coin then
  // verifies.
  if (b58->size() == 25 && length >= 26 && is_base58check_coin(text))
    return fail(XmrAddressError{Kind::BitcoinLike});
  return fail(XmrAddressError{Kind::Invalid});
}

}  // namespace solvenby::xmr
