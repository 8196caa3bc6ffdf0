// What a coin asks of the notices kept above it: to record a few security
// notices (a payment that went out but couldn't be saved, one the network
// refused). The core wires it to its settings' notices.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/records/notices.h"
#include "app_core/text/said.h"
#include "contract/phrase.h"

namespace solvenby::app {

// A notice is its title and its body as phrases of the notice tables; their
// English is the catalog's words for them, made here so no coin writes a
// second sentence beside a phrase.
struct CoinNotice {
  std::string title;
  std::string body;
  std::optional<Phrase> title_phrase;
  std::optional<Phrase> body_phrase;
  // Told of a payment that did not go: kept over a lock until it is read.
  bool until_read = false;

  CoinNotice(Phrase tp, Phrase bp)
      : title(phrase_message(tp).english()),
        body(phrase_message(bp).english()),
        title_phrase(std::move(tp)),
        body_phrase(std::move(bp)) {}
};
// What is recorded comes back as the notices kept, for a caller that also
// shows them on the desktop.
using RecordCoinNotices = std::function<std::vector<Notice>(std::vector<CoinNotice>)>;

}  // namespace solvenby::app
