/*
 * Turns coins and wanted outputs into an unsigned transaction with a fee worked out from its
 * estimated weight, and rebuilds an earlier payment at a higher rate. build_tx and build_bump both
 * end in select, the first with no fixed inputs, the second with the replaced payment's inputs as
 * a fixed start. Sums of amounts and rate products go through checked arithmetic, so that an
 * overflow ends in a refusal or a capped figure instead of a small wrong number.
 */
#include "btc/chain_data/tx_builder.h"

#include <algorithm>

#include "btc/primitives/script.h"

namespace solvenby::btc {

namespace {

// A signed P2WPKH input: 41 bytes outside the witness, and a witness of
// the item count, a 72-byte signature with its sighash byte and a 33-byte
// key, each with its length byte.
constexpr std::uint64_t kInputWeight = 4 * 41 + 1 + (1 + 73) + (1 + 33);

std::uint64_t compact_size_len(std::uint64_t n) {
  return n < 253 ? 1 : n <= 0xffff ? 3 : n <= 0xffffffff ? 5 : 9;
}

std::uint64_t output_weight(ByteView s) {
  return 4 * (8 + compact_size_len(s.size()) + s.size());
}

struct Estimate {
  std::size_t inputs = 0;
  std::size_t outputs = 0;
  std::uint64_t output_weight = 0;
  // The 2 is the segwit marker and flag at one unit each; the other bytes outside witnesses count
  // four times. One input paying one 22-byte script gives 4 * (4 + 4 + 1 + 1) + 2 + 273 + 124 =
  // 439.
  std::uint64_t weight() const {
    return 4 * (4 + 4 + compact_size_len(inputs) + compact_size_len(outputs)) + 2 +
           kInputWeight * inputs + output_weight;
  }
};

// Rounds up, so the fee is not below the rate: 250 at weight 439 is 109750, which gives 110. On
// overflow it returns false and leaves `fee` alone.
bool fee_at(std::uint64_t rate, std::uint64_t weight, std::uint64_t& fee) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(rate, weight, &product)) return false;
  fee = product / 1000 + (product % 1000 != 0 ? 1 : 0);
  return true;
}

BuildRefusal refusal(BuildRefusal::Kind k) {
  BuildRefusal r;
  r.kind = k;
  return r;
}

BuildRefusal other(std::string text) {
  BuildRefusal r = refusal(BuildRefusal::Kind::Other);
  r.text = std::move(text);
  return r;
}

BumpRefusal bump_refusal(BumpRefusal::Kind k, std::uint64_t rate = 0) {
  BumpRefusal r;
  r.kind = k;
  r.required_rate = rate;
  return r;
}

BumpRefusal bump_build(BuildRefusal b) {
  BumpRefusal r = bump_refusal(BumpRefusal::Kind::Build);
  r.build = std::move(b);
  return r;
}

// On overflow `total` is left holding the wrapped sum, which is below its old value; select relies
// on this when it reports the amount needed.
bool add(std::uint64_t& total, std::uint64_t v) {
  return !__builtin_add_overflow(total, v, &total);
}

// Selects from `pool` (largest first) on top of `fixed` inputs until the
// outputs and the fee are paid, and adds change when it is not dust.
Result<BuiltTx, BuildRefusal> select(const std::vector<TxOut>& outputs,
                                     std::vector<CoinCandidate> fixed,
                                     std::vector<CoinCandidate> pool, std::uint64_t rate,
                                     const Bytes& change_script, std::uint32_t lock_time,
                                     std::int32_t version) {
  std::uint64_t out_total = 0;
  Estimate e;
  e.outputs = outputs.size();
  for (const TxOut& o : outputs) {
    if (o.value < dust_limit(o.script)) return fail(refusal(BuildRefusal::Kind::Dust));
    if (!add(out_total, o.value)) return fail(other("the outputs overflow"));
    e.output_weight += output_weight(o.script);
  }
  // Stable, so coins of equal value keep the caller's order and the same request gives the same
  // choice.
  std::stable_sort(pool.begin(), pool.end(), [](const CoinCandidate& a, const CoinCandidate& b) {
    return a.prevout.value > b.prevout.value;
  });
  std::vector<CoinCandidate> chosen = std::move(fixed);
  std::uint64_t in_total = 0;
  for (const CoinCandidate& c : chosen)
    if (!add(in_total, c.prevout.value)) return fail(other("the inputs overflow"));
  std::size_t next = 0;
  const std::uint64_t change_dust = dust_limit(change_script);
  while (true) {
    // Each coin added raises the weight by at least 273, so the fee is worked out afresh every
    // round. A round either returns or uses up one coin of the pool, so the loop ends.
    e.inputs = chosen.size();
    std::uint64_t fee = 0;
    if (!fee_at(rate, e.weight(), fee)) return fail(other("the fee overflows"));
    std::uint64_t need = out_total;
    // The empty check matters when zero-value outputs at rate 0 need nothing: a transaction must
    // still have an input.
    if (!chosen.empty() && add(need, fee) && in_total >= need) {
      BuiltTx built;
      built.tx.version = version;
      built.tx.lock_time = lock_time;
      for (const CoinCandidate& c : chosen) {
        TxIn in;
        in.prevout = c.outpoint;
        in.sequence = kReplaceableSequence;
        built.tx.inputs.push_back(std::move(in));
      }
      built.tx.outputs = outputs;
      // Change must pay for its own output and still reach its dust limit. With one coin of 10000
      // at rate 1000, paying 9000 between 22-byte witness programs needs 9563 with change and
      // leaves 437, above 294, so change is added. Paying 9300 would leave 137, so there is no
      // change and the fee is 700.
      Estimate with_change = e;
      with_change.outputs += 1;
      with_change.output_weight += output_weight(change_script);
      std::uint64_t fee_change = 0;
      std::uint64_t need_change = out_total;
      if (fee_at(rate, with_change.weight(), fee_change) && add(need_change, fee_change) &&
          in_total >= need_change && in_total - need_change >= change_dust &&
          !change_script.empty()) {
        built.change_output = built.tx.outputs.size();
        built.tx.outputs.push_back({in_total - need_change, change_script});
      }
      built.inputs = std::move(chosen);
      return built;
    }
    if (next == pool.size()) {
      BuildRefusal r = refusal(BuildRefusal::Kind::InsufficientFunds);
      r.needed = need < out_total ? UINT64_MAX : need;
      if (chosen.empty()) {
        // Not even one input: the fee of one input is what the least
        // payment would need.
        Estimate one = e;
        one.inputs = 1;
        std::uint64_t f = 0;
        r.needed = out_total;
        if (!fee_at(rate, one.weight(), f) || !add(r.needed, f)) r.needed = UINT64_MAX;
      }
      r.available = in_total;
      return fail(r);
    }
    if (!add(in_total, pool[next].prevout.value)) return fail(other("the inputs overflow"));
    chosen.push_back(pool[next++]);
  }
}

}  // namespace

