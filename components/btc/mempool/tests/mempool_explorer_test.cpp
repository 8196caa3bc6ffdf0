// Explorer replies as an Esplora-style service sends them, from a loopback
// HTTP responder (http/testing's server, scripted by path): a source made
// of the project's HTTP client and the explorer parsers asks for the tip
// height, a watched outpoint's outspend and the spending transaction's hex.
// The matcher runs over it with replies that answer, fail, are too large
// and never come (the request's time-out, so the source is unreachable).
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>

#include "btc/mempool/mempool.h"
#include "btc/primitives/script.h"
#include "btc/testing/test_signers.h"
#include "common/hashes.h"
#include "common/hex.h"
#include "http/http_client.h"
#include "http/testing/loopback_https.h"

namespace solvenby::btc {
namespace {

using Kind = MempoolSourceError::Kind;
using test::TestKeySigner;

std::string text_of(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// The explorer source as the app core builds one: GET <base>/blocks/tip/height,
// <base>/tx/<txid>/outspend/<vout> and <base>/tx/<txid>/hex, each within the
// source's time-out and the reply limit.
class ExplorerSource final : public MempoolSource {
 public:
  ExplorerSource(std::string base, std::chrono::milliseconds timeout) : base_(std::move(base)) {
    options_.timeout = timeout;
    options_.max_body = mempool::kMaxBody;
    options_.plain_http = http::PlainHttp::local_host;
  }
  std::string name() const override { return mempool::host_label(base_); }
  Result<void, MempoolSourceError> probe() override {
    const Bytes body = SOLVENBY_TRY(get("/blocks/tip/height"));
    const std::string text = text_of(body);
    std::uint32_t height = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), height);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
      return fail(MempoolSourceError::of(Kind::BadReply));
    return {};
  }
  Result<std::optional<Transaction>, MempoolSourceError> spending_of(const OutPoint& o) override {
    const Bytes reply =
        SOLVENBY_TRY(get("/tx/" + display_hex(o.txid) + "/outspend/" + std::to_string(o.vout)));
    const std::optional<Hash256> spender = SOLVENBY_TRY(mempool::parse_outspend(reply));
    if (!spender) return std::optional<Transaction>{};
    const Bytes hex = SOLVENBY_TRY(get("/tx/" + display_hex(*spender) + "/hex"));
    Transaction tx = SOLVENBY_TRY(mempool::parse_raw_tx_body(hex));
    return std::optional<Transaction>(std::move(tx));
  }

 private:
  Result<Bytes, MempoolSourceError> get(const std::string& path) const {
    auto r = client_.get(base_ + path, options_);
    if (!r) {
      if (r.error().kind == http::HttpError::Kind::too_large)
        return fail(MempoolSourceError::of(Kind::TooLarge));
      return fail(MempoolSourceError::of(Kind::Unreachable));
    }
    if (r->status != 200)
      return fail(MempoolSourceError::of(Kind::HttpStatus, static_cast<std::uint16_t>(r->status)));
    return std::move(r->body);
  }

  std::string base_;
  http::RequestOptions options_;
  http::HttpClient client_;
};

struct Contracts {
  TestKeySigner claim{0x61}, refund{0x62};
  std::vector<Secret> secrets;
  std::vector<MempoolWatch> watches;

  explicit Contracts(int n) {
    for (int i = 0; i < n; ++i) {
      secrets.emplace_back(Bytes(32, static_cast<std::uint8_t>(0x90 + i)));
      const Htlc c = *Htlc::make(
          HtlcTerms{HtlcTimelock::after(2'000 + i), hashes::sha256(secrets.back().view()),
                    claim.public_key(), refund.public_key()},
          BtcNetwork::Regtest);
      OutPoint o;
      o.txid.bytes.fill(static_cast<std::uint8_t>(0x20 + i));
      o.vout = static_cast<std::uint32_t>(i);
      watches.push_back({c, o});
    }
  }
  HtlcFunding funding(int i) const {
    return HtlcFunding{watches[i].htlc.script_pubkey(), 100'000, watches[i].outpoint};
  }
  Transaction claim_of(int i) const {
    return *watches[i].htlc.claim_tx(funding(i), script::p2wpkh(Hash160{}), 250, secrets[i], claim);
  }
  Transaction refund_of(int i) const {
    return *watches[i].htlc.refund_tx(funding(i), script::p2wpkh(Hash160{}), 250, refund);
  }
  std::string outspend_path(int i) const {
    return "/api/tx/" + display_hex(watches[i].outpoint.txid) + "/outspend/" +
           std::to_string(watches[i].outpoint.vout);
  }
};

std::string hex_path(const Transaction& tx) {
  return "/api/tx/" + display_hex(tx.txid()) + "/hex";
}

std::string spent_by(const Transaction& tx) {
  return R"({"spent":true,"txid":")" + display_hex(tx.txid()) +
         R"(","vin":0,"status":{"confirmed":false}})";
}

class MempoolExplorer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.ok()) GTEST_SKIP() << "python3 could not start the loopback responder";
  }
  std::shared_ptr<ExplorerSource> source(
      std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return std::make_shared<ExplorerSource>(server.url("/api"), timeout);
  }
  http_testing::TestServer server;
};

