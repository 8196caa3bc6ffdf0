/*
 * Answers questions about a stored Solana history and about waiting Ethereum payments, keeping no
 * state between calls. The history checks stop at the first entry that fails, while the slot
 * search carries one running maximum through the lists. For Ethereum, the refusal check gathers
 * each payment's hashes and hands them to the given lookup one at a time, until one is known.
 */
#include "app_core/text/small_checks.h"

#include <algorithm>
#include <set>

namespace solvenby::app {
namespace sol_history {

bool has_bad_or_repeated_id(SolEntries seen, SolEntries listed, SolEntries unavailable,
                            const SolSignatureCheck& is_signature_text) {
  // The views point into the entries' own id strings, so the lists must stay unchanged during the
  // call.
  std::set<std::string_view> ids;
  for (const SolEntries list : {seen, listed, unavailable}) {
    for (const SolHistoryEntry& e : list) {
      if (!is_signature_text || !is_signature_text(e.id)) return true;
      if (!ids.insert(e.id).second) return true;
    }
  }
  return false;
}

bool is_plausible_block_time(std::uint64_t seconds) {
  return seconds >= 1'500'000'000 && seconds <= 4'102'444'800;
}

bool has_implausible_listed_time(SolEntries listed, SolEntries unavailable) {
  for (const SolEntries list : {listed, unavailable}) {
    for (const SolHistoryEntry& e : list) {
      if (e.time && !is_plausible_block_time(*e.time)) return true;
    }
  }
  return false;
}

std::uint64_t largest_listed_slot(std::uint64_t start, std::optional<SolEntries> first,
                                  std::optional<SolEntries> second) {
  std::uint64_t largest = start;
  for (const auto& part : {first, second}) {
    if (!part) continue;
    for (const SolHistoryEntry& e : *part) largest = std::max(largest, e.slot);
  }
  return largest;
}

std::uint64_t largest_history_slot(SolEntries seen, SolEntries listed, SolEntries unavailable) {
  if (!seen.empty()) {
    std::uint64_t start = 0;
    for (const SolHistoryEntry& e : seen) start = std::max(start, e.slot);
    return largest_listed_slot(start, listed, unavailable);
  }
  // The first entry seeds the maximum and `subspan(1)` passes on the rest: listed slots 5 and 9
  // with unavailable 7 start at 5 and end at 9.
  if (!listed.empty())
    return largest_listed_slot(listed.front().slot, listed.subspan(1), unavailable);
  if (!unavailable.empty())
    return largest_listed_slot(unavailable.front().slot, unavailable.subspan(1), std::nullopt);
  return 0;
}

}  // namespace sol_history

namespace eth {

std::vector<Hash256> version_hashes(const EthPending& payment) {
  std::vector<Hash256> out = payment.replaced;
  out.push_back(payment.hash);
  return out;
}

bool any_version_known(std::span<const Hash256> hashes, const EthHashLookup& lookup) {
  if (!lookup) return false;
  for (const Hash256& h : hashes) {
    // Compared with a held true because an optional holding false would itself test as true.
    if (lookup(h) == std::optional<bool>(true)) return true;
  }
  return false;
}

std::optional<contract::Message> earlier_payment_refusal(std::span<const EthPending> waiting,
                                                        std::uint64_t transaction_count,
                                                        const EthHashLookup& lookup) {
  for (const EthPending& p : waiting) {
    // Nonces count from zero, so with a count of 7, nonce 6 is skipped and nonce 7 is still looked
    // up.
    if (p.nonce < transaction_count) continue;  // already counted by the servers
    if (!any_version_known(version_hashes(p), lookup)) return contract::Message(kEarlierEthPaymentSaid);
  }
  return std::nullopt;
}

}  // namespace eth
}  // namespace solvenby::app
