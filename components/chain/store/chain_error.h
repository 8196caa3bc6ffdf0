// ChainError: the one error of every chain-state operation. message() is the
// fixed display sentence shown to peers' logs, the console and the app;
// debug() names the variant. Plain value, safe to copy between threads.
#pragma once

#include <cstdint>
#include <string>

#include "common/codec.h"
#include "consensus/base/consensus_errors.h"

namespace solvenby {

struct ChainError {
  enum class Kind : std::uint8_t {
    Store,          // text: the store's own
    Orphan,         // "block's parent is unknown"
    InvalidParent,  // "block builds on an invalid block"
    KnownInvalid,   // "block was already found invalid"
    Invalid,        // block: the broken rule
    WrongChain,     // another network's (or an older test chain's) store
    OutdatedData,   // a store of an older format
    Corrupt,        // text: what is missing or does not decode
    Refused,        // text: a fixed refusal
  };
  Kind kind = Kind::Store;
  std::string text;
  BlockError block;

  static ChainError store(std::string t) { return {Kind::Store, std::move(t), {}}; }
  static ChainError orphan() { return {Kind::Orphan, {}, {}}; }
  static ChainError invalid_parent() { return {Kind::InvalidParent, {}, {}}; }
  static ChainError known_invalid() { return {Kind::KnownInvalid, {}, {}}; }
  static ChainError invalid(BlockError e) { return {Kind::Invalid, {}, std::move(e)}; }
  static ChainError wrong_chain() { return {Kind::WrongChain, {}, {}}; }
  static ChainError outdated_data() { return {Kind::OutdatedData, {}, {}}; }
  static ChainError corrupt(std::string t) { return {Kind::Corrupt, std::move(t), {}}; }
  static ChainError refused(std::string t) { return {Kind::Refused, std::move(t), {}}; }
  // Corrupt with the codec's text.
  static ChainError from_decode(const DecodeError& e) { return corrupt(e.message()); }

  std::string message() const;
  // "Store(..)", "Invalid(<BlockError debug>)", "Corrupt(..)", ...
  std::string debug() const;

  bool operator==(const ChainError& o) const {
    return kind == o.kind && text == o.text && (kind != Kind::Invalid || block == o.block);
  }
};

}  // namespace solvenby
