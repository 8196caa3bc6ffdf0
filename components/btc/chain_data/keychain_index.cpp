/*
 * Keeps the scripts of two keychains derived ahead of the revealed indices and finds the keychain
 * and index of a given script. Restoring and revealing both end in derive_through, which fills the
 * per-chain maps and the shared script table and stages the new scripts for the caller to store.
 */
#include "btc/chain_data/keychain_index.h"

#include <string_view>

#include "btc/primitives/hash160.h"
#include "btc/primitives/script.h"

namespace solvenby::btc {

namespace {

std::string_view view_of(ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

// The order must match the numeric values of Keychain, which index_of uses as positions.
KeychainIndex::KeychainIndex(DescriptorKeys external, DescriptorKeys internal)
    : chains_{Chain{std::move(external), std::nullopt, {}, {}, {}},
              Chain{std::move(internal), std::nullopt, {}, {}, {}}} {}

void KeychainIndex::join(ByteView script, Keychain k, std::uint32_t index) {
  // A script already in the table keeps its first keychain and index and isn't added to joined_
  // again.
  auto [it, added] = by_script_.emplace(std::string(view_of(script)), std::make_pair(k, index));
  if (added) joined_.push_back(&*it);
}

void KeychainIndex::derive_through(Keychain k, std::uint32_t last, WalletChangeSet& staged) {
  Chain& c = chains_[index_of(k)];
  // Resumes after the highest script held. With nothing stored, restore derives 0 to 24; revealing
  // index 0 then asks for 25 and derives just that one.
  const std::uint32_t from = c.scripts.empty() ? 0 : c.scripts.rbegin()->first + 1;
  for (std::uint32_t i = from; i <= last && i < kHardened; ++i) {
    if (c.scripts.contains(i)) continue;
    const std::optional<PublicKey> key = c.keys.key_at(i);
    if (!key) continue;  // an index without a valid key is skipped
    c.keys_by_index.emplace(i, *key);
    std::optional<Bytes> s = script::p2wpkh(hash160(*key));
    join(*s, k, i);
    // Copies the script before the next statement moves it away.
    staged.derived_scripts[c.keys.id()][i] = *s;
    c.scripts.emplace(i, std::move(*s));
  }
}

void KeychainIndex::restore(const WalletChangeSet& stored, WalletChangeSet& staged) {
  for (Keychain k : {Keychain::External, Keychain::Internal}) {
    Chain& c = chains_[index_of(k)];
    const Hash256& id = c.keys.id();
    if (auto it = stored.derived_scripts.find(id); it != stored.derived_scripts.end()) {
      for (const auto& [i, s] : it->second) {
        c.scripts[i] = s;
        join(s, k, i);
      }
    }
    if (auto it = stored.last_revealed.find(id); it != stored.last_revealed.end())
      c.last_revealed = it->second;
    // Added in 64 bits so the sum can't wrap before it is capped: last revealed 4 gives 29, none
    // gives 24.
    const std::uint64_t last =
        c.last_revealed ? *c.last_revealed + std::uint64_t{kLookahead} : kLookahead - 1;
    derive_through(k, static_cast<std::uint32_t>(std::min<std::uint64_t>(last, kHardened - 1)),
                   staged);
  }
}

std::pair<std::uint32_t, Bytes> KeychainIndex::reveal_next(Keychain k, WalletChangeSet& staged) {
  Chain& c = chains_[index_of(k)];
  const std::uint32_t next = c.last_revealed ? *c.last_revealed + 1 : 0;
  reveal_to(k, next, staged);
  // An index without a script comes back with empty bytes.
  return {next, script_at(k, next).value_or(Bytes{})};
}

void KeychainIndex::reveal_to(Keychain k, std::uint32_t index, WalletChangeSet& staged) {
  Chain& c = chains_[index_of(k)];
  if (index >= kHardened) return;
  // The revealed index only moves forward, so a lower one stages nothing.
  if (c.last_revealed && *c.last_revealed >= index) return;
  c.last_revealed = index;
  staged.last_revealed[c.keys.id()] = index;
  derive_through(k,
                 static_cast<std::uint32_t>(
                     std::min<std::uint64_t>(std::uint64_t{index} + kLookahead, kHardened - 1)),
                 staged);
}

std::optional<Bytes> KeychainIndex::script_at(Keychain k, std::uint32_t index) const {
  const Chain& c = chains_[index_of(k)];
  if (auto it = c.scripts.find(index); it != c.scripts.end()) return it->second;
  // Derived for this call only: it isn't joined, so lookup doesn't learn it.
  return c.keys.script_at(index);
}

std::optional<PublicKey> KeychainIndex::public_key_at(Keychain k, std::uint32_t index) {
  Chain& c = chains_[index_of(k)];
  if (auto it = c.keys_by_index.find(index); it != c.keys_by_index.end()) return it->second;
  const std::optional<PublicKey> key = c.keys.key_at(index);
  if (key) c.keys_by_index.emplace(index, *key);
  return key;
}

std::optional<std::pair<Keychain, std::uint32_t>> KeychainIndex::lookup(ByteView script) const {
  auto it = by_script_.find(view_of(script));
  if (it == by_script_.end()) return std::nullopt;
  return it->second;
}

}  // namespace solvenby::btc
