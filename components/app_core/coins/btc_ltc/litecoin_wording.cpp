/*
 * Rewords texts, phrases and messages that name Bitcoin so that they name Litecoin. The string
 * form does the replacing; the phrase form applies it to each text value and calls itself for
 * nested phrases, and the message form combines the two.
 */
#include "app_core/coins/btc_ltc/litecoin_wording.h"

#include "app_core/text/said.h"

namespace solvenby::app::ltc {

namespace {

// The search resumes behind each hit, so replaced text is not searched again. `from` must not be
// empty: it would match at the same place for ever.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t hit = text.find(from, at);
    if (hit == std::string::npos) break;
    out.append(text, at, hit - at);
    out.append(to);
    at = hit + from.size();
  }
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string litecoin_wording(std::string_view text) {
  std::string out(text);
  // One mention of Litecoin leaves the whole text alone, so a sentence naming both coins keeps its
  // Bitcoin.
  if (out.find("Litecoin") != std::string::npos || out.find("litecoin") != std::string::npos)
    return out;
  replace_all(out, "Bitcoin", "Litecoin");
  replace_all(out, "bitcoin", "litecoin");
  replace_all(out, " BTC", " LTC");
  replace_all(out, "sat/vB", "lit/vB");
  return out;
}

Phrase litecoin_wording(const Phrase& phrase) {
  Phrase out = phrase;
  if (out.key == "coins.names.bitcoin") out.key = "coins.names.litecoin";
  for (PhraseValue& v : out.values) {
    if (v.kind == PhraseValue::Kind::text) v.text = litecoin_wording(v.text);
    if (v.kind == PhraseValue::Kind::amount && v.coin == "BTC") v.coin = "LTC";
    for (Phrase& n : v.nested) n = litecoin_wording(n);
  }
  return out;
}

contract::Message litecoin_message(const contract::Message& said) {
  if (!said.phrase()) return contract::Message(litecoin_wording(said.english()));
  return worded_message(litecoin_wording(*said.phrase()), litecoin_wording(said.english()));
}

std::string wallet_error_text(const btc::BtcError& e) { return litecoin_wording(e.text()); }

}  // namespace solvenby::app::ltc
