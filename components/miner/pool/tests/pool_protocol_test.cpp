/*
 * Feeds single protocol lines to detached clients and checks the returned error texts, the job
 * queue and the WorkSource answers. A detached client has no I/O thread or socket, so
 * handle_line() finishes its work on the test's thread and the state can be checked straight after
 * it, with no waiting. The helpers build the lines from pasted text, which lets a case send
 * malformed values. The last test covers the parser for certificate fingerprints, which uses no
 * client.
 */
#include <gtest/gtest.h>

#include "common/hex.h"
#include "miner/pool/pool_client.h"
#include "miner/testing/fakes.h"

namespace solvenby {
namespace {

using testing::regtest_header;

// The error text of a result; "" for a success.
template <class R>
std::string err(const R& r) {
  if (r) return "";
  // Some WorkSource operations fail with a plain string and others with a MineError. The choice
  // must be made at compile time, because neither branch compiles for the other type.
  if constexpr (std::is_same_v<std::decay_t<decltype(r.error())>, MineError>) {
    return r.error().message();
  } else {
    return r.error();
  }
}

std::string header_hex(const BlockHeader& h) {
  return hex::encode(h.encode());
}

// `height` and `clean` are pasted without quotes, so a case can pass -1, 5.5 or a quoted "5" as
// raw JSON. An empty `clean` leaves the member out. `p` stays open on purpose: the closing "}}"
// ends both the params and the message.
std::string notify(const std::string& id, const std::string& header, const std::string& target,
                   const std::string& height, const std::string& clean = "") {
  std::string p = "{\"job\":\"" + id + "\",\"header\":\"" + header + "\",\"target\":\"" + target +
                  "\",\"height\":" + height;
  if (!clean.empty()) p += ",\"clean\":" + clean;
  return "{\"method\":\"mining.notify\",\"params\":" + p + "}}\n";
}

// 32 bytes of 0xff, the highest possible target.
const std::string kTarget(64, 'f');

TEST(PoolProtocol, NoncePrefix) {
  // The prefix must be four characters and becomes the top 16 bits of the nonce: "abcd" gives
  // 0xabcd000000000000, leaving the low 48 bits to the miner. A plus sign counts as one of the
  // four, so "+fff" gives 0x0fff.
  struct Case {
    std::string result;
    std::optional<std::uint64_t> base;  // none: the connection ends
  } cases[] = {
      {"{\"nonce_prefix\":\"00ff\"}", 0x00ffULL << 48},
      {"{\"nonce_prefix\":\"ABCD\"}", 0xabcdULL << 48},
      {"{\"nonce_prefix\":\"abcd\"}", 0xabcdULL << 48},
      {"{\"nonce_prefix\":\"+fff\"}", 0x0fffULL << 48},
      {"{\"nonce_prefix\":\"0ff\"}", std::nullopt},
      {"{\"nonce_prefix\":\"00fff\"}", std::nullopt},
      {"{\"nonce_prefix\":255}", std::nullopt},
      {"{\"nonce_prefix\":\"-0ff\"}", std::nullopt},
      {"{\"nonce_prefix\":\"zz00\"}", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& c : cases) {
    // A new client for each case, so a base set by an earlier one can't make a later check pass.
    auto pool = PoolClient::detached(PowAlgo::sha256d);
    auto r = pool->handle_line("{\"id\":1,\"result\":" + c.result + "}\n");
    if (c.base) {
      EXPECT_TRUE(r.has_value()) << c.result;
      EXPECT_EQ(pool->nonce_base(), *c.base) << c.result;
    } else {
      EXPECT_EQ(err(r), "it gave no nonce range") << c.result;
    }
  }
}

TEST(PoolProtocol, BadJobs) {
  const std::string good = header_hex(regtest_header(0));
  // A well-formed header of the RandomX lane, so only the algorithm check can refuse it.
  const std::string other_lane = header_hex(regtest_header(2));
  // Each line breaks one field and keeps the others valid, so the word names the check that fired.
  // The headers are a byte short, a byte long and half a byte short; the first height is 2^32, one
  // past the largest accepted.
  struct Case {
    std::string line, word;
  } cases[] = {
      {notify("1234567", good, kTarget, "5"), "its id"},
      {notify("123456789", good, kTarget, "5"), "its id"},
      {notify("12345678", good.substr(2), kTarget, "5"), "its header"},
      {notify("12345678", good + "00", kTarget, "5"), "its header"},
      {notify("12345678", good.substr(1), kTarget, "5"), "its header"},
      {notify("12345678", other_lane, kTarget, "5"), "another algorithm"},
      {notify("12345678", good, kTarget.substr(2), "5"), "its target"},
      {notify("12345678", good, kTarget, "4294967296"), "its height"},
      {notify("12345678", good, kTarget, "-1"), "its height"},
      {notify("12345678", good, kTarget, "5.5"), "its height"},
      {notify("12345678", good, kTarget, "\"5\""), "its height"},
  };
  for (const auto& c : cases) {
    auto pool = PoolClient::detached(PowAlgo::sha256d);
    // handle_line() returns the bare reason; the "the pool: " in front is added only when the
    // error is stored for last_error().
    EXPECT_EQ(err(pool->handle_line(c.line)), "it sent a bad job: " + c.word) << c.line;
    // A refused job must not reach the queue, or miners would be handed its header.
    EXPECT_FALSE(pool->current_job().has_value());
  }
  auto pool = PoolClient::detached(PowAlgo::sha256d);
  std::string upper = good;
  // The cast matters because toupper() is undefined for negative char values.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(pool->handle_line(notify("12345678", upper, kTarget, "4294967295")).has_value());
  EXPECT_EQ(pool->current_job()->height, 4294967295u);
}

TEST(PoolProtocol, QueueKeepsEightAndCleanEmptiesIt) {
  auto pool = PoolClient::detached(PowAlgo::sha256d);
  for (int i = 0; i < 9; ++i) {
    BlockHeader h = regtest_header(0);
    // The time sets the nine headers apart. find_job() ignores the nonce, so a difference there
    // wouldn't do.
    h.time += static_cast<std::uint64_t>(i);
    ASSERT_TRUE(pool->handle_line(notify("job0000" + std::to_string(i), header_hex(h), kTarget,
                                         std::to_string(i)))
                    .has_value());
  }
  // Ids start at 0, so the ninth and newest job is job00008.
  EXPECT_EQ(pool->current_job()->id, "job00008");
  Block first = testing::block_with(regtest_header(0));
  EXPECT_FALSE(pool->find_job(first).has_value());  // pushed out by the ninth
  BlockHeader second = regtest_header(0);
  second.time += 1;
  // The second job is still there, so the ninth pushed out just one.
  EXPECT_EQ(pool->find_job(testing::block_with(second))->id, "job00001");

  ASSERT_TRUE(
      pool->handle_line(notify("cleanjob", header_hex(regtest_header(0)), kTarget, "3", "true"))
          .has_value());
  // "clean" drops the queued jobs before the new one goes in, so a block built on an older job no
  // longer finds a match.
  EXPECT_EQ(pool->find_job(testing::block_with(second)), std::nullopt);
  EXPECT_EQ(pool->current_job()->id, "cleanjob");
}

TEST(PoolProtocol, SharesMatchTheOlderOfTwoJobsDifferingInNonceOnly) {
  auto pool = PoolClient::detached(PowAlgo::sha256d);
  BlockHeader a = regtest_header(0);
  BlockHeader b = a;
  b.nonce = 99;
  ASSERT_TRUE(pool->handle_line(notify("olderjob", header_hex(a), kTarget, "1")).has_value());
  ASSERT_TRUE(pool->handle_line(notify("newerjob", header_hex(b), kTarget, "1")).has_value());
  // Built from the newer job, yet the older one is found: with the nonce ignored both headers
  // match, and the search starts at the oldest.
  Block found = testing::block_with(b);
  found.header.nonce = 12345;
  EXPECT_EQ(pool->find_job(found)->id, "olderjob");

  // On RandomX the extra (the seed) is part of the match.
  auto rx = PoolClient::detached(PowAlgo::randomx);
  BlockHeader r = regtest_header(2);
  ASSERT_TRUE(rx->handle_line(notify("rxjob001", header_hex(r), kTarget, "1")).has_value());
  Block other = testing::block_with(r);
  other.header.extra.fill(0x01);
  EXPECT_FALSE(rx->find_job(other).has_value());
}

TEST(PoolProtocol, Replies) {
  auto pool = PoolClient::detached(PowAlgo::sha256d);
  // For id 2, only false and null among these results mean a refusal; an empty object passes.
  EXPECT_TRUE(pool->handle_line("{\"id\":2,\"result\":{}}").has_value());
  EXPECT_TRUE(pool->handle_line("{\"id\":2,\"result\":true}").has_value());
  EXPECT_EQ(err(pool->handle_line("{\"id\":2,\"result\":false}")), "it refused the payout address");
  EXPECT_EQ(err(pool->handle_line("{\"id\":2,\"result\":null}")), "it refused the payout address");
  // Other positive whole ids are taken as answers to shares. A refused share is only counted and
  // doesn't end the connection.
  EXPECT_TRUE(pool->handle_line("{\"id\":7,\"result\":false}").has_value());
  EXPECT_TRUE(pool->handle_line("{\"id\":7,\"result\":true}").has_value());
  EXPECT_TRUE(pool->handle_line("{\"id\":9,\"result\":{\"status\":\"OK\"}}").has_value());
  EXPECT_TRUE(pool->handle_line("{\"id\":\"7\",\"result\":true}").has_value());  // id 0
  EXPECT_TRUE(pool->handle_line("{\"id\":-3,\"result\":true}").has_value());
  EXPECT_TRUE(pool->handle_line("{\"id\":3.5,\"result\":true}").has_value());
  // Valid JSON that isn't an object is ignored, and the spaces around it do no harm.
  EXPECT_TRUE(pool->handle_line("  [1, 2]  \n").has_value());
  // The two are id 7 with true and id 9 with the status object. The ids "7", -3 and 3.5 also came
  // with true but count for nothing.
  EXPECT_EQ(pool->accepted(), 2u);
  EXPECT_EQ(pool->rejected(), 1u);
  EXPECT_EQ(err(pool->handle_line("{\"id\":3")), "it sent something that isn't JSON");
  EXPECT_EQ(err(pool->handle_line("{} {}")), "it sent something that isn't JSON");
}

TEST(PoolProtocol, WorkSourceAnswers) {
  auto pool = PoolClient::detached(PowAlgo::kawpow);
  EXPECT_EQ(err(pool->tip_id()), "waiting for work from the pool");
  EXPECT_EQ(err(pool->block_template({}, PowAlgo::kawpow)), "waiting for work from the pool");
  EXPECT_EQ(err(pool->submit_block(testing::block_with(regtest_header(3)))),
            "the pool's job is gone");

  BlockHeader h = regtest_header(3);
  ASSERT_TRUE(pool->handle_line(notify("kawjob01", header_hex(h), kTarget, "0")).has_value());
  // The tip is one below the job's height, and a job at height 0 gives 0 where a plain subtraction
  // would wrap. The two stars unwrap the Result and then the optional.
  EXPECT_EQ(**pool->tip_height(), 0u);
  EXPECT_EQ(*pool->tip_id(), h.prev_id);
  auto b = pool->block_template({}, PowAlgo::kawpow);
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->header, h);
  // The pool sends a header and no transactions, so the template holds a single empty one in their
  // place.
  ASSERT_EQ(b->transactions.size(), 1u);
  EXPECT_EQ(b->transactions[0].version, 1u);
  EXPECT_TRUE(b->transactions[0].inputs.empty() && b->transactions[0].outputs.empty());
  EXPECT_TRUE(b->proof.is_none() && b->votes.empty() && b->attestations.empty());
  EXPECT_EQ(err(pool->block_template({}, PowAlgo::randomx)),
            "the pool sent work of another algorithm");
  std::array<std::uint8_t, 32> all_ff;
  all_ff.fill(0xff);
  EXPECT_EQ(pool->share_target(*b), all_ff);
  // Known job, but no connection to send on.
  EXPECT_EQ(err(pool->submit_block(*b)), "not connected");

  ASSERT_TRUE(pool->handle_line(notify("kawjob02", header_hex(h), kTarget, "7500")).has_value());
  // The newest job answers, and 7500 - 1 = 7499.
  EXPECT_EQ(**pool->tip_height(), 7499u);
}

TEST(Fingerprint, Parse) {
  const std::string hex64 = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  std::string upper = hex64;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string colons;
  // Puts a colon before each pair but the first: 00:11:22 and so on, 95 characters in all.
  for (std::size_t i = 0; i < 64; i += 2) colons += (i ? ":" : "") + hex64.substr(i, 2);
  auto want = tls::parse_fingerprint_hex(hex64);
  ASSERT_TRUE(want.has_value());
  // The second pair lands in byte 1, so the bytes keep the order of the text.
  EXPECT_EQ((*want)[1], 0x11);
  for (const std::string& ok : {upper, colons, "  " + colons + "\n", "\n" + hex64 + " "}) {
    EXPECT_EQ(tls::parse_fingerprint_hex(ok), want) << ok;
  }
  std::string dashes = colons;
  for (auto& c : dashes) c = c == ':' ? '-' : c;
  // The digit count must be exactly 64; here it is 62, 66 and 63. Dashes don't replace colons, and
  // a space is allowed around the text but not inside it, even with all 64 digits present.
  for (const std::string& bad : {hex64.substr(2), hex64 + "00", hex64.substr(1), dashes,
                                 hex64.substr(0, 30) + " " + hex64.substr(30), std::string()}) {
    EXPECT_EQ(tls::parse_fingerprint_hex(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace solvenby
