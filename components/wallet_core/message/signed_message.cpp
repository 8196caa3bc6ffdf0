// Signing and checking short texts with the keys of SLVB addresses.
#include "wallet_core/message/signed_message.h"

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "common/codec.h"
#include "common/hashes.h"
#include "common/hex.h"
#include "consensus/crypto/signatures.h"
#include "consensus/primitives/spend_condition.h"
#include "consensus/primitives/transaction.h"
#include "wallet_core/keys/input_signing.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/labels/receive_addresses.h"
#include "wallet_core/text/text_classes.h"

namespace solvenby::signed_message {
namespace {

// Signs short texts with the key behind one address and checks such signatures against an address
// lock. Signing goes from address text to key position, derived key, text check, digest and
// signature, and ends as hex of a version byte followed by a witness. verify undoes those steps
// and rebuilds the lock from the keys in the witness. Both sides share signed_digest and the
// version byte, so a change to either makes existing signatures fail.
constexpr std::uint8_t kVersion = 1;
// Counts hex digits after trimming, so at most 4096 bytes are decoded.
constexpr std::size_t kMaxSignatureChars = 8192;
constexpr int kTypedDataDepth = 9;

std::string_view trim_ascii(std::string_view s) {
  constexpr std::string_view ws = " \t\n\f\r";
  const auto a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  // The last position is inclusive, hence the 1: in a space, "ab" and a newline, a is 1 and the
  // last is 2, giving length 2.
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

bool within_length(std::string_view text) {
  // The byte limit is tested first, so characters are only counted in a text of bounded size.
  return text.size() <= kMaxBytes && text::char_count(text) <= kMaxChars;
}

// Works on the normal form of the text with an optional 0x removed. The local string must outlive
// the view into it.
bool looks_like_transaction(std::string_view text) {
  std::string compact = without_white_space(text);
  std::string_view rest = compact;
  if (rest.starts_with("0x") || rest.starts_with("0X")) rest.remove_prefix(2);
  if (rest.empty() || rest.size() % 2 != 0) return false;
  const auto bytes = hex::decode(rest);
  if (!bytes) return false;
  codec::Reader r(*bytes);
  // Bytes left over after a decoded transaction mean the text is not one.
  return Transaction::decode(r).has_value() && r.at_end();
}

}  // namespace

WalletError refusal_error(MessageRefusal r) {
  return WalletError::sign_message(static_cast<std::uint8_t>(r));
}

// Searches nested values down to depth 8. A string is parsed as JSON again, so quoted typed data
// is found too: an object at depth 0 holding a string at depth 1 has its inner object tested at
// depth 2.
bool looks_like_typed_data(const nlohmann::json& value, int depth) {
  if (depth >= kTypedDataDepth) return false;
  if (value.is_object()) {
    if (value.contains("types") && value.contains("primaryType")) return true;
    for (const auto& [key, v] : value.items())
      if (looks_like_typed_data(v, depth + 1)) return true;
    return false;
  }
  if (value.is_array()) {
    for (const auto& v : value)
      if (looks_like_typed_data(v, depth + 1)) return true;
    return false;
  }
  if (value.is_string()) {
    const auto inner = nlohmann::json::parse(value.get_ref<const std::string&>(), nullptr, false);
    return !inner.is_discarded() && looks_like_typed_data(inner, depth + 1);
  }
  return false;
}

// The length test comes before the hex and JSON parsing to bound their work. Ordinary prose fails
// to parse as JSON; the parser is told not to throw, so it gives a discarded value and the text
// passes.
Result<void, MessageRefusal> check_text(std::string_view text) {
  if (text.empty()) return fail(MessageRefusal::Empty);
  if (!within_length(text)) return fail(MessageRefusal::TooLong);
  if (looks_like_transaction(text)) return fail(MessageRefusal::LooksLikeTransaction);
  const auto json = nlohmann::json::parse(trim_ascii(text), nullptr, false);
  if (!json.is_discarded() && looks_like_typed_data(json, 0))
    return fail(MessageRefusal::LooksLikeTypedData);
  return {};
}

// The digest covers the network magic, the lock, the text length and the raw text, so a signature
// does not carry over to another network or address.
Hash256 signed_digest(std::uint32_t magic, const Hash256& lock, std::string_view text) {
  codec::Writer w;
  codec::write_u32(w, magic);
  codec::write_raw(w, lock.view());
  codec::write_u32(
      w, text.size() >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(text.size()));
  codec::write_raw(w, as_bytes(text));
  return hashes::tagged_hash("SLVB/signed-message/v1", w.view());
}

// Checks the text itself, whatever the caller did before. The lock comes from the one-key
// condition of this secret, the same condition verify rebuilds from threshold 1 and the single
// key.
Result<std::string, WalletError> sign(const Secret& secret, std::uint32_t magic,
                                      std::string_view text) {
  if (auto ok = check_text(text); !ok) return fail(refusal_error(ok.error()));
  const PublicKey pk = keys::public_key_33(secret);
  const SpendCondition condition = SpendCondition::single(pk);
  const Hash256 digest = signed_digest(magic, condition.lock_v0(), text);
  auto sig = keys::sign_digest(secret, digest);
  if (!sig) return fail(WalletError::key(sig.error()));
  Witness witness;
  witness.threshold = 1;
  witness.keys = {pk};
  witness.signatures = {SignatureEntry{0, *sig}};
  codec::Writer w;
  codec::write_u8(w, kVersion);
  witness.encode(w);
  return hex::encode(w.view());
}

// Every signature present must verify, and an index outside the keys fails before it is used. An
// empty list returns true, so verify runs the witness's own check first.
bool check_signatures(const Witness& witness, const Hash256& digest) {
  for (const auto& s : witness.signatures) {
    if (s.key_index >= witness.keys.size()) return false;
    if (!signatures::verify_ecdsa_compact(witness.keys[s.key_index], digest, s.signature))
      return false;
  }
  return true;
}

// Any failure is a plain false. Only emptiness and length are tested on the text; the transaction
// and typed-data refusals apply to signing alone.
bool verify(std::uint32_t magic, const Hash256& lock, std::string_view text,
            std::string_view signature) {
  if (text.empty() || !within_length(text)) return false;
  const std::string_view sig = trim_ascii(signature);
  if (sig.size() % 2 != 0 || sig.size() > kMaxSignatureChars) return false;
  const auto bytes = hex::decode(sig);
  if (!bytes || bytes->empty() || (*bytes)[0] != kVersion) return false;
  codec::Reader r(ByteView(*bytes).subspan(1));
  auto witness = Witness::decode(r);
  if (!witness || !r.at_end()) return false;
  if (!witness->check()) return false;
  SpendCondition condition;
  condition.threshold = witness->threshold;
  condition.keys = witness->keys;
  // The keys come from the signature, so this comparison is what ties them to the address. Without
  // it a signature by any key would pass.
  if (condition.lock_v0() != lock) return false;
  return check_signatures(*witness, signed_digest(magic, lock, text));
}

// An absent coin address is written as the word none, so its line stays. A signature over this
// text covers each byte, so new wording or line order gives a different digest.
std::string pool_payout_text(std::string_view network, std::string_view pool,
                             std::string_view slvb_address,
                             std::optional<std::string_view> bitcoin_address,
                             std::optional<std::string_view> litecoin_address, std::uint64_t time) {
  return fmt::format(
      "Solvenby pool payout addresses\nNetwork: {}\nPool: {}\nSolvenby address: {}\nBitcoin: "
      "{}\nLitecoin: {}\nTime: {}",
      network, pool, slvb_address, bitcoin_address.value_or("none"),
      litecoin_address.value_or("none"), time);
}

// Lets a caller learn of a refusal before any key is derived. The address is tested first, so its
// error wins when both are wrong.
Result<void, WalletError> check_message_to_sign(const Wallet& w, std::string_view address,
                                                std::string_view text) {
  SOLVENBY_TRY(receive::decode_address_text(w, address));
  auto ok = check_text(text);
  if (!ok) return fail(refusal_error(ok.error()));
  return {};
}

Result<std::string, WalletError> sign_message(const Wallet& w, std::string_view address,
                                              std::string_view text) {
  const auto pos = SOLVENBY_TRY(receive::decode_address_text(w, address));
  auto secret =
      hd::derive_key(w.keys(), pos.change ? KeyKind::Change : KeyKind::Receive, pos.index);
  if (!secret) return fail(WalletError::key(secret.error()));
  // The result is kept without an early return, so the secret is erased after a failed signing as
  // well.
  auto signature = sign(*secret, w.params().magic, text);
  keys::erase_secret(*secret);
  return signature;
}

}  // namespace solvenby::signed_message
