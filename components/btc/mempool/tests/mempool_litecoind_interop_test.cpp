// Mempool replies as Debian's litecoind on regtest writes them: its
// listing, raw transactions and block count through the parsers, its
// missing spending-prevout query as MethodMissing, and a node source made
// of those replies finding the secret of a claim the node holds. The chain
// stays below height 432.
#include <gtest/gtest.h>

#include "btc/address/address_checks.h"
#include "btc/mempool/mempool.h"
#include "btc/testing/litecoind.h"
#include "btc/testing/test_signers.h"
#include "common/hashes.h"
#include "common/testing/outside_program.h"

namespace solvenby::btc {
namespace {

using test::Json;
using Kind = MempoolSourceError::Kind;

// The view borrows the string's storage, so the string has to outlive the parse. A temporary reply
// body passed in directly lasts until the end of the full expression, which is long enough for a
// parser that returns its own values.
ByteView bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The older way of a node source: the mempool listed, each transaction
// fetched, the one spending the outpoint kept.
class NodeSource final : public MempoolSource {
 public:
  explicit NodeSource(test::Litecoind& node) : node_(node) {}
  std::string name() const override { return "your own node (127.0.0.1)"; }
  // The height itself is dropped: a reply that carries a result is enough to count the node as
  // reachable, and a parse error is passed on as the probe's error.
  Result<void, MempoolSourceError> probe() override {
    SOLVENBY_TRY(mempool::parse_rpc_reply(body("getblockcount", Json::array())));
    return {};
  }
  Result<std::optional<Transaction>, MempoolSourceError> spending_of(const OutPoint& o) override {
    // The direct query is tried first because it needs one call instead of a walk over the
    // mempool. The outer array is the parameter list; its single parameter is a list holding the
    // one outpoint.
    auto direct = mempool::parse_spending_txid(
        body("gettxspendingprevout",
             Json::array({Json::array({{{"txid", display_hex(o.txid)}, {"vout", o.vout}}})})));
    if (direct) {
      // An answer without a spending id settles the question, so the mempool is not listed as
      // well.
      if (!*direct) return std::optional<Transaction>{};
      Transaction tx = SOLVENBY_TRY(mempool::parse_rpc_raw_tx(
          body("getrawtransaction", Json::array({display_hex(**direct)}))));
      return std::optional<Transaction>(std::move(tx));
    }
    // Only a missing method leads to the slower way. Another error is returned as it is, so the
    // matcher does not take a failed query for an unspent outpoint.
    if (direct.error().kind != Kind::MethodMissing) return fail(direct.error());
    const std::vector<Hash256> ids =
        SOLVENBY_TRY(mempool::parse_rpc_txid_list(body("getrawmempool", Json::array())));
    for (const Hash256& id : ids) {
      // A failed fetch ends the lookup with its error instead of passing over the transaction;
      // "none" is thus returned only after each listed id has been fetched and its inputs
      // compared.
      Transaction tx = SOLVENBY_TRY(
          mempool::parse_rpc_raw_tx(body("getrawtransaction", Json::array({display_hex(id)}))));
      for (const TxIn& in : tx.inputs)
        if (in.prevout == o) return std::optional<Transaction>(std::move(tx));
    }
    return std::optional<Transaction>{};
  }

