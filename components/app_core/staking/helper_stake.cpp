// The staking service's helper stake and helper record: the self-stake made
// with the helper's key (held with the "helper.json" it writes once sent),
// the register, update and retire records, and their confirmation.

#include <algorithm>
#include <filesystem>
#include <limits>

#include "app_core/sends/sends.h"
#include "app_core/session/wallet_session.h"
#include "app_core/staking/staking.h"
#include "app_core/status/status.h"
#include "app_core/sends/sends_part.h"
#include "app_core/sends/submit_unlocked.h"
#include "app_core/wallet_parts/staking_part.h"
#include "app_core/text/error_text.h"
#include "app_core/text/helper_lookups.h"
#include "app_core/text/text_helpers.h"
#include "common/amount.h"
#include "common/checked_math.h"
#include "common/hex.h"
#include "common/unicode_props.h"
#include "consensus/primitives/address.h"
#include "consensus/stake/delegation_records.h"
#include "wallet_core/keys/helper_key.h"
#include "wallet_core/labels/receive_addresses.h"
#include "wallet_core/stake/stake_records.h"
#include "wallet_core/stake/stake_sending.h"
#include "wallet_core/vault/helper_key_file.h"
#include "contract/message.h"

namespace solvenby {

namespace {

namespace helpers = app::helpers;

// Also what commission_change_height returns when it has no real height to give.
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// The refusals as messages, each by its phrase's key, as the helper's steps fail with them.
constexpr contract::FixedMessage kNoKeyFileSaid{"refusals.helperKeyFilePlace"};
constexpr contract::FixedMessage kNoPasswordSaid{"refusals.helperKeyFilePassword"};
constexpr contract::FixedMessage kNoWalletKeySaid{"refusals.helperKeyNotHeld"};
constexpr contract::FixedMessage kSelfStakeNumberSaid{"refusals.selfStakeNumber"};
constexpr contract::FixedMessage kUnknownChangeSaid{"refusals.helperChangeUnknown"};
constexpr contract::FixedMessage kStakeNotPreparedSaid{"refusals.helperStakeNotPrepared"};
constexpr contract::FixedMessage kStakeFirstSaid{"refusals.helperStakeFirst"};
constexpr contract::FixedMessage kChooseCommissionSaid{"refusals.helperChooseCommission"};
constexpr contract::FixedMessage kCommissionSaid{"refusals.helperCommission"};
constexpr contract::FixedMessage kPayoutNetworkSaid{"refusals.helperPayoutNetwork"};
constexpr contract::FixedMessage kChoosePayoutSaid{"refusals.helperChoosePayout"};
constexpr contract::FixedMessage kNotThisHelperSaid{"refusals.helperNotThisKeyFile"};
constexpr std::string_view kUnreachableLine = "Helper set up on a computer other nodes can't reach";

// One row ties together the word the page sends, the action in the record and the dialog's phrase.
// The terms flag has to agree with what prepare_helper_record builds, because
// confirm_helper_record refuses a record where the two differ.
struct Kind {
  std::string_view word;
  NodeAction action;
  std::string_view phrase;  // the dialog's words' key, before ".title" and ".detail"
  bool terms;               // whether the record carries terms
};
constexpr Kind kKinds[] = {
    {"register", NodeAction::Register, "desktop.helper.register", true},
    {"update", NodeAction::Update, "desktop.helper.update", true},
    {"retire", NodeAction::Retire, "desktop.helper.retire", false},
};
// An action without a row falls back to the first one, register, so a new action needs its own row
// or the dialog would describe it as registering.
const Kind& kind_of(NodeAction a) {
  for (const Kind& k : kKinds)
    if (k.action == a) return k;
  return kKinds[0];
}

// The same hex form as node_key in the helper file, so the two can be compared as text.
std::string pub_hex(const HelperKeyPair& k) {
  return hex::encode(ByteView(k.public_key.data(), k.public_key.size()));
}

}  // namespace

// Works out the height at which a changed commission starts to count, given the next block's
// height. A lower or equal commission starts at the next epoch boundary after that block; a higher
// one waits for the longer of seven epochs and the unlock delay, so the stakes behind it have time
// to leave first.
std::uint64_t app::Staking::commission_change_height(std::uint64_t next, std::uint16_t old_bp,
                                                     std::uint16_t new_bp, std::uint64_t epoch,
                                                     std::uint64_t unlock_delay) {
  // The remainders below would divide by zero.
  if (epoch == 0) return kMax64;
  std::uint64_t h = 0;
  if (new_bp > old_bp) {
    // The first boundary after next, even when next is on one itself. With epochs of 100 and an
    // unlock delay of 500, a raise at 1234 counts from 1300, adds 700 and starts at 2000.
    const std::uint64_t boundary = checked::sat_add(next - next % epoch, epoch);
    h = checked::sat_add(boundary, std::max(checked::sat_mul(7, epoch), unlock_delay));
  } else {
    // Rounded up below like a raise: a cut at 1234 gives 1235, which becomes 1300 with epochs of
    // 100.
    h = checked::sat_add(next, 1);
  }
  // A sum that reached the top is not a real height, so it is handed back without rounding.
  if (h == kMax64) return kMax64;
  const std::uint64_t rest = h % epoch;
  if (rest == 0) return h;
  // Moves up to the next multiple of the epoch: 2350 with epochs of 100 has a rest of 50 and
  // becomes 2400.
  return checked::sat_add(h, epoch - rest);
}

// Gets the helper's key pair from where it is kept. For a server that is the key file, loaded when
// the path exists and created when it doesn't; for this computer it is the wallet, which has to
// hold the key already, as no new one is made on this path.
MessageOr<HelperKeyPair> app::Staking::helper_signing_key(
    app::RunsOn runs_on, std::optional<std::string_view> key_file,
    std::optional<std::string_view> password) {
  if (runs_on == app::RunsOn::server) {
    if (!key_file) return fail(contract::Message(kNoKeyFileSaid));
    if (!password) return fail(contract::Message(kNoPasswordSaid));
    const std::filesystem::path path(*key_file);
    std::error_code ec;
    // Looks at the path itself without following a link, so a link whose target is gone still
    // counts as existing and is loaded, not created through.
    const auto status = std::filesystem::symlink_status(path, ec);
    const bool exists = !ec && status.type() != std::filesystem::file_type::not_found;
    auto key = exists ? service_key::load_key_file(path, context_.params().network, *password)
                      : helper_key::create(path, context_.params().network, *password);
    if (!key) return fail(key.error().message());
    return std::move(*key);
  }
  return session_.with_open([](Wallet& w) -> MessageOr<HelperKeyPair> {
    auto k = wallet::helper_node_key(w);
    if (!k) return fail(app::wallet_error_message(std::move(k).error()));
    if (!*k) return fail(contract::Message(kNoWalletKeySaid));
    return std::move(**k);
  });
}

// Prepares the self-stake and leaves two things for its confirmation: the stake in SendsPart and
// the matching helper file in StakingPart. They are tied together by the transaction's id, and the
// file isn't written to the wallet folder until the stake has gone out.
MessageOr<app::StakingPreview> app::Staking::prepare_helper_stake(
    std::string_view amount_text, app::RunsOn runs_on, std::optional<std::string_view> key_file,
    std::optional<std::string_view> password) {
  if (const HelpersOpen gate = helpers_open(); gate.kind != HelpersOpen::Kind::open)
    return fail(gate.text);
  const auto units = amount::parse_amount(amount_text);
  if (!units) return fail(contract::Message(kSelfStakeNumberSaid));
  if (!chain_) return fail(contract::Message(kNeedsFullNodeSaid));
  // The minimum depends on the total staked at this moment, so an amount accepted earlier can be
  // too small now.
  const std::uint64_t min = delegation::min_self_stake(chain_->staked_total());
  if (*units < min)
    return fail(contract::Message::of(
        "refusals.selfStakeTooSmall",
        {contract::amount_part(amount::format_amount(min), "SLVB")}));

  HelperKeyPair key;
  if (runs_on == app::RunsOn::server) {
    key = SOLVENBY_TRY(helper_signing_key(runs_on, key_file, password));
  } else {
    // Being out of reach is written to the log and doesn't stop the stake.
    if (status_.reachability().reachable == false)
      context_.app_log().push(std::string(kUnreachableLine));
    // Unlike helper_signing_key, this makes a key when the wallet has none, since the self-stake
    // is the first step of setting up a helper.
    key =
        SOLVENBY_TRY(session_.with_open([](Wallet& w) -> MessageOr<HelperKeyPair> {
          auto k = wallet::helper_node_key_or_new(w);
          if (!k) return fail(app::wallet_error_message(std::move(k).error()));
          return std::move(*k);
        }));
  }
  // Asked before the prepared stake is replaced below, so a refusal here leaves the earlier one in
  // its slot.
  SOLVENBY_TRY(sends_.ready_to_spend());

  const app::StakingPreview preview = SOLVENBY_TRY(session_.with_open<SendsPart>(
      [&](Wallet& w, SendsPart& sends) -> MessageOr<app::StakingPreview> {
        // The stake needs just the public key. helper_setup later finds the self-stake by looking
        // for this key as a stake's voting key.
        auto prepared = wallet::prepare_helper_stake(w, *units, key.public_key);
        if (!prepared) return fail(app::wallet_error_message(std::move(prepared).error()));
        app::StakingPreview v{"helper stake", amount::format_amount(*units),
                              amount::format_amount(prepared->fee), context_.params().stake_age};
        // Replaces a stake prepared earlier and not confirmed; the confirm details held beside it
        // are cleared in the same step.
        sends.prepared_stake = PreparedStakeSlot{std::move(*prepared), false};
        sends.stake_confirm_details.reset();
        return v;
      }));

  // The payout: the one the helper file has, else a fresh receive address.
  std::optional<std::string> payout;
  if (const auto existing = app::HelperFile::load(context_.wallet_folder()))
    payout = existing->payout_lock;
  if (!payout) {
    // The file keeps the payout as the lock's hex and not as an address, so the new address is
    // decoded first; helper_payout_address turns it back into text.
    auto fresh = session_.with_open([&](Wallet& w) -> MessageOr<std::string> {
      auto a = receive::request_payment_address(w);
      if (!a) return fail(app::wallet_error_message(std::move(a).error()));
      auto lock = address::decode(context_.params().address_prefix, a->address);
      if (!lock) return fail(app::address_error_message(lock.error()));
      return lock->hex();
    });
    // Failing to get an address doesn't undo the prepared stake. The file then has no payout, and
    // registering asks for one.
    if (fresh) payout = std::move(*fresh);
  }
  app::HelperFile file;
  file.runs_on = runs_on;
  file.node_key = pub_hex(key);
  if (key_file) file.key_file = std::filesystem::path(*key_file);
  file.payout_lock = payout;

  SOLVENBY_TRY((session_.with_open<SendsPart, StakingPart>(
      [&](Wallet&, SendsPart& sends, StakingPart& steps) -> MessageOr<void> {
        // The wallet was let go after the stake was prepared, so the slot may have been emptied in
        // between. Without the stake there is no transaction id to tie the file to.
        if (!sends.prepared_stake) return fail(contract::Message(kStakeNotPreparedSaid));
        // A file of a stake that went out but could not be saved yet goes
        // first: it describes a helper the network already has.
        if (steps.held_helper_file && steps.held_helper_file->sent &&
            app::HelperFile::save(context_.wallet_folder(), steps.held_helper_file->file))
          steps.held_helper_file.reset();
        // Held as not sent yet. save_helper_file_of compares the id when a stake goes out and
        // marks the file as sent; until then another prepare may replace it.
        steps.held_helper_file = app::HeldHelperFile{
            sends.prepared_stake->staking.transaction.txid(), std::move(file), false};
        return {};
      })));
  return preview;  // `key` wipes its secret as it goes
}

// Builds a register, update or retire record and keeps it for confirm_helper_record. The helper is
// the one in the helper file, so the self-stake has to come first; the sequence number and the
// values left out are filled in from the chain's record of that key.
MessageOr<app::HelperRecordPreview> app::Staking::prepare_helper_record(
    std::string_view action, std::optional<std::string_view> name,
    std::optional<std::string_view> commission, std::optional<std::string_view> payout,
    std::optional<std::string_view> password) {
  if (const HelpersOpen gate = helpers_open(); gate.kind != HelpersOpen::Kind::open)
    return fail(gate.text);
  const auto file = app::HelperFile::load(context_.wallet_folder());
  if (!file) return fail(contract::Message(kStakeFirstSaid));
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds)
    if (k.word == action) kind = &k;
  if (kind == nullptr) return fail(contract::Message(kUnknownChangeSaid));
  if (!chain_) return fail(contract::Message(kNeedsFullNodeSaid));
  PublicKey node_key{};
  if (file->node_key.size() != 2 * node_key.size() || !hex::decode_into(file->node_key, node_key))
    return fail(contract::Message(kHelperDamagedSaid));

