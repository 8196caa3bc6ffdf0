// solvenby_test_node: the full node on regtest for the process tests, never
// installed. Usage: solvenby_test_node <data folder> <port> [relay <bits>];
// the SOLVENBY_CONNECT list comes from the environment as for the real node.
// With "relay <bits>" the node keeps a chat relay store in "relay.db" of the
// data folder (a fresh database key, the node's key as the relay's, the
// regtest public rooms, roomy caps, a retention of a day and a base stamp
// difficulty of <bits>, at most 24), as only this test program does.
//
// It reads console lines from standard input and writes one JSON reply per
// line to standard output, {"result":...} or {"error":"..."}: its own
// getpeercount, getlisteningport, "generate N" (N regtest blocks through the
// work service on the SHA-256d lane; the reply lists their ids), "generate N
// randomx" (the same on the RandomX lane, ground with the chain state's own
// RandomX engine) and stop (also at end of input);
// every other line is a console method with its words as parameters
// (rpc::call), e.g. getblockcount or getbestblockhash.
//
// One line exists only here, for the tests of peers that must refuse bad
// work from a real node: "breaknonce H" changes the nonce of the active
// block at height H in the node's in-memory index to one whose hash misses
// the target, so from then on the node serves that header with bad proof of
// work; its chain and store stay as they were. The reply is the block id of
// the broken header as the chain defines it (the header with its proof's
// hash, BlockHeader::id_from_proof_hash): the id a peer computes for what
// the node now serves at H.
#include <charconv>
#include <filesystem>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "chain/testing/state_access.h"
#include "common/mutex.h"
#include "consensus/pow/pow_check.h"
#include "node/console/methods.h"
#include "node/console/run_line.h"
#include "node/startup/full_node.h"
#include "relay_store/relay_store.h"

namespace {

using namespace solvenby;

std::string error_reply(const std::string& text) {
  std::string out = "{\"error\":\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) >= 0x20) out += c;
  }
  return out + "\"}";
}

// Grinds the nonce of a RandomX-lane header until its RandomX hash under the
// seed in `extra` meets its target, with the chain state's own engine.
bool grind_randomx(Node& node, BlockHeader& header) {
  const auto target = pow::lane_target(header.bits, header.algo, node.params());
  if (!target) return false;
  auto ctx = node.with_chain([](ChainState& c) { return c.pow_context(); });
  MutexLock lock(ctx->mu);
  ChainPowEngine engine(ctx->engine, ctx->prepared);
  auto machine = engine.randomx_machine(Hash256{header.extra});
  if (!machine || !*machine) return false;
  for (int i = 0; i < 10'000; ++i, ++header.nonce) {
    const auto enc = header.encode();
    if (pow::meets_target((*machine)->hash(enc), true, *target)) return true;
  }
  return false;
}

std::string generate(Node& node, std::uint64_t count, std::uint8_t lane) {
  Hash256 payout;
  payout.bytes.fill(0x11);
  std::string ids;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto block = node.work().block_template(payout, lane);
    if (!block) return error_reply(block.error().message());
    const bool found = lane == static_cast<std::uint8_t>(PowAlgo::randomx)
                           ? grind_randomx(node, block->header)
                           : pow::grind_nonce(block->header, node.params(), 100'000'000).has_value();
    if (!found) return error_reply("no nonce found");
    if (auto s = node.work().submit_block(*block); !s) return error_reply(s.error());
    if (!ids.empty()) ids += ',';
    ids += '"' + block->id().hex() + '"';
  }
  return "{\"result\":[" + ids + "]}";
}

std::string break_nonce(Node& node, std::uint64_t height) {
  return node.with_chain([&](ChainState& chain) -> std::string {
    if (height == 0 || height >= chain.active_ids().size()) return error_reply("no such height");
    BlockIndex& index = chain_testing::ChainStateAccess::block_index(chain);
    auto it = index.find(chain.active_id_at(height));
    if (it == index.end()) return error_reply("that block is not indexed");
    BlockHeader& header = it->second.header;
    do {
      ++header.nonce;
    } while (pow::grind_nonce(header, chain.params(), 1));
    const Hash256 id = header.id_from_proof_hash(it->second.proof_hash);
    return "{\"result\":\"" + id.hex() + "\"}";
  });
}

// The number that fills `line` after its first `skip` characters.
std::optional<std::uint64_t> count_after(const std::string& line, std::size_t skip) {
  if (skip >= line.size()) return std::nullopt;
  std::uint64_t n = 0;
  const char* b = line.data() + skip;
  const char* e = line.data() + line.size();
  auto [end, ec] = std::from_chars(b, e, n);
  if (ec != std::errc() || end != e) return std::nullopt;
  return n;
}

