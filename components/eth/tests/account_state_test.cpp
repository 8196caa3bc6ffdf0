/*
 * Runs the account, fee and log readers against scripted fake Ethereum servers and checks what
 * they conclude when those servers agree, differ, lag or fail. A Node holds one server's answers,
 * node() turns it into request handlers, and nodes() joins several into a set that needs a given
 * number of matching answers. An account read settles on a finalized block first, reads values by
 * that block's hash, then reads latest values at each server's tip height. Tests compare the
 * results, the error counts and the log of requests sent. The derived figures are checked on
 * hand-built states, with no server involved.
 */
#include "eth/account_state.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "eth/testing/fake_servers.h"

namespace solvenby::eth {
namespace {

using rpc::Json;
using testing::FakeServer;
using testing::make_set;
using testing::Reply;

// Filled with one byte so that its hex form is forty 1s, which the request checks below can spell
// as std::string(40, '1').
const EthAddress kAccount = [] {
  EthAddress a;
  a.bytes.fill(0x11);
  return a;
}();

// A hash here is one byte repeated 32 times, so comparing a single byte of a result is enough to
// tell which scripted block it came from.
std::string hash_hex(std::uint8_t fill) { return rpc::hex_0x(Bytes(32, fill)); }
// Pads a 64-bit number to the 32-byte big-endian word of an ABI uint256: 24 zero bytes, then the
// eight value bytes, highest first. word(7) is 31 zero bytes followed by 07.
std::string word(std::uint64_t v) {
  Bytes w(24, 0);
  for (int s = 56; s >= 0; s -= 8) w.push_back(static_cast<std::uint8_t>(v >> s));
  return rpc::hex_0x(w);
}
const Reply kDown = EthServerError::of(EthServerError::Kind::Unreachable);

// One scripted node's view of the account. Unset values fail their request.
struct Node {
  // The defaults describe a healthy server: finalized at 100, tip above it at 102, latest values
  // equal to the finalized ones. A test changes just the fields it is about, so a new default here
  // shifts the expected numbers of the tests that rely on it.
  std::uint64_t final_number = 100;
  std::uint8_t final_hash = 0xaa;
  // An entry for final_number itself would have no effect on block requests, because node()
  // answers that height from final_hash before it looks here.
  std::map<std::uint64_t, std::uint8_t> blocks;  // the hash at other heights
  std::optional<U128> final_eth = 10;
  std::optional<std::uint64_t> final_nonce = 5;
  std::optional<std::uint64_t> final_usdc = 7;
  std::optional<std::uint64_t> tip = 102;
  std::optional<U128> latest_eth = 10;
  std::optional<std::uint64_t> latest_nonce = 5;
  std::optional<std::uint64_t> latest_usdc = 7;
  // Refuses the request for the "finalized" tag alone; blocks asked for by number are still
  // answered.
  bool finalized_fails = false;
};

Json block(std::uint64_t number, std::uint8_t hash) {
  return Json{{"number", rpc::format_quantity(number)}, {"hash", hash_hex(hash)}};
}

// At the finalized hash (an object parameter) or at the latest number.
template <class T>
Reply value_at(const Json& at, const Node& n, std::optional<T> final_v, std::optional<T> latest_v,
               bool as_word) {
  // Stays empty for an unknown hash, for a height that is not the tip and for a value the test
  // left unset, so all three end in the same refusal below.
  std::optional<T> v;
  if (at.is_object()) {
    // Any block the node knows has the finalized values.
    bool known = at.at("blockHash") == hash_hex(n.final_hash);
    // Hashes from the map count too, because the read may settle below this node's own finalized
    // block. A node finalized at 100 must still give its balance at the hash of 98 when 98 is what
    // the servers share.
    for (const auto& [h, b] : n.blocks) known = known || at.at("blockHash") == hash_hex(b);
    if (known) v = final_v;
  } else if (n.tip && at == rpc::format_quantity(*n.tip)) {
    // Latest values are served at the node's own tip height only. With tip 102 that is "0x66"; the
    // tag "latest" or another number is refused, which holds the reader to a height the server
    // itself reported.
    v = latest_v;
  }
  if (!v) return testing::refusal(-32000);
  // The cast keeps the low 64 bits. That loses nothing here, as only USDC amounts are sent as
  // words and they are 64-bit already.
  if (as_word) return Json(word(static_cast<std::uint64_t>(*v)));
  return Json(rpc::format_quantity(*v));
}

// Each handler captures its own copy of the Node, so a test may change its Node afterwards and
// build a second set without disturbing the first.
FakeServer node(int i, const Node& n) {
  FakeServer s = testing::server(i);
  s.on("eth_getBlockByNumber", [n](const Json& p) -> Reply {
    if (p[0] == "finalized") {
      if (n.finalized_fails) return testing::refusal(-32000);
      return block(n.final_number, n.final_hash);
    }
    const auto height = rpc::parse_quantity_u64(p[0]);
    if (!height) return testing::refusal(-32602);
    if (*height == n.final_number) return block(n.final_number, n.final_hash);
    const auto it = n.blocks.find(*height);
    // A missing block is a successful reply holding null, as Ethereum servers give it, not an
    // error. The reader therefore has to treat null as no block.
    if (it == n.blocks.end()) return Json(nullptr);
    return block(*height, it->second);
  });
  s.on("eth_getBalance", [n](const Json& p) {
    return value_at<U128>(p[1], n, n.final_eth, n.latest_eth, false);
  });
  s.on("eth_getTransactionCount", [n](const Json& p) {
    return value_at<std::uint64_t>(p[1], n, n.final_nonce, n.latest_nonce, false);
  });
  s.on("eth_call", [n](const Json& p) {
    // These checks run inside the handler, on each USDC balance request. The data is the four-byte
    // selector of balanceOf(address), twelve zero bytes of padding, then the 20 account bytes.
    EXPECT_EQ(p[0]["to"], "0x1c7d4b196cb0c7b01d743fbc6116a902379c7238");
    EXPECT_EQ(p[0]["data"], "0x70a08231000000000000000000000000" + std::string(40, '1'));
    return value_at<std::uint64_t>(p[1], n, n.final_usdc, n.latest_usdc, true);
  });
  s.on("eth_blockNumber", [n](const Json&) -> Reply {
    if (!n.tip) return testing::refusal(-32000);
    return Json(rpc::format_quantity(*n.tip));
  });
  return s;
}

// The position in the vector becomes the server's index, which its URL carries. Order matters: it
// decides who is asked first, and so which servers a test may expect to be left alone.
testing::FakeSet nodes(const std::vector<Node>& ns, std::size_t needed = 2) {
  std::vector<FakeServer> servers;
  for (std::size_t i = 0; i < ns.size(); ++i) servers.push_back(node(static_cast<int>(i), ns[i]));
  return make_set(servers, needed);
}

Node at(std::uint64_t number, std::uint8_t hash, std::map<std::uint64_t, std::uint8_t> blocks = {}) {
  Node n;
  n.final_number = number;
  n.final_hash = hash;
  n.blocks = std::move(blocks);
  return n;
}

TEST(EthFinalizedBlock, AgreementAndTheLowerBlock) {
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    bool ok;
    std::uint64_t number;
    std::uint8_t hash;
    // Refers to the height finally chosen. In the fourth row three hashes compete at 100, but all
    // servers share the block at 98, so the result is not disputed.
    bool disputed;
    EthQuorumError error;
  };
  // With two matching answers needed, the third row goes: 100 has aa and bb, the server at 98 is
  // asked for 100 and says aa, so aa wins two to one and bb makes it disputed. In the fifth row
  // 100 gives aa, bb, cc and 98 gives 01, 02, 98; no pair matches at either height, which is a
  // disagreement and not a shortage of answers.
  const Case cases[] = {
      {"two at 100, one behind: agreed, not disputed",
       {at(100, 0xaa), at(100, 0xaa), at(98, 0x98)}, true, 100, 0xaa, false, {}},
      {"a fork at 100 beside the winner is a dispute",
       {at(100, 0xaa), at(100, 0xaa), at(100, 0xbb)}, true, 100, 0xaa, true, {}},
      {"100 A, 100 B, 98: the third has A at 100",
       {at(100, 0xaa, {{98, 0x98}}), at(100, 0xbb, {{98, 0x98}}), at(98, 0x98, {{100, 0xaa}})},
       true, 100, 0xaa, true, {}},
      {"100 A, 100 B, 98 with C at 100: down to 98",
       {at(100, 0xaa, {{98, 0x98}}), at(100, 0xbb, {{98, 0x98}}), at(98, 0x98, {{100, 0xcc}})},
       true, 98, 0x98, false, {}},
      {"no agreement at any height",
       {at(100, 0xaa, {{98, 0x01}}), at(100, 0xbb, {{98, 0x02}}), at(98, 0x98, {{100, 0xcc}})},
       false, 0, 0, false, EthQuorumError::disagree()},
      {"three heights, the lowest shared",
       {at(103, 0xa3, {{101, 0xa1}}), at(102, 0xb2, {{101, 0xa1}}), at(101, 0xa1)},
       true, 101, 0xa1, false, {}},
  };
  for (const Case& c : cases) {
    auto f = nodes(c.nodes);
    const auto st = rpc::account_state(*f.set, kAccount);
    // An assertion that stops the test, because the lines below dereference the result or read its
    // error according to c.ok.
    ASSERT_EQ(st.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(st->finalized_block.number, c.number) << c.name;
      EXPECT_EQ(st->finalized_block.hash[0], c.hash) << c.name;
      EXPECT_EQ(st->disputed, c.disputed) << c.name;
    } else {
      EXPECT_EQ(st.error(), c.error) << c.name;
    }
  }
}

TEST(EthFinalizedBlock, LowerHeightAsksOnlyWhatItNeeds) {
  // 100 A, 100 B, 98: the first two reuse their own blocks at 100; only the
  // third is asked for height 100; then, with a third hash, all for 98.
  auto f = nodes({at(100, 0xaa, {{98, 0x98}}), at(100, 0xbb, {{98, 0x98}}),
                  at(98, 0x98, {{100, 0xcc}})});
  ASSERT_TRUE(rpc::account_state(*f.set, kAccount));
  std::vector<std::pair<std::string, std::string>> heights;
  for (const auto& r : f.transport->log()) {
    if (r.method == "eth_getBlockByNumber") heights.emplace_back(r.url, r.params[0]);
  }
  // The comparison covers order as well as content. 0x64 is 100 and 0x62 is 98; the third server
  // gets no request for 98, since its finalized answer was already the block at that height.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"https://s0.test", "finalized"}, {"https://s1.test", "finalized"},
      {"https://s2.test", "finalized"}, {"https://s2.test", "0x64"},
      {"https://s0.test", "0x62"},      {"https://s1.test", "0x62"}};
  EXPECT_EQ(heights, want);
}

