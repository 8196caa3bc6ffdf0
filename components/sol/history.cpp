/*
 * Reads a server's JSON into signature entries and into one account's view of a transaction,
 * returning nothing once a field it needs breaks a rule. parse_transaction builds a single key
 * list, static keys first, then loaded writable, then loaded readonly; balance positions and
 * instruction indices both refer to that order. It locates the wallet there, takes the balance
 * difference at that position, and asks parse_instructions whether a transaction that did not fail
 * is plain. Signature pages go item by item through parse_signature_entry, then are checked for
 * order and repeats.
 */
#include "sol/history.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "common/base58.h"
#include "common/utf8.h"
#include "sol/transfer.h"

namespace solvenby::sol::history {
namespace {

using nlohmann::json;

constexpr std::string_view kSystemProgram = "11111111111111111111111111111111";
constexpr std::string_view kComputeBudget = "ComputeBudget111111111111111111111111111111";
constexpr std::string_view kMemo = "MemoSq4gqABAXKb96qnH8TysNcWxMyWCqXgDLGmfcHr";
constexpr std::string_view kMemoOther = "Memo1UhkJRfHyvLMcVucJwxXeuD728EqVDDwQDxFMNo";

// The member `name` of an object, or nullptr when the value is no object or
// has no such member.
const json* member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

bool present_and_not_null(const json& object, const char* name) {
  const json* v = member(object, name);
  return v && !v->is_null();
}

std::optional<std::uint64_t> unsigned_of(const json* v) {
  // The JSON library stores a parsed non-negative integer that fits 64 bits as unsigned. -1, 1.0
  // and larger integers get other types and are refused here, so get never converts or rounds.
  if (!v || !v->is_number_unsigned()) return std::nullopt;
  return v->get<std::uint64_t>();
}

// Absent or null: no time (true, nothing); a plausible unsigned time: that
// time; anything else: false.
bool read_block_time(const json& object, std::optional<std::uint64_t>& out) {
  out.reset();
  const json* v = member(object, "blockTime");
  if (!v || v->is_null()) return true;
  const std::optional<std::uint64_t> t = unsigned_of(v);
  if (!t || !is_plausible_block_time(*t)) return false;
  out = *t;
  return true;
}

// The text's length in characters (the reader has checked its UTF-8), at
// most `max`; longer ones are not counted through.
bool at_most_chars(const std::string& text, std::size_t max) {
  if (text.size() <= max) return true;
  // A UTF-8 character takes one to four bytes. With max 10, a text of 10 bytes must fit and one of
  // 41 cannot; only 11 to 40 bytes need counting.
  if (text.size() > 4 * max) return false;
  return utf8::count(text) <= max;
}

std::optional<std::vector<std::uint64_t>> balances(const json& meta, const char* name,
                                                   std::size_t count) {
  const json* v = member(meta, name);
  // The exact size match is what lets parse_transaction index both balance lists with a position
  // found in the key list.
  if (!v || !v->is_array() || v->size() != count) return std::nullopt;
  std::vector<std::uint64_t> out;
  out.reserve(count);
  for (const json& item : *v) {
    const std::optional<std::uint64_t> b = unsigned_of(&item);
    if (!b) return std::nullopt;
    out.push_back(*b);
  }
  return out;
}

}  // namespace

bool is_plausible_block_time(std::uint64_t seconds) {
  // Both bounds are accepted. A value in milliseconds, such as 1'700'000'000'000, lies far above
  // the upper one and is refused.
  return seconds >= 1'500'000'000ull && seconds <= 4'102'444'800ull;
}

std::optional<SolSignatureEntry> parse_signature_entry(const json& item) {
  const json* signature = member(item, "signature");
  if (!signature || !signature->is_string()) return std::nullopt;
  const std::string& text = signature->get_ref<const std::string&>();
  if (!is_signature_text(text)) return std::nullopt;
  const std::optional<std::uint64_t> slot = unsigned_of(member(item, "slot"));
  if (!slot) return std::nullopt;
  SolSignatureEntry out;
  if (!read_block_time(item, out.time)) return std::nullopt;
  out.signature = text;
  out.slot = *slot;
  out.failed = present_and_not_null(item, "err");
  return out;
}

std::optional<std::vector<SolSignatureEntry>> parse_signature_list(const json& result) {
  if (!result.is_array() || result.size() > kMaxPage) return std::nullopt;
  std::vector<SolSignatureEntry> out;
  out.reserve(result.size());
  std::set<std::string> seen;
  for (const json& item : result) {
    std::optional<SolSignatureEntry> entry = parse_signature_entry(item);
    if (!entry) return std::nullopt;
    // Equal slots are allowed, since one slot can hold several transactions: 9, 9, 7 passes, while
    // 9, 7, 8 refuses the whole page.
    if (!out.empty() && entry->slot > out.back().slot) return std::nullopt;
    if (!seen.insert(entry->signature).second) return std::nullopt;
    out.push_back(std::move(*entry));
  }
  return out;
}

// Appends in order and stops at the first bad item, leaving earlier ones in `keys`, so a caller
// that gets false must drop the list. A null pointer (member absent) adds nothing and succeeds; a
// JSON null is no array and fails.
bool append_account_keys(const json* value, std::vector<std::string>& keys) {
  if (!value) return true;
  if (!value->is_array()) return false;
  // Successive calls on one list share a single limit. The min keeps the unsigned subtraction from
  // wrapping to a huge allowance if `keys` were already over it.
  if (value->size() > kMaxAccountKeys - std::min(keys.size(), kMaxAccountKeys)) return false;
  for (const json& item : *value) {
    if (!item.is_string()) return false;
    const std::string& text = item.get_ref<const std::string&>();
    if (text.size() > kMaxKeyText) return false;  // base58 is ASCII: bytes are characters
    const std::optional<Bytes> bytes = base58::decode(text);
    if (!bytes || bytes->size() != 32) return false;
    // Base58 gives each byte string one spelling, so comparing texts compares keys. The search
    // covers keys from earlier calls too: a loaded address that repeats a static one is refused.
    if (std::find(keys.begin(), keys.end(), text) != keys.end()) return false;
    keys.push_back(text);
  }
  return true;
}

// Malformed structure gives Unusable, while a well-formed but unfamiliar instruction only rules
// out Plain. The loop therefore continues after an unfamiliar one, so that a malformed instruction
// further on is still found.
Instructions parse_instructions(const json& message, const std::vector<std::string>& keys,
                                std::size_t static_keys, std::size_t wallet_index) {
  const json* list = member(message, "instructions");
  if (!list || !list->is_array() || list->size() > kMaxInstructions) return Instructions::Unusable;
  bool all_recognised = true;
  bool touches_wallet = false;
  for (const json& instruction : *list) {
    const std::optional<std::uint64_t> program = unsigned_of(member(instruction, "programIdIndex"));
    // Programs must come from the static keys, but accounts may also be loaded ones. With 4 static
    // and 2 loaded keys, program index 4 is refused and account index 5 accepted.
    if (!program || *program >= static_keys) return Instructions::Unusable;
    const json* accounts = member(instruction, "accounts");
    if (!accounts || !accounts->is_array()) return Instructions::Unusable;
    std::vector<std::uint64_t> indices;
    // Accounts may repeat within an instruction, so the list can be longer than `keys`; the cap
    // limits only the reservation, not the entries read.
    indices.reserve(std::min<std::size_t>(accounts->size(), keys.size()));
    for (const json& a : *accounts) {
      const std::optional<std::uint64_t> index = unsigned_of(&a);
      if (!index || *index >= keys.size()) return Instructions::Unusable;
      indices.push_back(*index);
    }
    const json* data = member(instruction, "data");
    if (!data || !data->is_string()) return Instructions::Unusable;
    const std::string& data_text = data->get_ref<const std::string&>();
    if (!at_most_chars(data_text, kMaxInstructionData)) return Instructions::Unusable;

    const std::string& id = keys[*program];
    // These programs neither spoil nor earn Plain: a transaction holding nothing else touches no
    // wallet and ends NotPlain.
    if (id == kComputeBudget || id == kMemo || id == kMemoOther) continue;
    if (id != kSystemProgram) {
      all_recognised = false;
      continue;
    }
    const std::optional<Bytes> bytes = base58::decode(data_text);
    if (!bytes) return Instructions::Unusable;
    // A System Program transfer is the number 2 in four little-endian bytes, then an eight-byte
    // amount, with payer and recipient as its accounts. The amount is not read here;
    // parse_transaction takes its figures from the balances.
    const bool transfer = bytes->size() == 12 && (*bytes)[0] == 2 && (*bytes)[1] == 0 &&
                          (*bytes)[2] == 0 && (*bytes)[3] == 0 && indices.size() == 2;
    if (!transfer) {
      all_recognised = false;
      continue;
    }
    if (indices[0] == wallet_index || indices[1] == wallet_index) touches_wallet = true;
  }
  return all_recognised && touches_wallet ? Instructions::Plain : Instructions::NotPlain;
}

std::optional<SolTxSummary> parse_transaction(const json& result, const SolAddress& account) {
  const json* meta = member(result, "meta");
  if (!meta || !meta->is_object()) return std::nullopt;
  const json* transaction = member(result, "transaction");
  const json* message = transaction ? member(*transaction, "message") : nullptr;
  if (!message || !message->is_object()) return std::nullopt;

  std::vector<std::string> keys;
  const json* static_keys = member(*message, "accountKeys");
  if (!static_keys || !append_account_keys(static_keys, keys) || keys.empty()) return std::nullopt;
  // Must be taken before the loaded addresses are appended, or they would pass as possible
  // programs.
  const std::size_t static_count = keys.size();
  const json* loaded = member(*meta, "loadedAddresses");
  if (loaded && !loaded->is_null()) {
    if (!loaded->is_object()) return std::nullopt;
    if (!append_account_keys(member(*loaded, "writable"), keys)) return std::nullopt;
    if (!append_account_keys(member(*loaded, "readonly"), keys)) return std::nullopt;
  }

  const std::optional<std::vector<std::uint64_t>> pre = balances(*meta, "preBalances", keys.size());
  const std::optional<std::vector<std::uint64_t>> post =
      balances(*meta, "postBalances", keys.size());
  if (!pre || !post) return std::nullopt;
  const std::optional<std::uint64_t> fee = unsigned_of(member(*meta, "fee"));
  if (!fee) return std::nullopt;

  SolTxSummary out;
  out.fee = *fee;
  out.failed = present_and_not_null(*meta, "err");
  if (!read_block_time(result, out.time)) return std::nullopt;

  const std::string wallet = account.fmt();
  const auto found = std::find(keys.begin(), keys.end(), wallet);
  // An account the transaction does not name still gets a summary with fee, outcome and time, but
  // its amounts are not computed and the instructions are not read.
  if (found == keys.end()) return out;
  const std::size_t i = static_cast<std::size_t>(found - keys.begin());
  // Comparing first keeps the unsigned subtraction from wrapping and leaves at most one of the two
  // amounts above zero. The fee is not taken out: a payer going from 10'000 to 4'000 with a fee of
  // 5'000 has sent 6'000.
  out.sent = (*pre)[i] > (*post)[i] ? (*pre)[i] - (*post)[i] : 0;
  out.received = (*post)[i] > (*pre)[i] ? (*post)[i] - (*pre)[i] : 0;
  // Solana charges the fee to the first account key.
  out.paid_fee = i == 0;
  // A failed transaction keeps its summary even when its instructions could not be read, and is
  // never marked plain here.
  if (!out.failed) {
    const Instructions read = parse_instructions(*message, keys, static_count, i);
    if (read == Instructions::Unusable) return std::nullopt;
    out.plain = read == Instructions::Plain;
  }
  return out;
}

}  // namespace solvenby::sol::history
