// A scripted light client over loopback built on the wire's light-peer
// reader thread (wire/light_peer_reader.h): it connects, greets the node as
// a light client, then asks one request at a time and waits for the reply
// the reader hands to its inbox, as the light client's own connection does.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "node/peer/sockets.h"
#include "node/testing/node_harness.h"
#include "transport/noise_handshake.h"
#include "wire/frame_reader.h"
#include "wire/light_peer_reader.h"

namespace solvenby::node_testing {

class LightWirePeer {
 public:
  explicit LightWirePeer(std::uint16_t port, std::uint32_t magic = regtest().magic)
      : magic_(magic) {
    Socket first = dial_loopback(port);
    auto shut = first.duplicate();
    auto wait = first.duplicate();
    auto read = first.duplicate();
    auto keys = StaticKeypair::generate();
    if (!shut || !wait || !read || !keys) return;
    DeadlineStream reader(std::move(*read), steady_clock().now() + std::chrono::seconds(10),
                          steady_clock());
    auto stream = transport::connect_handshake_light(std::move(reader), std::move(first), *keys,
                                                     magic, transport::kTransportVersion);
    if (!stream) return;
    writer_ = std::shared_ptr<SharedWriter>(new SharedWriter{{}, std::move(stream->writer())});

    Message::Hello hello;
    hello.version = protocol::kHelloVersionField;
    hello.version_word = protocol::version_word(0x4242);
    hello.role = ClientRole::LightClient;
    if (!write(Message(hello))) return;
    auto theirs = frame::read(stream->reader(), magic, frame::kGreetingCap, protocol::kCurrentVersion);
    if (!theirs || !theirs->get<Message::Hello>()) return;
    auto ack = frame::read(stream->reader(), magic, frame::kGreetingCap, protocol::kCurrentVersion);
    if (!ack || !ack->get<Message::HelloAck>()) return;
    if (!write(Message(Message::HelloAck{}))) return;
    if (!stream->clear_deadline()) return;

    socket_ = std::move(*shut);
    LightPeerReader r{inbox_, std::move(stream->reader()), std::move(*wait), shared_, writer_,
                      magic, protocol::kCurrentVersion, {}};
    auto thread = light_peer::spawn_reader(std::move(r), "loopback");
    if (!thread) return;
    thread_ = std::move(*thread);
    ok_ = true;
  }
  ~LightWirePeer() {
    shared_->closed.store(true);
    if (socket_.fd() >= 0) net::shutdown_both(socket_.fd());
    inbox_->close_receiver();
    if (thread_.joinable()) thread_.join();
  }
  LightWirePeer(const LightWirePeer&) = delete;
  LightWirePeer& operator=(const LightWirePeer&) = delete;

  bool ok() const { return ok_; }

  // Sends `request` and waits up to `limit` for a reply of kind K; replies
  // of other kinds are dropped. None when nothing came (the node answers
  // some requests with silence).
  template <class K>
  std::optional<K> ask(const Message& request,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(3'000)) {
    shared_->awaiting_reply.store(true);
    std::optional<K> got;
    if (write(request)) {
      const auto end = std::chrono::steady_clock::now() + limit;
      while (!got && std::chrono::steady_clock::now() < end) {
        auto r = inbox_->recv_for(std::chrono::milliseconds(50));
        if (auto* e = std::get_if<InboxEntry>(&r)) {
          shared_->queued_bytes.fetch_sub(e->size);
          if (auto* k = e->message.get<K>()) got = std::move(*k);
        } else if (std::holds_alternative<Inbox::Disconnected>(r)) {
          break;
        }
      }
    }
    shared_->awaiting_reply.store(false);
    return got;
  }

 private:
  bool write(const Message& m) {
    MutexLock lock(writer_->mutex);
    return light_peer::write_all_light(writer_->writer, m, magic_, protocol::kCurrentVersion)
        .has_value();
  }

  std::uint32_t magic_;
  bool ok_ = false;
  Socket socket_;
  std::shared_ptr<SharedWriter> writer_;
  std::shared_ptr<LightPeerShared> shared_ = std::make_shared<LightPeerShared>();
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::jthread thread_;
};

}  // namespace solvenby::node_testing
