// The fee rate of a Bitcoin or Litecoin send: one cache per coin wallet
// over its chain client's estimate, which reads recent blocks and can take
// up to a minute. A fresh estimate serves for ten minutes; after a request
// that gave none, the client is not asked again within a minute; the last
// good estimate serves as a guess for six hours, with a note that says so.
//
// Rates are base units per 1,000 weight units (250 is 1 per vbyte); times
// are Unix seconds and every difference saturates at 0. The cache is a
// plain value kept in the coin wallet and changed under its slot lock; the
// client is asked with that lock let go (twin_payments.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "contract/message.h"
#include "contract/phrase.h"
#include "app_core/coins/btc_ltc/coin_profile.h"
#include "common/result.h"

namespace solvenby::app {

inline constexpr std::uint64_t kFreshFeeReuseSeconds = 600;
inline constexpr std::uint64_t kFeeRequestPauseSeconds = 59;
inline constexpr std::uint64_t kFeeGuessSeconds = 21'600;

// What the cache answers.
struct CachedFee {
  enum class Kind : std::uint8_t { fresh, guess, none };
  Kind kind = Kind::none;
  std::uint64_t rate = 0;                 // fresh, guess
  std::uint64_t age_minutes = 0;          // guess: of the last good estimate
  std::optional<std::uint64_t> fallback;  // none: a rate resting on no block
  bool operator==(const CachedFee&) const = default;
};

struct FeeEstimateCache {
  struct Estimate {
    std::uint64_t rate = 0;
    std::uint64_t at = 0;
    bool operator==(const Estimate&) const = default;
  };
  // The last request that gave no fresh estimate: a rate resting on no
  // block (fallback), or a failure.
  struct Request {
    bool failed = false;
    std::uint64_t rate = 0;  // the fallback's
    std::uint64_t at = 0;
    // The client is asked again only after the pause; a request answered
    // while the client had no peer (reconnecting) takes none, so the next
    // send asks as soon as the node is back.
    bool pauses = true;
    bool operator==(const Request&) const = default;
  };

  std::optional<Estimate> fresh_estimate;
  std::optional<Estimate> last_good_estimate;
  std::optional<Request> last_estimate_request;
  std::uint64_t fresh_reuse_secs = kFreshFeeReuseSeconds;

  // The answer when the client need not be asked at `now`; none when it
  // must be.
  std::optional<CachedFee> without_asking(std::uint64_t now) const;
  // What is known at `now` with the client never asked: the answer
  // without_asking gives, or else the guess or none it would give after a
  // request that brought nothing new.
  CachedFee known_at(std::uint64_t now) const;
  // Keeps what the client answered at `now` (a rate with the number of
  // recent blocks it rests on, or an error, whose text is dropped) and
  // gives the answer; `reconnecting`: the client had no peer to ask, and a
  // request that brought no fresh estimate starts no pause.
  CachedFee after_asking(std::uint64_t now,
                         const MessageOr<std::pair<std::uint64_t, std::uint32_t>>& got,
                         bool reconnecting = false);

 private:
  CachedFee guess_or_none(std::uint64_t now) const;
};

// The rate of a send with its note, if any.
struct SendFeeRate {
  std::uint64_t rate = 0;
  std::optional<std::string> note;  // page_phrase in the catalog's English
  std::optional<Phrase> note_phrase{};  // the note, for the dialogs to word
  std::optional<Phrase> page_phrase{};  // the note in the page's words
  bool operator==(const SendFeeRate&) const = default;
};

// What a send's refusal with no rate known says beside it: why no recent
// blocks could be read, and where the user can set the fee.
struct FeeRefusalFacts {
  bool reconnecting = false;  // the client has no peer: it is reconnecting
  bool advanced = false;      // Advanced mode is on, so the fee box shows
};

// A cached answer as the rate and note of a send of `coin`: a fresh rate
// as it is, a guess with its note, none as the can't-estimate text (a
// fallback rate is not used for a send), which says what the client is
// doing and advises the fee box, or Advanced mode while it is off.
MessageOr<SendFeeRate> send_fee_rate_of(TwinCoin coin, const CachedFee& cached, FeeRefusalFacts facts = {});
// The age of a guess for the dialogs: "a minute", "{m} minutes" up to 89,
// then whole hours rounded ("age.a_minute", "age.minutes", "age.hours").
Phrase fee_guess_age_phrase(std::uint64_t minutes);
// The same age in the page's words.
Phrase fee_guess_age_page_phrase(std::uint64_t minutes);

}  // namespace solvenby::app
