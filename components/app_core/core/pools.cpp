// The app core's pool operations: the pool of this network, the miner's
// target, the pool row, the links to the pool and what it holds.
#include <utility>

#include "app_core/core/app_core.h"
#include "app_core/text/error_text.h"
#include "wallet_core/message/signed_message.h"

namespace solvenby {

// Worked out anew on each call and not kept, so an operation with several steps should take it
// once, as link_pool_addresses does.
pool::PoolEndpoint AppCore::pool_endpoint() const {
  return pool::endpoints(network_, services_.official_pool, pool::pool_stats_variable());
}

Result<pool::PoolTarget, std::string> AppCore::pool_target(std::string_view text) const {
  return pool::miner_pool_config(pool_endpoint(), text);
}

Result<std::vector<pool::MiningPoolView>, std::string> AppCore::mining_pools() {
  pool::PoolDetails details =
      pool::pool_details(*http_, pool_endpoint(), network_, pool::last_disagreement());
  // Trouble met while reading the pool goes to the log as a note. The rows are returned either
  // way, and this method itself never returns an error.
  if (details.note) app_log_.push(*details.note);
  return std::move(details.rows);
}

Result<std::optional<std::vector<pool::PoolCoinHolding>>, std::string> AppCore::pool_holdings() {
  const pool::PoolLinks links = pool::PoolLinks::load(wallet_folder_);
  std::vector<pool::HoldingQuery> queries;
  const auto queried = [&](const std::string& address) {
    for (const pool::HoldingQuery& q : queries) {
      if (q.address == address) return true;
    }
    return false;
  };
  // The mining address is queried first, with its token if it is linked. When there is no address
  // to be had, the error is passed over and the kept links are still asked about.
  if (auto address = mining().mining_address()) {
    const pool::PoolLink* link = links.find(*address);
    queries.push_back({*address, link ? std::optional<std::string>(link->token) : std::nullopt});
  }
  for (const pool::PoolLink& link : links.links) {
    // Each address is asked about once: with mining address A and links for A and B, the queries
    // are A, then B.
    if (!queried(link.address)) queries.push_back({link.address, link.token});
  }
  // The cut takes queries from the end, so the mining address, being first, is kept.
  if (queries.size() > pool::kMaxHoldingQueries) queries.resize(pool::kMaxHoldingQueries);
  const auto holdings = pool::fetch_holdings(*http_, pool_endpoint(), network_, queries);
  // A failed fetch is a success holding none, which the caller can tell from a list with no
  // holdings in it.
  if (!holdings) return std::optional<std::vector<pool::PoolCoinHolding>>();
  return std::optional(pool::holding_rows(*holdings));
}

// Copies the address out under that coin's own lock. A coin that isn't open, an empty address and
// a slot other than these two all give none.
std::optional<std::string> AppCore::coin_receive_address(FeatureSlot coin) const {
  std::string address;
  if (coin == FeatureSlot::bitcoin) {
    MutexLock lock(btc_mu_);
    if (btc_) address = btc_->receive_address;
  } else if (coin == FeatureSlot::litecoin) {
    MutexLock lock(ltc_mu_);
    if (ltc_) address = ltc_->receive_address;
  }
  if (address.empty()) return std::nullopt;
  return address;
}

Result<pool::PoolLinkState, std::string> AppCore::pool_link() {
  const std::string address = SOLVENBY_TRY(mining().mining_address());
  const pool::PoolLinks links = pool::PoolLinks::load(wallet_folder_);
  pool::PoolLinkState state;
  const pool::PoolLink* link = links.find(address);
  // Linked says what the wallet folder records, while confirmed below is the pool's answer. The
  // addresses set after this are the wallet's present ones and may differ from the linked ones.
  state.linked = link != nullptr;
  if (link) {
    state.linked_btc = link->btc;
    state.linked_ltc = link->ltc;
  }
  state.btc = coin_receive_address(FeatureSlot::bitcoin);
  state.ltc = coin_receive_address(FeatureSlot::litecoin);
  // The pool is asked only for a recorded link, since the request needs the link's token.
  if (link) {
    state.confirmed =
        pool::fetch_link_state(*http_, pool_endpoint(), network_, link->address, link->token);
  }
  return state;
}

Result<pool::PoolLinkState, std::string> AppCore::link_pool_addresses(Approver& approver) {
  const auto btc = coin_receive_address(FeatureSlot::bitcoin);
  const auto ltc = coin_receive_address(FeatureSlot::litecoin);
  if (!btc && !ltc) return fail(std::string(pool::kNoCoinText));
  const pool::PoolEndpoint endpoint = pool_endpoint();
  // The pool is checked before the user is asked, so a failed check costs no approval and no
  // signature.
  const std::string pool_address =
      SOLVENBY_TRY(pool::check_before_link(*http_, endpoint, network_));
  const std::string address = SOLVENBY_TRY(mining().mining_address());

  std::uint64_t time = wall_->unix_seconds();
  const pool::PoolLinks kept = pool::PoolLinks::load(wallet_folder_);
  if (const pool::PoolLink* earlier = kept.find(address)) {
    // The time must rise with each link, even if the clock was set back: with an earlier 1000 and
    // a clock at 990 it becomes 1001. At the largest value adding one would wrap to 0, so the
    // clock's time is used as it is.
    if (earlier->time != UINT64_MAX) time = std::max(time, earlier->time + 1);
  }
  // The user is shown this exact text and the wallet signs it. The addresses and time posted later
  // must be these same values, or the signature wouldn't match them.
  const std::string text = signed_message::pool_payout_text(
      pool::network_name(network_), pool_address, address, btc, ltc, time);

  std::string body =
      "Sign this message with your mining address, so the pool pays the Bitcoin and Litecoin "
      "your mining machines earn to this wallet:\n\n\u201C";
  body += text;
  body += "\u201D\n\nIt can't move money. ";
  body += pool::link_detail_text(pool::base_url(endpoint));
  // Runs outside with_wallet, so the wallet isn't held while the user decides. A refusal ends
  // here, before anything is signed or sent.
  const bool approved = SOLVENBY_TRY(approval_.run(
      approver,
      ApprovalRequest{std::string(pool::kLinkTitle), body, std::string(pool::kLinkButton)}));
  if (!approved) return fail(std::string(pool::kNotLinkedText));

  const std::string signature =
      SOLVENBY_TRY(with_wallet([&](OpenWallet& o) -> Result<std::string, std::string> {
        auto s = signed_message::sign_message(o.wallet, address, text);
        if (!s) return fail(app::wallet_error_text(std::move(s).error()));
        return std::move(*s);
      }));
  const std::string token =
      SOLVENBY_TRY(pool::post_link(*http_, endpoint, address, btc, ltc, time, signature));

  // Loaded again, because the copy read earlier predates the approval and the post, and saving it
  // could undo a change made meanwhile.
  pool::PoolLinks links = pool::PoolLinks::load(wallet_folder_);
  links.upsert(pool::PoolLink{address, pool_address, token, btc, ltc, time});
  // By now the pool has accepted the link, so a failed save gets a text of its own instead of
  // reading as a refused link.
  if (!pool::PoolLinks::save(links, wallet_folder_))
    return fail(std::string(pool::kTakenNotSavedText));
  return pool_link();
}

}  // namespace solvenby