TEST(EthFinalizedBlock, TooFewBlocks) {
  Node down;
  down.finalized_fails = true;
  auto f = nodes({at(100, 0xaa), down, down});
  // The arguments are the answers received and the answers needed: one server gave a block, two
  // were required.
  EXPECT_EQ(rpc::account_state(*f.set, kAccount).error(), EthQuorumError::not_enough(1, 2));
  // A server that answers another height than asked adds nothing.
  auto g = nodes({at(100, 0xaa), at(98, 0x98, {{99, 0x99}})});
  // The second node has no block at 100 and the first has none at 98, so neither height ever gets
  // more than one hash. That counts as too few answers, not as a disagreement.
  EXPECT_EQ(rpc::account_state(*g.set, kAccount).error(), EthQuorumError::not_enough(1, 2));
}

TEST(EthAccountStateRead, FinalizedValuesAskedInTurn) {
  Node n;
  auto f = nodes({n, n, n});
  const auto st = rpc::account_state(*f.set, kAccount);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->finalized_eth, 10u);
  EXPECT_EQ(st->finalized_nonce, 5u);
  EXPECT_EQ(st->finalized_usdc.value(), 7u);
  // Two and not three, although all three nodes hold the same values: the count covers the servers
  // asked before the quorum was reached.
  EXPECT_EQ(st->agreeing, 2u);
  EXPECT_FALSE(st->disputed);
  // Two agreeing answers are enough: the third server is not asked.
  EXPECT_EQ(f.transport->count("https://s2.test", "eth_getBalance"), 1u);  // the latest pass only
  // Every request went to the hash, on the wire as lower-case hex.
  for (const auto& r : f.transport->log()) {
    // An object as second parameter marks a read by block hash; the latest pass sends a height
    // string and is passed over here.
    if (r.method == "eth_getBalance" && r.params[1].is_object()) {
      EXPECT_EQ(r.params[1], (Json{{"blockHash", hash_hex(0xaa)}}));
      EXPECT_EQ(r.params[0], "0x" + std::string(40, '1'));
    }
  }
}

