// Regtest chains with real stakes, connected block by block on the chain
// state's tip: the finder's matured coinbase outputs fund stake deposits
// (ECDSA voting keys, BLS finality keys with signed deposits); once a
// snapshot is active every block carries the signed votes of the voters
// drawn for its parent, pays them in its coinbase, and carries the BLS
// attestations of the validators' duties. Headers carry the stake root the
// chain state computes for a template.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "chain/chain_state.h"
#include "chain/testing/move_chain.h"
#include "chain/testing/state_access.h"
#include "consensus/crypto/bls.h"
#include "consensus/finality/attestation.h"
#include "consensus/pow/pow_check.h"
#include "consensus/stake/delegation_records.h"
#include "consensus/stake/staking_reward.h"
#include "consensus/stake/voter_draw.h"
#include "consensus/testing/stake_fixtures.h"

namespace solvenby::chain_testing {

class StakeChain {
 public:
  static constexpr std::uint64_t kFee = 1000;

  struct Staker {
    std::uint32_t n = 0;  // the voting key's index in the signer
    bls::SecretKey finality;
    FinalityKey finality_key{};
    OutPoint outpoint{};
  };

  explicit StakeChain(ChainState& cs) : cs_(cs), p_(cs.params()) {}

  // What the next block should carry beyond its votes and attestations.
  struct Options {
    bool stake = false;          // a new stake from a matured finder coin
    bool votes = true;           // the drawn voters' votes on the parent
    bool attest = true;          // the tip's attestation duties
    bool reject_parent = false;  // every vote rejects the parent
    std::uint32_t silent = 0;    // a staker (by signer index) that never votes; 0: none
    std::uint64_t salt = 0;
    std::vector<Evidence> evidence;
    // Votes to carry in place of the drawn voters' own (`votes` is then
    // not read), e.g. a node's pending votes on the tip.
    std::optional<std::vector<Vote>> carried_votes;
    // Further transactions carried after the new stake, and the fees they
    // pay together.
    std::vector<Transaction> extra;
    std::uint64_t extra_fees = 0;
  };

  // The next block on the tip, stored and indexed but not connected.
  Block build(const Options& o) {
    const Hash256 parent = cs_.tip();
    const IndexEntry& pe = cs_.block_index().at(parent);
    const std::uint64_t h = pe.height + 1;
    Block b;
    b.header.version = 4;
    b.header.prev_id = parent;
    b.header.time = pe.header.time + 60;
    b.header.nonce = o.salt;
    std::uint64_t fees = 0;
    std::vector<Transaction> txs;
    if (o.stake) {
      auto tx = stake_tx(h);
      if (tx) {
        fees += kFee;
        txs.push_back(std::move(*tx));
      }
    }
    for (const Transaction& t : o.extra) txs.push_back(t);
    fees += o.extra_fees;
    if (o.carried_votes) {
      b.votes = *o.carried_votes;
    } else if (o.votes) {
      b.votes = votes_on(parent, pe, o.reject_parent, o.silent);
    }
    if (o.attest) b.attestations = attestations();
    b.evidence = o.evidence;
    const bool cancels =
        std::count_if(b.votes.begin(), b.votes.end(), [](const Vote& v) { return !v.approve; }) >=
        static_cast<std::ptrdiff_t>(vote::kCancelVotes);
    auto limits = cs_.coinbase_rewards(b.votes, cancels);
    if (!limits) std::abort();
    const std::uint64_t miner = limits->scale(subsidy::block_subsidy(h, p_).miner_share) + fees;
    const subsidy::FundCuts cuts = subsidy::fund_cuts(miner);
    const auto funds = reward::fund_outputs(*limits, miner);
    if (!funds) std::abort();
    Transaction cb;
    cb.lock_time = static_cast<std::uint32_t>(h);
    cb.outputs.push_back(TxOutput{funds->first, p_.dev_fund_lock, OutputKind::Payment{}});
    cb.outputs.push_back(TxOutput{funds->second, p_.lp_fund_lock, OutputKind::Payment{}});
    for (const auto& [lock, amount] : reward::voter_payouts(*limits)) {
      cb.outputs.push_back(TxOutput{amount, lock, OutputKind::Payment{}});
    }
    if (cuts.rest != 0) cb.outputs.push_back(TxOutput{cuts.rest, key_.lock(), OutputKind::Payment{}});
    b.transactions.push_back(std::move(cb));
    for (Transaction& t : txs) b.transactions.push_back(std::move(t));
    auto root = cs_.template_stake_changes(b, h);
    if (!root) {
      last_error = root.error();
      return b;
    }
    b.header.stake_root = *root;
    if (proven_headers) prove_header(b);
    store(b, pe);
    return b;
  }

