/*
 * Checks the matcher and the reply parsers without a network or a node. The matcher tests build
 * contracts with known secrets, script each source's answer per outpoint, and then compare the
 * report with the list of outpoints each source was asked about. The parser tests feed literal or
 * generated bodies, many of them in pairs just inside and just outside a limit, and check the kind
 * of error as well as the failure. Contracts serves both groups: its claims also supply real
 * transactions for the hex parsers.
 */
#include "btc/mempool/mempool.h"

#include <gtest/gtest.h>

#include <map>

#include "btc/primitives/script.h"
#include "btc/testing/test_signers.h"
#include "common/hashes.h"
#include "common/hex.h"

namespace solvenby::btc {
namespace {

using Kind = MempoolSourceError::Kind;
using test::TestKeySigner;

// Borrows the characters, so the text must outlive the call that reads the view. The length is
// taken from the string view, which lets bodies hold bytes that are not valid text.
ByteView bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A source answering from a script per outpoint (none when unscripted),
// counting what it is asked.
class ScriptedSource final : public MempoolSource {
 public:
  using Answer = Result<std::optional<Transaction>, MempoolSourceError>;
  std::string name() const override { return "scripted"; }
  Result<void, MempoolSourceError> probe() override {
    if (probe_error) return fail(*probe_error);
    return {};
  }
  // The question is recorded before the lookup, so failing and unscripted outpoints are counted
  // too. An outpoint without a script means "no spend known", which is an answer and not an error.
  Answer spending_of(const OutPoint& o) override {
    asked.push_back(o);
    auto it = answers.find(o);
    if (it == answers.end()) return std::optional<Transaction>{};
    return it->second;
  }
  std::map<OutPoint, Answer> answers;
  // Separate from the answers: a source may pass probe and still fail a question, or the reverse.
  std::optional<MempoolSourceError> probe_error;
  // Never cleared, so the list adds up over all passes a source takes part in.
  std::vector<OutPoint> asked;
};

// Contract i gets its own secret, time-lock and funding outpoint, all derived from i, while the
// two keys are shared. A secret reported for the wrong watch would therefore differ from the
// expected one.
struct Contracts {
  TestKeySigner claim{0x71}, refund{0x72};
  std::vector<Secret> secrets;
  std::vector<MempoolWatch> watches;