  // The few values needed from the delegation copy, so the copy can be released before the key and
  // the wallet are used.
  struct Chain {
    std::optional<ServiceNodeRecord> record;
    std::optional<std::uint32_t> tomb;
    std::uint64_t tip = 0;
  };
  auto read_chain = [&]() -> MessageOr<Chain> {
    const ports::DelegationCopy read = SOLVENBY_TRY(chain_->delegations(/*with_stakes=*/false));
    Chain out;
    if (const ServiceNodeRecord* r = read.state.node(node_key)) out.record = *r;
    // The state can still hold a sequence number for a key that has no record; it is needed so
    // that a helper registering again continues its numbering.
    out.tomb = read.state.tomb(node_key);
    out.tip = read.tip_height;
    return out;
  };
  const Chain chain = SOLVENBY_TRY(read_chain());
  // Stays at the largest value, since adding one there would wrap to 0.
  auto next_of = [](std::uint32_t n) { return n == kMax32 ? n : n + 1; };
  // One above the last number used: a record at 4 gives 5, no record but a tomb at 7 gives 8, and
  // a key with neither starts at 1.
  const std::uint32_t seq = chain.record ? next_of(chain.record->sequence)
                            : chain.tomb ? next_of(*chain.tomb)
                                         : 1;
  // An update of a key without a record has no old values to keep, so its defaults below come from
  // the same places as a registration's.
  const bool update_existing = kind->action == NodeAction::Update && chain.record;