  // ---- Headers a light client accepts ----
  // When set, each block's header gets the version, bits and Merkle root
  // the header rules ask for and a nonce ground until its proof of work
  // passes (regtest's fixed difficulty on the first lane).
  bool proven_headers = false;
  void prove_header(Block& b) const {
    b.header.version = 5;
    b.header.bits = p_.lane_limit_bits[0];
    b.header.merkle_root = b.merkle_root();
    if (!pow::grind_nonce(b.header, p_, 1'000'000)) std::abort();
  }

  // Builds the next block and moves the tip to it.
  Result<Hash256, ChainError> next(const Options& o) {
    last_error.reset();
    Block b = build(o);
    if (last_error) return fail(*last_error);
    const Hash256 id = b.id();
    auto r = move_to(cs_, id);
    if (!r) return fail(r.error());
    return id;
  }

  const Block& block(const Hash256& id) const { return blocks_.at(id); }
  const std::vector<Staker>& stakers() const { return stakers_; }
  std::optional<ChainError> last_error;
  std::set<std::pair<std::uint64_t, std::uint32_t>> attested;  // (slot, committee)

  // Votes on `parent` by the voters drawn for it, in draw order.
  std::vector<Vote> votes_on(const Hash256& parent, const IndexEntry& pe, bool reject,
                             std::uint32_t silent = 0) {
    auto snapshot = cs_.stake_snapshot_at(parent);
    if (!snapshot || !(*snapshot)->active) return {};
    std::vector<Vote> out;
    for (const StakeEntry& e : vote::draw_voters(**snapshot, pe.work_hash, vote::kMaxBlockVotes)) {
      if (silent != 0 && signer_of(e.voting_key) == silent) continue;
      Vote v;
      v.stake = e.outpoint;
      v.block_id = parent;
      v.approve = !reject;
      // A delegated stake's votes are signed by its node's key.
      v.signature = signer_.sign(signer_of(e.effective_voting_key), v.sighash(p_.magic));
      out.push_back(v);
    }
    return out;
  }

  // One attestation per committee with duties at the tip, not yet carried.
  std::vector<Attestation> attestations() {
    std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, const Staker*>>> by_committee;
    std::map<std::uint32_t, ChainState::AttestationDuty> duty_of;
    std::set<FinalityKey> seen;
    for (const Staker& s : stakers_) {
      if (!seen.insert(s.finality_key).second) continue;
      auto d = cs_.attestation_duty(s.finality_key);
      if (!d || !*d) continue;
      if (attested.contains({(*d)->slot, (*d)->committee_index})) continue;
      by_committee[(*d)->committee_index].push_back({(*d)->position, &s});
      duty_of[(*d)->committee_index] = **d;
    }
    std::vector<Attestation> out;
    for (auto& [c, members] : by_committee) {
      const ChainState::AttestationDuty& d = duty_of.at(c);
      Attestation a;
      a.committee_index = c;
      a.data = AttestationData{d.slot, d.source_epoch, d.source_block, d.target_epoch,
                               d.target_block};
      std::vector<std::uint32_t> positions;
      std::vector<BlsSignature> sigs;
      const Hash256 msg = ffg::vote_message(p_, cs_.genesis_id(), a.data);
      for (auto& [pos, s] : members) {
        positions.push_back(pos);
        sigs.push_back(s->finality.sign(msg.view()));
      }
      auto bits = ffg::bits_from_indices(d.committee_size, positions);
      auto sig = ffg::aggregate_signatures(sigs);
      if (!bits || !sig) continue;
      a.aggregation_bits = *bits;
      a.signature = *sig;
      attested.insert({d.slot, c});
      out.push_back(std::move(a));
    }
    return out;
  }

