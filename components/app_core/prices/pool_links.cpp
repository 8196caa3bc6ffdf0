#include "app_core/prices/pool_links.h"

#include <fmt/format.h>
#include <stdio.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "common/checked_math.h"
#include "common/files.h"
#include "http/json_answer.h"

namespace solvenby::pool {

namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxLinksFile = 1 << 20;
constexpr std::string_view kTempSuffix = ".tmp";

bool token_ok(std::string_view token) {
  if (token.size() != 64) return false;
  return std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::uint64_t> amount_of(const Json* v) {
  if (v == nullptr || !v->is_number_integer()) return std::nullopt;
  if (!v->is_number_unsigned() && v->get<std::int64_t>() < 0) return std::nullopt;
  const auto n = v->get<std::uint64_t>();
  if (n > kMaxHoldingAmount) return std::nullopt;
  return n;
}

// "maturing", "owed" and "in_payout" of one entry.
bool read_amounts(const Json& entry, Holding& out) {
  const auto maturing = amount_of(member(entry, "maturing"));
  const auto owed = amount_of(member(entry, "owed"));
  const auto in_payout = amount_of(member(entry, "in_payout"));
  if (!maturing || !owed || !in_payout) return false;
  out.maturing = *maturing;
  out.owed = *owed;
  out.in_payout = *in_payout;
  return true;
}

std::string eight_decimals(std::uint64_t units) {
  return fmt::format("{}.{:08}", units / 100'000'000, units % 100'000'000);
}

// GET base + "/miner/" + address, with the token header when given.
std::optional<Json> ask_miner(const http::HttpClient& client, const std::string& base,
                              std::string_view address, const std::optional<std::string>& token,
                              std::chrono::milliseconds timeout) {
  http::RequestOptions options;
  options.timeout = timeout;
  options.max_body = kMaxStatsAnswer;
  options.plain_http = http::PlainHttp::always;
  // A token that isn't one the pool could have given (a file changed by
  // hand) is not sent: nothing but hex digits goes into the header.
  if (token && token_ok(*token)) options.headers = {{std::string(kTokenHeader), *token}};
  const auto answer = client.get(base + "/miner/" + std::string(address), options);
  if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
  auto json = http::read_json_answer(ByteView(answer->body));
  if (!json) return std::nullopt;
  return std::move(*json);
}

bool network_is(const Json& answer, std::uint8_t network) {
  const Json* name = member(answer, "network");
  return name != nullptr && name->is_string() && !network_name(network).empty() &&
         name->get<std::string>() == network_name(network);
}

// The link request's body.
struct LinkRequest {
  std::optional<std::string> btc;
  std::optional<std::string> ltc;
  std::string signature;
  std::uint64_t time = 0;
  void serialize(json::Writer& w) const {
    w.begin_object()
        .field("btc", btc)
        .field("ltc", ltc)
        .field("signature", signature)
        .field("time", time)
        .end_object();
  }
};

}  // namespace

json::Read<PoolLink> PoolLink::deserialize(json::Reader& r) {
  using json::field;
  static constexpr std::array<json::Field<PoolLink>, 6> kFields{
      field<&PoolLink::address>("address"), field<&PoolLink::pool>("pool"),
      field<&PoolLink::token>("token"),     field<&PoolLink::btc>("btc"),
      field<&PoolLink::ltc>("ltc"),         field<&PoolLink::time>("time"),
  };
  return json::read_record(r, "PoolLink", kFields);
}

void PoolLink::serialize(json::Writer& w) const {
  w.begin_object()
      .field("address", address)
      .field("pool", pool)
      .field("token", token)
      .field("btc", btc)
      .field("ltc", ltc)
      .field("time", time)
      .end_object();
}

json::Read<PoolLinks> PoolLinks::deserialize(json::Reader& r) {
  using json::field;
  static constexpr std::array<json::Field<PoolLinks>, 1> kFields{
      field<&PoolLinks::links>("links"),
  };
  return json::read_record(r, "PoolLinks", kFields);
}

void PoolLinks::serialize(json::Writer& w) const {
  w.begin_object().field("links", links).end_object();
}

PoolLinks PoolLinks::load(const std::filesystem::path& wallet_folder) {
  const auto bytes = files::read_file(wallet_folder / kLinksFile, kMaxLinksFile);
  if (!bytes) return {};
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto read = json::read_whole(text, [](json::Reader& r) { return PoolLinks::deserialize(r); });
  if (!read) return {};
  if (read->links.size() > kMaxLinks) read->links.resize(kMaxLinks);
  return std::move(*read);
}

void PoolLinks::upsert(PoolLink link) {
  std::erase_if(links, [&](const PoolLink& l) { return l.address == link.address; });
  links.insert(links.begin(), std::move(link));
  if (links.size() > kMaxLinks) links.resize(kMaxLinks);
}

const PoolLink* PoolLinks::find(std::string_view address) const {
  for (const PoolLink& l : links) {
    if (l.address == address) return &l;
  }
  return nullptr;
}

MessageOr<void> PoolLinks::save(const PoolLinks& links, const std::filesystem::path& wallet_folder) {
  auto text = json::pretty(links);
  if (!text) return fail(contract::Message(std::move(text).error().text));
  const std::filesystem::path target = wallet_folder / kLinksFile;
  const std::filesystem::path temp = files::with_suffix(target, kTempSuffix);
  std::error_code ec;
  std::filesystem::remove(temp, ec);  // a leftover of an earlier try; failure ignored
  const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
  if (!files::create_new_file(temp, ByteView(data, text->size())))
    return fail(contract::Message(kSaveFailedSaid));
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    std::filesystem::remove(temp, ec);
    return fail(contract::Message(kSaveFailedSaid));
  }
  if (!files::sync_folder_of(target)) return fail(contract::Message(kSaveFailedSaid));
  return {};
}

