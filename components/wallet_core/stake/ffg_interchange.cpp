// Reading the slashing-protection interchange document.
#include "wallet_core/stake/ffg_interchange.h"

#include <limits>

#include "common/checked_math.h"
#include "common/json_reader.h"

namespace solvenby::ffg_interchange {
namespace {

// Turns an interchange document into the finality votes of one key, refusing the whole text at the
// first fault. The recursive reader builds a tree of values, picking each value's type from its
// first character; parse_json wraps it and collapses its errors into one reason. read_votes then
// walks the tree through Value::get, which gives nullptr for a missing member and for a non-object
// alike, so a wrong shape ends in the same refusal as an absent field.
json::Status read_any(json::Reader& r, Value& out) {
  const auto next = r.peek();
  if (!next) return fail(r.error("unexpected end"));
  switch (*next) {
    case '"':
      out.kind = Value::Kind::String;
      return r.read_string(out.text);
    case 't':
    case 'f':
      out.kind = Value::Kind::Bool;
      SOLVENBY_TRY(r.read_bool());
      return {};
    case 'n': {
      out.kind = Value::Kind::Null;
      const bool null = SOLVENBY_TRY(r.take_null());
      if (!null) return fail(r.error("invalid literal"));
      return {};
    }
    case '[': {
      out.kind = Value::Kind::Array;
      SOLVENBY_TRY(r.begin_array("an array"));
      for (bool first = true;; first = false) {
        if (!SOLVENBY_TRY(r.next_element(first))) break;
        out.items.emplace_back();
        // The reference into items stays valid through the recursion, which only grows the child's
        // own vectors.
        SOLVENBY_TRY(read_any(r, out.items.back()));
      }
      r.leave();
      return {};
    }
    case '{': {
      out.kind = Value::Kind::Object;
      SOLVENBY_TRY(r.begin("an object"));
      std::string key;
      for (bool first = true;; first = false) {
        key.clear();
        if (!SOLVENBY_TRY(r.next_key(first, key))) break;
        // get() answers only for Kind::Object, so kind has to be set before this loop or repeated
        // keys would pass.
        if (out.get(key) != nullptr) return fail(r.error_at(r.key_pos(), "duplicate key"));
        SOLVENBY_TRY(r.colon());
        // Key and value slot are added together, keeping keys[i] paired with items[i].
        out.keys.push_back(key);
        out.items.emplace_back();
        SOLVENBY_TRY(read_any(r, out.items.back()));
      }
      r.leave();
      return {};
    }
    default:
      // Anything else must be a well-formed number; its value is never used.
      out.kind = Value::Kind::Number;
      return r.skip_value();
  }
}

}  // namespace

const Value* Value::get(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return &items[i];
  return nullptr;
}

Result<Value, std::string> parse_json(std::string_view text) {
  json::Reader r(text);
  Value v;
  // finish() refuses text left over after the first value.
  if (!read_any(r, v) || !r.finish()) return fail(std::string(kNotJson));
  return v;
}

Result<std::uint64_t, std::string> parse_epoch(const Value& v) {
  if (!v.is_string() || v.text.empty()) return fail(std::string(kBadEpoch));
  std::uint64_t n = 0;
  for (char c : v.text) {
    if (c < '0' || c > '9') return fail(std::string(kBadEpoch));
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so n never wraps. With n = 1844674407370955161, a last digit 5
    // gives exactly the 64-bit maximum and passes, while 6 lowers the limit to 1844674407370955160
    // and is refused.
    if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
      return fail(std::string(kBadEpoch));
    n = n * 10 + d;
  }
  return n;
}

Result<std::vector<Entry>, std::string> read_votes(std::string_view text,
                                                   std::string_view genesis_text,
                                                   std::string_view key_text,
                                                   std::uint64_t current_epoch) {
  const Value doc = SOLVENBY_TRY(parse_json(text));
  const Value* meta = doc.get("metadata");
  const Value* version = meta ? meta->get("interchange_format_version") : nullptr;
  // The version must be the string "5"; a JSON number 5 is refused. Past this check meta is known
  // to be non-null, which the next lookup relies on.
  if (!version || !version->is_string() || version->text != "5")
    return fail(std::string(kWrongVersion));
  const Value* genesis = meta->get("genesis_validators_root");
  if (!genesis || !genesis->is_string() || genesis->text != genesis_text)
    return fail(std::string(kOtherNetwork));
  const Value* data = doc.get("data");
  if (!data || data->kind != Value::Kind::Array) return fail(std::string(kNoData));

  // Saturates, so the highest epoch doesn't wrap to 0 and refuse nearly every vote.
  const std::uint64_t newest = checked::sat_add(current_epoch, 1);
  std::vector<Entry> out;
  // Kept apart from out.empty(): a key listed with no votes succeeds with an empty result.
  bool matched = false;
  for (const Value& element : data->items) {
    const Value* pubkey = element.get("pubkey");
    // Elements for other keys are skipped unchecked; several elements for this key add up.
    if (!pubkey || !pubkey->is_string() || pubkey->text != key_text) continue;
    matched = true;
    const Value* list = element.get("signed_attestations");
    if (!list || list->kind != Value::Kind::Array) return fail(std::string(kNoAttestations));
    for (const Value& item : list->items) {
      const Value* s = item.get("source_epoch");
      const Value* t = item.get("target_epoch");
      if (!s || !t) return fail(std::string(kBadEpoch));
      Entry e;
      e.source = SOLVENBY_TRY(parse_epoch(*s));
      e.target = SOLVENBY_TRY(parse_epoch(*t));
      if (e.target < e.source) return fail(std::string(kSourceAfterTarget));
      // With current_epoch 1000, target 1001 passes and 1002 is refused.
      if (e.target > newest) return fail(std::string(kFutureEpoch));
      if (const Value* root = item.get("signing_root"); root && root->is_string())
        e.signing_root = root->text;
      out.push_back(std::move(e));
    }
  }
  if (!matched) return fail(std::string(kNothingForKey));
  return out;
}

}  // namespace solvenby::ffg_interchange
