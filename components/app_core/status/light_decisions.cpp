// Light mode's decisions that need the user: trusting the new key a
// configured node shows, and following a branch that replaces the chain's
// recent history; with the branch status the overview and the Node tab
// show, and the configured nodes the chat may use as relays. Each decision
// re-reads the light client after the user answered, so it applies only to
// what the user saw.
#include <utility>

#include "app_core/core/app_core.h"
#include "app_core/status/status_reads.h"
#include "app_core/settings/connection_settings.h"
#include "light/source/light_client.h"
#include "transport/noise_handshake.h"

namespace solvenby {

namespace app_core_detail {

Result<app::ChainCheck, std::string> light_branch_status(LightClient& client, std::uint64_t now) {
  app::ChainCheck check;
  auto work_only = client.work_only_from();
  if (!work_only) return fail(LightClient::error_text(std::move(work_only).error()));
  // The light client answers whether the stored height lies above the
  // release checkpoint, and the stored height.
  check.label = work_only->first ? "work_only" : "verified";
  if (work_only->first) check.work_only_from = work_only->second;

  const SyncStatus status = client.sync_status();
  switch (status.tag) {
    case SyncStatus::HeavierPending:
      check.branch = "heavier_pending";
      check.pending_height = status.count;
      break;
    case SyncStatus::TooDeep:
    case SyncStatus::TooFarPastFork:
      check.branch = "needs_approval";
      check.approval = app::ForkApproval{
          status.fork_id.hex(), status.fork_height, status.tip_id.hex(), status.tip_height,
          status.tag == SyncStatus::TooDeep ? "too_deep" : "too_far_past_fork", status.count};
      break;
    default:
      check.branch = "up_to_date";
      break;
  }
  check.upgrade_from = client.upgrade_height();
  auto outdated = client.anchor_is_stale(now);
  if (!outdated) return fail(LightClient::error_text(std::move(outdated).error()));
  check.checkpoint_outdated = *outdated;
  auto started = client.started_from();
  if (!started) return fail(LightClient::error_text(std::move(started).error()));
  check.started_from = *started;
  return check;
}

Result<std::pair<std::string, std::array<std::uint8_t, 32>>, std::string> find_key_mismatch(
    LightClient& client, std::string_view node, std::string_view key) {
  for (auto& entry : client.key_mismatches()) {
    if (entry.first != node) continue;
    if (transport::key_fingerprint(entry.second) != key) {
      return fail(std::string(app::Status::kOtherKeyText));
    }
    return std::move(entry);
  }
  return fail(std::string(app::Status::kNoKeyChangeText));
}

Result<void, std::string> accept_node_key(LightClient& client, const std::string& node,
                                          const std::array<std::uint8_t, 32>& key) {
  auto accepted = client.accept_node_key(node, key);
  if (!accepted) return fail(LightClient::error_text(std::move(accepted).error()));
  if (!*accepted) return fail(std::string(app::Status::kOtherKeyText));
  return {};
}

Result<Hash256, std::string> pending_fork_matches(LightClient& client, std::string_view fork) {
  const SyncStatus status = client.sync_status();
  if (status.tag != SyncStatus::TooDeep && status.tag != SyncStatus::TooFarPastFork) {
    return fail(std::string(app::Status::kNoBranchWaitingText));
  }
  if (status.fork_id.hex() != fork) return fail(std::string(app::Status::kOtherSplitText));
  return status.fork_id;
}

void approve_branch(LightClient& client, const Hash256& fork, const Hash256& tip) {
  client.approve_fork(fork, tip);
}

}  // namespace app_core_detail

using namespace app_core_detail;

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

Result<void, std::string> app::Status::trust_node_key(Approver& approver, std::string_view node,
                                                  std::string_view key) {
  if (!core_.session().wallet_open()) return fail(std::string(kWalletLocked));
  if (core_.mode() != AppMode::light) return fail(std::string(kOnlyLightPinsText));
  if (!chain_.light) return fail(std::string(kChainUnreadable));
  LightClient& client = *chain_.light;
  const auto shown = SOLVENBY_TRY(find_key_mismatch(client, node, key));
  const ApprovalRequest request{
      "Trust a node's new key",
      "Trust the new key that the node " + shown.first + " now shows:\n" + std::string(key) +
          "\n\nDo this only if the node's operator read out the same key; otherwise someone may "
          "be pretending to be that node. If it shows another key later, it is set aside again.",
      "Trust"};
  const bool approved = SOLVENBY_TRY(core_.approval().run(approver, request));
  if (!approved) return fail(std::string(kKeyNotTrustedText));
  // The node may have shown yet another key while the user read.
  const auto now_shown = SOLVENBY_TRY(find_key_mismatch(client, node, key));
  SOLVENBY_TRY(accept_node_key(client, now_shown.first, now_shown.second));
  core_.app_log().push("A node's new key was trusted");
  return {};
}

Result<void, std::string> app::Status::approve_light_fork(Approver& approver, std::string_view fork,
                                                      std::string_view tip) {
  if (!core_.session().wallet_open()) return fail(std::string(kWalletLocked));
  if (core_.mode() != AppMode::light) return fail(std::string(kOnlyLightForksText));
  if (!chain_.light) return fail(std::string(kChainUnreadable));
  LightClient& client = *chain_.light;
  SOLVENBY_TRY(pending_fork_matches(client, fork));
  const std::optional<Hash256> tip_id = hashes::parse_hash_hex(tip);
  if (!tip_id) return fail(std::string(kNotABlockHashText));
  const ApprovalRequest request{
      "Follow another branch of the chain",
      "Follow a branch that replaces the chain's recent history, from the split after block " +
          std::string(fork) + " to block " + tip_id->hex() +
          ".\n\nDo this only if you know why the chain split: payments shown since the split may "
          "change or disappear.",
      "Follow it"};
  const bool approved = SOLVENBY_TRY(core_.approval().run(approver, request));
  if (!approved) return fail(std::string(kBranchNotApprovedText));
  // The waiting branch may have been resolved, or replaced, meanwhile.
  const Hash256 fork_id = SOLVENBY_TRY(pending_fork_matches(client, fork));
  approve_branch(client, fork_id, *tip_id);
  core_.app_log().push("A deep reorganisation was approved");
  return {};
}

std::vector<std::string> app::Status::configured_relay_nodes() const {
  std::vector<std::string> out;
  for (const std::string& node : app::ConnectionSettings::load(data_dir()).nodes) {
    if (out.size() == 3) break;
    if (relay_address_valid(node)) out.push_back(node);
  }
  return out;
}

}  // namespace solvenby