  // Two conflicting votes of one staker's key for the same target epoch.
  Evidence double_vote(const Staker& s, const AttestationData& data) const {
    Evidence e;
    AttestationData other = data;
    other.target_block.bytes[0] ^= 1;
    const Hash256& g = cs_.genesis_id();
    e.vote1 = IndexedVote{{s.finality_key}, data,
                          s.finality.sign(ffg::vote_message(p_, g, data).view())};
    e.vote2 = IndexedVote{{s.finality_key}, other,
                          s.finality.sign(ffg::vote_message(p_, g, other).view())};
    if (e.vote2.data.target_block < e.vote1.data.target_block) std::swap(e.vote1, e.vote2);
    return e;
  }

  // A registration of the service node of signer key 50, paid from the
  // finder output of the matured coinbase at `from`; not carried by any
  // block the chain builds.
  Transaction node_registration(const Hash256& from, std::uint64_t h) const {
    return node_registration_of(kNodeSigner, from, h);
  }
  static constexpr std::uint32_t kNodeSigner = 50;

  // Transactions built on the chain's own keys, carried through
  // Options::extra.
  //
  // Unbonds the given stakes (the finder's lock holds them all) into one
  // unbonding output, paying kFee; `h` is the height of the block that will
  // carry it.
  Transaction unstake_tx(std::span<const OutPoint> stakes, std::uint64_t h) const {
    Transaction tx;
    std::vector<TxOutput> spent;
    std::uint64_t sum = 0;
    for (const OutPoint& op : stakes) {
      const TxOutput* out = output_of(op);
      if (out == nullptr) std::abort();
      tx.inputs.push_back(TxInput{op, {}});
      spent.push_back(*out);
      sum += out->amount;
    }
    tx.outputs.push_back(TxOutput{sum - kFee, key_.lock(), OutputKind::Unbonding{}});
    tx.lock_time = static_cast<std::uint32_t>(h - 1);
    const Hash256 txid = tx.txid();
    for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
      tx.inputs[i].witness = key_.witness(
          Transaction::sighash_v1(p_.magic, txid, static_cast<std::uint32_t>(i), spent[i]));
    }
    return tx;
  }
  // node_registration for the node key of signer `n` (a staker's voting key
  // carries its own stake as self stake), at `commission` basis points.
  Transaction node_registration_of(std::uint32_t n, const Hash256& from, std::uint64_t h,
                                   std::uint16_t commission = 100) const {
    const Transaction& cb = blocks_.at(from).transactions.front();
    const std::uint32_t index = static_cast<std::uint32_t>(cb.outputs.size() - 1);
    const TxOutput& finder = cb.outputs[index];
    Transaction tx;
    tx.version = 3;
    tx.inputs.push_back(TxInput{OutPoint{cb.txid(), index}, {}});
    tx.outputs.push_back(TxOutput{finder.amount - kFee, key_.lock(), OutputKind::Payment{}});
    tx.lock_time = static_cast<std::uint32_t>(h - 1);
    NodeRecord rec;
    rec.node_key = signer_.key(n);
    rec.sequence = 1;
    rec.expiry = static_cast<std::uint32_t>(h + 10);
    rec.reward_lock.bytes.fill(0x5e);
    rec.commission = commission;
    rec.name = Bytes{'s', 'n'};
    rec.signature =
        signer_.sign(n, delegation::service_node_record_hash(rec, p_.magic, tx.inputs[0].prevout));
    tx.extensions.push_back(ExtensionEntry{delegation::kNodeRecordType, rec.encode()});
    const Hash256 txid = tx.txid();
    tx.inputs[0].witness = key_.witness(Transaction::sighash_v1(p_.magic, txid, 0, finder));
    return tx;
  }
  // A stake of the finder outputs of the coinbases at heights `first` to
  // `last` of the active chain (matured and not yet spent), for a new
  // staker; `h` is the height of the block that will carry it.
  Transaction stake_of_coinbases(std::uint64_t first, std::uint64_t last, std::uint64_t h) {
    Transaction tx;
    std::vector<TxOutput> spent;
    const std::uint64_t sum = spend_finder_coins(first, last, tx, spent);
    return finish_stake(std::move(tx), spent, sum, h);
  }
  // The same with a stake of exactly `amount`, the rest less the fee coming
  // back to the finder's key as a second output; none when the coins hold
  // less than the amount and the fee.
  std::optional<Transaction> stake_of_coinbases_exactly(std::uint64_t first, std::uint64_t last,
                                                        std::uint64_t amount, std::uint64_t h) {
    Transaction tx;
    std::vector<TxOutput> spent;
    const std::uint64_t sum = spend_finder_coins(first, last, tx, spent);
    if (sum < amount + kFee) return std::nullopt;
    return finish_stake(std::move(tx), spent, amount + kFee, h, sum - amount - kFee);
  }
  // Hands staker `s`'s stake to the service node of `node_key`, paid from
  // the finder output of the matured coinbase at `from`.
  Transaction delegation_tx(const Staker& s, const PublicKey& node_key, const Hash256& from,
                            std::uint64_t h) const {
    const Transaction& cb = blocks_.at(from).transactions.front();
    const std::uint32_t index = static_cast<std::uint32_t>(cb.outputs.size() - 1);
    const TxOutput& finder = cb.outputs[index];
    Transaction tx;
    tx.version = 3;
    tx.inputs.push_back(TxInput{OutPoint{cb.txid(), index}, {}});
    tx.outputs.push_back(TxOutput{finder.amount - kFee, key_.lock(), OutputKind::Payment{}});
    tx.lock_time = static_cast<std::uint32_t>(h - 1);
    DelegationItem item;
    item.stake = s.outpoint;
    item.node_key = node_key;
    item.sequence = 1;
    item.expiry = static_cast<std::uint32_t>(h + 10);
    item.signature =
        signer_.sign(s.n, delegation::record_hash(item, p_.magic, tx.inputs[0].prevout));
    tx.extensions.push_back(
        ExtensionEntry{delegation::kDelegationListType, DelegationList{{item}}.encode()});
    const Hash256 txid = tx.txid();
    tx.inputs[0].witness = key_.witness(Transaction::sighash_v1(p_.magic, txid, 0, finder));
    return tx;
  }
  // The output an outpoint names among the blocks this chain built.
  const TxOutput* output_of(const OutPoint& op) const {
    for (const auto& [id, b] : blocks_) {
      for (const Transaction& t : b.transactions) {
        if (t.txid() == op.txid && op.index < t.outputs.size()) return &t.outputs[op.index];
      }
    }
    return nullptr;
  }