  std::optional<HelperRecordTerms> terms;
  // A retire record carries no terms, so a commission, name or payout passed along with it is
  // ignored.
  if (kind->action != NodeAction::Retire) {
    HelperRecordTerms t;
    const std::string_view typed =
        commission ? unicode::trim_white_space(*commission) : std::string_view();
    // The commission has to be given for an update too; the old one is not filled in, unlike the
    // name and the payout.
    if (typed.empty()) return fail(contract::Message(kChooseCommissionSaid));
    auto bp = helper_key::parse_commission(typed);
    if (!bp) return fail(contract::Message(kCommissionSaid));
    t.commission = *bp;
    // The payout comes from the first of three sources: the address typed, the lock in the record
    // being updated, and the one in the helper file.
    if (payout) {
      // An emptied box names no address at all, not a wrong one.
      const std::string_view typed_payout = unicode::trim_white_space(*payout);
      if (typed_payout.empty()) return fail(contract::Message(kChoosePayoutSaid));
      auto lock = address::decode(context_.params().address_prefix, typed_payout);
      if (!lock) return fail(contract::Message(kPayoutNetworkSaid));
      t.payout_lock = *lock;
    } else if (update_existing) {
      t.payout_lock = chain.record->reward_lock;
    } else {
      const auto address = helper_payout_address();
      if (!address) return fail(contract::Message(kChoosePayoutSaid));
      auto lock = address::decode(context_.params().address_prefix, *address);
      if (!lock) return fail(app::address_error_message(lock.error()));
      t.payout_lock = *lock;
    }
    // A name that is passed replaces the old one even when it is blank after trimming. An update
    // keeps the record's name only when none is passed at all.
    if (name)
      t.name = std::string(unicode::trim_white_space(*name));
    else if (update_existing)
      t.name.assign(chain.record->name.begin(), chain.record->name.end());
    terms = std::move(t);
  }

