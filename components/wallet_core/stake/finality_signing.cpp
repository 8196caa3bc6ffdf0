// Finality vote signing with double- and surround-vote protection.
#include "wallet_core/stake/finality_signing.h"

#include <algorithm>
#include <array>
#include <limits>

#include "common/checked_math.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/keys/key_derivation.h"

namespace solvenby::wallet {
namespace {

using wallet_detail::cap_i64;

// Signs finality votes with the wallet's one BLS key, and keeps the watch that decides whether
// another signer is using that key. Signing passes the gate, then the stored votes, then the
// finality mark, and records the vote before a signature is made. The watch functions share the
// signer state and the duty and long-flag records in the wallet's meta store, while
// record_ffg_vote compares votes seen on chain with the same vote table that signing fills.
ByteView text_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

FinalityStore& finality_of(Wallet& w) {
  return wallet_detail::parts(w).finality;
}

bool same(ByteView a, ByteView b) {
  return std::ranges::equal(a, b);
}

BlsSignature sign_with_wallet_key(const Wallet& w, const Hash256& hash) {
  Secret sk = hd::bls_stake_key(w.keys(), 0);  // wiped when it goes out of scope
  auto key = bls::SecretKey::from_bytes(sk.view());
  // An EIP-2333 key of a 64-byte seed is always a valid scalar.
  return key ? key->sign(hash.view()) : BlsSignature{};
}

}  // namespace

// Uses the same derivation and index as sign_with_wallet_key; the two must stay in step, or
// signatures won't verify under this key.
FinalityKey bls_vote_key(const Wallet& w) {
  Secret sk = hd::bls_stake_key(w.keys(), 0);
  auto key = bls::SecretKey::from_bytes(sk.view());
  return key ? key->public_key() : FinalityKey{};
}

Result<std::optional<BlsSignature>, WalletError> sign_finality_vote(Wallet& w,
                                                                    const AttestationData& vote,
                                                                    std::uint64_t current_epoch) {
  SafetyStateMark marks(w);
  return sign_finality_vote(w, vote, current_epoch, marks);
}

Result<std::optional<BlsSignature>, WalletError> sign_finality_vote(Wallet& w,
                                                                    const AttestationData& vote,
                                                                    std::uint64_t current_epoch,
                                                                    FinalityMarkStore& marks) {
  using Answer = std::optional<BlsSignature>;
  const SigningGate gate = SOLVENBY_TRY(w.coins().signing_gate(current_epoch));
  if (gate.state != SigningGate::State::Active) return Answer{};

  const Bytes data = vote.encode();
  // The message covers the chain's parameters and genesis id as well as the vote.
  const Hash256 hash =
      ffg::vote_message(w.params(), wallet_detail::WalletParts::of(w).genesis.id, vote);
  const std::uint64_t t = vote.target_epoch;
  const std::uint64_t s = vote.source_epoch;
  {
    // Dropped without commit() on every early return: ROLLBACK.
    auto tx = SOLVENBY_TRY(wallet_detail::begin_transaction(w));
    const auto existing = SOLVENBY_TRY(finality_of(w).signed_at(t));
    if (existing) {
      // Same target, other bytes: a double vote. A floor or imported row holds its own text
      // instead of an encoded vote, so it blocks its target too.
      if (!same(*existing, data)) return Answer{};
      // Has to come before the checks below, which would refuse the repeat because its own target
      // is already stored.
      return Answer{sign_with_wallet_key(w, hash)};
    }
    const SignedEpochs top = SOLVENBY_TRY(w.meta().highest_signed_epochs());
    // With highest target 10 and source 8, a vote 9 to 10 stops here and 7 to 12, which would
    // surround 8 to 10, stops on the next line. A vote 8 to 11 passes both, as an equal source is
    // allowed.
    if (top.target && *top.target >= cap_i64(t)) return Answer{};
    if (top.source && cap_i64(s) < *top.source) return Answer{};
    const auto mark = SOLVENBY_TRY(marks.load());
    if (mark && (t <= mark->target || s < mark->source)) return Answer{};
    // Can't lower the mark, since the check above proved t higher and s no lower. It is outside
    // the transaction: if a later step fails, the row rolls back but the mark stays, and the same
    // vote is then refused.
    SOLVENBY_TRY(marks.save(FinalityMark{t, s}));
    SOLVENBY_TRY(finality_of(w).add_signed(t, s, data));
    WALLET_DB(tx.commit());
  }
  // Signed only after the commit, so no signature leaves without its row on record.
  return Answer{sign_with_wallet_key(w, hash)};
}

Result<bool, WalletError> record_ffg_vote(Wallet& w, std::span<const AttestationData> votes) {
  FfgSignerState signer = SOLVENBY_TRY(w.meta().ffg_signer_state());
  if (!signer.watch_from) return false;
  const std::uint64_t watch = *signer.watch_from;
  bool stopped_now = false;
  for (const auto& v : votes) {
    const Bytes data = v.encode();
    const auto existing = SOLVENBY_TRY(finality_of(w).signed_at(v.target_epoch));
    bool foreign = false;
    if (existing) {
      // A differing vote below the watch start is ignored. One at the start itself meets the floor
      // row, differs from it, and counts as foreign.
      foreign = !same(*existing, data) && v.target_epoch >= watch;
    } else if (v.target_epoch < watch) {
      // With a watch from 100, an unknown vote for 99 is stored, while one for 100 stops signing.
      SOLVENBY_TRY(finality_of(w).add_signed_if_new(v.target_epoch, v.source_epoch, data));
    } else {
      foreign = true;
    }
    // Writes the stop once; the loop goes on so that remaining older votes are still stored.
    if (foreign && !signer.stopped) {
      signer.stopped = true;
      SOLVENBY_TRY(w.meta().set_ffg_signer_state(signer));
      stopped_now = true;
    }
  }
  return stopped_now;
}

Result<void, WalletError> start_ffg_watch(Wallet& w, std::uint64_t target, std::uint64_t source,
                                          bool long_watch, FinalityMarkStore& marks,
                                          const RandomSource& random) {
  FfgSignerState signer = SOLVENBY_TRY(w.meta().ffg_signer_state());
  std::array<std::uint8_t, 1> extra{};
  // Drawn before anything is written, so a failing random source leaves the wallet unchanged.
  if (!random.fill(extra))
    return fail(WalletError::key(KeyError::of(KeyError::Kind::RandomFailed)));
  // Not undone if the transaction below fails; a mark left higher only refuses more.
  SOLVENBY_TRY(raise_finality_mark(marks, target, source));
  auto tx = SOLVENBY_TRY(wallet_detail::begin_transaction(w));
  // Gives 0, 1 or 2; a byte of 200 gives 2.
  const std::uint8_t e = static_cast<std::uint8_t>(extra[0] % 3);
  SOLVENBY_TRY(w.meta().set("ffg_extra", ByteView(&e, 1)));
  SOLVENBY_TRY(w.meta().remove("ffg_duties"));
  if (long_watch) {
    const std::uint8_t one = 1;
    SOLVENBY_TRY(w.meta().set("ffg_long", ByteView(&one, 1)));
  } else {
    SOLVENBY_TRY(w.meta().remove("ffg_long"));
  }
  // Keeps a row already stored at this target instead of replacing it.
  SOLVENBY_TRY(finality_of(w).add_signed_if_new(target, source, text_bytes(kFloorData)));
  // Only the start changes; the enabled and stopped flags read at the top are written back as they
  // were.
  signer.watch_from = target;
  SOLVENBY_TRY(w.meta().set_ffg_signer_state(signer));
  WALLET_DB(tx.commit());
  return {};
}

Result<void, WalletError> start_ffg_watch_short(Wallet& w, std::uint64_t target,
                                                std::uint64_t source) {
  SafetyStateMark marks(w);
  return start_ffg_watch(w, target, source, false, marks);
}

Result<void, WalletError> start_ffg_watch_long(Wallet& w, std::uint64_t target,
                                               std::uint64_t source) {
  SafetyStateMark marks(w);
  return start_ffg_watch(w, target, source, true, marks);
}

Result<void, WalletError> set_finality_signing(Wallet& w, bool on) {
  // Replaces the whole state: enabled, no watch start, not stopped.
  if (on) return w.meta().set_ffg_signer_state(FfgSignerState{true, std::nullopt, false});
  FfgSignerState s = SOLVENBY_TRY(w.meta().ffg_signer_state());
  s.enabled = false;
  return w.meta().set_ffg_signer_state(s);
}

Result<void, WalletError> reset_ffg_watch(Wallet& w) {
  // One transaction, so a failure can't leave the watch half forgotten. The finality mark isn't
  // touched and goes on refusing.
  auto tx = SOLVENBY_TRY(wallet_detail::begin_transaction(w));
  SOLVENBY_TRY(w.meta().remove("ffg_duties"));
  SOLVENBY_TRY(w.meta().remove("ffg_long"));
  SOLVENBY_TRY(finality_of(w).clear_watch());
  WALLET_DB(tx.commit());
  return {};
}

Result<void, WalletError> set_ffg_duties(Wallet& w, std::uint64_t epoch) {
  const FfgSignerState signer = SOLVENBY_TRY(w.meta().ffg_signer_state());
  if (!signer.watch_from || epoch < *signer.watch_from) return {};
  const auto [n, last] = SOLVENBY_TRY(w.meta().ffg_duties());
  // Epochs count only in rising order: after 7, neither 7 again nor 6 adds anything. The n > 0
  // test lets the first epoch count even when it is 0.
  if (n > 0 && last >= epoch) return {};
  std::array<std::uint8_t, 16> v{};
  const std::uint64_t count = checked::sat_add(n, 1);
  // Count in bytes 0 to 7, last epoch in 8 to 15, lowest byte first: count 1 and epoch 258 give
  // v[0] = 1, v[8] = 2, v[9] = 1.
  for (int i = 0; i < 8; ++i) {
    v[i] = static_cast<std::uint8_t>(count >> (8 * i));
    v[8 + i] = static_cast<std::uint8_t>(epoch >> (8 * i));
  }
  return w.meta().set("ffg_duties", v);
}

Result<bool, WalletError> is_key_burned(const Wallet& w, const FinalityKey& key) {
  return w.coins().is_burned(key);
}

}  // namespace solvenby::wallet
