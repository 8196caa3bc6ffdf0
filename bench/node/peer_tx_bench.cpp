// Peers' payments into a full node over loopback: 16 peers (light wallets,
// each from an address of its own) send 4,000 valid payments each at once,
// and the figure is the payments the node's pool accepted per second, beside
// the cores times the bare BIP-340 verification rate of the same signatures
// on one core, measured in the same run (and beside the bare rate on every
// core at once, as a machine shared with other work gives it). Once with the
// node's admission queue (the batches of every peer's transactions), once
// with each transaction admitted alone on its peer's connection thread.
// Light wallets are not relayed transactions, so the peers need not read.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "bench_smoke.h"
#include "chain/testing/temp_dir.h"
#include "common/random.h"
#include "common/worker_pool.h"
#include "node/net/node.h"
#include "node/peer/sockets.h"
#include "node/session/session.h"
#include "node/testing/mempool_chain.h"
#include "transport/noise_handshake.h"
#include "wire/frame_reader.h"

namespace solvenby {
namespace {

using node_testing::MempoolChain;
using Steady = std::chrono::steady_clock;

constexpr std::size_t kPeers = 16;
const std::size_t kPerPeer = bench::sized<std::size_t>(4'000, 25);
constexpr std::size_t kFanOutputs = 2'000;

std::size_t cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// The chain's blocks (the base chain and the fan-out blocks that make one
// coin per payment) and one signed payment of each coin, each peer's in a
// frame ready to send.
struct Payments {
  std::vector<Block> blocks;
  std::vector<std::vector<Bytes>> frames;  // per peer
  std::vector<Transaction> txs;
  std::vector<Coin> spent;

  Payments() {
    MempoolChain chain;
    const std::size_t total = kPeers * kPerPeer;
    std::vector<std::pair<OutPoint, Coin>> coins;
    while (coins.size() < total) {
      // About ten fan-outs fill a block.
      std::vector<Hash256> fans;
      for (int i = 0; i < 10 && coins.size() + fans.size() * kFanOutputs < total; ++i) {
        auto r = submit_transaction(chain.locked(), chain.pool(),
                                    chain.pay(chain.coin(), 200'000, kFanOutputs));
        if (!r) throw std::runtime_error(r.error().message());
        fans.push_back(*r);
      }
      const Block block = *chain.state().read_block(chain.mine()).value();
      for (std::size_t t = 1; t < block.transactions.size(); ++t) {
        const Transaction& f = block.transactions[t];
        for (std::uint32_t i = 0; i < f.outputs.size() && coins.size() < total; ++i) {
          coins.push_back({OutPoint{f.txid(), i}, Coin{f.outputs[i], chain.state().tip_height(), false}});
        }
      }
      if (chain.pool().published_size() != 0) throw std::runtime_error("a fan-out was left over");
    }
    for (std::uint64_t h = 1; h <= chain.state().tip_height(); ++h) {
      blocks.push_back(**chain.state().read_block(chain.state().active_id_at(h)));
    }
    // A payment and its change; signed on every core.
    txs.resize(total);
    std::vector<std::thread> signers;
    const std::size_t n = cores();
    for (std::size_t w = 0; w < n; ++w) {
      signers.emplace_back([&, w] {
        for (std::size_t i = w; i < total; i += n) txs[i] = chain.pay(coins[i], 3'000 + i % 997, 2);
      });
    }
    for (std::thread& t : signers) t.join();
    for (const auto& c : coins) spent.push_back(c.second);
    frames.resize(kPeers);
    const std::uint32_t magic = node_testing::regtest_params().magic;
    for (std::size_t i = 0; i < total; ++i) {
      auto f = frame::encode(Message(Message::Transaction{txs[i]}), magic, protocol::kCurrentVersion);
      if (!f) throw std::runtime_error("frame");
      frames[i % kPeers].push_back(std::move(*f));
    }
  }
};

Payments& payments() {
  static Payments p;
  return p;
}

// A node with the payments' chain, listening on loopback.
struct PaymentNode {
  chain_testing::TempDir dir;
  std::shared_ptr<Node> node;
  SocketAddress address;

  explicit PaymentNode(bool batch_admission) {
    auto cs = ChainState::create(dir.path() / "chain", node_testing::regtest_params());
    if (!cs) throw std::runtime_error("chain state");
    std::array<std::uint8_t, 32> secret{};
    if (!os_random(secret)) throw std::runtime_error("random");
    NodeOptions options;
    options.session = run_peer_session;
    options.batch_admission = batch_admission;
    auto n = Node::create(std::move(*cs), StaticKeypair::from_secret(secret), std::move(options));
    if (!n) throw std::runtime_error("node");
    node = std::move(*n);
    for (const Block& b : payments().blocks) {
      if (auto r = node->accept_block(b); !r) throw std::runtime_error(r.error().message());
    }
    auto at = node->listen_ipv4(SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), 0));
    if (!at) throw std::runtime_error("listen");
    address = *at;
  }
  ~PaymentNode() { node->stop(); }
};

// One paying peer: a light wallet greeted over the full handshake from
// 127.0.0.`host`, so each peer has a serving budget of its own.
struct Payer {
  std::optional<EncryptedStream> stream;
  Socket raw;

  bool open(std::uint16_t port, std::uint8_t host, std::uint32_t magic) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) return false;
    sockaddr_storage ss{};
    socklen_t len = SocketAddress::v4(IpAddress::v4(127, 0, 0, host), 0).to_sockaddr(ss);
    if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&ss), len) != 0) return false;
    len = SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), port).to_sockaddr(ss);
    if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&ss), len) != 0) return false;
    raw = s.duplicate().value_or(Socket());
    auto w = s.duplicate();
    auto kp = StaticKeypair::generate();
    if (!w || !kp) return false;
    const auto deadline = steady_clock().now() + std::chrono::seconds(10);
    auto wd = std::make_shared<WriteDeadline>();
    wd->set(deadline);
    auto hs = transport::connect_handshake(DeadlineStream(std::move(s), deadline),
                                           PeerSocket(std::move(*w), wd), *kp, magic,
                                           transport::kTransportVersion);
    if (!hs) return false;
    stream.emplace(std::move(*hs));
    if (!stream->clear_deadline()) return false;
    stream->writer().socket().deadline()->set(std::nullopt);
    auto theirs = frame::read(stream->reader(), magic, frame::kEstablishedCap, protocol::kCurrentVersion);
    if (!theirs || theirs->get<Message::Hello>() == nullptr) return false;
    Message::Hello h;
    h.version = protocol::kHelloVersionField;
    h.version_word = protocol::version_word(0x1234, 31);
    h.role = ClientRole::LightClient;
    auto hello = frame::encode(Message(h), magic, protocol::kCurrentVersion);
    if (!hello || !stream->write_all(*hello)) return false;
    auto ack = frame::read(stream->reader(), magic, frame::kEstablishedCap, protocol::kCurrentVersion);
    return ack && ack->get<Message::HelloAck>() != nullptr;
  }
};

