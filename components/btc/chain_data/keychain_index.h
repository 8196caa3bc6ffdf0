// The keychain index of a wallet's two descriptors: for each keychain the
// scripts derived so far (always 25 beyond the last revealed index, so that
// payments to them are recognised), the last revealed index and the
// indices marked used by hand. Which scripts have received an output is the
// wallet's to tell from its graph.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "btc/primitives/descriptor.h"
#include "btc/store/wallet_change_set.h"
#include "btc/wallet/account_keys.h"

namespace solvenby::btc {

inline constexpr std::uint32_t kLookahead = 25;

class KeychainIndex {
 public:
  KeychainIndex(DescriptorKeys external, DescriptorKeys internal);
  // Moved, never copied: the order of joining points into the script table.
  KeychainIndex(KeychainIndex&&) noexcept = default;
  KeychainIndex& operator=(KeychainIndex&&) noexcept = default;
  KeychainIndex(const KeychainIndex&) = delete;
  KeychainIndex& operator=(const KeychainIndex&) = delete;

  // Restores the stored state (last revealed indices and cached scripts,
  // which are taken as stored) and derives the look-ahead; the scripts it
  // derived are staged into `staged`.
  void restore(const WalletChangeSet& stored, WalletChangeSet& staged);

  const DescriptorKeys& keys(Keychain k) const { return chains_[index_of(k)].keys; }
  std::optional<std::uint32_t> last_revealed(Keychain k) const {
    return chains_[index_of(k)].last_revealed;
  }
  // Reveals the next index (staging it and the new look-ahead scripts).
  std::pair<std::uint32_t, Bytes> reveal_next(Keychain k, WalletChangeSet& staged);
  // Reveals every index up to `index` (nothing when already revealed).
  void reveal_to(Keychain k, std::uint32_t index, WalletChangeSet& staged);
  // The script at an index, derived if need be (nothing staged).
  std::optional<Bytes> script_at(Keychain k, std::uint32_t index) const;

  // The public key at an index: kept from its derivation, else derived
  // now and kept (the scripts of a restored store come without keys).
  std::optional<PublicKey> public_key_at(Keychain k, std::uint32_t index);

  std::optional<std::pair<Keychain, std::uint32_t>> lookup(ByteView script) const;
  // How many scripts both keychains hold: it grows whenever a script is
  // restored or derived, and never shrinks.
  std::size_t derived_count() const { return joined_.size(); }
  // The n-th script to join (n below derived_count()), with its keychain
  // and index: those from a count taken earlier on are the ones new since.
  struct Joined {
    std::string_view script;
    Keychain keychain;
    std::uint32_t index;
  };
  Joined joined_at(std::size_t n) const {
    const auto& [script, where] = *joined_[n];
    return {script, where.first, where.second};
  }
  bool is_mine(ByteView script) const { return lookup(script).has_value(); }

  void mark_used(Keychain k, std::uint32_t index) { chains_[index_of(k)].used.insert(index); }
  void unmark_used(Keychain k, std::uint32_t index) { chains_[index_of(k)].used.erase(index); }
  bool marked(Keychain k, std::uint32_t index) const {
    return chains_[index_of(k)].used.contains(index);
  }

 private:
  struct Chain {
    DescriptorKeys keys;
    std::optional<std::uint32_t> last_revealed;
    std::map<std::uint32_t, Bytes> scripts;
    std::map<std::uint32_t, PublicKey> keys_by_index;
    std::set<std::uint32_t> used;
  };
  static std::size_t index_of(Keychain k) { return static_cast<std::size_t>(k); }
  void derive_through(Keychain k, std::uint32_t last, WalletChangeSet& staged);

  Chain chains_[2];
  // Scripts as strings of their bytes, found by a view without a copy.
  // The table holds only scripts derived here, which end in a key hash:
  // their last eight bytes spread them well whatever script is looked up.
  struct ScriptHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      if (s.size() < 8) return std::hash<std::string_view>{}(s);
      std::uint64_t tail = 0;
      std::memcpy(&tail, s.data() + s.size() - 8, 8);
      return static_cast<std::size_t>((tail ^ s.size()) * 0x9e3779b97f4a7c15ULL);
    }
  };
  std::unordered_map<std::string, std::pair<Keychain, std::uint32_t>, ScriptHash, std::equal_to<>>
      by_script_;
  // The entries of by_script_ in the order they joined (a node's address
  // stays while the table grows).
  std::vector<const decltype(by_script_)::value_type*> joined_;
  void join(ByteView script, Keychain k, std::uint32_t index);
};

}  // namespace solvenby::btc
