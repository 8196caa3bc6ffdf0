/*
 * Turns peer messages into payload bytes and back, and wraps payloads in the frame that carries
 * them. Outgoing, encode_frame() gets the payload from an encode overload and the name from
 * command_of(), then fills in length and checksum. Incoming, parse_frame_header() splits the
 * header and decode_payload() picks a reader by command name. Counts and lengths read from a peer
 * are bounded before memory is set aside for them, and a known command must use up its whole
 * payload. A new message type needs a name, an encode overload and a branch in decode_known().
 */
#include "btc_sync/p2p/messages.h"

#include <algorithm>

#include "btc/primitives/transaction.h"
#include "common/hashes.h"

namespace solvenby::p2p {

namespace {

namespace cs = btc::compact_size;

// Declared without a body, so a message type that has no name below cannot be built into
// command_of().
template <class T>
constexpr const char* name_of();
#define SLVB_COMMAND(T, text)          \
  template <>                          \
  constexpr const char* name_of<T>() { \
    return text;                       \
  }
SLVB_COMMAND(Version, "version")
SLVB_COMMAND(Verack, "verack")
SLVB_COMMAND(Ping, "ping")
SLVB_COMMAND(Pong, "pong")
SLVB_COMMAND(GetHeaders, "getheaders")
SLVB_COMMAND(Headers, "headers")
SLVB_COMMAND(GetCFHeaders, "getcfheaders")
SLVB_COMMAND(CFHeaders, "cfheaders")
SLVB_COMMAND(GetCFilters, "getcfilters")
SLVB_COMMAND(CFilter, "cfilter")
SLVB_COMMAND(Inv, "inv")
SLVB_COMMAND(GetData, "getdata")
SLVB_COMMAND(NotFound, "notfound")
SLVB_COMMAND(BlockMessage, "block")
SLVB_COMMAND(FeeFilter, "feefilter")
SLVB_COMMAND(TxMessage, "tx")
#undef SLVB_COMMAND

void put_hash(codec::Writer& w, const Hash256& h) {
  w.put(h.bytes);
}

// The port goes high byte first, unlike the little-endian integers around it: 8333 is 0x208d and
// is written as 0x20, 0x8d.
void put_address(codec::Writer& w, const NetAddress& a) {
  codec::write_u64(w, a.services);
  w.put(a.ip);
  w.put_byte(static_cast<std::uint8_t>(a.port >> 8));
  w.put_byte(static_cast<std::uint8_t>(a.port));
}

Decoded<NetAddress> read_address(codec::Reader& r) {
  NetAddress a;
  a.services = SOLVENBY_TRY(codec::read_u64(r));
  a.ip = SOLVENBY_TRY(codec::read_array<16>(r));
  const auto port = SOLVENBY_TRY(codec::read_array<2>(r));
  a.port = static_cast<std::uint16_t>(port[0] << 8 | port[1]);
  return a;
}

// A count of items of `size` bytes each, at most `max` and no more than the
// bytes left can hold.
Decoded<std::size_t> read_count(codec::Reader& r, std::size_t max, std::size_t size) {
  // Two limits apply: the protocol's maximum, then what the input can back. With 100 bytes left
  // and 32-byte items, a count of 3 passes and 4 fails. Dividing the remaining bytes avoids the
  // overflow that multiplying the count could cause.
  const std::uint64_t n = SOLVENBY_TRY(cs::read(r, max));
  if (n > r.remaining() / size) return fail(DecodeError::unexpected_end());
  return static_cast<std::size_t>(n);
}

Decoded<std::vector<Hash256>> read_hashes(codec::Reader& r, std::size_t max) {
  const std::size_t n = SOLVENBY_TRY(read_count(r, max, 32));
  std::vector<Hash256> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(SOLVENBY_TRY(Hash256::decode(r)));
  return out;
}

void put_hashes(codec::Writer& w, const std::vector<Hash256>& hs) {
  cs::write(w, hs.size());
  for (const auto& h : hs) put_hash(w, h);
}

Decoded<std::vector<InvItem>> read_inventory(codec::Reader& r) {
  // An item is 36 bytes: a 4-byte type and a 32-byte hash.
  const std::size_t n = SOLVENBY_TRY(read_count(r, kMaxInventory, 36));
  std::vector<InvItem> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    InvItem it;
    it.type = SOLVENBY_TRY(codec::read_u32(r));
    it.hash = SOLVENBY_TRY(Hash256::decode(r));
    out.push_back(it);
  }
  return out;
}

void put_inventory(codec::Writer& w, const std::vector<InvItem>& items) {
  cs::write(w, items.size());
  for (const auto& it : items) {
    codec::write_u32(w, it.type);
    put_hash(w, it.hash);
  }
}

// Fields have no tags, so their order here must match read_version(). Signed fields are written as
// their unsigned bit patterns and cast back on reading, which keeps negative values. The relay
// byte is always written, so a message read without one encodes one byte longer.
void encode(codec::Writer& w, const Version& m) {
  codec::write_u32(w, static_cast<std::uint32_t>(m.version));
  codec::write_u64(w, m.services);
  codec::write_u64(w, static_cast<std::uint64_t>(m.timestamp));
  put_address(w, m.receiver);
  put_address(w, m.sender);
  codec::write_u64(w, m.nonce);
  cs::write(w, m.user_agent.size());
  w.put(ByteView(reinterpret_cast<const std::uint8_t*>(m.user_agent.data()), m.user_agent.size()));
  codec::write_u32(w, static_cast<std::uint32_t>(m.start_height));
  w.put_byte(m.relay ? 1 : 0);
}
void encode(codec::Writer&, const Verack&) {}
void encode(codec::Writer& w, const Ping& m) {
  codec::write_u64(w, m.nonce);
}
void encode(codec::Writer& w, const Pong& m) {
  codec::write_u64(w, m.nonce);
}
void encode(codec::Writer& w, const GetHeaders& m) {
  codec::write_u32(w, m.version);
  put_hashes(w, m.locator);
  put_hash(w, m.stop);
}
void encode(codec::Writer& w, const Headers& m) {
  cs::write(w, m.headers.size());
  for (const auto& h : m.headers) {
    w.put(h.serialize());
    // The transaction count that follows each header; read_headers() refuses anything but zero.
    w.put_byte(0);
  }
}
void encode(codec::Writer& w, const GetCFHeaders& m) {
  w.put_byte(m.filter_type);
  codec::write_u32(w, m.start_height);
  put_hash(w, m.stop);
}
void encode(codec::Writer& w, const CFHeaders& m) {
  w.put_byte(m.filter_type);
  put_hash(w, m.stop);
  put_hash(w, m.previous_header);
  put_hashes(w, m.filter_hashes);
}
void encode(codec::Writer& w, const GetCFilters& m) {
  w.put_byte(m.filter_type);
  codec::write_u32(w, m.start_height);
  put_hash(w, m.stop);
}
void encode(codec::Writer& w, const CFilter& m) {
  w.put_byte(m.filter_type);
  put_hash(w, m.block_hash);
  cs::write(w, m.filter.size());
  w.put(m.filter);
}
void encode(codec::Writer& w, const Inv& m) {
  put_inventory(w, m.items);
}
void encode(codec::Writer& w, const GetData& m) {
  put_inventory(w, m.items);
}
void encode(codec::Writer& w, const NotFound& m) {
  put_inventory(w, m.items);
}
void encode(codec::Writer& w, const BlockMessage& m) {
  w.put(m.block.serialize());
}
void encode(codec::Writer& w, const FeeFilter& m) {
  codec::write_u64(w, static_cast<std::uint64_t>(m.fee_rate));
}
void encode(codec::Writer& w, const TxMessage& m) {
  w.put(m.tx.serialize());
}
// Unknown carries only its command, so it encodes to an empty payload whatever the peer sent.
void encode(codec::Writer&, const Unknown&) {}

Decoded<Message> read_version(codec::Reader& r) {
  Version m;
  m.version = static_cast<std::int32_t>(SOLVENBY_TRY(codec::read_u32(r)));
  m.services = SOLVENBY_TRY(codec::read_u64(r));
  m.timestamp = static_cast<std::int64_t>(SOLVENBY_TRY(codec::read_u64(r)));
  m.receiver = SOLVENBY_TRY(read_address(r));
  m.sender = SOLVENBY_TRY(read_address(r));
  m.nonce = SOLVENBY_TRY(codec::read_u64(r));
  // The length is checked against the limit before the bytes are taken, so an overlong user agent
  // is refused and not cut.
  const std::uint64_t len = SOLVENBY_TRY(cs::read(r, kMaxUserAgent));
  const ByteView ua = SOLVENBY_TRY(codec::read_bytes(r, static_cast<std::size_t>(len)));
  m.user_agent.assign(ua.begin(), ua.end());
  m.start_height = static_cast<std::int32_t>(SOLVENBY_TRY(codec::read_u32(r)));
  // The relay flag came later; a peer may leave it out.
  if (!r.at_end()) {
    const std::uint8_t relay = SOLVENBY_TRY(codec::read_u8(r));
    // Only 0 and 1 are accepted. Any other value would be lost on encoding, which writes just
    // those two.
    if (relay > 1) return fail(DecodeError::invalid("relay flag"));
    m.relay = relay == 1;
  }
  return m;
}

Decoded<Message> read_headers(codec::Reader& r) {
  // Each entry is a header and a transaction count (zero in practice, one
  // byte): at least 81 bytes.
  const std::size_t n = SOLVENBY_TRY(read_count(r, kMaxPayload / 81, 81));
  Headers m;
  m.headers.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    m.headers.push_back(SOLVENBY_TRY(BtcBlockHeader::read(r)));
    // The count is read as a compact size and then has to be zero, so an entry that passes takes
    // 80 bytes of header and one of count.
    const std::uint64_t txs = SOLVENBY_TRY(cs::read(r, kMaxPayload));
    if (txs != 0) return fail(DecodeError::invalid("headers entry with transactions"));
  }
  return m;
}

