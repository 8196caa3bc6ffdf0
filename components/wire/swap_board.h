// The swap board: signed messages through which wallets find each other for
// swaps between SLVB and Bitcoin or Litecoin, filed at the relays under three
// public rooms per network.
//
// Room 0 carries offers, withdrawals, confirmations and the posting-fee
// setting (team key only); room 1 accepts; room 2 notices about listed
// offers. verify_message is the one check every received message must pass,
// at the relay before storing and in the wallet when reading the board.
// Posting uses the stamp rule of room::required_stamp_bits.
//
// Everything here is a pure function of its arguments and thread-safe.
// Errors are values; no function throws.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "common/codec.h"
#include "common/hash256.h"
#include "consensus/base/network_params.h"
#include "wire/ed25519.h"
#include "wire/relay_records.h"
#include "wire/signed_record.h"

namespace solvenby {

inline constexpr std::size_t kMaxSwapBoardMessageBytes = 512;
inline constexpr std::uint8_t kSwapBoardRooms = 3;
inline constexpr std::uint64_t kMaxSwapAmount = (std::uint64_t{1} << 48) - 1;
inline constexpr std::uint64_t kMaxOfferOpenSecs = 604'800;
inline constexpr std::uint64_t kMinMakerLockSecs = 3'600;
inline constexpr std::uint64_t kMaxMakerLockSecs = 259'200;
inline constexpr std::uint64_t kMaxPostingFee = 100'000'000;

enum class SwapCoin : std::uint8_t {
  Bitcoin = 1,
  Litecoin = 2,
};

// Seconds per block used to turn lock windows into time.
inline constexpr std::uint64_t kSlvbBlockSecs = 60;
std::uint64_t block_secs(SwapCoin coin);  // 600 Bitcoin, 150 Litecoin

using CompressedKey = std::array<std::uint8_t, 33>;  // secp256k1, not checked here

struct SwapBoardError {
  enum class Kind : std::uint8_t {
    TooLarge = 0,
    Malformed = 1,  // carries decode
    WrongNetwork = 2,
    WrongRoom = 3,
    TeamOnly = 4,
    FromFuture = 5,
    TooOld = 6,
    BadAmounts = 7,
    TooLong = 8,
    BadLockTimes = 9,
    FeeOutOfRange = 10,
    BadSignature = 11,
  };
  Kind kind = Kind::TooLarge;
  DecodeError decode{};  // Malformed only

  static SwapBoardError of(Kind k) { return {k, {}}; }
  static SwapBoardError malformed(DecodeError e) { return {Kind::Malformed, e}; }
  // The fixed display text ("the message is too large", ...).
  std::string message() const;
  bool operator==(const SwapBoardError&) const = default;
};

// The bodies of the six kinds, also named SwapBoardMessage::Offer and so on.

// Kind byte 1, room 0: 139 bytes of body.
struct SwapOffer {
  bool maker_gives_slvb = true;  // the maker locks SLVB first and gets the coin
  SwapCoin coin = SwapCoin::Bitcoin;
  std::uint64_t slvb_amount = 0;
  std::uint64_t coin_amount = 0;
  CompressedKey maker_key{};
  Hash256 secret_hash;
  std::uint32_t maker_window = 0;  // blocks of the chain the maker locks on
  std::uint32_t taker_window = 0;  // blocks of the other chain
  std::uint64_t expires = 0;
  Hash256 fee_txid;
  std::uint64_t fee_height = 0;
  bool operator==(const SwapOffer&) const = default;
};
// Kind byte 2, room 0.
struct SwapWithdraw {
  Hash256 offer_id;
  bool operator==(const SwapWithdraw&) const = default;
};
// Kind byte 3, room 0: the maker takes one accept.
struct SwapConfirm {
  Hash256 offer_id;
  Hash256 accept_id;
  bool operator==(const SwapConfirm&) const = default;
};
// Kind byte 4, room 1: the windows repeat the offer's.
struct SwapAccept {
  Hash256 offer_id;
  CompressedKey taker_key{};
  std::uint32_t maker_window = 0;
  std::uint32_t taker_window = 0;
  bool operator==(const SwapAccept&) const = default;
};
// Kind byte 5, room 2: sent by the maker of a listed offer.
struct SwapOfferNotice {
  Hash256 offer_id;
  bool operator==(const SwapOfferNotice&) const = default;
};
// Kind byte 6, room 0: team key only.
struct SwapFeeSetting {
  std::uint64_t fee = 0;  // SLVB base units
  bool operator==(const SwapFeeSetting&) const = default;
};

struct SwapBoardMessage : signed_record::Signed<SwapBoardMessage> {
  using Offer = SwapOffer;
  using Withdraw = SwapWithdraw;
  using Confirm = SwapConfirm;
  using Accept = SwapAccept;
  using OfferNotice = SwapOfferNotice;
  using FeeSetting = SwapFeeSetting;
  // The alternative's index + 1 is the kind byte.
  using Body = std::variant<Offer, Withdraw, Confirm, Accept, OfferNotice, FeeSetting>;

  Network network = Network::mainnet;
  std::uint64_t time = 0;
  Body body;
  Hash256 poster;  // Ed25519 public key
  Ed25519Signature signature{};

  std::uint8_t kind_byte() const { return static_cast<std::uint8_t>(body.index() + 1); }
  // The room the message's kind belongs to.
  std::uint8_t room() const;

  // Signed by `poster` (sign, verify_signature, id and encode come from
  // Signed): the id is SHA-256 of "SLVB/swap-board-id/v1" then the signing
  // bytes.
  static constexpr Hash256 SwapBoardMessage::*kSigner = &SwapBoardMessage::poster;
  static const signed_record::Kind& record_kind();
  // Fields 1 to 6 of the encoding, with `poster_key` in place of the poster.
  Bytes signing_bytes(const Hash256& poster_key) const;
  // The poster is the team key of the message's own network (never mainnet).
  bool is_team_message() const;

  // Faults are invalid-value errors naming the field: "swap-board message
  // version", "network", "swap-board message kind", "offer direction",
  // "offer coin".
  static Decoded<SwapBoardMessage> decode(codec::Reader& r);

  bool operator==(const SwapBoardMessage&) const = default;
};

namespace swap_board {

// SHA-256 of "SLVB/swap-room/v1", network + 1, room + 1.
Hash256 room_id(Network n, std::uint8_t room);
// The first of rooms 0, 1, 2 of the network whose id is `id`; nothing else.
std::optional<std::uint8_t> kind_of_room(Network n, const Hash256& id);
RelayRef public_room_ref(Network n, std::uint8_t room);
// SHA-256 of "SLVB/swap-offer-fee/v1", network + 1, the poster key: marks a
// posting-fee payment made for that key.
Hash256 offer_fee_id(Network n, const Hash256& key);

// The rules of an offer's numbers alone: BadAmounts, TooLong or
// BadLockTimes (in that order), or nothing when they hold. `time` is the
// message's time. Lock windows are turned into seconds in 64 bits.
std::optional<SwapBoardError> check_offer(const SwapOffer& offer, std::uint64_t time);

// The checks of a received message, in order: size, decoding (whole input),
// network, the kind's room, time against now + 3,600 seconds and against
// `min_time`, the offer or fee rules, and last the signature. `room` is the
// room it arrived in.
Result<SwapBoardMessage, SwapBoardError> verify_message(ByteView bytes, Network network,
                                                        std::uint8_t room, std::uint64_t now,
                                                        std::optional<std::uint64_t> min_time);

}  // namespace swap_board
}  // namespace solvenby
