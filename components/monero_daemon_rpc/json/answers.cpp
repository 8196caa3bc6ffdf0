/*
 * Reads the daemon's JSON answers into records and draws two verdicts from them. Each public
 * reader hands a callback to one helper that runs it over the whole text, and nested objects and
 * arrays are read by further callbacks on the same Reader, so they must consume their values in
 * order. In each object a Seen marks the fields met, by slot number: a repeat fails the read, and
 * required slots are tested after the object ends. A false from any depth ends the read with no
 * record.
 */
#include "monero_daemon_rpc/json/answers.h"

#include <utility>

namespace solvenby::monero_daemon_rpc {

namespace {

using json::Reader;
using json::Seen;

// A single element that isn't a string fails the whole list. Elements read before it stay in out,
// which does no harm because the record is then dropped.
bool text_list(Reader& r, std::vector<std::string>& out) {
  return r.array([&] {
    std::string s;
    if (!r.string(s)) return false;
    out.push_back(std::move(s));
    return true;
  });
}

bool u64_list(Reader& r, std::vector<std::uint64_t>& out) {
  return r.array([&] {
    std::uint64_t v = 0;
    if (!r.u64(v)) return false;
    out.push_back(v);
    return true;
  });
}

// Reads the whole text as one record with `read(reader, record)`.
template <class T, class F>
std::optional<T> whole(std::string_view text, F&& read) {
  Reader r(text);
  T out{};
  // The end is tested only after a successful read, so a valid record followed by further text is
  // refused too. A partly filled record never leaves this function.
  if (!read(r, out) || !r.at_end()) return std::nullopt;
  return out;
}

// The result is read by the function passed in, straight into out. An answer carrying some other
// key in place of "result", such as "error", has that key skipped and then fails on the missing
// slot 0.
template <class T, class F>
bool rpc_envelope(Reader& r, JsonRpcResponse<T>& out, F&& read_result) {
  Seen seen;
  if (!r.object([&](std::string_view key) {
        if (key == "result") return seen.first(0) && read_result(r, out.result);
        if (key == "id") {
          // The slot is marked before the null is looked for, so a null id followed by a number is
          // still a repeat and refused.
          if (!seen.first(1)) return false;
          if (r.take_null()) return true;
          std::uint64_t id = 0;
          if (!r.u64(id)) return false;
          out.id = id;
          return true;
        }
        return r.skip();
      }))
    return false;
  return seen.has(0);
}

bool fee_result(Reader& r, FeeResponse& out) {
  Seen seen;
  if (!r.object([&](std::string_view key) {
        if (key == "status") return seen.first(0) && r.string(out.status);
        if (key == "fees") {
          if (!seen.first(1)) return false;
          if (r.take_null()) return true;
          // Created before the list is read, so an empty array gives an empty list, distinct from
          // the nullopt left by null or an absent key.
          out.fees.emplace();
          return u64_list(r, *out.fees);
        }
        if (key == "fee") return seen.first(2) && r.u64(out.fee);
        if (key == "quantization_mask") return seen.first(3) && r.u64(out.quantization_mask);
        return r.skip();
      }))
    return false;
  // Slot 1, "fees", is left out because that field is optional.
  return seen.has(0) && seen.has(2) && seen.has(3);
}

bool block_result(Reader& r, BlockResponse& out) {
  Seen seen;
  if (!r.object([&](std::string_view key) {
        if (key == "blob") return seen.first(0) && r.string(out.blob);
        return r.skip();
      }))
    return false;
  return seen.has(0);
}

bool text_result(Reader& r, std::string& out) { return r.string(out); }

bool transaction_entry(Reader& r, TransactionResponse& out) {
  Seen seen;
  if (!r.object([&](std::string_view key) {
        if (key == "tx_hash") return seen.first(0) && r.string(out.tx_hash);
        if (key == "as_hex") return seen.first(1) && r.string(out.as_hex);
        if (key == "pruned_as_hex") return seen.first(2) && r.string(out.pruned_as_hex);
        if (key == "prunable_hash") return seen.first(3) && r.string(out.prunable_hash);
        return r.skip();
      }))
    return false;
  // All four keys must be present, though their texts may be empty: get_transactions relies on an
  // empty as_hex to tell that only the pruned form was sent.
  return seen.has(0) && seen.has(1) && seen.has(2) && seen.has(3);
}

// Reads the same entries as transaction_entry but needs only the hash, so an entry without the hex
// fields is accepted here.
bool found_entry(Reader& r, std::string& hash) {
  Seen seen;
  if (!r.object([&](std::string_view key) {
        if (key == "tx_hash") return seen.first(0) && r.string(hash);
        return r.skip();
      }))
    return false;
  return seen.has(0);
}

// Folds only A to Z, without the locale, so "aB" equals "Ab" and other bytes must match exactly.
// Hex digits need no more than that.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<HeightResponse> read_height(std::string_view text) {
  return whole<HeightResponse>(text, [](Reader& r, HeightResponse& out) {
    Seen seen;
    if (!r.object([&](std::string_view key) {
          if (key == "height") return seen.first(0) && r.u64(out.height);
          return r.skip();
        }))
      return false;
    return seen.has(0);
  });
}

std::optional<SendRawResponse> read_send_raw(std::string_view text) {
  return whole<SendRawResponse>(text, [](Reader& r, SendRawResponse& out) {
    Seen seen;
    struct Flag {
      const char* key;
      bool SendRawResponse::*field;
    };
    // The position in this table also fixes the slot in Seen: slots 0 and 1 are the two texts and
    // flag i takes slot 2 + i, so "low_mixin" at index 4 uses slot 6.
    static constexpr Flag kFlags[] = {
        {"double_spend", &SendRawResponse::double_spend},
        {"fee_too_low", &SendRawResponse::fee_too_low},
        {"invalid_input", &SendRawResponse::invalid_input},
        {"invalid_output", &SendRawResponse::invalid_output},
        {"low_mixin", &SendRawResponse::low_mixin},
        {"not_relayed", &SendRawResponse::not_relayed},
        {"overspend", &SendRawResponse::overspend},
        {"too_big", &SendRawResponse::too_big},
        {"too_few_outputs", &SendRawResponse::too_few_outputs},
    };
    if (!r.object([&](std::string_view key) {
          if (key == "status") return seen.first(0) && r.string(out.status);
          if (key == "reason") return seen.first(1) && r.string(out.reason);
          for (int i = 0; i < 9; ++i) {
            if (key == kFlags[i].key) return seen.first(2 + i) && r.flag(out.*kFlags[i].field);
          }
          return r.skip();
        }))
      return false;
    // The 2 texts and 9 flags are all required, hence slots 0 to 10. A new flag needs a table row
    // and both loop bounds raised, or it would be skipped or not required.
    for (int i = 0; i < 11; ++i) {
      if (!seen.has(i)) return false;
    }
    return true;
  });
}

std::optional<TransactionsResponse> read_transactions(std::string_view text) {
  return whole<TransactionsResponse>(text, [](Reader& r, TransactionsResponse& out) {
    Seen seen;
    if (!r.object([&](std::string_view key) {
          if (key == "missed_tx") return seen.first(0) && text_list(r, out.missed_tx);
          if (key == "txs") {
            return seen.first(1) && r.array([&] {
              TransactionResponse t;
              if (!transaction_entry(r, t)) return false;
              out.txs.push_back(std::move(t));
              return true;
            });
          }
          return r.skip();
        }))
      return false;
    // Neither list is required, so an empty object reads as two empty lists. The fetch then
    // refuses it by its count of transactions, not as unreadable JSON.
    return true;
  });
}

std::optional<JsonRpcResponse<FeeResponse>> read_fee_estimate(std::string_view text) {
  return whole<JsonRpcResponse<FeeResponse>>(text, [](Reader& r, auto& out) {
    return rpc_envelope(r, out, fee_result);
  });
}

// Here the result is a bare JSON string, not an object, so the envelope gets the plain text
// reader. The text isn't checked as hex at this stage.
std::optional<JsonRpcResponse<std::string>> read_block_hash(std::string_view text) {
  return whole<JsonRpcResponse<std::string>>(text, [](Reader& r, auto& out) {
    return rpc_envelope(r, out, text_result);
  });
}

std::optional<JsonRpcResponse<BlockResponse>> read_block(std::string_view text) {
  return whole<JsonRpcResponse<BlockResponse>>(text, [](Reader& r, auto& out) {
    return rpc_envelope(r, out, block_result);
  });
}

// One bad answer makes the whole batch unreadable, and an empty array gives an empty list. Answers
// stay in the array's order, each with its own id, and are not matched to requests here.
std::optional<std::vector<JsonRpcResponse<BlockResponse>>> read_block_batch(
    std::string_view text) {
  using List = std::vector<JsonRpcResponse<BlockResponse>>;
  return whole<List>(text, [](Reader& r, List& out) {
    return r.array([&] {
      JsonRpcResponse<BlockResponse> one;
      if (!rpc_envelope(r, one, block_result)) return false;
      out.push_back(std::move(one));
      return true;
    });
  });
}

std::optional<GetInfoAnswer> daemon_json_get_info_visit(std::string_view text) {
  return whole<GetInfoAnswer>(text, [](Reader& r, GetInfoAnswer& out) {
    Seen seen;
    if (!r.object([&](std::string_view key) {
          if (key == "status") return seen.first(0) && r.string(out.status);
          if (key == "synchronized") return seen.first(1) && r.flag(out.synchronized);
          if (key == "untrusted") return seen.first(2) && r.flag(out.untrusted);
          if (key == "busy_syncing") return seen.first(3) && r.flag(out.busy_syncing);
          return r.skip();
        }))
      return false;
    // "untrusted" and "busy_syncing" may be absent and then stay false, which node_in_sync takes
    // as not untrusted and not busy.
    return seen.has(0) && seen.has(1);
  });
}

std::optional<TxLookupAnswer> daemon_json_get_transactions_visit(std::string_view text) {
  return whole<TxLookupAnswer>(text, [](Reader& r, TxLookupAnswer& out) {
    Seen seen;
    if (!r.object([&](std::string_view key) {
          if (key == "status") return seen.first(0) && r.string(out.status);
          if (key == "missed_tx") return seen.first(1) && text_list(r, out.missed_tx);
          if (key == "txs") {
            return seen.first(2) && r.array([&] {
              std::string h;
              if (!found_entry(r, h)) return false;
              out.txs.push_back(std::move(h));
              return true;
            });
          }
          if (key == "untrusted") return seen.first(3) && r.flag(out.untrusted);
          return r.skip();
        }))
      return false;
    // Only the status is required. With both lists absent the record is still read, and
    // transaction_known then gives nothing because the hash is in neither.
    return seen.has(0);
  });
}

std::optional<bool> node_in_sync(std::string_view text) {
  auto a = daemon_json_get_info_visit(text);
  if (!a || a->status != "OK" || a->untrusted) return std::nullopt;
  // Both fields must agree: synchronized true with busy_syncing true gives false, a definite "not
  // in sync" and not a bad answer.
  return a->synchronized && !a->busy_syncing;
}

// Each list is reduced to whether it holds the hash at all, so other hashes and repeats within one
// list don't matter.
std::optional<bool> transaction_known(std::string_view text, std::string_view hash_hex) {
  auto a = daemon_json_get_transactions_visit(text);
  if (!a || a->status != "OK" || a->untrusted) return std::nullopt;
  bool found = false, missed = false;
  for (const auto& h : a->txs) found = found || ascii_iequal(h, hash_hex);
  for (const auto& h : a->missed_tx) missed = missed || ascii_iequal(h, hash_hex);
  // Equal flags mean the hash is in both lists or in neither, which decides nothing. Past this
  // point exactly one is true, so found alone is the verdict.
  if (found == missed) return std::nullopt;
  return found;
}

}  // namespace solvenby::monero_daemon_rpc