 private:
  Bytes body(const std::string& method, const Json& params) {
    // The reply is local to this call, so its body is copied out rather than returned as a view.
    const auto reply = node_.call_reply(method, params);
    return Bytes(reply.body.begin(), reply.body.end());
  }
  // Held by reference: the node must outlive the source.
  test::Litecoind& node_;
};

class Unreachable final : public MempoolSource {
 public:
  std::string name() const override { return "gone"; }
  Result<void, MempoolSourceError> probe() override {
    return fail(MempoolSourceError::of(Kind::Unreachable));
  }
  Result<std::optional<Transaction>, MempoolSourceError> spending_of(const OutPoint&) override {
    return fail(MempoolSourceError::of(Kind::Unreachable));
  }
};

TEST(MempoolLitecoind, RealRepliesAndAClaimFound) {
  auto program = daemon_harness::find_program("litecoind");
  SOLVENBY_REQUIRE_OUTSIDE_PROGRAM(program.has_value(),
                                   "litecoind is not installed (Debian package litecoind)");
  test::Litecoind node;
  ASSERT_TRUE(node.start(*program, {"-minrelaytxfee=0.00001"})) << node.start_error;
  const std::string miner = node.call("getnewaddress", Json::array())->get<std::string>();
  // A block reward can be spent only after 100 further blocks, so 101 blocks give the wallet one
  // spendable reward. The block count checked further down is this same 101.
  ASSERT_TRUE(node.call("generatetoaddress", Json::array({101, miner})));

  const test::TestKeySigner claim(0x91), refund(0x92);
  const Secret secret(Bytes(32, 0x93));
  const Htlc c = *Htlc::make(HtlcTerms{HtlcTimelock::after(400), hashes::sha256(secret.view()),
                                       claim.public_key(), refund.public_key()},
                             BtcNetwork::Regtest);
  const std::string address = *ltc_address::from_script(c.script_pubkey(), LtcNetwork::Regtest);
  // 0.2 coins are 20,000,000 of the smallest units, the amount match_funding is given when it
  // looks for the contract's output in the wallet's transaction.
  const Hash256 funding_id = *parse_display_hex(
      node.call("sendtoaddress", Json::array({address, 0.2}))->get<std::string>());
  const HtlcFunding f = *c.match_funding(*node.wallet_tx(funding_id), 20'000'000);
  const Transaction spend =
      *c.claim_tx(f, *ltc_address::parse(miner, LtcNetwork::Regtest), 1'000, secret, claim);
  // No block is generated from here on, so the funding and the claim both stay in the mempool;
  // that is why the listing must hold exactly two ids.
  ASSERT_TRUE(node.send(spend)) << node.last_error;

  // The replies themselves.
  const auto listing = node.call_reply("getrawmempool", Json::array());
  auto ids = mempool::parse_rpc_txid_list(bytes(listing.body));
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->size(), 2u);
  EXPECT_NE(std::find(ids->begin(), ids->end(), spend.txid()), ids->end());
  const auto raw = node.call_reply("getrawtransaction", Json::array({display_hex(spend.txid())}));
  auto got = mempool::parse_rpc_raw_tx(bytes(raw.body));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, spend);
  // The parameters name no outpoint; the reply is wanted only for its error code, which must be
  // the one for an unknown method and not one about the parameters.
  const auto missing = node.call_reply("gettxspendingprevout", Json::array({Json::array()}));
  EXPECT_EQ(mempool::parse_spending_txid(bytes(missing.body)).error().kind, Kind::MethodMissing);
  // No transaction has this id. The node's error has a code other than -32601, so it must come out
  // as BadReply and not as MethodMissing.
  const auto unknown_tx =
      node.call_reply("getrawtransaction", Json::array({std::string(64, '0')}));
  EXPECT_EQ(mempool::parse_rpc_raw_tx(bytes(unknown_tx.body)).error().kind, Kind::BadReply);
  auto count = mempool::parse_rpc_reply(bytes(node.call_reply("getblockcount", Json::array()).body));
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 101);

  // The matcher over an unreachable source and the node.
  auto source = std::make_shared<NodeSource>(node);
  const std::vector<std::shared_ptr<MempoolSource>> sources = {std::make_shared<Unreachable>(),
                                                               source};
  OutPoint unspent = f.outpoint;
  // Flipping the lowest bit turns output 0 into 1 and 1 into 0, so the other output is named
  // whichever place the wallet gave the contract.
  unspent.vout ^= 1;  // the funding's change: spent by nothing
  // Both watches hold the same contract and differ only in the outpoint, so a find at index 1
  // alone shows that the outpoint decides the match.
  const std::vector<MempoolWatch> watches = {{c, unspent}, {c, f.outpoint}};
  EXPECT_EQ(mempool::count_reachable(sources), 1u);
  const MempoolWatchReport r = mempool::match_watches(sources, watches);
  ASSERT_EQ(r.found.size(), 1u);
  EXPECT_EQ(r.found[0].first, 1u);
  EXPECT_TRUE(r.found[0].second.equals(secret.view()));
  EXPECT_EQ(r.sources, 2u);
  // The unreachable source still counts among the two sources, but only the node got through both
  // watches without an error.
  EXPECT_EQ(r.answered, 1u);
}

}  // namespace
}  // namespace solvenby::btc