// Both requests share one layout of 37 bytes: type, start height and stop hash. The flag only
// chooses which message is built.
Decoded<Message> read_filter_request(codec::Reader& r, bool headers) {
  const std::uint8_t type = SOLVENBY_TRY(codec::read_u8(r));
  const std::uint32_t start = SOLVENBY_TRY(codec::read_u32(r));
  const Hash256 stop = SOLVENBY_TRY(Hash256::decode(r));
  if (headers) return GetCFHeaders{type, start, stop};
  return GetCFilters{type, start, stop};
}

// Reads one payload by its command. Most branches take fields from r and leave leftover bytes for
// decode_payload() to refuse. The block and tx branches decode from payload instead, so r must
// stand at its beginning when this is called.
Decoded<Message> decode_known(std::string_view command, codec::Reader& r, ByteView payload) {
  if (command == "version") return read_version(r);
  if (command == "verack") return Verack{};
  if (command == "ping") return Ping{SOLVENBY_TRY(codec::read_u64(r))};
  if (command == "pong") return Pong{SOLVENBY_TRY(codec::read_u64(r))};
  if (command == "getheaders") {
    GetHeaders m;
    m.version = SOLVENBY_TRY(codec::read_u32(r));
    m.locator = SOLVENBY_TRY(read_hashes(r, kMaxLocator));
    m.stop = SOLVENBY_TRY(Hash256::decode(r));
    return m;
  }
  if (command == "headers") return read_headers(r);
  if (command == "getcfheaders") return read_filter_request(r, true);
  if (command == "getcfilters") return read_filter_request(r, false);
  if (command == "cfheaders") {
    CFHeaders m;
    m.filter_type = SOLVENBY_TRY(codec::read_u8(r));
    m.stop = SOLVENBY_TRY(Hash256::decode(r));
    m.previous_header = SOLVENBY_TRY(Hash256::decode(r));
    m.filter_hashes = SOLVENBY_TRY(read_hashes(r, kMaxFilterHashes));
    return m;
  }
  if (command == "cfilter") {
    CFilter m;
    m.filter_type = SOLVENBY_TRY(codec::read_u8(r));
    m.block_hash = SOLVENBY_TRY(Hash256::decode(r));
    // The filter has no limit of its own; its length may not exceed the bytes left in the payload.
    const std::uint64_t len = SOLVENBY_TRY(cs::read(r, r.remaining()));
    const ByteView f = SOLVENBY_TRY(codec::read_bytes(r, static_cast<std::size_t>(len)));
    m.filter.assign(f.begin(), f.end());
    return m;
  }
  if (command == "inv") return Inv{SOLVENBY_TRY(read_inventory(r))};
  if (command == "getdata") return GetData{SOLVENBY_TRY(read_inventory(r))};
  if (command == "notfound") return NotFound{SOLVENBY_TRY(read_inventory(r))};
  if (command == "block") {
    BlockMessage m{SOLVENBY_TRY(BtcBlock::decode(payload))};
    // The block was decoded from payload and r has not moved. Skipping the same bytes here lets
    // the end check in decode_payload() pass.
    SOLVENBY_TRY(codec::read_bytes(r, payload.size()));  // consumed whole
    return m;
  }
  if (command == "tx") {
    TxMessage m{SOLVENBY_TRY(btc::Transaction::decode(payload))};
    SOLVENBY_TRY(codec::read_bytes(r, payload.size()));  // consumed whole
    return m;
  }
  if (command == "feefilter")
    return FeeFilter{static_cast<std::int64_t>(SOLVENBY_TRY(codec::read_u64(r)))};
  // An unrecognized command is not an error. Its payload stays unread and only the name is kept.
  return Unknown{std::string(command)};
}

}  // namespace

