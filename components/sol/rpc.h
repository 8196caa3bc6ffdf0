// The Solana JSON-RPC client: one shared server set, asked over HTTP POST;
// every server's genesis hash checked once before it is used; reads that
// feed a balance or the history accepted only when enough servers of
// different operators give identical answers (the quorum); requests to a
// paced server spaced by its least interval on the set's clock.
//
// Thread-safety: a SolServerSet is shared by the app core's threads; every
// operation may run on any thread at once. Its three locks each guard one
// remembered list (checked URLs, the agreed rent-exempt minimum, pacing
// slots), are held only for a lookup or an update, never across a request
// or a wait, and never two at a time. The transport is called with no lock
// held. The set keeps no files.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/mutex.h"
#include "common/result.h"
#include "common/stop_signal.h"
#include "http/http_client.h"
#include "sol/address.h"
#include "sol/history.h"
#include "sol/transfer.h"

namespace solvenby {

struct SolServer {
  std::string label;                         // "your own node" for the user's node
  std::string url;                           // POSTed to unchanged
  std::string operator_name;                 // "you" for the user's node; one voice per operator
  std::chrono::nanoseconds min_interval{0};  // zero: no pacing
  bool operator==(const SolServer&) const = default;
};

// One server's failure; message() is the sentence.
struct SolServerError {
  enum class Kind : std::uint8_t {
    Unreachable = 0,   // "the server could not be reached"
    TooLong = 1,       // "the server's answer was too long"
    Unreadable = 2,    // "the server's answer could not be read"
    Refused = 3,       // "the server refused the request ({code})"
    OtherNetwork = 4,  // "the server is on another Solana network"
  };
  Kind kind = Kind::Unreachable;
  std::int64_t code = 0;  // Refused only

  static SolServerError of(Kind k) { return {k, 0}; }
  std::string message() const;
  bool operator==(const SolServerError&) const = default;
};

// A quorum read that found no agreement; message() is the sentence.
struct SolQuorumError {
  bool disagree = false;  // answered >= needed, yet no group reached needed
  std::uint64_t answered = 0;
  std::uint64_t needed = 0;
  std::string message() const;
  bool operator==(const SolQuorumError&) const = default;
};

struct SolBalance {
  std::uint64_t balance = 0;              // lamports
  std::uint64_t rent_exempt_minimum = 0;  // lamports
  std::uint64_t agreeing = 0;             // size of the winning group of balance answers
  bool disputed = false;                  // balance (or rent, when asked now) not unanimous
  bool operator==(const SolBalance&) const = default;
};

struct SolSignaturePage {
  std::vector<SolSignatureEntry> entries;  // newest first
  bool disputed = false;
};

struct SolTxLookup {
  std::optional<SolTxSummary> found;  // nothing: not found
  bool disputed = false;
};

// How the set reaches a server: one POST of a body to a URL, answered with
// the body (at most 262,144 bytes) or a failure of kind Unreachable or
// TooLong. Called from any thread at once.
class SolTransport {
 public:
  virtual ~SolTransport() = default;
  virtual Result<std::string, SolServerError> post(std::string_view url,
                                                   std::string_view body) const = 0;
};

// The app core's transport: sol::rpc::post_json over the project's HTTP
// client, "http" only to this computer.
class SolHttpTransport final : public SolTransport {
 public:
  explicit SolHttpTransport(std::optional<std::string> ca_file = std::nullopt,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10))
      : client_(std::move(ca_file)), timeout_(timeout) {}
  Result<std::string, SolServerError> post(std::string_view url,
                                           std::string_view body) const override;

 private:
  const http::HttpClient client_;
  const std::chrono::milliseconds timeout_;
};

class SolServerSet {
 public:
  // `needed` identical answers are required (1 for the user's own node, 2
  // for the public list); `clock` times the pacing (tests pass a
  // ManualClock and move it).
  SolServerSet(std::vector<SolServer> servers, std::optional<std::string> expected_genesis,
               std::unique_ptr<SolTransport> transport, std::uint64_t needed, bool own_node,
               const Clock& clock = steady_clock());
  SolServerSet(const SolServerSet&) = delete;
  SolServerSet& operator=(const SolServerSet&) = delete;

  const std::vector<SolServer>& servers() const { return servers_; }
  const std::optional<std::string>& expected_genesis() const { return expected_genesis_; }
  std::uint64_t needed() const { return needed_; }
  bool own_node() const { return own_node_; }
  const SolTransport& transport() const { return *transport_; }

  // Whether the URL's genesis hash was checked and found right; marks it.
  bool is_checked(const std::string& url) const EXCLUDES(checked_mutex_);
  void mark_checked(const std::string& url) EXCLUDES(checked_mutex_);

  std::optional<std::uint64_t> rent_minimum() const EXCLUDES(rent_mutex_);
  void store_rent_minimum(std::uint64_t lamports) EXCLUDES(rent_mutex_);

  // Reserves the next slot of a paced server (the later of now and the
  // URL's last slot + its interval) and waits on the clock until it comes.
  // No wait for a server without pacing.
  void pace(const SolServer& server) EXCLUDES(pacing_mutex_);

