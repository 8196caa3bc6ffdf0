// One headers request answered with 2,000 headers: through a LightPeer (its
// reader thread, inbox and request frame) against a scripted node, and the
// same exchange over a bare encrypted stream with the frame codec alone.
#include <benchmark/benchmark.h>

#include <future>
#include <thread>

#include "light/peer/light_peer.h"
#include "light/peer/testing/scripted_node.h"

namespace solvenby {
namespace {

// Times one full round trip per iteration: a request goes out, and 2,000 headers come back and are
// decoded. Both benchmarks build the reply and finish connecting before their timed loops, so
// neither cost is counted, and both report 2,000 items per iteration so that their rates compare
// directly. Neighbouring headers differ only in their time, which runs from 1,800,000,000 to
// 1,800,001,999.
std::vector<HeaderWithProof> reply_headers() {
  std::vector<HeaderWithProof> hs(2000);
  for (std::size_t i = 0; i < hs.size(); ++i) {
    hs[i].header.version = 5;
    hs[i].header.time = 1'800'000'000 + i;
  }
  return hs;
}

void BM_HeadersOverLightPeer(benchmark::State& state) {
  const Message reply = Message::HeadersWithProofs{reply_headers()};
  // The handler holds the reply by reference, so the reply is declared first and outlives the
  // node. Messages of other kinds get no answer.
  test::ScriptedNode node([&](const Message& m, test::NodeSession& s) {
    if (m.get<Message::GetHeadersWithProofs>()) s.send(reply);
  });
  auto peer = LightPeer::connect(node.endpoint(), test::kTestMagic, 1, false);
  if (!peer) {
    state.SkipWithError(peer.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto got = (*peer)->get_headers_with_proofs({Hash256{}});
    if (!got || got->size() != 2000) state.SkipWithError("request failed");
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_HeadersOverLightPeer)->Unit(benchmark::kMicrosecond);

// The bare loop: the same request and reply frames over an encrypted
// loopback stream, read and decoded on the calling thread.
void BM_HeadersOverBareStream(benchmark::State& state) {
  const Message reply = Message::HeadersWithProofs{reply_headers()};
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The port stays zero, so the kernel picks a free one at bind; getsockname then writes it back
  // into this address for the client to connect to.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener.fd(), 1);
  socklen_t len = sizeof addr;
  ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&addr), &len);
  Socket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ::connect(client.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Connecting before accepting works on one thread because the kernel completes the connection in
  // the listen backlog.
  Socket server(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  auto ck = StaticKeypair::generate();
  auto sk = StaticKeypair::generate();
  auto sread = server.duplicate();
  // The two ends of the handshake wait for each other's bytes, so the accepting end needs its own
  // thread.
  auto accepted = std::async(std::launch::async, [&] {
    return transport::accept_handshake(DeadlineStream(std::move(*sread), std::nullopt),
                                       PeerSocket::plain(std::move(server)), *sk, test::kTestMagic,
                                       29);
  });
  auto cread = client.duplicate();
  auto cs =
      transport::connect_handshake(DeadlineStream(std::move(*cread), std::nullopt),
                                   PeerSocket::plain(std::move(client)), *ck, test::kTestMagic, 29);
  auto ss = accepted.get();
  if (!cs || !ss) {
    state.SkipWithError("handshake failed");
    return;
  }
  // Answers every frame with the same reply, whatever its kind, until a read or write fails.
  std::thread responder([&] {
    while (true) {
      auto m = frame::read(ss->reader(), test::kTestMagic, frame::kEstablishedCap, 31);
      if (!m) return;
      if (!light_peer::write_all_light(ss->writer(), reply, test::kTestMagic, 31)) return;
    }
  });
  const Message request = Message::GetHeadersWithProofs{{Hash256{}}};
  for (auto _ : state) {
    // This leaves the loop with break, not return: destroying a thread that has not been joined
    // would terminate the process.
    if (!light_peer::write_all_light(cs->writer(), request, test::kTestMagic, 31)) {
      state.SkipWithError("write failed");
      break;
    }
    auto got = frame::read(cs->reader(), test::kTestMagic, frame::kEstablishedCap, 31);
    if (!got) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(got);
  }
  ::shutdown(cs->reader().stream().socket().fd(), SHUT_RDWR);
  // The shutdown above acts on the connection itself, not just one descriptor, so the responder's
  // blocked read fails and its loop ends. Without it this join would wait forever.
  responder.join();
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_HeadersOverBareStream)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace solvenby
