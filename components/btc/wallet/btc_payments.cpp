// BtcWallet's payments: build, fee cap, sign, fee bump and cancel.
#include <algorithm>
#include <unordered_set>

#include "btc/chain_data/sighash.h"
#include "btc/primitives/script.h"
#include "btc/wallet/btc_wallet.h"
#include "common/checked_math.h"

namespace solvenby::btc {

namespace {

// Confirmations a coinbase output needs before it is offered for spending. Mined at height 100, it
// is held back at tip 198 (99 confirmations) and offered at tip 199 (100).
constexpr std::uint32_t kCoinbaseMaturity = 100;

BtcError err(BtcError::Kind k) {
  return BtcError::of(k);
}

// Rates are in sat per 1000 weight units, so 250 is 1 sat per virtual byte and 250,000 is 1,000.
// Both ends are accepted.
bool rate_in_range(std::uint64_t rate) {
  return rate >= 250 && rate <= 250'000;
}

// Turns the builder's refusal into the wallet's error. The amounts of a shortfall are carried over
// so that with_change_waiting can add to them; a refusal of kind Other keeps only its text.
BtcError map_build_refusal(const BuildRefusal& r) {
  switch (r.kind) {
    case BuildRefusal::Kind::Dust:
      return err(BtcError::Kind::AmountTooSmall);
    case BuildRefusal::Kind::InsufficientFunds:
      return BtcError::insufficient_funds(r.needed, r.available);
    case BuildRefusal::Kind::Other:
      break;
  }
  return BtcError::build(r.text);
}

}  // namespace

// The highest fee accepted without allow_high_fee: 2% of the amount, at least 100,000, but never
// more than the amount itself. An amount of 10,000,000 gives 200,000, 1,000,000 gives 100,000 (2%
// would be 20,000), and 50,000 gives 50,000. Doubling a huge amount saturates instead of wrapping
// to a tiny cap.
std::uint64_t fee_cap_of(std::uint64_t amount) {
  std::uint64_t doubled = 0;
  if (__builtin_mul_overflow(amount, 2, &doubled)) doubled = UINT64_MAX;
  return std::min(std::max<std::uint64_t>(doubled / 100, 100'000), amount);
}

// Looks only through the current view, so a transaction the graph still holds but the view leaves
// out has no position.
std::optional<ChainPosition> BtcWallet::position_of(const Hash256& txid) const {
  for (const CanonicalTx& c : view()->txs)
    if (c.txid == txid) return c.position;
  return std::nullopt;
}

// The coins a new payment may use: confirmed, not waiting for more confirmations, not in
// `exclude`, and mature when they come from a coinbase. Unconfirmed change is left out as well;
// with_change_waiting reports it when funds fall short.
std::vector<CoinCandidate> BtcWallet::spendable_coins(const std::vector<OutPoint>& exclude) const {
  const std::uint32_t tip = tip_height();
  const std::vector<BtcWaitingOutput> waiting =
      waiting_outputs(tip, required_confirmations_of(keys_.coin));
  std::unordered_set<OutPoint, OutPointHasher> skip(exclude.begin(), exclude.end());
  for (const BtcWaitingOutput& w : waiting) skip.insert(w.outpoint);
  std::vector<CoinCandidate> out;
  for (const Unspent& u : view()->unspent) {
    if (!u.position.confirmed || skip.contains(u.outpoint)) continue;
    if (u.coinbase && confirmations_of(u.position, tip) < kCoinbaseMaturity) continue;
    const TxOut* prev = graph_.txout(u.outpoint);
    if (prev == nullptr) continue;
    const auto hit = index_.lookup(prev->script);
    if (!hit) continue;
    // The keychain and index travel with the coin, because payment_of turns them into the key
    // origin that sign_payment signs with.
    out.push_back({u.outpoint, *prev, static_cast<std::uint8_t>(hit->first), hit->second});
  }
  return out;
}

// Picks the lowest revealed change index that is neither marked nor has ever received, and reveals
// a new one only when there is none. With 0 to 3 revealed, 0 paid and 1 marked, it picks 2. The
// caller must unmark the index if the built transaction ends up without change.
std::pair<std::uint32_t, Bytes> BtcWallet::reserve_change() {
  std::optional<std::uint32_t> pick;
  if (const auto last = index_.last_revealed(Keychain::Internal)) {
    for (std::uint32_t i = 0; i <= *last && i < kHardened; ++i) {
      if (!index_.marked(Keychain::Internal, i) && !has_received(Keychain::Internal, i)) {
        pick = i;
        break;
      }
    }
  }
  if (!pick) {
    // Taken before the reveal, which may derive further scripts; index_held_outputs compares the
    // outputs already held with every script derived from this count on.
    const std::size_t derived = index_.derived_count();
    pick = index_.reveal_next(Keychain::Internal, staged_).first;
    index_held_outputs(derived);
  }
  // The mark keeps the next build from taking the same index while this payment is still unsigned
  // or unsent.
  index_.mark_used(Keychain::Internal, *pick);
  drop_view();
  return {*pick, index_.script_at(Keychain::Internal, *pick).value_or(Bytes{})};
}

// Gives back the change indexes a dropped payment had reserved, found by looking up its outputs.
// An index that has already received stays out of reach all the same, since reserve_change also
// asks has_received.
void BtcWallet::release_change(const Transaction& tx) {
  for (const TxOut& o : tx.outputs) {
    const auto hit = index_.lookup(o.script);
    if (hit && hit->first == Keychain::Internal) index_.unmark_used(Keychain::Internal, hit->second);
  }
  drop_view();
}

// Pairs each chosen coin with its key origin, in the builder's order; sign_payment relies on
// p.inputs[i] describing p.tx.inputs[i]. The fee is not set here but by check_fee_cap.
BtcPayment BtcWallet::payment_of(BuiltTx built, BtcRecipient recipient, std::uint64_t amount,
                                 bool allow_high_fee) const {
  BtcPayment p;
  for (const CoinCandidate& c : built.inputs) {
    BtcKeyOrigin o{keys_.master_fingerprint, static_cast<Keychain>(c.keychain), c.index};
    p.inputs.push_back({c.prevout, o});
  }
  p.change_output = built.change_output;
  if (built.change_output) {
    // Must be read before built.tx is moved into the payment below.
    const auto hit = index_.lookup(built.tx.outputs[*built.change_output].script);
    if (hit) p.change_origin = BtcKeyOrigin{keys_.master_fingerprint, hit->first, hit->second};
  }
  p.tx = std::move(built.tx);
  p.recipient = std::move(recipient);
  p.amount = amount;
  p.allow_high_fee = allow_high_fee;
  return p;
}

// Adds to a shortfall the wallet's own change that will become spendable later; any other error
// passes through unchanged. Two sources are summed: confirmed change that is not yet deep enough,
// and change no block holds yet. With 30,000 missing 2 blocks and 50,000 unconfirmed,
// change_waiting is 80,000 and change_blocks is 0.
BtcError BtcWallet::with_change_waiting(BtcError e) const {
  if (e.kind != BtcError::Kind::InsufficientFunds) return e;
  const std::uint32_t tip = tip_height();
  const std::uint32_t required = required_confirmations_of(keys_.coin);
  std::unordered_set<OutPoint, OutPointHasher> counted;
  for (const BtcWaitingOutput& w : waiting_outputs(tip, required)) {
    const TxOut* prev = graph_.txout(w.outpoint);
    const auto hit = prev ? index_.lookup(prev->script) : std::nullopt;
    if (!hit || hit->first != Keychain::Internal) continue;
    e.change_waiting = checked::sat_add(e.change_waiting, w.amount);
    // The longest wait counts, since the whole sum is available only when its last part is.
    e.change_blocks = std::max(e.change_blocks, w.missing);
    counted.insert(w.outpoint);
  }
  bool unconfirmed = false;
  for (const Unspent& u : view()->unspent) {
    if (u.position.confirmed || u.keychain != Keychain::Internal || counted.contains(u.outpoint)) continue;
    e.change_waiting = checked::sat_add(e.change_waiting, u.value);
    unconfirmed = true;
  }
  // Change no block holds yet waits for that block first.
  if (unconfirmed) e.change_blocks = 0;
  return e;
}

Result<TxRequest, BtcError> BtcWallet::payment_request(const BtcRecipient& recipient,
                                                       std::uint64_t amount, std::uint64_t fee_rate,
                                                       std::optional<ByteView> data) const {
  if (!rate_in_range(fee_rate)) return fail(err(BtcError::Kind::FeeRateOutOfRange));
  TxRequest request;
  request.outputs.push_back({amount, recipient.script});
  if (data) {
    if (data->size() > kMaxDataOutput) return fail(BtcError::data_too_long(data->size()));
    // One minimal push: a direct push up to 75 bytes, PUSHDATA1 above.
    Bytes s{script::kOpReturn};
    // With 80 bytes of data the script is 83 bytes long: the opcode, PUSHDATA1, the length and the
    // data. With 75 bytes it is 77, as the length byte is itself the push.
    if (data->size() > 75) s.push_back(0x4c);
    s.push_back(static_cast<std::uint8_t>(data->size()));
    s.insert(s.end(), data->begin(), data->end());
    request.outputs.push_back({0, std::move(s)});
  }
  request.fee_rate = fee_rate;
  request.candidates = spendable_coins({});
  // A lock time equal to the tip's height still allows the transaction into the very next block.
  request.lock_time = tip_height();
  return request;
}

// Runs the real builder without reserving a change index or staging anything, which is what lets
// it be const.
Result<std::uint64_t, BtcError> BtcWallet::payment_fee(std::string_view recipient_text,
                                                       std::uint64_t amount, std::uint64_t fee_rate,
                                                       std::optional<ByteView> data) const {
  const BtcRecipient recipient = SOLVENBY_TRY(parse_recipient(recipient_text));
  TxRequest request = SOLVENBY_TRY(payment_request(recipient, amount, fee_rate, data));
  // Every change script is P2WPKH: one of the same size stands in for the
  // index a real payment reserves.
  request.change_script = script::p2wpkh(Hash160{});
  Result<BuiltTx, BuildRefusal> built = build_tx(request);
  if (!built) return fail(with_change_waiting(map_build_refusal(built.error())));
  std::vector<std::optional<std::uint64_t>> values;
  for (const CoinCandidate& c : built->inputs) values.push_back(c.prevout.value);
  // The fee is taken from the finished transaction, inputs less outputs, so it includes whatever
  // the builder left to the fee.
  const std::optional<std::uint64_t> fee = tx_fee(built->tx, values);
  if (!fee) return fail(BtcError::build("the inputs overflow"));
  return *fee;
}

// Leaves a change index marked when the payment has change. The caller then ends with
// sign_payment, which releases it on refusal, or with cancel_tx.
Result<BtcPayment, BtcError> BtcWallet::build_payment(std::string_view recipient_text,
                                                      std::uint64_t amount, std::uint64_t fee_rate,
                                                      bool allow_high_fee,
                                                      std::optional<ByteView> data) {
  BtcRecipient recipient = SOLVENBY_TRY(parse_recipient(recipient_text));
  TxRequest request = SOLVENBY_TRY(payment_request(recipient, amount, fee_rate, data));
  // Reserved only after the recipient, rate and data have passed, so those refusals leave no index
  // marked.
  auto [change_index, change_script] = reserve_change();
  request.change_script = std::move(change_script);
  Result<BuiltTx, BuildRefusal> built = build_tx(request);
  // Neither a failed build nor one without change uses the reserved script, so its index is free
  // again.
  if (!built || !built->change_output) index_.unmark_used(Keychain::Internal, change_index);
  if (!built) return fail(with_change_waiting(map_build_refusal(built.error())));
  return check_fee_cap(payment_of(std::move(*built), std::move(recipient), amount, allow_high_fee));
}

// Finds the largest amount by asking the builder for the whole sum and reading the fee from its
// refusal. With coins of 100,000 and a refusal that needs 101,100, the fee is 1,100 and the result
// 98,900. Nothing is reserved, and no change script is set.
Result<std::uint64_t, BtcError> BtcWallet::send_all_amount(std::string_view recipient_text,
                                                           std::uint64_t fee_rate) const {
  if (!rate_in_range(fee_rate)) return fail(err(BtcError::Kind::FeeRateOutOfRange));
  const BtcRecipient recipient = SOLVENBY_TRY(parse_recipient(recipient_text));
  TxRequest request;
  request.fee_rate = fee_rate;
  request.candidates = spendable_coins({});
  std::uint64_t total = 0;
  for (const CoinCandidate& c : request.candidates)
    if (__builtin_add_overflow(total, c.prevout.value, &total))
      return fail(BtcError::build("the inputs overflow"));
  // Paying the whole sum leaves nothing for the fee: the refusal tells
  // what spending every coin needs, the outputs and that fee. Less than the
  // least output asks for the least payment instead, whose refusal says
  // what it would need.
  const std::uint64_t least = dust_limit(recipient.script);
  request.outputs.push_back({std::max(total, least), recipient.script});
  request.lock_time = tip_height();
  const Result<BuiltTx, BuildRefusal> probe = build_tx(request);
  if (probe) return total;  // a rate that costs nothing
  const BuildRefusal& r = probe.error();
  // When the coins sum to less than the least output, the probe asked for `least` instead of the
  // total, so the fee cannot be read from it. The refusal is passed on as it is.
  if (r.kind != BuildRefusal::Kind::InsufficientFunds || total < least)
    return fail(with_change_waiting(map_build_refusal(r)));
  const std::uint64_t fee = r.needed > total ? r.needed - total : 0;
  // The fee would take everything. The error asks for one unit more than the fee: with a fee of
  // 1,500 and coins of 1,000 it says 1,501 needed, 1,000 available. The largest value is not
  // raised, as it would wrap to 0.
  if (fee >= total)
    return fail(with_change_waiting(BtcError::insufficient_funds(fee == UINT64_MAX ? fee : fee + 1, total)));
  return total - fee;
}

// The last step of build_payment and bump_fee: fills in p.fee or refuses. On refusal the payment
// is gone for the caller, so the change index is released here. A fee exactly at the cap passes.
Result<BtcPayment, BtcError> BtcWallet::check_fee_cap(BtcPayment p) {
  std::vector<std::optional<std::uint64_t>> values;
  for (const BtcPaymentInput& in : p.inputs) values.push_back(in.prevout.value);
  const std::optional<std::uint64_t> fee = tx_fee(p.tx, values);
  if (!fee) {
    release_change(p.tx);
    return fail(err(BtcError::Kind::Sign));
  }
  const std::uint64_t cap = fee_cap_of(p.amount);
  if (!p.allow_high_fee && *fee > cap) {
    release_change(p.tx);
    return fail(BtcError::fee_above_cap(*fee, cap));
  }
  p.fee = *fee;
  return p;
}

// Compares the signer's public account keys with the wallet's, so wrong words are noticed before
// anything is signed.
Result<void, BtcError> BtcWallet::check_seed(const BtcSigner& signer) const {
  if (signer.account_keys() != keys_) return fail(err(BtcError::Kind::WrongWords));
  return {};
}

// Checks the signer, the coins and the fee again, signs each input, then writes the staged
// changes. Every refusal goes through `refuse`, which releases the change index, so a refused
// payment must be built anew. The signed transaction is not added to the graph here;
// apply_and_persist does that.
Result<BtcSignedPayment, BtcError> BtcWallet::sign_payment(BtcPayment p, const BtcSigner& signer) {
  auto refuse = [&](BtcError e) -> Result<BtcSignedPayment, BtcError> {
    release_change(p.tx);
    return fail(std::move(e));
  };
  if (auto r = check_seed(signer); !r) return refuse(r.error());
  // The signing loop reads p.inputs by the transaction's input index, so the two lists must be
  // equally long.
  if (p.inputs.size() != p.tx.inputs.size()) return refuse(err(BtcError::Kind::Sign));

  // The chain may have moved since the build: every coin must still be
  // confirmed and not waiting.
  const std::uint32_t tip = tip_height();
  std::unordered_set<OutPoint, OutPointHasher> waiting;
  for (const BtcWaitingOutput& w : waiting_outputs(tip, required_confirmations_of(keys_.coin)))
    waiting.insert(w.outpoint);
  const std::shared_ptr<const View> v = view();
  std::unordered_set<OutPoint, OutPointHasher> unspent;
  for (const Unspent& u : v->unspent) unspent.insert(u.outpoint);
  const Positions positions = positions_of(v->txs);
  for (const TxIn& in : p.tx.inputs) {
    if (waiting.contains(in.prevout)) return refuse(err(BtcError::Kind::NotDeepEnough));
    const auto pos = positions.find(in.prevout.txid);
    // A confirmed parent is enough here. The coins of a replacement are already spent in the view
    // by the payment it replaces, so asking for them among the unspent would refuse every fee
    // bump.
    if (graph_.get(in.prevout.txid) && pos != positions.end() && pos->second.confirmed) continue;
    // Reached when the parent is no longer confirmed, for example after its block was replaced.
    // The coin is still the wallet's to spend, but too early.
    if (unspent.contains(in.prevout)) return refuse(err(BtcError::Kind::NotDeepEnough));
  }

  std::vector<std::optional<std::uint64_t>> values;
  for (const BtcPaymentInput& in : p.inputs) values.push_back(in.prevout.value);
  // Worked out again from the input values; p.fee plays no part in the check or in the result.
  const std::optional<std::uint64_t> fee = tx_fee(p.tx, values);
  if (!fee) return refuse(err(BtcError::Kind::Sign));
  const std::uint64_t cap = fee_cap_of(p.amount);
  if (!p.allow_high_fee && *fee > cap) return refuse(BtcError::fee_above_cap(*fee, cap));

  // A copy, because `refuse` still needs the outputs of p.tx to find the change index to release.
  Transaction tx = p.tx;
  // Witnesses are not part of a segwit input's hash, so the shared hashes
  // of the unsigned transaction serve every input.
  const Bip143Shared shared = bip143_shared(tx);
  for (std::size_t i = 0; i < tx.inputs.size(); ++i) {
    const BtcPaymentInput& in = p.inputs[i];
    // An input of another master key is left unsigned here and caught by the empty witness check
    // after the loop.
    if (in.origin.master_fingerprint != keys_.master_fingerprint) continue;
    const std::optional<PublicKey> pub = index_.public_key_at(in.origin.keychain, in.origin.index);
    if (!pub) return refuse(err(BtcError::Kind::Sign));
    // Only a key whose P2WPKH script is the coin's signs for it.
    if (script::p2wpkh(hash160(*pub)) != in.prevout.script) return refuse(err(BtcError::Kind::Sign));
    // The hash covers the coin's value and, as script code, the P2PKH form of the same key hash,
    // as BIP 143 lays down for P2WPKH.
    const std::optional<Hash256> hash =
        bip143_sighash_all(tx, i, script::p2pkh(hash160(*pub)), in.prevout.value, shared);
    if (!hash) return refuse(err(BtcError::Kind::Sign));
    Result<Bytes, BtcError> der = signer.sign(in.origin.keychain, in.origin.index, *hash);
    if (!der || der->empty()) return refuse(err(BtcError::Kind::Sign));
    // The hash type byte follows the DER signature; the witness is then the signature and the
    // public key, in that order.
    der->push_back(static_cast<std::uint8_t>(kSighashAll));
    tx.inputs[i].witness = {std::move(*der), Bytes(pub->begin(), pub->end())};
  }
  for (const TxIn& in : tx.inputs)
    if (in.witness.empty()) return refuse(err(BtcError::Kind::Sign));
  // A newly revealed change index must be in the store before the payment is handed out. If the
  // write fails, the signed transaction is dropped.
  if (Result<void, BtcError> w = persist(); !w) return refuse(w.error());
  return BtcSignedPayment{std::move(tx), std::move(p.recipient), p.amount, *fee};
}

// What the payment pays out: data outputs and change are left out. An output to one of the
// wallet's own receive addresses still counts as a recipient.
std::vector<TxOut> BtcWallet::recipient_outputs(const Transaction& tx) const {
  std::vector<TxOut> out;
  for (const TxOut& o : tx.outputs) {
    if (!o.script.empty() && o.script[0] == script::kOpReturn) continue;
    const auto hit = index_.lookup(o.script);
    if (hit && hit->first == Keychain::Internal) continue;
    out.push_back(o);
  }
  return out;
}

// Builds a replacement for an unconfirmed payment at a higher rate. It gathers the old inputs with
// their values, works out the least acceptable rate, checks that the payment can be replaced, then
// lets build_bump choose the coins. The result is an ordinary BtcPayment that still has to be
// signed or cancelled.
Result<BtcPayment, BtcError> BtcWallet::bump_fee(const Hash256& txid, std::uint64_t fee_rate) {
  if (!rate_in_range(fee_rate)) return fail(err(BtcError::Kind::FeeRateOutOfRange));
  const std::shared_ptr<const Transaction> old = graph_.get(txid);
  if (!old || old->inputs.empty()) return fail(err(BtcError::Kind::NoSuchPayment));
  BumpRequest request;
  request.original = *old;
  std::vector<std::optional<std::uint64_t>> values;
  for (const TxIn& in : old->inputs) {
    const TxOut* prev = graph_.txout(in.prevout);
    // Without the value of every input the old fee, and so the old rate, cannot be known.
    if (prev == nullptr) return fail(err(BtcError::Kind::NoSuchPayment));
    values.push_back(prev->value);
    const auto hit = index_.lookup(prev->script);
    CoinCandidate c{in.prevout, *prev, 0, 0};
    if (hit) {
      c.keychain = static_cast<std::uint8_t>(hit->first);
      c.index = hit->second;
    }
    request.original_inputs.push_back(std::move(c));
  }
  const std::optional<std::uint64_t> old_fee = tx_fee(*old, values);
  const std::uint64_t weight = tx_weight(*old);
  std::uint64_t product = 0;
  if (!old_fee || weight == 0 || __builtin_mul_overflow(*old_fee, 1000, &product))
    return fail(err(BtcError::Kind::NoSuchPayment));
  // Sat per 1000 weight units, rounded down: a fee of 1,410 at weight 561 gives 2,513.
  const std::uint64_t old_rate = product / weight;
  std::uint64_t scaled = 0;
  const std::uint64_t by_share = __builtin_mul_overflow(old_rate, 125, &scaled)
                                     ? UINT64_MAX
                                     : scaled / 100 + (scaled % 100 != 0 ? 1 : 0);
  // At least a quarter more than the old rate, rounded up, and at least 250 more. From 2,513 the
  // share gives 3,142 and wins over 2,763; from 250 the share gives 313 and the fixed step wins
  // with 500. The limit of 250,000 keeps the minimum within what rate_in_range accepts.
  const std::uint64_t min_rate = std::min(std::max(by_share, checked::sat_add(old_rate, 250)), std::uint64_t{250000});
  if (fee_rate < min_rate) return fail(BtcError::replacement_fee_too_low(min_rate));

  const std::vector<TxOut> recipients = recipient_outputs(*old);
  if (recipients.empty()) return fail(err(BtcError::Kind::NoSuchPayment));
  const std::optional<std::string> shown = script_to_address(recipients.front().script);
  if (!shown) return fail(err(BtcError::Kind::NoSuchPayment));
  // With several recipients the amount is their sum, while only the first one's address is shown.
  std::uint64_t amount = 0;
  for (const TxOut& o : recipients)
    if (__builtin_add_overflow(amount, o.value, &amount))
      return fail(err(BtcError::Kind::NoSuchPayment));

  // The fee-bump builder's own refusals.
  const std::optional<ChainPosition> pos = position_of(txid);
  if (!pos) return fail(err(BtcError::Kind::NoSuchPayment));
  if (pos->confirmed) return fail(err(BtcError::Kind::AlreadyConfirmed));
  // One input with a sequence below 0xfffffffe is enough to signal replaceability under BIP 126's
  // companion rule, BIP 125.
  const bool signals = std::any_of(old->inputs.begin(), old->inputs.end(),
                                   [](const TxIn& in) { return in.sequence < 0xfffffffe; });
  if (!signals) return fail(err(BtcError::Kind::NotReplaceable));
  for (const CoinCandidate& c : request.original_inputs) {
    if (!index_.is_mine(c.prevout.script))
      return fail(BtcError::replacement_failed("an input is not the wallet's"));
  }

  for (const TxOut& o : old->outputs) {
    const auto hit = index_.lookup(o.script);
    // One flag for each output, in output order; the search for a reusable change script below
    // reads them by the same index.
    request.is_change.push_back(hit && hit->first == Keychain::Internal);
  }
  request.fee_rate = fee_rate;
  std::vector<OutPoint> exclude;
  // The old inputs are already in original_inputs; as candidates too, a coin could be offered
  // twice.
  for (const TxIn& in : old->inputs) exclude.push_back(in.prevout);
  request.candidates = spendable_coins(exclude);
  // The change of the payment replaced is reused when it had one.
  std::optional<std::uint32_t> fresh_change;
  for (std::size_t i = 0; i < old->outputs.size(); ++i) {
    if (request.is_change[i]) {
      request.change_script = old->outputs[i].script;
      break;
    }
  }
  if (request.change_script.empty()) {
    auto [index, script] = reserve_change();
    fresh_change = index;
    request.change_script = std::move(script);
  }
  Result<BuiltTx, BumpRefusal> built = build_bump(request);
  // Only an index reserved in this call is given back. A reused change script still belongs to the
  // old payment, which stays in force when the build fails.
  if (fresh_change && (!built || !built->change_output))
    index_.unmark_used(Keychain::Internal, *fresh_change);
  if (!built) {
    const BumpRefusal& r = built.error();
    switch (r.kind) {
      case BumpRefusal::Kind::FeeBelowReplaced:
        return fail(BtcError::replacement_fee_too_low(min_rate));
      case BumpRefusal::Kind::RateBelowRequired:
        // The builder may require more than the minimum worked out above; the higher of the two is
        // reported, so that a retry at that rate meets both.
        return fail(BtcError::replacement_fee_too_low(std::max(min_rate, r.required_rate)));
      case BumpRefusal::Kind::Build:
        break;
    }
    return fail(map_build_refusal(r.build));
  }
  BtcRecipient recipient{recipients.front().script, *shown};
  // A replacement is always held to the fee cap, measured against the summed amount.
  BtcPayment p = payment_of(std::move(*built), std::move(recipient), amount, false);
  p.replaces = BtcReplaced{txid, *old_fee};
  return check_fee_cap(std::move(p));
}

// For a built payment that will not be signed: frees its change index for the next build. Nothing
// was stored for the payment itself.
void BtcWallet::cancel_tx(const BtcPayment& payment) {
  release_change(payment.tx);
}

}  // namespace solvenby::btc
