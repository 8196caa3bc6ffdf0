/*
 * Looks up, through an explorer's web API or the user's own node, which transaction spends a given
 * output, and asks the node whether it would accept a transaction. node_rpc_clients builds the
 * list of sources from the environment variables and the built-in explorers. Both source classes
 * send their requests with the same limits and pass the outcome through http_response_text, which
 * sorts transport and status failures from bodies worth parsing. In spending_of an empty optional
 * means that no spender was found, while a failure to find out is an error.
 */
#include "app_core/coins/btc_ltc/mempool_sources.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "btc/primitives/transaction.h"
#include "common/base64.h"
#include "common/hex.h"
#include "common/local_host.h"
#include "common/unicode_props.h"
#include "common/utf8.h"
#include "contract/json_writer.h"

namespace solvenby::app {

namespace {

using btc::MempoolSourceError;
using Kind = btc::MempoolSourceError::Kind;

MempoolSourceError err(Kind k, std::uint16_t status = 0) { return MempoolSourceError::of(k, status); }

// Plain http is allowed to this computer alone, so a request to another host needs https.
http::RequestOptions request_options() {
  http::RequestOptions o;
  o.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kMempoolRequestLimit);
  o.max_body = btc::mempool::kMaxBody;
  o.plain_http = http::PlainHttp::local_host;
  return o;
}

// Compares the media type without its parameters, outer blanks or letter case, so
// "Application/JSON; charset=utf-8" counts as JSON.
bool is_json_type(std::string_view content_type) {
  std::string_view media = content_type.substr(0, content_type.find(';'));
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.remove_suffix(1);
  while (!media.empty() && (media.front() == ' ' || media.front() == '\t')) media.remove_prefix(1);
  constexpr std::string_view kJson = "application/json";
  if (media.size() != kJson.size()) return false;
  for (std::size_t i = 0; i < media.size(); ++i) {
    char c = media[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kJson[i]) return false;
  }
  return true;
}

// A trimmed unsigned 32-bit decimal, one leading "+" allowed.
bool is_tip_height(ByteView body) {
  const std::string_view raw(reinterpret_cast<const char*>(body.data()), body.size());
  if (!utf8::is_valid(raw)) return false;
  std::string_view text = unicode::trim_white_space(raw);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value can't overflow however long the text is:
    // 4294967295 passes and 4294967296 does not.
    if (value > 0xffff'ffffull) return false;
  }
  return true;
}

std::string trimmed(std::string_view text) { return std::string(unicode::trim_white_space(text)); }

struct Explorer {
  TwinCoin coin;
  Network network;
  std::string_view base;
};

// The built-in public explorers (the paths are the services' own).
constexpr Explorer kExplorers[] = {
    {TwinCoin::bitcoin, Network::mainnet, "https://mempool.space/api"},
    {TwinCoin::bitcoin, Network::mainnet, "https://blockstream.info/api"},
    {TwinCoin::bitcoin, Network::testnet, "https://mempool.space/signet/api"},
    {TwinCoin::bitcoin, Network::testnet, "https://mempool.emzy.de/signet/api"},
    {TwinCoin::litecoin, Network::mainnet, "https://litecoinspace.org/api"},
    {TwinCoin::litecoin, Network::testnet, "https://litecoinspace.org/testnet/api"},
};

}  // namespace

Result<Bytes, MempoolSourceError> http_response_text(
    const Result<http::HttpResponse, http::HttpError>& outcome) {
  if (!outcome) {
    if (outcome.error().kind == http::HttpError::Kind::too_large) return fail(err(Kind::TooLarge));
    return fail(err(Kind::Unreachable));
  }
  const auto& r = *outcome;
  if (r.status >= 400) {
    // A Bitcoin Core node reports RPC errors with status 500, or 404 for an unknown method, and
    // puts the details in a JSON body. Those bodies have to reach the parser, since spending_of
    // falls back to a search when the method is missing. Other statuses from 400 up end here,
    // capped to fit 16 bits.
    const bool rpc_error = (r.status == 404 && is_json_type(r.content_type)) || r.status == 500;
    if (!rpc_error)
      return fail(err(Kind::HttpStatus, static_cast<std::uint16_t>(r.status > 0xffff ? 0xffff : r.status)));
  }
  if (r.body.size() > btc::mempool::kMaxBody) return fail(err(Kind::TooLarge));
  return r.body;
}

// ---- HttpMempoolSource ----

HttpMempoolSource::HttpMempoolSource(std::string_view base,
                                     std::shared_ptr<const http::HttpClient> http)
    : http_(std::move(http)) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // Stored without trailing slashes because the paths added to it start with one.
  base_ = std::string(base);
}

std::string HttpMempoolSource::name() const { return btc::mempool::host_label(base_); }

Result<Bytes, MempoolSourceError> HttpMempoolSource::get(const std::string& url) const {
  return http_response_text(http_->get(url, request_options()));
}