std::string command_of(const Message& m) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Unknown>)
          return v.command;
        else
          return name_of<T>();
      },
      m);
}

Bytes encode_payload(const Message& m) {
  codec::Writer w;
  // Overload resolution picks the encoder from the type held by the message.
  std::visit([&](const auto& v) { encode(w, v); }, m);
  return w.take();
}

Decoded<Message> decode_payload(std::string_view command, ByteView payload) {
  // Refused before any parsing, so the readers below work on a bounded input.
  if (payload.size() > kMaxPayload) return fail(DecodeError::too_long(payload.size(), kMaxPayload));
  codec::Reader r(payload);
  Message m = SOLVENBY_TRY(decode_known(command, r, payload));
  // Trailing bytes after a known message are an error. Unknown is exempt because its payload was
  // never read.
  if (!std::holds_alternative<Unknown>(m)) SOLVENBY_TRY(codec::expect_end(r));
  return m;
}

// The first four bytes of the double SHA-256, in digest order.
std::array<std::uint8_t, 4> checksum(ByteView payload) {
  const Hash256 h = hashes::sha256d(payload);
  return {h.bytes[0], h.bytes[1], h.bytes[2], h.bytes[3]};
}

Bytes encode_frame(const Magic& magic, const Message& m) {
  const Bytes payload = encode_payload(m);
  const std::string command = command_of(m);
  // The layout is magic at 0, command at 4, length at 16, checksum at 20, then the payload.
  // Filling with zeros first supplies the command's padding: "ping" takes bytes 4 to 7, and 8 to
  // 15 stay zero.
  Bytes out(kFrameHeaderSize + payload.size(), 0);
  std::copy(magic.begin(), magic.end(), out.begin());
  // The field holds 12 bytes, and a longer name, possible only with Unknown, is cut to fit.
  std::copy_n(command.begin(), std::min<std::size_t>(command.size(), 12), out.begin() + 4);
  codec::store_u32(out.data() + 16, static_cast<std::uint32_t>(payload.size()));
  const auto sum = checksum(payload);
  std::copy(sum.begin(), sum.end(), out.begin() + 20);
  std::copy(payload.begin(), payload.end(), out.begin() + kFrameHeaderSize);
  return out;
}

