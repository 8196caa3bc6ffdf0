/*
 * Finds a known address that could be mistaken for a payment's destination. lookalike_candidates
 * gathers the addresses and first_lookalike compares them in that order, so a paid address is
 * reported ahead of a saved contact.
 */
#include "app_core/coins/btc_ltc/look_alike.h"

#include "wallet_core/db/address_store.h"
#include "wallet_core/labels/address_book.h"

namespace solvenby::app {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::vector<std::string> lookalike_candidates(std::span<const swaps::BtcSendRecord> sent,
                                              const Wallet& wallet) {
  std::vector<std::string> out;
  out.reserve(sent.size());
  for (const auto& s : sent) out.push_back(s.to);
  if (auto book = address_book::list(wallet))
    for (auto& contact : *book) out.push_back(std::move(contact.address));
  return out;
}

std::optional<std::string> first_lookalike(std::string_view destination,
                                           std::span<const std::string> candidates) {
  // Both sides are lower-cased for the comparison because a bech32 address may be written in
  // either case; the match itself is returned unchanged.
  const std::string dest = ascii_lower(destination);
  for (const auto& c : candidates)
    if (wallet::looks_alike(dest, ascii_lower(c))) return c;
  return std::nullopt;
}

}  // namespace solvenby::app
