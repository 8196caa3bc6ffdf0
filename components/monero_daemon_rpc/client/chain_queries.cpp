/*
 * Asks a daemon for chain facts and turns its text answers into checked values. Each query sends
 * its request through post_json or json_rpc_call with a size hint of 0, passes the text to a
 * reader, and reports an unreadable answer as an invalid node. The fee path is split in two:
 * fee_estimate does the network work and wraps transport errors as fee errors, while choose_fee
 * works on the parsed answer alone and can run without a daemon.
 */
#include "monero_daemon_rpc/client/chain_queries.h"

#include "monero_daemon_rpc/hex_fields.h"
#include "monero_daemon_rpc/json/answers.h"

namespace solvenby::monero_daemon_rpc {

namespace {

DaemonTransportError not_json() {
  return DaemonTransportError::invalid_node("response wasn't the expected json");
}

FeeError fee_error(FeeError::Kind k) { return FeeError{k, {}}; }

}  // namespace

Result<std::uint64_t, DaemonTransportError> get_height(const DaemonClient& c) {
  const std::string text = SOLVENBY_TRY(post_json(c, "get_height", std::nullopt, 0));
  auto r = read_height(text);
  if (!r) return fail(not_json());
  if (r->height == 0) {
    return fail(DaemonTransportError::invalid_node(
        "node claimed the blockchain didn't even have the genesis block"));
  }
  // Height counts blocks while numbers start at 0, so height 1 gives block 0. The zero check above
  // must come first, or this subtraction would wrap to the largest number.
  return r->height - 1;
}

Result<xmr_tx::Hash32, DaemonTransportError> block_hash(const DaemonClient& c,
                                                        std::uint64_t number) {
  const std::string params = "[" + std::to_string(number) + "]";
  const std::string text = SOLVENBY_TRY(json_rpc_call(c, "on_get_block_hash", params, 0));
  auto r = read_block_hash(text);
  if (!r) return fail(not_json());
  const xmr_tx::Hash32 h = SOLVENBY_TRY(hex_to_hash(r->result));
  if (h == xmr_tx::Hash32{}) {
    return fail(DaemonTransportError::interface("requested hash for block " +
                                                std::to_string(number) +
                                                ", which the interface did not have"));
  }
  return h;
}

Result<FeeRate, FeeError> choose_fee(const FeeResponse& r, FeePriority p) {
  using K = FeePriority::Kind;
  if (r.status != "OK") return fail(fee_error(FeeError::Kind::InvalidFee));
  std::uint64_t fee = 0;
  if (r.fees) {
    std::size_t index = 0;
    switch (p.kind) {
      case K::Unimportant: index = 0; break;
      case K::Normal: index = 1; break;
      case K::Elevated: index = 2; break;
      case K::Priority: index = 3; break;
      // Custom values count from 1 and are clamped here: 0 and 1 pick index 0, 2 picks 1, 3 picks
      // 2, and 4 or more picks 3.
      case K::Custom: index = p.custom >= 4 ? 3 : (p.custom == 0 ? 0 : p.custom - 1); break;
    }
    // The node decides how long the list is, so a tier past its end is refused rather than read.
    if (index >= r.fees->size()) return fail(fee_error(FeeError::Kind::InvalidFeePriority));
    fee = (*r.fees)[index];
  } else {
    static constexpr std::uint64_t kFactors[] = {1, 5, 25, 1000};
    std::uint64_t factor = 0;
    switch (p.kind) {
      case K::Unimportant: factor = 1; break;
      case K::Normal: factor = 5; break;
      case K::Elevated: factor = 25; break;
      case K::Priority: factor = 1000; break;
      case K::Custom:
        // Without a list, custom 0 takes the factor of Normal, 1 to 4 index kFactors (3 gives 25),
        // and 5 or more is an error instead of being clamped.
        if (p.custom == 0) {
          factor = 5;
        } else if (p.custom <= 4) {
          factor = kFactors[p.custom - 1];
        } else {
          return fail(fee_error(FeeError::Kind::InvalidFeePriority));
        }
        break;
    }
    if (__builtin_mul_overflow(r.fee, factor, &fee)) return fail(fee_error(FeeError::Kind::InvalidFee));
  }
  // Both branches meet here, so a zero rate or zero mask is refused whichever way the fee was
  // found.
  if (fee == 0 || r.quantization_mask == 0) return fail(fee_error(FeeError::Kind::InvalidFee));
  return FeeRate{fee, r.quantization_mask};
}

Result<FeeRate, FeeError> fee_estimate(const DaemonClient& c, FeePriority priority) {
  auto text = json_rpc_call(c, "get_fee_estimate", "{ \"grace_blocks\": 10 }", 0);
  if (!text) return fail(FeeError::of(std::move(text).error()));
  auto r = read_fee_estimate(*text);
  if (!r) return fail(FeeError::of(not_json()));
  return choose_fee(r->result, priority);
}

}  // namespace solvenby::monero_daemon_rpc