  std::optional<std::string> key_file;
  if (file->key_file) key_file = file->key_file->string();
  HelperKeyPair key = SOLVENBY_TRY(helper_signing_key(file->runs_on, key_file, password));
  // The key file may hold another key than the one in the helper file. The sequence number and the
  // kept terms were read for the helper file's key, so a record signed with a different one would
  // not fit them.
  if (pub_hex(key) != file->node_key) return fail(contract::Message(kNotThisHelperSaid));
  SOLVENBY_TRY(sends_.ready_to_spend());

  // Set only when an update changes the commission of an existing record, so the preview can say
  // when the new one starts. The next block, tip + 1, is taken as the one that holds the record.
  std::optional<std::uint64_t> commission_from;
  if (update_existing && terms && terms->commission != chain.record->commission)
    commission_from =
        commission_change_height(chain.tip + 1, chain.record->commission, terms->commission,
                                 context_.params().stake_epoch, context_.params().unlock_delay);

  return session_.with_open<StakingPart>(
      [&](Wallet& w, StakingPart& steps) -> MessageOr<app::HelperRecordPreview> {
        auto built = wallet::build_helper_record(w, key, kind->action, terms, seq, chain.tip);
        if (!built) return fail(app::wallet_error_message(std::move(built).error()));
        app::HelperRecordPreview v;
        v.action = std::string(kind->word);
        if (terms) {
          v.name = terms->name;
          v.commission_percent = helpers::percent_text(terms->commission);
        }
        v.fee = amount::format_amount(built->fee);
        v.commission_from = commission_from;
        // Replaces a record prepared earlier. The terms are kept beside it because the confirm
        // dialog shows the commission and the payout from them.
        steps.prepared_helper_record =
            PreparedHelperSlot{app::PendingHelperRecord{std::move(*built), terms}};
        return v;
      });
}