// A 22-byte witness program gives 3 * (8 + 1 + 22 + 67) = 294, a 25-byte P2PKH script 3 * (8 + 1 +
// 25 + 148) = 546.
std::uint64_t dust_limit(ByteView s) {
  if (!s.empty() && s[0] == script::kOpReturn) return 0;
  const std::uint64_t len = s.size();
  // The output itself (value, length prefix, script) and the input that
  // would spend it: 67 bytes for a witness program, 148 otherwise.
  const std::uint64_t spend = script::as_witness_program(s) ? 67 : 148;
  return 3 * (8 + compact_size_len(len) + len + spend);
}

std::uint64_t tx_weight(const Transaction& tx) {
  return 3 * tx.serialize_without_witness().size() + tx.serialize().size();
}

std::optional<std::uint64_t> tx_fee(const Transaction& tx,
                                    const std::vector<std::optional<std::uint64_t>>& values) {
  if (values.size() != tx.inputs.size() || values.empty()) return std::nullopt;
  std::uint64_t in = 0, out = 0;
  for (const auto& v : values)
    if (!v || !add(in, *v)) return std::nullopt;
  for (const TxOut& o : tx.outputs)
    if (!add(out, o.value)) return std::nullopt;
  if (out > in) return std::nullopt;
  return in - out;
}

Result<BuiltTx, BuildRefusal> build_tx(const TxRequest& r) {
  if (r.outputs.empty()) return fail(other("no output to pay"));
  return select(r.outputs, {}, r.candidates, r.fee_rate, r.change_script, r.lock_time, 2);
}

Result<BuiltTx, BumpRefusal> build_bump(const BumpRequest& r) {
  const Transaction& old = r.original;
  // The sizes must match before anything else, since `is_change` is indexed by output position
  // below.
  if (r.original_inputs.size() != old.inputs.size() || r.is_change.size() != old.outputs.size())
    return fail(bump_build(other("the payment is not known")));
  std::vector<std::optional<std::uint64_t>> values;
  for (const CoinCandidate& c : r.original_inputs) values.push_back(c.prevout.value);
  const std::optional<std::uint64_t> old_fee = tx_fee(old, values);
  const std::uint64_t old_weight = tx_weight(old);
  std::uint64_t product = 0;
  if (!old_fee || old_weight == 0 || __builtin_mul_overflow(*old_fee, 1000, &product))
    return fail(bump_build(other("the payment's fee is unknown")));
  // The old rate per 1000 weight units, rounded down: a fee of 1000 at weight 500 is 2000, so 2250
  // is the least rate taken. Near the top of the range the sum stays at UINT64_MAX instead of
  // wrapping to a low rate.
  const std::uint64_t old_rate = product / old_weight;
  const std::uint64_t required = old_rate > UINT64_MAX - 250 ? UINT64_MAX : old_rate + 250;
  if (r.fee_rate < required) return fail(bump_refusal(BumpRefusal::Kind::RateBelowRequired, required));

  std::vector<TxOut> outputs;
  for (std::size_t i = 0; i < old.outputs.size(); ++i)
    if (!r.is_change[i]) outputs.push_back(old.outputs[i]);
  if (outputs.empty())
    return fail(bump_build(other("the payment pays no one")));
  // Passing the old inputs as fixed keeps them all, so the new transaction conflicts with the one
  // it replaces.
  Result<BuiltTx, BuildRefusal> built = select(outputs, r.original_inputs, r.candidates,
                                               r.fee_rate, r.change_script, old.lock_time,
                                               old.version);
  if (!built) return fail(bump_build(built.error()));
  std::vector<std::optional<std::uint64_t>> new_values;
  for (const CoinCandidate& c : built->inputs) new_values.push_back(c.prevout.value);
  const std::optional<std::uint64_t> new_fee = tx_fee(built->tx, new_values);
  // A higher rate alone doesn't ensure a higher fee, as the new transaction can be lighter, say
  // when several change outputs become one: weight 400 at 2250 pays 900, less than the 1000 of
  // weight 500 at 2000.
  if (!new_fee || *new_fee <= *old_fee) return fail(bump_refusal(BumpRefusal::Kind::FeeBelowReplaced));
  return std::move(*built);
}

}  // namespace solvenby::btc