Result<void, MempoolSourceError> HttpMempoolSource::probe() {
  const Bytes body = SOLVENBY_TRY(get(base_ + "/blocks/tip/height"));
  // A reply that is not a number, such as an HTML page sent with status 200, doesn't pass as an
  // explorer's.
  if (!is_tip_height(body)) return fail(err(Kind::BadReply));
  return {};
}

Result<std::optional<btc::Transaction>, MempoolSourceError> HttpMempoolSource::spending_of(
    const btc::OutPoint& outpoint) {
  // Takes two requests: the first names the spending transaction, if there is one, and the second
  // fetches it as hex.
  const Bytes outspend = SOLVENBY_TRY(get(base_ + "/tx/" + btc::display_hex(outpoint.txid) +
                                          "/outspend/" + std::to_string(outpoint.vout)));
  const std::optional<Hash256> spender = SOLVENBY_TRY(btc::mempool::parse_outspend(outspend));
  if (!spender) return std::optional<btc::Transaction>{};
  const Bytes hex = SOLVENBY_TRY(get(base_ + "/tx/" + btc::display_hex(*spender) + "/hex"));
  btc::Transaction tx = SOLVENBY_TRY(btc::mempool::parse_raw_tx_body(hex));
  return std::optional<btc::Transaction>(std::move(tx));
}

// ---- NodeRpcSource ----

NodeRpcSource::NodeRpcSource(std::string endpoint, std::optional<Secret> credentials,
                             std::shared_ptr<const http::HttpClient> http, const Clock& clock)
    : endpoint_(std::move(endpoint)),
      credentials_(std::move(credentials)),
      http_(std::move(http)),
      clock_(&clock) {}

std::string NodeRpcSource::name() const {
  return "your own node (" + btc::mempool::host_label(endpoint_) + ")";
}

Result<Bytes, MempoolSourceError> NodeRpcSource::call(std::string_view method,
                                                      std::string_view params_json) const {
  std::string body = "{\"id\":\"solvenby\",\"jsonrpc\":\"1.0\",\"method\":";
  // The method goes in as an escaped JSON string, while params_json is pasted as it stands and has
  // to be a complete JSON array.
  json::append_string(body, method);
  body += ",\"params\":";
  body += params_json;
  body += "}";
  auto options = request_options();
  if (credentials_) {
    std::string encoded = base64::encode(credentials_->view());
    std::string value = "Basic " + encoded;
    // Base64 is no encryption, so this copy of the credentials is wiped once the header value
    // holds its own.
    wipe_text(encoded);
    options.headers.emplace_back("Authorization", std::move(value));
  }
  auto outcome = http_->post(endpoint_, as_bytes(body), "application/json", options);
  // The header's copy of the credentials goes with the options.
  for (auto& [name, value] : options.headers) wipe_text(value);
  return http_response_text(outcome);
}

Result<void, MempoolSourceError> NodeRpcSource::probe() {
  const Bytes body = SOLVENBY_TRY(call("getblockcount", "[]"));
  // The height itself is not used; a reply that parses without an error shows that the node
  // answers and accepts the request.
  SOLVENBY_TRY(btc::mempool::parse_rpc_reply(body));
  return {};
}

Result<btc::Transaction, MempoolSourceError> NodeRpcSource::getrawtransaction(
    const Hash256& txid) const {
  std::string params = "[";
  json::append_string(params, btc::display_hex(txid));
  params += "]";
  const Bytes body = SOLVENBY_TRY(call("getrawtransaction", params));
  return btc::mempool::parse_rpc_raw_tx(body);
}

Result<std::optional<btc::Transaction>, MempoolSourceError> NodeRpcSource::spending_of(
    const btc::OutPoint& outpoint) {
  // The outer brackets are the positional parameters and the inner ones the method's list of
  // outputs, here a list of one.
  const std::string params = "[[{\"txid\":\"" + btc::display_hex(outpoint.txid) +
                             "\",\"vout\":" + std::to_string(outpoint.vout) + "}]]";
  const Bytes body = SOLVENBY_TRY(call("gettxspendingprevout", params));
  auto spender = btc::mempool::parse_spending_txid(body);
  if (!spender) {
    // A node without gettxspendingprevout is still asked through the slower search; other errors
    // are passed on.
    if (spender.error().kind == Kind::MethodMissing) return search_mempool(outpoint);
    return fail(spender.error());
  }
  if (!*spender) return std::optional<btc::Transaction>{};
  btc::Transaction tx = SOLVENBY_TRY(getrawtransaction(**spender));
  return std::optional<btc::Transaction>(std::move(tx));
}

