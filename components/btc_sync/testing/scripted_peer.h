// A scripted Litecoin or Bitcoin peer for the link, filter and client
// tests: a loopback
// listener whose every accepted connection runs a script on a thread of its
// own, speaking the v1 frame through the same codec (a liar's raw bytes go
// out as they are). ServedChain is the honest content a script serves: a
// small regtest chain (Litecoin's scrypt or Bitcoin's SHA-256d) with one
// coinbase per block and any transactions a test adds, its basic filters
// (spent scripts included) and their headers.
//
// The destructor stops accepting, shuts every connection down and joins
// every thread; scripts end when their connection does.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "btc_sync/bitcoin/bitcoin_network.h"
#include "btc_sync/filters/basic_filter.h"
#include "btc_sync/litecoin/checkpoints.h"
#include "btc_sync/p2p/network.h"
#include "btc_sync/p2p/peer_link.h"
#include "btc_sync/testing/header_miner.h"
#include "common/hashes.h"
#include "common/mutex.h"
#include "common/socket_address.h"

namespace solvenby::btc_sync_test {

inline const p2p::Magic kRegtestMagic = p2p::litecoin_network(LtcNetwork::Regtest).magic;
inline const p2p::Magic kBitcoinRegtestMagic =
    btc_chain::network_table(btc::BtcNetwork::Regtest).magic;
inline constexpr std::uint64_t kFullServices = 0x49 | 0x400;

// One accepted connection as a script sees it.
class ScriptConn {
 public:
  ScriptConn(std::unique_ptr<LtcPeer> link, int fd, const p2p::Magic& magic)
      : link_(std::move(link)), fd_(fd), magic_(magic) {}
  bool send(const p2p::Message& m) { return link_->send_message(m).has_value(); }
  // The frames of a run of messages in one write, as a node's send buffer
  // gives them.
  template <class M>
  bool send_all(const std::vector<M>& messages) {
    Bytes out;
    for (const M& m : messages) {
      const Bytes frame = p2p::encode_frame(magic_, p2p::Message{m});
      out.insert(out.end(), frame.begin(), frame.end());
    }
    return raw(out);
  }
  void shutdown() { link_->shutdown(); }
  bool raw(ByteView bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // The next message, or nothing once the client is gone (or 30 s passed).
  std::optional<p2p::Message> read() {
    auto m = link_->read_message(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    if (!m) {
      client_closed_ = m.error().kind != LtcPeerError::Kind::TimedOut;
      return std::nullopt;
    }
    return std::move(*m);
  }
  // The last read ended because the client closed the connection, not
  // because the 30 s ran out.
  bool client_closed() const { return client_closed_; }
  // Answers the client's version with ours and a verack, in the given order.
  bool handshake(std::uint64_t services = kFullServices, bool verack_first = false) {
    auto first = read();
    if (!first || !std::holds_alternative<p2p::Version>(*first)) return false;
    p2p::Version v;
    v.services = services;
    v.start_height = 7;
    v.user_agent = "/scripted:0/";
    if (verack_first && !send(p2p::Verack{})) return false;
    if (!send(v)) return false;
    if (!verack_first && !send(p2p::Verack{})) return false;
    for (;;) {
      auto m = read();
      if (!m) return false;
      if (std::holds_alternative<p2p::Verack>(*m)) return true;
    }
  }

 private:
  std::unique_ptr<LtcPeer> link_;
  int fd_;
  bool client_closed_ = false;
  p2p::Magic magic_;
};

using Script = std::function<void(ScriptConn&)>;

class ScriptedPeer {
 public:
  // Listens on `port` of loopback (0: any free one), as a node started
  // again on its port does.
  explicit ScriptedPeer(Script script, p2p::Magic magic = kRegtestMagic, std::uint16_t port = 0)
      : script_(std::move(script)), magic_(magic) {
    listener_ = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int reuse = 1;
    ::setsockopt(listener_.fd(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(listener_.fd(), 16);
    socklen_t len = sizeof sa;
    ::getsockname(listener_.fd(), reinterpret_cast<sockaddr*>(&sa), &len);
    address_ = SocketAddress::v4(IpAddress::v4(127, 0, 0, 1), ntohs(sa.sin_port));
    accepter_ = std::jthread([this](std::stop_token stop) { accept_loop(stop); });
  }
  ~ScriptedPeer() {
    accepter_.request_stop();
    accepter_.join();
    MutexLock g(mutex_);
    for (auto& c : conns_) c->shutdown();
    threads_.clear();  // joins
  }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  const SocketAddress& address() const { return address_; }
  int accepted() const { return accepted_.load(); }

 private:
  void accept_loop(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd p{listener_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      Socket s(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!s.valid()) continue;
      const int fd = s.fd();
      auto link = LtcPeer::over(std::move(s), magic_, steady_clock());
      if (!link) continue;
      ++accepted_;
      MutexLock g(mutex_);
      auto conn = std::make_shared<ScriptConn>(std::move(*link), fd, magic_);
      conns_.push_back(conn);
      threads_.emplace_back([this, conn] { script_(*conn); });
    }
  }

  Script script_;
  p2p::Magic magic_;
  Socket listener_;
  SocketAddress address_;
  std::atomic<int> accepted_{0};
  Mutex mutex_;
  std::vector<std::shared_ptr<ScriptConn>> conns_ GUARDED_BY(mutex_);  // kept open until the end
  std::vector<std::jthread> threads_ GUARDED_BY(mutex_);               // one per connection
  std::jthread accepter_;  // last: stopped and joined first
};

// A regtest chain of `n` blocks above genesis, each with one coinbase paying
// its own script (and the block's fee beyond the subsidy) and the test's
// transactions of that height, with its basic filters and their headers.
struct ServedChain {
  enum class Coin { Litecoin, Bitcoin };
  std::vector<BtcBlock> blocks;   // [0] is genesis
  std::vector<Hash256> hashes;  // the blocks' hashes
  std::vector<Bytes> filters;  // serialized basic filters, by height
  std::vector<Hash256> filter_hashes;
  std::vector<Hash256> filter_headers;

  static Bytes script_of(std::uint32_t height) {
    Bytes s = {0x00, 0x14};
    for (int i = 0; i < 20; ++i) s.push_back(static_cast<std::uint8_t>(height * 31 + i));
    return s;
  }

  explicit ServedChain(std::uint32_t n) : ServedChain(n, Coin::Litecoin) {}
  // With `dated`, block 1 carries that time and each block above it one
  // second more (a chain mined lately); else each block is 150 s after its
  // parent, from genesis on.
  ServedChain(std::uint32_t n, Coin coin,
              const std::map<std::uint32_t, std::vector<btc::Transaction>>& extra = {},
              const std::map<std::uint32_t, std::uint64_t>& fees = {}, std::uint32_t dated = 0) {
    const bool bitcoin = coin == Coin::Bitcoin;
    const LtcPowParams params = bitcoin ? btc_chain::pow_params(btc::BtcNetwork::Regtest)
                                        : ltc_chain::pow_params(LtcNetwork::Regtest);
    blocks.push_back(bitcoin ? btc_chain::genesis_block(btc::BtcNetwork::Regtest)
                             : ltc_chain::genesis_block());
    std::map<btc::OutPoint, Bytes> outputs;  // what the chain's outputs pay
    std::vector<std::vector<Bytes>> spent(1);
    for (std::uint32_t h = 1; h <= n; ++h) {
      std::vector<btc::Transaction> txs;
      if (auto it = extra.find(h); it != extra.end()) txs = it->second;
      const bool witness =
          std::any_of(txs.begin(), txs.end(), [](const btc::Transaction& t) { return t.has_witness(); });
      btc::Transaction cb;
      btc::TxIn in;
      in.prevout.vout = 0xffffffff;
      in.script_sig = {0x03, static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), 0};
      if (witness) in.witness.push_back(Bytes(32, 0));
      cb.inputs.push_back(in);
      const auto fee = fees.find(h);
      cb.outputs.push_back(
          btc::TxOut{5'000'000'000 + (fee == fees.end() ? 0 : fee->second), script_of(h)});
      BtcBlock b;
      b.txs.push_back(cb);
      for (btc::Transaction& tx : txs) b.txs.push_back(std::move(tx));
      for (const btc::Transaction& tx : b.txs) {
        b.txids.push_back(tx.txid());
        b.wtxids.push_back(hashes::sha256d(tx.serialize()));
      }
      if (witness) {
        std::vector<Hash256> ids = b.wtxids;
        ids[0] = Hash256{};
        const Hash256 root = block_check::merkle_root(ids);
        Bytes buf(root.bytes.begin(), root.bytes.end());
        buf.resize(64, 0);
        const Hash256 commitment = hashes::sha256d(buf);
        Bytes script = {0x6a, 0x24, 0xaa, 0x21, 0xa9, 0xed};
        script.insert(script.end(), commitment.bytes.begin(), commitment.bytes.end());
        b.txs[0].outputs.push_back(btc::TxOut{0, script});
        b.txids[0] = b.txs[0].txid();
        b.wtxids[0] = hashes::sha256d(b.txs[0].serialize());
      }
      std::vector<Bytes> spends;
      for (std::size_t i = 0; i < b.txs.size(); ++i) {
        for (const btc::TxIn& tin : b.txs[i].inputs)
          if (auto o = outputs.find(tin.prevout); o != outputs.end()) spends.push_back(o->second);
        for (std::uint32_t v = 0; v < b.txs[i].outputs.size(); ++v)
          outputs[btc::OutPoint{b.txids[i], v}] = b.txs[i].outputs[v].script;
      }
      spent.push_back(std::move(spends));
      const BtcBlockHeader& parent = blocks.back().header;
      b.header.version = 0x20000000;
      b.header.prev_hash = parent.hash();
      b.header.merkle_root = block_check::merkle_root(b.txids);
      b.header.time = dated != 0 ? dated + (h - 1) : parent.time + 150;
      b.header.bits = 0x207fffff;
      while (!ltc_rules::check_proof_of_work(params, b.header)) ++b.header.nonce;
      blocks.push_back(std::move(b));
    }
    Hash256 prev;
    for (std::size_t h = 0; h < blocks.size(); ++h) {
      const BtcBlock& b = blocks[h];
      hashes.push_back(b.hash());
      filters.push_back(basic_filter::build(basic_filter::block_items(b, spent[h]), hashes.back()));
      filter_hashes.push_back(basic_filter::filter_hash(filters.back()));
      prev = basic_filter::filter_header(filter_hashes.back(), prev);
      filter_headers.push_back(prev);
      index.emplace(hashes.back(), static_cast<std::uint32_t>(h));
    }
  }

  std::uint32_t tip() const { return static_cast<std::uint32_t>(blocks.size() - 1); }
  std::optional<std::uint32_t> height_of(const Hash256& h) const {
    auto it = index.find(h);
    if (it == index.end()) return std::nullopt;
    return it->second;
  }
  std::vector<BtcBlockHeader> headers(std::uint32_t from, std::uint32_t to) const {
    std::vector<BtcBlockHeader> out;
    for (std::uint32_t h = from; h <= to && h < blocks.size(); ++h) out.push_back(blocks[h].header);
    return out;
  }

  std::map<Hash256, std::uint32_t> index;
};

// What a serving script may get wrong on purpose.
struct Lies {
  std::uint8_t cfheaders_other = 0;   // the last filter hash's first byte xored with it
  bool cfheaders_short = false;       // one filter hash fewer
  bool cfheaders_other_prev = false;  // another previous filter header
  bool filter_other = false;          // a filter that does not hash to its header
  bool filters_swapped = false;       // the first two filters of a request swapped
  bool block_other = false;           // answers a block request with another block
  bool block_notfound = false;
  std::optional<std::uint32_t> withhold{};  // the block at this height answered by notfound
  bool ignore_inv = false;                // never asks for an announced transaction
  std::int64_t feefilter = -1;            // sent after the handshake when not negative
  bool silent_blocks = false;             // never answers a block request
  // When set, headers are served only up to this height (a growing chain).
  const std::atomic<std::uint32_t>* visible = nullptr;
  // When set, a header request (a transaction announcement, a block
  // request) is answered only once this is false, or after 30 s at the
  // most.
  const std::atomic<bool>* hold_headers = nullptr;
  const std::atomic<bool>* hold_inv = nullptr;
  const std::atomic<bool>* hold_blocks = nullptr;
};

// Waits while `*hold` is set, 30 s at the most; nothing when it is null.
inline void held_by(const std::atomic<bool>* hold) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (hold != nullptr && hold->load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Serves the chain honestly but for the lies, until the client goes.
// Requests a serving script has seen.
struct Seen {
  std::atomic<int> cfheaders{0};
  std::atomic<int> cfilters{0};
  std::atomic<int> blocks{0};
  std::atomic<int> txs{0};
  std::atomic<std::uint32_t> lowest_cfilter_start{0xffffffffu};
  std::atomic<int> getheaders{0};
  std::atomic<int> invs{0};                // transaction announcements
  std::atomic<bool> client_closed{false};  // the client ended the connection
  Mutex mutex;
  std::vector<btc::Transaction> received GUARDED_BY(mutex);
};

// The chain a request is answered from, asked again for every request: a
// peer whose chain grows while it serves hands out a longer one.
using ChainSource = std::function<std::shared_ptr<const ServedChain>()>;

inline void serve_messages(ScriptConn& c, const ChainSource& current, const Lies& lies, Seen* seen);

inline void serve_messages(ScriptConn& c, const ServedChain& chain, const Lies& lies, Seen* seen) {
  // Not owned: the caller keeps the chain for as long as it serves.
  const std::shared_ptr<const ServedChain> fixed(std::shared_ptr<const ServedChain>{}, &chain);
  serve_messages(c, [&fixed] { return fixed; }, lies, seen);
}

inline void serve(ScriptConn& c, const ServedChain& chain, Lies lies = {}, Seen* seen = nullptr) {
  if (!c.handshake()) return;
  serve_messages(c, chain, lies, seen);
  if (seen && c.client_closed()) seen->client_closed = true;
}

inline void serve_messages(ScriptConn& c, const ChainSource& current, const Lies& lies, Seen* seen) {
  if (lies.feefilter >= 0) c.send(p2p::FeeFilter{lies.feefilter});
  while (auto m = c.read()) {
    const std::shared_ptr<const ServedChain> held = current();
    const ServedChain& chain = *held;
    if (auto* inv = std::get_if<p2p::Inv>(&*m)) {
      if (seen) ++seen->invs;
      held_by(lies.hold_inv);
      if (!lies.ignore_inv) c.send(p2p::GetData{inv->items});
      continue;
    }
    if (auto* tx = std::get_if<p2p::TxMessage>(&*m)) {
      if (seen) {
        ++seen->txs;
        MutexLock g(seen->mutex);
        seen->received.push_back(tx->tx);
      }
      continue;
    }
    if (auto* g = std::get_if<p2p::GetHeaders>(&*m)) {
      if (seen) ++seen->getheaders;
      held_by(lies.hold_headers);
      std::uint32_t from = 0;
      for (const Hash256& h : g->locator)
        if (auto at = chain.height_of(h)) {
          from = *at;
          break;
        }
      const std::uint32_t top = lies.visible ? std::min(chain.tip(), lies.visible->load()) : chain.tip();
      c.send(p2p::Headers{chain.headers(from + 1, std::min(from + 2000, top))});
    } else if (auto* q = std::get_if<p2p::GetCFHeaders>(&*m)) {
      if (seen) ++seen->cfheaders;
      const auto known = chain.height_of(q->stop);
      if (!known || *known < q->start_height) continue;  // not on this chain: no answer
      const std::uint32_t stop = *known;
      p2p::CFHeaders r;
      r.stop = q->stop;
      r.previous_header = chain.filter_headers[q->start_height - 1];
      r.filter_hashes.assign(chain.filter_hashes.begin() + q->start_height,
                             chain.filter_hashes.begin() + stop + 1);
      r.filter_hashes.back().bytes[0] ^= lies.cfheaders_other;
      if (lies.cfheaders_short) r.filter_hashes.pop_back();
      if (lies.cfheaders_other_prev) r.previous_header.bytes[0] ^= 1;
      c.send(r);
    } else if (auto* f = std::get_if<p2p::GetCFilters>(&*m)) {
      if (seen) {
        ++seen->cfilters;
        std::uint32_t low = seen->lowest_cfilter_start.load();
        while (f->start_height < low && !seen->lowest_cfilter_start.compare_exchange_weak(low, f->start_height)) {
        }
      }
      const auto known = chain.height_of(f->stop);
      if (!known || *known < f->start_height) continue;
      const std::uint32_t stop = *known;
      std::vector<p2p::CFilter> out;
      for (std::uint32_t h = f->start_height; h <= stop; ++h) {
        out.push_back(p2p::CFilter{0, chain.hashes[h], chain.filters[h]});
        if (lies.filter_other) out.back().filter.push_back(0);
      }
      if (lies.filters_swapped && out.size() > 1) std::swap(out[0], out[1]);
      c.send_all(out);
    } else if (auto* d = std::get_if<p2p::GetData>(&*m)) {
      if (seen) ++seen->blocks;
      held_by(lies.hold_blocks);
      if (lies.silent_blocks) continue;
      for (const auto& item : d->items) {
        if (lies.block_notfound || (lies.withhold && chain.height_of(item.hash) == lies.withhold)) {
          c.send(p2p::NotFound{{item}});
          continue;
        }
        auto h = chain.height_of(item.hash);
        if (!h) continue;
        const BtcBlock& b = chain.blocks[lies.block_other ? (*h == 1 ? 2 : 1) : *h];
        c.send(p2p::BlockMessage{b});
      }
    }
  }
}

}  // namespace solvenby::btc_sync_test
