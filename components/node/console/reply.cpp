#include "node/console/reply.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/hex.h"
#include "common/utf8.h"
#include "consensus/primitives/address.h"
#include "consensus/stake/stake_root.h"
#include "node/console/list_builders.h"
#include "transport/noise_handshake.h"

namespace solvenby::rpc {

std::string write_indented(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string reply_text(const Json& value) {
  std::string text = write_indented(value);
  if (text.size() <= kReplyLimit) return text;
  text.resize(utf8::cut_point(text, kReplyLimit));
  text.append(kCutNotice);
  return text;
}

Json hash_text(const Hash256& id) { return id.hex(); }

Json address_json(std::string_view prefix, const Hash256& lock) {
  auto text = address::encode(prefix, lock);
  if (!text) return nullptr;
  return *text;
}

std::string_view kind_name(const OutputKind& kind) {
  switch (kind.value.index()) {
    case 0: return "pay";
    case 1: return "stake";
    case 2: return "unbonding";
    case 3: return "data";
    default: return "extension";
  }
}

Json coin_json(std::string_view prefix, const std::optional<Coin>& coin) {
  if (!coin) return nullptr;
  Json o = Json::object();
  o["address"] = address_json(prefix, coin->output.lock);
  o["amount_units"] = coin->output.amount;
  o["coinbase"] = coin->coinbase;
  o["height"] = coin->height;
  o["kind"] = kind_name(coin->output.kind);
  return o;
}

Json peer_rows_json(std::span<const PeerRow> rows) {
  Json a = Json::array();
  for (const PeerRow& r : rows) {
    Json o = Json::object();
    o["address"] = r.address.to_string();
    o["chat"] = r.second_role;
    o["client"] = r.client;
    o["height_at_connect"] = r.height;
    o["id"] = r.number;
    o["inbound"] = r.inbound;
    o["key"] = transport::key_fingerprint(r.static_key);
    o["protocol"] = r.version;
    a.push_back(std::move(o));
  }
  return a;
}

Json hex_list_json(std::span<const Hash256> ids) {
  Json a = Json::array();
  for (const Hash256& id : ids) a.push_back(hash_text(id));
  return a;
}

std::vector<std::string> txid_texts(std::span<const Transaction> txs) {
  std::vector<std::string> out;
  out.reserve(txs.size());
  for (const Transaction& tx : txs) out.push_back(tx.txid().hex());
  return out;
}

Json outputs_json(std::string_view prefix, std::span<const TxOutput> outputs) {
  Json a = Json::array();
  for (const TxOutput& out : outputs) {
    Json o = Json::object();
    o["address"] = address_json(prefix, out.lock);
    o["amount_units"] = out.amount;
    a.push_back(std::move(o));
  }
  return a;
}

Json service_node_json(std::string_view prefix, const PublicKey& key,
                       const ServiceNodeRecord& record, const ServiceStakeRow& row) {
  // The record's counters under the console's names: the duty counters
  // (drawn seats, carried votes), the offline mark and streak, and the
  // low-stake streak; a node not yet qualified is new.
  Json o = Json::object();
  o["active"] = record.active;
  o["address"] = std::string(record.name.begin(), record.name.end());
  o["carried"] = record.signed_count;
  o["claimed_units"] = row.claimed_units;
  o["commission_bp"] = record.commission;
  o["degraded"] = record.offline;
  o["degraded_epochs"] = record.offline_streak;
  o["delegated_stakes"] = row.delegated_stakes;
  o["inactive_epochs"] = record.low_stake_epochs;
  o["new"] = !record.qualified;
  o["node_key"] = hex::encode(key);
  if (record.pending_commission) {
    Json p = Json::object();
    p["commission_bp"] = record.pending_commission->commission;
    p["from"] = record.pending_commission->effective_height;
    o["pending_commission"] = std::move(p);
  } else {
    o["pending_commission"] = nullptr;
  }
  o["pending_stakes"] = row.pending_stakes;
  o["retiring"] = record.retiring;
  o["reward_address"] = address_json(prefix, record.reward_lock);
  o["seats"] = record.drawn;
  o["self_stake_units"] = row.self_stake_units;
  o["seq"] = record.sequence;
  o["services"] = record.extra_term;
  return o;
}

std::string chain_work_hex(const U512& work) { return work.hex(); }

namespace {

std::string hash_literal(const Hash256& h) {
  return fmt::format("Hash256(hex32(\"{}\"))", h.hex());
}

}  // namespace

std::string checkpoint_source(const ReleaseCheckpoint& c) {
  const StakeRootRecord& r = c.stake_root;
  std::string s;
  s += fmt::format("    // {} release checkpoint: height {}{}.\n", c.network, c.height,
                   c.final ? ", final" : ", not final");
  s += "    .assumed_checkpoint = AssumedCheckpoint{\n";
  s += fmt::format("        .height = {},\n", c.height);
  s += fmt::format("        .hash = {},\n", hash_literal(c.id));
  s += "        .root = StakeRoot{\n";
  s += fmt::format("            .top = {},\n", hash_literal(r.voting_root));
  s += fmt::format("            .total = {},\n", r.voting_total);
  s += fmt::format("            .count = {},\n", r.voting_count);
  s += fmt::format("            .active = {},\n", r.active == 1 ? "true" : "false");
  s += fmt::format("            .rest = {},\n", hash_literal(r.rest_root));
  s += fmt::format("            .rest_count = {},\n", r.rest_count);
  s += fmt::format("            .minted = {},\n", r.registry.minted_total);
  s += fmt::format("            .registry = {},\n", hash_literal(r.registry.registry_hash));
  s += fmt::format("            .registry_count = {},\n", r.registry.node_count);
  s += fmt::format("            .ffg = {},\n", hash_literal(r.registry.finality_root));
  s += "        },\n";
  s += fmt::format("        .issued = Amount::from_units({}),\n", c.issued);
  s += "    },\n";
  s += fmt::format("    .min_chain_work = U512{{{}}},\n", fmt::join(hex_words(c.chain_work.w), ", "));
  return s;
}

}  // namespace solvenby::rpc
