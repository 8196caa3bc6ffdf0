// Refusals with their phrase: a command's failure travels through the app
// core as its English sentence (what the logs, the tests and every caller
// that passes it on read), and the page words it from its own tables by
// the phrase made where the sentence was composed.
//
// refusal(english, phrase) is how a refusal is composed: it keeps the phrase
// beside the sentence and returns the sentence, for the Result it fails
// with. A reply that fails with exactly that sentence later carries the
// phrase (the reply looks it up as it is sent); a sentence changed on its
// way (a caller adding its own words in front) finds none and goes as
// English. One sentence always means one phrase, since the sentence is
// made from the phrase's values.
//
// The book keeps the phrases of the last kRefusalBook distinct sentences
// (a refusal is answered within its own command, long before so many others
// are composed), and for good the fixed refusals a component keeps at its
// start (keep_refusals: the sentences it shares among many callers, each
// of which may fail with it); safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "contract/message.h"
#include "contract/phrase.h"

namespace solvenby::contract {

inline constexpr std::size_t kRefusalBook = 512;

// Keeps `phrase` as the words of `english` and returns `english`.
std::string refusal(std::string english, Phrase phrase);

// A message's English, its phrase kept as above when it has one: for a
// caller that still passes sentences on.
std::string refusal(const Message& message);

// A refusal that is always the same sentence: its phrase's key (a phrase
// without values) and its English.
using FixedRefusal = FixedMessage;
// Keeps the fixed refusal's phrase and returns its English.
std::string refusal(const FixedRefusal& fixed);

// Keeps the phrases of `fixed` for as long as the program runs, so that a
// failure with one of these sentences carries its phrase wherever it was
// made. Keeping a sentence again (a second core) changes nothing.
void keep_refusals(std::span<const FixedRefusal> fixed);
// The same for a sentence of a fixed set whose phrase has values (one made
// for each value the set can hold).
void keep_refusal(std::string english, Phrase phrase);

// The phrase kept for exactly this sentence, or none.
std::optional<Phrase> refusal_phrase(std::string_view english);

}  // namespace solvenby::contract
