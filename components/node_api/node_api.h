// NodeApi: the wallet's one door to a chain source. The built-in node and
// the light client each implement it; the wallet never includes node or
// light-client headers, and neither of them includes wallet headers. Every
// operation can fail with a text (the source could not be reached or could
// not answer, or refused what it was handed), which the wallet reports as a
// Network error. Implementations may be called from several threads at once
// and keep no state of their own between calls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/hash256.h"
#include "common/result.h"
#include "consensus/block/block.h"
#include "consensus/block/block_filter.h"
#include "consensus/finality/evidence.h"
#include "consensus/primitives/transaction.h"

namespace solvenby {

// The two key lists of one slashing evidence record: the finality keys of
// each of the two conflicting votes.
struct EvidenceKeys {
  std::vector<FinalityKey> first;
  std::vector<FinalityKey> second;
};

// A coin's unbonding status under the tip's finality state.
struct CoinStatus {
  enum class Kind : std::uint8_t {
    NotUnbonding = 0,
    Withdrawable = 1,  // epoch: from which it may be withdrawn
    NoEpochYet = 2,
    Unknown = 3,  // the source cannot tell
    NotUnspent = 4,
  };
  Kind kind = Kind::Unknown;
  std::uint64_t epoch = 0;
};

// What the votes of a block's child say of the block.
enum class VoteVerdict : std::uint8_t {
  NotRejected = 0,  // also a block with no child yet, or off the active chain
  Rejected = 1,     // its payments are cancelled
  Unknown = 2,      // the source can't tell yet (a light client, for a block
                    // it never downloaded)
};

struct ChainTip {
  std::uint64_t height = 0;
  Hash256 id{};
};

class NodeApi {
 public:
  virtual ~NodeApi() = default;

  virtual Result<ChainTip, std::string> tip() = 0;
  // The active chain's block id at a height; nothing above the tip.
  virtual Result<std::optional<Hash256>, std::string> block_id_at(std::uint64_t height) = 0;
  // The header and its proof's hash; nothing for an unknown id.
  virtual Result<std::optional<HeaderWithProofHash>, std::string> header(const Hash256& id) = 0;
  virtual Result<std::optional<BlockFilter>, std::string> block_filter(const Hash256& id) = 0;
  virtual Result<std::optional<Block>, std::string> block(const Hash256& id) = 0;
  // The block's slashing evidence (a light client gives none).
  virtual Result<std::vector<EvidenceKeys>, std::string> block_transactions(const Hash256& id) = 0;
  virtual Result<CoinStatus, std::string> coin(const OutPoint& outpoint) = 0;
  virtual Result<std::vector<FinalityKey>, std::string> finality_keys_at(const Hash256& id) = 0;
  // The transactions waiting unconfirmed in the source's queue.
  virtual Result<std::vector<Transaction>, std::string> pending_summaries() = 0;
  // Hands a signed transaction to the source, which admits and relays it;
  // its txid once accepted, or the refusal's text.
  virtual Result<Hash256, std::string> submit_transaction(const Transaction& tx) = 0;
  // Whether the votes of the block's child reject it. A full node always
  // knows; a light client answers Unknown for a block it never downloaded,
  // so a caller that can fetches the block first.
  virtual Result<VoteVerdict, std::string> votes_on_block(const Hash256& id) = 0;
};

}  // namespace solvenby
