/*
 * Reads balances, history, transactions and statuses from Solana JSON-RPC servers and submits
 * signed transactions. Reads that need agreement go through quorum_read: genesis check, paced
 * call, strict reading of the answer, then a count of identical answers. latest_blockhash instead
 * takes the first usable answer, and send_transaction offers the bytes to one operator after
 * another. SolServerSet holds what calls share, namely the checked urls, the kept rent minimum and
 * the pacing slots, each under its own mutex. A server's genesis must be checked before its other
 * answers are used, and the functions here that use those answers do this themselves.
 */
#include "sol/rpc.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "common/base58.h"
#include "common/base64.h"
#include "common/local_host.h"
#include "http/json_answer.h"

namespace solvenby {
namespace {

using nlohmann::json;
using Kind = SolServerError::Kind;

constexpr std::string_view kDevnetGenesis = "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG";
// Used when no genesis is expected: check_genesis then accepts a hash only if it is none of these,
// so a private network passes and a public one is refused.
constexpr std::string_view kPublicGeneses[] = {
    "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d",  // main
    "4uhcVJyU9pJkvQyS88uRDiswHXSCkY3zQawwpjk2NsNY",  // testnet
    kDevnetGenesis,
};

// Finalized state is no longer rolled back, so servers asked moments apart have less reason to
// differ than they would on newer blocks.
json finalized() {
  return {{"commitment", "finalized"}};
}

// The answers of one quorum read and the members of its winning group.
template <class T>
struct Agreed {
  std::vector<T> answers;
  std::vector<std::size_t> winners;  // indices into answers, the first one the winner
  // True when a gathered answer is outside the winning group: answers 7, 5, 7 have winners 0 and
  // 2, and 2 is less than 3. Servers left unasked after the early stop don't show here.
  bool disputed() const { return winners.size() < answers.size(); }
  const T& winner() const { return answers[winners.front()]; }
};

// The first answer with the strictly greatest number of identical answers,
// and the members of its group; empty for no answers.
template <class T, class Same>
std::vector<std::size_t> largest_group(const std::vector<T>& answers, const Same& same) {
  std::vector<std::size_t> best;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    std::vector<std::size_t> group;
    for (std::size_t j = 0; j < answers.size(); ++j) {
      if (same(answers[i], answers[j])) group.push_back(j);
    }
    if (group.size() > best.size()) best = std::move(group);
  }
  return best;
}

// Servers in order, one usable answer per operator, stopping once a group
// of identical answers reaches max(needed, 1). A server that fails its
// genesis check, its call or `read` adds nothing.
template <class T, class Read, class Same>
Result<Agreed<T>, SolQuorumError> quorum_read(SolServerSet& set, std::string_view method,
                                              const json& params, const Read& read,
                                              const Same& same) {
  // At least 1 even when the set needs 0, so that a successful result has a winner and winner()
  // never reads the front of an empty list.
  const std::uint64_t enough = std::max<std::uint64_t>(set.needed(), 1);
  Agreed<T> out;
  std::vector<std::string> operators;
  for (const SolServer& server : set.servers()) {
    if (largest_group(out.answers, same).size() >= enough) break;
    // An operator is listed only after a usable answer, so its second address is still tried when
    // the first one fails, yet the two can never count as two votes.
    if (std::find(operators.begin(), operators.end(), server.operator_name) != operators.end())
      continue;
    if (!sol::rpc::check_genesis(set, server)) continue;
    const Result<json, SolServerError> result = sol::rpc::call(set, server, method, params);
    if (!result) continue;
    std::optional<T> answer = read(*result);
    if (!answer) continue;
    out.answers.push_back(std::move(*answer));
    operators.push_back(server.operator_name);
  }
  out.winners = largest_group(out.answers, same);
  // With 2 needed, answers 5 and 7 give a largest group of 1 and the error says the servers
  // disagree, as 2 answered; a single answer gives "1 of 2 needed" instead.
  if (out.winners.size() < enough) {
    const std::uint64_t answered = out.answers.size();
    return fail(SolQuorumError{answered >= set.needed(), answered, set.needed()});
  }
  return out;
}

// Only "value" is looked at, so answers that differ in other members, such as the slot they were
// read at, still agree. A negative number, a fraction or a number sent as text is refused, not
// converted.
std::optional<std::uint64_t> unsigned_value(const json& result) {
  if (!result.is_object()) return std::nullopt;
  const auto it = result.find("value");
  if (it == result.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

bool same_number(std::uint64_t a, std::uint64_t b) {
  return a == b;
}

}  // namespace

std::string SolServerError::message() const {
  // Unreachable shares the return after the switch, which also gives a text for a value outside
  // the enumeration.
  switch (kind) {
    case Kind::Unreachable:
      break;
    case Kind::TooLong:
      return "the server's answer was too long";
    case Kind::Unreadable:
      return "the server's answer could not be read";
    case Kind::Refused:
      return fmt::format("the server refused the request ({})", code);
    case Kind::OtherNetwork:
      return "the server is on another Solana network";
  }
  return "the server could not be reached";
}

std::string SolQuorumError::message() const {
  if (disagree) return "Solana servers disagree about this balance, so it isn't shown";
  return fmt::format("not enough Solana servers answered ({} of {} needed)", answered, needed);
}

Result<std::string, SolServerError> SolHttpTransport::post(std::string_view url,
                                                           std::string_view body) const {
  return sol::rpc::post_json(client_, url, body, timeout_);
}

SolServerSet::SolServerSet(std::vector<SolServer> servers,
                           std::optional<std::string> expected_genesis,
                           std::unique_ptr<SolTransport> transport, std::uint64_t needed,
                           bool own_node, const Clock& clock)
    : servers_(std::move(servers)),
      expected_genesis_(std::move(expected_genesis)),
      transport_(std::move(transport)),
      needed_(needed),
      own_node_(own_node),
      clock_(clock) {}

bool SolServerSet::is_checked(const std::string& url) const {
  MutexLock lock(checked_mutex_);
  return std::find(checked_urls_.begin(), checked_urls_.end(), url) != checked_urls_.end();
}

// Called only after a genesis check has passed. Two threads checking one url at once may both
// append it; is_checked merely searches, so the duplicate changes nothing.
void SolServerSet::mark_checked(const std::string& url) {
  MutexLock lock(checked_mutex_);
  checked_urls_.push_back(url);
}

std::optional<std::uint64_t> SolServerSet::rent_minimum() const {
  MutexLock lock(rent_mutex_);
  return rent_minimum_;
}

void SolServerSet::store_rent_minimum(std::uint64_t lamports) {
  MutexLock lock(rent_mutex_);
  rent_minimum_ = lamports;
}

// Reserves the next free moment for the server's url and then waits for it. With an interval of
// 1,500 ms and a last slot at 10.0 s, a caller at 10.4 s gets 11.5 s and another at 10.5 s gets
// 13.0 s. After a long pause the slot is simply now; unused time isn't saved up for a burst.
void SolServerSet::pace(const SolServer& server) {
  if (server.min_interval <= std::chrono::nanoseconds::zero()) return;
  Clock::TimePoint slot;
  {
    MutexLock lock(pacing_mutex_);
    const Clock::TimePoint now = clock_.now();
    const auto it = pacing_.find(server.url);
    slot = it == pacing_.end() ? now : std::max(now, it->second + server.min_interval);
    // Stored before the lock is released, or two callers could take the same slot. The wait itself
    // is outside the lock, so a slow server's queue doesn't hold up calls to the others.
    pacing_[server.url] = slot;
  }
  waits_.wait_until(slot, clock_);
}

namespace sol {

std::optional<std::string> expected_genesis_hash(bool off_test_network) {
  if (off_test_network) return std::nullopt;
  return std::string(kDevnetGenesis);
}

// Never more than the balance, so subtracting the result from the balance can't wrap below zero: a
// balance of 500 against a minimum of 890 gives 500 and leaves 0.
std::uint64_t min_pair(std::uint64_t balance, std::uint64_t rent_exempt_minimum) {
  return std::min(balance, rent_exempt_minimum);
}

}  // namespace sol

namespace sol::rpc {

bool is_usable_node_url(std::string_view url) { return is_own_node_url(url); }

std::unique_ptr<SolServerSet> server_set(std::string url, bool off_test_network,
                                         std::unique_ptr<SolTransport> transport,
                                         const Clock& clock) {
  std::vector<SolServer> servers;
  // An unusable url leaves the set empty instead of failing here; a quorum read then ends with 0
  // of 1 needed answers, and latest_blockhash and send_transaction report Unreachable.
  if (is_usable_node_url(url))
    servers.push_back(server_entry("your own node", std::move(url), "you"));
  return std::make_unique<SolServerSet>(std::move(servers), expected_genesis_hash(off_test_network),
                                        std::move(transport), 1, true, clock);
}

std::vector<SolServer> public_servers(bool off_test_network) {
  if (off_test_network) return {};
  // The order is the order of asking. The first two entries share an operator name and so give one
  // vote between them, which makes three votes the most this list can yield.
  std::vector<SolServer> out{
      server_entry("Solana Foundation devnet", "https://api.devnet.solana.com",
                   "Solana Foundation"),
      server_entry("Solana Foundation devnet (second address)", "https://devnet.solana.com",
                   "Solana Foundation"),
      server_entry("Ankr devnet", "https://rpc.ankr.com/solana_devnet", "Ankr"),
      server_entry("dRPC devnet", "https://solana-devnet.drpc.org", "dRPC"),
  };
  // The index refers to the last entry of the list above and must move with it if the order
  // changes.
  out[3].min_interval = std::chrono::milliseconds(1500);
  return out;
}

SolServer server_entry(std::string label, std::string url, std::string operator_name) {
  return SolServer{std::move(label), std::move(url), std::move(operator_name),
                   std::chrono::nanoseconds::zero()};
}

// Each request takes a pacing slot, the genesis request too, so the first read from a server with
// an interval uses two slots. The wait comes directly before the post, with the body already
// built.
Result<json, SolServerError> call(SolServerSet& set, const SolServer& server,
                                  std::string_view method, const json& params) {
  const json request = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
  const std::string body = request.dump();
  set.pace(server);
  const std::string answer = SOLVENBY_TRY(set.transport().post(server.url, body));
  return read_answer(answer);
}

Result<json, SolServerError> read_answer(std::string_view answer) {
  // Checked before parsing, so an oversized text costs no parsing work.
  if (answer.size() > kMaxAnswer) return fail(SolServerError::of(Kind::TooLong));
  Result<json, http::JsonAnswerError> read = http::read_json_answer(answer);
  if (!read || !read->is_object()) return fail(SolServerError::of(Kind::Unreadable));
  const auto error = read->find("error");
  // An "error" member decides the outcome before "result" is looked at, even if both are there.
  // The code stays 0 when it is missing or isn't an integer.
  if (error != read->end()) {
    std::int64_t code = 0;
    if (error->is_object()) {
      const auto c = error->find("code");
      if (c != error->end()) {
        // The library counts unsigned numbers as integers too, hence the double test. A code of
        // -32002 is taken here and 429 in the branch below, while one above the signed 64-bit
        // maximum is left at 0 because the cast would change its value.
        if (c->is_number_integer() && !c->is_number_unsigned()) {
          code = c->get<std::int64_t>();
        } else if (c->is_number_unsigned() &&
                   c->get<std::uint64_t>() <=
                       static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          code = static_cast<std::int64_t>(c->get<std::uint64_t>());
        }
      }
    }
    return fail(SolServerError{Kind::Refused, code});
  }
  const auto result = read->find("result");
  // Only a missing "result" is unreadable. A null one is passed on, because get_transaction takes
  // null to mean that the transaction wasn't found.
  if (result == read->end()) return fail(SolServerError::of(Kind::Unreadable));
  return std::move(*result);
}

// Asks a server for its network once and remembers only success; after a failure the next use asks
// again. It uses call directly, as quorum_read itself depends on this check.
Result<void, SolServerError> check_genesis(SolServerSet& set, const SolServer& server) {
  if (set.is_checked(server.url)) return {};
  const json hash = SOLVENBY_TRY(call(set, server, "getGenesisHash", json::array()));
  if (!hash.is_string()) return fail(SolServerError::of(Kind::OtherNetwork));
  const std::string& text = hash.get_ref<const std::string&>();
  if (set.expected_genesis()) {
    if (text != *set.expected_genesis()) return fail(SolServerError::of(Kind::OtherNetwork));
  } else {
    for (std::string_view known : kPublicGeneses) {
      if (text == known) return fail(SolServerError::of(Kind::OtherNetwork));
    }
  }
  set.mark_checked(server.url);
  return {};
}

Result<SolBalance, SolQuorumError> get_balance(SolServerSet& set, const SolAddress& account) {
  const json params = json::array({account.fmt(), finalized()});
  const Agreed<std::uint64_t> balance = SOLVENBY_TRY(
      quorum_read<std::uint64_t>(set, "getBalance", params, unsigned_value, same_number));
  SolBalance out;
  out.balance = balance.winner();
  out.agreeing = balance.winners.size();
  out.disputed = balance.disputed();
  // A kept minimum saves the second quorum read; `disputed` then speaks of the balance alone.
  if (const std::optional<std::uint64_t> kept = set.rent_minimum()) {
    out.rent_exempt_minimum = *kept;
    return out;
  }
  const auto read_rent = [](const json& result) -> std::optional<std::uint64_t> {
    if (!result.is_number_unsigned()) return std::nullopt;
    return result.get<std::uint64_t>();
  };
  // The 0 is the account's data length in bytes. If this quorum fails, the whole call fails, even
  // though the balance was already agreed.
  const Agreed<std::uint64_t> rent = SOLVENBY_TRY(quorum_read<std::uint64_t>(
      set, "getMinimumBalanceForRentExemption", json::array({0}), read_rent, same_number));
  out.rent_exempt_minimum = rent.winner();
  // A disputed minimum marks the whole result and isn't kept, so the next balance read asks for it
  // again.
  if (rent.disputed()) {
    out.disputed = true;
  } else {
    set.store_rent_minimum(rent.winner());
  }
  return out;
}

Result<SolSignaturePage, SolQuorumError> signatures_for_address(
    SolServerSet& set, const SolAddress& account, const std::optional<std::string>& before,
    std::uint64_t limit) {
  // A limit of 0 asks for one entry, and a large limit is cut to the maximum.
  const std::uint64_t asked = limit == 0 ? 1 : std::min(limit, kMaxPageLimit);
  json options = {{"commitment", "finalized"}, {"limit", asked}};
  if (before) options["before"] = *before;
  const json params = json::array({account.fmt(), options});
  using Page = std::vector<SolSignatureEntry>;
  // Block times are left out of the comparison, so servers that differ only in a time still form
  // one group; the times are settled after the vote.
  const auto same = [](const Page& a, const Page& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].signature != b[i].signature || a[i].slot != b[i].slot || a[i].failed != b[i].failed)
        return false;
    }
    return true;
  };
  const Agreed<Page> pages = SOLVENBY_TRY(quorum_read<Page>(
      set, "getSignaturesForAddress", params,
      [](const json& result) { return history::parse_signature_list(result); }, same));
  SolSignaturePage out;
  out.entries = pages.winner();
  for (std::size_t i = 0; i < out.entries.size(); ++i) {
    for (std::size_t member : pages.winners) {
      // Indexing each member with i is in range because `same` put only pages of equal length in
      // the group. A time stays only if all winners report it alike: 100, 100 and absent gives
      // none.
      if (pages.answers[member][i].time != out.entries[i].time) {
        out.entries[i].time.reset();
        break;
      }
    }
  }
  out.disputed = pages.disputed();
  return out;
}

