/*
 * Reads an account's balances, nonce and USDC transfers, and the network's fees, by asking several
 * servers and comparing their answers. account_state first settles on one finalized block, reads
 * the account at that block's hash, and then makes a second pass over each server's own latest
 * block. The methods of EthAccountState combine the finalized and latest values with the caller's
 * outflows into what can be spent and which nonce comes next. A server that fails or gives an
 * unreadable answer counts as a missing vote, not as an error of the whole read.
 */
#include "eth/account_state.h"

#include <algorithm>
#include <set>
#include <utility>

#include "common/checked_math.h"
#include "eth/quorum.h"

namespace solvenby::eth {

namespace {

using checked::sat_add;
using checked::sat_sub;

// The sum of `field` over the outflows that count from `from`.
template <class T, class Field>
T outflow_sum(std::span<const EthOutflow> outflows, std::uint64_t from, Field field) {
  T sum = 0;
  for (const EthOutflow& o : outflows) {
    // An outflow with a lower nonce is already contained in the balance read at `from`; counting
    // it would deduct it twice.
    if (o.nonce >= from) sum = sat_add(sum, static_cast<T>(field(o)));
  }
  return sum;
}

// min(latest - outflows from the latest nonce, finalized - outflows from
// the finalized nonce); the finalized side alone without a latest value.
template <class T, class Field>
T spendable(T finalized, std::optional<T> latest, std::uint64_t finalized_nonce,
            std::optional<std::uint64_t> latest_nonce, std::span<const EthOutflow> outflows,
            Field field) {
  // Say 100 finalized at nonce 5, 70 latest at nonce 6, and one outflow of 30 with nonce 5. The
  // finalized side is 100 - 30 = 70; the latest side has already paid it and stays 70. Taking the
  // lower side means money that has arrived but is not final cannot be spent yet.
  const T f = sat_sub(finalized, outflow_sum<T>(outflows, finalized_nonce, field));
  if (!latest) return f;
  // Without a latest nonce the finalized one is used, which can only count more outflows, never
  // fewer.
  const T l = sat_sub(*latest, outflow_sum<T>(outflows, latest_nonce.value_or(finalized_nonce), field));
  return std::min(l, f);
}

// The value at position `k` (from 1) of the sorted answers, when there
// are at least k.
template <class T>
std::optional<T> kth_lowest(std::vector<T> values, std::size_t k) {
  // `k` must be at least 1. Of 5, 90 and 100 with k = 2 the pick is 90, so a single server with a
  // low answer does not set the value alone.
  if (values.size() < k) return std::nullopt;
  std::sort(values.begin(), values.end());
  return values[k - 1];
}

// Names the block by hash, not by height, so a server holding another block at that height cannot
// answer for it.
rpc::Json block_hash_param(const EthBlockRef& block) {
  return rpc::Json{{"blockHash", rpc::hex_0x(block.hash)}};
}

// The call only reads, so the contract and the call data are enough; no sender is named.
rpc::Json usdc_call(const EthAddress& account) {
  return rpc::Json{{"data", rpc::hex_0x(rpc::balance_of_call(account))},
                   {"to", rpc::hex_0x(kUsdcContract.bytes)}};
}

template <class T, class Reader>
std::optional<T> ask(const EthServerSet& set, const EthServer& server, std::string_view method,
                     const rpc::Json& params, Reader reader) {
  // A failed call and an unreadable result both become nullopt, and the kind of error is lost.
  // get_logs needs that kind and therefore uses `call` directly.
  const Result<rpc::Json, EthServerError> result = rpc::checked_call(set, server, method, params);
  if (!result) return std::nullopt;
  Result<T, EthServerError> value = reader(*result);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<EthBlockRef> block_at(const EthServerSet& set, const EthServer& server,
                                    std::uint64_t height) {
  std::optional<EthBlockRef> b =
      ask<EthBlockRef>(set, server, "eth_getBlockByNumber",
                       rpc::Json::array({rpc::format_quantity(height), false}), rpc::parse_block_ref);
  // A block of another height than the one asked for must not enter the tally for this height.
  if (b && b->number != height) return std::nullopt;
  return b;
}

struct AgreedBlock {
  EthBlockRef block;
  // Set when servers gave different blocks for the agreed height.
  bool disputed = false;
};

// Steps 1 to 3 of the account state: the finalized block enough servers
// share, at the highest height where one exists.
Result<AgreedBlock, EthQuorumError> agree_on_finalized(const EthServerSet& set,
                                                        const std::vector<const EthServer*>& servers) {
  // The server stays beside its block, because the fallback below asks the same servers again at
  // other heights.
  std::vector<std::pair<const EthServer*, EthBlockRef>> finalized;
  for (const EthServer* s : servers) {
    std::optional<EthBlockRef> b =
        ask<EthBlockRef>(set, *s, "eth_getBlockByNumber",
                         rpc::Json::array({"finalized", false}), rpc::parse_block_ref);
    if (b) finalized.emplace_back(s, *b);
  }
  // Two thresholds apply here: needed() is how many servers must answer, requirement() how many
  // must give the same answer.
  if (finalized.size() < set.needed()) {
    return std::unexpected(EthQuorumError::not_enough(finalized.size(), set.needed()));
  }
  quorum::Tally<EthBlockRef> tally;
  for (const auto& [s, b] : finalized) tally.add(b);
  if (tally.winner() != nullptr && tally.winner_size() >= set.requirement()) {
    const EthBlockRef win = *tally.winner();
    // A server that has finalized another height is merely ahead or behind. Only a different hash
    // at the same height counts as a dispute.
    const bool forked = std::any_of(finalized.begin(), finalized.end(), [&](const auto& f) {
      return f.second.number == win.number && f.second.hash != win.hash;
    });
    return AgreedBlock{win, forked};
  }
  // No group is large enough: try each finalized height, highest first,
  // that enough servers have reached.
  std::set<std::uint64_t, std::greater<>> heights;
  // The set drops repeated heights and runs from the highest down, so the newest block with enough
  // backing wins.
  for (const auto& f : finalized) heights.insert(f.second.number);
  EthQuorumError last = EthQuorumError::not_enough(0, set.needed());
  for (std::uint64_t n : heights) {
    // With finalized heights 100, 99 and 98 and both thresholds at 2, only one server has reached
    // 100, so it is skipped. Two have reached 99, and the servers' blocks at 99 are compared.
    const std::size_t reached = static_cast<std::size_t>(std::count_if(
        finalized.begin(), finalized.end(), [&](const auto& f) { return f.second.number >= n; }));
    if (reached < set.needed()) continue;
    quorum::Tally<EthBlockRef> at_n;
    for (const auto& [s, b] : finalized) {
      // A server whose finalized block is at this height has already answered and is not asked
      // again.
      std::optional<EthBlockRef> got = b.number == n ? std::optional(b) : block_at(set, *s, n);
      if (got) at_n.add(*got);
    }
    if (at_n.winner() != nullptr && at_n.winner_size() >= set.requirement()) {
      return AgreedBlock{*at_n.winner(), at_n.differed()};
    }
    // Enough answers without a large enough group are a disagreement, too few are a shortage. Each
    // height tried overwrites the last error, so the lowest one decides what is returned.
    last = at_n.answers() >= set.needed() ? EthQuorumError::disagree()
                                          : EthQuorumError::not_enough(at_n.answers(), set.needed());
  }
  return std::unexpected(last);
}

// The fee pick: none below k values, the lowest at exactly k, the k-th
// lowest above.
std::optional<U128> fee_pick(std::vector<U128> values, std::size_t k) {
  // With k = 2, the values 30 and 10 give 10, while 10, 20 and 30 give 20. At exactly k values the
  // k-th lowest would be the highest, and one server's high fee would be taken; hence the lowest
  // there.
  if (values.size() < k) return std::nullopt;
  std::sort(values.begin(), values.end());
  return values.size() == k ? values.front() : values[k - 1];
}

// The server answered but would not serve the request. get_logs reports this as too many blocks,
// apart from servers that gave nothing.
bool is_refusal(const EthServerError& e) {
  return e.kind == EthServerError::Kind::TooLong || e.kind == EthServerError::Kind::Refused;
}

}  // namespace

U128 EthAccountState::incoming_eth() const {
  // Once the account has sent something that is not final, the latest balance mixes spending with
  // receipts and the difference no longer tells what came in. Otherwise 130 latest over 100
  // finalized gives 30 incoming.
  if (unfinal_outgoing || !latest_eth) return 0;
  return sat_sub(*latest_eth, finalized_eth);
}

std::optional<std::uint64_t> EthAccountState::incoming_usdc() const {
  // None means the finalized balance is unknown, which is different from zero incoming.
  if (!finalized_usdc) return std::nullopt;
  if (unfinal_outgoing || !latest_usdc) return 0;
  return sat_sub(*latest_usdc, *finalized_usdc);
}

std::uint64_t EthAccountState::next_nonce(std::span<const EthOutflow> outflows) const {
  std::uint64_t next = latest_nonce.value_or(finalized_nonce);
  for (const EthOutflow& o : outflows) {
    // Outflows below the finalized nonce are settled and have no say. With latest nonce 7 and
    // outflows at 7 and 9 the result is 10: it goes past the highest outflow and does not fill the
    // gap at 8.
    if (o.nonce >= finalized_nonce) next = std::max(next, sat_add(o.nonce, std::uint64_t{1}));
  }
  return next;
}

// The ETH side of the shared rule in `spendable`: each outflow counts with its `eth_out`.
U128 EthAccountState::spendable_eth(std::span<const EthOutflow> outflows) const {
  return spendable<U128>(finalized_eth, latest_eth, finalized_nonce, latest_nonce, outflows,
                         [](const EthOutflow& o) { return o.eth_out; });
}

std::optional<std::uint64_t> EthAccountState::spendable_usdc(
    std::span<const EthOutflow> outflows) const {
  // Without an agreed finalized balance there is no amount to start from, so the answer is none,
  // not zero.
  if (!finalized_usdc) return std::nullopt;
  return spendable<std::uint64_t>(*finalized_usdc, latest_usdc, finalized_nonce, latest_nonce,
                                  outflows, [](const EthOutflow& o) { return o.usdc_out; });
}

namespace rpc {

Bytes balance_of_call(const EthAddress& account) {
  Bytes data{0x70, 0xa0, 0x82, 0x31};
  // The argument is a 32-byte word with the address at its right end, so 12 zero bytes go between
  // the four selector bytes and the address.
  data.resize(4 + 12, 0);
  append(data, account.bytes);
  return data;
}

Result<std::uint64_t, EthQuorumError> block_time(const EthServerSet& set, std::uint64_t height) {
  // Each server's timestamp is one vote, and the quorum's error is passed on. Whether the servers
  // differed is not reported, since only the value is returned.
  const auto agreed = SOLVENBY_TRY(quorum::in_turn<std::uint64_t>(set, [&](const EthServer& s) {
    return ask<std::uint64_t>(
        set, s, "eth_getBlockByNumber", Json::array({format_quantity(height), false}),
        [&](const Json& block) -> Result<std::uint64_t, EthServerError> {
          const EthBlockRef ref = SOLVENBY_TRY(parse_block_ref(block));
          // A block of another height would vote with the wrong time, so it counts as unreadable.
          // The object check must precede the `find` below.
          if (ref.number != height || !block.is_object())
            return std::unexpected(EthServerError::of(EthServerError::Kind::Unreadable));
          const auto t = block.find("timestamp");
          if (t == block.end())
            return std::unexpected(EthServerError::of(EthServerError::Kind::Unreadable));
          return parse_quantity_u64(*t);
        });
  }));
  return agreed.value;
}

Result<EthAccountState, EthQuorumError> account_state(const EthServerSet& set,
                                                      const EthAddress& account) {
  // Removes repeated servers, so that one listed twice does not vote twice in the passes made
  // here.
  const std::vector<const EthServer*> servers = dedupe_servers(set.servers());
  const AgreedBlock agreed = SOLVENBY_TRY(agree_on_finalized(set, servers));
  const std::string who = hex_0x(account.bytes);
  // The finalized reads below all name this one block, so balance, nonce and USDC describe the
  // same moment.
  const Json at_final = block_hash_param(agreed.block);

  const auto eth = SOLVENBY_TRY(quorum::in_turn<U128>(set, [&](const EthServer& s) {
    return ask<U128>(set, s, "eth_getBalance", Json::array({who, at_final}), parse_quantity);
  }));
  const auto nonce = SOLVENBY_TRY(quorum::in_turn<std::uint64_t>(set, [&](const EthServer& s) {
    return ask<std::uint64_t>(set, s, "eth_getTransactionCount", Json::array({who, at_final}),
                              parse_quantity_u64);
  }));
  // USDC is tallied apart from the two reads above, because its failure must not end the function:
  // the error is stored in `finalized_usdc` and the ETH values stay usable. The tally is kept
  // because `disputed` needs it even when there is no outcome.
  const quorum::Tally<std::uint64_t> usdc_tally =
      quorum::ask_in_turn<std::uint64_t>(set, [&](const EthServer& s) {
        return ask<std::uint64_t>(set, s, "eth_call", Json::array({usdc_call(account), at_final}),
                                  parse_word_u64);
      });
  const auto usdc = quorum::outcome(set, usdc_tally);

  EthAccountState st;
  st.finalized_block = agreed.block;
  st.finalized_eth = eth.value;
  st.finalized_nonce = nonce.value;
  st.agreeing = eth.agreeing;
  if (usdc) {
    st.finalized_usdc = usdc->value;
  } else {
    st.finalized_usdc = std::unexpected(usdc.error());
  }
  st.disputed = agreed.disputed || eth.disputed || nonce.disputed || usdc_tally.differed();

  // The latest pass: every server at its own latest block, when that is
  // not below the agreed finalized block.
  std::vector<U128> latest_eth;
  std::vector<std::uint64_t> latest_usdc;
  std::vector<std::uint64_t> latest_nonce;
  for (const EthServer* s : servers) {
    const std::optional<std::uint64_t> tip =
        ask<std::uint64_t>(set, *s, "eth_blockNumber", Json::array(), parse_quantity_u64);
    // A server behind the agreed block would report a state older than the finalized one as the
    // latest.
    if (!tip || *tip < agreed.block.number) continue;
    // The height is fixed once per server, so its three reads do not drift to newer blocks in
    // between.
    const Json at_tip = format_quantity(*tip);
    if (auto n = ask<std::uint64_t>(set, *s, "eth_getTransactionCount", Json::array({who, at_tip}),
                                    parse_quantity_u64)) {
      latest_nonce.push_back(*n);
      // One server that has seen a later nonce is enough. The flag makes both incoming amounts
      // zero, so an error here hides money on its way rather than inventing it.
      if (*n > st.finalized_nonce) st.unfinal_outgoing = true;
    }
    if (auto b = ask<U128>(set, *s, "eth_getBalance", Json::array({who, at_tip}), parse_quantity)) {
      latest_eth.push_back(*b);
    }
    if (auto u = ask<std::uint64_t>(set, *s, "eth_call", Json::array({usdc_call(account), at_tip}),
                                    parse_word_u64)) {
      latest_usdc.push_back(*u);
    }
  }
  // The servers stand at different heights, so equal answers cannot be expected and the k-th
  // lowest replaces the vote. Below requirement() answers the value stays empty.
  st.latest_eth = kth_lowest(latest_eth, set.requirement());
  st.latest_usdc = kth_lowest(latest_usdc, set.requirement());
  if (!latest_nonce.empty()) {
    const auto [lo, hi] = std::minmax_element(latest_nonce.begin(), latest_nonce.end());
    // The lowest nonce makes `spendable` count every outflow some server may not have seen yet.
    // Neither bound falls below the finalized nonce: answers 6 and 8 over a finalized 7 give 7 and
    // 8.
    st.latest_nonce = std::max(*lo, st.finalized_nonce);
    st.latest_nonce_max = std::max(*hi, st.finalized_nonce);
  }
  return st;
}

Result<EthFeeData, EthQuorumError> fee_data(const EthServerSet& set) {
  std::vector<U128> base_fees;
  std::vector<U128> tips;
  for (const EthServer* s : dedupe_servers(set.servers())) {
    // A server that fails the chain check contributes neither fee.
    if (!check_chain_id(set, *s)) continue;
    if (auto b = ask<U128>(set, *s, "eth_getBlockByNumber", Json::array({"latest", false}),
                           [](const Json& block) -> Result<U128, EthServerError> {
                             // A block without a base fee is treated as unreadable and not as a
                             // fee of zero.
                             if (!block.is_object() || !block.contains("baseFeePerGas")) {
                               return std::unexpected(
                                   EthServerError::of(EthServerError::Kind::Unreadable));
                             }
                             return parse_quantity(block["baseFeePerGas"]);
                           })) {
      base_fees.push_back(*b);
    }
    if (auto t = ask<U128>(set, *s, "eth_maxPriorityFeePerGas", Json::array(), parse_quantity)) {
      tips.push_back(*t);
    }
  }
  // The two fees are picked separately and may come from different servers.
  const std::optional<U128> base = fee_pick(base_fees, set.requirement());
  const std::optional<U128> tip = fee_pick(tips, set.requirement());
  if (!base || !tip) {
    // Reports the scarcer of the two, since both must be there.
    return std::unexpected(
        EthQuorumError::not_enough(std::min(base_fees.size(), tips.size()), set.needed()));
  }
  return EthFeeData{*base, *tip};
}

Result<UsdcTransfers, EthRangeError> get_logs(const EthServerSet& set, const EthAddress& account,
                                              std::uint64_t first, std::uint64_t last,
                                              LogDirection direction) {
  const Json me = topic_of_address(account);
  // The topics are the event, the sender and the recipient, in that order; null matches any
  // address. The direction decides which place holds the account.
  const Json topics = direction == LogDirection::Outgoing
                          ? Json::array({std::string(kTransferTopic), me, nullptr})
                          : Json::array({std::string(kTransferTopic), nullptr, me});
  const Json filter{{"address", hex_0x(kUsdcContract.bytes)},
                    {"fromBlock", format_quantity(first)},
                    {"toBlock", format_quantity(last)},
                    {"topics", topics}};
  std::vector<std::vector<UsdcLog>> lists;  // in the order they came
  bool refused = false;
  const quorum::Tally<std::vector<UsdcLog>> tally =
      quorum::ask_in_turn<std::vector<UsdcLog>>(set, [&](const EthServer& s)
                                                    -> std::optional<std::vector<UsdcLog>> {
        if (!check_chain_id(set, s)) return std::nullopt;
        const Result<Json, EthServerError> result =
            call(set, s.url, "eth_getLogs", Json::array({filter}));
        if (!result) {
          // One refusal is remembered for the whole round, but it matters only if too few lists
          // arrive.
          refused = refused || is_refusal(result.error());
          return std::nullopt;
        }
        Result<std::vector<UsdcLog>, EthServerError> logs =
            parse_log(*result, account, direction, first, last);
        if (!logs) {
          refused = refused || logs.error().kind == EthServerError::Kind::TooLong;
          return std::nullopt;
        }
        // Copied before the move below, which would leave nothing to copy. The tally compares
        // whole lists; the merge needs the single ones.
        lists.push_back(*logs);
        return std::move(*logs);
      });
  if (tally.winner() != nullptr && tally.winner_size() >= set.requirement()) {
    return UsdcTransfers{*tally.winner(), false, tally.differed()};
  }
  if (lists.size() < set.needed()) {
    // A refusal takes precedence over the count, so the caller learns that the range was the
    // obstacle.
    if (refused) return std::unexpected(EthRangeError{EthRangeError::Tag::TooManyBlocks, 0, 0});
    return std::unexpected(
        EthRangeError{EthRangeError::Tag::NotEnough, lists.size(), set.needed()});
  }
  // Enough lists, none backed enough: each log enough of them report.
  UsdcTransfers merged{{}, true, true};
  for (const auto& list : lists) {
    for (const UsdcLog& log : list) {
      // The same log stands in several lists and must enter the result once.
      if (std::find(merged.logs.begin(), merged.logs.end(), log) != merged.logs.end()) continue;
      const auto backing = std::count_if(lists.begin(), lists.end(), [&](const auto& other) {
        return std::find(other.begin(), other.end(), log) != other.end();
      });
      // With a requirement of 2, the lists {A, B}, {A} and {A, C} have no common winner, yet A is
      // in three of them and is kept; B and C have one backer each and are dropped.
      if (static_cast<std::size_t>(backing) >= set.requirement()) merged.logs.push_back(log);
    }
  }
  // The merge follows the order in which the lists came, so the logs are sorted again.
  std::sort(merged.logs.begin(), merged.logs.end(), log_order);
  return merged;
}

Result<UsdcTransfers, EthRangeError> usdc_transfers(const EthServerSet& set,
                                                    const EthAddress& account, std::uint64_t first,
                                                    std::uint64_t last) {
  // The order of the tests matters: with `first` above `last` the unsigned subtraction would wrap.
  if (first > last || last - first > kMaxLogSpan) {
    return std::unexpected(EthRangeError{EthRangeError::Tag::NotARange, 0, 0});
  }
  // Each direction is a query of its own, and if either fails there is no partial result.
  UsdcTransfers out = SOLVENBY_TRY(get_logs(set, account, first, last, LogDirection::Outgoing));
  const UsdcTransfers in = SOLVENBY_TRY(get_logs(set, account, first, last, LogDirection::Incoming));
  for (const UsdcLog& log : in.logs) {
    // A transfer from the account to itself turns up in both queries. Transaction hash and log
    // index together identify a log.
    const bool known = std::any_of(out.logs.begin(), out.logs.end(), [&](const UsdcLog& o) {
      return o.tx_hash == log.tx_hash && o.log_index == log.log_index;
    });
    if (!known) out.logs.push_back(log);
  }
  std::sort(out.logs.begin(), out.logs.end(), log_order);
  // One merged or disputed direction marks the whole result.
  out.merged = out.merged || in.merged;
  out.disputed = out.disputed || in.disputed;
  return out;
}

}  // namespace rpc
}  // namespace solvenby::eth