std::string answer(Node& node, const FullNode& full, const std::string& line, bool& stop) {
  if (line == "getpeercount") return "{\"result\":" + std::to_string(node.peer_list().size()) + "}";
  if (line == "getlisteningport") return "{\"result\":" + std::to_string(full.listening.port) + "}";
  if (line.rfind("generate ", 0) == 0) {
    constexpr std::string_view kRandomx = " randomx";
    const bool randomx = line.ends_with(kRandomx);
    const auto n = count_after(randomx ? line.substr(0, line.size() - kRandomx.size()) : line, 9);
    if (!n || *n > 100'000) return error_reply("bad block count");
    return generate(node, *n, static_cast<std::uint8_t>(randomx ? PowAlgo::randomx : PowAlgo::sha256d));
  }
  if (line.rfind("breaknonce ", 0) == 0) {
    const auto h = count_after(line, 11);
    if (!h) return error_reply("bad height");
    return break_nonce(node, *h);
  }
  if (line == "stop") {
    stop = true;
    return "{\"result\":null}";
  }
  auto words = console::split_words(line);
  if (words.empty()) return error_reply("empty line");
  std::vector<rpc::Json> params;
  for (std::size_t i = 1; i < words.size(); ++i) params.push_back(console::word_value(words[i]));
  ConsoleNode console_node(node, node.mempool(), node.pools(), &node.work());
  auto r = rpc::call(console_node, words[0], params);
  if (!r) return error_reply(r.error().text);
  return "{\"result\":" + r->dump() + "}";
}

// The relay store of a test relay: limits no test reaches, so only the base
// difficulty decides the stamps asked.
RelayConfig test_relay_config(std::uint32_t bits) {
  RelayConfig c;
  c.retention_secs = 86'400;
  c.max_total_bytes = 64u << 20;
  c.max_total_items = 100'000;
  c.mailbox_max_items = 10'000;
  c.mailbox_max_bytes = 32u << 20;
  c.mailbox_idle_bytes = 32u << 20;
  c.fetch_window_secs = 3600;
  c.load_floor = 1'000'000;
  c.room_max_items = 10'000;
  c.room_max_bytes = 8u << 20;
  c.base_stamp_bits = bits;
  c.source_limit = 1'000'000;
  c.public_source_limit = 1'000'000;
  c.network = static_cast<std::uint8_t>(Network::regtest);
  return c;
}

std::optional<std::string> open_relay(Node& node, const std::filesystem::path& folder,
                                      std::uint32_t bits) {
  Bytes db_key(32);
  if (!os_random(db_key)) return "the random source failed";
  Hash256 relay_key{node.public_key()};
  auto store = RelayStore::open(folder / "relay.db", db_key, relay_key, test_relay_config(bits),
                                os_random_source(), node.wall().unix_seconds());
  if (!store) return store.error().message();
  if (!node.set_relay_store(std::move(*store))) return "the node has a relay store already";
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::uint32_t> relay_bits;
  if (argc == 5 && std::string_view(argv[3]) == "relay") {
    std::uint32_t bits = 0;
    const std::string_view text = argv[4];
    auto [at, err] = std::from_chars(text.data(), text.data() + text.size(), bits);
    if (err != std::errc() || at != text.data() + text.size() || bits > kMaxStampBits) {
      std::fprintf(stderr, "not a stamp difficulty: %s\n", argv[4]);
      return 2;
    }
    relay_bits = bits;
  } else if (argc != 3) {
    std::fprintf(stderr, "usage: solvenby_test_node <data folder> <port> [relay <bits>]\n");
    return 2;
  }
  unsigned port = 0;
  const std::string port_text = argv[2];
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535) {
    std::fprintf(stderr, "not a port: %s\n", argv[2]);
    return 2;
  }
  FullNodeConfig config;
  config.network = Network::regtest;
  config.data_folder = argv[1];
  config.port = static_cast<std::uint16_t>(port);
  config.report = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  auto started = start_full_node(std::move(config));
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  Node& node = *started->node;
  if (relay_bits) {
    if (auto failed = open_relay(node, argv[1], *relay_bits)) {
      std::fprintf(stderr, "%s\n", failed->c_str());
      node.stop();
      return 1;
    }
  }
  std::string line;
  bool stop = false;
  while (!stop && std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << answer(node, *started, line, stop) << '\n' << std::flush;
  }
  node.stop();
  return 0;
}