Result<SolTxLookup, SolQuorumError> get_transaction(SolServerSet& set, std::string_view signature,
                                                    const SolAddress& account) {
  // The version option lets servers return version 0 transactions as well as legacy ones; without
  // it they answer such a transaction with an error.
  const json params = json::array(
      {signature,
       {{"commitment", "finalized"}, {"encoding", "json"}, {"maxSupportedTransactionVersion", 0}}});
  using Answer = std::optional<SolTxSummary>;  // nothing: not found
  // Two levels of nothing: an outer nothing is an unusable answer that gets no vote, while an
  // inner nothing is a valid "not found" that servers can agree on.
  const auto read = [&account](const json& result) -> std::optional<Answer> {
    if (result.is_null()) return Answer{};
    std::optional<SolTxSummary> summary = history::parse_transaction(result, account);
    if (!summary) return std::nullopt;
    return Answer{std::move(*summary)};
  };
  const auto same = [](const Answer& a, const Answer& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->sent == b->sent && a->received == b->received && a->fee == b->fee &&
           a->paid_fee == b->paid_fee && a->plain == b->plain && a->failed == b->failed;
  };
  const Agreed<Answer> answers =
      SOLVENBY_TRY(quorum_read<Answer>(set, "getTransaction", params, read, same));
  SolTxLookup out;
  out.found = answers.winner();
  if (out.found) {
    for (std::size_t member : answers.winners) {
      if (answers.answers[member]->time != out.found->time) {
        out.found->time.reset();
        break;
      }
    }
  }
  out.disputed = answers.disputed();
  return out;
}

