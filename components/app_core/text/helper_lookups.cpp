// The helper list's totals, rows, words and order, and the readers of the
// delegation commands' texts.
#include "app_core/text/helper_lookups.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "common/amount.h"
#include "common/hash256.h"
#include "common/hex.h"
#include "app_core/text/helper_name.h"
#include "common/unicode_props.h"

namespace solvenby::app::helpers {

namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

struct Seed {
  std::string_view key;
  std::string_view name;
};
// Matched against key_text's output character by character, so a key here must be 66 lower-case
// hex digits or its helper is not found.
constexpr std::array<Seed, 2> kSeeds{{
    {"02c645e3c8d041dca22d2ea1d479859505dae0066c71a9512f36329984bcab689c",
     "Solvenby seed 1 (New Jersey)"},
    {"03dd97671475b2db777e8a7cadd43005979ffb90741884b1ad95c73e0dfc27123b",
     "Solvenby seed 2 (Los Angeles)"},
}};

// Adds `amount` to map[key], leaving the total as it was when it would
// pass the largest u64.
void credit(std::map<PublicKey, std::uint64_t>& map, const PublicKey& key, std::uint64_t amount) {
  // The subscript makes a zero entry for a new key. The test subtracts from the maximum instead of
  // adding first, since the sum itself could wrap round.
  std::uint64_t& total = map[key];
  if (amount <= kMax64 - total) total += amount;
}

// The pending helper's key, when the pending change hands to one.
std::optional<PublicKey> pending_key(const std::optional<DelegationRecord>& entry) {
  if (!entry || entry->pending.kind != PendingChange::Kind::To) return std::nullopt;
  return entry->pending.node;
}

// Reads unsigned decimal digits only; empty text or a sign gives none. The limit of nine digits
// keeps v within 32 bits: the largest value, 999,999,999, is below 4,294,967,295, so the loop
// needs no overflow check.
std::optional<std::uint32_t> digits(std::string_view s) {
  if (s.empty() || s.size() > 9) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return v;
}

}  // namespace

RegisteredHelper registered_helper(const PublicKey& key, const ServiceNodeRecord& record) {
  RegisteredHelper h;
  h.key = key;
  h.name = record.name;
  h.commission = record.commission;
  h.pending_commission = record.pending_commission;
  h.seats = record.drawn;
  h.carried = record.signed_count;
  h.retiring = record.retiring;
  h.starting = !record.qualified;
  h.liveness_known = record.drawn > 0 || record.offline;
  h.degraded = record.offline;
  return h;
}

StakeTotals stake_totals(std::span<const ChainStake> stakes,
                         std::span<const RegisteredHelper> registered) {
  // Used as a set of the registered keys; the mapped value is never read.
  std::map<PublicKey, bool> helpers;
  for (const RegisteredHelper& h : registered) helpers[h.key] = true;
  StakeTotals t;
  for (const ChainStake& s : stakes) {
    const std::optional<PublicKey> pending = pending_key(s.entry);
    // The first branch wins: a stake delegated to another helper adds nothing to self_stake, even
    // when its own key is a registered helper's. A stake of 100 with A that is pending to B adds
    // 100 to the claimed total of both, so the claimed totals together can exceed the stakes.
    if (s.entry && s.entry->current_node) {
      const PublicKey& current = *s.entry->current_node;
      credit(t.claimed, current, s.amount);
      if (pending && *pending != current) credit(t.claimed, *pending, s.amount);
    } else if (helpers.contains(s.key)) {
      credit(t.self_stake, s.key, s.amount);
      credit(t.claimed, s.key, s.amount);
      if (pending && *pending != s.key) credit(t.claimed, *pending, s.amount);
    } else if (pending) {
      credit(t.claimed, *pending, s.amount);
    }
  }
  return t;
}

std::string percent_text(std::uint16_t bp) { return fmt::format("{}.{:02}", bp / 100, bp % 100); }