Result<std::optional<std::string>, MempoolSourceError> NodeRpcSource::refusal_of(
    const btc::Transaction& tx) {
  const std::string params = "[[\"" + hex::encode(tx.serialize()) + "\"]]";
  const Bytes body = SOLVENBY_TRY(call("testmempoolaccept", params));
  const nlohmann::json result = SOLVENBY_TRY(btc::mempool::parse_rpc_reply(body));
  if (!result.is_array() || result.size() != 1 || !result[0].is_object())
    return fail(err(Kind::BadReply));
  const nlohmann::json& one = result[0];
  const auto allowed = one.find("allowed");
  if (allowed == one.end() || !allowed->is_boolean()) return fail(err(Kind::BadReply));
  // An empty optional means the node would accept the transaction; a text is the reason for
  // refusing it.
  if (allowed->get<bool>()) return std::optional<std::string>{};
  std::string reason = "refused";
  if (const auto r = one.find("reject-reason"); r != one.end() && r->is_string()) {
    std::string text = r->get<std::string>();
    // The reason comes from outside, so one that is empty, longer than 200 characters or not
    // printable ASCII is replaced by "refused". Bytes from 0x80 up fail the test whether char is
    // signed or not.
    const bool printable =
        std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    if (printable && !text.empty() && text.size() <= 200) reason = std::move(text);
  }
  return std::optional<std::string>(std::move(reason));
}

Result<std::optional<btc::Transaction>, MempoolSourceError> NodeRpcSource::search_mempool(
    const btc::OutPoint& outpoint) const {
  const Bytes listing = SOLVENBY_TRY(call("getrawmempool", "[]"));
  const std::vector<Hash256> ids = SOLVENBY_TRY(btc::mempool::parse_rpc_txid_list(listing));
  const auto start = clock_->now();
  for (const auto& id : ids) {
    // Running out of time is an error and not an empty answer, because the ids left over could
    // include the spender. The check comes before each request, so the last one may run past the
    // limit.
    if (clock_->now() - start > kMempoolSearchLimit) return fail(err(Kind::Unreachable));
    auto tx = getrawtransaction(id);
    // A transaction can leave the mempool after the listing, so one id that can't be fetched
    // doesn't end the search.
    if (!tx) continue;
    for (const auto& in : tx->inputs)
      if (in.prevout == outpoint) return std::optional<btc::Transaction>(std::move(*tx));
  }
  return std::optional<btc::Transaction>{};
}

// ---- The lists ----

std::optional<NodeUrl> parse_node_url(std::string_view text) {
  const std::size_t sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = text.substr(0, sep);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::string_view rest = text.substr(sep + 3);
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
  NodeUrl url;
  // The last @ before the path ends the credentials, so a password may itself contain one:
  // "u:p@x@localhost" splits into "u:p@x" and "localhost".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.credentials = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  url.endpoint = std::string(scheme) + "://" + std::string(authority);
  if (!path.empty()) url.endpoint += "/" + std::string(path);
  // The check runs on the endpoint without its credentials; a URL that fails it has them wiped
  // before it is dropped.
  if (!is_own_node_url(url.endpoint)) {
    if (url.credentials) wipe_text(*url.credentials);
    return std::nullopt;
  }
  return url;
}

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string text(value);
  if (!utf8::is_valid(text)) return std::nullopt;
  return text;
}

std::vector<std::shared_ptr<btc::MempoolSource>> node_rpc_clients(TwinCoin coin, Network network,
                                                                  const MempoolSourceEnv& env) {
  const CoinProfile& p = profile_of(coin);
  std::vector<std::shared_ptr<btc::MempoolSource>> list;
  const auto mempool = env.getenv(std::string(p.mempool_variable).c_str());
  const std::string explorer = mempool ? trimmed(*mempool) : std::string();
  // A value set by the user takes the place of the built-in explorers even when it is refused, and
  // then the list holds no explorer. A value of blanks counts as unset.
  if (!explorer.empty()) {
    if (is_own_node_url(explorer)) {
      list.push_back(std::make_shared<HttpMempoolSource>(explorer, env.http));
    } else if (env.log) {
      env.log(std::string(p.mempool_variable) +
              " is not used: it must be an https address, or an http address on this computer.");
    }
  } else {
    for (const auto& e : kExplorers)
      if (e.coin == coin && e.network == network)
        list.push_back(std::make_shared<HttpMempoolSource>(e.base, env.http));
  }
  // The node is added beside the explorers, at the end of the list. The variable can hold a
  // password, so its text is wiped after use. A URL that doesn't parse adds no source and is not
  // logged.
  if (auto rpc = env.getenv(std::string(p.rpc_variable).c_str())) {
    std::string text = trimmed(*rpc);
    wipe_text(*rpc);
    if (auto url = parse_node_url(text)) {
      std::optional<Secret> credentials;
      if (url->credentials) {
        credentials = Secret::from_text(*url->credentials);
        wipe_text(*url->credentials);
      }
      list.push_back(std::make_shared<NodeRpcSource>(std::move(url->endpoint), std::move(credentials),
                                                     env.http, *env.clock));
    }
    wipe_text(text);
  }
  return list;
}

}  // namespace solvenby::app
