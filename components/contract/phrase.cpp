/*
 * Makes, compares, writes and reads phrases and their typed values. Writing and reading mirror
 * each other: serialize calls write_value for each value, read_value calls read_phrase_value, and
 * both pairs recurse when a value is itself a phrase. The object forms take their key names from
 * the shared table kPhraseObjectKeys in both directions. Reading stops at the first error and
 * returns its reason as text.
 */
#include "contract/phrase.h"

#include <limits>
#include <string>

#include "contract/phrase_shape.h"
#include "contract/reasons.h"
#include "contract/value_reader.h"

namespace solvenby {

// Written out rather than defaulted: a value holds phrases and a phrase values,
// and clang 16 crashes on that pair of defaulted comparisons.
bool PhraseValue::operator==(const PhraseValue& o) const {
  // Each field is compared whatever the kind. That works because the of_ functions leave the
  // fields their kind doesn't use at their defaults.
  return kind == o.kind && text == o.text && coin == o.coin && count == o.count && time == o.time &&
         nested == o.nested;
}

bool Phrase::operator==(const Phrase& o) const { return key == o.key && values == o.values; }

PhraseValue PhraseValue::of_text(std::string text) {
  PhraseValue v;
  v.text = std::move(text);
  return v;
}
PhraseValue PhraseValue::of_count(std::uint64_t n) {
  PhraseValue v;
  v.kind = Kind::count;
  v.count = n;
  return v;
}
PhraseValue PhraseValue::of_phrase(Phrase phrase) {
  PhraseValue v;
  v.kind = Kind::phrase;
  // The phrase sits in a vector because a value can't directly contain a Phrase, which in turn
  // contains values. Readers look only at the front element.
  v.nested.push_back(std::move(phrase));
  return v;
}
PhraseValue PhraseValue::of_amount(std::string amount, std::string coin) {
  PhraseValue v;
  v.kind = Kind::amount;
  v.text = std::move(amount);
  v.coin = std::move(coin);
  return v;
}
PhraseValue PhraseValue::of_address(std::string address) {
  PhraseValue v;
  v.kind = Kind::address;
  v.text = std::move(address);
  return v;
}
PhraseValue PhraseValue::of_time(std::int64_t unix_seconds) {
  PhraseValue v;
  v.kind = Kind::time;
  v.time = unix_seconds;
  return v;
}
PhraseValue PhraseValue::of_span(std::uint64_t seconds) {
  PhraseValue v;
  v.kind = Kind::span;
  v.count = seconds;
  return v;
}

namespace {

using contract::PhraseObject;

// The enum's number is the index into the table, so the table's rows must stay in the order of
// PhraseObject.
std::string_view object_key(PhraseObject o) { return contract::kPhraseObjectKeys[static_cast<std::size_t>(o)].first; }
std::string_view second_key(PhraseObject o) {
  return contract::kPhraseObjectKeys[static_cast<std::size_t>(o)].second;
}

void write_value(json::Writer& w, const PhraseValue& v) {
  using K = PhraseValue::Kind;
  switch (v.kind) {
    case K::text:
      w.value(v.text);
      return;
    case K::count:
      w.value(v.count);
      return;
    case K::phrase:
      // A value of kind phrase set up by hand may have nothing nested. It is written as an empty
      // phrase, since front() on an empty vector is undefined.
      if (v.nested.empty()) {
        Phrase().serialize(w);
      } else {
        v.nested.front().serialize(w);
      }
      return;
    case K::amount:
      w.begin_object()
          .field(object_key(PhraseObject::amount), v.text)
          .field(second_key(PhraseObject::amount), v.coin)
          .end_object();
      return;
    case K::address:
      w.begin_object().field(object_key(PhraseObject::address), v.text).end_object();
      return;
    case K::time:
      w.begin_object().field(object_key(PhraseObject::time), v.time).end_object();
      return;
    case K::span:
      w.begin_object().field(object_key(PhraseObject::span), v.count).end_object();
      return;
  }
}

// An object value: exactly the keys of one kind.
Result<void, std::string> read_object(contract::JsonValue v, PhraseValue& out) {
  // The kind is recognized by its first key: the first table row whose key is present decides, and
  // later rows aren't tried.
  for (std::size_t o = 0; o < contract::kPhraseObjectKeys.size(); ++o) {
    const auto kind = static_cast<PhraseObject>(o);
    const std::optional<contract::JsonValue> first = v.find(object_key(kind));
    if (!first) continue;
    // An empty second key marks a kind with a single key. {"amount": "1.5", "coin": "BTC"} has the
    // 2 keys expected, while an address object with one extra key has 2 instead of 1 and is
    // refused.
    const std::size_t keys = second_key(kind).empty() ? 1 : 2;
    if (v.size() != keys) return ::solvenby::fail("a phrase's " + std::string(object_key(kind)) + " value has other keys");
    switch (kind) {
      case PhraseObject::amount: {
        const std::optional<contract::JsonValue> coin = v.find(second_key(kind));
        // The size check alone doesn't prove this: an amount beside some other key also counts 2.
        if (!coin) return ::solvenby::fail(contract::missing_field(second_key(kind)));
        out.kind = PhraseValue::Kind::amount;
        SOLVENBY_TRY(contract::read_value(*first, out.text));
        SOLVENBY_TRY(contract::read_value(*coin, out.coin));
        return {};
      }
      case PhraseObject::address:
        out.kind = PhraseValue::Kind::address;
        return contract::read_value(*first, out.text);
      case PhraseObject::time:
        out.kind = PhraseValue::Kind::time;
        return contract::read_value(*first, out.time);
      case PhraseObject::span:
        out.kind = PhraseValue::Kind::span;
        return contract::read_value(*first, out.count);
    }
  }
  return ::solvenby::fail("a phrase's value of no known kind");
}

Result<void, std::string> read_phrase_value(contract::JsonValue v, PhraseValue& out) {
  // Clears whatever the caller's value held, so fields of an earlier kind can't linger and upset a
  // comparison.
  out = PhraseValue();
  switch (v.kind()) {
    case contract::JsonKind::String:
      return contract::read_value(v, out.text);
    case contract::JsonKind::Integer:
      out.kind = PhraseValue::Kind::count;
      return contract::read_value(v, out.count);
    case contract::JsonKind::Object:
      // Tested before the other object forms, so the presence of "key" always means a nested
      // phrase, and read_value for a Phrase then checks the rest.
      if (v.find("key")) {
        out.kind = PhraseValue::Kind::phrase;
        // The element has to exist before front() can be handed out to be filled.
        out.nested.emplace_back();
        return contract::read_value(v, out.nested.front());
      }
      return read_object(v, out);
    default:
      return ::solvenby::fail(contract::invalid_type(v, "a phrase's value"));
  }
}

}  // namespace

void Phrase::serialize(json::Writer& w) const {
  w.begin_object().key("key").value(key).key("values").begin_object();
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Places count from 1 on the wire and from 0 in the vector: values[0] is written under "1".
    // With no values an empty "values" object is still written.
    w.key(std::to_string(i + 1));
    write_value(w, values[i]);
  }
  w.end_object().end_object();
}

