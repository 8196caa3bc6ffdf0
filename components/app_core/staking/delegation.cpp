// The staking service's delegations: the gate, the sync loop's tick that
// compares the chain's delegation entries of the wallet's stakes with the
// wallet's own record of the changes it knows of, the helper list, and the
// commands that hand a stake's votes to a helper or take them back.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "app_core/sends/sends.h"
#include "app_core/session/wallet_session.h"
#include "app_core/settings/settings.h"
#include "app_core/sends/submit_unlocked.h"
#include "app_core/settings/delegations_file.h"
#include "app_core/staking/staking.h"
#include "app_core/wallet_parts/staking_part.h"
#include "app_core/text/error_text.h"
#include "app_core/text/helper_lookups.h"
#include "app_core/text/said.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "common/files.h"
#include "consensus/stake/delegation_records.h"
#include "wallet_core/stake/stake_records.h"
#include "wallet_core/stake/stake_sending.h"
#include "wallet_core/stake/stakes.h"

namespace solvenby {

namespace {

namespace helpers = app::helpers;

// A chosen helper or stake refused, with its phrase.
constexpr contract::FixedMessage kHelperNotRegisteredSaid{"refusals.helperNotRegistered"};
constexpr contract::FixedMessage kHelperRetiringSaid{"refusals.helperRetiring"};
constexpr contract::FixedMessage kStakeSignedElsewhereSaid{"refusals.stakeSignedElsewhere"};
constexpr contract::FixedMessage kStakeChangeWaitingSaid{"refusals.stakeChangeWaiting"};
constexpr contract::FixedMessage kStakeVotesHereSaid{"refusals.stakeVotesHere"};

// Plays two parts: as the delegation height in the network's parameters it means that delegations
// never start, and in the sums below it is the largest value that still fits.
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
// The last sequence number a change can carry; prepare_delegation stays at it instead of wrapping
// round to 0.
constexpr std::uint32_t kMaxSeq = std::numeric_limits<std::uint32_t>::max();

// The chain's side of the helper list, read under one hold of the lock.
struct ChainCopy {
  std::uint64_t blocks = 0;  // tip height + 1
  DelegationState state;
  std::vector<StakeEntry> stakes;
};

// Takes the state and the stakes from one call to the port, so both describe the same tip. The
// block count is one more than the tip height: a tip at 99 gives 100 blocks.
MessageOr<ChainCopy> read_chain_copy(ports::StakeChainPort& chain) {
  ports::DelegationCopy read = SOLVENBY_TRY(chain.delegations(/*with_stakes=*/true));
  return ChainCopy{read.tip_height + 1, std::move(read.state), std::move(read.stakes)};
}

// Returns a copy, so the result doesn't depend on how long the state lives; none means the chain
// holds no entry for this stake.
std::optional<DelegationRecord> entry_of(const DelegationState& s, const OutPoint& o) {
  const DelegationRecord* e = s.find(o);
  if (e == nullptr) return std::nullopt;
  return *e;
}

}  // namespace

// The order of the checks decides which reason the user reads: first the network, then the lack of
// a node. The other methods here call this before they use chain_, which may be null until the
// last check has passed.
MessageOr<void> app::Staking::delegations_available() const {
  if (context_.on_main_network() || context_.params().delegation_height == kNever)
    return fail(contract::Message(kHelpersNotYetSaid));
  if (!chain_) return fail(contract::Message(kDelegationNeedsNodeSaid));
  return {};
}

// Compares the chain's entry for each of the wallet's stakes with the saved record, saves what is
// new and returns the result of recording the notices. If the gate is closed, or the chain or the
// wallet can't be read, it returns nothing and leaves the file untouched.
std::vector<Notice> app::Staking::delegation_tick() {
  if (!delegations_available()) return {};
  // The chain's own stake list isn't asked for, because the stakes to look up come from the wallet
  // below.
  auto copy = chain_->delegations(/*with_stakes=*/false);
  if (!copy) return {};
  const DelegationState* state = &copy->state;
  // The list is taken out of the wallet first, so the file work below runs without holding the
  // wallet open.
  auto stakes =
      session_.with_open([](Wallet& w) -> MessageOr<std::vector<StakeRow>> {
        auto list = wallet::stake_list(w);
        if (!list) return fail(app::wallet_error_message(std::move(list).error()));
        return std::move(*list);
      });
  if (!stakes) return {};

  std::vector<NewNotice> notices;
  {
    // Held from the load to the save. record_delegation_change takes the same lock, so neither of
    // them can write back a record that lacks the other's entry.
    MutexLock lock(delegations_mu_);
    const std::filesystem::path path = context_.wallet_folder() / kDelegationsFile;
    app::Delegations::Loaded loaded = app::Delegations::load(context_.wallet_folder());
    // With no file yet, the entries found are taken as the starting point and saved without a
    // notice; otherwise the first run would report every old delegation as a change. A damaged
    // file still counts as existing, so it does give notices.
    const bool file_existed = loaded.state != app::Delegations::State::missing;
    // True from the start when there was no file, so that one is written even if no stake has an
    // entry; the next tick then finds it and reports what changes.
    bool changed = !file_existed;
    if (loaded.state == app::Delegations::State::damaged) {
      // Keep the damaged file for a look, and make the record again from
      // the chain; every change it held is reported once more.
      auto moved = files::set_aside(path, "damaged");
      // The notice and the log name the new file, or carry a phrase saying that it was not moved.
      const PhraseValue where_said = moved ? PhraseValue::of_text(moved->filename().string())
                                           : PhraseValue::of_phrase(notice_said("notMoved"));
      context_.app_log().push(fmt::format("The record of helper changes was damaged and set aside: {}",
                                          app::value_english(where_said)));
      notices.push_back(NewNotice{notice_said("helperRecordDamaged"), NoticeKind::security,
                                  notice_said("helperRecordDamagedBody", {where_said})});
      changed = true;
    }
    app::Delegations& record = loaded.record;
    for (const StakeRow& s : *stakes) {
      const DelegationRecord* entry = state->find(OutPoint{s.txid, s.vout});
      // A stake without an entry on the chain has nothing to compare, and whatever the record
      // holds for it stays.
      if (entry == nullptr) continue;
      const std::string id = helpers::stake_id_text(OutPoint{s.txid, s.vout});
      const std::optional<std::string> target = helpers::delegation_target_text(*entry);
      // Both the sequence and the target go into the question, so the record needs the two of them
      // for each stake.
      if (!record.is_news(id, entry->sequence, target)) continue;
      if (file_existed)
        notices.push_back(
            NewNotice{notice_said("votesChanged"), NoticeKind::security,
                      notice_said("votesChangedBody",
                                  {PhraseValue::of_amount(amount::format_amount(s.amount), "SLVB")})});
      // Recorded even when no notice was made, so the same entry isn't news at the next tick. An
      // entry that names no target is stored under the revoke word.
      record.signed_changes[id] = {entry->sequence, target.value_or(std::string(helpers::kRevoke))};
      changed = true;
    }
    // A failed save is only logged and the notices still go out; as the record on disk then lacks
    // the change, a later tick may report it again.
    if (changed && !app::Delegations::save(context_.wallet_folder(), record))
      context_.app_log().push(std::string(kDelegationsNotSavedText));
  }
  // From here on delegations_mu_ is no longer held, so recording the notices can't block the other
  // user of the record.
  if (notices.empty()) return {};
  return settings_.record_notices(std::move(notices));
}

// Notes a change this wallet has sent itself, so that delegation_tick doesn't announce it as news
// once it shows up on the chain.
void app::Staking::record_delegation_change(const Transaction& tx,
                                            const std::optional<PublicKey>& helper) {
  std::vector<OutPoint> stakes;
  // A transaction whose records can't be read gives no stakes, and the loop below then adds
  // nothing.
  if (auto records = delegation::records_of_tx(tx)) {
    for (const delegation::TxRecord& r : *records)
      if (const auto* list = std::get_if<DelegationList>(&r))
        for (const DelegationItem& item : list->items) stakes.push_back(item.stake);
  }
  const std::string target =
      helper ? helpers::key_text(*helper) : std::string(helpers::kRevoke);
  MutexLock lock(delegations_mu_);
  app::Delegations::Loaded loaded = app::Delegations::load(context_.wallet_folder());
  // The damaged file is moved away before the save below writes to the same path. The result is
  // ignored, since the record has to be written either way.
  if (loaded.state == app::Delegations::State::damaged)
    (void)files::set_aside(context_.wallet_folder() / kDelegationsFile, "damaged");
  app::Delegations& record = loaded.record;
  for (const OutPoint& o : stakes) {
    const std::string id = helpers::stake_id_text(o);
    const std::uint32_t seq = app::helper_change_value(tx, o);
    const auto held = record.signed_changes.find(id);
    // Keeps the newer change: with sequence 5 held, a change with 4 is skipped, while another 5 or
    // a 6 replaces it.
    if (held != record.signed_changes.end() && held->second.first > seq) continue;
    record.signed_changes[id] = {seq, target};
  }
  if (!app::Delegations::save(context_.wallet_folder(), record))
    context_.app_log().push(std::string(kDelegationsNotSavedText));
}

MessageOr<app::HelperNodes> app::Staking::helper_nodes() {
  // A closed gate is an answer here, not an error: the caller gets a list carrying the reason, so
  // the page can show it. Callers that need delegations to be open must ask the gate themselves,
  // as prepare_delegation does.
  if (auto gate = delegations_available(); !gate) {
    app::HelperNodes closed;
    closed.reason = gate.error().english();
    closed.reason_phrase = gate.error().phrase();
    return closed;
  }
  const ChainCopy chain = SOLVENBY_TRY(read_chain_copy(*chain_));

  std::uint64_t counting = 0;
  bool overflow = false;
  for (const StakeEntry& s : chain.stakes) {
    // A stake counts once its height plus the stake age is no more than the block count. With an
    // age of 10 and 100 blocks, height 90 counts and 91 doesn't. The first half of the test keeps
    // that sum from wrapping round.
    if (s.height > kNever - context_.params().stake_age ||
        s.height + context_.params().stake_age > chain.blocks)
      continue;
    if (s.amount > kNever - counting) overflow = true;
    else counting += s.amount;
  }
  // A total that doesn't fit is replaced by 0, so that no cap is worked out from a partial sum.
  if (overflow) counting = 0;
  const std::uint64_t cap =
      delegation::concentration_cap(counting, chain.state.totals().node_count);

  std::vector<helpers::RegisteredHelper> registered;
  chain.state.nodes().for_each([&](const PublicKey& key, const ServiceNodeRecord& record) {
    registered.push_back(helpers::registered_helper(key, record));
  });
  std::vector<helpers::ChainStake> chain_stakes;
  // Indexed by outpoint, so that each of the wallet's stakes can be matched with its voting key
  // further down.
  std::map<OutPoint, PublicKey> voting_keys;
  chain_stakes.reserve(chain.stakes.size());
  // Goes through all stakes of the copy, including those too young for the cap's sum above.
  for (const StakeEntry& s : chain.stakes) {
    chain_stakes.push_back(
        helpers::ChainStake{s.outpoint, s.amount, s.voting_key, entry_of(chain.state, s.outpoint)});
    voting_keys.emplace(s.outpoint, s.voting_key);
  }
  const helpers::StakeTotals totals = helpers::stake_totals(chain_stakes, registered);

  app::HelperNodes out;
  out.available = true;
  out.helpers = helpers::helper_rows(registered, totals, cap, context_.params().network);
  out.cap = cap;
  helpers::sort_rows(out.helpers);

  struct Mine {
    std::vector<StakeRow> stakes;
    std::vector<bool> delegable;
  };
  // The wallet is opened only after the chain was read. The flags are pushed in the order of the
  // stakes, one for each, and must stay in step with them because they are paired by position
  // later.
  Mine mine = SOLVENBY_TRY(session_.with_open([&](Wallet& w) -> MessageOr<Mine> {
    auto list = wallet::stake_list(w);
    if (!list) return fail(app::wallet_error_message(std::move(list).error()));
    Mine m;
    for (const StakeRow& s : *list) {
      const auto key = voting_keys.find(OutPoint{s.txid, s.vout});
      bool flag = false;
      // A stake the chain's copy doesn't hold keeps the flag false, and so does one whose
      // ownership check fails with an error: in doubt it can't be delegated.
      if (key != voting_keys.end()) {
        auto owned = wallet::owns_voting_key(w, key->second);
        flag = owned && *owned;
      }
      m.delegable.push_back(flag);
    }
    // Moved only after the loop, which still reads the list.
    m.stakes = std::move(*list);
    return m;
  }));
  std::vector<helpers::WalletStake> rows;
  rows.reserve(mine.stakes.size());
  for (const StakeRow& s : mine.stakes) {
    const OutPoint o{s.txid, s.vout};
    rows.push_back(helpers::WalletStake{o, s.amount, entry_of(chain.state, o)});
  }
  out.stakes = helpers::delegable_rows(rows, mine.delegable);

  // Takes one off the block count to get back to the tip height.
  const helpers::Boundary boundary =
      helpers::next_boundary(chain.blocks - 1, context_.params().stake_epoch);
  out.next_boundary = boundary.height;
  out.blocks_until_boundary = boundary.blocks;
  return out;
}

// Checks the chosen stakes and helper against a fresh list, builds the transaction and keeps it in
// the wallet's staking part for confirm_delegation; nothing is sent here. No helper means that the
// votes are taken back. The first stake that is refused ends the whole request.
MessageOr<app::DelegationPreview> app::Staking::prepare_delegation(
    const std::vector<std::string>& stake_ids, std::optional<std::string> helper) {
  SOLVENBY_TRY(delegations_available());
  SOLVENBY_TRY(sends_.ready_to_spend());
  const app::HelperNodes list = SOLVENBY_TRY(helper_nodes());

  std::optional<PublicKey> helper_key;
  // Points into list.helpers, so the list must stay alive and unchanged for as long as this is
  // used.
  const app::HelperNodeView* chosen = nullptr;
  if (helper) {
    helper_key = SOLVENBY_TRY(helpers::parse_helper_key(*helper));
    // The key is parsed and written out again, so the comparison uses the same form as the list's
    // keys, however the caller spelled it.
    const std::string text = helpers::key_text(*helper_key);
    for (const app::HelperNodeView& h : list.helpers)
      if (h.key == text) chosen = &h;
    if (chosen == nullptr) return fail(contract::Message(kHelperNotRegisteredSaid));
    if (chosen->status == "retiring")
      return fail(contract::Message(kHelperRetiringSaid));
  }
  const std::string label = chosen ? helpers::helper_label(chosen->name, chosen->key) : "";

  struct Tip {
    std::uint64_t height = 0;
    DelegationState state;
  };
  auto read_tip = [&]() -> MessageOr<Tip> {
    ports::DelegationCopy read = SOLVENBY_TRY(chain_->delegations(/*with_stakes=*/false));
    return Tip{read.tip_height, std::move(read.state)};
  };
  // Read again because the helper list doesn't carry sequence numbers. The height and the entries
  // come from one copy, so the sequences fit the height the transaction is built for.
  const Tip tip = SOLVENBY_TRY(read_tip());
  // Stakes named in transactions that are still pending. The next sequence is worked out from the
  // chain's entry alone, so a second change made before the first is confirmed would get the same
  // number.
  std::set<OutPoint> waiting;
  {
    const std::vector<Transaction> pending = chain_->pending_transactions();
    for (const Transaction& tx : pending) {
      auto records = delegation::records_of_tx(tx);
      if (!records) continue;
      for (const delegation::TxRecord& r : *records)
        if (const auto* l = std::get_if<DelegationList>(&r))
          for (const DelegationItem& item : l->items) waiting.insert(item.stake);
    }
  }

  std::vector<DelegationStake> changes;
  std::uint64_t total = 0;
  for (const std::string& id : stake_ids) {
    const auto row = std::find_if(list.stakes.begin(), list.stakes.end(),
                                  [&](const app::DelegableStake& s) { return s.id == id; });
    if (row == list.stakes.end()) return fail(contract::Message(kStakeNotFoundSaid));
    if (!row->delegable)
      return fail(contract::Message(kStakeSignedElsewhereSaid));
    const OutPoint o = SOLVENBY_TRY(helpers::parse_stake_id(row->id));
    if (waiting.contains(o))
      return fail(contract::Message(kStakeChangeWaitingSaid));
    // A change already on its way to take effect outweighs the current target: choosing the helper
    // that is pending is refused as a repeat, while going back to the current one is allowed.
    const std::optional<std::string> newest = row->pending ? row->pending : row->current;
    if (!helper_key) {
      // Without a helper that holds the votes, now or next, there is nothing to take back.
      if (!newest || *newest == helpers::kRevoke)
        return fail(contract::Message(kStakeVotesHereSaid));
    } else if (newest && *newest == chosen->key) {
      return fail(contract::Message::of("refusals.stakeGoesTo", {label}));
    }
    const DelegationRecord* entry = tip.state.find(o);
    // One more than the chain's entry: no entry gives 1, an entry at 7 gives 8, and one at the
    // maximum stays there.
    const std::uint32_t seq =
        entry == nullptr ? 1 : (entry->sequence == kMaxSeq ? kMaxSeq : entry->sequence + 1);
    changes.push_back(DelegationStake{o, seq});
    const std::uint64_t units = amount::parse_amount(row->amount).value_or(0);
    if (units <= kNever - total) total += units;
  }
  // Asked once with the sum of the chosen stakes, since several that fit one by one may not fit
  // together. Taking votes back has no cap to meet.
  if (helper_key) {
    if (auto over = helpers::over_cap_refusal(label, total, chosen->claimed, chosen->cap))
      return fail(std::move(*over));
  }

  return session_.with_open<StakingPart>(
      [&](Wallet& w, StakingPart& steps) -> MessageOr<app::DelegationPreview> {
        auto built = wallet::build_delegation(w, changes, helper_key, tip.height);
        if (!built) return fail(app::wallet_error_message(std::move(built).error()));
        app::DelegationPreview v;
        v.action = helper_key ? "delegate" : "revoke";
        if (chosen) {
          v.helper = label;
          v.commission_percent = chosen->commission_percent;
        }
        v.stakes = changes.size();
        v.amount = amount::format_amount(total);
        v.fee = amount::format_amount(built->fee);
        v.blocks_until_effective =
            helpers::change_effective(tip.height, context_.params().stake_epoch).blocks;
        // Comes last because the fee is read from the built transaction before it is moved. It
        // replaces whatever was prepared earlier, so only the newest preview can be confirmed.
        steps.prepared_delegation = PreparedDelegationSlot{std::move(*built)};
        return v;
      });
}

// Works in steps: word the request from the prepared transaction, ask the user, take the
// transaction out of its slot and record it as sending, submit it, then record the outcome. The
// wallet isn't held open during the question or the submission, so what may have changed meanwhile
// is checked again.
MessageOr<std::string> app::Staking::confirm_delegation(Approver& approver) {
  SOLVENBY_TRY(sends_.ready_to_spend());
  // Read for the helper's present name only; what will be sent comes from the prepared slot.
  const app::HelperNodes list = SOLVENBY_TRY(helper_nodes());
  struct Shown {
    ApprovalRequest request;
    Hash256 txid{};
  };
  // The txid is kept with the request so that, after the answer, the slot can be compared with
  // what the user saw.
  const Shown shown = SOLVENBY_TRY(session_.with_open<StakingPart>(
      [&](Wallet&, StakingPart& steps) -> MessageOr<Shown> {
        if (!steps.prepared_delegation) return fail(contract::Message(app::Sends::kNothingPreparedSaid));
        const PreparedDelegation& p = steps.prepared_delegation->delegation;
        const std::string fee = amount::format_amount(p.fee);
        const PhraseValue stakes = PhraseValue::of_count(p.stakes.size());
        const Phrase fee_phrase("desktop.step.fee", {PhraseValue::of_amount(fee, "SLVB")});
        if (!p.helper_key) {
          ApprovalRequest request;
          request.title_phrase = Phrase("desktop.votes.take_back.title");
          request.paragraphs = {Phrase("desktop.votes.take_back.text", {stakes}), fee_phrase};
          request.button_phrase = Phrase("desktop.votes.take_back.button");
          word_in_english(request);
          return Shown{std::move(request), p.transaction.txid()};
        }
        const std::string key = helpers::key_text(*p.helper_key);
        // The label ends in the key's ellipsis, which also ends the sentence.
        std::string label = helpers::helper_label("", key);
        // A helper that has left the list since the preview keeps the label made from its key
        // alone.
        for (const app::HelperNodeView& h : list.helpers)
          if (h.key == key) label = helpers::helper_label(h.name, h.key);
        ApprovalRequest request;
        request.title_phrase = Phrase("desktop.votes.hand_over.title");
        request.paragraphs = {Phrase("desktop.votes.hand_over.text", {stakes, PhraseValue::of_text(label)}), fee_phrase};
        request.button_phrase = Phrase("desktop.votes.hand_over.button");
        word_in_english(request);
        return Shown{std::move(request), p.transaction.txid()};
      }));

  const bool approved = SOLVENBY_TRY(context_.approval().run(approver, shown.request));
  if (!approved) return fail(contract::Message(app::Sends::kNotSentSaid));
  // The question can stay open for long, so readiness is asked a second time before anything is
  // recorded.
  SOLVENBY_TRY(sends_.ready_to_spend());

  // Recorded as sending under the wallet lock, submitted with none held,
  // its outcome recorded under it again.
  const PreparedDelegation p = SOLVENBY_TRY(session_.with_open<StakingPart>(
      [&](Wallet& w, StakingPart& steps) -> MessageOr<PreparedDelegation> {
        // If another change was prepared while the question was open, the slot holds a different
        // txid and the approval doesn't carry over to it; a cancelled one leaves the slot empty
        // and is refused in the same way.
        if (!steps.prepared_delegation ||
            steps.prepared_delegation->delegation.transaction.txid() != shown.txid)
          return fail(contract::Message(app::Sends::kNotWhatWasShownSaid));
        // Taken out and the slot cleared before the recording, so a second confirm finds nothing
        // to send. If the recording then fails, the change has to be prepared anew.
        PreparedDelegation held = std::move(steps.prepared_delegation->delegation);
        steps.prepared_delegation.reset();
        if (auto recorded = wallet::record_delegation_sending(w, held); !recorded)
          return fail(app::wallet_error_message(std::move(recorded).error()));
        return held;
      }));
  MessageOr<void> submitted = app::submit_unlocked(sends_, session_, p.transaction);
  const Hash256 txid = p.transaction.txid();
  // Kept apart from the wallet's own result, which may be missing when the wallet can no longer be
  // opened.
  const bool taken = submitted.has_value();
  auto finished = session_.with_open([&](Wallet& w) {
    return wallet::finish_sending_step(w, txid, app::submit_words(submitted));
  });
  // Locked meanwhile: the record stays sending and the next unlock settles
  // it; the page hears what the source answered.
  Result<SentPayment, WalletError> sent =
      finished ? std::move(*finished)
      : taken  ? Result<SentPayment, WalletError>(SentPayment{txid, std::nullopt})
               : Result<SentPayment, WalletError>(
                    fail(WalletError::network(submitted.error().english())));
  if (!sent) {
    context_.app_log().push("A helper node change was refused by the network");
    return fail(app::send_refused(sent.error(), submitted));
  }
  context_.app_log().push("Helper node change sent to the network");
  // A warning comes with a change that did go out, so it is logged and the method carries on to
  // success.
  if (sent->warning) context_.app_log().push(*sent->warning);
  // Reached only after the change was sent; a refused one must not enter the record, or the record
  // would claim a change that never reached the chain.
  record_delegation_change(p.transaction, p.helper_key);
  return app::hash_hex(sent->txid);
}

// Empties the slot, so a later confirm answers that nothing was prepared. A wallet that can't be
// opened is passed over without an error.
void app::Staking::cancel_delegation() {
  (void)session_.with_open<StakingPart>(
      [](Wallet&, StakingPart& steps) { steps.prepared_delegation.reset(); });
}

}  // namespace solvenby