// Takes no vote: the first server with a well-formed hash decides. When none has one, the error is
// that of the last server tried, or Unreachable for an empty set.
Result<SolHash32, SolServerError> latest_blockhash(SolServerSet& set) {
  SolServerError last = SolServerError::of(Kind::Unreachable);
  for (const SolServer& server : set.servers()) {
    if (Result<void, SolServerError> checked = check_genesis(set, server); !checked) {
      last = checked.error();
      continue;
    }
    const Result<json, SolServerError> result =
        call(set, server, "getLatestBlockhash", json::array({finalized()}));
    if (!result) {
      last = result.error();
      continue;
    }
    // Set ahead of the checks below, so that whichever of them skips this server leaves Unreadable
    // as the reason.
    last = SolServerError::of(Kind::Unreadable);
    if (!result->is_object()) continue;
    const auto value = result->find("value");
    if (value == result->end() || !value->is_object()) continue;
    const auto hash = value->find("blockhash");
    if (hash == value->end() || !hash->is_string()) continue;
    const std::string& text = hash->get_ref<const std::string&>();
    // Bounds the decoding work. 32 bytes take at most 44 base58 characters, so no valid hash is
    // lost.
    if (text.size() > 64) continue;
    const std::optional<Bytes> bytes = base58::decode(text);
    if (!bytes || bytes->size() != 32) continue;
    SolHash32 out;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
  }
  return fail(last);
}