 private:
  const std::vector<SolServer> servers_;
  const std::optional<std::string> expected_genesis_;
  const std::unique_ptr<SolTransport> transport_;
  const std::uint64_t needed_;
  const bool own_node_;
  const Clock& clock_;
  // Never stopped: pacing waits on it only for its clock-aware wait.
  const StopSignal waits_;

  mutable Mutex checked_mutex_;
  std::vector<std::string> checked_urls_ GUARDED_BY(checked_mutex_);
  mutable Mutex rent_mutex_;
  std::optional<std::uint64_t> rent_minimum_ GUARDED_BY(rent_mutex_);
  mutable Mutex pacing_mutex_;
  std::map<std::string, Clock::TimePoint> pacing_ GUARDED_BY(pacing_mutex_);
};

namespace sol {

// "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG" (devnet) on the test
// network; nothing off it (a local validator).
std::optional<std::string> expected_genesis_hash(bool off_test_network);

// The smaller of a balance and the rent-exempt minimum.
std::uint64_t min_pair(std::uint64_t balance, std::uint64_t rent_exempt_minimum);

}  // namespace sol

namespace sol::rpc {

inline constexpr std::size_t kMaxAnswer = 262'144;
inline constexpr std::uint64_t kMaxPageLimit = 25;

// Whether the user's own node may be asked at this URL: "https", or "http"
// to this computer (common/local_host.h; no user part).
bool is_usable_node_url(std::string_view url);

// One server, the user's own node: label "your own node", operator "you",
// no pacing, needed 1, own_node true, the expected genesis of the network.
// A URL that is_usable_node_url refuses gives a set with no server (every
// read then fails, nothing is sent anywhere); the caller logs it.
std::unique_ptr<SolServerSet> server_set(std::string url, bool off_test_network,
                                         std::unique_ptr<SolTransport> transport,
                                         const Clock& clock = steady_clock());

// The four public devnet servers (the first two of one operator, the fourth
// paced at 1.5 seconds); none off the test network.
std::vector<SolServer> public_servers(bool off_test_network);

SolServer server_entry(std::string label, std::string url, std::string operator_name);

// One request: the JSON-RPC 2.0 body, pacing, the POST, then the answer
// read by the bounded JSON reader: "error" (looked at first) is Refused with
// its code (0 unless an integer within the signed 64-bit range), else
// "result" (JSON null included); no "result", or no object: Unreadable.
Result<nlohmann::json, SolServerError> call(SolServerSet& set, const SolServer& server,
                                            std::string_view method, const nlohmann::json& params);

// The steps of `call` after the POST: more than 262,144 bytes is TooLong;
// then the bounded JSON reader, "error" before "result" as above.
Result<nlohmann::json, SolServerError> read_answer(std::string_view answer);

// Once per URL for the set's life: getGenesisHash must equal the expected
// hash, or without one differ from each public network's; OtherNetwork
// otherwise. A failure is not remembered.
Result<void, SolServerError> check_genesis(SolServerSet& set, const SolServer& server);

Result<SolBalance, SolQuorumError> get_balance(SolServerSet& set, const SolAddress& account);

// `limit` 0 asks for 1 entry, above 25 for 25.
Result<SolSignaturePage, SolQuorumError> signatures_for_address(
    SolServerSet& set, const SolAddress& account, const std::optional<std::string>& before,
    std::uint64_t limit);

Result<SolTxLookup, SolQuorumError> get_transaction(SolServerSet& set, std::string_view signature,
                                                    const SolAddress& account);

// The first server's (in order, after its genesis check) 32-byte blockhash;
// otherwise the last failure, Unreachable for no server.
Result<SolHash32, SolServerError> latest_blockhash(SolServerSet& set);

// Where a sent transaction stands (getSignatureStatuses with the history
// searched, a quorum read): not found, in a finalized block (with or
// without an error), or seen but not final yet.
struct SolSignatureState {
  enum class Kind : std::uint8_t { unknown, pending, finalized, failed };
  Kind kind = Kind::unknown;
  bool operator==(const SolSignatureState&) const = default;
};
Result<SolSignatureState, SolQuorumError> signature_state(SolServerSet& set,
                                                          std::string_view signature);

// Whether a blockhash can still carry a transaction (isBlockhashValid at
// the finalized commitment, a quorum read): once not, one that used it and
// is not found never will be.
Result<bool, SolQuorumError> blockhash_valid(SolServerSet& set, std::string_view blockhash);

// Handed to every operator; succeeds when one server answered the
// transaction's signature text.
Result<void, SolServerError> send_transaction(SolServerSet& set, const SolSignedTx& tx);

// POST with Content-Type "application/json", at most 262,145 bytes read:
// any failure to send, connect or read and any status of 400 or more is
// Unreachable, more than 262,144 bytes TooLong; a redirect is not followed,
// its body read like any other answer.
Result<std::string, SolServerError> post_json(const http::HttpClient& client, std::string_view url,
                                              std::string_view body,
                                              std::chrono::milliseconds timeout);

// The "value" member of a result as an unsigned integer, or Unreadable.
Result<std::uint64_t, SolServerError> result_value(const nlohmann::json& result);

}  // namespace sol::rpc
}  // namespace solvenby
