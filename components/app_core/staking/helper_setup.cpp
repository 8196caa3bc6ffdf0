// The staking service's read-only helper commands: the set-up view with the
// wallet's own helper, the steps of running the helper on a server, and the
// address its commission is paid to.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "app_core/session/wallet_session.h"
#include "app_core/staking/staking.h"
#include "app_core/status/status.h"
#include "app_core/text/download_page.h"
#include "app_core/text/error_text.h"
#include "app_core/text/helper_lookups.h"
#include "common/amount.h"
#include "common/hex.h"
#include "common/utf8.h"
#include "consensus/primitives/address.h"
#include "consensus/stake/delegation_records.h"
#include "wallet_core/stake/stake_records.h"

namespace solvenby {

namespace {

namespace helpers = app::helpers;

// A stage's words as the page's key: "ready to register" is
// "earn.helperRun.stage.readyToRegister".
Phrase stage_phrase(std::string_view stage) {
  // The key is built by camel-casing the stage's words: each space is dropped and the letter after
  // it goes to upper case, so "key missing" ends as "keyMissing". A run of spaces counts as one,
  // and a trailing space adds nothing.
  std::string key = "earn.helperRun.stage.";
  bool upper = false;
  for (const char c : stage) {
    if (c == ' ') {
      upper = true;
      continue;
    }
    // The shift to upper case is plain ASCII arithmetic, so the character after a space has to be
    // a lower-case letter from a to z. Any other character is copied as it stands.
    key += upper ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return Phrase(std::move(key));
}

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kNoCap = "\u2014";

std::string_view network_word(Network n) {
  switch (n) {
    case Network::mainnet:
      return "mainnet";
    case Network::testnet:
      return "testnet";
    case Network::regtest:
      break;
  }
  return "regtest";
}

// Adds without wrapping. When the sum would not fit, the total comes back unchanged and the flag
// is set; the flag is not cleared by later additions that do fit, so the caller has to look at it
// before using the total.
std::uint64_t add_or_stop(std::uint64_t total, std::uint64_t amount, bool& overflow) {
  if (amount > kMax64 - total) {
    overflow = true;
    return total;
  }
  return total + amount;
}

// A lock is 32 bytes, so its text has to be exactly 64 hex digits. A wrong length and a wrong
// digit both give nullopt, and callers treat that as no lock being stored.
std::optional<Hash256> lock_of_hex(std::string_view text) {
  Hash256 lock{};
  if (text.size() != 64 || !hex::decode_into(text, lock.bytes)) return std::nullopt;
  return lock;
}

}  // namespace

// Fills the general part of the view first, then returns early unless the wallet folder has a
// helper file; the rest builds the wallet's own helper from that file, the chain's record and the
// helper list. A failed chain read fails the whole reply, while a failed balance or list read
// leaves a placeholder.
MessageOr<app::HelperSetup> app::Staking::helper_setup() {
  app::HelperSetup out;
  out.reachability = status_.reachability();
  const HelpersOpen gate = helpers_open();
  out.spendable = session_
                      .with_open([](Wallet& w) -> MessageOr<std::string> {
                        auto b = w.coins().balances();
                        // The error text can be empty because value_or below discards it: a wallet
                        // that isn't open and one whose balances can't be read both show "0".
                        if (!b) return fail(std::string());
                        return amount::format_amount(b->spendable);
                      })
                      .value_or("0");
  const bool light = chain_ == nullptr;
  if (light) {
    // Without a chain there is no staked total to work the minimum out from, so a fixed amount is
    // shown and active_helpers stays 0.
    out.min_self_stake = "100";
  } else {
    struct Summary {
      std::uint64_t min = 0;
      std::uint32_t helpers = 0;
    };
    // Takes the two numbers out of the delegation copy, so the copy itself is released when the
    // lambda returns.
    auto read_summary = [&]() -> MessageOr<Summary> {
      const ports::DelegationCopy read = SOLVENBY_TRY(chain_->delegations(/*with_stakes=*/false));
      return Summary{delegation::min_self_stake(read.staked), read.state.totals().node_count};
    };
    const Summary s = SOLVENBY_TRY(read_summary());
    out.min_self_stake = amount::format_amount(s.min);
    out.active_helpers = s.helpers;
  }
  const auto list = helper_nodes();
  // A list that failed and a list without a cap look the same here: the dash is shown, and the
  // reply still goes out.
  out.cap = list && list->cap ? amount::format_amount(*list->cap) : std::string(kNoCap);
  const std::uint64_t tip = light ? 0 : chain_->tip_height();
  out.available = gate.kind == HelpersOpen::Kind::open;
  if (!out.available) {
    out.reason = gate.text.english();
    out.reason_phrase = gate.text.phrase();
  }
  if (gate.kind == HelpersOpen::Kind::opens_at) {
    out.opens_at = gate.height;
    // A height the tip has already reached counts as 0 blocks; the plain subtraction would wrap to
    // a huge number.
    const std::uint64_t blocks = gate.height > tip ? gate.height - tip : 0;
    // Counted at 60 seconds a block: opening at 1000 with the tip at 990 is 10 blocks, so 600
    // seconds. A product that would not fit is held at the largest value.
    out.opens_in_secs = blocks > kMax64 / 60 ? kMax64 : blocks * 60;
  }

  const auto file = app::HelperFile::load(context_.wallet_folder());
  if (!file) return out;
  // A helper file exists from here on, and its record and stakes can only be read from the chain,
  // so a light wallet is refused and not shown a half-filled helper.
  if (light) return fail(contract::Message(kNeedsFullNodeSaid));
  PublicKey key{};
  if (file->node_key.size() != 2 * key.size() || !hex::decode_into(file->node_key, key))
    return fail(contract::Message(kHelperDamagedSaid));

  struct Copy {
    std::optional<ServiceNodeRecord> record;
    std::uint64_t self_stake = 0;
    std::uint32_t delegations = 0;
    std::uint64_t delegated = 0;
  };
  // Reads the record and walks the stakes in one delegation copy, so the figures belong to the
  // same chain state. The record is copied by value because the pointer from node() leads into
  // that copy, which ends with the lambda.
  auto read_copy = [&]() -> MessageOr<Copy> {
    const ports::DelegationCopy read = SOLVENBY_TRY(chain_->delegations(/*with_stakes=*/true));
    const DelegationState* state = &read.state;
    const std::vector<StakeEntry>* stakes = &read.stakes;
    Copy cp;
    if (const ServiceNodeRecord* r = state->node(key)) cp.record = *r;
    bool self_over = false, delegated_over = false;
    for (const StakeEntry& s : *stakes) {
      // The self-stake goes by the voting key alone, whatever the stake is delegated to, so one
      // stake can count both here and in the delegated sum below.
      if (s.voting_key == key) cp.self_stake = add_or_stop(cp.self_stake, s.amount, self_over);
      const DelegationRecord* e = state->find(s.outpoint);
      if (e == nullptr) continue;
      // A stake counts when it is delegated to this helper now or is waiting to move to it. One
      // that is leaving still counts for as long as current_node names this key.
      const bool names_key = (e->current_node && *e->current_node == key) ||
                             (e->pending.kind == PendingChange::Kind::To && e->pending.node == key);
      if (!names_key) continue;
      if (cp.delegations < std::numeric_limits<std::uint32_t>::max()) ++cp.delegations;
      cp.delegated = add_or_stop(cp.delegated, s.amount, delegated_over);
    }
    // A sum that overflowed is incomplete, since add_or_stop skipped an amount, so it is shown as
    // 0 and not as a wrong partial figure.
    if (self_over) cp.self_stake = 0;
    if (delegated_over) cp.delegated = 0;
    return cp;
  };
  const Copy copy = SOLVENBY_TRY(read_copy());
  // Points into list, which lives to the end of the function. It stays null when the list failed
  // or doesn't name this helper, and the fields taken from it then get placeholders.
  const app::HelperNodeView* entry = nullptr;
  if (list)
    for (const app::HelperNodeView& h : list->helpers)
      if (h.key == file->node_key) {
        entry = &h;
        break;
      }

  app::HelperNodeStatus mine;
  mine.key = file->node_key;
  mine.runs_on = file->runs_on;
  mine.registered = copy.record.has_value();
  mine.name = entry ? entry->name : std::string();
  mine.self_stake = amount::format_amount(copy.self_stake);
  mine.delegations = copy.delegations;
  mine.delegated = amount::format_amount(copy.delegated);
  mine.claimed = entry ? entry->claimed : std::string("0");
  mine.cap = entry ? entry->cap : std::string(kNoCap);
  if (copy.record) {
    const ServiceNodeRecord& r = *copy.record;
    mine.commission_percent = helpers::percent_text(r.commission);
    if (r.pending_commission) {
      mine.pending_commission_percent = helpers::percent_text(r.pending_commission->commission);
      mine.pending_commission_from = r.pending_commission->effective_height;
    }
    mine.seats = r.drawn;
    // Capped at the seats drawn: 5 seats and a signed count of 7 give 5.
    mine.carried = std::min(r.drawn, r.signed_count);
    // The number the next record would carry. At the top of its range it stays there, because
    // adding one would wrap to 0; without a record the default of 1 stands.
    mine.next_seq = r.sequence == std::numeric_limits<std::uint32_t>::max() ? r.sequence
                                                                            : r.sequence + 1;
  }

  // Checked only for a helper on this computer, as a server's key is held in a file. A wallet that
  // can't be opened, one without a helper key and one with a different key all count as missing,
  // and this outranks the stage from the chain.
  bool key_missing = false;
  if (file->runs_on == app::RunsOn::this_computer) {
    auto held = session_.with_open([&](Wallet& w) -> bool {
      auto k = wallet::helper_node_public_key(w);
      return k && *k && **k == key;
    });
    key_missing = !held || !*held;
  }
  // The stage is the reply's name for it, which the page compares against
  // ("ready to register" opens registering); its words are stage_phrase's.
  if (key_missing)
    mine.stage = "key missing";
  else if (copy.record && entry)
    mine.stage = entry->status;
  else if (copy.record)
    mine.stage = "starting";
  else  // not a message: the stage the page compares; stage_phrase words it
    mine.stage = copy.self_stake > 0 ? "ready to register" : "staking";
  mine.stage_phrase = stage_phrase(mine.stage);

  // The lock in the chain's record wins over the one in the file, since an update may have changed
  // it after the file was written.
  std::optional<Hash256> payout;
  if (copy.record)
    payout = copy.record->reward_lock;
  else if (file->payout_lock)
    payout = lock_of_hex(*file->payout_lock);
  if (payout) {
    auto earned = session_.with_open(
        [&](Wallet& w) -> MessageOr<std::optional<std::uint64_t>> {
          auto b = wallet::helper_node_balance(w, *payout);
          if (!b) return fail(app::wallet_error_message(std::move(b).error()));
          return *b;
        });
    // Two layers: the read may have failed, or it may have succeeded without a balance. In both
    // cases the field stays absent, which the page can tell apart from an amount of zero.
    if (earned && *earned) mine.commission_earned = amount::format_amount(**earned);
  }

  if (context_.chain().votes != nullptr) {
    if (const auto status = context_.chain().votes->helper_status()) {
      mine.running_here = true;
      const std::uint64_t now = context_.wall_clock().unix_seconds();
      // A clock set back to before the start gives 0 and not a wrapped number.
      mine.uptime_secs = now > status->started_at ? now - status->started_at : 0;
      if (status->rounds > 0) {
        // Multiplied in 128 bits, since a large count times 100 can pass 64 bits. The result is
        // rounded down: 2 of 3 rounds gives 66. With no rounds yet the percentage stays absent,
        // which also avoids dividing by zero.
        const unsigned __int128 pct =
            static_cast<unsigned __int128>(status->rounds_with_peers) * 100 / status->rounds;
        mine.had_peer_percent = static_cast<std::uint32_t>(
            std::min<unsigned __int128>(pct, std::numeric_limits<std::uint32_t>::max()));
      }
      mine.votes_signed = status->votes_signed;
    }
  }
  mine.reachable = status_.reachability().reachable;
  out.mine = std::move(mine);
  return out;
}

// Gives nullopt without a key file that has a name, because the steps are written around copying
// that file to the server.
std::optional<std::string> app::Staking::helper_server_steps() const {
  const auto file = app::HelperFile::load(context_.wallet_folder());
  if (!file || !file->key_file || !file->key_file->has_filename()) return std::nullopt;
  const std::string raw = file->key_file->filename().string();
  // Bytes that aren't valid UTF-8 are replaced, so the reply is valid text even when the file's
  // name isn't. Such a name is then shown changed.
  const std::string name = utf8::encode(utf8::decode(raw, utf8::Malformed::Replace));
  const std::uint16_t port = context_.params().p2p_port;
  return fmt::format(
      "1. Copy {0} to the server (it stays encrypted; its password unlocks it).\n"
      "2. Install slvb-node from {1} and check its signature.\n"
      "3. Open TCP port {2} in the server's firewall (for example: sudo ufw allow {2}/tcp).\n"
      "4. Put the password in a root-only file: sudo install -D -m 600 /dev/null "
      "/etc/solvenby/helper.env, then add the line SLVB_SERVICE_KEY_PASSWORD=... with sudoedit "
      "/etc/solvenby/helper.env\n"
      "5. Run it as a service with EnvironmentFile=/etc/solvenby/helper.env and:\n"
      "   slvb-node --network {3} --service-node /path/to/{0}\n"
      "6. Never run the same key file on two machines: both would sign.",
      name, kDownloadPage, port, network_word(context_.params().network));
}

// Turns the lock stored in the file back into an address of this network. Any step that fails
// gives nullopt; prepare_helper_record uses this as its last source of a payout and asks the user
// to choose one when it is empty.
std::optional<std::string> app::Staking::helper_payout_address() const {
  const auto file = app::HelperFile::load(context_.wallet_folder());
  if (!file || !file->payout_lock) return std::nullopt;
  const auto lock = lock_of_hex(*file->payout_lock);
  if (!lock) return std::nullopt;
  auto text = address::encode(context_.params().address_prefix, *lock);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace solvenby