Result<SolSignatureState, SolQuorumError> signature_state(SolServerSet& set,
                                                          std::string_view signature) {
  using State = SolSignatureState;
  const json params = json::array({json::array({signature}), {{"searchTransactionHistory", true}}});
  const auto read = [](const json& result) -> std::optional<State> {
    if (!result.is_object()) return std::nullopt;
    const auto value = result.find("value");
    // One signature was asked about, so exactly one entry must come back; a null entry means the
    // server doesn't know the signature.
    if (value == result.end() || !value->is_array() || value->size() != 1) return std::nullopt;
    const json& entry = (*value)[0];
    if (entry.is_null()) return State{State::Kind::unknown};
    if (!entry.is_object()) return std::nullopt;
    const auto status = entry.find("confirmationStatus");
    const bool final = status != entry.end() && status->is_string() && *status == "finalized";
    // "err" is read only once the status is finalized. An entry that is "confirmed" and carries an
    // error still counts as pending, since that outcome isn't final yet.
    if (!final) return State{State::Kind::pending};
    const auto err = entry.find("err");
    const bool failed = err != entry.end() && !err->is_null();
    return State{failed ? State::Kind::failed : State::Kind::finalized};
  };
  const Agreed<State> agreed =
      SOLVENBY_TRY(quorum_read<State>(set, "getSignatureStatuses", params, read,
                                      [](const State& a, const State& b) { return a == b; }));
  return agreed.winner();
}

