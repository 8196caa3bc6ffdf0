// The wallet's own offer on the swap board and the accepts it sent for
// other people's offers, as they travel inside the swap book.
//
// The offer's `key` is the Ed25519 seed that signs every board message of
// the offer: it is kept in a Secret (its text as stored, so a damaged one
// stays as it was), never shown, logged or compared other than in constant
// time, and its hex appears only inside the book's JSON, whose buffers
// SwapBook::serialize and its callers wipe. Reading follows the book's
// strict rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/records/swap_asset.h"
#include "common/json_reader.h"
#include "common/secret.h"
#include "contract/json_writer.h"
#include "contract/message.h"
#include "contract/phrase.h"

namespace solvenby::swaps {

enum class OfferState : std::uint8_t { paying, posted, started, withdrawn, expired };
inline constexpr std::array<std::string_view, 5> kOfferStateNames{"paying", "posted", "started", "withdrawn",
                                                "expired"};
constexpr std::span<const std::string_view> choice_names(OfferState) {
  return kOfferStateNames;
}

// What the offer's key stands for in the JSON its serialize() writes: a
// byte the writer never produces itself, which SwapBook::serialize replaces
// by the key's JSON string.
inline constexpr std::string_view kOfferKeyMark{"\0", 1};

// The problem of a paying offer whose posting fee the network refused: its
// kind, and its English followed by the network's reason; the offer then
// waits to be withdrawn. The start is part of the book's stored format, not
// a message: a book from before the problem's kind is read back by it.
inline constexpr std::string_view kFeeRefusedKind = "fee_refused";
inline constexpr std::string_view kFeeRefusedStart = "The network refused the posting fee: ";

struct OfferRecord {
  std::uint32_t counter = 0;
  Secret key;  // the stored text: 64 hex digits when sound
  bool maker_gives_slvb = false;
  Asset coin = Asset::btc;
  std::uint64_t slvb_amount = 0;
  std::uint64_t coin_amount = 0;
  std::uint32_t maker_window = 0;
  std::uint32_t taker_window = 0;
  std::uint64_t expires = 0;
  std::uint64_t created = 0;
  std::uint64_t fee = 0;
  std::string fee_txid;
  std::optional<std::uint64_t> fee_height;
  std::optional<std::uint64_t> offer_time;
  std::optional<std::string> id;
  OfferState state = OfferState::paying;
  std::optional<std::string> problem;
  // The problem's kind and its values (texts) when this wallet names it
  // (kFeeRefusedKind: the network's reason); none for a reason passed on
  // as it came. Set and cleared with the problem; written last. A book from
  // before them reads none, but for a problem in the fee refusal's English,
  // which reads as that kind with its reason.
  std::optional<std::string> problem_key;
  std::vector<std::string> problem_values;
  // Any other problem's phrase: where this wallet words it, or the phrase
  // of the refusal it passes on; none for a reason that came without one
  // (the page shows `problem`). For a refused posting fee (known by its
  // kind), the network's reason as a phrase, when it came with one. Set and
  // cleared with the problem; written last as "problem_phrase", a book from
  // before it reads none (and shows the reason's English).
  std::optional<Phrase> problem_said;

  OfferRecord() = default;
  OfferRecord(OfferRecord&&) = default;
  OfferRecord& operator=(OfferRecord&&) = default;
  OfferRecord clone() const;

  // The 32-byte seed, or nothing when the stored text is not exactly 64
  // hex digits ("damaged offer record").
  std::optional<Secret> seed() const;
  // Up (blocks a new offer): paying or posted, and `now` before expires.
  bool up(std::uint64_t now) const;
  // A problem of no kind this wallet names, as the message came: its
  // English, and its phrase where it has one. And none at all.
  void set_problem(const contract::Message& problem);
  void clear_problem();
  // The network refused the posting fee for `why`.
  void set_fee_refused(const contract::Message& why);
  // The network's reason when the problem is a refused posting fee; none
  // for any other problem or none.
  std::optional<std::string> fee_refusal() const;

  static json::Read<OfferRecord> deserialize(json::Reader& r);
  // Writes kOfferKeyMark in place of the key (see above).
  void serialize(json::Writer& w) const;
  bool operator==(const OfferRecord& o) const;
};

// The two lock windows of an offer, fixed by its direction and coin so the
// maker's lock lasts 24 hours and the taker's 11 at the chains' block
// times: (maker_window, taker_window) in blocks of the chain each side
// locks on. None for a coin other than Bitcoin or Litecoin.
struct OfferWindows {
  std::uint32_t maker = 0;
  std::uint32_t taker = 0;
  bool operator==(const OfferWindows&) const = default;
};
std::optional<OfferWindows> offer_windows(bool maker_gives_slvb, Asset coin);

struct AcceptRecord {
  std::string offer;   // the board id of the accepted offer
  std::string accept;  // the id of the accept message sent
  std::uint32_t counter = 0;
  std::uint64_t at = 0;  // Unix seconds

  static json::Read<AcceptRecord> deserialize(json::Reader& r);
  void serialize(json::Writer& w) const;
  bool operator==(const AcceptRecord&) const = default;
};

}  // namespace solvenby::swaps
