// The interchange file's export and import over the signed-vote table.
#include "wallet_core/stake/slashing_protection.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "common/hex.h"
#include "consensus/finality/attestation.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/stake/ffg_interchange.h"
#include "wallet_core/stake/finality_signing.h"

namespace solvenby::wallet {
namespace {

std::string hex0x(ByteView b) {
  return "0x" + hex::encode(b);
}

using Row = SignedVoteRow;

// The signing root an exported row can give: the vote hash of a stored
// vote, the text an imported row came with; nothing for a floor row.
std::optional<std::string> root_of(const Wallet& w, const Row& row) {
  auto vote =
      codec::decode_whole(row.data, [](codec::Reader& r) { return AttestationData::decode(r); });
  if (vote) {
    const Hash256 h =
        ffg::vote_message(w.params(), wallet_detail::WalletParts::of(w).genesis.id, *vote);
    return hex0x(h.view());
  }
  constexpr std::string_view kImported0x = "imported:0x";
  const std::string_view text(reinterpret_cast<const char*>(row.data.data()), row.data.size());
  if (text.size() > 10 && text.starts_with(kImported0x))
    return std::string(text.substr(kImportedPrefix.size()));
  return std::nullopt;
}

}  // namespace

WalletError signing_history_error(std::string_view reason) {
  return WalletError::with_text(WalletError::Kind::Staking,
                                "signing history: " + std::string(reason));
}

Result<std::string, WalletError> export_slashing_protection(Wallet& w) {
  SafetyStateMark marks(w);
  return export_slashing_protection(w, marks);
}

Result<std::string, WalletError> export_slashing_protection(Wallet& w, FinalityMarkStore& marks) {
  const std::vector<Row> rows = SOLVENBY_TRY(wallet_detail::parts(w).finality.signed_votes());
  const auto mark = SOLVENBY_TRY(marks.load());

  nlohmann::json list = nlohmann::json::array();
  std::uint64_t top_target = 0;
  std::uint64_t top_source = 0;
  for (const Row& row : rows) {
    top_target = std::max(top_target, row.target);
    top_source = std::max(top_source, row.source);
    nlohmann::json e{{"source_epoch", std::to_string(row.source)},
                     {"target_epoch", std::to_string(row.target)}};
    if (auto root = root_of(w, row)) e["signing_root"] = *root;
    list.push_back(std::move(e));
  }
  if (mark && (rows.empty() || top_target < mark->target || top_source < mark->source)) {
    const std::uint64_t source = std::max(mark->source, top_source);
    std::uint64_t target = std::max(mark->target, top_target);
    // The mark entry must not share a target with a listed vote.
    const bool taken =
        std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.target == target; });
    if (taken) target = checked::sat_add(target, 1);
    list.push_back(nlohmann::json{{"source_epoch", std::to_string(source)},
                                  {"target_epoch", std::to_string(target)}});
  }
  const FinalityKey key = bls_vote_key(w);
  nlohmann::json doc{
      {"metadata",
       {{"interchange_format_version", "5"},
        {"genesis_validators_root", hex0x(wallet_detail::WalletParts::of(w).genesis.id.view())}}},
      {"data",
       nlohmann::json::array({nlohmann::json{{"pubkey", hex0x(ByteView(key))},
                                             {"signed_attestations", std::move(list)},
                                             {"signed_blocks", nlohmann::json::array()}}})}};
  try {
    return doc.dump(2);
  } catch (const nlohmann::json::exception& e) {
    return fail(signing_history_error(e.what()));
  }
}

Result<ImportedHistory, WalletError> import_slashing_protection(Wallet& w, std::string_view text,
                                                                std::uint64_t current_epoch) {
  SafetyStateMark marks(w);
  return import_slashing_protection(w, text, current_epoch, marks);
}

Result<ImportedHistory, WalletError> import_slashing_protection(Wallet& w, std::string_view text,
                                                                std::uint64_t current_epoch,
                                                                FinalityMarkStore& marks) {
  const FinalityKey key = bls_vote_key(w);
  // A target is too far ahead past the next epoch of both the chain and what
  // this wallet already refuses (its highest stored target and its mark).
  // An export's mark entry may sit one target above the wallet's highest,
  // and the chain may still be catching up, so its own export always loads
  // back here.
  std::uint64_t known_epoch = current_epoch;
  const SignedEpochs top = SOLVENBY_TRY(w.meta().highest_signed_epochs());
  if (top.target && *top.target > 0)
    known_epoch = std::max(known_epoch, static_cast<std::uint64_t>(*top.target));
  if (const auto mark = SOLVENBY_TRY(marks.load()))
    known_epoch = std::max(known_epoch, mark->target);
  auto entries =
      ffg_interchange::read_votes(text, hex0x(wallet_detail::WalletParts::of(w).genesis.id.view()),
                                  hex0x(ByteView(key)), known_epoch);
  if (!entries) return fail(signing_history_error(entries.error()));

  ImportedHistory out;
  std::uint64_t top_source = 0;
  for (const auto& e : *entries) {
    out.highest_target = std::max(out.highest_target, e.target);
    top_source = std::max(top_source, e.source);
  }
  // The mark first: a database put back from an older copy loses the rows
  // written below, but not the mark.
  if (!entries->empty()) SOLVENBY_TRY(raise_finality_mark(marks, out.highest_target, top_source));

  std::vector<ImportedVote> votes;
  votes.reserve(entries->size());
  for (const auto& e : *entries) {
    const std::string data = std::string(kImportedPrefix) + e.signing_root;
    votes.push_back(ImportedVote{e.target, e.source, Bytes(data.begin(), data.end())});
  }
  out.rows_changed += SOLVENBY_TRY(wallet_detail::parts(w).finality.merge_imported(votes));
  return out;
}

}  // namespace solvenby::wallet