MessageOr<std::string> check_before_link(const http::HttpClient& client, const PoolEndpoint& endpoint,
                                         std::uint8_t network, std::chrono::milliseconds timeout) {
  if (const auto* official = std::get_if<OfficialPool>(&endpoint)) return official->pool_address;
  const auto* custom = std::get_if<CustomPool>(&endpoint);
  if (custom == nullptr) return fail(contract::Message(kNoPoolSaid));
  const auto stats = fetch_stats(client, custom->stats_url, network, timeout);
  if (!stats || !stats->pool_address) return fail(contract::Message(kUnreachableSaid));
  return *stats->pool_address;
}

MessageOr<std::string> post_link(const http::HttpClient& client, const PoolEndpoint& endpoint,
                                 std::string_view mining_address, const std::optional<std::string>& btc,
                                 const std::optional<std::string>& ltc, std::uint64_t time,
                                 std::string_view signature, std::chrono::milliseconds timeout) {
  const auto base = base_url(endpoint);
  if (!base) return fail(contract::Message(kNoPoolSaid));
  if (!path_address_ok(mining_address)) return fail(contract::Message(kNotOwnAddressSaid));
  auto body = json::compact(LinkRequest{btc, ltc, std::string(signature), time});
  if (!body) return fail(contract::Message(kNotUnderstoodSaid));
  http::RequestOptions options;
  options.timeout = timeout;
  options.max_body = kMaxLinkAnswer;
  options.plain_http = http::PlainHttp::always;
  const auto* data = reinterpret_cast<const std::uint8_t*>(body->data());
  const auto answer =
      client.post(*base + "/miner/" + std::string(mining_address) + "/addresses",
                  ByteView(data, body->size()), "application/json", options);
  const auto error_status = [](long status) { return status != 0 && (status < 200 || status > 299); };
  if (!answer) {
    using Kind = http::HttpError::Kind;
    const http::HttpError& e = answer.error();
    if (e.kind == Kind::too_large || e.kind == Kind::cut_off) {
      if (error_status(e.status)) return fail(contract::Message(kRefusedSaid));
      return fail(contract::Message(kUnreadableSaid));
    }
    return fail(contract::Message(kUnreachableSaid));
  }
  if (error_status(answer->status) || answer->status == 0) return fail(contract::Message(kRefusedSaid));
  const auto json = http::read_json_answer(ByteView(answer->body));
  if (!json) return fail(contract::Message(kNotUnderstoodSaid));
  const Json* token = member(*json, "token");
  if (token == nullptr || !token->is_string() || !token_ok(token->get<std::string>()))
    return fail(contract::Message(kNotUnderstoodSaid));
  return token->get<std::string>();
}

std::optional<bool> fetch_link_state(const http::HttpClient& client, const PoolEndpoint& endpoint,
                                     std::uint8_t network, std::string_view address,
                                     std::string_view token, std::chrono::milliseconds timeout) {
  const auto base = base_url(endpoint);
  if (!base || !path_address_ok(address)) return std::nullopt;
  const auto answer = ask_miner(client, *base, address, std::string(token), timeout);
  if (!answer || !network_is(*answer, network)) return std::nullopt;
  const Json* parents = member(*answer, "parents");
  if (parents == nullptr) return std::nullopt;
  return parents->is_array();
}