// Runs in stages so that the wallet isn't held while the user decides or the network answers: read
// what to show, ask, take the record out of its slot, submit it, then record the outcome. Each
// return to the wallet has to check again what may have changed since.
MessageOr<std::string> app::Staking::confirm_helper_record(Approver& approver) {
  SOLVENBY_TRY(sends_.ready_to_spend());
  struct Shown {
    ApprovalRequest request;
    // The id of the record the dialog describes, compared after the approval with what is then in
    // the slot.
    Hash256 txid{};
  };
  const Shown shown = SOLVENBY_TRY(session_.with_open<StakingPart>(
      [&](Wallet&, StakingPart& steps) -> MessageOr<Shown> {
        if (!steps.prepared_helper_record)
          return fail(contract::Message(app::Sends::kNothingPreparedSaid));
        const app::PendingHelperRecord& p = steps.prepared_helper_record->record;
        const Kind& kind = kind_of(p.prepared.action);
        // A record with terms its kind doesn't say (or without those it
        // says) is none this wallet prepares: it is not shown.
        if (p.terms.has_value() != kind.terms) return fail(contract::Message(kUnknownChangeSaid));
        // The phrase gets its values in this order: commission, payout address, fee. A retire has
        // no terms, so the fee is its only value.
        std::vector<PhraseValue> values;
        if (p.terms) {
          auto to = address::encode(context_.params().address_prefix, p.terms->payout_lock);
          // A lock that can't be written as an address is shown as hex, so the user still sees
          // where the commission goes.
          values = {PhraseValue::of_amount(helpers::percent_text(p.terms->commission), "%"),
                    PhraseValue::of_address(to ? *to : p.terms->payout_lock.hex())};
        }
        values.push_back(PhraseValue::of_amount(amount::format_amount(p.prepared.fee), "SLVB"));
        ApprovalRequest request;
        request.title_phrase = Phrase(std::string(kind.phrase) + ".title");
        request.paragraphs = {Phrase(std::string(kind.phrase) + ".detail", std::move(values))};
        request.button_phrase = Phrase("desktop.payment.button.send");
        word_in_english(request);
        return Shown{std::move(request), p.prepared.transaction.txid()};
      }));
  const bool approved = SOLVENBY_TRY(context_.approval().run(approver, shown.request));
  if (!approved) return fail(contract::Message(app::Sends::kNotSentSaid));
  // Asked a second time because the dialog can stay open for long, and the first answer may no
  // longer hold.
  SOLVENBY_TRY(sends_.ready_to_spend());
  // Recorded as sending under the wallet lock, submitted with none held,
  // its outcome recorded under it again.
  const Transaction tx = SOLVENBY_TRY(session_.with_open<StakingPart>(
      [&](Wallet& w, StakingPart& steps) -> MessageOr<Transaction> {
        // Another prepare may have replaced or emptied the slot while the dialog was open. The
        // user approved one particular transaction, so a different one is refused.
        if (!steps.prepared_helper_record ||
            steps.prepared_helper_record->record.prepared.transaction.txid() != shown.txid)
          return fail(contract::Message(app::Sends::kNotWhatWasShownSaid));
        PreparedHelperRecord p = std::move(steps.prepared_helper_record->record.prepared);
        // Emptied before the record is submitted, so a second confirm finds nothing to send. If
        // recording it as sending fails just below, the record has to be prepared again.
        steps.prepared_helper_record.reset();
        if (auto recorded = wallet::record_helper_sending(w, p); !recorded)
          return fail(app::wallet_error_message(std::move(recorded).error()));
        return std::move(p.transaction);
      }));
  MessageOr<void> submitted = app::submit_unlocked(sends_, session_, tx);
  const Hash256 txid = tx.txid();
  // Remembers the source's answer apart from the wallet's bookkeeping, for the case where the
  // wallet can't be opened to finish the step.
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
  if (!sent) return fail(app::send_refused(sent.error(), submitted));
  context_.app_log().push("Helper node record sent to the network");
  // A warning comes with a record that did go out, so it is logged and the command still succeeds.
  if (sent->warning) context_.app_log().push(*sent->warning);
  return app::hash_hex(sent->txid);
}

