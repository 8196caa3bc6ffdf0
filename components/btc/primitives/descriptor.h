// The wallets' output descriptors: BIP-380's eight-character checksum over
// any descriptor text, and the one descriptor form the wallets hold,
//   wpkh([<fingerprint>/<origin path>]<xpub or tpub>/<keychain>/*)
// with its scripts (P2WPKH of the key at keychain/index) and its id (the
// SHA-256 of the script at index 0). Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "btc/primitives/bip32.h"
#include "common/bytes.h"
#include "common/hash256.h"

namespace solvenby::btc {

namespace descriptor {

// The checksum of a descriptor text (without "#..."); nothing when the text
// holds a character outside BIP-380's input set.
std::optional<std::string> checksum(std::string_view text);
// text + "#" + checksum; nothing as above.
std::optional<std::string> with_checksum(std::string_view text);
// The text before "#" when the eight characters after it are its checksum;
// a text without "#" is returned unchanged. Nothing for a wrong checksum.
std::optional<std::string_view> strip_checksum(std::string_view text);

}  // namespace descriptor

struct WpkhDescriptor {
  Fingerprint origin_fingerprint{};
  std::vector<std::uint32_t> origin_path;  // hardened steps carry kHardened
  ExtendedPubKey account;
  std::uint32_t keychain = 0;  // below 2^31

  // The text with public keys only, origin steps marked hardened by "'".
  std::string text() const;
  std::string text_with_checksum() const;
  // The strict form above, with or without a checksum (which must verify),
  // hardened origin steps marked by "'" or "h", at most 255 origin steps.
  static std::optional<WpkhDescriptor> parse(std::string_view text);

  bool operator==(const WpkhDescriptor&) const = default;
};

// A descriptor with its keychain-level key derived once, so that scripts
// of many indices cost one child step each.
class DescriptorKeys {
 public:
  // Nothing when the keychain step gives no valid key.
  static std::optional<DescriptorKeys> make(const WpkhDescriptor& d);

  const WpkhDescriptor& descriptor() const { return descriptor_; }
  // The P2WPKH script at an index below 2^31; nothing for an index whose
  // key is invalid (about 1 in 2^127) or a hardened index.
  std::optional<Bytes> script_at(std::uint32_t index) const;
  std::optional<PublicKey> key_at(std::uint32_t index) const;
  // SHA-256 of script_at(0).
  const Hash256& id() const { return id_; }

 private:
  WpkhDescriptor descriptor_;
  ExtendedPubKey chain_key_;
  Hash256 id_;
};

}  // namespace solvenby::btc
