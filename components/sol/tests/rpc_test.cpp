// The Solana client against scripted JSON-RPC servers on loopback, one per
// operator, with devnet-shaped answers: quorum reads (agreeing, lying,
// failing, slow, other-genesis and overlong servers), the genesis check,
// the rent-exempt minimum kept once agreed, history pages and transactions,
// the latest blockhash, sending, one request's reading, and pacing on a
// clock the test moves.
#include "sol/rpc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "common/base58.h"
#include "common/base64.h"
#include "common/testing/eventually.h"
#include "sol/keys.h"
#include "sol/testing/scripted_rpc_server.h"

namespace solvenby {
namespace {

using nlohmann::json;
using sol_testing::Reply;
using sol_testing::ScriptedRpcServer;
using Kind = SolServerError::Kind;

// The genesis hash that a set expects unless a test says otherwise, and the one that answering()
// reports by default.
const std::string kDevnet = "EtWTRABZaYq6iMfeYKouRu166VU2xqa1wcaWoxPkrZBG";
const std::string kMainnet = "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d";
// Neither public network's hash, so it stands for a validator that made its own genesis.
const std::string kLocal = "3kWjtsnUvZrHcmeMD6SRV1pbZs5mQkHQj3yVaxEUhVSU";
// Lamports, as the answer for an account with 0 bytes of data, which is what the client asks
// about.
constexpr std::uint64_t kRent = 890'880;

SolAddress account() {
  SolAddress a;
  a.bytes.fill(0x77);
  return a;
}

Reply balance_reply(std::uint64_t lamports) {
  return sol_testing::result(
      {{"context", {{"slot", 3'000u}, {"apiVersion", "2.1.0"}}}, {"value", lamports}});
}

// A devnet server answering each method from a table (getGenesisHash and
// the rent-exempt minimum have devnet's answers unless the table says
// otherwise); an unknown method is refused as devnet refuses it.
ScriptedRpcServer::Script answering(std::map<std::string, Reply> by_method) {
  // try_emplace keeps an entry that is already there, so a table can replace either default, as
  // the wrong-genesis and disputed-rent cases do.
  by_method.try_emplace("getGenesisHash", sol_testing::result(kDevnet));
  by_method.try_emplace("getMinimumBalanceForRentExemption", sol_testing::result(kRent));
  // The script owns its table, so it stays usable after answering() has returned.
  return [table = std::move(by_method)](const json& request) {
    const auto it = table.find(request.value("method", ""));
    if (it == table.end()) return sol_testing::error(-32601, "Method not found");
    return it->second;
  };
}

// How one scripted server answers getBalance.
enum class Acts { Value, Unreachable, OtherGenesis, Malformed, Slow, Overlong, Refuses };

// The value matters only for Value and OtherGenesis; server_for ignores it for the other kinds.
struct Behaviour {
  Acts acts = Acts::Value;
  std::uint64_t value = 0;
};
Behaviour value(std::uint64_t v) {
  return {Acts::Value, v};
}
constexpr Behaviour kUnreachable{Acts::Unreachable, 0};
// Its balance is the same 5 that the good servers give, so the amount would not expose it; the
// genesis hash has to.
constexpr Behaviour kOtherGenesis{Acts::OtherGenesis, 5};
constexpr Behaviour kMalformed{Acts::Malformed, 0};
constexpr Behaviour kSlow{Acts::Slow, 0};
constexpr Behaviour kOverlong{Acts::Overlong, 0};
constexpr Behaviour kRefuses{Acts::Refuses, 0};

std::string overlong_body() {
  // 262,145 bytes of valid JSON: one byte past the cap.
  std::string body = R"({"jsonrpc":"2.0","id":1,"result":{"value":5,"pad":")";
  // The 3 is the length of the closing quote and two braces added next, so the body comes to
  // exactly 262,145 bytes however long the opening is.
  body += std::string(262'145 - body.size() - 3, 'x');
  body += "\"}}";
  return body;
}

// Builds the method table for one behaviour; answering() then fills in devnet's genesis hash and
// the rent-exempt minimum where the table has none.
std::unique_ptr<ScriptedRpcServer> server_for(const Behaviour& b) {
  std::map<std::string, Reply> table;
  switch (b.acts) {
    case Acts::Value:
      table["getBalance"] = balance_reply(b.value);
      break;
    case Acts::Unreachable:
      // The genesis question fails as well, so the client never gets as far as the balance: the
      // quorum cases expect 0 getBalance requests here.
      table["getGenesisHash"] = sol_testing::raw("busy", 503);
      table["getBalance"] = sol_testing::raw("busy", 503);
      break;
    case Acts::OtherGenesis:
      table["getGenesisHash"] = sol_testing::result(kMainnet);
      table["getBalance"] = balance_reply(b.value);
      break;
    case Acts::Malformed:
      // The count is text. The genesis check passes, so the server is asked for the balance, but
      // its answer is not usable.
      table["getBalance"] = sol_testing::result({{"context", {{"slot", 1u}}}, {"value", "5"}});
      break;
    case Acts::Slow:
      // The case relies on the 1,500 ms that Servers::set gives the transport to end the wait.
      table["getBalance"] = sol_testing::hang();
      break;
    case Acts::Overlong:
      table["getBalance"] = sol_testing::raw(overlong_body());
      break;
    case Acts::Refuses:
      table["getBalance"] = sol_testing::error(-32005, "Node is behind");
      break;
  }
  return std::make_unique<ScriptedRpcServer>(answering(std::move(table)));
}

// Servers, each its own operator unless told, and a set over them.
struct Servers {
  // The two lists run in parallel: entry i describes server i, and both grow together in add().
  std::vector<std::unique_ptr<ScriptedRpcServer>> running;
  std::vector<SolServer> entries;

  void add(std::unique_ptr<ScriptedRpcServer> s, std::string op) {
    // The URL and the number are taken before the server is moved into the list, since s is empty
    // afterwards. The first server is called "server 0".
    entries.push_back(sol::rpc::server_entry("server " + std::to_string(running.size()), s->url(),
                                             std::move(op)));
    running.push_back(std::move(s));
  }
  void add(ScriptedRpcServer::Script script, std::string op) {
    add(std::make_unique<ScriptedRpcServer>(std::move(script)), std::move(op));
  }
  // An empty genesis means that no known network is expected, as for a local validator, and needed
  // is how many operators must agree. Each call builds a new set with its own transport, so a test
  // that checks what a set remembers has to keep one set across its reads.
  std::unique_ptr<SolServerSet> set(std::uint64_t needed,
                                    std::optional<std::string> genesis = kDevnet,
                                    const Clock& clock = steady_clock()) const {
    return std::make_unique<SolServerSet>(
        entries, std::move(genesis),
        std::make_unique<SolHttpTransport>(std::nullopt, std::chrono::milliseconds(1'500)), needed,
        false, clock);
  }
  ScriptedRpcServer& operator[](std::size_t i) { return *running[i]; }
};

TEST(SolQuorum, BalanceReadsAgainstOperators) {
  // The fields want and error exclude each other: an empty want means that the read must fail with
  // exactly the given text.
  struct Case {
    const char* name;
    std::vector<Behaviour> servers;
    std::vector<std::string> operators;
    std::uint64_t needed;
    std::optional<SolBalance> want;  // nothing: `error`
    std::string error;
    std::vector<std::size_t> balance_asks;  // getBalance requests per server
  };
  // Answers are counted per operator, not per server. With 5, 7, 5 from a, b, c and 2 needed, 5
  // has two operators and wins, marked disputed because of the 7; with 5 and 7 alone neither
  // reaches two, which is a disagreement. Too few usable answers are reported as a count instead,
  // such as 1 of 2. An operator's second server is asked only when its first one gave no usable
  // answer.
  const Case cases[] = {
      {"two of one operator, a third agreeing: the second is never asked",
       {value(5), value(5), value(5)},
       {"a", "a", "b"},
       2,
       SolBalance{5, kRent, 2, false},
       "",
       {1, 0, 1}},
      {"5, 7, 5",
       {value(5), value(7), value(5)},
       {"a", "b", "c"},
       2,
       SolBalance{5, kRent, 2, true},
       "",
       {1, 1, 1}},
      {"5 and 7 only",
       {value(5), value(7)},
       {"a", "b"},
       2,
       std::nullopt,
       "Solana servers disagree about this balance, so it isn't shown",
       {1, 1}},
      {"one usable answer",
       {value(5), kUnreachable},
       {"a", "b"},
       2,
       std::nullopt,
       "not enough Solana servers answered (1 of 2 needed)",
       {1, 0}},
      {"no server reachable",
       {kUnreachable, kUnreachable},
       {"a", "b"},
       2,
       std::nullopt,
       "not enough Solana servers answered (0 of 2 needed)",
       {0, 0}},
      {"own node alone", {value(9)}, {"you"}, 1, SolBalance{9, kRent, 1, false}, "", {1}},
      {"failing server of an operator: its other server is asked",
       {kUnreachable, value(5), value(5)},
       {"a", "a", "b"},
       2,
       SolBalance{5, kRent, 2, false},
       "",
       {0, 1, 1}},
      {"another genesis is skipped, never asked for the balance",
       {kOtherGenesis, value(5), value(5)},
       {"a", "b", "c"},
       2,
       SolBalance{5, kRent, 2, false},
       "",
       {0, 1, 1}},
      {"a malformed answer is not counted",
       {kMalformed, value(5), kMalformed},
       {"a", "b", "c"},
       2,
       std::nullopt,
       "not enough Solana servers answered (1 of 2 needed)",
       {1, 1, 1}},
      {"slow, overlong and refusing servers add nothing",
       {kSlow, kOverlong, kRefuses, value(5), value(5)},
       {"a", "b", "c", "d", "e"},
       2,
       SolBalance{5, kRent, 2, false},
       "",
       {1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    Servers servers;
    for (std::size_t i = 0; i < c.servers.size(); ++i)
      servers.add(server_for(c.servers[i]), c.operators[i]);
    const auto set = servers.set(c.needed);
    const Result<SolBalance, SolQuorumError> got = sol::rpc::get_balance(*set, account());
    if (c.want) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(*got, *c.want) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.error) << c.name;
    }
    // The request counts show which servers were passed over, which the balance can't: 1, 0, 1
    // means that operator a's second server was left alone.
    for (std::size_t i = 0; i < c.balance_asks.size(); ++i)
      EXPECT_EQ(servers[i].asked("getBalance"), c.balance_asks[i]) << c.name << " server " << i;
  }
}

TEST(SolQuorum, RequestsAsTheMethodsTableSaysThem) {
  Servers servers;
  servers.add(server_for(value(5)), "you");
  const auto set = servers.set(1);
  ASSERT_TRUE(sol::rpc::get_balance(*set, account()));
  EXPECT_EQ(servers[0].last_params("getGenesisHash"), json::array());
  EXPECT_EQ(servers[0].last_params("getBalance"),
            json::array({account().fmt(), {{"commitment", "finalized"}}}));
  // The 0 is a data size in bytes, as a plain wallet account holds no data.
  EXPECT_EQ(servers[0].last_params("getMinimumBalanceForRentExemption"), json::array({0}));
}

TEST(SolRent, AgreedMinimumIsKeptAndADisputedOneIsNot) {
  {
    Servers servers;
    servers.add(server_for(value(5)), "a");
    servers.add(server_for(value(5)), "b");
    const auto set = servers.set(2);
    ASSERT_TRUE(sol::rpc::get_balance(*set, account()));
    EXPECT_EQ(set->rent_minimum(), kRent);
    // After this second read the counts below are still one each, because the agreed minimum and
    // the checked genesis hash are remembered by the set.
    ASSERT_TRUE(sol::rpc::get_balance(*set, account()));
    EXPECT_EQ(servers[0].asked("getMinimumBalanceForRentExemption"), 1u);
    EXPECT_EQ(servers[1].asked("getMinimumBalanceForRentExemption"), 1u);
    // The genesis hash was asked once per URL across both reads.
    EXPECT_EQ(servers[0].asked("getGenesisHash"), 1u);
  }
  {
    Servers servers;
    // Both servers give balance 5, but the minimums 1 and 890,880 have one vote each. The read
    // needs both figures agreed, so it fails as a whole, with the same text as a disputed balance.
    servers.add(answering({{"getBalance", balance_reply(5)},
                           {"getMinimumBalanceForRentExemption", sol_testing::result(1u)}}),
                "a");
    servers.add(server_for(value(5)), "b");
    const auto set = servers.set(2);
    const auto got = sol::rpc::get_balance(*set, account());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(),
              "Solana servers disagree about this balance, so it isn't shown");
    EXPECT_EQ(set->rent_minimum(), std::nullopt);
  }
  {
    // 1, kRent, kRent: used, marked disputed, not kept.
    Servers servers;
    servers.add(answering({{"getBalance", balance_reply(5)},
                           {"getMinimumBalanceForRentExemption", sol_testing::result(1u)}}),
                "a");
    servers.add(server_for(value(5)), "b");
    servers.add(server_for(value(5)), "c");
    const auto set = servers.set(2);
    const auto got = sol::rpc::get_balance(*set, account());
    ASSERT_TRUE(got);
    // All three balances agree; the flag is true because of the minimum alone, where 1 lost to
    // 890,880 by one vote to two.
    EXPECT_EQ(*got, (SolBalance{5, kRent, 2, true}));
    EXPECT_EQ(set->rent_minimum(), std::nullopt);
    // The smaller of 5 and 890,880.
    EXPECT_EQ(sol::min_pair(got->balance, got->rent_exempt_minimum), 5u);
  }
}

TEST(SolGenesis, CheckedOncePerUrlAndRefusedOnTheWrongNetwork) {
  struct Case {
    const char* name;
    std::string reported;
    std::optional<std::string> expected;
    bool ok;
  };
  // With no expected hash the check turns round: an unknown hash is accepted, and those of devnet
  // and the main network are refused, so a set meant for a local validator doesn't go on to use a
  // public network.
  const Case cases[] = {
      {"devnet expected and reported", kDevnet, kDevnet, true},
      {"main network reported on devnet", kMainnet, kDevnet, false},
      {"local validator with its own genesis", kLocal, std::nullopt, true},
      {"local validator reporting devnet's genesis", kDevnet, std::nullopt, false},
      {"local validator reporting the main network's", kMainnet, std::nullopt, false},
  };
  for (const Case& c : cases) {
    Servers servers;
    // The blockhash answer is good in each case, so success or failure rests on the reported
    // genesis hash.
    servers.add(answering({{"getGenesisHash", sol_testing::result(c.reported)},
                           {"getLatestBlockhash",
                            sol_testing::result({{"context", {{"slot", 1u}}},
                                                 {"value",
                                                  {{"blockhash", base58::encode(Bytes(32, 9))},
                                                   {"lastValidBlockHeight", 100u}}}})}}),
                "you");
    const auto set = servers.set(1, c.expected);
    // Two rounds on one set show whether the first check was remembered.
    for (int round = 0; round < 2; ++round) {
      const auto got = sol::rpc::latest_blockhash(*set);
      if (c.ok) {
        ASSERT_TRUE(got) << c.name;
        SolHash32 nines;
        nines.fill(9);
        EXPECT_EQ(*got, nines);
      } else {
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().message(), "the server is on another Solana network") << c.name;
      }
    }
    // Remembered once right; asked again after a failed check.
    EXPECT_EQ(servers[0].asked("getGenesisHash"), c.ok ? 1u : 2u) << c.name;
    // A server that fails the check is not sent the real question in either round.
    EXPECT_EQ(servers[0].asked("getLatestBlockhash"), c.ok ? 2u : 0u) << c.name;
  }
}

Reply blockhash_reply(const std::string& text) {
  return sol_testing::result({{"context", {{"slot", 1u}}},
                              {"value", {{"blockhash", text}, {"lastValidBlockHeight", 100u}}}});
}

TEST(SolBlockhash, FirstGoodAnswerInOrderElseTheLastFailure) {
  const std::string good = base58::encode(Bytes(32, 9));
  const Reply ok = blockhash_reply(good);
  // A correct base58 text of the wrong size: 31 bytes, one short of a hash.
  const Reply short_hash = blockhash_reply(base58::encode(Bytes(31, 9)));
  const Reply not_text = sol_testing::result({{"value", {{"blockhash", 5u}}}});
  const Reply refused = sol_testing::error(-32005, "Node is behind");
  const Reply down = sol_testing::raw("", 503);
  const Reply overlong = sol_testing::raw(overlong_body());
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::optional<SolServerError> want;  // nothing: the good hash
    std::vector<std::size_t> asks;
  };
  // A later failure replaces an earlier one, so the order decides the error: refused, then 503
  // ends as Unreachable, and the reverse ends as Refused with -32005. With no server at all the
  // result is Unreachable.
  const Case cases[] = {
      {"first server good: the others are not asked", {ok, ok}, std::nullopt, {1, 0}},
      {"a 31-byte hash, then a good one", {short_hash, ok}, std::nullopt, {1, 1}},
      {"refused, then unreachable: the last failure",
       {refused, down},
       SolServerError{Kind::Unreachable, 0},
       {1, 1}},
      {"unreachable, then refused", {down, refused}, SolServerError{Kind::Refused, -32005}, {1, 1}},
      {"a hash that is not text", {not_text}, SolServerError{Kind::Unreadable, 0}, {1}},
      {"262,145 bytes", {overlong}, SolServerError{Kind::TooLong, 0}, {1}},
      {"no server", {}, SolServerError{Kind::Unreachable, 0}, {}},
  };
  for (const Case& c : cases) {
    Servers servers;
    // One operator for all: the blockhash walk skips no operator.
    for (const Reply& r : c.replies) servers.add(answering({{"getLatestBlockhash", r}}), "a");
    // The set needs two operators, yet one answer is enough below: a blockhash is taken from the
    // first good server and not put to a vote.
    const auto set = servers.set(2);
    const auto got = sol::rpc::latest_blockhash(*set);
    if (c.want) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), *c.want) << c.name;
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(base58::encode(*got), good) << c.name;
    }
    for (std::size_t i = 0; i < c.asks.size(); ++i)
      EXPECT_EQ(servers[i].asked("getLatestBlockhash"), c.asks[i]) << c.name << " server " << i;
  }
}

TEST(SolServerSetup, OwnNodeUrlIsHttpsOrPlainHttpToThisComputer) {
  // For plain http the host has to be the loopback name or address itself. The host
  // 127.0.0.1.example.com merely starts like one, and a user part before the @ is refused even in
  // front of the real 127.0.0.1.
  const struct {
    const char* url;
    bool usable;
  } cases[] = {
      {"https://solana.example.org/rpc", true},
      {"HTTPS://solana.example.org", true},
      {"http://127.0.0.1:8899", true},
      {"http://localhost:8899/", true},
      {"http://[::1]:8899", true},
      {"http://127.0.0.1.example.com:8899", false},
      {"http://solana.example.org", false},
      {"http://user@127.0.0.1:8899", false},
      {"http://evil.example@127.0.0.1", false},
      {"ftp://127.0.0.1", false},
      {"https://", false},
      {"127.0.0.1:8899", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sol::rpc::is_usable_node_url(c.url), c.usable) << c.url;
    // An unusable URL doesn't fail here; it gives a set with no servers, and the error comes with
    // the first read.
    const auto set = sol::rpc::server_set(c.url, false, std::make_unique<SolHttpTransport>());
    EXPECT_EQ(set->servers().size(), c.usable ? 1u : 0u) << c.url;
  }
  // With no server a read fails without sending anything.
  const auto none = sol::rpc::server_set("http://solana.example.org", false,
                                         std::make_unique<SolHttpTransport>());
  // The needed count stays 1 although the set is empty, hence 0 of 1.
  EXPECT_EQ(sol::rpc::get_balance(*none, account()).error().message(),
            "not enough Solana servers answered (0 of 1 needed)");
}

TEST(SolServerSetup, OwnNodeAndPublicLists) {
  // The second argument picks a local validator: with true no genesis hash is expected, with false
  // devnet's is.
  const auto own =
      sol::rpc::server_set("http://127.0.0.1:8899", true, std::make_unique<SolHttpTransport>());
  ASSERT_EQ(own->servers().size(), 1u);
  EXPECT_EQ(own->servers()[0],
            sol::rpc::server_entry("your own node", "http://127.0.0.1:8899", "you"));
  EXPECT_EQ(own->needed(), 1u);
  EXPECT_TRUE(own->own_node());
  EXPECT_EQ(own->expected_genesis(), std::nullopt);
  EXPECT_EQ(sol::rpc::server_set("https://x", false, std::make_unique<SolHttpTransport>())
                ->expected_genesis(),
            kDevnet);

  // No public server is offered for a local validator.
  EXPECT_TRUE(sol::rpc::public_servers(true).empty());
  const std::vector<SolServer> list = sol::rpc::public_servers(false);
  ASSERT_EQ(list.size(), 4u);
  // The first two share an operator, so between them they give one vote towards a quorum.
  EXPECT_EQ(list[0].operator_name, list[1].operator_name);
  EXPECT_NE(list[1].operator_name, list[2].operator_name);
  EXPECT_NE(list[2].operator_name, list[3].operator_name);
  EXPECT_EQ(list[3].min_interval, std::chrono::milliseconds(1'500));
  for (const SolServer& s : list) EXPECT_TRUE(s.url.starts_with("https://")) << s.url;
}

std::string sig(std::uint8_t n) {
  return base58::encode(Bytes(64, n));
}

// An empty time is written as an explicit null, not left out, so the pages cover the null form of
// the field.
json page_entry(std::uint8_t n, std::uint64_t slot, std::optional<std::uint64_t> time) {
  json e = {{"signature", sig(n)}, {"slot", slot}, {"err", nullptr}, {"memo", nullptr}};
  // Both branches are made json, because the conditional operator needs one common type for a
  // number and nullptr.
  e["blockTime"] = time ? json(*time) : json(nullptr);
  return e;
}

TEST(SolHistoryReads, BlockTimeKeptOnlyWhereTheWinnersAgree) {
  // The two pages match in signatures and slots but not in times: equal for entry 1, one second
  // apart for entry 2, and known to one server only for entry 3.
  Servers servers;
  servers.add(answering({{"getSignaturesForAddress",
                          sol_testing::result(json::array({page_entry(1, 50, 1'700'000'100u),
                                                           page_entry(2, 40, 1'700'000'000u),
                                                           page_entry(3, 30, std::nullopt)}))}}),
              "a");
  servers.add(answering({{"getSignaturesForAddress",
                          sol_testing::result(json::array({page_entry(1, 50, 1'700'000'100u),
                                                           page_entry(2, 40, 1'700'000'001u),
                                                           page_entry(3, 30, 1'700'000'002u)}))}}),
              "b");
  const auto set = servers.set(2);
  const auto page = sol::rpc::signatures_for_address(*set, account(), sig(9), 10);
  ASSERT_TRUE(page) << page.error().message();
  // Times are left out of the vote: a difference there empties the field but doesn't mark the page
  // disputed.
  EXPECT_FALSE(page->disputed);
  ASSERT_EQ(page->entries.size(), 3u);
  EXPECT_EQ(page->entries[0].time, 1'700'000'100u);
  EXPECT_EQ(page->entries[1].time, std::nullopt);
  EXPECT_EQ(page->entries[2].time, std::nullopt);
  EXPECT_EQ(servers[0].last_params("getSignaturesForAddress"),
            json::array({account().fmt(),
                         {{"commitment", "finalized"}, {"limit", 10u}, {"before", sig(9)}}}));
}

TEST(SolHistoryReads, PageLimitIsOneToTwentyFive) {
  // Limits outside 1 to 25 are pulled to the nearer end before sending: 0 goes out as 1 and 100 as
  // 25. That upper end is also the longest page that parse_signature_list accepts.
  const struct {
    std::uint64_t asked;
    std::uint64_t sent;
  } cases[] = {{0, 1}, {1, 1}, {25, 25}, {26, 25}, {100, 25}};
  Servers servers;
  servers.add(answering({{"getSignaturesForAddress", sol_testing::result(json::array())}}), "you");
  const auto set = servers.set(1);
  for (const auto& c : cases) {
    ASSERT_TRUE(sol::rpc::signatures_for_address(*set, account(), std::nullopt, c.asked));
    const json params = servers[0].last_params("getSignaturesForAddress");
    EXPECT_EQ(params[1]["limit"], c.sent) << c.asked;
    // With no starting signature the key is absent, not null.
    EXPECT_FALSE(params[1].contains("before"));
  }
}

TEST(SolHistoryReads, MalformedPageIsNotCounted) {
  Servers servers;
  // Slot 40 before slot 50 breaks the newest-first order, so the whole page is dropped and server
  // b's empty page is the only usable answer.
  servers.add(answering({{"getSignaturesForAddress",
                          sol_testing::result(json::array({page_entry(1, 40, std::nullopt),
                                                           page_entry(2, 50, std::nullopt)}))}}),
              "a");
  servers.add(answering({{"getSignaturesForAddress", sol_testing::result(json::array())}}), "b");
  const auto set = servers.set(2);
  const auto page = sol::rpc::signatures_for_address(*set, account(), std::nullopt, 5);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), (SolQuorumError{false, 1, 2}));
}

// A transfer to account() in which only the block time varies between calls. The sender's balance
// falls by 1,005,000, the lamports and the fee together. There is no loadedAddresses member, and
// the transaction is still readable without it.
json received_tx(std::uint64_t time) {
  const std::string other = base58::encode(Bytes(32, 2));
  Bytes data{2, 0, 0, 0, 0x40, 0x42, 0x0f, 0, 0, 0, 0, 0};  // 1,000,000 lamports
  return {{"slot", 10u},
          {"blockTime", time},
          {"meta",
           {{"err", nullptr},
            {"fee", 5'000u},
            {"preBalances", json::array({10'000'000u, 0u, 1u})},
            {"postBalances", json::array({8'995'000u, 1'000'000u, 1u})}}},
          {"transaction",
           {{"message",
             {{"accountKeys",
               json::array({other, account().fmt(), "11111111111111111111111111111111"})},
              {"instructions", json::array({{{"programIdIndex", 2u},
                                             {"accounts", json::array({0u, 1u})},
                                             {"data", base58::encode(data)}}})}}}}}};
}

TEST(SolTransactionReads, NotFoundFoundAndBlockTimes) {
  {
    Servers servers;
    // A null result is an answer, not a failure: two of them agree that the transaction is
    // unknown, so the read succeeds with nothing found.
    servers.add(answering({{"getTransaction", sol_testing::result(nullptr)}}), "a");
    servers.add(answering({{"getTransaction", sol_testing::result(nullptr)}}), "b");
    const auto set = servers.set(2);
    const auto got = sol::rpc::get_transaction(*set, sig(1), account());
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->found.has_value());
    EXPECT_EQ(servers[0].last_params("getTransaction"),
              json::array({sig(1),
                           {{"commitment", "finalized"},
                            {"encoding", "json"},
                            {"maxSupportedTransactionVersion", 0}}}));
  }
  {
    Servers servers;
    servers.add(answering({{"getTransaction", sol_testing::result(received_tx(1'700'000'000u))}}),
                "a");
    servers.add(answering({{"getTransaction", sol_testing::result(nullptr)}}), "b");
    servers.add(answering({{"getTransaction", sol_testing::result(received_tx(1'700'000'005u))}}),
                "c");
    // Servers a and c agree on everything but the time and outvote b's null, which is why the
    // transaction is found and yet disputed.
    const auto set = servers.set(2);
    const auto got = sol::rpc::get_transaction(*set, sig(1), account());
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->found.has_value());
    EXPECT_TRUE(got->disputed);
    EXPECT_EQ(got->found->received, 1'000'000u);
    EXPECT_TRUE(got->found->plain);
    EXPECT_EQ(got->found->time, std::nullopt);  // the two found answers' times differ
  }
}

// Built from fixed inputs, so that the scripted servers can quote the signature of the very
// transaction that is sent.
SolSignedTx signed_tx() {
  const SolKeypair pair = *sol::keypair_from_secret(Secret(Bytes(32, 3)));
  SolTransfer t{pair.public_key, account(), 1};
  return *sol::sign_transaction(t, pair, SolHash32{});
}

TEST(SolSend, HandedToEveryOperatorAndJudgedByTheSignature) {
  const SolSignedTx tx = signed_tx();
  const Reply accept = sol_testing::result(sol::signature_text(tx));
  // Well-formed at 64 bytes but not this transaction's signature, so it tries the comparison and
  // not the decoding.
  const Reply other_sig = sol_testing::result(sig(8));
  const Reply refuse = sol_testing::error(-32002, "Transaction simulation failed");
  const Reply refuse_other = sol_testing::error(-32003, "Transaction signature verification");
  const Reply down = sol_testing::raw("", 502);
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::vector<std::string> operators;
    std::optional<SolServerError> want;  // nothing: success
    std::vector<std::size_t> sends;
  };
  // One matching signature is enough for success, even after a wrong one. Without it the first
  // refusal is reported, also when an unreachable server came before: 502, then -32003 gives
  // -32003. A wrong signature text counts as Unreadable and is reported ahead of Unreachable,
  // though the unreachable server came last. A refusal ends an operator's turn, while an
  // unreachable server passes it to that operator's next one.
  const Case cases[] = {
      {"a wrong signature text, then the right one",
       {other_sig, accept},
       {"a", "b"},
       std::nullopt,
       {1, 1}},
      {"every server refuses: the first refusal's code",
       {refuse, refuse_other},
       {"a", "b"},
       SolServerError{Kind::Refused, -32002},
       {1, 1}},
      {"unreachable, then refusing",
       {down, refuse_other},
       {"a", "b"},
       SolServerError{Kind::Refused, -32003},
       {1, 1}},
      {"accepted by an operator: its second server is not asked, the next operator is",
       {accept, accept, accept},
       {"a", "a", "b"},
       std::nullopt,
       {1, 0, 1}},
      {"refused by an operator: its second server is not asked",
       {refuse, accept, down},
       {"a", "a", "b"},
       SolServerError{Kind::Refused, -32002},
       {1, 0, 1}},
      {"unreachable: the operator's other server is tried",
       {down, accept},
       {"a", "a"},
       std::nullopt,
       {1, 1}},
      {"all unreachable", {down, down}, {"a", "b"}, SolServerError{Kind::Unreachable, 0}, {1, 1}},
      {"a wrong signature text alone is unreadable",
       {other_sig, down},
       {"a", "b"},
       SolServerError{Kind::Unreadable, 0},
       {1, 1}},
  };
  for (const Case& c : cases) {
    Servers servers;
    for (std::size_t i = 0; i < c.replies.size(); ++i)
      servers.add(answering({{"sendTransaction", c.replies[i]}}), c.operators[i]);
    // The set needs two operators, but sending doesn't wait for agreement: the case with only
    // operator a succeeds on a single acceptance.
    const auto set = servers.set(2);
    const Result<void, SolServerError> got = sol::rpc::send_transaction(*set, tx);
    if (c.want) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), *c.want) << c.name;
    } else {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
    }
    // Unlike the blockhash walk, a success doesn't stop the round: the next operator still gets
    // the transaction.
    for (std::size_t i = 0; i < c.sends.size(); ++i)
      EXPECT_EQ(servers[i].asked("sendTransaction"), c.sends[i]) << c.name << " server " << i;
  }
  // The transaction goes as base64 with the finalized preflight.
  Servers one;
  one.add(answering({{"sendTransaction", accept}}), "you");
  ASSERT_TRUE(sol::rpc::send_transaction(*one.set(1), tx));
  EXPECT_EQ(one[0].last_params("sendTransaction"),
            json::array({base64::encode(tx.bytes),
                         {{"encoding", "base64"}, {"preflightCommitment", "finalized"}}}));
  // With no servers nobody has accepted the transaction, so this is a failure and not an empty
  // success.
  EXPECT_FALSE(sol::rpc::send_transaction(*Servers{}.set(1), tx));
}

TEST(SolCall, OneAnswerRead) {
  struct Case {
    const char* name;
    Reply reply;
    // Holds either the json or the error, so one comparison covers both outcomes.
    Result<json, SolServerError> want;
  };
  // An error member decides before a result beside it. Its code is kept when it is an integer in
  // the signed 64-bit range, 42 as well as -32600; 9223372036854775808 is 2^63, one past the end,
  // and becomes 0, as do -1.5 and a missing code. With status 500 even a well-formed body is
  // ignored, but with 301 it is read. The 70 nested lists are well-formed JSON too, so it is their
  // depth that makes them unreadable.
  const Case cases[] = {
      {"result", sol_testing::result(7u), json(7u)},
      {"null result", sol_testing::result(nullptr), json(nullptr)},
      {"error before result",
       sol_testing::raw(R"({"jsonrpc":"2.0","id":1,"result":1,"error":{"code":-32600}})"),
       fail(SolServerError{Kind::Refused, -32600})},
      {"positive code", sol_testing::raw(R"({"error":{"code":42}})"),
       fail(SolServerError{Kind::Refused, 42})},
      {"fractional code", sol_testing::raw(R"({"error":{"code":-1.5}})"),
       fail(SolServerError{Kind::Refused, 0})},
      {"code past the signed range", sol_testing::raw(R"({"error":{"code":9223372036854775808}})"),
       fail(SolServerError{Kind::Refused, 0})},
      {"no code", sol_testing::raw(R"({"error":"nope"})"), fail(SolServerError{Kind::Refused, 0})},
      {"no result", sol_testing::raw(R"({"jsonrpc":"2.0","id":1})"),
       fail(SolServerError::of(Kind::Unreadable))},
      {"not an object", sol_testing::raw("[1]"), fail(SolServerError::of(Kind::Unreadable))},
      {"not JSON", sol_testing::raw("<html>"), fail(SolServerError::of(Kind::Unreadable))},
      {"a negative count", sol_testing::raw(R"({"result":{"value":-5}})"),
       fail(SolServerError::of(Kind::Unreadable))},
      {"nested past 64 levels",
       sol_testing::raw(R"({"result":)" + std::string(70, '[') + std::string(70, ']') + "}"),
       fail(SolServerError::of(Kind::Unreadable))},
      {"another id is not looked at", sol_testing::raw(R"({"id":99,"result":"x"})"), json("x")},
      {"HTTP 500", sol_testing::raw(R"({"result":1})", 500),
       fail(SolServerError::of(Kind::Unreachable))},
      {"a redirect's body is read as the answer", sol_testing::raw(R"({"result":3})", 301),
       json(3u)},
      {"262,145 bytes", sol_testing::raw(overlong_body()), fail(SolServerError::of(Kind::TooLong))},
  };
  for (const Case& c : cases) {
    Servers servers;
    servers.add(answering({{"getHealth", c.reply}}), "you");
    const auto set = servers.set(1);
    EXPECT_EQ(sol::rpc::call(*set, servers.entries[0], "getHealth", json::array()), c.want)
        << c.name;
  }
  // The request itself.
  Servers servers;
  // The server sends the request back as its result, so the whole envelope can be compared. It
  // would answer a genesis question with an object and not a hash, so the success below shows that
  // call() does no genesis check of its own.
  servers.add([](const json& request) { return sol_testing::result(request); }, "you");
  const auto echoed =
      sol::rpc::call(*servers.set(1), servers.entries[0], "getBalance", json::array({1, "x"}));
  ASSERT_TRUE(echoed);
  EXPECT_EQ(*echoed, (json{{"jsonrpc", "2.0"},
                           {"id", 1},
                           {"method", "getBalance"},
                           {"params", json::array({1, "x"})}}));
}

TEST(SolCall, ResultValueAndErrorTexts) {
  // The count is read from the object's value member; the text "12" and a bare 12 are both
  // unreadable.
  EXPECT_EQ(sol::rpc::result_value({{"value", 12u}}), 12u);
  EXPECT_EQ(sol::rpc::result_value({{"value", "12"}}), fail(SolServerError::of(Kind::Unreadable)));
  EXPECT_EQ(sol::rpc::result_value(json(12u)), fail(SolServerError::of(Kind::Unreadable)));
  // A refusal carries the server's code into its sentence; the kinds below have fixed texts.
  EXPECT_EQ((SolServerError{Kind::Refused, -32002}.message()),
            "the server refused the request (-32002)");
  EXPECT_EQ(SolServerError::of(Kind::Unreachable).message(), "the server could not be reached");
  EXPECT_EQ(SolServerError::of(Kind::TooLong).message(), "the server's answer was too long");
  EXPECT_EQ(SolServerError::of(Kind::Unreadable).message(),
            "the server's answer could not be read");
}

// A ManualClock that counts its reads: a request waiting for its pacing
// slot reads it over and over, so the test can tell it is waiting there.
class CountingClock final : public Clock {
 public:
  TimePoint now() const override {
    ++reads_;
    return clock_.now();
  }
  void advance(std::chrono::nanoseconds d) { clock_.advance(d); }
  std::uint64_t reads() const { return reads_.load(); }

 private:
  ManualClock clock_;
  // Mutable because now() is const, and atomic because the waiting thread raises it while the test
  // reads it.
  mutable std::atomic<std::uint64_t> reads_{0};
};

TEST(SolPacing, RequestsToAPacedUrlWaitForTheirSlotOnTheClock) {
  CountingClock clock;
  Servers servers;
  servers.add(answering({{"getHealth", sol_testing::result("ok")}}), "p");
  servers.add(answering({{"getHealth", sol_testing::result("ok")}}), "q");
  // Both servers are paced, so the call to the other one further down shows that pacing goes by
  // URL and not for the whole set.
  servers.entries[0].min_interval = std::chrono::milliseconds(1'500);
  servers.entries[1].min_interval = std::chrono::milliseconds(1'500);
  const auto set = servers.set(1, kDevnet, clock);
  const SolServer paced = servers.entries[0];

  // Takes the first slot without waiting and starts the 1,500 ms that the second request has to
  // sit out.
  ASSERT_TRUE(sol::rpc::call(*set, paced, "getHealth", json::array()));  // first: at once
  std::atomic<int> done{0};
  // The second request needs its own thread, since it doesn't return until the test moves the
  // clock.
  std::jthread second([&] {
    (void)sol::rpc::call(*set, paced, "getHealth", json::array());
    ++done;
  });
  // Waiting: reading the clock again and again, not yet sent.
  const std::uint64_t before = clock.reads();
  // Twenty more reads mean that the thread is polling; a fixed sleep couldn't tell waiting from
  // not having started.
  ASSERT_TRUE(common_testing::eventually([&] { return clock.reads() > before + 20; }));
  EXPECT_EQ(done.load(), 0);
  EXPECT_EQ(servers[0].asked("getHealth"), 1u);
  // The wait holds no lock: another paced URL is asked at once meanwhile.
  ASSERT_TRUE(sol::rpc::call(*set, servers.entries[1], "getHealth", json::array()));
  EXPECT_EQ(done.load(), 0);
  // One millisecond short of the interval, so the request must still be held.
  clock.advance(std::chrono::milliseconds(1'499));
  // Counted afresh after the move, so that the 20 reads awaited next are made at the new time.
  const std::uint64_t later = clock.reads();
  ASSERT_TRUE(common_testing::eventually([&] { return clock.reads() > later + 20; }));
  EXPECT_EQ(servers[0].asked("getHealth"), 1u);
  // Completes the 1,500 ms, and the held request goes out.
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(common_testing::eventually([&] { return done.load() == 1; }));
  // The thread raises done only after its call has returned, so the request count below is final.
  second.join();
  EXPECT_EQ(servers[0].asked("getHealth"), 2u);

  // An unpaced server never reads the clock.
  Servers plain;
  plain.add(answering({{"getHealth", sol_testing::result("ok")}}), "q");
  const auto plain_set = plain.set(1, kDevnet, clock);
  // Taken after the paced thread has ended; a poll still running would change the count.
  const std::uint64_t reads = clock.reads();
  ASSERT_TRUE(sol::rpc::call(*plain_set, plain.entries[0], "getHealth", json::array()));
  EXPECT_EQ(clock.reads(), reads);
}

}  // namespace
}  // namespace solvenby