  std::uint32_t signer_of(const PublicKey& k) const {
    for (const Staker& s : stakers_) {
      if (signer_.key(s.n) == k) return s.n;
    }
    std::abort();
  }

  const testing_stakes::Signer& signer() const { return signer_; }

  // ---- Finality keys chosen by the test ----
  // The finality secret of the stake with voting key n, in place of the
  // one drawn from n (for a key held elsewhere, e.g. by a wallet). Set
  // before that stake is made.
  std::map<std::uint32_t, bls::SecretKey> finality_secrets;

 private:
  // Adds the finder outputs of the coinbases at heights `first` to `last`
  // of the active chain to `tx`'s inputs and `spent`; their sum.
  std::uint64_t spend_finder_coins(std::uint64_t first, std::uint64_t last, Transaction& tx,
                                   std::vector<TxOutput>& spent) const {
    std::uint64_t sum = 0;
    for (std::uint64_t k = first; k <= last; ++k) {
      const Transaction& cb = blocks_.at(cs_.active_id_at(k)).transactions.front();
      for (std::uint32_t i = 2; i < cb.outputs.size(); ++i) {
        if (cb.outputs[i].lock != key_.lock()) continue;
        tx.inputs.push_back(TxInput{OutPoint{cb.txid(), i}, {}});
        spent.push_back(cb.outputs[i]);
        sum += cb.outputs[i].amount;
      }
    }
    return sum;
  }

