// What the swap list and a swap's page show of one record: its sides and
// amounts, its state and status words, and for an open swap how long the
// app must keep running for it. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_core/swaps/swap_book.h"
#include "app_core/swaps/swap_legs.h"
#include "consensus/base/network_params.h"
#include "contract/phrase.h"

namespace solvenby::swaps {

struct SwapView {
  std::uint32_t counter = 0;
  std::string role;  // "maker" or "taker"
  std::string give;
  std::string give_amount;
  std::string get;
  std::string get_amount;
  std::string state;  // "open" or the outcome's text
  // The English of status_phrase and deadline_phrase as the catalog says
  // them (status: a recorded problem's own words where it has no phrase).
  std::string status;
  std::optional<std::string> deadline;
  std::optional<std::uint64_t> act_by;
  bool restored = false;
  std::optional<std::string> problem;
  std::uint64_t created = 0;
  // The other side's lock was seen on its chain as agreed, now or at an
  // earlier pass.
  bool they_locked = false;
  // This wallet's own lock and the claims and refunds it sent, by id, so
  // their payments can be named as the swap's.
  std::optional<std::string> lock_txid;
  std::vector<std::string> claim_txids;
  std::vector<std::string> refund_txids;
  // An ended swap's arrival: what really reached this wallet (of `get` for a
  // swap done, of `give` for a refund) and the network fee its claim or
  // refund took from the locked amount; none for other endings, open
  // swaps, and an ending whose arrival the record doesn't know.
  std::optional<std::string> received;
  std::optional<std::string> network_fee;
  // The status in the page's swap texts; none when the status is a
  // recorded problem's own words.
  std::optional<Phrase> status_phrase;
  // The problem in the page's texts; none when it is a reason passed on as
  // it came (the page shows `problem`) or there is none.
  std::optional<Phrase> problem_phrase;
  // The deadline in the page's texts: until act_by on the user's clock and
  // the time left, or acting now; none without act_by.
  std::optional<Phrase> deadline_phrase;
  bool operator==(const SwapView&) const = default;
};

// The status words of an open record at a reading of its locks: those of
// the step still settling when the reading already shows an ending (the
// claim for a swap done, the refund for one refunded, else as unread),
// otherwise describe_swap's. The phrase is none where the words are a
// recorded problem's own.
struct StatusWords {
  std::string text;
  std::optional<Phrase> phrase;
};
StatusWords open_status_words(Network network, const SwapRecord& record, const SwapStatus& status,
                              std::uint64_t now);

// The view of `record` at `now`; `status` is the observation of an open
// record, none when it couldn't be made (its problem is shown, else
// "Checking…"). The state is the record's: an open record whose
// observation already reads an ending stays "open", its words those of
// the step still settling (the claim for a swap done, the refund for one
// refunded, else as unobserved), never the ending's. Whether they locked
// is the record's memory of it, or what the observation shows. An open record whose locks
// weren't read since the book was loaded, with no observation or one that
// misses a lock its last reading saw (and isn't itself checking), says it
// is checking, with when the locks were last read and that reading's
// words in its phrase, never the step the swap has passed.
SwapView swap_view_of(Network network, const SwapRecord& record, const SwapStatus* status,
                      std::uint64_t now);

}  // namespace solvenby::swaps
