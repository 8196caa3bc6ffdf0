/*
 * Rebuilds the wallet's inheritance plans from its sealed notes, and derives the spend conditions
 * and codes that owner and heir exchange. read_plans opens the notes and folds them into one plan
 * per number, taking further ended plans from the safety state. attach installs that reader on the
 * wallet's addresses and then loads the followed claims, which, unlike the plans, cannot be read
 * without the safety state. The owner's side and the heir's side build their policies through one
 * helper, so equal keys and an equal wait lead both to the same condition.
 */
#include "wallet_core/db/plan_reader.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/random.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/keys/input_signing.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/keys/note_sealing.h"

namespace solvenby::inheritance {
namespace {

// The owner's compressed key of kind `kind` at `index`; the secret is
// wiped before returning.
Result<PublicKey, WalletError> public_key(const Wallet& w, KeyKind kind, std::uint32_t index) {
  auto secret = hd::derive_key(w.keys(), kind, index);
  if (!secret) return fail(WalletError::key(secret.error()));
  const PublicKey pk = keys::public_key_33(*secret);
  keys::erase_secret(*secret);
  return pk;
}

Result<Policy, WalletError> two_branches(const PublicKey& owner, const PublicKey& heir,
                                         std::uint32_t wait) {
  // Callers pass the owner first and the heir second. plan_condition and claim_condition have to
  // keep to that order, because the two sides must arrive at the same policy on their own.
  auto policy =
      keys::multisig_condition(SpendCondition::single(owner), SpendCondition::single(heir), wait);
  if (!policy) return fail(WalletError::key(policy.error()));
  return std::move(*policy);
}

// The plan number is not compared, since read_plans has already matched it. The owner's key needs
// no check either: it is derived from that number.
bool same_terms(const InheritancePlan& p, const PlanNote& n) {
  return p.heir_index == n.heir_key_index && p.wait == n.wait && p.made_at == n.start_height &&
         p.heir_key == n.heir_key;
}

}  // namespace

Result<PlanRead, WalletError> read_plans(Wallet& w) {
  const Secret key = hd::plan_note_key(w.keys());
  // Confirmed notes first, in chain order, so a note in a block decides a
  // plan's terms before one that is only sent.
  const auto rows = SOLVENBY_TRY(wallet_detail::parts(w).plan_notes.by_height());
  std::vector<std::pair<PlanNote, bool>> notes;  // note, in a block
  // A note that does not open with this wallet's key is passed over without an error, so one
  // unreadable note does not hide the other plans.
  for (const auto& row : rows)
    if (auto n = plan_note::open(key.view(), row.note))
      notes.emplace_back(*n, row.height.has_value());

  PlanRead out;
  std::vector<std::uint32_t> ended;
  // When the state cannot be read its error is not returned: the plans are still listed, only
  // marked as ended and not to be cached.
  if (auto state = w.safety().state()) {
    ended = state->ended_plans;
  } else {
    // Without the safety state nothing says a plan is still on: treat
    // every noted plan as ended for this read only.
    out.cacheable = false;
    for (const auto& [n, _] : notes) ended.push_back(n.plan_number);
  }
  for (const auto& [n, in_block] : notes) {
    auto it = std::find_if(out.plans.begin(), out.plans.end(),
                           [&](const InheritancePlan& p) { return p.number == n.plan_number; });
    // The first note of a number fixes the plan's terms, whichever kind it is, so an ending note
    // can create the plan too.
    if (it == out.plans.end()) {
      InheritancePlan p;
      p.number = n.plan_number;
      // The owner's key for a plan sits at the index equal to its number; plan_condition and
      // claim_code_for derive it from there.
      p.key_index = n.plan_number;
      p.heir_index = n.heir_key_index;
      p.wait = n.wait;
      p.made_at = n.start_height;
      p.heir_key = n.heir_key;
      p.ended = std::find(ended.begin(), ended.end(), n.plan_number) != ended.end();
      out.plans.push_back(p);
      // push_back may move the vector's storage, so the iterator is taken again before it is used
      // below.
      it = out.plans.end() - 1;
    } else if (!same_terms(*it, n)) {
      // A note with a known number but other terms is dropped whole: an ending note with a
      // different wait, for example, does not end the plan.
      continue;
    }
    // The flag is only ever raised, so an unconfirmed set-up note read after a confirmed one does
    // not clear it.
    if (n.kind == PlanNoteKind::SetUp) {
      it->confirmed = it->confirmed || in_block;
    } else {
      // An ending note that is only sent marks the plan as ending; one in a block also marks it
      // ended. A plan with `ended` but not `end_confirmed` was therefore ended by the list above,
      // not by a block.
      it->ending = true;
      if (in_block) {
        it->ended = true;
        it->end_confirmed = true;
      }
    }
  }
  // Plans were added in the order of their first notes. Each number occurs once, so the unstable
  // sort still gives one fixed order.
  std::sort(out.plans.begin(), out.plans.end(),
            [](const InheritancePlan& a, const InheritancePlan& b) { return a.number < b.number; });
  return out;
}

Result<SafetyState, WalletError> plan_notes_state(Wallet& w) {
  const Secret key = hd::plan_note_key(w.keys());
  const auto notes = SOLVENBY_TRY(wallet_detail::parts(w).plan_notes.notes());
  std::vector<std::uint32_t> numbers;
  for (const auto& note : notes)
    if (auto n = plan_note::open(key.view(), note)) numbers.push_back(n->plan_number);
  // std::unique drops only neighbouring duplicates, so the sort has to come first: 4, 2, 4 becomes
  // 2, 4, 4 and then 2, 4.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  // Runs after the notes are read, so a failed read returns with the wallet's addresses untouched.
  w.addresses().forget_plans();
  return SafetyState::reset(std::move(numbers));
}

// The owner's view: its own key is derived and the heir's key comes from the plan. claim_condition
// is the mirror image, deriving the heir's key and taking the owner's from the claim code.
Result<Policy, WalletError> plan_condition(const Wallet& w, const InheritancePlan& plan) {
  const PublicKey owner = SOLVENBY_TRY(public_key(w, KeyKind::Claim, plan.number));
  return two_branches(owner, plan.heir_key, plan.wait);
}

Result<Policy, WalletError> claim_condition(const Wallet& w, const ClaimCode& claim) {
  const PublicKey heir = SOLVENBY_TRY(public_key(w, KeyKind::Heir, claim.heir_key_index));
  return two_branches(claim.claim_key, heir, claim.wait);
}

Result<Hash256, WalletError> claim_lock_of(const Wallet& w, const ClaimCode& claim) {
  return SpendCondition::lock_v1_of(SOLVENBY_TRY(claim_condition(w, claim)));
}

Result<void, WalletError> load_claims(Wallet& w) {
  const SafetyState state = SOLVENBY_TRY(w.safety().state());
  std::vector<ClaimRecord> claims;
  for (const auto& text : state.claims) {
    auto code = decode_claim(w.params(), text);
    if (!code) continue;  // a code this version cannot read follows no coins
    ClaimRecord c;
    c.key_index = code->heir_key_index;
    c.wait = code->wait;
    c.made_at = code->start_height;
    c.owner_key = code->claim_key;
    c.lock = SOLVENBY_TRY(claim_lock_of(w, *code));
    claims.push_back(c);
  }
  // The new list is handed over only when complete, so a lock that cannot be derived returns early
  // and leaves the earlier claims in place.
  w.addresses().set_claims(std::move(claims));
  return {};
}

Result<void, WalletError> attach(Wallet& w) {
  // The reader is installed before the claims are loaded, so it stays in place even if load_claims
  // fails. It captures nothing and works on the wallet passed to it, so it holds no reference to
  // `w`.
  w.addresses().set_plan_reader(
      [](Wallet& wallet) -> Result<std::vector<InheritancePlan>, WalletError> {
        PlanRead read = SOLVENBY_TRY(read_plans(wallet));
        // A read without the safety state shows every plan as ended, and caching it would keep
        // that answer after the state can be read again.
        if (!read.cacheable) wallet.addresses().skip_plan_cache();
        return std::move(read.plans);
      });
  return load_claims(w);
}

// The index is not stored here. It travels in the heir code, and claim_condition later derives the
// same key from the index in the claim code.
Result<std::string, WalletError> heir_code(const Wallet& w) {
  std::array<std::uint8_t, 4> raw{};
  if (!os_random(raw)) return fail(WalletError::key(KeyError::of(KeyError::Kind::RandomFailed)));
  // The four random bytes are joined in little-endian order and the top bit is cleared, so the
  // index lies between 0 and 2147483647: bytes 01 00 00 80 give 1. Each byte is widened first so
  // that the shift by 24 cannot reach the sign bit of an int.
  const std::uint32_t index = (std::uint32_t{raw[0]} | std::uint32_t{raw[1]} << 8 |
                               std::uint32_t{raw[2]} << 16 | std::uint32_t{raw[3]} << 24) &
                              0x7fffffffu;
  const PublicKey pk = SOLVENBY_TRY(public_key(w, KeyKind::Heir, index));
  return encode_heir(index, pk, w.params());
}

// Uses the same key as plan_condition and passes on the plan's own wait, so the heir can rebuild
// that condition from the code.
Result<std::string, WalletError> claim_code_for(const Wallet& w, const InheritancePlan& plan) {
  const PublicKey owner = SOLVENBY_TRY(public_key(w, KeyKind::Claim, plan.number));
  return encode_claim(owner, plan.heir_index, plan.wait, plan.made_at, w.params());
}

}  // namespace solvenby::inheritance