  explicit Contracts(int n) {
    for (int i = 0; i < n; ++i) {
      // Stored first, because the hash in the terms below is taken from secrets.back(). For i = 2
      // the secret is 32 bytes of 0x82.
      secrets.emplace_back(Bytes(32, static_cast<std::uint8_t>(0x80 + i)));
      const Htlc c = *Htlc::make(HtlcTerms{HtlcTimelock::after(1'000 + i),
                                           hashes::sha256(secrets.back().view()),
                                           claim.public_key(), refund.public_key()},
                                 BtcNetwork::Regtest);
      OutPoint o;
      o.txid.bytes.fill(static_cast<std::uint8_t>(0x10 + i));
      watches.push_back({c, o});
    }
  }
  HtlcFunding funding(int i) const {
    // Uses the watch's own script and outpoint, so the claims and refunds built from it spend
    // exactly the output being watched.
    return HtlcFunding{watches[i].htlc.script_pubkey(), 100'000, watches[i].outpoint};
  }
  Transaction claim_of(int i) const {
    return *watches[i].htlc.claim_tx(funding(i), script::p2wpkh(Hash160{}), 250, secrets[i], claim);
  }
  Transaction refund_of(int i) const {
    return *watches[i].htlc.refund_tx(funding(i), script::p2wpkh(Hash160{}), 250, refund);
  }
};

Bytes bytes_of(const Secret& s) {
  return Bytes(s.view().begin(), s.view().end());
}

// Three spends are handed out, and only the claim of the watched outpoint may yield a secret. The
// other two are valid answers without a find, so the source still counts as having answered.
TEST(MempoolMatch, SpendsOfTheWatchedOutpoint) {
  const Contracts c(3);
  auto source = std::make_shared<ScriptedSource>();
  source->answers[c.watches[0].outpoint] = std::optional<Transaction>(c.claim_of(0));
  // A refund spends the right outpoint but carries no secret, so watch 1 must stay unresolved.
  source->answers[c.watches[1].outpoint] = std::optional<Transaction>(c.refund_of(1));
  // Watch 2's outpoint spent by a claim of watch 2's contract from another
  // outpoint: no match.
  Transaction elsewhere = c.claim_of(2);
  // Only the outpoint changes; the secret is still in the claim. The source returns it for watch 2
  // all the same, so the matcher has to compare the outpoint itself instead of relying on the
  // source.
  elsewhere.inputs[0].prevout.vout = 9;
  source->answers[c.watches[2].outpoint] = std::optional<Transaction>(elsewhere);
  const MempoolWatchReport r = mempool::match_watches({source}, c.watches);
  ASSERT_EQ(r.found.size(), 1u);
  EXPECT_EQ(r.found[0].first, 0u);
  EXPECT_EQ(bytes_of(r.found[0].second), bytes_of(c.secrets[0]));
  EXPECT_EQ(r.sources, 1u);
  EXPECT_EQ(r.answered, 1u);
}

TEST(MempoolMatch, SourcesFailingAnsweringAndSkipped) {
  const Contracts c(3);
  const auto unreachable = MempoolSourceError::of(Kind::Unreachable);
  const auto http = MempoolSourceError::of(Kind::HttpStatus, 503);

  auto gone = std::make_shared<ScriptedSource>();
  gone->answers[c.watches[0].outpoint] = fail(unreachable);
  auto flaky = std::make_shared<ScriptedSource>();
  // Unlike Unreachable, an HTTP error costs only this one question: the source is still asked
  // about watch 1, where it has the claim.
  flaky->answers[c.watches[0].outpoint] = fail(http);
  flaky->answers[c.watches[1].outpoint] = std::optional<Transaction>(c.claim_of(1));
  auto good = std::make_shared<ScriptedSource>();
  // Scripted although it should not be used: the earlier source finds watch 1 first, and asking
  // again would show up in the list of questions.
  good->answers[c.watches[1].outpoint] = std::optional<Transaction>(c.claim_of(1));
  good->answers[c.watches[2].outpoint] = std::optional<Transaction>(c.claim_of(2));

  const MempoolWatchReport r = mempool::match_watches({gone, flaky, good}, c.watches);
  // The unreachable source was asked once; the failing one about every
  // watch; the last not about the watch the failing one resolved.
  EXPECT_EQ(gone->asked.size(), 1u);
  EXPECT_EQ(flaky->asked.size(), 3u);
  EXPECT_EQ(good->asked, (std::vector<OutPoint>{c.watches[0].outpoint, c.watches[2].outpoint}));
  ASSERT_EQ(r.found.size(), 2u);
  // The order is that of finding: watch 1 from the second source, then watch 2 from the third.
  // Watch 0 is found by none.
  EXPECT_EQ(r.found[0].first, 1u);
  EXPECT_EQ(r.found[1].first, 2u);
  EXPECT_EQ(r.sources, 3u);
  // Only the last source had no error; finding a secret does not make up for the failed question
  // of the second one.
  EXPECT_EQ(r.answered, 1u);

  // Two sources that answer: the second is not asked what the first found.
  auto first = std::make_shared<ScriptedSource>();
  first->answers[c.watches[0].outpoint] = std::optional<Transaction>(c.claim_of(0));
  auto second = std::make_shared<ScriptedSource>();
  const MempoolWatchReport both = mempool::match_watches({first, second}, {c.watches[0]});
  EXPECT_EQ(both.found.size(), 1u);
  EXPECT_TRUE(second->asked.empty());
  // The second source was asked nothing and so had no error, which is enough to be counted as
  // answered.
  EXPECT_EQ(both.answered, 2u);

  const MempoolWatchReport none = mempool::match_watches({}, c.watches);
  EXPECT_TRUE(none.found.empty());
  EXPECT_EQ(none.sources, 0u);
  EXPECT_EQ(none.answered, 0u);
  // The same holds with no watches at all: both sources fail on watch 0 elsewhere, but here there
  // is no question to fail.
  EXPECT_EQ(mempool::match_watches({gone, flaky}, {}).answered, 2u);

  // Set only now, and read by probe alone. Both kinds of error make a source not reachable, which
  // leaves the two sources without a probe error.
  flaky->probe_error = http;
  gone->probe_error = unreachable;
  EXPECT_EQ(mempool::count_reachable({gone, flaky, good, first}), 2u);
}

TEST(MempoolReplies, BodySizeAndJsonShape) {
  // The quotes replace the first and last letters, so the body is one JSON string of exactly
  // kMaxBody bytes, the largest size accepted.
  std::string body(mempool::kMaxBody, 'a');
  body.front() = '"';
  body.back() = '"';
  EXPECT_TRUE(mempool::parse_json_body(bytes(body)));
  // The extra letter goes inside the quotes: the body stays valid JSON and its size is the only
  // reason to refuse it.
  body.insert(1, "a");
  EXPECT_EQ(mempool::parse_json_body(bytes(body)).error().kind, Kind::TooLarge);
  // The body is no hex either, so TooLarge here shows that the size is checked before the content.
  EXPECT_EQ(mempool::parse_raw_tx_body(bytes(body)).error().kind, Kind::TooLarge);

  // One level above kMaxJsonDepth, against exactly 64 levels in the next string.
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  const std::string ok = std::string(64, '[') + std::string(64, ']');
  // Brackets inside a JSON string open no container; a depth count that ignored quotes would
  // refuse this body.
  const std::string braces_in_text = "[\"" + std::string(100, '[') + "\"]";
  // Besides the deep nesting: an object never closed, two values in one body, no value at all, and
  // a string that is not valid UTF-8.
  for (const std::string& s : {deep, std::string("{"), std::string("1 2"), std::string(""),
                               std::string("\"\xff\"")})
    EXPECT_EQ(mempool::parse_json_body(bytes(s)).error().kind, Kind::BadReply) << s.size();
  EXPECT_TRUE(mempool::parse_json_body(bytes(ok)));
  EXPECT_TRUE(mempool::parse_json_body(bytes(braces_in_text)));
}

TEST(MempoolReplies, JsonRpcReplies) {
  struct Case {
    const char* body;
    std::optional<Kind> error;
    const char* result;
  };
  // A null result is still a success, so a missing "result" must be told apart from one that is
  // null. Of the errors, only code -32601 becomes MethodMissing; another code, an error that is
  // plain text, and a reply that is no object are all BadReply.
  const Case cases[] = {
      {R"({"result":5,"error":null,"id":1})", std::nullopt, "5"},
      {R"({"result":null,"error":null})", std::nullopt, "null"},
      {R"({"result":null,"error":{"code":-32601,"message":"Method not found"}})",
       Kind::MethodMissing, nullptr},
      {R"({"result":null,"error":{"code":-5,"message":"No such"}})", Kind::BadReply, nullptr},
      {R"({"error":"text"})", Kind::BadReply, nullptr},
      {R"({"id":1})", Kind::BadReply, nullptr},
      {R"([1])", Kind::BadReply, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = mempool::parse_rpc_reply(bytes(c.body));
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, *c.error);
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(r->dump(), c.result);
    }
  }
}

// The low byte of i fills the hash and the high byte replaces byte 0, so ids differ for i up to
// 65,535. For 4,999 (0x1387) byte 0 is 0x13 and the rest 0x87.
std::string txid_text(int i) {
  Hash256 h;
  h.bytes.fill(static_cast<std::uint8_t>(i));
  h.bytes[0] = static_cast<std::uint8_t>(i >> 8);
  return display_hex(h);
}

TEST(MempoolReplies, Listings) {
  nlohmann::json ids = nlohmann::json::array();
  // Each id takes 67 bytes with its quotes and comma, so 6,000 of them make about 402,000 bytes:
  // over the id limit but well below kMaxBody.
  for (int i = 0; i < 6'000; ++i) ids.push_back(txid_text(i));
  ids[5'500] = 7;  // beyond the first 5,000: not read
  nlohmann::json reply{{"result", ids}, {"error", nullptr}};
  auto r = mempool::parse_rpc_txid_list(bytes(reply.dump()));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 5'000u);
  EXPECT_EQ(display_hex(r->at(4'999)), txid_text(4'999));
  // A number, an id one digit short, and 64 characters that are not hex. Each in turn replaces
  // entry 3, which lies within the ids that are read, and a single bad entry must fail the whole
  // listing.
  for (const nlohmann::json& bad : {nlohmann::json(7), nlohmann::json(txid_text(1).substr(1)),
                                    nlohmann::json(std::string(64, 'g'))}) {
    reply["result"][3] = bad;
    EXPECT_EQ(mempool::parse_rpc_txid_list(bytes(reply.dump())).error().kind, Kind::BadReply);
  }
  reply["result"] = "not a list";
  EXPECT_EQ(mempool::parse_rpc_txid_list(bytes(reply.dump())).error().kind, Kind::BadReply);
}

TEST(MempoolReplies, SpendingIds) {
  const std::string id = txid_text(3);
  struct Case {
    std::string body;
    bool rpc;  // a spending-prevout reply, else an explorer outspend
    std::optional<Kind> error;
    bool spent;
  };
  // One outpoint is asked about, so the node's list must hold exactly one entry; an entry without
  // a spending id means unspent. An explorer has to say so with "spent":false: a reply lacking
  // that field is BadReply, since taking it as unspent would hide a claim.
  const Case cases[] = {
      {R"({"result":[{"txid":"ab","vout":0}],"error":null})", true, std::nullopt, false},
      {R"({"result":[{"spendingtxid":")" + id + R"("}],"error":null})", true, std::nullopt, true},
      {R"({"result":[],"error":null})", true, Kind::BadReply, false},
      {R"({"result":[{},{}],"error":null})", true, Kind::BadReply, false},
      {R"({"result":[{"spendingtxid":5}],"error":null})", true, Kind::BadReply, false},
      {R"({"spent":false})", false, std::nullopt, false},
      {R"({"spent":true,"txid":")" + id + R"(","vin":0})", false, std::nullopt, true},
      {R"({"spent":true})", false, Kind::BadReply, false},
      {R"({"txid":")" + id + R"("})", false, Kind::BadReply, false},
      {R"({"spent":"no"})", false, Kind::BadReply, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = c.rpc ? mempool::parse_spending_txid(bytes(c.body))
                   : mempool::parse_outspend(bytes(c.body));
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, *c.error);
      // A failed result holds no value, so the checks below must not be reached.
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->has_value(), c.spent);
    if (c.spent) {
      EXPECT_EQ(display_hex(**r), id);
    }
  }
}

// A transaction whose serialization is exactly `size` bytes.
Transaction tx_of_size(std::size_t size) {
  Transaction tx;
  tx.inputs.resize(1);
  tx.outputs = {{1, {}}};
  // This size already includes a one-byte length prefix, so only the 4 additional prefix bytes are
  // taken off below. The sum holds only for scripts longer than 65,535 bytes; a smaller size would
  // give a wrong length, or wrap around.
  const std::size_t base = tx.serialize().size();  // with an empty script
  // The script's length prefix grows from 1 to 5 bytes past 65,535.
  tx.outputs[0].script = Bytes(size - base - 4, 0x51);
  // A non-fatal check, because the fatal ASSERT macros can't be used in a function that returns a
  // value.
  EXPECT_EQ(tx.serialize().size(), size);
  return tx;
}

TEST(MempoolReplies, HexTransactions) {
  // Two digits make a byte, so 400,000 bytes give exactly the 800,000 digits allowed.
  const Transaction big = tx_of_size(mempool::kMaxTxHex / 2);
  const std::string hex = hex::encode(big.serialize());
  ASSERT_EQ(hex.size(), 800'000u);
  auto r = mempool::hex_to_transaction(hex);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, big);
  // 800,001 digits are also an odd number, yet the limit must be reported first; the next line has
  // 799,999, within the limit but odd, and gets BadReply.
  EXPECT_EQ(mempool::hex_to_transaction(hex + "0").error().kind, Kind::TooLarge);
  EXPECT_EQ(mempool::hex_to_transaction(hex.substr(1)).error().kind, Kind::BadReply);
  // The limit counts the digits, not the white space around them.
  EXPECT_TRUE(mempool::hex_to_transaction(" \n" + hex + "\r\n"));

  const Contracts c(1);
  const Transaction claim = c.claim_of(0);
  std::string upper = hex::encode(claim.serialize());
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(*mempool::hex_to_transaction("\t" + upper + "\n"), claim);
  EXPECT_EQ(*mempool::parse_raw_tx_body(bytes(upper)), claim);
  const std::string lower = hex::encode(claim.serialize());
  // A prefix, a byte left over after the transaction, a last byte missing, characters that are not
  // hex, and no digits at all. The left-over byte matters most: the text must be one whole
  // transaction, not merely begin with one.
  for (const std::string& bad : {"0x" + lower, lower + "00", lower.substr(0, lower.size() - 2),
                                 std::string("zz"), std::string("")}) {
    EXPECT_EQ(mempool::hex_to_transaction(bad).error().kind, Kind::BadReply) << bad.size();
  }
  EXPECT_EQ(mempool::parse_raw_tx_body(bytes("\xff\xfe")).error().kind, Kind::BadReply);
  const std::string rpc = R"({"result":")" + lower + R"(","error":null})";
  EXPECT_EQ(*mempool::parse_rpc_raw_tx(bytes(rpc)), claim);
  EXPECT_EQ(mempool::parse_rpc_raw_tx(bytes(R"({"result":5,"error":null})")).error().kind,
            Kind::BadReply);
}

TEST(MempoolReplies, HostLabels) {
  struct Case {
    const char* url;
    const char* label;
  };
  // The user and password go but the port stays. In "node.local/path@x" the @ belongs to the path,
  // so it must not be taken for the end of a user part, which would give "x". A scheme with
  // nothing behind it yields an empty label.
  for (const Case& c : {Case{"https://user:pw@mempool.example:8443/api/tx?x=1#f",
                             "mempool.example:8443"},
                        Case{"mempool.example", "mempool.example"},
                        Case{"http://127.0.0.1:9332", "127.0.0.1:9332"},
                        Case{"node.local/path@x", "node.local"},
                        Case{"https://", ""}}) {
    EXPECT_EQ(mempool::host_label(c.url), c.label) << c.url;
  }
}

}  // namespace
}  // namespace solvenby::btc