TEST_F(MempoolExplorer, RepliesOfEachShapeThroughTheParsers) {
  const Contracts c(3);
  const Transaction claim = c.claim_of(0);
  const Transaction refund = c.refund_of(1);
  // The hex of the claim in upper case with the explorer's line end; the
  // refund's as it is.
  std::string claim_hex = hex::encode(claim.serialize());
  for (char& ch : claim_hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(server.answer("/api/blocks/tip/height", 200, "850000"));
  ASSERT_TRUE(server.answer(c.outspend_path(0), 200, spent_by(claim)));
  ASSERT_TRUE(server.answer(hex_path(claim), 200, claim_hex + "\n"));
  ASSERT_TRUE(server.answer(c.outspend_path(1), 200, spent_by(refund)));
  ASSERT_TRUE(server.answer(hex_path(refund), 200, hex::encode(refund.serialize())));
  ASSERT_TRUE(server.answer(c.outspend_path(2), 200, R"({"spent":false})"));

  auto s = source();
  EXPECT_EQ(s->name(), "127.0.0.1:" + server.port());
  EXPECT_TRUE(s->probe());
  EXPECT_EQ(mempool::count_reachable({s}), 1u);

  auto first = s->spending_of(c.watches[0].outpoint);
  ASSERT_TRUE(first);
  ASSERT_TRUE(*first);
  EXPECT_EQ(**first, claim);

  const MempoolWatchReport r = mempool::match_watches({s}, c.watches);
  ASSERT_EQ(r.found.size(), 1u);
  EXPECT_EQ(r.found[0].first, 0u);
  const ByteView found = r.found[0].second.view();
  EXPECT_EQ(Bytes(found.begin(), found.end()), Bytes(32, 0x90));
  EXPECT_EQ(r.sources, 1u);
  EXPECT_EQ(r.answered, 1u);
}

TEST_F(MempoolExplorer, FailingRepliesAndTheirKinds) {
  const Contracts c(1);
  const Transaction claim = c.claim_of(0);
  const auto o = c.watches[0].outpoint;
  // A body one byte over the limit, served from a file.
  const auto big =
      std::filesystem::temp_directory_path() / ("slvb-explorer-big-" + std::to_string(::getpid()));
  std::ofstream(big, std::ios::binary) << std::string(mempool::kMaxBody + 1, '0');

  struct Case {
    const char* what;
    int outspend_status;
    std::string outspend;
    std::optional<std::string> hex;  // none: the hex path is the big file
    Kind kind;
    std::uint16_t status;
  };
  const Case cases[] = {
      {"not found", 404, "", "", Kind::HttpStatus, 404},
      {"server error", 503, "busy", "", Kind::HttpStatus, 503},
      {"spent without txid", 200, R"({"spent":true})", "", Kind::BadReply, 0},
      {"spent as text", 200, R"({"spent":"yes"})", "", Kind::BadReply, 0},
      {"not json", 200, "<html>", "", Kind::BadReply, 0},
      {"hex with a prefix", 200, spent_by(claim), "0x" + hex::encode(claim.serialize()),
       Kind::BadReply, 0},
      {"hex cut short", 200, spent_by(claim), hex::encode(claim.serialize()).substr(2),
       Kind::BadReply, 0},
      {"hex over the limit", 200, spent_by(claim), std::nullopt, Kind::TooLarge, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(server.answer(c.outspend_path(0), k.outspend_status, k.outspend));
    if (k.hex)
      ASSERT_TRUE(server.answer(hex_path(claim), 200, *k.hex));
    else
      ASSERT_TRUE(server.serve(hex_path(claim), big));
    auto s = source();
    const auto r = s->spending_of(o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), MempoolSourceError::of(k.kind, k.status));
    // Not unreachable: the source stays in the pass but has not answered.
    const MempoolWatchReport report = mempool::match_watches({s}, c.watches);
    EXPECT_TRUE(report.found.empty());
    EXPECT_EQ(report.answered, 0u);
  }
  std::filesystem::remove(big);
}

TEST_F(MempoolExplorer, ReplyThatNeverComesMakesTheSourceUnreachable) {
  const Contracts c(2);
  const Transaction claim = c.claim_of(1);
  // The first service never answers the outspend of watch 0 nor its tip;
  // the second knows watch 0 unspent and watch 1 claimed.
  ASSERT_TRUE(server.stall(c.outspend_path(0)));
  ASSERT_TRUE(server.stall("/api/blocks/tip/height"));
  ASSERT_TRUE(server.answer("/other" + c.outspend_path(0), 200, R"({"spent":false})"));
  ASSERT_TRUE(server.answer("/other" + c.outspend_path(1), 200, spent_by(claim)));
  ASSERT_TRUE(server.answer("/other" + hex_path(claim), 200, hex::encode(claim.serialize())));

  // The stalled source gives up within its time-out and is asked nothing
  // more in the pass; the second source answers both watches.
  auto stalled = source(std::chrono::milliseconds(300));
  auto other = std::make_shared<ExplorerSource>(server.url("/other/api"), std::chrono::seconds(60));
  const int before = server.count();
  const MempoolWatchReport r = mempool::match_watches({stalled, other}, c.watches);
  EXPECT_EQ(server.count() - before, 1 + 3);
  ASSERT_EQ(r.found.size(), 1u);
  EXPECT_EQ(r.found[0].first, 1u);
  EXPECT_EQ(r.sources, 2u);
  EXPECT_EQ(r.answered, 1u);

  const auto probe = stalled->probe();
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().kind, Kind::Unreachable);
  EXPECT_EQ(mempool::count_reachable({stalled}), 0u);
}

}  // namespace
}  // namespace solvenby::btc
