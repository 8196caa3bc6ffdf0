// A scripted Bitcoin regtest peer for the page tests: it listens on
// loopback and serves a small chain's headers, basic filters and blocks to
// the wallet's Bitcoin light client, as the scripted peer of the client
// tests does, with a few lines on standard input to steer it.
//
//   solvenby_test_btc_peer [--hold] [--dated <unix seconds>] [blocks]
//
// It serves `blocks` blocks above genesis (12 when not given) and first
// prints "peer 127.0.0.1:<port>". Its blocks are dated 150 s apart from
// genesis (2011) on; with --dated, block 1 has that time and each block
// above it one second more. With --hold, header requests wait until
// "release" comes in, so a wallet's first sync stays in progress while a
// test looks at it. Lines it reads, one answer each:
//   release                 header requests go through   -> "ok"
//   hold                    header requests wait again   -> "ok"
//   pay <address> <sats>    a block paying the address, and five above it,
//                           join the chain               -> "paid <txid> <height>"
//   tip                     the chain's height           -> "tip <height>"
//   mempool                 the txids of the transactions clients handed
//                           it, not in a block yet, as they came (one
//                           spending a coin an earlier one spent takes
//                           its place, as a replacement does)
//                                                        -> "mempool [<txid> ...]"
//   mine [above]            a block holding those transactions, and
//                           `above` blocks over it (five when not given),
//                           join the chain               -> "mined <height>"
//   forget                  drops those transactions, as a node started
//                           again without its mempool    -> "forgot <count>"
// A line it can't do is answered "error <reason>". It ends when its input
// closes.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "btc/address/address_checks.h"
#include "btc/primitives/transaction.h"
#include "btc_sync/testing/scripted_peer.h"
#include "common/mutex.h"

namespace {

using namespace solvenby;
using btc_sync_test::ServedChain;

// Blocks added above a payment's own, so that it is well confirmed.
constexpr std::uint32_t kBlocksAbove = 5;

class GrowingChain {
 public:
  GrowingChain(std::uint32_t blocks, std::uint32_t dated) : blocks_(blocks), dated_(dated) {
    rebuild();
  }

  std::shared_ptr<const ServedChain> current() const {
    MutexLock g(mutex_);
    return chain_;
  }

  // Adds a block paying `script` the amount, and the blocks above it.
  // Every block below stays as it was (the chain is built the same way
  // from genesis each time), so the client sees a longer chain, not
  // another one.
  std::pair<std::string, std::uint32_t> pay(Bytes script, std::uint64_t sats) {
    btc::Transaction tx;
    btc::TxIn in;
    // An input from outside the served chain: the light wallet checks only
    // what pays it.
    in.prevout.txid.bytes.fill(static_cast<std::uint8_t>(0x42 + payments_.size()));
    tx.inputs.push_back(in);
    tx.outputs.push_back(btc::TxOut{sats, std::move(script)});
    const std::string txid = btc::display_hex(tx.txid());
    const std::uint32_t height = blocks_ + 1;
    payments_[height].push_back(std::move(tx));
    blocks_ = height + kBlocksAbove;
    rebuild();
    return {txid, height};
  }

  // The transactions clients handed the peer, not in a block yet.
  std::vector<std::string> mempool() {
    take_handed();
    std::vector<std::string> out;
    for (const btc::Transaction& tx : mempool_) out.push_back(btc::display_hex(tx.txid()));
    return out;
  }

  // A block holding the waiting transactions, and `above` blocks over it;
  // the block's height.
  std::uint32_t mine(std::uint32_t above) {
    take_handed();
    const std::uint32_t height = blocks_ + 1;
    for (btc::Transaction& tx : mempool_) {
      mined_.insert(tx.txid());
      payments_[height].push_back(std::move(tx));
    }
    mempool_.clear();
    blocks_ = height + above;
    rebuild();
    return height;
  }

  // Drops the waiting transactions; how many there were.
  std::size_t forget() {
    take_handed();
    const std::size_t n = mempool_.size();
    mempool_.clear();
    return n;
  }

  std::uint32_t tip() const { return blocks_; }

  // Where the serving threads put what clients hand the peer.
  btc_sync_test::Seen seen;

