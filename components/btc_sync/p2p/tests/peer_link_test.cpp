// The v1 frame reader and the peer link's waits, against a scripted far end:
// frames refused before their payload is read, the handshake in either
// order, the counter of unrelated messages, fee floors, and each request's
// wrong replies.
#include "btc_sync/p2p/peer_link.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "btc_sync/p2p/network.h"
#include "btc_sync/testing/scripted_peer.h"

namespace solvenby {
namespace {

using btc_sync_test::kFullServices;
using btc_sync_test::ScriptConn;
using btc_sync_test::ServedChain;
using Kind = LtcPeerError::Kind;

const p2p::Magic kMain = p2p::litecoin_network(LtcNetwork::Main).magic;
const p2p::Magic kTest = p2p::litecoin_network(LtcNetwork::Test).magic;

// Our peer on one end of a socket pair, raw bytes on the other.
struct Pair {
  std::unique_ptr<LtcPeer> peer;
  Socket far;
  // LtcPeer::over wraps the socket without a handshake, so a test can exchange frames at once with
  // the bare far socket.
  explicit Pair(const p2p::Magic& magic = kMain) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    far = Socket(fds[1]);
    peer = std::move(*LtcPeer::over(Socket(fds[0]), magic, steady_clock()));
  }
  // One blocking send has to take the whole buffer, so a frame larger than the socket buffers
  // needs a concurrent reader or this call does not return. MSG_NOSIGNAL turns a closed reader
  // into a failed assertion instead of a SIGPIPE that ends the test process.
  void write(ByteView b) const {
    ASSERT_EQ(::send(far.fd(), b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
  }
  PeerResult<p2p::Message> read() {
    return peer->read_message(std::chrono::steady_clock::now() + std::chrono::seconds(10));
  }
};

// Lays out the 24 header bytes: magic at 0 to 3, the zero-padded command at 4 to 15, the payload
// length at 16 to 19, the checksum at 20 to 23. The command must have at most 12 letters, since a
// thirteenth would land in the length field.
Bytes frame_header(const p2p::Magic& magic, const char* command, std::uint32_t length,
                   std::array<std::uint8_t, 4> sum = {}) {
  Bytes b(24, 0);
  std::copy(magic.begin(), magic.end(), b.begin());
  for (std::size_t i = 0; command[i] != 0; ++i) b[4 + i] = static_cast<std::uint8_t>(command[i]);
  codec::store_u32(b.data() + 16, length);
  std::copy(sum.begin(), sum.end(), b.begin() + 20);
  return b;
}

TEST(FrameReader, RefusedFrames) {
  // Only the 24 header bytes go out: a reader that went on to the payload
  // would wait for it and time out instead of giving the verdict.
  struct Case {
    const char* what;
    Bytes bytes;
    Kind kind;
  };
  Bytes bad_command = frame_header(kMain, "ping", 8);
  // The command field starts at byte 4, so ping fills 4 to 7, bytes 8 and 9 stay zero and byte 10
  // breaks the padding.
  bad_command[10] = 'x';  // a letter after the padding began
  Bytes bad_sum = frame_header(kMain, "ping", 8);
  bad_sum.resize(32, 0);
  Bytes trailing = p2p::encode_frame(kMain, p2p::Verack{});
  // Byte 16 is the low byte of the length, which now announces one payload byte. The checksum is
  // recomputed over that byte because a stale one would also give Undecodable, and the case would
  // pass without the verack decoder seeing the extra byte.
  trailing[16] = 1;
  trailing.push_back(0);
  const auto sum = p2p::checksum(ByteView(trailing.data() + 24, 1));
  std::copy(sum.begin(), sum.end(), trailing.begin() + 20);
  const Case cases[] = {
      {"the test network's magic", frame_header(kTest, "block", 1'000'000), Kind::WrongNetwork},
      {"4,000,001 bytes announced", frame_header(kMain, "block", 4'000'001), Kind::BadLength},
      {"a command not padded with zeros", bad_command, Kind::Undecodable},
      {"a wrong checksum", bad_sum, Kind::Undecodable},
      {"a verack with a byte in it", trailing, Kind::Undecodable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair p;
    p.write(c.bytes);
    auto got = p.read();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind) << got.error().message();
  }
}

TEST(FrameReader, LargestPayloadAndUnknownCommands) {
  Pair p;
  Bytes payload(p2p::kMaxPayload, 0x5a);
  // This name has exactly 12 letters and fills the command field with no zero after it, so the
  // reader must stop at the field's end.
  Bytes frame = frame_header(kMain, "somethingnew", p2p::kMaxPayload, p2p::checksum(payload));
  frame.insert(frame.end(), payload.begin(), payload.end());
  std::jthread writer([&] { p.write(frame); });
  auto got = p.read();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(std::get<p2p::Unknown>(*got).command, "somethingnew");
}

TEST(FrameReader, FramesSharingAReadOrCutAcrossWrites) {
  // Frames are read through a buffer: several in one read, one cut across
  // writes, and a payload longer than the buffer in between all come out
  // whole and in order.
  btc::Transaction tx;
  tx.inputs.push_back(btc::TxIn{});
  tx.inputs[0].witness = {Bytes(72, 1), Bytes(33, 2)};
  tx.outputs.push_back(btc::TxOut{5000, Bytes(22, 3)});
  p2p::CFilter big{0, Hash256{}, Bytes(100'000, 0x77)};
  const std::vector<p2p::Message> messages = {p2p::Ping{1}, p2p::TxMessage{tx}, p2p::Pong{2},
                                              big, p2p::Verack{}, p2p::Ping{3}};
  Bytes all;
  for (const p2p::Message& m : messages) {
    const Bytes f = p2p::encode_frame(kMain, m);
    all.insert(all.end(), f.begin(), f.end());
  }
  Pair p;
  // A ping frame is 24 header bytes and an 8-byte nonce, 32 in all, so a cut at 30 leaves the
  // first nonce two bytes short until the writer thread sends the rest.
  p.write(ByteView(all.data(), 30));  // the first frame and part of the second
  std::jthread writer([&] { p.write(ByteView(all.data() + 30, all.size() - 30)); });
  for (const p2p::Message& want : messages) {
    auto got = p.read();
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, want) << p2p::command_of(want);
  }
}

TEST(FrameReader, EndOfStreamAndDeadline) {
  {
    Pair p;
    const Bytes half = frame_header(kMain, "ping", 8);
    // Ten of the 24 header bytes arrive and then the stream ends, which must be reported as Io and
    // not waited out like a slow peer.
    p.write(ByteView(half.data(), 10));
    p.far.close();
    EXPECT_EQ(p.read().error().kind, Kind::Io);
  }
  Pair p;
  auto got = p.peer->read_message(std::chrono::steady_clock::now() - std::chrono::seconds(1));
  EXPECT_EQ(got.error().kind, Kind::TimedOut);
}

// A quiet peer, or one whose frames wait to be read, is still there; one
// that closed, with or without frames left unread, has ended the connection.
TEST(FrameReader, ConnectionEndedIsSeenWithoutReading) {
  Pair quiet;
  EXPECT_FALSE(quiet.peer->connection_ended());
  const Bytes header = frame_header(kMain, "ping", 8);
  quiet.write(header);
  EXPECT_FALSE(quiet.peer->connection_ended());
  // The 24 header bytes are still queued, so a plain peek would return data rather than end of
  // stream; the close has to be noticed behind them.
  quiet.far.close();
  EXPECT_TRUE(quiet.peer->connection_ended());
  Pair closed;
  closed.far.close();
  EXPECT_TRUE(closed.peer->connection_ended());
}

// A far end that answers one request by a script, after the client's first
// message.
struct Served {
  Pair pair;
  std::jthread far;
  // The descriptor number is saved before its socket is moved into the link, because ScriptConn
  // takes the bare number as well. The thread is declared after pair and so joined before our peer
  // is destroyed, which means a script must return by itself and not loop until the peer closes.
  Served(std::function<void(ScriptConn&)> script) {
    int fd = pair.far.fd();
    auto link = LtcPeer::over(std::move(pair.far), kMain, steady_clock());
    far = std::jthread([conn = std::make_shared<ScriptConn>(std::move(*link), fd, kMain),
                        script = std::move(script)] { script(*conn); });
  }
};

TEST(PeerWaits, ThousandUnrelatedMessagesThenTheNextFails) {
  std::atomic<int> pongs{0};
  Served s([&](ScriptConn& c) {
    c.read();  // the request
    for (int i = 0; i < 1000; ++i) {
      // One at a time: a thousand small frames at once would fill the
      // socket pair's buffers both ways before anyone reads.
      c.send(p2p::Ping{std::uint64_t(i)});
      auto m = c.read();
      if (m && std::holds_alternative<p2p::Pong>(*m) &&
          std::get<p2p::Pong>(*m).nonce == std::uint64_t(i))
        ++pongs;
    }
    // The 1,000 pings use up the allowance although each was answered, and this inv, message
    // 1,001, ends the request with TooManyMessages.
    c.send(p2p::Inv{});
  });
  auto got = s.pair.peer->request_headers({Hash256{}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::TooManyMessages);
  s.far.join();
  EXPECT_EQ(pongs.load(), 1000);
}

TEST(PeerWaits, FeeFloorKeepsTheLastNonNegativeValue) {
  Served s([](ScriptConn& c) {
    c.read();
    // The floor is unset at first, stays unset after -1, becomes 0, and is still 0 after -5. Using
    // 0 also tells a stored zero apart from no value.
    c.send(p2p::FeeFilter{-1});
    c.send(p2p::FeeFilter{0});
    c.send(p2p::FeeFilter{-5});
    c.send(p2p::Headers{});
  });
  EXPECT_EQ(s.pair.peer->fee_floor(), std::nullopt);
  ASSERT_TRUE(s.pair.peer->request_headers({Hash256{}}));
  EXPECT_EQ(s.pair.peer->fee_floor(), 0);
}

TEST(PeerWaits, HeaderReplies) {
  const ServedChain chain(2);
  struct Case {
    const char* what;
    std::vector<p2p::Message> replies;
    std::optional<Kind> error;
  };
  // An inv is skipped as unrelated, while a block, notfound or cfilter is the answer to some other
  // request and fails the wait at once.
  const std::vector<Case> cases = {
      {"inv, then headers", {p2p::Inv{}, p2p::Headers{chain.headers(1, 2)}}, std::nullopt},
      {"a block", {p2p::BlockMessage{chain.blocks[1]}}, Kind::BadReply},
      {"notfound", {p2p::NotFound{}}, Kind::BadReply},
      {"a cfilter", {p2p::CFilter{}}, Kind::BadReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Served s([&](ScriptConn& conn) {
      auto m = conn.read();
      EXPECT_TRUE(m && std::holds_alternative<p2p::GetHeaders>(*m));
      for (const auto& r : c.replies) conn.send(r);
    });
    auto got = s.pair.peer->request_headers({chain.blocks[0].hash()});
    ASSERT_EQ(got.has_value(), !c.error);
    if (c.error) {
      EXPECT_EQ(got.error().kind, *c.error);
    } else {
      EXPECT_EQ(*got, chain.headers(1, 2));
    }
  }
}

// A peer's headers go through the header chain's rules as they came: the
// liar's batch is refused with the rule it broke, and nothing is kept.
TEST(PeerWaits, LyingHeaders) {
  const ServedChain chain(3);
  const LtcPowParams params = ltc_chain::pow_params(LtcNetwork::Regtest);
  const std::uint64_t now = chain.blocks[3].header.time;
  auto honest = chain.headers(1, 3);
  // Puts bad at index at and mines each later header again on its new predecessor, since the
  // changed hash would otherwise break their links. With three headers and at = 1, only the third
  // is mined anew, and the batch breaks a single rule.
  auto relinked = [&](std::vector<BtcBlockHeader> hs, std::size_t at, BtcBlockHeader bad) {
    hs[at] = bad;
    for (std::size_t i = at + 1; i < hs.size(); ++i)
      hs[i] = btc_sync_test::mine(params, hs[i - 1].hash(), hs[i].time, hs[i].bits);
    return hs;
  };
  const BtcBlockHeader& second = honest[1];
  struct Case {
    const char* what;
    std::vector<BtcBlockHeader> sent;
    HeaderError error;
  };
  // The batch starts at height 1, so index 1 is the header that the errors report at height 2. The
  // last block's time serves as now, and 7,201 seconds is one more than the two hours a header may
  // run ahead.
  const std::vector<Case> cases = {
      {"bad scrypt work",
       relinked(honest, 1,
                btc_sync_test::mine(params, second.prev_hash, second.time, second.bits, false)),
       {HeaderError::Kind::BadProofOfWork, 2}},
      {"wrong bits",
       relinked(honest, 1, btc_sync_test::mine(params, second.prev_hash, second.time, 0x2000ffff)),
       {HeaderError::Kind::WrongBits, 2}},
      {"7,201 s ahead",
       relinked(honest, 1,
                btc_sync_test::mine(params, second.prev_hash,
                                    static_cast<std::uint32_t>(now + 7201), second.bits)),
       {HeaderError::Kind::TimeTooNew, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Served s([&](ScriptConn& conn) {
      conn.read();
      conn.send(p2p::Headers{c.sent});
    });
    auto got = s.pair.peer->request_headers({chain.blocks[0].hash()});
    ASSERT_TRUE(got) << got.error().message();
    HeaderChain ours =
        HeaderChain::from_checkpoint(params, ltc_chain::checkpoints(LtcNetwork::Regtest));
    auto verdict = ours.connect_headers(*got, now);
    ASSERT_FALSE(verdict);
    EXPECT_EQ(verdict.error(), c.error);
    // The header at height 1 was valid, yet the tip stays at 0: a batch refused at its second
    // header adds nothing.
    EXPECT_EQ(ours.tip_height(), 0u);
  }
  // A headers entry that claims transactions is no headers message.
  Served s([&](ScriptConn& conn) {
    conn.read();
    Bytes payload = p2p::encode_payload(p2p::Headers{honest});
    // Each headers entry ends in a transaction count of zero, so the last payload byte is the
    // count of the last header. The checksum is taken after the change, so that the decoder and
    // not the checksum refuses the frame; both give Undecodable.
    payload.back() = 1;
    Bytes frame = frame_header(kMain, "headers", static_cast<std::uint32_t>(payload.size()),
                               p2p::checksum(payload));
    frame.insert(frame.end(), payload.begin(), payload.end());
    conn.raw(frame);
  });
  EXPECT_EQ(s.pair.peer->request_headers({Hash256{}}).error().kind, Kind::Undecodable);
}

TEST(PeerWaits, BlockReplies) {
  const ServedChain chain(2);
  BtcBlock bad_root = chain.blocks[1];
  // Changing a transaction leaves the header, and thus the block hash, as requested, so the reply
  // passes the hash comparison and only the merkle root can refuse it. The stored txid is
  // recomputed to agree with the changed transaction.
  bad_root.txs[0].lock_time = 1;  // the header no longer commits to it
  bad_root.txids[0] = bad_root.txs[0].txid();
  struct Case {
    const char* what;
    p2p::Message reply;
    std::optional<Kind> error;
  };
  const std::vector<Case> cases = {
      {"the block", p2p::BlockMessage{chain.blocks[1]}, std::nullopt},
      {"notfound", p2p::NotFound{}, Kind::BlockNotFound},
      {"a block of another hash", p2p::BlockMessage{chain.blocks[2]}, Kind::BadReply},
      {"transactions the header does not commit to", p2p::BlockMessage{bad_root}, Kind::BadReply},
      {"headers", p2p::Headers{}, Kind::BadReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Served s([&](ScriptConn& conn) {
      auto m = conn.read();
      ASSERT_TRUE(m && std::holds_alternative<p2p::GetData>(*m));
      EXPECT_EQ(std::get<p2p::GetData>(*m).items.at(0).type, p2p::kMsgWitnessBlock);
      conn.send(c.reply);
    });
    auto got = s.pair.peer->request_block(chain.blocks[1].hash());
    ASSERT_EQ(got.has_value(), !c.error);
    if (c.error) {
      EXPECT_EQ(got.error().kind, *c.error) << got.error().message();
    }
  }
}

TEST(PeerWaits, FilterHeaderReplyMustMatchTheRequest) {
  Hash256 stop;
  stop.bytes[0] = 1;
  Hash256 other;
  other.bytes[0] = 2;
  struct Case {
    const char* what;
    p2p::CFHeaders reply;
    bool ok;
  };
  // A cfheaders reply carries no start height, so the filter type and the stop hash are what tie
  // it to the request for heights from 5. An empty list of filter hashes is accepted here.
  const Case cases[] = {
      {"the stop asked for", p2p::CFHeaders{0, stop, {}, {}}, true},
      {"another stop", p2p::CFHeaders{0, other, {}, {}}, false},
      {"another filter type", p2p::CFHeaders{1, stop, {}, {}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Served s([&](ScriptConn& conn) {
      conn.read();
      conn.send(c.reply);
    });
    auto got = s.pair.peer->request_filter_headers(5, stop);
    EXPECT_EQ(got.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(got.error().kind, Kind::BadReply);
    }
  }
}

TEST(Handshake, EitherOrderAndServices) {
  struct Case {
    const char* what;
    std::uint64_t services;
    bool verack_first;
    std::optional<Kind> error;
  };
  // The services 0x09 lack the compact filter bit 0x40, so the handshake must fail although both
  // messages arrive in the usual order.
  const Case cases[] = {
      {"version then verack", kFullServices, false, std::nullopt},
      {"verack then version", kFullServices, true, std::nullopt},
      {"no compact filters", 0x09, false, Kind::MissingServices},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto link = LtcPeer::over(Socket(fds[1]), kMain, steady_clock());
    // Both ends wait for each other's messages, so the far end needs its own thread. It is joined
    // at the end of each round, before c, which it reads by reference, goes away.
    std::jthread far([&, conn = std::make_shared<ScriptConn>(std::move(*link), fds[1], kMain)] {
      conn->send(p2p::Ping{42});  // a ping during the handshake is answered too
      conn->handshake(c.services, c.verack_first);
    });
    p2p::Version ours;
    auto peer = LtcPeer::handshake(Socket(fds[0]), kMain, ours, steady_clock());
    ASSERT_EQ(peer.has_value(), !c.error);
    if (c.error) {
      EXPECT_EQ(peer.error().kind, *c.error);
    } else {
      EXPECT_EQ((*peer)->services(), c.services);
      EXPECT_EQ((*peer)->start_height(), 7);
    }
    if (peer) (*peer)->shutdown();
  }
}

}  // namespace
}  // namespace solvenby
