// LtcPeer: one connected peer of a light client over the v1 frame, and the
// request-and-reply exchanges the clients make of it (headers, compact-filter
// headers, one block), answering the peer's other messages while a reply is
// awaited.
//
// Every write must finish within the write time-out (10 s) and every awaited
// reply arrive within the reply time-out (10 s) after its request was
// written; the deadline does not move while other messages come in, and
// more than 1,000 unrelated messages during one wait end it. A frame with
// another network's magic is refused before its payload is read, and one
// announcing more than 4,000,000 bytes before anything is allocated.
//
// Links run with TCP_NODELAY (every frame goes out in one write) and read
// the socket through a 64 KiB buffer, so a run of small frames costs few
// reads.
//
// A peer belongs to one thread at a time (the client's sync loop); nothing
// here is shared. The connection closes with the object; shutdown() may be
// called from another thread to end a blocked read or write.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "btc_sync/p2p/block.h"
#include "btc_sync/p2p/messages.h"
#include "common/clock.h"
#include "common/result.h"
#include "transport/io_error.h"
#include "transport/peer_socket.h"

namespace solvenby {

struct LtcPeerError {
  enum class Kind : std::uint8_t {
    Io = 0,               // the connection failed or ended
    TimedOut = 1,         // a write or the awaited message missed its time
    WrongNetwork = 2,     // a frame began with another magic
    BadLength = 3,        // a payload of more than 4,000,000 bytes announced
    Undecodable = 4,      // bad checksum, command or payload
    MissingServices = 5,  // the peer lacks a service bit the client needs
    TooManyMessages = 6,  // more than 1,000 unrelated messages in one wait
    BlockNotFound = 7,    // a block request answered by notfound
    BadReply = 8,         // another reply kind, or a reply that fails its check
  };
  Kind kind = Kind::Io;
  std::string detail;  // the system error or the refused command

  std::string message() const;
};

template <class T>
using PeerResult = Result<T, LtcPeerError>;

// Service bits a light client needs: NODE_NETWORK, NODE_WITNESS and
// NODE_COMPACT_FILTERS.
inline constexpr std::uint64_t kRequiredServices = 0x49;
inline constexpr auto kPeerTimeout = std::chrono::seconds(10);
inline constexpr std::uint32_t kMaxUnrelatedMessages = 1000;

class LtcPeer {
 public:
  // Runs the version handshake on a connected socket: sends `version`, then
  // within 10 s takes the peer's version (its services must hold every
  // required bit; verack is sent then) and its verack in either order,
  // answering other messages meanwhile. `clock` bounds every wait.
  static PeerResult<std::unique_ptr<LtcPeer>> handshake(Socket socket, const p2p::Magic& magic,
                                                        const p2p::Version& ours,
                                                        const Clock& clock);
  // A peer over a connected socket without a handshake (tests of the frame
  // reader).
  static PeerResult<std::unique_ptr<LtcPeer>> over(Socket socket, const p2p::Magic& magic,
                                                   const Clock& clock);

  // Frames and writes a message whole within the write time-out.
  PeerResult<void> send_message(const p2p::Message& m);
  // Reads one frame and decodes it; the deadline bounds every step.
  PeerResult<p2p::Message> read_message(Clock::TimePoint deadline);

  // getheaders with the locator and a zero stop hash; the headers of the
  // reply as received (checked by the header chain).
  PeerResult<std::vector<BtcBlockHeader>> request_headers(const std::vector<Hash256>& locator);
  // getcfheaders for the basic filter; the reply must name type 0 and the
  // stop hash asked for.
  PeerResult<p2p::CFHeaders> request_filter_headers(std::uint32_t start_height,
                                                    const Hash256& stop);
  // getdata for the witness block; the reply must have the hash asked for,
  // a matching merkle root and a valid witness commitment.
  PeerResult<BtcBlock> request_block(const Hash256& hash);
  // A message that is not the awaited reply: counted (the 1,001st of a wait
  // fails), a ping answered, a non-negative feefilter kept.
  PeerResult<void> handle_other_message(const p2p::Message& m, std::uint32_t& counter);

  // The last non-negative feefilter value, none before the first.
  std::optional<std::int64_t> fee_floor() const { return fee_floor_; }
  std::uint64_t services() const { return services_; }
  std::int32_t start_height() const { return start_height_; }
  const Clock& clock() const { return *clock_; }

  // Shuts the connection down (both directions), ending a blocked read or
  // write on another thread.
  void shutdown();
  // Whether the peer closed or reset the connection, seen without reading or
  // waiting: a peer that is only quiet, or has frames waiting to be read, has
  // not ended it.
  bool connection_ended() const;

 private:
  LtcPeer(DeadlineStream reader, PeerSocket writer, std::shared_ptr<WriteDeadline> write_deadline,
          const p2p::Magic& magic, const Clock& clock);

  // Reads exactly out.size() bytes, from the bytes already received first;
  // a socket read takes up to kReadChunk bytes at once, so many small
  // frames cost one read.
  PeerResult<void> read_exact(std::span<std::uint8_t> out);
  static constexpr std::size_t kReadChunk = 64 * 1024;

  DeadlineStream reader_;
  Bytes received_;              // read from the socket, not yet taken
  std::size_t received_at_ = 0;  // the first byte of received_ not taken
  PeerSocket writer_;
  std::shared_ptr<WriteDeadline> write_deadline_;
  p2p::Magic magic_;
  const Clock* clock_;
  std::optional<std::int64_t> fee_floor_;
  std::uint64_t services_ = 0;
  std::int32_t start_height_ = 0;
};

}  // namespace solvenby
