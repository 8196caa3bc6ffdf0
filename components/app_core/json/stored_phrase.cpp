#include "app_core/json/stored_phrase.h"

#include <charconv>
#include <map>
#include <optional>
#include <string>

namespace solvenby::json {

namespace {

constexpr std::string_view kPhraseText = "a phrase";

Status read_phrase_value(Reader& r, PhraseValue& out);

// The places of a phrase's values: an object keyed "1" to "n".
Status read_places(Reader& r, std::vector<PhraseValue>& out) {
  const std::size_t at = r.pos();
  const Form form = SOLVENBY_TRY(r.begin("a phrase's values"));
  if (form != Form::Object) return fail(r.error_at(at, "a phrase's values must be an object"));
  std::map<std::size_t, PhraseValue> places;
  std::string key;
  for (bool first = true;; first = false) {
    key.clear();
    const bool more = SOLVENBY_TRY(r.next_key(first, key));
    if (!more) break;
    std::size_t place = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), place);
    if (ec != std::errc() || end != key.data() + key.size() || place == 0 || key.front() == '0')
      return fail(r.error_at(r.key_pos(), "a phrase's value place that isn't a number from 1"));
    if (places.contains(place)) return fail(r.error_at(r.key_pos(), "a phrase's value place given twice"));
    SOLVENBY_TRY(r.colon());
    SOLVENBY_TRY(read_phrase_value(r, places[place]));
  }
  r.leave();
  if (!places.empty() && places.rbegin()->first != places.size())
    return fail(r.error_at(r.pos() - 1, "a phrase's values must be numbered 1 to " + std::to_string(places.size())));
  out.clear();
  for (auto& [place, value] : places) out.push_back(std::move(value));
  return {};
}

Status read_signed(Reader& r, std::int64_t& out) {
  const std::size_t at = r.pos();
  const std::string_view number = SOLVENBY_TRY(r.read_number());
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), out);
  if (ec != std::errc() || end != number.data() + number.size())
    return fail(r.error_at(at, "a phrase's time that isn't a whole number of seconds"));
  return {};
}

// An object value: a nested phrase ({"key", "values"}) or one of the
// typed values of phrase_shape.h.
Status read_object(Reader& r, PhraseValue& out) {
  const std::size_t at = r.pos();
  SOLVENBY_TRY(r.begin(kPhraseText));
  std::optional<std::string> key;
  std::optional<std::vector<PhraseValue>> values;
  std::optional<std::string> amount, coin, address;
  std::optional<std::int64_t> time;
  std::optional<std::uint64_t> span;
  std::size_t count = 0;
  std::string name;
  for (bool first = true;; first = false) {
    name.clear();
    const bool more = SOLVENBY_TRY(r.next_key(first, name));
    if (!more) break;
    const std::size_t key_at = r.key_pos();
    SOLVENBY_TRY(r.colon());
    const auto once = [&](bool given) -> Status {
      if (given) return fail(r.error_at(key_at, "a phrase's `" + name + "` given twice"));
      ++count;
      return {};
    };
    if (name == "key") {
      SOLVENBY_TRY(once(key.has_value()));
      SOLVENBY_TRY(read_value(r, key.emplace()));
    } else if (name == "values") {
      SOLVENBY_TRY(once(values.has_value()));
      SOLVENBY_TRY(read_places(r, values.emplace()));
    } else if (name == "amount") {
      SOLVENBY_TRY(once(amount.has_value()));
      SOLVENBY_TRY(read_value(r, amount.emplace()));
    } else if (name == "coin") {
      SOLVENBY_TRY(once(coin.has_value()));
      SOLVENBY_TRY(read_value(r, coin.emplace()));
    } else if (name == "address") {
      SOLVENBY_TRY(once(address.has_value()));
      SOLVENBY_TRY(read_value(r, address.emplace()));
    } else if (name == "time") {
      SOLVENBY_TRY(once(time.has_value()));
      SOLVENBY_TRY(read_signed(r, time.emplace()));
    } else if (name == "span") {
      SOLVENBY_TRY(once(span.has_value()));
      SOLVENBY_TRY(read_value(r, span.emplace()));
    } else {
      return fail(r.error_at(key_at, "a phrase has an unknown key `" + name + "`"));
    }
  }
  r.leave();
  const auto only = [&](std::size_t n) { return count == n; };
  if (key) {
    if (key->empty()) return fail(r.error_at(at, "a phrase's key is empty"));
    if (!only(values ? 2 : 1)) return fail(r.error_at(at, "a phrase has other keys than key and values"));
    Phrase phrase(std::move(*key), values ? std::move(*values) : std::vector<PhraseValue>{});
    out = PhraseValue::of_phrase(std::move(phrase));
    return {};
  }
  if (amount && coin && only(2)) {
    out = PhraseValue::of_amount(std::move(*amount), std::move(*coin));
    return {};
  }
  if (address && only(1)) {
    out = PhraseValue::of_address(std::move(*address));
    return {};
  }
  if (time && only(1)) {
    out = PhraseValue::of_time(*time);
    return {};
  }
  if (span && only(1)) {
    out = PhraseValue::of_span(*span);
    return {};
  }
  return fail(r.error_at(at, "a phrase's value of no known kind"));
}

Status read_phrase_value(Reader& r, PhraseValue& out) {
  const std::optional<char> c = r.peek();
  if (c == '"') {
    out = PhraseValue();
    return read_value(r, out.text);
  }
  if (c && *c >= '0' && *c <= '9') {
    out = PhraseValue::of_count(0);
    return read_value(r, out.count);
  }
  if (c == '{') return read_object(r, out);
  return fail(r.type_error("a phrase's value"));
}

}  // namespace

Status read_value(Reader& r, Phrase& out) {
  if (r.peek() != '{') return fail(r.type_error(kPhraseText));
  PhraseValue v;
  const std::size_t at = r.pos();
  SOLVENBY_TRY(read_object(r, v));
  if (v.kind != PhraseValue::Kind::phrase) return fail(r.error_at(at, "a value where a phrase was expected"));
  out = std::move(v.nested.front());
  return {};
}

}  // namespace solvenby::json
