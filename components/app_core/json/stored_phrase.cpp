#include "app_core/json/stored_phrase.h"

#include <string>
#include <string_view>

#include "contract/json_document.h"
#include "contract/json_writer.h"

namespace solvenby::json {

namespace {

constexpr std::string_view kValueText = "a phrase";

// The next value, whatever its shape, written again compact: the record
// reader keeps no text to hand over, and the contract reads the copy.
// Nesting takes the record reader's budget as any record does.
Status copy_value(Reader& r, Writer& w) {
  const std::optional<char> c = r.peek();
  if (c == '{' || c == '[') {
    const Form form = SOLVENBY_TRY(r.begin(kValueText));
    if (form == Form::Object) {
      w.begin_object();
      std::string key;
      for (bool first = true;; first = false) {
        key.clear();
        const bool more = SOLVENBY_TRY(r.next_key(first, key));
        if (!more) break;
        SOLVENBY_TRY(r.colon());
        w.key(key);
        SOLVENBY_TRY(copy_value(r, w));
      }
      w.end_object();
    } else {
      w.begin_array();
      for (bool first = true;; first = false) {
        const bool more = SOLVENBY_TRY(r.next_element(first));
        if (!more) break;
        SOLVENBY_TRY(copy_value(r, w));
      }
      w.end_array();
    }
    r.leave();
    return {};
  }
  if (c == '"') {
    std::string text;
    SOLVENBY_TRY(r.read_string(text));
    w.string(text);
    return {};
  }
  if (c == 't' || c == 'f') {
    w.boolean(SOLVENBY_TRY(r.read_bool()));
    return {};
  }
  if (c == 'n') {
    SOLVENBY_TRY(r.take_null());
    w.null();
    return {};
  }
  w.raw(SOLVENBY_TRY(r.read_number()));
  return {};
}

// The phrase `text` holds, or none.
std::optional<Phrase> phrase_of(std::string_view text) {
  auto doc = contract::JsonDocument::parse(text);
  if (!doc) return std::nullopt;
  Phrase phrase;
  if (!contract::read_value(doc->root(), phrase) || phrase.key.empty()) return std::nullopt;
  return phrase;
}

}  // namespace

Status read_value(Reader& r, std::optional<Phrase>& out) {
  out.reset();
  const bool null = SOLVENBY_TRY(r.take_null());
  if (null) return {};
  Writer w(Layout::Compact);
  SOLVENBY_TRY(copy_value(r, w));
  auto text = std::move(w).finish();
  if (text) out = phrase_of(*text);
  return {};
}

}  // namespace solvenby::json
