/*
 * Turns the parsed JSON of one server answer into typed records that the quorum tally can compare
 * with ==. In object answers, member finds a field, a parser checks its form, and SOLVENBY_TRY
 * passes the first failure to the caller, so a half-filled record never gets out. The log reader
 * skips entries that do not concern the account but lets a broken one fail the whole answer. The
 * readers keep no state between calls.
 */
#include "eth/rpc_answers.h"

#include <algorithm>
#include <tuple>

#include "common/hex.h"
#include "eth/payment.h"

namespace solvenby::eth {

namespace {

const EthServerError kUnreadable = EthServerError::of(EthServerError::Kind::Unreadable);

// A member of an object; Unreadable when the value is no object or lacks it.
Result<const rpc::Json*, EthServerError> member(const rpc::Json& object, const char* name) {
  if (!object.is_object()) return std::unexpected(kUnreadable);
  const auto it = object.find(name);
  if (it == object.end()) return std::unexpected(kUnreadable);
  // Points into the caller's JSON, so it is valid only while that value lives and stays unchanged.
  return &*it;
}

// True for an empty string, which lets classify_code accept a bare "0x".
bool is_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// "0x" and 40 hex digits of either case.
Result<EthAddress, EthServerError> parse_address_value(const rpc::Json& value) {
  if (!value.is_string()) return std::unexpected(kUnreadable);
  const std::string& s = value.get_ref<const std::string&>();
  EthAddress a;
  if (s.size() != 42 || s[0] != '0' || s[1] != 'x' ||
      !hex::decode_into(std::string_view(s).substr(2), a.bytes)) {
    return std::unexpected(kUnreadable);
  }
  return a;
}

rpc::Word transfer_topic() {
  rpc::Word w{};
  hex::decode_into(rpc::kTransferTopic.substr(2), w);
  return w;
}

// One log entry: the log, nothing when it is skipped, or the failure.
Result<std::optional<UsdcLog>, EthServerError> read_entry(const rpc::Json& entry,
                                                          const EthAddress& account,
                                                          LogDirection direction,
                                                          std::uint64_t first,
                                                          std::uint64_t last) {
  if (!entry.is_object()) return std::unexpected(kUnreadable);
  const auto removed = entry.find("removed");
  // A "removed" that is absent or not a boolean counts as false, and the entry is read on.
  if (removed != entry.end() && removed->is_boolean() && removed->get<bool>()) {
    return std::nullopt;
  }
  const EthAddress contract = SOLVENBY_TRY(parse_address_value(*SOLVENBY_TRY(member(entry, "address"))));
  if (contract != kUsdcContract) return std::nullopt;
  const rpc::Json& topics = *SOLVENBY_TRY(member(entry, "topics"));
  if (!topics.is_array()) return std::unexpected(kUnreadable);
  // Tested before the topics are read, so an event with another number of topics is skipped even
  // if they are unreadable.
  if (topics.size() != 3) return std::nullopt;
  if (SOLVENBY_TRY(rpc::parse_bytes32(topics[0])) != transfer_topic()) return std::nullopt;
  UsdcLog log;
  log.from = SOLVENBY_TRY(rpc::address_of_topic(topics[1]));
  log.to = SOLVENBY_TRY(rpc::address_of_topic(topics[2]));
  // A transfer from the account to itself passes in either direction. Entries dropped here never
  // have their block number, index, hash or amount read, so faults in those fields do not fail the
  // answer.
  if ((direction == LogDirection::Outgoing ? log.from : log.to) != account) return std::nullopt;
  log.block_number = SOLVENBY_TRY(rpc::parse_quantity_u64(*SOLVENBY_TRY(member(entry, "blockNumber"))));
  // Fails the answer instead of skipping the entry. For 100..200, blocks 100 and 200 are accepted
  // and 201 refuses the whole list.
  if (log.block_number < first || log.block_number > last) return std::unexpected(kUnreadable);
  log.log_index = SOLVENBY_TRY(rpc::parse_quantity_u64(*SOLVENBY_TRY(member(entry, "logIndex"))));
  log.tx_hash = SOLVENBY_TRY(rpc::parse_bytes32(*SOLVENBY_TRY(member(entry, "transactionHash"))));
  log.amount = SOLVENBY_TRY(rpc::parse_word_u64(*SOLVENBY_TRY(member(entry, "data"))));
  return log;
}

}  // namespace

// Amount and addresses take no part, so two logs that differ only there are equivalent in this
// order though == tells them apart.
bool log_order(const UsdcLog& a, const UsdcLog& b) {
  return std::tie(a.block_number, a.log_index, a.tx_hash) <
         std::tie(b.block_number, b.log_index, b.tx_hash);
}

namespace rpc {

Result<EthBlockRef, EthServerError> parse_block_ref(const Json& block) {
  EthBlockRef ref;
  ref.number = SOLVENBY_TRY(parse_quantity_u64(*SOLVENBY_TRY(member(block, "number"))));
  ref.hash = SOLVENBY_TRY(parse_bytes32(*SOLVENBY_TRY(member(block, "hash"))));
  return ref;
}

Result<std::vector<UsdcLog>, EthServerError> parse_log(const Json& result,
                                                       const EthAddress& account,
                                                       LogDirection direction,
                                                       std::uint64_t first, std::uint64_t last) {
  if (!result.is_array()) return std::unexpected(kUnreadable);
  // Counts raw entries before filtering: 201 are TooLong even if none concerns the account.
  if (result.size() > kMaxLogEntries) {
    return std::unexpected(EthServerError::of(EthServerError::Kind::TooLong));
  }
  std::vector<UsdcLog> logs;
  for (const Json& entry : result) {
    std::optional<UsdcLog> log = SOLVENBY_TRY(read_entry(entry, account, direction, first, last));
    if (log) logs.push_back(*log);
  }
  // Sorting must come first, since std::unique drops only neighbours. It also brings the same logs
  // listed in another order to one form, which the exact comparison between servers' answers
  // needs.
  std::sort(logs.begin(), logs.end(), log_order);
  logs.erase(std::unique(logs.begin(), logs.end()), logs.end());
  return logs;
}

Result<EthBlockSent, EthServerError> parse_block_sent(const Json& result,
                                                      const EthAddress& account) {
  EthBlockSent out;
  out.number = SOLVENBY_TRY(parse_quantity_u64(*SOLVENBY_TRY(member(result, "number"))));
  out.timestamp = SOLVENBY_TRY(parse_quantity_u64(*SOLVENBY_TRY(member(result, "timestamp"))));
  const Json& txs = *SOLVENBY_TRY(member(result, "transactions"));
  if (!txs.is_array()) return std::unexpected(kUnreadable);
  for (const Json& tx : txs) {
    // Of other senders' transactions only "from" is read, so an unfamiliar form in their remaining
    // fields cannot fail the block.
    if (SOLVENBY_TRY(parse_address_value(*SOLVENBY_TRY(member(tx, "from")))) != account) continue;
    EthBlockTransfer t;
    t.hash = SOLVENBY_TRY(parse_bytes32(*SOLVENBY_TRY(member(tx, "hash"))));
    t.nonce = SOLVENBY_TRY(parse_quantity_u64(*SOLVENBY_TRY(member(tx, "nonce"))));
    const Json& to = *SOLVENBY_TRY(member(tx, "to"));
    // A null leaves t.to empty, the mark of a contract creation; a missing "to" has already failed
    // in member.
    if (!to.is_null()) t.to = SOLVENBY_TRY(parse_address_value(to));
    t.value = SOLVENBY_TRY(parse_quantity(*SOLVENBY_TRY(member(tx, "value"))));
    const Json& input = *SOLVENBY_TRY(member(tx, "input"));
    if (!input.is_string()) return std::unexpected(kUnreadable);
    const std::string& text = input.get_ref<const std::string&>();
    if (text.size() < 2 || text[0] != '0' || text[1] != 'x' || text.size() % 2 != 0)
      return std::unexpected(kUnreadable);
    auto bytes = hex::decode(std::string_view(text).substr(2));
    if (!bytes) return std::unexpected(kUnreadable);
    t.input = std::move(*bytes);
    out.sent.push_back(std::move(t));
  }
  return out;
}

Result<std::optional<EthReceipt>, EthServerError> parse_receipt(const Json& result,
                                                                const Word& hash) {
  // Null is tested first because member would report it as Unreadable.
  if (result.is_null()) return std::nullopt;
  // Ties the receipt to the transaction asked about; one for another hash is refused before its
  // status is read.
  if (SOLVENBY_TRY(parse_bytes32(*SOLVENBY_TRY(member(result, "transactionHash")))) != hash) {
    return std::unexpected(kUnreadable);
  }
  const std::uint64_t status = SOLVENBY_TRY(parse_quantity_u64(*SOLVENBY_TRY(member(result, "status"))));
  if (status > 1) return std::unexpected(kUnreadable);
  EthReceipt r;
  r.success = status == 1;
  r.block_number = SOLVENBY_TRY(parse_quantity_u64(*SOLVENBY_TRY(member(result, "blockNumber"))));
  r.gas_used = SOLVENBY_TRY(parse_quantity_u64(*SOLVENBY_TRY(member(result, "gasUsed"))));
  r.effective_gas_price =
      SOLVENBY_TRY(parse_quantity(*SOLVENBY_TRY(member(result, "effectiveGasPrice"))));
  return r;
}

Result<EthCodeKind, EthServerError> classify_code(const Json& result) {
  if (!result.is_string()) return std::unexpected(kUnreadable);
  const std::string& s = result.get_ref<const std::string&>();
  // The digits are checked here, so the decode of the delegate below, whose result is not looked
  // at, cannot meet a bad character.
  if (s.size() < 2 || s[0] != '0' || s[1] != 'x' || s.size() % 2 != 0 ||
      !is_hex(std::string_view(s).substr(2))) {
    return std::unexpected(kUnreadable);
  }
  EthCodeKind code;
  if (s.size() == 2) return code;
  // 48 characters are "0x", the six digits ef0100 and 40 address digits. The same prefix with
  // another length falls through to Contract, as does the prefix in capitals.
  if (s.size() == 48 && s.starts_with("0xef0100")) {
    code.kind = EthCodeKind::Kind::Delegated;
    hex::decode_into(std::string_view(s).substr(8), code.delegate.bytes);
    return code;
  }
  code.kind = EthCodeKind::Kind::Contract;
  return code;
}

}  // namespace rpc
}  // namespace solvenby::eth
