// Console methods that hand out block work and take solved blocks back:
// templates for any lane, merged-mining work and its proofs, and blocks
// made in-process on the regression-test network. The block work itself
// (templates, the issued merged-mining templates, submission) is the work
// service's, which takes the chain and pool locks it needs; these methods
// take none themselves.
#include <algorithm>

#include <fmt/format.h>

#include "common/checked_math.h"
#include "common/hex.h"
#include "consensus/pow/aux_pow.h"
#include "consensus/pow/pow.h"
#include "consensus/pow/pow_check.h"
#include "node/console/list_builders.h"
#include "node/console/methods.h"
#include "node/console/params.h"

namespace solvenby::rpc {
namespace {

inline constexpr std::uint64_t kMaxGenerate = 1'000;
// Nonces the regression-test grinder tries per block; its targets are met
// within a few.
inline constexpr std::uint64_t kGrindTries = 1'000'000;

std::string bits_text(std::uint32_t bits) {
  return fmt::format("{:08x}", bits);
}

// 64 hex digits of the 32 bytes in reverse order: a hash as merged-mining
// software shows it.
std::string display_hex(const Hash256& h) {
  Hash256 r = h;
  std::reverse(r.bytes.begin(), r.bytes.end());
  return hex::encode(r.view());
}

std::string_view prefix_of(const ConsoleNode& node) {
  return node.params().address_prefix;
}

Result<WorkService*, ConsoleError> work_of(ConsoleNode& node) {
  if (node.work == nullptr) {
    return fail(mine_error_text(MineError::other("this node hands out no block work")));
  }
  return node.work;
}

const Json* at(Params params, std::size_t index) {
  return index < params.size() ? &params[index] : nullptr;
}

// The lane of getblocktemplate: SHA-256d unless parameter 1 is a string
// naming one of the four.
Result<std::uint8_t, ConsoleError> template_lane(Params params) {
  const Json* v = params.size() >= 2 ? at(params, 1) : nullptr;
  if (v == nullptr || !v->is_string()) return std::uint8_t{0};
  static constexpr std::string_view kLanes[] = {"sha256d", "scrypt", "randomx", "kawpow"};
  const std::string& s = v->get_ref<const std::string&>();
  for (std::size_t i = 0; i < std::size(kLanes); ++i) {
    if (s == kLanes[i]) return static_cast<std::uint8_t>(i);
  }
  return fail(error_algorithm());
}

// Merged-mining work for `payout` on `lane`, recorded with the work
// service so that its proof can be submitted by the header hash.
MethodResult aux_block_json(ConsoleNode& node, const Hash256& payout, PowAlgo lane) {
  WorkService* work = SOLVENBY_TRY(work_of(node));
  auto built = work->aux_block_template(payout, static_cast<std::uint8_t>(lane));
  if (!built) return fail(mine_error_text(MineError::other(std::move(built).error())));
  const auto& [block, height] = *built;
  const std::optional<U256> target = pow::bits_to_target(block.header.bits);
  if (!target) return fail(error_text("the template's bits are malformed"));
  const auto target_bytes = target->to_le_bytes();
  const std::string target_hex = hex::encode(ByteView(target_bytes.data(), target_bytes.size()));
  std::uint64_t coinbase_value = 0;
  if (!block.transactions.empty()) {
    for (const TxOutput& o : block.transactions.front().outputs) {
      if (o.lock == payout) coinbase_value = checked::sat_add(coinbase_value, o.amount);
    }
  }
  Json o = Json::object();
  o["_target"] = target_hex;
  o["algo"] = lane == PowAlgo::scrypt ? "scrypt" : "sha256d";
  o["bits"] = bits_text(block.header.bits);
  o["chainid"] = auxpow::kSlvbChainId;
  o["coinbasevalue"] = coinbase_value;
  o["hash"] = display_hex(block.header.hash());
  o["height"] = height;
  o["previousblockhash"] = display_hex(block.header.prev_id);
  o["target"] = target_hex;
  return o;
}

// A header hash in display order and a Bitcoin-form merged-mining proof,
// attached to the issued template of that hash and submitted.
MethodResult submit_aux(ConsoleNode& node, Params params) {
  const Json* h = at(params, 0);
  if (h == nullptr || !h->is_string()) return fail(must_be_string(0, "hash"));
  Hash256 hash;
  const std::string& hash_hex = h->get_ref<const std::string&>();
  if (hash_hex.size() != 64 || !hex::decode_into(hash_hex, hash.bytes)) {
    return fail(param_error("parameter 0 (hash) must be 64 hex characters"));
  }
  const Json* p = at(params, 1);
  if (p == nullptr || !p->is_string()) return fail(must_be_string(1, "auxpow hex"));
  const std::optional<Bytes> bytes = hex::decode(p->get_ref<const std::string&>());
  if (!bytes) return fail(param_error("auxpow is not valid hex"));
  codec::Reader r{ByteView(*bytes)};
  auto proof = AuxPow::decode(r);
  if (!proof) return fail(decode_param_error(proof.error()));
  if (!r.at_end()) return fail(param_error("bytes after the auxpow"));
  WorkService* work = SOLVENBY_TRY(work_of(node));
  std::reverse(hash.bytes.begin(), hash.bytes.end());
  auto submitted = work->submit_aux_block(hash, PowProof{std::move(*proof)});
  if (!submitted) return fail(mine_error_text(MineError::other(std::move(submitted).error())));
  return true;
}

}  // namespace

MethodResult getblocktemplate(ConsoleNode& node, Params params) {
  const Hash256 payout = SOLVENBY_TRY(param_address(prefix_of(node), params, 0));
  const std::uint8_t lane = SOLVENBY_TRY(template_lane(params));
  WorkService* work = SOLVENBY_TRY(work_of(node));
  auto block = work->block_template(payout, lane);
  if (!block) return fail(mine_error_text(block.error()));
  Json o = Json::object();
  o["bits"] = bits_text(block->header.bits);
  // The template's own height: its coinbase's lock time, fixed with the
  // tip it was built on.
  o["height"] = block->transactions.empty() ? 0u : block->transactions.front().lock_time;
  o["hex"] = hex::encode(block->encode());
  o["previous_block_hash"] = hash_text(block->header.prev_id);
  o["transactions"] = block->transactions.size();
  return o;
}

MethodResult submitblock(ConsoleNode& node, Params params) {
  const std::string text = SOLVENBY_TRY(param_string(params, "block hex"));
  const std::optional<Bytes> bytes = hex::decode(text);
  if (!bytes) return fail(error_block_hex());
  auto block = codec::decode_whole(*bytes, [](codec::Reader& r) { return Block::decode(r); });
  if (!block) return fail(decode_param_error(block.error()));
  WorkService* work = SOLVENBY_TRY(work_of(node));
  auto submitted = work->submit_block(*block);
  if (!submitted) return fail(mine_error_text(MineError::other(std::move(submitted).error())));
  return hash_text(block->id());
}

MethodResult getauxblock(ConsoleNode& node, Params params) {
  if (params.empty()) {
    if (!node.aux || !node.aux->payout) return fail(error_no_aux_address());
    return aux_block_json(node, *node.aux->payout, node.aux->lane);
  }
  if (params.size() == 2) return submit_aux(node, params);
  return fail(error_aux_params());
}

MethodResult createauxblock(ConsoleNode& node, Params params) {
  const Hash256 payout = SOLVENBY_TRY(param_address(prefix_of(node), params, 0));
  const PowAlgo lane = SOLVENBY_TRY(param_algorithm(node, params));
  return aux_block_json(node, payout, lane);
}

MethodResult submitauxblock(ConsoleNode& node, Params params) {
  return submit_aux(node, params);
}

MethodResult generatetoaddress(ConsoleNode& node, Params params) {
  const NetworkParams& net = node.params();
  if (net.network != Network::regtest) return fail(error_regtest_only());
  const std::uint64_t count = SOLVENBY_TRY(param_number(params, 0, "block count"));
  if (count > kMaxGenerate) {
    return fail(param_error(fmt::format("at most {} blocks per call", kMaxGenerate)));
  }
  const Hash256 payout = SOLVENBY_TRY(param_address(prefix_of(node), params, 1));
  WorkService* work = SOLVENBY_TRY(work_of(node));
  Json ids = Json::array();
  for (std::uint64_t i = 0; i < count; ++i) {
    auto block = work->template_for_address(payout);
    if (!block) return fail(mine_error_text(block.error()));
    if (auto ground = pow::grind_nonce(block->header, net, kGrindTries); !ground) {
      return fail(block_error_text(ground.error()));
    }
    if (auto accepted = work->submit_block(*block); !accepted) {
      return fail(error_text(accepted.error()));
    }
    ids.push_back(hash_text(block->id()));
  }
  return ids;
}

}  // namespace solvenby::rpc