TEST(EthAccountStateRead, FinalizedDisagreementsAndFailures) {
  Node a, b, c;
  a.final_eth = 5;
  b.final_eth = 7;
  c.final_eth = 5;
  {
    // Balances 5, 7, 5: the first two differ, so the third is needed, and 5 wins with two votes
    // while the 7 marks the state as disputed.
    auto f = nodes({a, b, c});
    const auto st = rpc::account_state(*f.set, kAccount);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->finalized_eth, 5u);
    EXPECT_TRUE(st->disputed);
    EXPECT_EQ(st->agreeing, 2u);
  }
  c.final_eth = std::nullopt;  // 5, 7, a failure
  {
    auto f = nodes({a, b, c});
    // Two servers did answer, which meets the number needed, but 5 and 7 do not match. The error
    // is therefore disagree() and not not_enough().
    EXPECT_EQ(rpc::account_state(*f.set, kAccount).error(), EthQuorumError::disagree());
  }
  Node good, no_nonce;
  no_nonce.final_nonce = std::nullopt;
  {
    // The balance and the block agree here, yet the missing nonce fails the whole read: ETH
    // balance and nonce are both required for a state.
    auto f = nodes({good, no_nonce, no_nonce});
    EXPECT_EQ(rpc::account_state(*f.set, kAccount).error(), EthQuorumError::not_enough(1, 2));
  }
  // USDC alone may fail: the state stands without it.
  Node no_usdc;
  no_usdc.final_usdc = std::nullopt;
  {
    auto f = nodes({good, no_usdc, no_usdc});
    const auto st = rpc::account_state(*f.set, kAccount);
    ASSERT_TRUE(st);
    // finalized_usdc carries its own error inside a successful state, so callers must check it
    // separately before taking its value.
    EXPECT_EQ(st->finalized_usdc.error(), EthQuorumError::not_enough(1, 2));
    EXPECT_EQ(st->spendable_usdc({}), std::nullopt);
    // No figure at all, as opposed to zero: without a finalized balance there is nothing to
    // compare with. A missing latest balance gives 0 instead, as the derived figures further down
    // show.
    EXPECT_EQ(st->incoming_usdc(), std::nullopt);
    EXPECT_FALSE(st->disputed);
  }
  // A USDC balance that differs is a dispute too.
  Node other_usdc;
  other_usdc.final_usdc = 9;
  {
    // The balances come as 7, 9, 7, so the third server completes the pair and the 9 is remembered
    // as a dispute.
    auto f = nodes({good, other_usdc, good});
    const auto st = rpc::account_state(*f.set, kAccount);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->finalized_usdc.value(), 7u);
    EXPECT_TRUE(st->disputed);
  }
}

