// The helper-node screen's pieces that carry decisions of their own: the
// per-helper stake totals, the helper rows (with the test network's two
// seed helpers named by key), their status words and order, the wallet's
// delegable-stake rows, and the text readers and writers of stake ids,
// helper keys and delegation targets.
//
// The app core reads the chain and the wallet and hands the copies in;
// these functions only compute. Totals saturate instead of overflowing, a
// row is made for every helper whatever its name bytes, and the readers
// answer their one fixed sentence for any bad text. Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "contract/message.h"
#include "consensus/base/network_params.h"
#include "consensus/primitives/transaction.h"
#include "consensus/stake/delegation_state.h"

namespace solvenby::app {

// A row of the helper list, JSON keys in this order.
struct HelperNodeView {
  std::string key;  // 66 lower-case hex digits
  std::string name;
  bool founder_run = false;
  std::string commission_percent;
  std::optional<std::string> pending_commission_percent;
  std::optional<std::uint64_t> pending_commission_from;
  std::string status;  // working, starting, degraded, not working, retiring
  std::uint32_t seats = 0;
  std::uint32_t carried = 0;
  std::string self_stake;
  std::string claimed;
  std::string cap;
  bool open = false;
  bool operator==(const HelperNodeView&) const = default;
};

// A row of the wallet's stakes on the helper screen.
struct DelegableStake {
  std::string id;  // "<txid lower-case hex>:<index>"
  std::string amount;
  std::optional<std::string> current;  // the helper key the votes go to now
  std::optional<std::string> pending;  // a helper key, "revoke", or none
  bool delegable = false;
  bool operator==(const DelegableStake&) const = default;
};

namespace helpers {

inline constexpr contract::FixedMessage kStakeNotFoundSaid{"refusals.stakeNotFoundUnlocking"};
inline constexpr contract::FixedMessage kBadHelperKeySaid{"refusals.helperKeyInvalid"};
inline constexpr std::string_view kRevoke = "revoke";

// One stake of the chain as the totals see it.
struct ChainStake {
  OutPoint outpoint{};
  std::uint64_t amount = 0;
  PublicKey key{};  // the stake's own voting key
  std::optional<DelegationRecord> entry;
};

// One registered helper as the rows see it.
struct RegisteredHelper {
  PublicKey key{};
  Bytes name;
  std::uint16_t commission = 0;  // basis points
  std::optional<PendingCommission> pending_commission;
  std::uint32_t seats = 0;
  std::uint32_t carried = 0;
  bool retiring = false;
  bool starting = false;
  bool liveness_known = false;
  bool degraded = false;
};

// A registered helper of the chain's delegation state: its seats are the
// duties it was drawn for this epoch, carried the ones it signed; it is
// starting until it qualified, its liveness known once drawn or marked
// offline, and degraded while marked offline.
RegisteredHelper registered_helper(const PublicKey& key, const ServiceNodeRecord& record);

struct StakeTotals {
  std::map<PublicKey, std::uint64_t> self_stake;
  std::map<PublicKey, std::uint64_t> claimed;
};
// One pass over the chain's stakes: a delegated stake counts in the claimed
// total of its current and pending helper (once when they are the same); an
// undelegated stake whose own key is a registered helper's is that helper's
// self-stake (and claimed, and claimed by its pending helper); any other
// stake counts only for its pending helper.
StakeTotals stake_totals(std::span<const ChainStake> stakes,
                         std::span<const RegisteredHelper> registered);

// Basis points as a percent text: 250 gives "2.50", 5 gives "0.05".
std::string percent_text(std::uint16_t basis_points);
// The percent text read back as basis points; none when it does not read.
std::optional<std::uint32_t> percent_basis_points(std::string_view text);

// The seed helper's name of `key` on the test network; none elsewhere.
std::optional<std::string_view> seed_name(const PublicKey& key, Network network);
// The shown name: the seed's name, else the raw bytes cleaned (invalid
// UTF-8 replaced, hidden and control characters dropped, the first 64
// characters, trimmed); a name that says "solvenby" in any case is empty.
std::string helper_name(std::optional<std::string_view> seed, ByteView raw);

// The status word by the first rule that applies.
std::string_view status_word(const RegisteredHelper& h);

// One row per registered helper, in the given order.
std::vector<HelperNodeView> helper_rows(std::span<const RegisteredHelper> registered,
                                        const StakeTotals& totals, std::uint64_t cap,
                                        Network network);

// (status rank, load key, commission, founder_run, claimed, key text).
using SortKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, bool, std::uint64_t,
                           std::string>;
SortKey sort_key(const HelperNodeView& row);
// Stable, ascending by sort_key.
void sort_rows(std::vector<HelperNodeView>& rows);

// One of the wallet's stakes with its chain entry, if any.
struct WalletStake {
  OutPoint outpoint{};
  std::uint64_t amount = 0;
  std::optional<DelegationRecord> entry;
};
// One row per wallet stake, in order; `delegable[i]` is stake i's flag (a
// missing flag counts as false).
std::vector<DelegableStake> delegable_rows(std::span<const WalletStake> stakes,
                                           const std::vector<bool>& delegable);

// "<txid>:<index>" with either case of hex and an optional "+" before the
// index; kStakeNotFoundSaid otherwise.
MessageOr<OutPoint> parse_stake_id(std::string_view text);
// 33 bytes of hex of either case, white space trimmed; kBadHelperKeySaid.
MessageOr<PublicKey> parse_helper_key(std::string_view text);
// The entry's newest target: "revoke" for a pending taking back, a pending
// helper's key, else the current helper's key, else none.
std::optional<std::string> delegation_target_text(const DelegationRecord& entry);

// The stake id text of an outpoint (lower-case hex).
std::string stake_id_text(const OutPoint& o);
// The 66 lower-case hex digits of a key.
std::string key_text(const PublicKey& key);
// "name · 02ab34cd56ef…" or "helper 02ab34cd56ef…".
std::string helper_label(std::string_view name, std::string_view key_text);

// The refusal when handing `total` base units more to the helper labelled
// `label` would pass its cap: the room left (cap - claimed, 0 when none) in
// the refusal; nothing when it fits. The claimed and cap texts are amounts
// as the helper list shows them; one that does not read counts as 0.
std::optional<contract::Message> over_cap_refusal(std::string_view label, std::uint64_t total,
                                                  std::string_view claimed, std::string_view cap);

// The first delegation boundary above the tip: the next multiple of the
// stake epoch (an epoch of 0 counts as 1), and the blocks from the tip to
// it (at least 1). Near the top of the height range the boundary stays at
// the largest height.
struct Boundary {
  std::uint64_t height = 0;
  std::uint64_t blocks = 0;
  bool operator==(const Boundary&) const = default;
};
Boundary next_boundary(std::uint64_t tip, std::uint64_t epoch);

// When a delegation change sent now takes effect: the boundaries are
// processed before the records of their own block, so a change counts from
// the first boundary above the next block, the earliest it can be in. The
// blocks are counted from the tip.
Boundary change_effective(std::uint64_t tip, std::uint64_t epoch);

}  // namespace helpers
}  // namespace solvenby::app
