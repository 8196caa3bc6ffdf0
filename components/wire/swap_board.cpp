/*
 * Encodes, decodes and checks swap-board messages. A received message enters through
 * verify_message, which decodes the bytes into typed fields, applies the room, time and number
 * rules, and last rebuilds the signed bytes from those fields to check the signature. BodyWriter
 * and the decoders must therefore mirror each other field by field, since a value that is written
 * back differently from how it arrived fails its signature. Nothing here keeps state between
 * calls.
 */
#include "wire/swap_board.h"

#include "common/hashes.h"
#include "wire/room_posts.h"
#include "wire/signed_record.h"

namespace solvenby {

namespace {

constexpr signed_record::Kind kBoard{"SLVB/swap-board/v1", "SLVB/swap-board-id/v1",
                                     "swap-board message version"};
constexpr std::string_view kRoomTag = "SLVB/swap-room/v1";
constexpr std::string_view kFeeTag = "SLVB/swap-offer-fee/v1";
// A changed tag changes every signature, id or room hash made with it. These sizes catch a slip
// that alters a tag's length, not one that swaps a letter.
static_assert(kBoard.sign_tag.size() == 18 && kBoard.id_tag.size() == 21 && kRoomTag.size() == 17 &&
              kFeeTag.size() == 22);

// The room of each kind, indexed by kind byte - 1.
constexpr std::uint8_t kRoomOfKind[6] = {0, 0, 0, 1, 2, 0};

using room::network_byte;

// Writes the array's bytes without a length before them, so a compressed key takes exactly 33
// bytes.
template <std::size_t N>
void put(codec::Writer& w, const std::array<std::uint8_t, N>& a) {
  codec::write_raw(w, a);
}

// std::visit picks the overload for the alternative the body holds, and an alternative without one
// doesn't compile. The order of the writes is the wire format. An offer adds up to
// 1+1+8+8+33+32+4+4+8+32+8 = 139 bytes.
struct BodyWriter {
  codec::Writer& w;
  void operator()(const SwapBoardMessage::Offer& o) const {
    codec::write_u8(w, o.maker_gives_slvb ? 1 : 0);
    codec::write_u8(w, static_cast<std::uint8_t>(o.coin));
    codec::write_u64(w, o.slvb_amount);
    codec::write_u64(w, o.coin_amount);
    put(w, o.maker_key);
    o.secret_hash.encode(w);
    codec::write_u32(w, o.maker_window);
    codec::write_u32(w, o.taker_window);
    codec::write_u64(w, o.expires);
    o.fee_txid.encode(w);
    codec::write_u64(w, o.fee_height);
  }
  void operator()(const SwapBoardMessage::Withdraw& m) const { m.offer_id.encode(w); }
  void operator()(const SwapBoardMessage::Confirm& m) const {
    m.offer_id.encode(w);
    m.accept_id.encode(w);
  }
  void operator()(const SwapBoardMessage::Accept& m) const {
    m.offer_id.encode(w);
    put(w, m.taker_key);
    codec::write_u32(w, m.maker_window);
    codec::write_u32(w, m.taker_window);
  }
  void operator()(const SwapBoardMessage::OfferNotice& m) const { m.offer_id.encode(w); }
  void operator()(const SwapBoardMessage::FeeSetting& m) const { codec::write_u64(w, m.fee); }
};

Decoded<SwapBoardMessage::Offer> decode_offer(codec::Reader& r) {
  SwapBoardMessage::Offer o;
  std::uint8_t dir = SOLVENBY_TRY(codec::read_u8(r));
  // Only 0 and 1 pass. A 2 read as a bool would be written back as 0 or 1, so the rebuilt signed
  // bytes would no longer match what was signed.
  if (dir > 1) return fail(DecodeError::invalid("offer direction"));
  o.maker_gives_slvb = dir == 1;
  std::uint8_t coin = SOLVENBY_TRY(codec::read_u8(r));
  // Checked before the cast, so that the coin is one of the named values; block_secs would count
  // anything else as 600 seconds a block.
  if (coin != 1 && coin != 2) return fail(DecodeError::invalid("offer coin"));
  o.coin = static_cast<SwapCoin>(coin);
  o.slvb_amount = SOLVENBY_TRY(codec::read_u64(r));
  o.coin_amount = SOLVENBY_TRY(codec::read_u64(r));
  o.maker_key = SOLVENBY_TRY(codec::read_array<33>(r));
  o.secret_hash = SOLVENBY_TRY(Hash256::decode(r));
  o.maker_window = SOLVENBY_TRY(codec::read_u32(r));
  o.taker_window = SOLVENBY_TRY(codec::read_u32(r));
  o.expires = SOLVENBY_TRY(codec::read_u64(r));
  o.fee_txid = SOLVENBY_TRY(Hash256::decode(r));
  o.fee_height = SOLVENBY_TRY(codec::read_u64(r));
  return o;
}

// A body carries no length, so the kind alone decides how many bytes are read: 64 for a
// confirmation, 32+33+4+4 = 73 for an accept, 8 for a fee setting.
Decoded<SwapBoardMessage::Body> decode_body(std::uint8_t kind, codec::Reader& r) {
  using M = SwapBoardMessage;
  switch (kind) {
    case 1:
      return SOLVENBY_TRY(decode_offer(r));
    case 2:
      return M::Withdraw{SOLVENBY_TRY(Hash256::decode(r))};
    case 3: {
      M::Confirm c;
      c.offer_id = SOLVENBY_TRY(Hash256::decode(r));
      c.accept_id = SOLVENBY_TRY(Hash256::decode(r));
      return c;
    }
    case 4: {
      M::Accept a;
      a.offer_id = SOLVENBY_TRY(Hash256::decode(r));
      a.taker_key = SOLVENBY_TRY(codec::read_array<33>(r));
      a.maker_window = SOLVENBY_TRY(codec::read_u32(r));
      a.taker_window = SOLVENBY_TRY(codec::read_u32(r));
      return a;
    }
    case 5:
      return M::OfferNotice{SOLVENBY_TRY(Hash256::decode(r))};
    case 6:
      return M::FeeSetting{SOLVENBY_TRY(codec::read_u64(r))};
  }
  return fail(DecodeError::invalid("swap-board message kind"));
}

}  // namespace

std::uint64_t block_secs(SwapCoin coin) {
  return coin == SwapCoin::Litecoin ? 150 : 600;
}

std::string SwapBoardError::message() const {
  switch (kind) {
    case Kind::TooLarge:
      return "the message is too large";
    case Kind::Malformed:
      return "the message is malformed: " + decode.message();
    case Kind::WrongNetwork:
      return "the message is for another network";
    case Kind::WrongRoom:
      return "that kind of message doesn't belong in this room";
    case Kind::TeamOnly:
      return "only the Solvenby team sets the posting fee";
    case Kind::FromFuture:
      return "the message is dated in the future";
    case Kind::TooOld:
      return "the message is too old";
    case Kind::BadAmounts:
      return "an offer must say what it swaps: amounts above zero and not too large";
    case Kind::TooLong:
      return "an offer can be open for at most a week";
    case Kind::BadLockTimes:
      return "the offer's lock times don't work";
    case Kind::FeeOutOfRange:
      return "that posting fee is out of range";
    case Kind::BadSignature:
      return "the signature doesn't hold";
  }
  return "the message is malformed: ";
}

std::uint8_t SwapBoardMessage::room() const {
  // An accept has index 3 and so gives room 1. A new alternative in Body needs its own entry in
  // the table, or the index runs past the end.
  return kRoomOfKind[body.index()];
}

Bytes SwapBoardMessage::signing_bytes(const Hash256& poster_key) const {
  // The reserve is for the largest body: 11 bytes of version, network, kind and time, 139 of offer
  // and 32 of key make 182. With the 64-byte signature an offer is 246 bytes, within the 512
  // allowed.
  return signed_record::signed_bytes(network, poster_key, 11 + 139 + 32, [&](codec::Writer& w) {
    codec::write_u8(w, kind_byte());
    codec::write_u64(w, time);
    std::visit(BodyWriter{w}, body);
  });
}

const signed_record::Kind& SwapBoardMessage::record_kind() {
  return kBoard;
}

// Compares keys only, and is false when the network has no team key. The poster is merely a claim
// until verify_signature has held.
bool SwapBoardMessage::is_team_message() const {
  auto key = room::team_key(network);
  return key && *key == poster;
}

// Neither checks the signature nor looks for bytes after the seal; verify_message does the first
// itself and leaves the second to decode_whole.
Decoded<SwapBoardMessage> SwapBoardMessage::decode(codec::Reader& r) {
  SwapBoardMessage m;
  m.network = SOLVENBY_TRY(signed_record::read_header(r, kBoard));
  std::uint8_t kind = SOLVENBY_TRY(codec::read_u8(r));
  // Refused before the time is read, so a wrong kind is reported as such even when the input ends
  // right after it.
  if (kind < 1 || kind > 6) return fail(DecodeError::invalid("swap-board message kind"));
  m.time = SOLVENBY_TRY(codec::read_u64(r));
  m.body = SOLVENBY_TRY(decode_body(kind, r));
  signed_record::Seal seal = SOLVENBY_TRY(signed_record::read_seal(r));
  m.poster = seal.signer;
  m.signature = seal.signature;
  return m;
}

namespace swap_board {

Hash256 room_id(Network n, std::uint8_t room) {
  return room::room_hash(kRoomTag, network_byte(n), static_cast<std::uint8_t>(room + 1));
}

// A hash can't be turned back into its room, so each room's id is computed and compared. The
// network is hashed in too, so an id from another network finds nothing.
std::optional<std::uint8_t> kind_of_room(Network n, const Hash256& id) {
  for (std::uint8_t room = 0; room < kSwapBoardRooms; ++room)
    if (room_id(n, room) == id) return room;
  return std::nullopt;
}

RelayRef public_room_ref(Network n, std::uint8_t room) {
  return RelayRef{room_id(n, room), {}};
}

Hash256 offer_fee_id(Network n, const Hash256& key) {
  const std::uint8_t net = network_byte(n);
  hashes::Sha256 h;
  h.update(kFeeTag).update(ByteView(&net, 1)).update(key.bytes);
  return h.finish();
}

std::optional<SwapBoardError> check_offer(const SwapBoardMessage::Offer& o, std::uint64_t time) {
  using K = SwapBoardError::Kind;
  const auto amount_ok = [](std::uint64_t a) { return a >= 1 && a <= kMaxSwapAmount; };
  if (!amount_ok(o.slvb_amount) || !amount_ok(o.coin_amount))
    return SwapBoardError::of(K::BadAmounts);
  // The end must lie strictly after the message's time and at most a week later, both ends
  // included: time 1,000 admits 1,001 to 605,800.
  if (o.expires <= time || o.expires - time > kMaxOfferOpenSecs)
    return SwapBoardError::of(K::TooLong);
  // u32 windows times at most 600 seconds, doubled, stay far inside 64 bits,
  // so a huge window is refused instead of wrapping to a small time.
  const std::uint64_t maker_block = o.maker_gives_slvb ? kSlvbBlockSecs : block_secs(o.coin);
  const std::uint64_t taker_block = o.maker_gives_slvb ? block_secs(o.coin) : kSlvbBlockSecs;
  const std::uint64_t maker_secs = std::uint64_t{o.maker_window} * maker_block;
  const std::uint64_t taker_twice = 2 * std::uint64_t{o.taker_window} * taker_block;
  // The taker's lock may last at most half as long as the maker's. If the maker gives SLVB for
  // Bitcoin with a window of 1,440, that is 86,400 seconds; a taker window of 72 doubles to 86,400
  // and passes, while 73 gives 87,600 and is refused.
  if (maker_secs < kMinMakerLockSecs || maker_secs > kMaxMakerLockSecs || o.taker_window == 0 ||
      taker_twice > maker_secs)
    return SwapBoardError::of(K::BadLockTimes);
  return std::nullopt;
}

Result<SwapBoardMessage, SwapBoardError> verify_message(ByteView bytes, Network network,
                                                        std::uint8_t room, std::uint64_t now,
                                                        std::optional<std::uint64_t> min_time) {
  using K = SwapBoardError::Kind;
  if (bytes.size() > kMaxSwapBoardMessageBytes) return fail(SwapBoardError::of(K::TooLarge));
  auto decoded =
      codec::decode_whole(bytes, [](codec::Reader& r) { return SwapBoardMessage::decode(r); });
  if (!decoded) return fail(SwapBoardError::malformed(decoded.error()));
  SwapBoardMessage& m = *decoded;
  if (m.network != network) return fail(SwapBoardError::of(K::WrongNetwork));
  if (m.room() != room) return fail(SwapBoardError::of(K::WrongRoom));
  if (m.time > room::latest_time(now)) return fail(SwapBoardError::of(K::FromFuture));
  if (min_time && m.time < *min_time) return fail(SwapBoardError::of(K::TooOld));
  if (const auto* offer = std::get_if<SwapBoardMessage::Offer>(&m.body)) {
    // Measured from the message's own time, not from now, so an offer that has expired since it
    // was signed still passes here.
    if (auto e = check_offer(*offer, m.time)) return fail(*e);
  } else if (const auto* fee = std::get_if<SwapBoardMessage::FeeSetting>(&m.body)) {
    if (fee->fee > kMaxPostingFee) return fail(SwapBoardError::of(K::FeeOutOfRange));
    if (!m.is_team_message()) return fail(SwapBoardError::of(K::TeamOnly));
  }
  // Comes last because it costs the most; until it holds, every field tested above is only claimed
  // by the sender.
  if (!m.verify_signature()) return fail(SwapBoardError::of(K::BadSignature));
  return std::move(*decoded);
}

}  // namespace swap_board
}  // namespace solvenby
