// Mempool watching for the swap contracts: the interface of a mempool
// source (a node by JSON-RPC, or an explorer; both implemented by the app
// core), the matcher that asks every source about every watched contract's
// funding outpoint and reads the swap secret out of a claim, and the
// bounded parsers of the sources' replies. Pure functions; the matcher
// runs on the caller's thread, holds no lock and asks one source at a time.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "btc/contract/htlc.h"
#include "btc/primitives/transaction.h"
#include "common/bytes.h"
#include "common/result.h"
#include "common/secret.h"

namespace solvenby::btc {

struct MempoolSourceError {
  enum class Kind : std::uint8_t {
    Unreachable = 0,  // not usable now: not asked again in this pass
    HttpStatus = 1,
    TooLarge = 2,
    BadReply = 3,
    MethodMissing = 4,  // JSON-RPC error -32601
  };
  Kind kind = Kind::BadReply;
  std::uint16_t status = 0;  // HttpStatus

  static MempoolSourceError of(Kind k, std::uint16_t status = 0) {
    MempoolSourceError e;
    e.kind = k;
    e.status = status;
    return e;
  }
  bool operator==(const MempoolSourceError&) const = default;
};

class MempoolSource {
 public:
  virtual ~MempoolSource() = default;
  // The source's label for the user.
  virtual std::string name() const = 0;
  // Whether the source answers now (it is asked for its tip height).
  virtual Result<void, MempoolSourceError> probe() = 0;
  // The transaction spending the outpoint that the source knows, if any.
  virtual Result<std::optional<Transaction>, MempoolSourceError> spending_of(
      const OutPoint& outpoint) = 0;
  // Whether the source is a node that can be asked what its mempool would
  // take (refusal_of answers).
  virtual bool asks_a_node() const { return false; }
  // Whether the node behind the source would take `tx` into its mempool
  // now, nothing being sent: none when it would, else the node's reason. A
  // source that can't be asked answers MethodMissing.
  virtual Result<std::optional<std::string>, MempoolSourceError> refusal_of(const Transaction&) {
    return fail(MempoolSourceError::of(MempoolSourceError::Kind::MethodMissing));
  }
};

struct MempoolWatch {
  Htlc htlc;
  OutPoint outpoint;  // the contract's funding output
};

struct MempoolWatchReport {
  // (the watch's index, the secret) in the order found.
  std::vector<std::pair<std::size_t, Secret>> found;
  std::size_t sources = 0;
  // Sources that answered every question of the pass without error.
  std::size_t answered = 0;
};

namespace mempool {

inline constexpr std::size_t kMaxBody = 865'536;
inline constexpr std::size_t kMaxTxHex = 800'000;
inline constexpr std::size_t kMaxTxids = 5'000;
// Containers in a reply may nest this deep.
inline constexpr int kMaxJsonDepth = 64;

// Every source, in order, about every watch not yet resolved; a source that
// is Unreachable is left at once for the pass, one with any other error
// goes on with the next watch but is not counted as answered.
MempoolWatchReport match_watches(const std::vector<std::shared_ptr<MempoolSource>>& sources,
                                 const std::vector<MempoolWatch>& watches);
// How many sources answer probe, asked in order.
std::size_t count_reachable(const std::vector<std::shared_ptr<MempoolSource>>& sources);
// The secret a claim of the watched contract that spends `outpoint` reveals.
std::optional<Secret> spend_reveals_secret(const MempoolWatch& watch, const OutPoint& outpoint,
                                           const Transaction& spend);

// TooLarge above kMaxBody bytes; BadReply unless it is one JSON value
// (nested at most kMaxJsonDepth deep).
Result<nlohmann::json, MempoolSourceError> parse_json_body(ByteView body);
// The "result" of a JSON-RPC reply; MethodMissing for error code -32601.
Result<nlohmann::json, MempoolSourceError> parse_rpc_reply(ByteView body);
Result<Transaction, MempoolSourceError> parse_rpc_raw_tx(ByteView body);
// The first kMaxTxids ids of a listing.
Result<std::vector<Hash256>, MempoolSourceError> parse_rpc_txid_list(ByteView body);
Result<std::optional<Hash256>, MempoolSourceError> parse_spending_txid(ByteView body);
Result<std::optional<Hash256>, MempoolSourceError> parse_outspend(ByteView body);
Result<Transaction, MempoolSourceError> parse_raw_tx_body(ByteView body);
// Hex digits (either case, white space around them) of one whole
// transaction; TooLarge above kMaxTxHex digits.
Result<Transaction, MempoolSourceError> hex_to_transaction(std::string_view text);
// The host (and port) of a URL, without scheme, user, password or path.
std::string host_label(std::string_view url);

}  // namespace mempool
}  // namespace solvenby::btc
