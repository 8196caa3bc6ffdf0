/*
 * Puts each question to the servers and reduces their answers to one result, by three different
 * rules. Sending goes through the whole list and needs a single acceptance. The transaction and
 * code lookups end at the first positive finding, but need needed() answers for the negative one.
 * Receipts, transaction counts and blocks go through quorum::in_turn, whose callback returns
 * nullopt for a server without a usable answer.
 */
#include "eth/sending.h"

#include <algorithm>
#include <string>

#include "eth/quorum.h"

namespace solvenby::eth::rpc {

namespace {

// Folds ASCII letters only, independent of the locale, which is enough for hex text.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

Result<void, EthServerError> send_raw_transaction(const EthServerSet& set,
                                                  const EthSignedTransfer& transfer) {
  const std::string want = hex_0x(transfer.hash);
  const Json params = Json::array({hex_0x(transfer.raw)});
  bool accepted = false;
  std::optional<EthServerError> remembered;
  const auto remember = [&](const EthServerError& e) {
    // Only an Unreachable can be replaced: after Unreachable, Refused, Unreadable the Refused is
    // kept.
    if (!remembered || remembered->kind == EthServerError::Kind::Unreachable) remembered = e;
  };
  for (const EthServer* s : dedupe_servers(set.servers())) {
    const Result<Json, EthServerError> result =
        checked_call(set, *s, "eth_sendRawTransaction", params);
    if (!result) {
      remember(result.error());
    } else if (result->is_string() &&
               same_ignoring_case(result->get_ref<const std::string&>(), want)) {
      accepted = true;
    } else {
      // An answer that isn't a string, or is a different hash, doesn't count as acceptance even
      // though the call itself succeeded.
      remember(EthServerError::of(EthServerError::Kind::Unreadable));
    }
  }
  // One acceptance outweighs the failures of the other servers, which are then not reported.
  if (accepted) return {};
  return std::unexpected(remembered.value_or(EthServerError::of(EthServerError::Kind::Unreachable)));
}

Result<std::optional<EthReceipt>, EthQuorumError> get_receipt(const EthServerSet& set,
                                                              const Word& hash) {
  const Json params = Json::array({hex_0x(hash)});
  // The two optional layers differ: an empty outer one means no usable answer, an empty inner one
  // means the server reported no receipt. Merging them would count failed calls as votes for "not
  // mined".
  const auto agreed = SOLVENBY_TRY(quorum::in_turn<std::optional<EthReceipt>>(
      set, [&](const EthServer& s) -> std::optional<std::optional<EthReceipt>> {
        const Result<Json, EthServerError> result =
            checked_call(set, s, "eth_getTransactionReceipt", params);
        if (!result) return std::nullopt;
        Result<std::optional<EthReceipt>, EthServerError> r = parse_receipt(*result, hash);
        if (!r) return std::nullopt;
        // Fills the outer optional even when *r is itself empty, so "no receipt" takes part in the
        // agreement.
        return *r;
      }));
  return agreed.value;
}

Result<bool, EthQuorumError> get_transaction_by_hash(const EthServerSet& set, const Word& hash) {
  const Json params = Json::array({hex_0x(hash)});
  std::size_t nulls = 0;
  for (const EthServer* s : dedupe_servers(set.servers())) {
    const Result<Json, EthServerError> result =
        checked_call(set, *s, "eth_getTransactionByHash", params);
    if (!result) continue;
    if (result->is_object()) return true;
    // Errors and answers of other types count for neither side. With needed() at 2, null, error,
    // null gives false, while null, error, error gives NotEnough with 1 of 2.
    if (result->is_null()) ++nulls;
  }
  if (nulls >= set.needed()) return false;
  return std::unexpected(EthQuorumError::not_enough(nulls, set.needed()));
}

Result<EthCodeKind, EthQuorumError> get_code(const EthServerSet& set, const EthAddress& address) {
  const Json params = Json::array({hex_0x(address.bytes), "latest"});
  std::size_t plain = 0;
  for (const EthServer* s : dedupe_servers(set.servers())) {
    const Result<Json, EthServerError> result = checked_call(set, *s, "eth_getCode", params);
    if (!result) continue;
    const Result<EthCodeKind, EthServerError> kind = classify_code(*result);
    if (!kind) continue;
    // One such answer overrides the Plain answers counted so far. For that reason the loop doesn't
    // stop once enough servers said Plain: a later one may still report code.
    if (kind->kind != EthCodeKind::Kind::Plain) return *kind;
    ++plain;
  }
  if (plain >= set.needed()) return EthCodeKind{};
  return std::unexpected(EthQuorumError::not_enough(plain, set.needed()));
}

Result<std::uint64_t, EthQuorumError> transaction_count_at(const EthServerSet& set,
                                                           const EthAddress& account,
                                                           std::uint64_t number) {
  // Naming a fixed block, 26 as "0x1a", instead of "latest" keeps servers at different heights
  // comparable.
  const Json params = Json::array({hex_0x(account.bytes), format_quantity(number)});
  const auto agreed = SOLVENBY_TRY(
      quorum::in_turn<std::uint64_t>(set, [&](const EthServer& s) -> std::optional<std::uint64_t> {
        const Result<Json, EthServerError> result =
            checked_call(set, s, "eth_getTransactionCount", params);
        if (!result) return std::nullopt;
        Result<std::uint64_t, EthServerError> n = parse_quantity_u64(*result);
        if (!n) return std::nullopt;
        return *n;
      }));
  return agreed.value;
}

Result<EthBlockSent, EthQuorumError> sent_in_block(const EthServerSet& set,
                                                   const EthAddress& account,
                                                   std::uint64_t number) {
  // The true asks for whole transaction objects instead of hashes only, so that the sender can be
  // read from them.
  const Json params = Json::array({format_quantity(number), true});
  const auto agreed = SOLVENBY_TRY(
      quorum::in_turn<EthBlockSent>(set, [&](const EthServer& s) -> std::optional<EthBlockSent> {
        const Result<Json, EthServerError> result =
            checked_call(set, s, "eth_getBlockByNumber", params);
        if (!result) return std::nullopt;
        Result<EthBlockSent, EthServerError> block = parse_block_sent(*result, account);
        // A server that returns a different block than the one asked for is treated as not having
        // answered.
        if (!block || block->number != number) return std::nullopt;
        return std::move(*block);
      }));
  return agreed.value;
}

}  // namespace solvenby::eth::rpc