std::optional<std::vector<Holding>> read_holdings(const Json& answer, std::uint8_t network) {
  if (!network_is(answer, network)) return std::nullopt;
  const Json* slvb = member(answer, "slvb");
  const Json* parents = member(answer, "parents");
  if (slvb == nullptr || !slvb->is_object() || parents == nullptr) return std::nullopt;
  if (!parents->is_null() && !parents->is_array()) return std::nullopt;
  std::vector<Holding> out;
  Holding own{"SLVB", 0, 0, 0, true};
  if (!read_amounts(*slvb, own)) return std::nullopt;
  out.push_back(std::move(own));
  if (parents->is_null()) return out;
  for (std::size_t i = 0; i < parents->size() && i < kMaxParents; ++i) {
    const Json& item = (*parents)[i];
    const Json* coin = member(item, "coin");
    const Json* set = member(item, "address_set");
    if (coin == nullptr || !coin->is_string() || set == nullptr || !set->is_boolean())
      return std::nullopt;
    Holding h;
    if (!read_amounts(item, h)) return std::nullopt;
    h.address_set = set->get<bool>();
    const std::string name = coin->get<std::string>();
    if (name == "btc") {
      h.coin = "BTC";
    } else if (name == "ltc") {
      h.coin = "LTC";
    } else {
      continue;
    }
    const bool seen = std::any_of(out.begin(), out.end(),
                                  [&](const Holding& o) { return o.coin == h.coin; });
    if (!seen) out.push_back(std::move(h));
  }
  return out;
}

std::optional<std::vector<Holding>> fetch_holdings(const http::HttpClient& client,
                                                   const PoolEndpoint& endpoint,
                                                   std::uint8_t network,
                                                   const std::vector<HoldingQuery>& queries,
                                                   std::chrono::milliseconds timeout) {
  const auto base = base_url(endpoint);
  if (!base) return std::nullopt;
  std::vector<Holding> sum;
  for (std::size_t i = 0; i < queries.size() && i < kMaxHoldingQueries; ++i) {
    const HoldingQuery& q = queries[i];
    if (!path_address_ok(q.address)) continue;
    const auto answer = ask_miner(client, *base, q.address, q.token, timeout);
    if (!answer) return std::nullopt;
    const auto entries = read_holdings(*answer, network);
    if (!entries) return std::nullopt;
    for (const Holding& e : *entries) {
      auto it = std::find_if(sum.begin(), sum.end(),
                             [&](const Holding& s) { return s.coin == e.coin; });
      if (it == sum.end()) {
        sum.push_back(e);
        continue;
      }
      it->maturing = checked::sat_add(it->maturing, e.maturing);
      it->owed = checked::sat_add(it->owed, e.owed);
      it->in_payout = checked::sat_add(it->in_payout, e.in_payout);
      it->address_set = it->address_set || e.address_set;
    }
  }
  return sum;
}

std::vector<PoolCoinHolding> holding_rows(const std::vector<Holding>& holdings) {
  std::vector<PoolCoinHolding> rows;
  for (const Holding& h : holdings) {
    rows.push_back(PoolCoinHolding{h.coin, eight_decimals(h.maturing), eight_decimals(h.owed),
                                   eight_decimals(h.in_payout),
                                   h.maturing != 0 || h.owed != 0 || h.in_payout != 0,
                                   h.address_set});
  }
  return rows;
}

namespace {

// The question as phrases, which the shell words in the user's language.
ApprovalRequest link_question(std::string_view words, const std::optional<std::string>& base_url) {
  ApprovalRequest request;
  request.title_phrase = Phrase("desktop.pool.link.title");
  request.paragraphs = {Phrase("desktop.pool.link.intro"), Phrase("desktop.pool.link.words", {PhraseValue::of_text(std::string(words))}),
                        Phrase(base_url && base_url->starts_with("https://") ? "desktop.pool.link.private" : "desktop.pool.link.unencrypted")};
  request.button_phrase = Phrase("desktop.pool.link.button");
  return request;
}

}  // namespace

ApprovalRequest link_request(std::string_view words, const std::optional<std::string>& base_url) {
  ApprovalRequest request = link_question(words, base_url);
  word_in_english(request);
  return request;
}

}  // namespace solvenby::pool