// Reads back what percent_text writes, taking the part after the point as a count of hundredths:
// "2.50" gives 2 * 100 + 50 = 250.
std::optional<std::uint32_t> percent_basis_points(std::string_view text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto whole = digits(text.substr(0, dot));
  const auto hundredths = digits(text.substr(dot + 1));
  if (!whole || !hundredths) return std::nullopt;
  // Computed in 64 bits because nine digits times 100 can reach 99,999,999,900, which no longer
  // fits in 32.
  const std::uint64_t v = std::uint64_t{*whole} * 100 + *hundredths;
  if (v > kMax32) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::optional<std::string_view> seed_name(const PublicKey& key, Network network) {
  if (network != Network::testnet) return std::nullopt;
  const std::string text = key_text(key);
  for (const Seed& s : kSeeds)
    if (s.key == text) return s.name;
  return std::nullopt;
}

// A seed's name must bypass clean_helper_name, which would return it empty for containing
// "solvenby".
std::string helper_name(std::optional<std::string_view> seed, ByteView raw) {
  if (seed) return std::string(*seed);
  return clean_helper_name(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

// The order of the tests decides: a retiring helper is never shown as starting or degraded. With
// the flags registered_helper sets, "not working" is left for a qualified helper that was neither
// drawn nor marked offline. sort_key and the row's status match these exact words, so change them
// together.
std::string_view status_word(const RegisteredHelper& h) {
  if (h.retiring) return "retiring";
  if (h.starting) return "starting";
  if (h.liveness_known && h.degraded) return "degraded";
  if (h.liveness_known) return "working";
  return "not working";
}

std::vector<HelperNodeView> helper_rows(std::span<const RegisteredHelper> registered,
                                        const StakeTotals& totals, std::uint64_t cap,
                                        Network network) {
  // Looks up without inserting, since the totals are const; a helper with no stake has no entry
  // and counts as 0.
  auto total_of = [](const std::map<PublicKey, std::uint64_t>& m, const PublicKey& k) {
    const auto it = m.find(k);
    return it == m.end() ? std::uint64_t{0} : it->second;
  };
  std::vector<HelperNodeView> rows;
  rows.reserve(registered.size());
  for (const RegisteredHelper& h : registered) {
    HelperNodeView v;
    v.key = key_text(h.key);
    const std::optional<std::string_view> seed = seed_name(h.key, network);
    v.founder_run = seed.has_value();
    v.name = helper_name(seed, h.name);
    v.commission_percent = percent_text(h.commission);
    if (h.pending_commission) {
      v.pending_commission_percent = percent_text(h.pending_commission->commission);
      v.pending_commission_from = h.pending_commission->effective_height;
    }
    v.status = std::string(status_word(h));
    v.seats = h.seats;
    // Capped so that a row never shows more duties carried than seats drawn.
    v.carried = std::min(h.seats, h.carried);
    const std::uint64_t claimed = total_of(totals.claimed, h.key);
    v.self_stake = amount::format_amount(total_of(totals.self_stake, h.key));
    v.claimed = amount::format_amount(claimed);
    v.cap = amount::format_amount(cap);
    // Strictly below the cap: a helper whose claimed total equals it is closed, as is a retiring
    // one.
    v.open = !h.retiring && claimed < cap;
    rows.push_back(std::move(v));
  }
  return rows;
}

// Builds the key from the row's shown texts, so it depends on the formats helper_rows writes.
// "retiring" and any unknown word keep rank 4 and sort last.
SortKey sort_key(const HelperNodeView& row) {
  std::uint32_t rank = 4;
  if (row.status == "working")
    rank = 0;
  else if (row.status == "starting")
    rank = 1;
  else if (row.status == "degraded")
    rank = 2;
  else if (row.status == "not working")
    rank = 3;
  // The share of duties carried, in tenths rounded down: 7 of 8 gives 70 / 8 = 8. A helper without
  // seats counts as a full 10, so it isn't placed behind others for never having been drawn.
  std::uint32_t tenths = 10;
  if (row.seats != 0) {
    // Multiplied in 64 bits and capped, so the quotient fits the 32-bit cast whatever the row
    // holds.
    const std::uint64_t times_ten = std::min<std::uint64_t>(std::uint64_t{row.carried} * 10, kMax32);
    tenths = static_cast<std::uint32_t>(times_ten / row.seats);
  }
  // A commission that does not read takes the top of the 16-bit range, behind the lower
  // commissions.
  const std::uint32_t commission = percent_basis_points(row.commission_percent).value_or(65'535);
  const std::uint64_t claimed = amount::parse_amount(row.claimed).value_or(0);
  // The complement turns the load round for an ascending sort: ~10 is smaller than ~8, so the
  // helper that carried more comes first. After that the lower commission, a helper not run by the
  // founder and the smaller claimed total go first; the key text settles what is still equal.
  return SortKey{rank, ~tenths, commission, row.founder_run, claimed, row.key};
}

// Works out each key once instead of at every comparison. sort_key(r) finishes before the pair's
// constructor moves the row, because std::move by itself is only a cast. The comparison looks at
// the key alone, as rows have no order of their own.
void sort_rows(std::vector<HelperNodeView>& rows) {
  std::vector<std::pair<SortKey, HelperNodeView>> keyed;
  keyed.reserve(rows.size());
  for (HelperNodeView& r : rows) keyed.emplace_back(sort_key(r), std::move(r));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  rows.clear();
  for (auto& k : keyed) rows.push_back(std::move(k.second));
}

std::vector<DelegableStake> delegable_rows(std::span<const WalletStake> stakes,
                                           const std::vector<bool>& delegable) {
  std::vector<DelegableStake> rows;
  rows.reserve(stakes.size());
  for (std::size_t i = 0; i < stakes.size(); ++i) {
    const WalletStake& s = stakes[i];
    DelegableStake row;
    row.id = stake_id_text(s.outpoint);
    row.amount = amount::format_amount(s.amount);
    if (s.entry) {
      if (s.entry->current_node) row.current = key_text(*s.entry->current_node);
      if (s.entry->pending.kind == PendingChange::Kind::Withdraw)
        row.pending = std::string(kRevoke);
      else if (s.entry->pending.kind == PendingChange::Kind::To)
        row.pending = key_text(s.entry->pending.node);
    }
    // The size test comes first, so a flag list shorter than the stakes is not read past its end.
    row.delegable = i < delegable.size() && delegable[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

MessageOr<OutPoint> parse_stake_id(std::string_view text) {
  const auto refuse = [] { return fail(contract::Message(kStakeNotFoundSaid)); };
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return refuse();
  const std::string_view id = text.substr(0, colon);
  if (id.size() != 64) return refuse();
  const std::optional<Hash256> txid = hashes::parse_hash_hex(id);
  if (!txid) return refuse();
  std::string_view index = text.substr(colon + 1);
  // Drops a single plus sign: "+5" reads as 5, while "++5" and a lone "+" are refused.
  if (!index.empty() && index.front() == '+') index.remove_prefix(1);
  if (index.empty()) return refuse();
  std::uint64_t value = 0;
  for (char c : index) {
    if (c < '0' || c > '9') return refuse();
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after every digit, so value is at most kMax32 before the next multiplication and the
    // 64-bit sum cannot wrap, however many digits the text has.
    if (value > kMax32) return refuse();
  }
  return OutPoint{*txid, static_cast<std::uint32_t>(value)};
}

MessageOr<PublicKey> parse_helper_key(std::string_view text) {
  const std::string_view t = unicode::trim_white_space(text);
  PublicKey key{};
  if (t.size() != 2 * key.size() || !hex::decode_into(t, key))
    return fail(contract::Message(kBadHelperKeySaid));
  return key;
}

// A pending change outranks the current helper, because it is the newer wish; only an entry with
// nothing pending falls through to current_node.
std::optional<std::string> delegation_target_text(const DelegationRecord& entry) {
  switch (entry.pending.kind) {
    case PendingChange::Kind::Withdraw:
      return std::string(kRevoke);
    case PendingChange::Kind::To:
      return key_text(entry.pending.node);
    case PendingChange::Kind::None:
      break;
  }
  if (entry.current_node) return key_text(*entry.current_node);
  return std::nullopt;
}

std::string stake_id_text(const OutPoint& o) {
  return fmt::format("{}:{}", o.txid.hex(), o.index);
}

std::string key_text(const PublicKey& key) { return hex::encode(ByteView(key.data(), key.size())); }

std::string helper_label(std::string_view name, std::string_view key) {
  const std::string_view head = key.substr(0, std::min<std::size_t>(12, key.size()));
  if (name.empty()) return fmt::format("helper {}\u2026", head);
  return fmt::format("{} \u00b7 {}\u2026", name, head);
}

std::optional<contract::Message> over_cap_refusal(std::string_view label, std::uint64_t total,
                                                  std::string_view claimed_text, std::string_view cap_text) {
  const std::uint64_t claimed = amount::parse_amount(claimed_text).value_or(0);
  const std::uint64_t cap = amount::parse_amount(cap_text).value_or(0);
  // The first test makes sure that the sum in the second cannot wrap. With a cap of 100, 70
  // claimed and 40 more, 110 passes the cap and the refusal names a room of 30.
  if (total <= std::numeric_limits<std::uint64_t>::max() - claimed && total + claimed <= cap)
    return std::nullopt;
  const std::uint64_t room = cap > claimed ? cap - claimed : 0;
  return contract::Message::of("refusals.helperOverCap",
                               {std::string(label), contract::amount_part(amount::format_amount(room), "SLVB")});
}

// Rounds the tip down to a multiple of the epoch and adds one epoch. Tip 250 with epoch 100 gives
// base 200, height 300 and 50 blocks; a tip of 300 is itself a boundary and gives 400, not 300.
Boundary next_boundary(std::uint64_t tip, std::uint64_t epoch) {
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t e = std::max<std::uint64_t>(epoch, 1);
  const std::uint64_t base = tip - tip % e;
  const std::uint64_t height = base > kTop - e ? kTop : base + e;
  // The distance is 1 only as a floor, for a tip already at the largest height, where the boundary
  // can rise no further.
  return Boundary{height, height > tip ? height - tip : 1};
}

Boundary change_effective(std::uint64_t tip, std::uint64_t epoch) {
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  // Starts from the next block: at tip 299 with epoch 100 the boundary at 300 comes too early for
  // a change in block 300, so the answer is 400. A tip at the maximum is not raised, as it would
  // wrap to 0.
  const Boundary b = next_boundary(tip == kTop ? tip : tip + 1, epoch);
  // Counted again because b.blocks starts from tip + 1; in the example above it is 100, while the
  // distance from the tip is 101.
  return Boundary{b.height, b.height > tip ? b.height - tip : 1};
}

}  // namespace solvenby::app::helpers