Result<bool, SolQuorumError> blockhash_valid(SolServerSet& set, std::string_view blockhash) {
  const json params = json::array({blockhash, finalized()});
  // As a number: a vector of bools hands out no references.
  const auto read = [](const json& result) -> std::optional<std::uint8_t> {
    if (!result.is_object()) return std::nullopt;
    const auto value = result.find("value");
    // A missing or non-boolean value gets no vote, so a malformed answer can't pass for an expired
    // blockhash.
    if (value == result.end() || !value->is_boolean()) return std::nullopt;
    return static_cast<std::uint8_t>(value->get<bool>() ? 1 : 0);
  };
  const Agreed<std::uint8_t> agreed = SOLVENBY_TRY(
      quorum_read<std::uint8_t>(set, "isBlockhashValid", params, read,
                                [](std::uint8_t a, std::uint8_t b) { return a == b; }));
  return agreed.winner() != 0;
}

// Goes on after the first acceptance so that other operators receive the transaction too; one
// acceptance is enough for success, whatever the others answer.
Result<void, SolServerError> send_transaction(SolServerSet& set, const SolSignedTx& tx) {
  const std::string encoded = base64::encode(tx.bytes);
  const std::string expected = signature_text(tx);
  const json params =
      json::array({encoded, {{"encoding", "base64"}, {"preflightCommitment", "finalized"}}});
  std::vector<std::string> done;  // operators that accepted or refused
  bool accepted = false;
  std::optional<SolServerError> first_telling;  // the first failure not of kind 0
  for (const SolServer& server : set.servers()) {
    if (std::find(done.begin(), done.end(), server.operator_name) != done.end()) continue;
    // The lambda gives SOLVENBY_TRY its own scope to return from, so a failed genesis check ends
    // only this server's turn and not the whole send.
    Result<json, SolServerError> result = [&]() -> Result<json, SolServerError> {
      SOLVENBY_TRY(check_genesis(set, server));
      return call(set, server, "sendTransaction", params);
    }();
    // Acceptance means the server returned this transaction's own signature. Any other successful
    // result is treated as Unreadable.
    if (result && result->is_string() && result->get_ref<const std::string&>() == expected) {
      accepted = true;
      done.push_back(server.operator_name);
      continue;
    }
    const SolServerError error = result ? SolServerError::of(Kind::Unreadable) : result.error();
    // A refusal settles the operator, so its other address is skipped. After an unreachable or
    // unreadable answer the other address is still tried.
    if (error.kind == Kind::Refused) done.push_back(server.operator_name);
    // Reported only if nobody accepts: for Unreachable, Refused, TooLong in that order, the caller
    // gets Refused with its code.
    if (error.kind != Kind::Unreachable && !first_telling) first_telling = error;
  }
  if (accepted) return {};
  return fail(first_telling.value_or(SolServerError::of(Kind::Unreachable)));
}