// Fails only on a malformed command field. Magic, length and checksum are returned as read, for
// the caller to compare with its network, its size limit and the payload.
std::optional<FrameHeader> parse_frame_header(const std::array<std::uint8_t, kFrameHeaderSize>& b) {
  FrameHeader h;
  std::copy_n(b.begin(), 4, h.magic.begin());
  std::size_t len = 0;
  // The name ends at the first zero or after 12 bytes, and must be printable ASCII up to there. An
  // all-zero field gives an empty command.
  while (len < 12 && b[4 + len] != 0) {
    if (b[4 + len] < 0x20 || b[4 + len] > 0x7e) return std::nullopt;
    ++len;
  }
  // After the first zero the rest must be zero too, so "ping" followed by a zero and an "x" is
  // refused. This leaves one accepted encoding for each name.
  for (std::size_t i = len; i < 12; ++i)
    if (b[4 + i] != 0) return std::nullopt;
  h.command.assign(b.begin() + 4, b.begin() + 4 + static_cast<std::ptrdiff_t>(len));
  // Lowest byte first: 0x10, 0x27, 0, 0 is 10000. Each byte is widened to 32 unsigned bits before
  // the shift, so a high top byte does not reach the sign bit of an int.
  h.length = std::uint32_t{b[16]} | std::uint32_t{b[17]} << 8 | std::uint32_t{b[18]} << 16 |
             std::uint32_t{b[19]} << 24;
  std::copy_n(b.begin() + 20, 4, h.checksum.begin());
  return h;
}

}  // namespace solvenby::p2p