// Called with the id of a stake that went out, to write the helper file held for it. The returned
// text is the reason a save failed; nullopt covers a file that was saved, one that belongs to
// another stake and no held file at all.
std::optional<std::string> app::Staking::save_helper_file_of(StakingPart& steps,
                                                             const Hash256& txid) {
  if (!steps.held_helper_file) return std::nullopt;
  if (steps.held_helper_file->txid != txid) {
    // Another stake went out: a file of this prepare is dropped, one whose
    // stake went out earlier waits for its save.
    if (!steps.held_helper_file->sent) steps.held_helper_file.reset();
    return std::nullopt;
  }
  // Marked before the save, so that if writing fails the file stays held as sent, which is what
  // retry_helper_file_save looks for and what keeps another stake from dropping it.
  steps.held_helper_file->sent = true;
  auto saved = app::HelperFile::save(context_.wallet_folder(), steps.held_helper_file->file);
  if (!saved) return std::move(saved).error().english();
  steps.held_helper_file.reset();
  return std::nullopt;
}

// Tries again to write a file whose stake went out but whose save failed. One that isn't sent yet
// is left alone, since its stake may never go out; another failure keeps it held for the next try,
// and a wallet that isn't open is passed over quietly.
void app::Staking::retry_helper_file_save() {
  (void)session_.with_open<StakingPart>([&](Wallet&, StakingPart& steps) {
    if (!steps.held_helper_file || !steps.held_helper_file->sent) return;
    if (app::HelperFile::save(context_.wallet_folder(), steps.held_helper_file->file))
      steps.held_helper_file.reset();
  });
}

}  // namespace solvenby
