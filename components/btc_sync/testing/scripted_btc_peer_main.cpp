// A scripted Bitcoin regtest peer for the page tests: it listens on
// loopback and serves a small chain's headers, basic filters and blocks to
// the wallet's Bitcoin light client, as the scripted peer of the client
// tests does, with a few lines on standard input to steer it.
//
//   solvenby_test_btc_peer [--hold] [blocks]
//
// It serves `blocks` blocks above genesis (12 when not given) and first
// prints "peer 127.0.0.1:<port>". With --hold, header requests wait until
// "release" comes in, so a wallet's first sync stays in progress while a
// test looks at it. Lines it reads, one answer each:
//   release                 header requests go through   -> "ok"
//   pay <address> <sats>    a block paying the address, and five above it,
//                           join the chain               -> "paid <txid> <height>"
//   tip                     the chain's height           -> "tip <height>"
// A line it can't do is answered "error <reason>". It ends when its input
// closes.
#include <atomic>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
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
  explicit GrowingChain(std::uint32_t blocks) : blocks_(blocks) { rebuild(); }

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

  std::uint32_t tip() const { return blocks_; }

 private:
  void rebuild() {
    auto next = std::make_shared<const ServedChain>(blocks_, ServedChain::Coin::Bitcoin, payments_);
    MutexLock g(mutex_);
    chain_ = std::move(next);
  }

  std::uint32_t blocks_;
  std::map<std::uint32_t, std::vector<btc::Transaction>> payments_;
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
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--hold") {
      hold = true;
      continue;
    }
    const auto n = read_count(arg);
    if (!n || *n == 0 || *n > 2000) {
      std::cerr << "usage: solvenby_test_btc_peer [--hold] [blocks, 1 to 2000]\n";
      return 2;
    }
    blocks = static_cast<std::uint32_t>(*n);
  }

  GrowingChain chain(blocks);
  std::atomic<bool> held{hold};
  btc_sync_test::Lies lies;
  lies.hold_headers = &held;
  const btc_sync_test::ChainSource source = [&chain] { return chain.current(); };
  {
    btc_sync_test::ScriptedPeer peer(
        [&](btc_sync_test::ScriptConn& conn) {
          if (!conn.handshake()) return;
          btc_sync_test::serve_messages(conn, source, lies, nullptr);
        },
        btc_sync_test::kBitcoinRegtestMagic);
    say("peer " + peer.address().to_string());

    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream words(line);
      std::string verb;
      words >> verb;
      if (verb == "release") {
        held = false;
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
      } else if (!verb.empty()) {
        say("error unknown line: " + line);
      }
    }
    // No request waits on the hold once the peer closes.
    held = false;
  }
  return 0;
}