  // A stake of the finder outputs of the four matured coinbases at
  // h - maturity - 1 and below (callers keep stake heights four apart).
  std::optional<Transaction> stake_tx(std::uint64_t h) {
    const std::uint64_t depth = p_.coinbase_maturity + 1;
    if (h <= depth + 4) return std::nullopt;
    Hash256 id = cs_.tip();
    for (std::uint64_t k = 1; k < depth; ++k) id = cs_.block_index().at(id).header.prev_id;
    Transaction tx;
    std::vector<TxOutput> spent;
    std::uint64_t sum = 0;
    for (int j = 0; j < 4; ++j) {
      auto it = blocks_.find(id);
      if (it == blocks_.end()) return std::nullopt;
      const Transaction& cb = it->second.transactions.front();
      for (std::uint32_t i = 2; i < cb.outputs.size(); ++i) {
        if (cb.outputs[i].lock != key_.lock()) continue;
        tx.inputs.push_back(TxInput{OutPoint{cb.txid(), i}, {}});
        spent.push_back(cb.outputs[i]);
        sum += cb.outputs[i].amount;
      }
      id = cs_.block_index().at(id).header.prev_id;
    }
    if (sum < p_.min_stake + kFee) return std::nullopt;
    return finish_stake(std::move(tx), spent, sum, h);
  }

  // Signs a stake of `sum` less the fee for a new staker over the inputs
  // of `tx`, which spend `spent`.
  // A non-zero `change` goes back to the finder's key after the stake.
  Transaction finish_stake(Transaction tx, const std::vector<TxOutput>& spent, std::uint64_t sum,
                           std::uint64_t h, std::uint64_t change = 0) {
    const std::uint32_t n = static_cast<std::uint32_t>(stakers_.size() + 1);
    std::array<std::uint8_t, 32> seed{};
    seed.fill(static_cast<std::uint8_t>(n));
    auto sk = bls::SecretKey::from_seed(ByteView(seed.data(), seed.size()));
    if (auto chosen = finality_secrets.find(n); chosen != finality_secrets.end()) sk = chosen->second;
    if (!sk) std::abort();
    OutputKind::Stake s;
    s.voting_key = signer_.key(n);
    s.reward_lock.bytes.fill(static_cast<std::uint8_t>(0x40 + n));
    s.finality_key = sk->public_key();
    TxOutput out{sum - kFee, key_.lock(), s};
    const auto message = StakeDeposit::message(out);
    const Hash256 digest = ffg::message_hash(p_, cs_.genesis_id(), "deposit",
                                             ByteView(message->data(), message->size()));
    s.deposit_signature = sk->sign(digest.view());
    out.kind = OutputKind(s);
    tx.outputs.push_back(out);
    if (change != 0) tx.outputs.push_back(TxOutput{change, key_.lock(), OutputKind::Payment{}});
    tx.lock_time = static_cast<std::uint32_t>(h - 1);
    const Hash256 txid = tx.txid();
    for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
      tx.inputs[i].witness = key_.witness(
          Transaction::sighash_v1(p_.magic, txid, static_cast<std::uint32_t>(i), spent[i]));
    }
    stakers_.push_back(Staker{n, *sk, s.finality_key, OutPoint{txid, 0}});
    return tx;
  }

  void store(const Block& b, const IndexEntry& pe) {
    BuiltBlock built;
    built.block = b;
    built.id = b.id();
    built.entry.header = b.header;
    built.entry.height = pe.height + 1;
    built.entry.chain_work = pe.chain_work + U512(1);
    built.entry.proof_hash = b.proof.hash();
    // A proven header's draw seed binds its proof-of-work result (on the
    // first lane, the header hash itself).
    built.entry.work_hash =
        proven_headers ? pow::work_hash(b.header, b.header.hash()) : b.header.hash();
    StoreBatch batch;
    add_to_batch(batch, built, false);
    (void)chain_testing::ChainStateAccess::store(cs_).write(std::move(batch));
    chain_testing::ChainStateAccess::block_index(cs_).insert_or_assign(built.id, built.entry);
    blocks_[built.id] = b;
  }

  ChainState& cs_;
  const NetworkParams& p_;
  FinderKey key_;
  testing_stakes::Signer signer_;
  std::vector<Staker> stakers_;
  std::map<Hash256, Block> blocks_;
};

}  // namespace solvenby::chain_testing