TEST(EthAccountStateRead, LatestPassCombined) {
  struct Case {
    const char* name;
    std::vector<std::optional<U128>> eth;  // per server, absent = fails
    std::optional<U128> want;
  };
  // Latest balances need not match, unlike finalized ones. With two answers needed the second
  // lowest is taken: 5 and 7 give 7, and 5, 6, 7 give 6. A single answer yields no latest balance,
  // but the account read still succeeds.
  const Case cases[] = {
      {"5 and 7: the second lowest", {5, 7}, 7},
      {"5, 6, 7: the middle", {5, 6, 7}, 6},
      {"one answer: none", {5, std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<Node> ns;
    for (const auto& e : c.eth) {
      Node n;
      n.latest_eth = e;
      ns.push_back(n);
    }
    auto f = nodes(ns);
    const auto st = rpc::account_state(*f.set, kAccount);
    ASSERT_TRUE(st) << c.name;
    EXPECT_EQ(st->latest_eth, c.want) << c.name;
    EXPECT_FALSE(st->disputed) << c.name;  // the latest pass never counts
  }
}

TEST(EthAccountStateRead, LatestNoncesAndServersBehind) {
  Node a, b, behind;
  a.latest_nonce = 6;
  b.latest_nonce = 4;  // below the finalized count: raised to it
  behind.tip = 99;     // below the finalized block 100
  behind.latest_nonce = 9;
  behind.latest_eth = 1'000;
  auto f = nodes({a, b, behind});
  const auto st = rpc::account_state(*f.set, kAccount);
  ASSERT_TRUE(st);
  // The counts that remain are 6 and 4 raised to 5. The nonce takes the lower of the two, where a
  // balance from two servers would take the higher.
  EXPECT_EQ(st->latest_nonce, 5u);
  // The 9 of the server behind would show up here if it were counted.
  EXPECT_EQ(st->latest_nonce_max, 6u);
  // latest_nonce equals the finalized 5, so it cannot reveal the pending transaction; the 6 seen
  // by one server is what does.
  EXPECT_TRUE(st->unfinal_outgoing);
  EXPECT_EQ(st->latest_eth, 10u);  // the server behind adds nothing
  // Zero covers both passes: the first two servers already settled the finalized nonce, and a tip
  // of 99 below the finalized 100 rules this server out of the latest one.
  EXPECT_EQ(f.transport->count("https://s2.test", "eth_getTransactionCount"), 0u);

  Node quiet;
  quiet.latest_nonce = std::nullopt;
  auto g = nodes({quiet, quiet});
  const auto st2 = rpc::account_state(*g.set, kAccount);
  ASSERT_TRUE(st2);
  EXPECT_EQ(st2->latest_nonce, std::nullopt);
  EXPECT_EQ(st2->latest_nonce_max, std::nullopt);
  // Without any latest count nothing points to an outgoing transaction, so the flag stays false
  // and the state is still usable.
  EXPECT_FALSE(st2->unfinal_outgoing);
}

// Builds a state by hand, bypassing the reader. Nothing derives unfinal_outgoing from the nonces
// here, so a test that needs it must set it, and both USDC balances start at 100.
EthAccountState state(U128 final_eth, std::optional<U128> latest_eth, std::uint64_t final_nonce,
                      std::optional<std::uint64_t> latest_nonce) {
  EthAccountState s;
  s.finalized_eth = final_eth;
  s.latest_eth = latest_eth;
  s.finalized_nonce = final_nonce;
  s.latest_nonce = latest_nonce;
  s.latest_nonce_max = latest_nonce;
  s.finalized_usdc = 100;
  s.latest_usdc = 100;
  return s;
}

TEST(EthDerivedFigures, SpendableIncomingAndNextNonce) {
  const std::vector<EthOutflow> none;
  // The lower of the finalized and latest balances counts: 10 and 4 give 4. With no latest
  // balance, the finalized one stands alone.
  EXPECT_EQ(state(10, 4, 5, 5).spendable_eth(none), 4u);
  EXPECT_EQ(state(10, std::nullopt, 5, 5).spendable_eth(none), 10u);
  // The values are an ETH amount, a nonce and a USDC amount. Taking 12 from 10 must end at 0,
  // because an unsigned subtraction would wrap to a huge balance.
  const std::vector<EthOutflow> twelve = {{12, 5, 0}};
  EXPECT_EQ(state(10, std::nullopt, 5, 5).spendable_eth(twelve), 0u);
  // An outflow below the finalized nonce is final already.
  EXPECT_EQ(state(10, std::nullopt, 5, 5).spendable_eth(std::vector<EthOutflow>{{3, 4, 0}}), 10u);
  // One counted from the finalized nonce but already in the latest count.
  EXPECT_EQ(state(10, 8, 5, 6).spendable_eth(std::vector<EthOutflow>{{2, 5, 0}}), 8u);
  // Nonce 6 is in neither count, so the 2 comes off both sides: 10 - 2 = 8 and 8 - 2 = 6, and the
  // lower is 6. One line up, nonce 5 is already in the latest balance, so it comes off the
  // finalized side only and both sides give 8.
  EXPECT_EQ(state(10, 8, 5, 6).spendable_eth(std::vector<EthOutflow>{{2, 6, 0}}), 6u);
  // Sums saturate instead of wrapping round to a small number.
  const U128 huge = ~static_cast<U128>(0);
  EXPECT_EQ(state(10, 10, 0, 0).spendable_eth(std::vector<EthOutflow>{{huge, 0, 0}, {huge, 1, 0}}),
            0u);

  // The highest of the latest count and one past each outflow's nonce: 6, 4 + 1 and 7 + 1 give 8.
  // Without outflows it is the latest count, or the finalized one when no latest count is known.
  EXPECT_EQ(state(5, 6, 5, 6).next_nonce(std::vector<EthOutflow>{{1, 4, 0}, {1, 7, 0}}), 8u);
  EXPECT_EQ(state(5, 6, 5, std::nullopt).next_nonce(none), 5u);
  EXPECT_EQ(state(5, 6, 5, 6).next_nonce(none), 6u);

  EthAccountState s = state(10, 15, 5, 5);
  EXPECT_EQ(s.incoming_eth(), 5u);
  // With an outgoing transaction not yet final, the gap between 15 and 10 no longer tells how much
  // came in, so the figure drops to zero.
  s.unfinal_outgoing = true;
  EXPECT_EQ(s.incoming_eth(), 0u);
  EXPECT_EQ(s.incoming_usdc(), 0u);
  // The fresh state also clears unfinal_outgoing. A latest balance of 3 below the finalized 10
  // must read as nothing incoming, not as a wrapped difference.
  s = state(10, 3, 5, 5);
  EXPECT_EQ(s.incoming_eth(), 0u);
  s.latest_usdc = 130;
  EXPECT_EQ(s.incoming_usdc(), 30u);
  // Both sides lose the 40, giving 100 - 40 = 60 and 130 - 40 = 90. The lower is kept, so incoming
  // USDC is not spendable yet.
  EXPECT_EQ(s.spendable_usdc(std::vector<EthOutflow>{{0, 5, 40}}), 60u);
  s.latest_usdc = std::nullopt;
  EXPECT_EQ(s.incoming_usdc(), 0u);
  EXPECT_EQ(s.spendable_usdc(std::vector<EthOutflow>{{0, 5, 40}}), 60u);
}

FakeServer fee_server(int i, std::optional<U128> base, std::optional<U128> tip) {
  FakeServer s = testing::server(i);
  s.on("eth_getBlockByNumber", [base](const Json& p) -> Reply {
    EXPECT_EQ(p, Json::array({"latest", false}));
    // An absent base fee is a readable block without the field, not a refused request, so the
    // reader has to cope with both forms of a missing figure.
    if (!base) return Json{{"number", "0x1"}};
    return Json{{"number", "0x1"}, {"baseFeePerGas", rpc::format_quantity(*base)}};
  });
  s.on("eth_maxPriorityFeePerGas", [tip](const Json&) -> Reply {
    if (!tip) return testing::refusal(-32601);
    return Json(rpc::format_quantity(*tip));
  });
  return s;
}

TEST(EthFeeDataRead, FeePick) {
  struct Case {
    const char* name;
    // Base fee first, then the tip, for each server.
    std::vector<std::pair<std::optional<U128>, std::optional<U128>>> servers;
    std::size_t needed;
    bool ok;
    EthFeeData want;
    std::size_t answered;
  };
  // Base and tip are picked independently, so the result may mix servers: 30/1 and 10/2 give base
  // 10 from one and tip 1 from the other. With two needed, the second highest is taken, so 10, 20,
  // 30 give 20. In "tips short" three base fees do not help, as the single tip sets the answered
  // count to 1.
  const Case cases[] = {
      {"30 and 10: the lower", {{30, 1}, {10, 2}}, 2, true, {10, 1}, 0},
      {"10, 20, 30: the middle", {{10, 3}, {30, 1}, {20, 2}}, 2, true, {20, 2}, 0},
      {"one answer", {{30, 1}, {std::nullopt, std::nullopt}}, 2, false, {}, 1},
      {"tips short", {{30, 1}, {40, std::nullopt}, {50, std::nullopt}}, 2, false, {}, 1},
      {"own node alone", {{30, 1}}, 1, true, {30, 1}, 0},
  };
  for (const Case& c : cases) {
    std::vector<FakeServer> servers;
    for (std::size_t i = 0; i < c.servers.size(); ++i) {
      servers.push_back(fee_server(static_cast<int>(i), c.servers[i].first, c.servers[i].second));
    }
    auto f = make_set(servers, c.needed);
    const auto fees = rpc::fee_data(*f.set);
    ASSERT_EQ(fees.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(*fees, c.want) << c.name;
    } else {
      EXPECT_EQ(fees.error(), EthQuorumError::not_enough(c.answered, c.needed)) << c.name;
    }
  }
}

// USDC logs: servers that answer eth_getLogs with a fixed list per
// direction.
std::string topic(const EthAddress& a) { return rpc::topic_of_address(a); }

// Topic order is the event signature, sender, then recipient, and the amount travels in the data.
// Block, index and transaction byte are given separately so that a test can make two entries
// identical or distinct.
Json log_entry(const EthAddress& from, const EthAddress& to, std::uint64_t block, std::uint64_t index,
               std::uint8_t tx, std::uint64_t amount) {
  return Json{{"address", "0x1c7d4b196cb0c7b01d743fbc6116a902379c7238"},
              {"topics", Json::array({std::string(rpc::kTransferTopic), topic(from), topic(to)})},
              {"data", word(amount)},
              {"blockNumber", rpc::format_quantity(block)},
              {"logIndex", rpc::format_quantity(index)},
              {"transactionHash", hash_hex(tx)}};
}

const EthAddress kOther = [] {
  EthAddress a;
  a.bytes.fill(0x22);
  return a;
}();

FakeServer log_server(int i, Reply outgoing, Reply incoming) {
  FakeServer s = testing::server(i);
  s.on("eth_getLogs", [=](const Json& p) -> Reply {
    const Json& filter = p.at(0);
    EXPECT_EQ(filter.at("address"), "0x1c7d4b196cb0c7b01d743fbc6116a902379c7238");
    // Topic 1 is the sender. A null there matches any sender, which means the filter is asking for
    // transfers to the account.
    return filter.at("topics")[1].is_null() ? incoming : outgoing;
  });
  return s;
}

TEST(EthUsdcLogs, Ranges) {
  auto f = make_set({log_server(0, Json::array(), Json::array()),
                     log_server(1, Json::array(), Json::array())},
                    2);
  // Both ends are included, so 0 to 999 is exactly 1000 blocks and 5 to 5 is one.
  const std::pair<std::uint64_t, std::uint64_t> asked[] = {{0, 999}, {5, 5}};
  for (const auto& [first, last] : asked) EXPECT_TRUE(rpc::usdc_transfers(*f.set, kAccount, first, last));
  // 0 to 1000 is 1001 blocks, one over the limit, and 10 to 9 runs backwards. The last range has
  // 2^64 blocks, a length that wraps to 0 in 64 bits, so a plain last - first + 1 check would let
  // it through.
  const std::pair<std::uint64_t, std::uint64_t> refused[] = {{0, 1'000}, {10, 9}, {0, ~0ull}};
  for (const auto& [first, last] : refused) {
    EXPECT_EQ(rpc::usdc_transfers(*f.set, kAccount, first, last).error().tag,
              EthRangeError::Tag::NotARange);
  }
  // The filter on the wire.
  const auto log = f.transport->log();
  // The first log request belongs to the first range and to the outgoing direction, hence the
  // account as sender and null as recipient; 0x3e7 is 999.
  const auto it = std::find_if(log.begin(), log.end(), [](const auto& r) { return r.method == "eth_getLogs"; });
  ASSERT_NE(it, log.end());
  EXPECT_EQ(it->params[0]["fromBlock"], "0x0");
  EXPECT_EQ(it->params[0]["toBlock"], "0x3e7");
  EXPECT_EQ(it->params[0]["topics"],
            Json::array({std::string(rpc::kTransferTopic), topic(kAccount), nullptr}));
}

TEST(EthUsdcLogs, BothDirectionsOneListSelfTransferOnce) {
  const Json out = Json::array({log_entry(kAccount, kOther, 20, 1, 0xa1, 5),
                                log_entry(kAccount, kAccount, 21, 0, 0xa2, 1)});
  const Json in = Json::array({log_entry(kOther, kAccount, 10, 3, 0xb1, 9),
                               log_entry(kAccount, kAccount, 21, 0, 0xa2, 1)});
  auto f = make_set({log_server(0, out, in), log_server(1, out, in)}, 2);
  const auto got = rpc::usdc_transfers(*f.set, kAccount, 0, 100);
  ASSERT_TRUE(got);
  // Two entries from each direction make four, but the transfer from the account to itself is in
  // both lists and must be kept once. The order by block puts the incoming entry at 10 ahead of
  // the outgoing ones.
  ASSERT_EQ(got->logs.size(), 3u);
  EXPECT_EQ(got->logs[0].block_number, 10u);
  EXPECT_EQ(got->logs[1].block_number, 20u);
  EXPECT_EQ(got->logs[2].block_number, 21u);
  EXPECT_FALSE(got->merged);
  EXPECT_FALSE(got->disputed);
}

TEST(EthUsdcLogs, QuorumOfLists) {
  const Json a = Json::array({log_entry(kAccount, kOther, 20, 1, 0xa1, 5)});
  const Json ab = Json::array({log_entry(kAccount, kOther, 20, 1, 0xa1, 5),
                               log_entry(kAccount, kOther, 22, 0, 0xa3, 6)});
  const Json b = Json::array({log_entry(kAccount, kOther, 22, 0, 0xa3, 6)});
  Json too_many = Json::array();
  // Each entry gets its own log index, so the list really holds 201 different logs and cannot
  // shrink by removing duplicates.
  for (int i = 0; i < 201; ++i) too_many.push_back(log_entry(kAccount, kOther, 20, i, 0xa1, 1));
  const Reply empty = Json::array();
  const Reply refused = testing::refusal(-32005);
  const Reply too_long = EthServerError::of(EthServerError::Kind::TooLong);
  const Reply unreadable = std::string("not json");
  struct Case {
    const char* name;
    std::vector<Reply> outgoing;
    bool ok;
    std::size_t logs;
    bool merged, disputed;
    EthRangeError::Tag tag;
    std::size_t answered;
  };
  // In the merged row, the log at 20 is in lists 1 and 2 and the log at 22 in lists 2 and 3, so
  // each has two backers and both stay. Lists a and b share nothing, which gives a successful but
  // empty result: only merged and disputed set it apart from an account without transfers.
  // Refusals decide the error only when too few lists arrive; unreadable or unreachable servers
  // lead to NotEnough instead.
  const Case cases[] = {
      {"two agree", {a, a, ab}, true, 1, false, false, {}, 0},
      {"one differs, two agree", {a, ab, a}, true, 1, false, true, {}, 0},
      {"no list backed twice: merged", {a, ab, b}, true, 2, true, true, {}, 0},
      {"two lists that share nothing", {a, b}, true, 0, true, true, {}, 0},
      {"201 entries is a refusal", {too_many, a, Reply(refused)}, false, 0, false, false,
       EthRangeError::Tag::TooManyBlocks, 0},
      {"too long is a refusal", {too_long, a}, false, 0, false, false,
       EthRangeError::Tag::TooManyBlocks, 0},
      {"unreadable answers are not refusals", {unreadable, a, kDown}, false, 0, false, false,
       EthRangeError::Tag::NotEnough, 1},
      {"refusals with enough lists do not matter", {refused, a, a}, true, 1, false, false, {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<FakeServer> servers;
    for (std::size_t i = 0; i < c.outgoing.size(); ++i) {
      servers.push_back(log_server(static_cast<int>(i), c.outgoing[i], empty));
    }
    auto f = make_set(servers, 2);
    // Only the outgoing direction is read, so the empty incoming reply given to each server plays
    // no part.
    const auto got = rpc::get_logs(*f.set, kAccount, 0, 100, LogDirection::Outgoing);
    ASSERT_EQ(got.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(got->logs.size(), c.logs) << c.name;
      EXPECT_EQ(got->merged, c.merged) << c.name;
      EXPECT_EQ(got->disputed, c.disputed) << c.name;
    } else {
      EXPECT_EQ(got.error().tag, c.tag) << c.name;
      EXPECT_EQ(got.error().answered, c.answered) << c.name;
    }
  }
}

TEST(EthUsdcLogs, WrongChainServerSkippedNotRefused) {
  FakeServer wrong = log_server(0, testing::refusal(-32005), Json::array());
  // Overrides the chain id so that this server reports another chain. Its log reply is a refusal
  // on purpose: if it were counted, the error would be TooManyBlocks.
  wrong.answer("eth_chainId", Json("0x1"));
  auto f = make_set({wrong, log_server(1, Json::array(), Json::array())}, 2);
  const auto got = rpc::get_logs(*f.set, kAccount, 0, 1, LogDirection::Outgoing);
  EXPECT_EQ(got.error(), (EthRangeError{EthRangeError::Tag::NotEnough, 1, 2}));
  EXPECT_EQ(f.transport->count("https://s0.test", "eth_getLogs"), 0u);
}

}  // namespace
}  // namespace solvenby::eth
