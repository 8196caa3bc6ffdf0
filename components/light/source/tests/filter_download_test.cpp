// Block filters: each reply checked against the filter-root chain of the
// active headers, node faults sorted, and the cache's bound.
#include <gtest/gtest.h>

#include <functional>

#include "consensus/block/block_filter.h"
#include "consensus/pow/pow.h"
#include "light/testing/client_fixture.h"
#include "light/testing/header_chain.h"

namespace solvenby {
namespace {

using light_testing::HeaderChain;
using test::NodeSession;
using test::ScriptedNode;

// A header chain whose every header commits to a made-up filter.
struct FilteredChain {
  // Builds heights 0 to n, so filters and roots each end with n + 1 entries. The made-up filters
  // carry their height: at 300 the first field is 300 and the single byte is 44, because the cast
  // keeps the low 8 bits.
  explicit FilteredChain(std::size_t n) {
    filters.push_back(filter::block_filter(chain.genesis()));
    roots.push_back(chain.genesis().header.filter_root);
    for (std::size_t h = 1; h <= n; ++h) {
      BlockFilter f{static_cast<std::uint32_t>(h), Bytes{static_cast<std::uint8_t>(h)}};
      HeaderWithProof next = chain.draft();
      // Each root hashes this filter onto the previous root, and it has to be set before the nonce
      // is ground and the header is added; changing it afterwards would alter the header the work
      // was done for.
      next.header.filter_root = filter::header(f.id(), roots.back());
      EXPECT_TRUE(pow::grind_nonce(next.header, chain_params(), 1'000'000));
      chain.add(next);
      filters.push_back(f);
      roots.push_back(next.header.filter_root);
    }
  }
  static const NetworkParams& chain_params() { return NetworkParams::of(Network::regtest); }

  // The honest reply from `start`, at most `count` pairs.
  msg::Filters reply(std::uint64_t start, std::size_t count) const {
    msg::Filters r;
    r.start_height = start;
    // Stops at the tip or at count, whichever is first: with FilteredChain(5), reply(0, 500) holds
    // 6 pairs and reply(4, 500) holds 2.
    for (std::uint64_t h = start; h < filters.size() && r.filters.size() < count; ++h) {
      r.filters.push_back(FilterEntry{chain.id_at(h), filters[h]});
    }
    return r;
  }

  HeaderChain chain;
  std::vector<BlockFilter> filters;  // by height
  std::vector<Hash256> roots;
};

class FilterDownloadTest : public light_testing::ClientTest {
 protected:
  // Gives a client whose active chain already reaches the chain's tip, since replies are checked
  // against active headers.
  std::unique_ptr<LightClient> following(const FilteredChain& fc,
                                         const std::vector<const ScriptedNode*>& nodes) {
    auto client = client_for(nodes);
    client->with_store([&](HeaderStore& s) {
      const auto& hs = fc.chain.headers();
      for (std::size_t i = 0; i < hs.size(); i += 2000) {
        std::vector<HeaderWithProof> part(
            hs.begin() + static_cast<std::ptrdiff_t>(i),
            hs.begin() + static_cast<std::ptrdiff_t>(std::min(hs.size(), i + 2000)));
        // A failed ASSERT leaves only this lambda, so the client is still returned and the test
        // goes on with the failure recorded.
        ASSERT_TRUE(s.accept_headers(part, clock.unix_seconds()));
      }
      ASSERT_TRUE(s.switch_active(fc.chain.tip_id()));
    });
    return client;
  }

