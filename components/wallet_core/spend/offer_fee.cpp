/*
 * Keeps a short list of the wallet's own offer fees in its metadata and uses it to recognise the
 * transactions that paid them. remember_offer_fee rewrites the whole list under one key,
 * own_offer_fees reads it back, and the two tests compare a transaction's outputs with it.
 */
#include "wallet_core/spend/offer_fee.h"

#include <algorithm>

#include "common/codec.h"

namespace solvenby::offers {

namespace {

constexpr std::string_view kOwnOfferFeesKey = "own_offer_fees";
// offer id, amount (little-endian).
constexpr std::size_t kEntrySize = 32 + 8;

std::optional<std::vector<OwnOfferFee>> decode(ByteView bytes) {
  // The value is taken whole or not at all: 80 bytes are two entries, 81 are refused, and no bytes
  // give an empty list.
  if (bytes.size() % kEntrySize != 0 || bytes.size() / kEntrySize > kMaxOwnOfferFees) return std::nullopt;
  codec::Reader r(bytes);
  std::vector<OwnOfferFee> out;
  while (!r.at_end()) {
    auto id = codec::read_array<32>(r);
    auto amount = codec::read_u64(r);
    if (!id || !amount) return std::nullopt;
    OwnOfferFee f;
    f.offer_id.bytes = *id;
    f.amount = *amount;
    out.push_back(f);
  }
  return out;
}

// The fund's payment and the 32-byte note of tx, when it has one of each.
struct Shape {
  std::vector<std::uint64_t> paid;
  std::vector<Hash256> notes;
};
// Payments and notes are gathered separately, from any outputs and in any number; pairing them is
// left to is_offer_fee.
Shape shape_of(const Transaction& tx, const Hash256& fund_lock) {
  Shape s;
  for (const TxOutput& o : tx.outputs) {
    if (o.kind.tag() == 0 && o.lock == fund_lock && o.amount > 0) s.paid.push_back(o.amount);
    auto payload = DataOutput::payload(o);
    if (payload && payload->size() == 32) {
      Hash256 id;
      std::copy(payload->begin(), payload->end(), id.bytes.begin());
      s.notes.push_back(id);
    }
  }
  return s;
}

}  // namespace

Result<void, WalletError> remember_offer_fee(Wallet& w, const OwnOfferFee& fee) {
  std::vector<OwnOfferFee> kept = own_offer_fees(w);
  // Removing an equal record first moves it to the newest end instead of storing it twice, and the
  // trim below takes the oldest from the front.
  std::erase(kept, fee);
  kept.push_back(fee);
  if (kept.size() > kMaxOwnOfferFees)
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() - kMaxOwnOfferFees));
  codec::Writer out;
  for (const OwnOfferFee& f : kept) {
    codec::write_raw(out, f.offer_id.bytes);
    codec::write_u64(out, f.amount);
  }
  return w.meta().set(kOwnOfferFeesKey, out.take());
}

std::vector<OwnOfferFee> own_offer_fees(const Wallet& w) {
  auto value = w.meta().get(kOwnOfferFeesKey);
  // A failed read, a missing value and undecodable bytes all give an empty list.
  if (!value || !*value) return {};
  return decode(**value).value_or(std::vector<OwnOfferFee>{});
}

bool is_offer_fee(const Transaction& tx, const Hash256& fund_lock, std::span<const OwnOfferFee> own) {
  const Shape s = shape_of(tx, fund_lock);
  // Amount and note must match the same record: with A at 5 and B at 7 remembered, a transaction
  // paying 7 with note A is no match.
  return std::any_of(own.begin(), own.end(), [&](const OwnOfferFee& f) {
    return std::find(s.paid.begin(), s.paid.end(), f.amount) != s.paid.end() &&
           std::find(s.notes.begin(), s.notes.end(), f.offer_id) != s.notes.end();
  });
}

bool is_own_offer_fee(const Wallet& w, const Transaction& tx) {
  const Hash256& fund = w.params().dev_fund_lock;
  const Shape s = shape_of(tx, fund);
  // Most of the answer is cheap here: without both a payment and a note nothing can match, so the
  // stored list isn't read.
  if (s.paid.empty() || s.notes.empty()) return false;
  return is_offer_fee(tx, fund, own_offer_fees(w));
}

}  // namespace solvenby::offers
