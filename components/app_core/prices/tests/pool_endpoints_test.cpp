// Where the pool is on each network (the built-in pool's facts, the
// SOLVENBY_POOL_STATS variable, the main network's none), the statistics
// base, and the user's pool text turned into the miner's target.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <variant>

#include "app_core/prices/pool_endpoints.h"

namespace solvenby::pool {
namespace {

// The bytes 00, 11, 22 up to ff, written twice, the second time with capital letters, so a decoder
// that takes just one letter case fails. MinerPoolConfig rebuilds the same 32 bytes as its pin.
constexpr std::string_view kFingerprint =
    "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

// The argument picks the key case: left out it is a full fingerprint, std::nullopt is a pool
// without a key, and texts such as "" or "abcd" show what becomes of a useless one.
OfficialPoolService official_service(std::optional<std::string> fingerprint = std::string(kFingerprint)) {
  return OfficialPoolService{"https://pool.test/api", "203.0.113.7", "slvbpooladdress",
                             std::move(fingerprint)};
}

TEST(PoolEndpoints, ByNetworkAndVariable) {
  const OfficialPoolService service = official_service();
  struct Case {
    const char* what;
    std::uint8_t network;
    std::optional<std::string> variable;
    PoolEndpoint expected;
  };
  // Unset and empty differ. Unset takes the network's default, while a text with nothing left
  // after trimming gives std::monostate, so "/" on network 1 turns off the built-in pool too.
  // White space has to go before the slashes: in the last row the slash stands in front of a
  // no-break space and would otherwise stay.
  const Case cases[] = {
      {"main network, unset", 0, std::nullopt, std::monostate{}},
      {"main network ignores the variable", 0, "https://other.example", std::monostate{}},
      {"test network, unset: the built-in pool", 1, std::nullopt, official_pool(service)},
      {"regtest, unset: loopback on 3380", 2, std::nullopt, CustomPool{"http://127.0.0.1:3380"}},
      {"an unknown network byte", 7, std::nullopt, std::monostate{}},
      {"test network, a custom base", 1, "https://other.example", CustomPool{"https://other.example"}},
      {"trailing slashes all go", 2, " http://h.example:80/api/// ", CustomPool{"http://h.example:80/api"}},
      {"a lone slash turns pools off", 1, "/", std::monostate{}},
      {"blanks turn pools off", 2, " \t ", std::monostate{}},
      {"empty turns pools off", 1, "", std::monostate{}},
      {"Unicode white space is trimmed", 1, "\u3000https://x.example/\u00a0", CustomPool{"https://x.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(endpoints(c.network, service, c.variable), c.expected);
  }
}

TEST(PoolEndpoints, TheVariableIsReadFromTheEnvironmentWhenValidUtf8) {
  // The environment belongs to the whole process, so the test clears the variable first and again
  // at its end; a value left behind would change what later tests read.
  const char* name = "SOLVENBY_POOL_STATS";
  ::unsetenv(name);
  EXPECT_EQ(pool_stats_variable(), std::nullopt);
  ::setenv(name, "https://x.example/", 1);
  // The text comes back raw, with its slash; trimming is the work of endpoints().
  EXPECT_EQ(pool_stats_variable(), std::optional<std::string>("https://x.example/"));
  ::setenv(name, "https://x.example/\xff", 1);  // not UTF-8: as if unset
  EXPECT_EQ(pool_stats_variable(), std::nullopt);
  // Bytes that aren't UTF-8 end as std::nullopt and not as an empty text, so network 1 falls back
  // to its built-in pool instead of having pools turned off.
  EXPECT_EQ(endpoints(1, official_service(), pool_stats_variable()),
            PoolEndpoint(official_pool(official_service())));
  ::unsetenv(name);
}

TEST(PoolEndpoints, TheBuiltInPoolsFacts) {
  const OfficialPool p = official_pool(official_service());
  EXPECT_EQ(p.stats_url, "https://pool.test/api");
  EXPECT_EQ(p.host, "203.0.113.7");
  EXPECT_EQ(p.pool_address, "slvbpooladdress");
  // The ports and lanes aren't part of OfficialPoolService; official_pool() adds them itself.
  EXPECT_EQ(p.tls_port, 3443);
  EXPECT_EQ(p.stratum_port, 3333);
  EXPECT_EQ(p.asic_lanes, (std::vector<AsicLane>{{"sha256d", 3334, "BTC"}, {"scrypt", 3335, "LTC"}}));
  // The fingerprint is kept as it was given, capitals included.
  EXPECT_EQ(p.key_fingerprint, std::optional<std::string>(kFingerprint));
  // An empty fingerprint text is no fingerprint.
  EXPECT_EQ(official_pool(official_service("")).key_fingerprint, std::nullopt);
}

TEST(PoolEndpoints, BaseUrl) {
  OfficialPool plain = official_pool(official_service());
  // Changes just the base, so the missing https is what makes this pool differ from the accepted
  // row. Custom pools are spared the rule, as the loopback default on regtest is plain http.
  plain.stats_url = "http://pool.test";
  struct Case {
    const char* what;
    PoolEndpoint endpoint;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"no pool", std::monostate{}, std::nullopt},
      {"the built-in pool over https", official_pool(official_service()), "https://pool.test/api"},
      {"the built-in pool over plain http has none", plain, std::nullopt},
      {"a custom base as it is, plain http too", CustomPool{"http://127.0.0.1:3380"},
       "http://127.0.0.1:3380"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(base_url(c.endpoint), c.expected);
  }
}

TEST(PoolEndpoints, NormalizeAddress) {
  // Blank text has its own sentence, and the other refused forms share this one.
  const contract::Message bad(kBadAddressSaid);
  struct Case {
    std::string text;
    std::optional<std::string> address;
    contract::Message refusal;
  };
  // The port is read as a number and written back, so "+80" and "0080" both give 80, and it must
  // lie in 1 to 65535. Two lengths are limited: the host may have 253 bytes, and the text 255 with
  // its scheme. In the last row the host's 240 bytes would pass, but 14 for the scheme and 2 for
  // ":1" make 256.
  const Case cases[] = {
      {"stratum+tcp://host:3333/", "host:3333", {}},
      {"  pool.example:3333  ", "pool.example:3333", {}},
      {"host:+80", "host:80", {}},
      {"host:0080", "host:80", {}},
      {"203.0.113.7:3334", "203.0.113.7:3334", {}},
      {"a-b.c:65535", "a-b.c:65535", {}},
      {"", std::nullopt, contract::Message(kNoAddressSaid)},
      {" \t", std::nullopt, contract::Message(kNoAddressSaid)},
      {"host:0", std::nullopt, bad},
      {"host:", std::nullopt, bad},
      {"host:+", std::nullopt, bad},
      {"host:65536", std::nullopt, bad},
      {"host:99999999999999999999", std::nullopt, bad},
      {"host:-1", std::nullopt, bad},
      {"host:80/x", std::nullopt, bad},
      {"host", std::nullopt, bad},
      {"-host:1", std::nullopt, bad},
      {".host:1", std::nullopt, bad},
      {":1", std::nullopt, bad},
      {"my_host:1", std::nullopt, bad},
      {"my host:1", std::nullopt, bad},
      {"stratum+ssl://host:1", std::nullopt, bad},
      {"stratum+tcp://host:1//", std::nullopt, bad},  // only one trailing "/" goes
      {std::string(253, 'a') + ":1", std::string(253, 'a') + ":1", {}},
      {std::string(254, 'a') + ":1", std::nullopt, bad},
      {"stratum+tcp://" + std::string(240, 'a') + ":1", std::nullopt, bad},  // 256 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = normalize_address(c.text);
    // The ASSERT lines end the test before a value or an error that isn't there is read.
    if (c.address) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.address);
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error(), c.refusal);
    }
  }
}

TEST(PoolEndpoints, MinerPoolConfig) {
  const PoolEndpoint official = official_pool(official_service());
  const PoolEndpoint unpinned = official_pool(official_service(std::nullopt));
  // Four hex digits decode to two bytes, far short of the 32 a pin holds.
  OfficialPool bad_pin_pool = official_pool(official_service("abcd"));
  const PoolEndpoint bad_pin = bad_pin_pool;
  const PoolEndpoint custom = CustomPool{"http://127.0.0.1:3380"};
  const contract::Message ssl_only(kEncryptedOnlyOfficialSaid);
  // The refusal carries the pool's own host and TLS port, so the user can copy the right address
  // out of it.
  const contract::Message use_ssl(
      Phrase("refusals.poolUseEncrypted", {PhraseValue::of_address("stratum+ssl://203.0.113.7:3443")}),
      "The official pool's miners connect encrypted. Use stratum+ssl://203.0.113.7:3443.");
  // The decoded form of kFingerprint: i = 1 gives 0x11, i = 15 gives 0xff, and i = 16 starts again
  // at 0x00.
  tls::Pin pin{};
  for (std::size_t i = 0; i < 32; ++i) pin[i] = static_cast<std::uint8_t>((i % 16) * 0x11);

  struct Case {
    const char* what;
    PoolEndpoint endpoint;
    std::string text;
    std::optional<PoolTarget> target;
    contract::Message refusal;
  };
  // TLS needs three things together: the built-in pool, its exact host and port 3443, and a
  // fingerprint of 32 bytes. A miss gets ssl_only, even for a text that doesn't normalise. Plain
  // text is refused on port 3333 of the built-in host when the pool has a key; port 3334, or a
  // pool without a key, passes with the encrypted flag off and a zero pin.
  const Case cases[] = {
      {"the built-in pool's TLS endpoint", official, " stratum+ssl://203.0.113.7:3443 ",
       PoolTarget{"203.0.113.7:3443", true, pin}, {}},
      {"TLS to another host", official, "stratum+ssl://198.51.100.1:3443", std::nullopt,
       ssl_only},
      {"TLS to the plain port", official, "stratum+ssl://203.0.113.7:3333", std::nullopt,
       ssl_only},
      {"TLS with a text that doesn't normalise", official, "stratum+ssl://", std::nullopt,
       ssl_only},
      {"TLS without a fingerprint", unpinned, "stratum+ssl://203.0.113.7:3443", std::nullopt,
       ssl_only},
      {"TLS with a fingerprint that isn't 32 bytes", bad_pin, "stratum+ssl://203.0.113.7:3443",
       std::nullopt, ssl_only},
      {"TLS on a custom pool", custom, "stratum+ssl://127.0.0.1:3443", std::nullopt,
       ssl_only},
      {"the built-in pool's plain port names the TLS one", official,
       "stratum+tcp://203.0.113.7:3333", std::nullopt, use_ssl},
      {"the built-in host on another port", official, "203.0.113.7:3334",
       PoolTarget{"203.0.113.7:3334", false, {}}, {}},
      {"the plain port when the built-in pool has no key", unpinned, "203.0.113.7:3333",
       PoolTarget{"203.0.113.7:3333", false, {}}, {}},
      {"any plain pool", custom, "stratum+tcp://pool.example:3333/",
       PoolTarget{"pool.example:3333", false, {}}, {}},
      {"a plain text that doesn't normalise", custom, "pool.example", std::nullopt,
       contract::Message(kBadAddressSaid)},
      {"nothing", official, "  ", std::nullopt, contract::Message(kNoAddressSaid)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = miner_pool_config(c.endpoint, c.text);
    if (c.target) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.target);
    } else {
      ASSERT_FALSE(got) << got->text();
      EXPECT_EQ(got.error(), c.refusal);
    }
  }
}

TEST(PoolEndpoints, TargetText) {
  // The pin isn't part of the text; the flag alone adds the suffix.
  EXPECT_EQ((PoolTarget{"h:1", true, {}}).text(), "h:1 (encrypted)");
  EXPECT_EQ((PoolTarget{"h:1", false, {}}).text(), "h:1");
}

}  // namespace
}  // namespace solvenby::pool
