/*
 * Drives the light client's reader thread over a real loopback connection with an encrypted
 * handshake, and then tests the bounded inbox on its own. Link builds both ends: the test plays
 * the node and writes frames, and the thread started by start() decrypts them, answers pings and
 * queues awaited replies for take(). Test and thread share the flags and the byte count in
 * LightPeerShared, so a test sets a flag before it sends the reply that depends on it. Frames are
 * handled in order, which makes sync() a barrier: after it, a frame that should have been dropped
 * can be checked as absent.
 */
#include "wire/light_peer_reader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "common/hashes.h"
#include "transport/noise_handshake.h"
#include "wire/frame_reader.h"

namespace solvenby {
namespace {

using namespace std::chrono_literals;

// Both ends of a Link agree on this value; a frame sent with kMagic + 1 makes the reader end the
// connection.
constexpr std::uint32_t kMagic = 0x0B110907;

// Returns the connecting end first and the accepted end second.
std::pair<Socket, Socket> tcp_pair() {
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(listener.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(listener.fd(), 1), 0);
  // The bind above left the port at 0, so the kernel picked a free one; it has to be read back
  // before the client can connect to it.
  socklen_t len = sizeof addr;
  ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&addr), &len);
  Socket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // On loopback the kernel completes the connection into the listen backlog, so connect returns
  // before accept is called and one thread can do both in turn.
  EXPECT_EQ(::connect(client.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  Socket server(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  return {std::move(client), std::move(server)};
}

// Splits one connection into a read half and a write half. The duplicate must be taken before `s`
// is moved; both descriptors name the same connection, so a shutdown through either one ends it
// for both.
std::pair<DeadlineStream, PeerSocket> halves(Socket s) {
  auto w = s.duplicate();
  EXPECT_TRUE(w);
  return {DeadlineStream(std::move(s), std::nullopt), PeerSocket::plain(std::move(*w))};
}

// What the reader reported through its hold hook, so a test can wait for a
// message to be held back instead of guessing how long that takes.
class Holds {
 public:
  // Runs on the reader thread. The notify comes after the lock is released, so the woken test can
  // take the mutex at once.
  void add(HoldReason why) {
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(why);
    }
    changed_.notify_all();
  }

  // True once `why` has been reported; false when `wait` passes first.
  bool wait_for(HoldReason why, std::chrono::milliseconds wait = 5000ms) {
    std::unique_lock lock(mutex_);
    // The predicate searches everything reported so far, so a hold reported before this call
    // counts too and no wakeup can be missed.
    return changed_.wait_for(
        lock, wait, [&] { return std::find(seen_.begin(), seen_.end(), why) != seen_.end(); });
  }

  // Counts reports, not distinct reasons: the same reason reported twice counts as two.
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

 private:
  std::mutex mutex_;  // guards seen_
  std::condition_variable changed_;
  std::vector<HoldReason> seen_;
};

// A node (the test) and a light client connected by a real encrypted link;
// the client's read half goes to a reader thread.
struct Link {
  // Both streams are optional because they exist only once the handshake in the constructor body
  // is done.
  std::optional<EncryptedStream> node;
  std::optional<EncryptedStream> client;
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
  std::shared_ptr<LightPeerShared> shared = std::make_shared<LightPeerShared>();
  std::shared_ptr<Holds> holds = std::make_shared<Holds>();
  // Declared last so that it is destroyed first: the jthread destructor requests a stop and joins
  // while the streams, the inbox and the flags above still exist.
  std::jthread thread;

  // Each side of the handshake waits for bytes from the other, so the accepting side runs in its
  // own task while the connecting side runs here; one after the other on a single thread would
  // block for good.
  Link() {
    auto [c, s] = tcp_pair();
    auto ik = StaticKeypair::generate();
    auto rk = StaticKeypair::generate();
    auto [sr, sw] = halves(std::move(s));
    // The halves are moved into the closure, which must be mutable to move them on. `rk` is only
    // referenced; that holds because accepted.get() waits for the task before `rk` goes out of
    // scope.
    auto accepted =
        std::async(std::launch::async, [&, r = std::move(sr), w = std::move(sw)]() mutable {
          return transport::accept_handshake(std::move(r), std::move(w), *rk, kMagic, 29);
        });
    auto [cr, cw] = halves(std::move(c));
    auto cs = transport::connect_handshake(std::move(cr), std::move(cw), *ik, kMagic, 29);
    auto ns = accepted.get();
    EXPECT_TRUE(cs && ns);
    node.emplace(std::move(*ns));
    client.emplace(std::move(*cs));
  }

  // Closing the node's end wakes the thread at once, so tests do not wait
  // for its once-a-second look at the flags.
  ~Link() {
    // This body runs before the members are destroyed, so the thread has already been told to
    // finish when the jthread destructor joins it.
    shared->closed = true;
    if (node) ::shutdown(node->reader().stream().socket().fd(), SHUT_RDWR);
  }

  // Moves both halves out of `client`, so it can be called once per Link, and a test that uses the
  // client's end directly must not call start().
  LightPeerReader reader() {
    // Has to come before the client's reader is moved into the result below.
    auto sock = client->reader().stream().socket().duplicate();
    EXPECT_TRUE(sock);
    auto writer = std::shared_ptr<SharedWriter>(new SharedWriter{{}, std::move(client->writer())});
    return LightPeerReader{inbox,
                           std::move(client->reader()),
                           std::move(*sock),
                           shared,
                           writer,
                           kMagic,
                           protocol::kCurrentVersion,
                           [h = holds](HoldReason why) { h->add(why); }};
  }

  // Kept apart from the constructor so that a test can use the handshaken client end itself,
  // without a thread reading from it.
  void start() {
    auto t = light_peer::spawn_reader(reader(), "127.0.0.1:19333");
    ASSERT_TRUE(t) << t.error();
    thread = std::move(*t);
  }

  // Writes one frame from the node's side; a different `magic` imitates a node of another network.
  void send(const Message& m, std::uint32_t magic = kMagic) {
    auto f = frame::encode_current(m, magic);
    ASSERT_TRUE(f);
    ASSERT_TRUE(node->write_all(*f));
  }

  // Sends a Ping and waits for its Pong: every frame sent before it has
  // been dispatched by then.
  void sync(std::uint64_t nonce = 77) {
    send(Message::Ping{nonce});
    // The Pong must be the next frame the node reads. A Pong left unread by an earlier step would
    // turn up here and fail on its nonce.
    auto m = frame::read(*node, kMagic, frame::kEstablishedCap, 31);
    ASSERT_TRUE(m) << m.error().message();
    ASSERT_NE(m->get<Message::Pong>(), nullptr);
    EXPECT_EQ(m->get<Message::Pong>()->nonce, nonce);
  }

  // Plays the consumer: the reader adds an entry's size to queued_bytes when it queues it, and
  // whoever takes the entry subtracts it again. A timeout and a disconnected inbox both give
  // nullopt.
  std::optional<InboxEntry> take(std::chrono::milliseconds wait = 2000ms) {
    auto r = inbox->recv_for(wait);
    if (auto* e = std::get_if<InboxEntry>(&r)) {
      shared->queued_bytes.fetch_sub(e->size);
      return std::move(*e);
    }
    return std::nullopt;
  }

  // True only if the inbox is disconnected and the closed flag is set as well. Entries still
  // queued are thrown away on the way, without lowering queued_bytes, so check the count before
  // calling this.
  bool ended(std::chrono::milliseconds wait = 3000ms) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      auto r = inbox->recv_for(50ms);
      if (std::holds_alternative<Inbox::Disconnected>(r)) return shared->closed.load();
    }
    return false;
  }
};

