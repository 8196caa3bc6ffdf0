// Throughput of a peer link over loopback TCP: the encrypted stream after a
// real handshake against a plain TCP copy of the same bytes, in the same
// run, plus whole peer frames read through the frame reader on the
// encrypted stream. Each iteration moves 8 MiB from a writer thread to the
// reading benchmark thread; bytes_per_second is the figure to compare.
// BM_LargeFrameFromMemory reads one large frame from memory in 16 KiB
// pieces: the frame buffer's growth, copying and checksum alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

#include "common/hashes.h"
#include "transport/encrypted_stream.h"
#include "transport/noise_handshake.h"
#include "wire/frame_reader.h"
#include "wire/message.h"

namespace solvenby {
namespace {

constexpr std::size_t kBytesPerIteration = 8 << 20;
constexpr std::uint32_t kMagic = 0x11223344;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "stream_bench: %s\n", what);
  std::abort();
}

// A connected loopback TCP pair: {client, server}.
std::pair<Socket, Socket> tcp_pair() {
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("bind");
  if (::listen(listener.fd(), 1) != 0) die("listen");
  socklen_t len = sizeof addr;
  ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&addr), &len);
  Socket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (::connect(client.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("connect");
  Socket server(::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!server.valid()) die("accept");
  int one = 1;
  ::setsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(server.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return {std::move(client), std::move(server)};
}

struct EncryptedPair {
  std::optional<EncryptedStream> client;  // writes
  std::optional<EncryptedStream> server;  // reads
};

EncryptedPair encrypted_pair() {
  auto [c, s] = tcp_pair();
  auto ik = StaticKeypair::generate();
  auto rk = StaticKeypair::generate();
  if (!ik || !rk) die("keys");
  auto split = [](Socket sock) {
    auto w = sock.duplicate();
    if (!w) die("dup");
    return std::pair{DeadlineStream(std::move(sock), std::nullopt),
                     PeerSocket::plain(std::move(*w))};
  };
  auto [sr, sw] = split(std::move(s));
  auto accepted =
      std::async(std::launch::async, [&, r = std::move(sr), w = std::move(sw)]() mutable {
        return transport::accept_handshake(std::move(r), std::move(w), *rk, kMagic,
                                           transport::kTransportVersion);
      });
  auto [cr, cw] = split(std::move(c));
  auto client = transport::connect_handshake(std::move(cr), std::move(cw), *ik, kMagic,
                                             transport::kTransportVersion);
  auto server = accepted.get();
  if (!client || !server) die("handshake");
  EncryptedPair p;
  p.client.emplace(std::move(*client));
  p.server.emplace(std::move(*server));
  return p;
}

// CPU time of the calling thread, for the writer's share of the work (the
// reading benchmark thread's is the CPU column).
double thread_cpu_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The writer's CPU time over the run, as a fraction of the wall time: near
// 1 the writer is the bound.
void report_writer(benchmark::State& state, double writer_cpu, double wall) {
  state.counters["writer_busy"] = wall > 0 ? writer_cpu / wall : 0;
}

void BM_PlainTcpCopy(benchmark::State& state) {
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  auto [c, s] = tcp_pair();
  Bytes out(chunk, 0x5A);
  Bytes in(chunk);
  double writer_cpu = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::thread writer([&, fd = c.fd()] {
      const double t0 = thread_cpu_seconds();
      for (std::size_t sent = 0; sent < kBytesPerIteration;) {
        std::size_t n = std::min(chunk, kBytesPerIteration - sent);
        for (std::size_t off = 0; off < n;) {
          ssize_t w = ::send(fd, out.data() + off, n - off, MSG_NOSIGNAL);
          if (w <= 0) die("send");
          off += static_cast<std::size_t>(w);
        }
        sent += n;
      }
      writer_cpu += thread_cpu_seconds() - t0;
    });
    for (std::size_t got = 0; got < kBytesPerIteration;) {
      ssize_t r = ::recv(s.fd(), in.data(), std::min(in.size(), kBytesPerIteration - got), 0);
      if (r <= 0) die("recv");
      got += static_cast<std::size_t>(r);
    }
    writer.join();
  }
  report_writer(state, writer_cpu,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytesPerIteration));
}
BENCHMARK(BM_PlainTcpCopy)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();

void BM_EncryptedStream(benchmark::State& state) {
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  EncryptedPair p = encrypted_pair();
  Bytes out(chunk, 0x5A);
  Bytes in(chunk);
  double writer_cpu = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::thread writer([&] {
      const double t0 = thread_cpu_seconds();
      for (std::size_t sent = 0; sent < kBytesPerIteration;) {
        std::size_t n = std::min(chunk, kBytesPerIteration - sent);
        if (!p.client->write_all(ByteView(out).first(n))) die("encrypted write");
        sent += n;
      }
      writer_cpu += thread_cpu_seconds() - t0;
    });
    for (std::size_t got = 0; got < kBytesPerIteration;) {
      auto r = p.server->read(
          std::span<std::uint8_t>(in).first(std::min(in.size(), kBytesPerIteration - got)));
      if (!r || *r == 0) die("encrypted read");
      got += *r;
    }
    writer.join();
  }
  report_writer(state, writer_cpu,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytesPerIteration));
}
BENCHMARK(BM_EncryptedStream)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();

// Whole peer frames (relay puts of the largest envelope) written and read
// back as messages: encryption, checksums and decoding together.
void BM_EncryptedFrames(benchmark::State& state) {
  EncryptedPair p = encrypted_pair();
  Message put = Message::RelayPut{Hash256{}, Bytes(kMaxEnvelopeBytes, 0x33), 1};
  Bytes frame = *frame::encode_current(put, kMagic);
  const std::size_t frames = kBytesPerIteration / frame.size();
  for (auto _ : state) {
    std::thread writer([&] {
      for (std::size_t i = 0; i < frames; ++i) {
        if (!p.client->write_all(frame)) die("frame write");
      }
    });
    for (std::size_t i = 0; i < frames; ++i) {
      auto m = frame::read(*p.server, kMagic, frame::kEstablishedCap, protocol::kCurrentVersion);
      if (!m) die("frame read");
      benchmark::DoNotOptimize(m);
    }
    writer.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frames * frame.size()));
}
BENCHMARK(BM_EncryptedFrames)->UseRealTime();

void BM_LargeFrameFromMemory(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  const Bytes payload(n, 0x44);  // not a valid list: read whole, then refused
  const Hash256 sum = hashes::sha256d(payload);
  Bytes frame(frame::kHeaderSize, 0);
  for (std::size_t i = 0; i < 4; ++i) {
    frame[i] = static_cast<std::uint8_t>(kMagic >> (8 * i));
    frame[5 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    frame[9 + i] = sum.bytes[i];
  }
  frame[4] = Message::HeadersWithProofs::kCommand;
  frame.insert(frame.end(), payload.begin(), payload.end());
  struct Pieces {
    ByteView data;
    std::size_t pos = 0;
    Result<std::size_t, IoError> read(std::span<std::uint8_t> out) {
      const std::size_t k = std::min({out.size(), data.size() - pos, std::size_t{16'384}});
      std::memcpy(out.data(), data.data() + pos, k);
      pos += k;
      return k;
    }
  };
  for (auto _ : state) {
    Pieces in{frame};
    auto m = frame::read(in, kMagic, frame::kEstablishedCap, protocol::kCurrentVersion);
    if (m || m.error().kind != WireError::Kind::Malformed) die("large frame read");
    benchmark::DoNotOptimize(m);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_LargeFrameFromMemory)->Arg(1 << 20)->Arg(4'000'000);

}  // namespace
}  // namespace solvenby
