// A phrase said in English: the catalog's English text of its key with each
// value written in English in its place, so a sentence the page has words
// for is never written a second time beside its key. Another program's
// words stay as they are. Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "contract/message.h"
#include "contract/phrase.h"

namespace solvenby::app {

// The English a phrase's value is written in where the catalog's English
// names it, as the catalog's renderer says it in English: an amount
// "1,234.5 BTC" (dollars "$12.50"), a span "about 3 minutes"; a moment
// "2027-01-03 17:02 UTC" (the page's words for it need the user's clock); a
// nested phrase its own English.
std::string value_english(const PhraseValue& v);
// The message of `phrase`: its English the catalog's text of its key with
// each value's English in its place.
contract::Message phrase_message(const Phrase& phrase);
// The page's words where the catalog has every key `phrase` names, its
// English the catalog's; without a phrase, `english` alone (another
// program's words); a phrase kept by a release whose keys this one lacks,
// or short of a value its English names, keeps `english` beside it.
contract::Message worded_message(const std::optional<Phrase>& phrase, std::string english);
// A message as the value of another phrase: its phrase where the catalog
// has every key it names, else its English as a text (another program's
// words, or a phrase kept by a release whose keys this one lacks), so the
// sentence around it never shows a key.
PhraseValue message_value(const contract::Message& message);

}  // namespace solvenby::app