// The budget tests depend on its framed size: it must not fit into 10 free bytes but must fit into
// 210.
Message status_reply() {
  StatusReply s;
  s.tip.bytes.fill(4);
  s.extra = StatusAmounts{2, 1};
  return Message::StatusReply{s};
}

// No awaiting flag is set here, so the Pong comes from the reader thread itself, and the empty
// inbox shows that the Ping was not passed on.
TEST(LightPeerReader, PingIsAnsweredWithoutARequest) {
  Link link;
  link.start();
  link.sync(0xABCDEF);
  EXPECT_EQ(link.inbox->size(), 0u);
  EXPECT_EQ(link.shared->queued_bytes.load(), 0u);
}

TEST(LightPeerReader, ThreadCarriesItsName) {
  Link link;
  link.start();
  link.sync();
  char name[16] = {};
  ASSERT_EQ(::pthread_getname_np(link.thread.native_handle(), name, sizeof name), 0);
  EXPECT_STREQ(name, "light-peer-127.");
}

// Two frames in one encrypted record: the second is already decrypted when
// the first is dispatched, so the reader must not wait on the idle socket.
TEST(LightPeerReader, FramesSharingOneRecordAreBothRead) {
  Link link;
  link.start();
  Bytes both;
  for (std::uint64_t nonce : {5, 6}) {
    auto f = frame::encode_current(Message::Ping{nonce}, kMagic);
    ASSERT_TRUE(f);
    append(both, *f);
  }
  // Written in one call so that both frames can share a record; two calls to send() would not test
  // this.
  ASSERT_TRUE(link.node->write_all(both));
  timeval tv{3, 0};  // a missed frame fails the read instead of hanging
  ASSERT_EQ(::setsockopt(link.node->reader().stream().socket().fd(), SOL_SOCKET, SO_RCVTIMEO, &tv,
                         sizeof tv),
            0);
  for (std::uint64_t nonce : {5, 6}) {
    auto m = frame::read(*link.node, kMagic, frame::kEstablishedCap, 31);
    ASSERT_TRUE(m) << m.error().message();
    ASSERT_NE(m->get<Message::Pong>(), nullptr);
    EXPECT_EQ(m->get<Message::Pong>()->nonce, nonce);
  }
}