namespace contract {

Result<void, std::string> read_value(JsonValue v, Phrase& out) {
  if (v.kind() != JsonKind::Object) return ::solvenby::fail(invalid_type(v, "a phrase"));
  const std::optional<JsonValue> key = v.find("key");
  if (!key) return ::solvenby::fail(missing_field("key"));
  // Filled apart from out, so a failure halfway leaves the caller's phrase untouched.
  Phrase phrase;
  // An empty key is read as it is: it is the empty phrase a request or view
  // without phrases holds, which serialize writes like any other.
  SOLVENBY_TRY(read_value(*key, phrase.key));
  // Can't wrap below zero, because "key" was found and the object therefore has at least one
  // member.
  const std::size_t others = v.size() - 1;
  const std::optional<JsonValue> values = v.find("values");
  // With "values" present exactly one other key is allowed, without it none. {"key": "a", "x": 1}
  // has one other key where none is allowed, so it fails.
  if (others != (values ? 1u : 0u)) return ::solvenby::fail("a phrase has other keys than key and values");
  if (values) {
    if (values->kind() != JsonKind::Object) return ::solvenby::fail(invalid_type(*values, "a phrase's values"));
    phrase.values.resize(values->size());
    for (std::size_t i = 0; i < values->size(); ++i) {
      // Looking up each number up to the size finds gaps and foreign names alike: for the places
      // "1" and "3" the size is 2, the lookup of "2" fails, and the reason says 1 to 2.
      const std::optional<JsonValue> value = values->find(std::to_string(i + 1));
      if (!value) return ::solvenby::fail("a phrase's values must be numbered 1 to " + std::to_string(values->size()));
      SOLVENBY_TRY(read_phrase_value(*value, phrase.values[i]));
    }
  }
  out = std::move(phrase);
  return {};
}

}  // namespace contract

}  // namespace solvenby