Result<std::string, SolServerError> post_json(const http::HttpClient& client, std::string_view url,
                                              std::string_view body,
                                              std::chrono::milliseconds timeout) {
  http::RequestOptions options;
  options.timeout = timeout;
  options.max_body = kMaxAnswer;
  options.plain_http = http::PlainHttp::local_host;
  Result<http::HttpResponse, http::HttpError> answer =
      client.post(url, as_bytes(body), "application/json", options);
  // Only the size limit keeps its own kind; other client failures, such as a timeout, become
  // Unreachable.
  if (!answer) {
    return fail(SolServerError::of(answer.error().kind == http::HttpError::Kind::too_large
                                       ? Kind::TooLong
                                       : Kind::Unreachable));
  }
  // The body of an error status isn't read, so a JSON-RPC error sent with status 429 appears as
  // Unreachable and not as Refused.
  if (answer->status >= 400) return fail(SolServerError::of(Kind::Unreachable));
  if (answer->body.size() > kMaxAnswer) return fail(SolServerError::of(Kind::TooLong));
  return std::string(answer->body.begin(), answer->body.end());
}

Result<std::uint64_t, SolServerError> result_value(const json& result) {
  const std::optional<std::uint64_t> v = unsigned_value(result);
  if (!v) return fail(SolServerError::of(Kind::Unreadable));
  return *v;
}

}  // namespace sol::rpc
}  // namespace solvenby