 private:
  // Moves what clients handed the peer since the last look into the
  // mempool, once each, in the order it came (a payment before one
  // spending its change), leaving out what a block already holds. One
  // spending a coin that a waiting one spends replaces it.
  void take_handed() {
    std::vector<btc::Transaction> handed;
    {
      MutexLock g(seen.mutex);
      handed.swap(seen.received);
    }
    for (btc::Transaction& tx : handed) {
      const Hash256 id = tx.txid();
      if (mined_.contains(id)) continue;
      if (std::any_of(mempool_.begin(), mempool_.end(),
                      [&](const btc::Transaction& t) { return t.txid() == id; }))
        continue;
      std::erase_if(mempool_, [&](const btc::Transaction& waiting) {
        for (const btc::TxIn& a : waiting.inputs)
          for (const btc::TxIn& b : tx.inputs)
            if (a.prevout == b.prevout) return true;
        return false;
      });
      mempool_.push_back(std::move(tx));
    }
  }

  void rebuild() {
    auto next =
        std::make_shared<const ServedChain>(blocks_, ServedChain::Coin::Bitcoin, payments_,
                                            std::map<std::uint32_t, std::uint64_t>{}, dated_);
    MutexLock g(mutex_);
    chain_ = std::move(next);
  }

  std::uint32_t blocks_;
  std::uint32_t dated_;
  std::map<std::uint32_t, std::vector<btc::Transaction>> payments_;
  std::vector<btc::Transaction> mempool_;
  std::set<Hash256> mined_;
  mutable Mutex mutex_;
  std::shared_ptr<const ServedChain> chain_ GUARDED_BY(mutex_);
};

std::optional<std::uint64_t> read_count(std::string_view text) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

void say(const std::string& line) {
  std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  bool hold = false;
  std::uint32_t blocks = 12;
  std::uint32_t dated = 0;
  constexpr const char* kUsage =
      "usage: solvenby_test_btc_peer [--hold] [--dated <unix seconds after 2011>] [blocks, 1 to "
      "2000]\n";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--hold") {
      hold = true;
      continue;
    }
    if (arg == "--dated") {
      // After the regtest genesis block's time, and leaving room above.
      const auto t = i + 1 < argc ? read_count(argv[++i]) : std::nullopt;
      if (!t || *t <= 1'296'688'602 || *t > 0xf000'0000u) {
        std::cerr << kUsage;
        return 2;
      }
      dated = static_cast<std::uint32_t>(*t);
      continue;
    }
    const auto n = read_count(arg);
    if (!n || *n == 0 || *n > 2000) {
      std::cerr << kUsage;
      return 2;
    }
    blocks = static_cast<std::uint32_t>(*n);
  }

  GrowingChain chain(blocks, dated);
  std::atomic<bool> held{hold};
  btc_sync_test::Lies lies;
  lies.hold_headers = &held;
  const btc_sync_test::ChainSource source = [&chain] { return chain.current(); };
  {
    btc_sync_test::ScriptedPeer peer(
        [&](btc_sync_test::ScriptConn& conn) {
          if (!conn.handshake()) return;
          btc_sync_test::serve_messages(conn, source, lies, &chain.seen);
        },
        btc_sync_test::kBitcoinRegtestMagic);
    say("peer " + peer.address().to_string());

    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream words(line);
      std::string verb;
      words >> verb;
      if (verb == "release" || verb == "hold") {
        held = verb == "hold";
        say("ok");
      } else if (verb == "tip") {
        say("tip " + std::to_string(chain.tip()));
      } else if (verb == "pay") {
        std::string address;
        std::string amount;
        words >> address >> amount;
        const auto parsed = btc::btc_address::parse(address, btc::BtcNetwork::Regtest);
        const auto sats = read_count(amount);
        if (!parsed) {
          say("error not a Bitcoin regtest address: " + address);
        } else if (!sats || *sats == 0) {
          say("error the amount must be a whole number of satoshis above 0");
        } else {
          const auto [txid, height] = chain.pay(parsed->script, *sats);
          say("paid " + txid + " " + std::to_string(height));
        }
      } else if (verb == "mempool") {
        std::string answer = "mempool";
        for (const std::string& txid : chain.mempool()) answer += " " + txid;
        say(answer);
      } else if (verb == "mine") {
        std::string above;
        words >> above;
        const auto n =
            above.empty() ? std::optional<std::uint64_t>(kBlocksAbove) : read_count(above);
        if (!n || *n > 2000) {
          say("error the blocks above must be a whole number up to 2000");
        } else {
          say("mined " + std::to_string(chain.mine(static_cast<std::uint32_t>(*n))));
        }
      } else if (verb == "forget") {
        say("forgot " + std::to_string(chain.forget()));
      } else if (!verb.empty()) {
        say("error unknown line: " + line);
      }
    }
    // No request waits on the hold once the peer closes.
    held = false;
  }
  return 0;
}