// One bare BIP-340 verification per payment, the keys parsed once:
// payments per second on one core, and on every core at once (which a
// machine busy with other work holds far below cores times the first).
struct BareRates {
  double one_core = 0;
  double all_cores = 0;
};

BareRates bare_rates() {
  Payments& p = payments();
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  secp256k1_xonly_pubkey key{};
  const PublicKey& pub = p.txs[0].inputs[0].witness.keys[0];
  if (!secp256k1_xonly_pubkey_parse(ctx, &key, pub.data() + 1)) std::abort();
  const std::uint32_t magic = node_testing::regtest_params().magic;
  const std::size_t n = std::min<std::size_t>(p.txs.size(), 8'000);
  std::vector<Hash256> messages;
  for (std::size_t i = 0; i < n; ++i) {
    messages.push_back(Transaction::sighash_v1(magic, p.txs[i].txid(), 0, p.spent[i].output));
  }
  std::atomic<bool> bad{false};
  const auto verify = [&](std::size_t i) {
    const auto& sig = p.txs[i].inputs[0].witness.signatures[0].signature;
    if (secp256k1_schnorrsig_verify(ctx, sig.data(), messages[i].bytes.data(), 32, &key) != 1) {
      bad = true;
    }
  };
  BareRates r;
  auto t0 = Steady::now();
  for (std::size_t i = 0; i < n; ++i) verify(i);
  r.one_core = static_cast<double>(n) / std::chrono::duration<double>(Steady::now() - t0).count();
  {
    WorkerPool workers(cores(), "bench-bare");
    t0 = Steady::now();
    for (int round = 0; round < 4; ++round) workers.parallel_for(n, verify);
    r.all_cores =
        static_cast<double>(4 * n) / std::chrono::duration<double>(Steady::now() - t0).count();
  }
  secp256k1_context_destroy(ctx);
  if (bad) std::abort();
  return r;
}

void run_payments(benchmark::State& state, bool batch_admission) {
  Payments& p = payments();
  const std::size_t total = p.txs.size();
  const std::uint32_t magic = node_testing::regtest_params().magic;
  for (auto _ : state) {
    state.PauseTiming();
    PaymentNode target(batch_admission);
    std::vector<Payer> payers(kPeers);
    for (std::size_t i = 0; i < kPeers; ++i) {
      if (!payers[i].open(target.address.port, static_cast<std::uint8_t>(2 + i), magic)) {
        state.SkipWithError("a peer could not connect");
        return;
      }
      // One at a time: the node lets few unregistered connections of one
      // address group wait at once.
      const auto limit = Steady::now() + std::chrono::seconds(10);
      while (target.node->peer_list().size() < i + 1 && Steady::now() < limit) ::poll(nullptr, 0, 1);
    }
    const BareRates bare = bare_rates();
    std::atomic<bool> go{false};
    std::atomic<bool> broken{false};
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < kPeers; ++i) {
      senders.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        for (const Bytes& f : p.frames[i]) {
          if (!payers[i].stream->write_all(f)) {
            broken = true;
            return;
          }
        }
      });
    }
    state.ResumeTiming();
    const auto t0 = Steady::now();
    go = true;
    // Done when the pool holds every payment, or when it stops growing.
    std::size_t accepted = 0;
    auto last_growth = t0;
    Steady::time_point t1 = t0;
    for (;;) {
      const std::size_t now_accepted = target.node->mempool().published_size();
      const auto now = Steady::now();
      if (now_accepted != accepted) {
        accepted = now_accepted;
        last_growth = now;
        t1 = now;
      }
      if (accepted >= total || now - last_growth > std::chrono::seconds(20)) break;
      ::poll(nullptr, 0, 1);
    }
    state.PauseTiming();
    for (std::thread& t : senders) t.join();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    const double rate = static_cast<double>(accepted) / seconds;
    const double reference = bare.one_core * static_cast<double>(cores());
    state.counters["accepted"] = static_cast<double>(accepted);
    state.counters["accepted/s"] = rate;
    state.counters["bare_x_cores"] = reference;
    state.counters["ratio"] = rate / reference;
    state.counters["bare_all_cores"] = bare.all_cores;
    state.counters["ratio_all_cores"] = rate / bare.all_cores;
    state.counters["cores"] = static_cast<double>(cores());
    state.SetIterationTime(seconds);
    if (broken) state.SkipWithError("a peer's connection broke");
    if (accepted != total) state.SkipWithError("not every payment was accepted");
    for (Payer& payer : payers) net::shutdown_both(payer.raw.fd());
    state.ResumeTiming();
  }
}

void BM_PeerPaymentsBatched(benchmark::State& state) { run_payments(state, true); }
BENCHMARK(BM_PeerPaymentsBatched)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Today's figure before the queue: each payment admitted alone on its
// peer's connection thread.
void BM_PeerPaymentsOneAtATime(benchmark::State& state) { run_payments(state, false); }
BENCHMARK(BM_PeerPaymentsOneAtATime)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace solvenby