TEST(LightPeerWrite, SendsOneFrameOrNothing) {
  // No thread is started, because start() would move the writer used below out of `client`.
  Link link;
  auto& writer = link.client->writer();
  ASSERT_TRUE(light_peer::write_all_light(writer, Message::Ping{9}, kMagic, 31));
  auto m = frame::read(*link.node, kMagic, frame::kEstablishedCap, 31);
  ASSERT_TRUE(m) << m.error().message();
  ASSERT_NE(m->get<Message::Ping>(), nullptr);
  EXPECT_EQ(m->get<Message::Ping>()->nonce, 9u);

  // An encoding error sends nothing: the next frame read is the Ping after it.
  Message big = Message::Filters{0,
                                 {FilterEntry{Hash256{}, BlockFilter{1, Bytes(600'000, 1)}},
                                  FilterEntry{Hash256{}, BlockFilter{1, Bytes(600'000, 1)}}}};
  // Two filters of 600,000 bytes exceed what this kind may carry, so encoding fails before
  // anything is written.
  auto refused = light_peer::write_all_light(writer, big, kMagic, 31);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, WireError::Kind::TooLarge);
  ASSERT_TRUE(light_peer::write_all_light(writer, Message::Ping{10}, kMagic, 31));
  auto next = frame::read(*link.node, kMagic, frame::kEstablishedCap, 31);
  ASSERT_TRUE(next) << next.error().message();
  ASSERT_NE(next->get<Message::Ping>(), nullptr);
  EXPECT_EQ(next->get<Message::Ping>()->nonce, 10u);
}

TEST(LightPeerReader, OnlyAwaitedRepliesAreDelivered) {
  Link link;
  link.start();
  // None of these four was asked for, so all are dropped, yet `announced` must be set once they
  // have been handled.
  link.send(Message::Block{});
  link.send(Message::Transaction{});
  link.send(Message::Tip{});
  link.send(Message::BlockIds{{Hash256{}}});
  link.sync();
  EXPECT_EQ(link.inbox->size(), 0u);
  EXPECT_EQ(link.shared->queued_bytes.load(), 0u);
  EXPECT_TRUE(link.shared->announced.load());

  // The reader looks at the flag when it dispatches a frame, so the flag must be set before the
  // reply is sent.
  link.shared->awaiting_reply = true;
  Message reply = status_reply();
  link.send(reply);
  auto e = link.take();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message.encode_payload(31), reply.encode_payload(31));
  // The size charged to the budget is that of the plain frame, header plus payload, without what
  // encryption adds.
  EXPECT_EQ(e->size, frame::kHeaderSize + reply.payload_len());

  link.shared->awaiting_reply = false;
  // This flag alone lets a Transaction through, the same kind that was dropped above while no flag
  // was set.
  link.shared->awaiting_transactions = true;
  link.send(Message::Transaction{});
  auto tx = link.take();
  ASSERT_TRUE(tx);
  EXPECT_NE(tx->message.get<Message::Transaction>(), nullptr);
  EXPECT_EQ(link.shared->queued_bytes.load(), 0u);
}

// Relay replies sent back to back all pass while a relay request waits
// (the request skips those that are not its own); none passes once it is
// done.
TEST(LightPeerReader, EveryRelayReplyPassesWhileARelayRequestWaits) {
  Link link;
  link.start();
  link.shared->awaiting_relay_reply = true;
  link.send(Message::RelayPutResult{Hash256{{1}}, Hash256{{8}}, PostResult::Stored});
  link.send(Message::RelayPutResult{Hash256{{1}}, Hash256{{9}}, PostResult::RelayFull});
  link.send(Message::RelayItems{{}, true});
  link.sync();
  // Delivering replies does not clear the flag; ending the wait is up to the requester.
  EXPECT_TRUE(link.shared->awaiting_relay_reply.load());
  // The hashes 8 and 9 show that both results were kept and came out in the order they were sent.
  for (std::uint8_t want : {8, 9}) {
    auto e = link.take();
    ASSERT_TRUE(e);
    ASSERT_NE(e->message.get<Message::RelayPutResult>(), nullptr);
    EXPECT_EQ(e->message.get<Message::RelayPutResult>()->envelope_hash, Hash256{{want}});
  }
  auto items = link.take();
  ASSERT_TRUE(items);
  EXPECT_NE(items->message.get<Message::RelayItems>(), nullptr);

  link.shared->awaiting_relay_reply = false;
  link.send(Message::RelayItems{{}, false});
  // The frame has been dispatched once this returns, so the short wait below is enough to show it
  // was dropped.
  link.sync();
  EXPECT_FALSE(link.take(100ms));
}

TEST(LightPeerReader, AwaitedReplyWaitsForRoomInTheByteBudget) {
  Link link;
  link.start();
  link.shared->awaiting_reply = true;
  // Leaves 10 bytes below the 8,000,000 limit, less than the 13 bytes of a frame header, so no
  // frame of any kind fits.
  link.shared->queued_bytes = 7'999'990;
  Message reply = status_reply();
  link.send(reply);
  ASSERT_TRUE(link.holds->wait_for(HoldReason::ByteBudget));
  EXPECT_EQ(link.inbox->size(), 0u) << "held back while over budget";
  EXPECT_EQ(link.shared->queued_bytes.load(), 7'999'990u);
  link.shared->queued_bytes = 7'999'990 - 200;  // the consumer took older entries
  auto e = link.take();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->message.encode_payload(31), reply.encode_payload(31));
  // The reply's size was added when it was queued and subtracted by take(), which leaves the value
  // set above.
  EXPECT_EQ(link.shared->queued_bytes.load(), 7'999'990u - 200u);
}

TEST(LightPeerReader, OverBudgetReplyIsDroppedOnceNoLongerAwaited) {
  Link link;
  link.start();
  link.shared->awaiting_reply = true;
  link.shared->queued_bytes = 7'999'990;
  link.send(status_reply());
  // Only a reply already waiting for room shows the drop; one read after
  // the flag is cleared would be dropped as unawaited.
  ASSERT_TRUE(link.holds->wait_for(HoldReason::ByteBudget));
  link.shared->awaiting_reply = false;
  link.sync();  // the thread went on to the next frame
  EXPECT_EQ(link.inbox->size(), 0u);
  EXPECT_EQ(link.shared->queued_bytes.load(), 7'999'990u) << "a dropped reply takes no budget";
  // One held reply gives one report, however often the reader looks at the budget while it waits.
  EXPECT_EQ(link.holds->count(), 1u);
}

// The budget is inclusive: an entry that brings the total to exactly
// 8,000,000 bytes goes in; one byte more waits.
TEST(LightPeerReader, BudgetBoundaryIsInclusive) {
  Link link;
  link.start();
  link.shared->awaiting_reply = true;
  Message reply = status_reply();
  const std::uint64_t size = frame::kHeaderSize + reply.payload_len();
  // Adding `size` to this gives 8,000,001, one byte over; the later store of kInboxBytes - size
  // gives exactly 8,000,000.
  link.shared->queued_bytes = light_peer::kInboxBytes - size + 1;
  link.send(reply);
  ASSERT_TRUE(link.holds->wait_for(HoldReason::ByteBudget));
  EXPECT_EQ(link.inbox->size(), 0u);
  link.shared->queued_bytes = light_peer::kInboxBytes - size;
  // Read straight from the inbox and not through take(), so the entry's bytes stay counted and the
  // total can be compared with the limit.
  ASSERT_TRUE(link.inbox->recv_for(2000ms).index() == 0);
  EXPECT_EQ(link.shared->queued_bytes.load(), light_peer::kInboxBytes);
}

TEST(LightPeerReader, WrongNetworkEndsTheConnection) {
  Link link;
  link.start();
  link.send(Message::Ping{1}, kMagic + 1);
  EXPECT_TRUE(link.ended());
  std::uint8_t b;
  // Depending on how the close arrives, the read fails or returns 0 bytes for end of stream; both
  // count as closed.
  auto r = link.node->read(std::span<std::uint8_t>(&b, 1));
  EXPECT_TRUE(!r || *r == 0) << "the node sees the connection closed";
}

TEST(LightPeerReader, NodeClosingEndsTheThread) {
  Link link;
  link.start();
  ::shutdown(link.node->reader().stream().socket().fd(), SHUT_RDWR);
  // The test does not set `closed` itself, so this also shows that the thread sets it on its way
  // out.
  EXPECT_TRUE(link.ended());
}

TEST(LightPeerReader, ClosedFlagEndsAnIdleThreadWithinASecond) {
  Link link;
  link.start();
  link.sync();  // the thread is back in its idle wait
  auto start = std::chrono::steady_clock::now();
  link.shared->closed = true;
  link.thread.join();
  // Allows for the look at the flags once a second, plus slack for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_TRUE(link.ended(100ms));
}

TEST(LightPeerReader, StopRequestEndsTheThread) {
  Link link;
  link.start();
  link.sync();
  auto start = std::chrono::steady_clock::now();
  // Only the stop token is used here; `closed` must then be set by the thread, as checked below.
  link.thread.request_stop();
  link.thread.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_TRUE(link.shared->closed.load());
}

// With the inbox full of entries nobody takes, closing the connection still
// ends the thread instead of leaving it blocked on the inbox.
TEST(LightPeerReader, ClosedConnectionEndsAThreadWaitingOnAFullInbox) {
  Link link;
  link.start();
  link.shared->awaiting_reply = true;
  for (std::size_t i = 0; i < light_peer::kInboxEntries + 1; ++i) link.send(Message::Pong{i});
  // The last Pong finds the inbox full.
  ASSERT_TRUE(link.holds->wait_for(HoldReason::FullInbox));
  // The extra Pong is still held by the thread and is not in the inbox.
  ASSERT_EQ(link.inbox->size(), light_peer::kInboxEntries);
  auto start = std::chrono::steady_clock::now();
  link.shared->closed = true;
  link.thread.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // Only queued entries are charged, 13 header bytes plus an 8-byte nonce each; the Pong that
  // found no room adds nothing.
  EXPECT_EQ(link.shared->queued_bytes.load(), light_peer::kInboxEntries * (frame::kHeaderSize + 8));
}

TEST(LightPeerReader, ReadMessageRespectsTheGreetingCap) {
  Link link;
  codec::Writer w;
  codec::write_u32(w, kMagic);
  codec::write_u8(w, Message::Hello::kCommand);
  // One byte over the greeting cap of 64. No payload follows, so a reader that tried to fetch it
  // before checking the length would block.
  codec::write_u32(w, 65);
  // A dummy checksum: the length is refused before the checksum matters.
  codec::write_u32(w, 0);
  ASSERT_TRUE(link.node->write_all(w.bytes()));
  auto r = light_peer::read_message(link.client->reader(), kMagic, frame::kGreetingCap, 31);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, WireError::Kind::TooLarge);
  EXPECT_EQ(r.error().length, 65u);

  // A fresh connection, since the first one carries a header whose payload will not come.
  Link ok;
  ASSERT_TRUE(ok.node->write_all(*frame::encode_current(Message::HelloAck{}, kMagic)));
  auto ack = light_peer::read_message(ok.client->reader(), kMagic, frame::kGreetingCap, 31);
  ASSERT_TRUE(ack);
  EXPECT_NE(ack->get<Message::HelloAck>(), nullptr);
}

// ---- The inbox on its own ----

InboxEntry ping_entry(std::uint64_t nonce) {
  // The 13 is an arbitrary entry size; none of the Inbox tests checks it.
  return InboxEntry{Message::Ping{nonce}, 13};
}

// Returns 0 for a timeout, a disconnect or another kind of message, so the tests use nonces from 1
// up.
std::uint64_t ping_nonce(const Inbox::Received& r) {
  const auto* e = std::get_if<InboxEntry>(&r);
  if (e == nullptr) return 0;
  const auto* ping = e->message.get<Message::Ping>();
  return ping == nullptr ? 0 : ping->nonce;
}

TEST(Inbox, EmptyInboxTimesOutAfterTheWait) {
  Inbox inbox;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(std::holds_alternative<Inbox::Timeout>(inbox.recv_for(50ms)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  // A wait of zero is a plain poll and must still report Timeout.
  EXPECT_TRUE(std::holds_alternative<Inbox::Timeout>(inbox.recv_for(0ms)));
}

TEST(Inbox, FullInboxRefusesAfterTheWaitAndKeepsTheEntry) {
  Inbox inbox(1);
  InboxEntry first = ping_entry(1);
  ASSERT_EQ(inbox.send_for(first, 0ms), Inbox::SendResult::Sent);
  InboxEntry second = ping_entry(2);
  const auto start = std::chrono::steady_clock::now();
  // After Full the caller still owns the entry, which lets it try again later with the same one,
  // as the reader does while it is held back.
  EXPECT_EQ(inbox.send_for(second, 50ms), Inbox::SendResult::Full);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  ASSERT_NE(second.message.get<Message::Ping>(), nullptr);  // not moved from
  EXPECT_EQ(second.message.get<Message::Ping>()->nonce, 2u);
  EXPECT_EQ(inbox.size(), 1u);
  EXPECT_EQ(ping_nonce(inbox.recv_for(0ms)), 1u);
}

TEST(Inbox, AWaitingReceiverWakesForTheEntry) {
  Inbox inbox;
  auto got = std::async(std::launch::async, [&] { return inbox.recv_for(10s); });
  // Gives the receiver time to block. Should it be late, it finds the entry already queued and the
  // test still passes.
  std::this_thread::sleep_for(20ms);
  InboxEntry e = ping_entry(7);
  ASSERT_EQ(inbox.send_for(e, 0ms), Inbox::SendResult::Sent);
  // Five seconds is well under the receiver's own ten, so a receiver that merely timed out cannot
  // pass as one that was woken.
  ASSERT_EQ(got.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(ping_nonce(got.get()), 7u);
}

TEST(Inbox, AWaitingSenderWakesWhenRoomIsMade) {
  Inbox inbox(1);
  InboxEntry first = ping_entry(1);
  ASSERT_EQ(inbox.send_for(first, 0ms), Inbox::SendResult::Sent);
  InboxEntry second = ping_entry(2);
  // `second` is captured by reference, and the task may move from it until sent.get() has
  // returned.
  auto sent = std::async(std::launch::async, [&] { return inbox.send_for(second, 10s); });
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ping_nonce(inbox.recv_for(0ms)), 1u);
  ASSERT_EQ(sent.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(sent.get(), Inbox::SendResult::Sent);
  EXPECT_EQ(ping_nonce(inbox.recv_for(0ms)), 2u);
}

TEST(Inbox, ClosingTheReceiverEndsAWaitingSender) {
  Inbox inbox(1);
  InboxEntry first = ping_entry(1);
  ASSERT_EQ(inbox.send_for(first, 0ms), Inbox::SendResult::Sent);
  InboxEntry second = ping_entry(2);
  auto sent = std::async(std::launch::async, [&] { return inbox.send_for(second, 10s); });
  std::this_thread::sleep_for(20ms);
  inbox.close_receiver();
  ASSERT_EQ(sent.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(sent.get(), Inbox::SendResult::Gone);
  // Closing the receiver also discards the entry that was queued, as nobody is left to take it.
  EXPECT_EQ(inbox.size(), 0u);
  InboxEntry third = ping_entry(3);
  // Gone comes back even though the inbox now has room, so a sender can tell a lost receiver from
  // a full inbox.
  EXPECT_EQ(inbox.send_for(third, 0ms), Inbox::SendResult::Gone);
}

TEST(Inbox, ClosingTheSenderLeavesWhatWaitsThenDisconnects) {
  Inbox inbox;
  InboxEntry e = ping_entry(5);
  ASSERT_EQ(inbox.send_for(e, 0ms), Inbox::SendResult::Sent);
  inbox.close_sender();
  // An entry queued before the close is still delivered; Disconnected comes only once the inbox is
  // empty.
  EXPECT_EQ(ping_nonce(inbox.recv_for(10s)), 5u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(std::holds_alternative<Inbox::Disconnected>(inbox.recv_for(10s)));
  // The disconnect must be reported at once and not after the ten-second wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Inbox, ClosingTheSenderWakesAWaitingReceiver) {
  Inbox inbox;
  auto got = std::async(std::launch::async, [&] { return inbox.recv_for(10s); });
  std::this_thread::sleep_for(20ms);
  inbox.close_sender();
  ASSERT_EQ(got.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(std::holds_alternative<Inbox::Disconnected>(got.get()));
}

}  // namespace
}  // namespace solvenby
