/*
 * Turns pasted recipient text into the output script a payment needs, and output scripts back into
 * address text, for Bitcoin and Litecoin. Both parsers trim the text, rule out the wallet's own
 * chain, then try segwit and after it Base58Check, so the first form that decodes decides the
 * result or the kind of error. The reverse direction shares one renderer, which is handed the
 * prefix and version bytes of the chosen network. Nothing is kept between calls.
 */
#include "btc/address/address_checks.h"

#include <array>

#include "btc/primitives/script.h"
#include "common/base58.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/address.h"
#include "consensus/primitives/segwit.h"

namespace solvenby::btc {
namespace {

// The result is a view into the caller's text, valid only as long as that text. Input of nothing
// but white space gives an empty view, and white space inside the text stays.
std::string_view trim(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool is_own_chain(std::string_view text) {
  for (Network n : {Network::mainnet, Network::testnet, Network::regtest})
    if (address::decode(NetworkParams::of(n).address_prefix, text)) return true;
  return false;
}

// Skips the version byte and copies the rest. The payload must be exactly 21 bytes, as both
// parsers check first; a longer one would write past the end of the hash.
Hash160 hash_of(const Bytes& payload) {
  Hash160 h;
  std::copy(payload.begin() + 1, payload.end(), h.begin());
  return h;
}

// The default covers Testnet, Testnet4 and Signet, which share one prefix, so an address text
// can't tell these three apart.
std::string_view btc_hrp(BtcNetwork n) {
  switch (n) {
    case BtcNetwork::Bitcoin:
      return "bc";
    case BtcNetwork::Regtest:
      return "bcrt";
    default:
      return "tb";
  }
}

struct LtcParams {
  std::string_view hrp;
  std::uint8_t p2pkh;
  std::uint8_t p2sh;
};

LtcParams ltc_params(LtcNetwork n) {
  switch (n) {
    case LtcNetwork::Main:
      return {"ltc", 48, 50};
    case LtcNetwork::Test:
      return {"tltc", 111, 58};
    case LtcNetwork::Regtest:
      return {"rltc", 111, 58};
  }
  // Reached only for a value outside the enumerators, which is then treated as the main network.
  return {"ltc", 48, 50};
}

// The address text of a script with a segwit part and two version bytes.
std::optional<std::string> render(ByteView s, std::string_view hrp, std::uint8_t p2pkh,
                                  std::uint8_t p2sh) {
  if (std::optional<script::WitnessProgram> wp = script::as_witness_program(s))
    return segwit::encode(hrp, wp->version, wp->program);
  auto base58_of = [](std::uint8_t version, const Hash160& h) {
    // The version byte followed by the hash, the same 21-byte layout the parsers take apart.
    Bytes payload{version};
    append(payload, h);
    return base58::encode_check(payload);
  };
  if (std::optional<Hash160> h = script::as_p2sh(s)) return base58_of(p2sh, *h);
  if (std::optional<Hash160> h = script::as_p2pkh(s)) return base58_of(p2pkh, *h);
  return std::nullopt;
}

}  // namespace

namespace btc_address {

Result<BtcAddress, BtcAddressError> parse(std::string_view raw, BtcNetwork network) {
  const std::string_view text = trim(raw);
  if (is_own_chain(text)) return fail(BtcAddressError{BtcAddressError::Kind::OwnChain, network});
  const BtcAddressError invalid{BtcAddressError::Kind::Invalid, network};
  const bool main = network == BtcNetwork::Bitcoin;
  bool fits = false;
  Bytes out;
  if (std::optional<segwit::Decoded> sw = segwit::decode(text)) {
    if (sw->hrp == "bc")
      fits = network == BtcNetwork::Bitcoin;
    else if (sw->hrp == "tb")
      fits = network == BtcNetwork::Testnet || network == BtcNetwork::Testnet4 ||
             network == BtcNetwork::Signet;
    else if (sw->hrp == "bcrt")
      fits = network == BtcNetwork::Regtest;
    else if (sw->hrp == "ltc" || sw->hrp == "tltc" || sw->hrp == "rltc")
      return fail(BtcAddressError{BtcAddressError::Kind::Litecoin, network});
    else
      return fail(invalid);
    out = script::witness_program(sw->version, sw->program);
  } else {
    // Only text that failed the segwit decode gets here, so longer segwit addresses aren't cut off
    // by this limit.
    if (text.size() > 50) return fail(invalid);
    std::optional<Bytes> payload = base58::decode_check(text);
    if (!payload || payload->size() != 21) return fail(invalid);
    // The version byte picks the script shape and whether the wallet's network fits. With 196 on a
    // mainnet wallet, the P2SH script is built but fits stays false, so the result is OtherNetwork
    // rather than Invalid.
    switch ((*payload)[0]) {
      case 0:
        out = script::p2pkh(hash_of(*payload));
        fits = main;
        break;
      case 5:
        out = script::p2sh(hash_of(*payload));
        fits = main;
        break;
      case 111:
        out = script::p2pkh(hash_of(*payload));
        fits = !main;
        break;
      case 196:
        out = script::p2sh(hash_of(*payload));
        fits = !main;
        break;
      // Litecoin's own version bytes (its test networks' P2PKH shares
      // Bitcoin's 111).
      case 48:
      case 50:
      case 58:
        return fail(BtcAddressError{BtcAddressError::Kind::Litecoin, network});
      default:
        return fail(invalid);
    }
  }
  if (!fits) return fail(BtcAddressError{BtcAddressError::Kind::OtherNetwork, network});
  return BtcAddress{std::move(out)};
}

std::optional<std::string> from_script(ByteView script, BtcNetwork network) {
  const bool main = network == BtcNetwork::Bitcoin;
  return render(script, btc_hrp(network), main ? 0 : 111, main ? 5 : 196);
}

}  // namespace btc_address

namespace ltc_address {

Result<Bytes, LtcAddressError> parse(std::string_view raw, LtcNetwork network) {
  using Kind = LtcAddressError::Kind;
  const std::string_view text = trim(raw);
  if (is_own_chain(text)) return fail(LtcAddressError{Kind::OwnChain});
  const LtcParams own = ltc_params(network);
  if (std::optional<segwit::Decoded> sw = segwit::decode_string(text)) {
    if (sw->hrp == own.hrp) {
      // The program is checked here only under the wallet's own prefix; another Litecoin network's
      // prefix is reported as OtherNetwork without this check.
      if (!script::valid_program(sw->version, sw->program.size()))
        return fail(LtcAddressError{Kind::Invalid});
      return script::witness_program(sw->version, sw->program);
    }
    for (LtcNetwork other : {LtcNetwork::Main, LtcNetwork::Test, LtcNetwork::Regtest})
      if (sw->hrp == ltc_params(other).hrp) return fail(LtcAddressError{Kind::OtherNetwork});
    if (sw->hrp == "bc" || sw->hrp == "tb" || sw->hrp == "bcrt")
      return fail(LtcAddressError{Kind::Bitcoin});
    return fail(LtcAddressError{Kind::Invalid});
  }
  std::optional<Bytes> payload = base58::decode_check(text);
  if (!payload || payload->size() != 21) return fail(LtcAddressError{Kind::Invalid});
  const std::uint8_t version = (*payload)[0];
  // The wallet's own version bytes must be compared before the switch, which lists them as another
  // network's. For example, 111 gives a P2PKH script on Test but OtherNetwork on Main, and 48 the
  // reverse.
  if (version == own.p2pkh) return script::p2pkh(hash_of(*payload));
  if (version == own.p2sh) return script::p2sh(hash_of(*payload));
  switch (version) {
    case 0:
    case 5:
    case 196:
      return fail(LtcAddressError{Kind::Bitcoin});
    case 48:
    case 50:
    case 58:
    case 111:
      return fail(LtcAddressError{Kind::OtherNetwork});
    default:
      return fail(LtcAddressError{Kind::Invalid});
  }
}

std::optional<std::string> from_script(ByteView script, LtcNetwork network) {
  const LtcParams p = ltc_params(network);
  return render(script, p.hrp, p.p2pkh, p.p2sh);
}

}  // namespace ltc_address
}  // namespace solvenby::btc
