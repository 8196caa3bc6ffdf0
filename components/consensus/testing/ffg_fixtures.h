// Small builders shared by the finality-state tests.
#pragma once

#include <vector>

#include "consensus/finality/ffg_state.h"

namespace solvenby::ffg_test {

inline FinalityKey key_of(std::uint8_t b) {
  FinalityKey k;
  // Bytes count up from `b` and wrap at 256, so key_of(254) starts 254, 255, 0. The first byte is
  // `b` itself, which keeps the keys of different seeds apart.
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(b + i);
  return k;
}

inline Hash256 hash_of(std::uint8_t b) {
  Hash256 h;
  // Byte 0 is `b` and later bytes mix in the position: hash_of(1) starts 1, 6, 15.
  for (std::size_t i = 0; i < 32; ++i) h.bytes[i] = static_cast<std::uint8_t>(b ^ (i * 7));
  return h;
}

inline OutPoint op(std::uint8_t tx, std::uint32_t index = 0) {
  return {hash_of(tx), index};
}

inline ffg::FfgChange deposit(OutPoint o, std::uint64_t amount, FinalityKey key) {
  return {ffg::FfgChange::Deposit{o, amount, key}};
}
inline ffg::FfgChange unstake(std::uint8_t tx, std::vector<OutPoint> inputs,
                              std::vector<std::pair<OutPoint, std::uint64_t>> outputs) {
  // The txid comes from hash_of, as in op(), so op(tx, i) names output i of this transaction.
  return {ffg::FfgChange::Unstake{hash_of(tx), std::move(inputs), std::move(outputs)}};
}
inline ffg::FfgChange spend(OutPoint o) {
  return {ffg::FfgChange::Spend{o}};
}

// An activated stake counting from `from` with a validator for its key.
inline void add_active_stake(FfgState& s, OutPoint o, const FinalityKey& key, std::uint64_t amount,
                             std::uint64_t from = 0) {
  ffg::Stake st;
  st.key = key;
  st.amount = amount;
  st.status = StakeStatus::Activated;
  st.activation_epoch = from;
  // A second call for the same outpoint replaces its stake, while stakes sharing a key share one
  // validator.
  s.stakes.insert_or_assign(o, st);
  if (!s.lookup_key(key)) s.append_validator(key);
}

inline std::string error_text(const BlockError& e) {
  return e.text;
}

}  // namespace solvenby::ffg_test