  static ScriptedNode::Handler serving(
      std::function<msg::Filters(std::uint64_t, std::uint32_t)> f) {
    return [f](const Message& m, NodeSession& s) {
      if (auto* g = m.get<Message::GetFilters>())
        s.send(Message::Filters{f(g->start_height, g->count)});
    };
  }
};

TEST_F(FilterDownloadTest, RepliesAreCheckedAgainstTheActiveHeaders) {
  FilteredChain fc(5);
  ASSERT_EQ(filter::header(fc.filters[0].id(), Hash256{}), fc.roots[0]);
  struct Case {
    const char* name;
    std::function<msg::Filters(const FilteredChain&)> reply;
    // The number of filters left in the cache afterwards, also for replies that end in an error.
    std::size_t accepted;
    const char* error;  // after the address; none when accepted
    bool banned;
  };
  const Case cases[] = {
      {"from genesis, running past the tip",
       [](const FilteredChain& c) {
         // Heights 0 to 5 give 6 pairs. The seventh lies past the client's tip and is ignored, not
         // held against the node.
         msg::Filters r = c.reply(0, 500);
         r.filters.push_back(FilterEntry{Hash256{{9}}, BlockFilter{}});
         return r;
       },
       6, nullptr, false},
      {"a later start", [](const FilteredChain& c) { return c.reply(1, 500); }, 0,
       " has no filters from block 0", false},
      {"empty", [](const FilteredChain&) { return msg::Filters{}; }, 0,
       " has no filters from block 0", false},
      {"another chain at once",
       [](const FilteredChain& c) {
         msg::Filters r = c.reply(0, 500);
         r.filters[0].block_id = Hash256{{1}};
         return r;
       },
       0, " follows another chain", false},
      {"another chain from the third",
       [](const FilteredChain& c) {
         // Pairs 0 and 1 still match, so they are kept and the call succeeds; a foreign id is an
         // error only when it comes first.
         msg::Filters r = c.reply(0, 500);
         r.filters[2].block_id = Hash256{{1}};
         return r;
       },
       2, nullptr, false},
      {"a filter not in its block",
       [](const FilteredChain& c) {
         // Unlike a foreign block id, a filter that breaks the root chain voids the whole reply:
         // the three good pairs before it aren't kept, and the node is banned.
         msg::Filters r = c.reply(0, 500);
         r.filters[3].filter.n += 1;
         return r;
       },
       0, ", sent a filter that does not match its block", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const msg::Filters reply = c.reply(fc);
    ScriptedNode node(serving([reply](std::uint64_t, std::uint32_t) { return reply; }),
                      on_network());
    auto client = following(fc, {&node});
    auto r = client->fetch_filters(0);
    EXPECT_EQ(client->cached_filter_count(), c.accepted);
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(client->cached_filter(fc.chain.id_at(1)), fc.filters[1]);
      EXPECT_EQ(client->connected_addresses().size(), 1u);
      continue;
    }
    ASSERT_FALSE(r);
    const std::string blame = c.banned ? "a node sent invalid data: " : "";
    EXPECT_EQ(r.error().message(), blame + node.endpoint().to_string() + c.error);
    // The node is disconnected in each error case, but banned only for the filter mismatch.
    EXPECT_TRUE(client->connected_addresses().empty());
    EXPECT_EQ(client->banned_addresses().size(), c.banned ? 1u : 0u);
  }
}

TEST_F(FilterDownloadTest, TheNextNodeIsAskedAfterAFault) {
  FilteredChain fc(3);
  // The extra byte changes the filter at height 1, so this reply fails the root check and the 4
  // filters, heights 0 to 3, have to come from the honest node.
  ScriptedNode liar(serving([&](std::uint64_t s, std::uint32_t n) {
                      msg::Filters r = fc.reply(s, n);
                      r.filters[1].filter.bytes.push_back(0);
                      return r;
                    }),
                    on_network());
  ScriptedNode honest(serving([&](std::uint64_t s, std::uint32_t n) { return fc.reply(s, n); }),
                      on_network());
  auto client = following(fc, {&liar, &honest});
  ASSERT_TRUE(client->fetch_filters(0));
  EXPECT_EQ(client->cached_filter_count(), 4u);
  EXPECT_EQ(client->banned_addresses(), std::vector<NodeEndpoint>{liar.endpoint()});
}

TEST_F(FilterDownloadTest, TheCacheIsEmptiedWhenABatchWouldPassTwoThousand) {
  FilteredChain fc(2099);
  std::atomic<int> asked{0};
  ScriptedNode node(serving([&](std::uint64_t s, std::uint32_t n) {
                      ++asked;
                      return fc.reply(s, n);
                    }),
                    on_network());
  auto client = following(fc, {&node});
  for (std::uint64_t s = 0; s < 2000; s += 500) ASSERT_TRUE(client->fetch_filters(s));
  EXPECT_EQ(client->cached_filter_count(), 2000u);  // exactly the bound: kept
  // Heights 1900 to 2099 are 200 filters. Added to the 2000 held they would pass the bound, so the
  // cache is emptied first and ends with this batch alone, even though 1900 to 1999 were in it
  // already.
  ASSERT_TRUE(client->fetch_filters(1900));
  EXPECT_EQ(client->cached_filter_count(), 200u);
  EXPECT_TRUE(client->cached_filter(fc.chain.id_at(2099)));
  EXPECT_FALSE(client->cached_filter(fc.chain.id_at(0)));
  EXPECT_EQ(asked.load(), 5);
}

}  // namespace
}  // namespace solvenby
