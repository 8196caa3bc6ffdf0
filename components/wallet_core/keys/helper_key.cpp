/*
 * Makes or reads a helper node's secret key, pairs it with its network and public key, and turns
 * key errors and typed commissions into values the caller can show or store. A key is tested with
 * is_valid_secret before it is returned, whether it was drawn at random or read from hex.
 */
#include "wallet_core/keys/helper_key.h"

#include <fmt/format.h>
#include <sodium.h>

#include "common/hex.h"
#include "common/random.h"
#include "wallet_core/text/unicode_text.h"

namespace solvenby {

// The fields text, other and version are read for a few kinds only; whoever builds such an error
// must fill them, or the sentence has a gap.
std::string ServiceKeyError::message() const {
  switch (kind) {
    case Kind::PlainKeyOnMainnet:
      return "mainnet refuses a plain node key file: encrypt it with `slvb-keytool "
             "encrypt-node-key` (ADR 0109 #75)";
    case Kind::MainnetNotOpen:
      return "helper nodes can't run on mainnet until delegation opens: its start height isn't "
             "set yet (checklist 1.5; PENDING #78)";
    case Kind::Io:
      return "can't read or write the node key file: " + text;
    case Kind::NotAKey:
      return "the node key file doesn't hold a key (64 hex digits, as slvb-keytool new-key "
             "writes, or an encrypted node key file)";
    case Kind::NeedsPassword:
      return "the node key file is encrypted: set SLVB_SERVICE_KEY_PASSWORD or start from a "
             "terminal to be asked for its password";
    case Kind::PasswordNotText:
      return "SLVB_SERVICE_KEY_PASSWORD isn't valid text";
    case Kind::PasswordTooShort:
      return "the password must be at least 8 characters";
    case Kind::PasswordsDiffer:
      return "the two passwords don't match";
    case Kind::WrongPassword:
      return "wrong password, or the node key file is damaged";
    case Kind::WrongNetwork:
      return fmt::format("the node key file is for {}, but this is {}", text, other);
    case Kind::UnsupportedVersion:
      return fmt::format("node key file version {} isn't supported by this version", version);
    case Kind::AlreadyExists:
      return text + " already exists; refusing to overwrite a key";
    case Kind::RandomFailed:
      return "the operating system's random number generator failed";
    case Kind::OtherNodesRecord:
      return "this record names another node's key";
    case Kind::RewardToNodeKey:
      return "the record's reward address is the node key's own address: commission paid there "
             "could be spent by whoever has the helper's key file; name an address of a wallet "
             "instead";
  }
  // Reached only when kind holds a value outside the enum; the switch has no default, so compilers
  // can warn about a kind without a sentence.
  return "the node key file doesn't hold a key";
}

namespace keys {

Result<Secret, KeyError> new_node_key() {
  Secret key(32);
  for (int draw = 0; draw < 8; ++draw) {
    // A generator failure ends the loop at once, whereas an unusable draw is zeroed and drawn
    // again. Valid keys run from 1 to just below the group order, so a second draw is extremely
    // rare.
    if (!os_random(key.span())) break;
    if (is_valid_secret(key.view())) return key;
    sodium_memzero(key.data(), key.size());
  }
  return fail(KeyError::of(KeyError::Kind::RandomFailed));
}

std::optional<Secret> secret_from_hex(std::string_view text) {
  const std::string_view t = unicode::trim_white_space(text);
  // Exactly 64 digits fill the 32-byte buffer. The count is taken after trimming, so a trailing
  // newline is fine, but a 0x prefix makes 66 characters and is refused.
  if (t.size() != 64) return std::nullopt;
  Secret key(32);
  if (!hex::decode_into(t, key.span()) || !is_valid_secret(key.view())) return std::nullopt;
  return key;
}

}  // namespace keys

HelperKeyPair::~HelperKeyPair() {
  // A default-built pair may hold no secret, and then there is nothing to overwrite.
  if (!secret.empty()) keys::erase_secret(secret);
}

namespace helper_key {

HelperKeyPair key_pair(const Secret& secret, Network network) {
  HelperKeyPair pair;
  pair.params = &NetworkParams::of(network);
  // The pair gets its own copy, so the caller's secret keeps its own lifetime and is wiped
  // separately.
  pair.secret = secret.clone();
  pair.public_key = keys::public_key_33(secret);
  return pair;
}

// Works in whole hundredths of a percent, with no floating point, so no rounding occurs: "2.5"
// gives 2 * 100 + 5 * 10 = 250.
Result<std::uint16_t, std::string> parse_commission(std::string_view input) {
  const auto bad = [] {
    return fail(std::string("The commission is a percent from 0 to 10, like 5 or 2.5."));
  };
  const std::string_view t = unicode::trim_white_space(input);
  const std::size_t dot = t.find('.');
  // Without a dot, dot is npos and substr takes the whole text.
  const std::string_view whole = t.substr(0, dot);
  const std::string_view frac =
      dot == std::string_view::npos ? std::string_view{} : t.substr(dot + 1);
  const auto digits = [](std::string_view s) {
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  };
  // ".5" fails for its empty whole part, while "5." passes with an empty fraction and gives 500.
  // Signs and inner spaces fail the digit test, and the length limits keep value at 9999 or less.
  if (whole.empty() || whole.size() > 2 || !digits(whole) || frac.size() > 2 || !digits(frac))
    return bad();
  unsigned value = 0;
  for (char c : whole) value = value * 10 + static_cast<unsigned>(c - '0');
  value *= 100;
  // The first decimal counts tens and the second ones, so "0.05" gives 5 and "0.5" gives 50.
  if (frac.size() >= 1) value += 10 * static_cast<unsigned>(frac[0] - '0');
  if (frac.size() == 2) value += static_cast<unsigned>(frac[1] - '0');
  // The limit is tested on the sum, so "10.00" passes as 1000 and "10.01" fails as 1001.
  if (value > 1000) return bad();
  return static_cast<std::uint16_t>(value);
}

}  // namespace helper_key
}  // namespace solvenby
