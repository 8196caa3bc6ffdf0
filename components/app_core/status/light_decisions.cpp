// Light mode's decisions that need the user: trusting the new key a
// configured node shows, and following a branch that replaces the chain's
// recent history; with the branch status the overview and the Node tab
// show, and the configured nodes the chat may use as relays. Each decision
// re-reads the light client after the user answered, so it applies only to
// what the user saw.
#include <utility>

#include "app_core/status/status.h"
#include "app_core/settings/connection_settings.h"
#include "transport/noise_handshake.h"

namespace solvenby {

// Turns the light client's branch check into the status that is shown, and carries out the two
// decisions that need the user's approval. Both decisions keep one order: check the wallet and the
// port, match the caller's text against the client's present state, ask, match again, and only
// then act. The matching is done by find_key_mismatch() and pending_fork_matches(), which use the
// light_choices port without testing it, so a caller must rule out null first. The relay list
// stands apart and reads only the connection settings.
app::ChainCheck app::chain_check_of(const ports::BranchCheck& c) {
  ChainCheck check;
  check.label = c.work_only ? "work_only" : "verified";
  check.work_only_from = c.work_only_from;
  switch (c.branch) {
    case ports::BranchCheck::Branch::heavier_pending:
      check.branch = "heavier_pending";
      check.pending_height = c.pending_height;
      break;
    case ports::BranchCheck::Branch::needs_approval:
      check.branch = "needs_approval";
      // The approval details are filled in for this branch alone. The ids go out as hex text, the
      // form in which pending_fork_matches() later compares the fork.
      check.approval = ForkApproval{c.fork_id.hex(), c.fork_height, c.tip_id.hex(), c.tip_height,
                                    c.too_deep ? "too_deep" : "too_far_past_fork", c.blocks};
      break;
    case ports::BranchCheck::Branch::up_to_date:
      check.branch = "up_to_date";
      break;
  }
  check.upgrade_from = c.upgrade_from;
  check.checkpoint_outdated = c.checkpoint_outdated;
  check.started_from = c.started_from;
  return check;
}

MessageOr<app::ChainCheck> app::Status::branch_status(std::uint64_t now) const {
  if (chain_.ports.light_choices == nullptr) return fail(contract::Message(kChainUnreadableSaid));
  return chain_check_of(SOLVENBY_TRY(chain_.ports.light_choices->branch_check(now)));
}

MessageOr<std::pair<std::string, std::array<std::uint8_t, 32>>> app::Status::find_key_mismatch(std::string_view node, std::string_view key) const {
  for (auto& entry : chain_.ports.light_choices->key_mismatches()) {
    if (entry.first != node) continue;
    // The caller passes a fingerprint, while the entry holds the key itself. The first entry for
    // the node decides: if its fingerprint differs, the search fails without looking at later
    // ones.
    if (transport::key_fingerprint(entry.second) != key) {
      return fail(contract::Message(app::Status::kOtherKeySaid));
    }
    return std::move(entry);
  }
  // Reached when no entry names the node, which is a different answer from a key that has changed
  // again.
  return fail(contract::Message(app::Status::kNoKeyChangeSaid));
}

MessageOr<Hash256> app::Status::pending_fork_matches(std::string_view fork) const {
  const std::optional<Hash256> waiting = chain_.ports.light_choices->waiting_fork();
  if (!waiting) return fail(contract::Message(app::Status::kNoBranchWaitingSaid));
  // Compared as text, so the caller must pass exactly what hex() gives; the same id in another
  // letter case would be refused.
  if (waiting->hex() != fork) return fail(contract::Message(app::Status::kOtherSplitSaid));
  return *waiting;
}

namespace {

// A relay's address as the chat takes it: 1 to 100 characters, each an
// ASCII letter or digit or one of - . : _ [ ].
bool relay_address_valid(std::string_view text) {
  if (text.empty() || text.size() > 100) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == ':' || c == '_' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

MessageOr<void> app::Status::trust_node_key(Approver& approver, std::string_view node,
                                            std::string_view key) {
  if (!session_.wallet_open()) return fail(contract::Message(kWalletLockedSaid));
  // A source that does not offer these decisions gets its own sentence; a null port on one that
  // does means the chain cannot be read.
  if (!chain_.offers_node_decisions()) return fail(contract::Message(kOnlyLightPinsSaid));
  if (chain_.ports.light_choices == nullptr) return fail(contract::Message(kChainUnreadableSaid));
  const auto shown = SOLVENBY_TRY(find_key_mismatch(node, key));
  ApprovalRequest request;
  request.title_phrase = Phrase("desktop.node_key.title");
  // The fingerprint shown is the caller's text, which has just been matched to the key the client
  // holds for this node.
  request.paragraphs = {
      Phrase("desktop.node_key.trust", {PhraseValue::of_text(shown.first), PhraseValue::of_address(std::string(key))}),
      Phrase("desktop.node_key.only_if")};
  request.button_phrase = Phrase("desktop.node_key.button");
  word_in_english(request);
  // A failure of the approval itself returns here with its own message; a plain refusal comes back
  // as false and is answered on the next line.
  const bool approved = SOLVENBY_TRY(context_.approval().run(approver, request));
  if (!approved) return fail(contract::Message(kKeyNotTrustedSaid));
  // The node may have shown yet another key while the user read.
  const auto now_shown = SOLVENBY_TRY(find_key_mismatch(node, key));
  // Uses the key from the second look, not the one read before the prompt. The client can still
  // answer false, which is reported as a different key.
  const bool accepted = SOLVENBY_TRY(
      chain_.ports.light_choices->accept_node_key(now_shown.first, now_shown.second));
  if (!accepted) return fail(contract::Message(kOtherKeySaid));
  context_.app_log().push("A node's new key was trusted");
  return {};
}

MessageOr<void> app::Status::approve_light_fork(Approver& approver, std::string_view fork,
                                                std::string_view tip) {
  if (!session_.wallet_open()) return fail(contract::Message(kWalletLockedSaid));
  if (!chain_.offers_node_decisions()) return fail(contract::Message(kOnlyLightForksSaid));
  if (chain_.ports.light_choices == nullptr) return fail(contract::Message(kChainUnreadableSaid));
  // Called only for its failure, so that the user is not asked about a branch that is no longer
  // waiting. The id is read again after the prompt.
  SOLVENBY_TRY(pending_fork_matches(fork));
  // Parsed before the prompt, so malformed text fails without troubling the user, and the prompt
  // shows the parsed id instead of the raw text.
  const std::optional<Hash256> tip_id = hashes::parse_hash_hex(tip);
  if (!tip_id) return fail(contract::Message(kNotABlockHashSaid));
  ApprovalRequest request;
  request.title_phrase = Phrase("desktop.branch.title");
  request.paragraphs = {
      Phrase("desktop.branch.follow", {PhraseValue::of_text(std::string(fork)), PhraseValue::of_address(tip_id->hex())}),
      Phrase("desktop.branch.only_if")};
  request.button_phrase = Phrase("desktop.branch.button");
  word_in_english(request);
  const bool approved = SOLVENBY_TRY(context_.approval().run(approver, request));
  if (!approved) return fail(contract::Message(kBranchNotApprovedSaid));
  // The waiting branch may have been resolved, or replaced, meanwhile.
  const Hash256 fork_id = SOLVENBY_TRY(pending_fork_matches(fork));
  // The fork id comes from the second match and the tip from the value shown in the prompt, so
  // both are what the user agreed to.
  chain_.ports.light_choices->approve_fork(fork_id, *tip_id);
  context_.app_log().push("A deep reorganisation was approved");
  return {};
}

std::vector<std::string> app::Status::configured_relay_nodes() const {
  std::vector<std::string> out;
  for (const std::string& node : app::ConnectionSettings::load(data_dir()).nodes) {
    // The limit counts accepted addresses, not configured ones. If the second of five is malformed
    // and the rest are valid, the result is the first, third and fourth.
    if (out.size() == 3) break;
    if (relay_address_valid(node)) out.push_back(node);
  }
  return out;
}

}  // namespace solvenby
