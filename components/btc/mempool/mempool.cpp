/*
 * Turns untrusted replies from mempool servers into transactions, ids and spend states, and looks
 * through spends for swap secrets. The JSON parsers build on each other: parse_json_body limits
 * size and depth, parse_rpc_reply unwraps the RPC envelope, and the RPC parsers then check the
 * exact shape they need. Raw transactions from either route end in hex_to_transaction. Malformed
 * input comes back as an error value, and match_watches uses the kind of error to decide whether
 * to go on asking a source.
 */
#include "btc/mempool/mempool.h"

#include <algorithm>

#include "common/utf8.h"

namespace solvenby::btc::mempool {

namespace {

using Kind = MempoolSourceError::Kind;

MempoolSourceError bad() {
  return MempoolSourceError::of(Kind::BadReply);
}

// Whether containers nest deeper than the limit, counted outside strings.
bool too_deep(ByteView body) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (std::uint8_t c : body) {
    if (in_string) {
      // An escaped quote must not end the string. In "a\"[" the bracket is still text and is not
      // counted.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::optional<Hash256> txid_of(const nlohmann::json& v) {
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  // Checked before decoding, so an id of any other length is refused outright.
  if (s.size() != 64) return std::nullopt;
  return parse_display_hex(s);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::optional<Secret> spend_reveals_secret(const MempoolWatch& watch, const OutPoint& outpoint,
                                           const Transaction& spend) {
  return watch.htlc.find_secret_spending(spend.inputs, outpoint);
}

// Asks the sources in turn about each watch that is still unresolved. Results carry the index into
// watches, so callers must keep that order to map them back.
MempoolWatchReport match_watches(const std::vector<std::shared_ptr<MempoolSource>>& sources,
                                 const std::vector<MempoolWatch>& watches) {
  MempoolWatchReport report;
  report.sources = sources.size();
  std::vector<bool> resolved(watches.size(), false);
  for (const std::shared_ptr<MempoolSource>& source : sources) {
    // An empty pointer still counts in report.sources but never in report.answered.
    if (!source) continue;
    bool complete = true;
    bool unreachable = false;
    for (std::size_t i = 0; i < watches.size() && !unreachable; ++i) {
      if (resolved[i]) continue;
      Result<std::optional<Transaction>, MempoolSourceError> r =
          source->spending_of(watches[i].outpoint);
      if (!r) {
        // An unreachable source ends the loop over the watches, so the rest are not tried against
        // it. Any other error only marks the source incomplete, and its remaining watches are
        // still asked.
        if (r.error().kind == Kind::Unreachable)
          unreachable = true;
        else
          complete = false;
        continue;
      }
      if (!*r) continue;
      // A spend without the secret, such as a refund, leaves the watch unresolved, so the next
      // source is asked about it too.
      if (std::optional<Secret> s = spend_reveals_secret(watches[i], watches[i].outpoint, **r)) {
        report.found.emplace_back(i, std::move(*s));
        resolved[i] = true;
      }
    }
    // Counts sources that gave no error for any watch put to them. A source reached after all
    // watches are resolved is asked nothing and counts as well.
    if (complete && !unreachable) ++report.answered;
  }
  return report;
}

std::size_t count_reachable(const std::vector<std::shared_ptr<MempoolSource>>& sources) {
  std::size_t n = 0;
  for (const std::shared_ptr<MempoolSource>& s : sources)
    if (s && s->probe()) ++n;
  return n;
}

Result<nlohmann::json, MempoolSourceError> parse_json_body(ByteView body) {
  if (body.size() > kMaxBody) return fail(MempoolSourceError::of(Kind::TooLarge));
  // Has to run before the parser, so that deeply nested input is turned away before a value tree
  // is built from it.
  if (too_deep(body)) return fail(bad());
  // The last argument turns exceptions off. A syntax error yields a discarded value instead, which
  // the next line checks.
  nlohmann::json v = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (v.is_discarded()) return fail(bad());
  return v;
}

Result<nlohmann::json, MempoolSourceError> parse_rpc_reply(ByteView body) {
  nlohmann::json v = SOLVENBY_TRY(parse_json_body(body));
  if (!v.is_object()) return fail(bad());
  // A reply may carry "error": null next to its result, and that counts as success.
  if (auto e = v.find("error"); e != v.end() && !e->is_null()) {
    if (e->is_object()) {
      auto code = e->find("code");
      // -32601 is the JSON-RPC code for an unknown method. It gets its own kind so that callers
      // can tell a server lacking the method from a broken reply.
      if (code != e->end() && code->is_number_integer() && code->get<std::int64_t>() == -32601)
        return fail(MempoolSourceError::of(Kind::MethodMissing));
    }
    return fail(bad());
  }
  auto result = v.find("result");
  // Only a missing result fails here. A null result is passed on, and the type checks of the
  // parsers below refuse it.
  if (result == v.end()) return fail(bad());
  return std::move(*result);
}

Result<Transaction, MempoolSourceError> parse_rpc_raw_tx(ByteView body) {
  const nlohmann::json r = SOLVENBY_TRY(parse_rpc_reply(body));
  if (!r.is_string()) return fail(bad());
  return hex_to_transaction(r.get_ref<const std::string&>());
}

Result<std::vector<Hash256>, MempoolSourceError> parse_rpc_txid_list(ByteView body) {
  const nlohmann::json r = SOLVENBY_TRY(parse_rpc_reply(body));
  if (!r.is_array()) return fail(bad());
  std::vector<Hash256> out;
  // A longer list is cut to the limit, not refused, and ids past the cut are not even validated.
  // Within it, one bad id fails the whole reply.
  const std::size_t n = std::min(r.size(), kMaxTxids);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<Hash256> id = txid_of(r[i]);
    if (!id) return fail(bad());
    out.push_back(*id);
  }
  return out;
}

Result<std::optional<Hash256>, MempoolSourceError> parse_spending_txid(ByteView body) {
  const nlohmann::json r = SOLVENBY_TRY(parse_rpc_reply(body));
  // Exactly one entry is accepted, which belongs to a question about a single outpoint.
  if (!r.is_array() || r.size() != 1) return fail(bad());
  const nlohmann::json& entry = r[0];
  if (!entry.is_object()) return fail(bad());
  auto id = entry.find("spendingtxid");
  // A missing id means that no spend is known, which is a successful but empty answer. An id that
  // is present but malformed is an error.
  if (id == entry.end()) return std::optional<Hash256>{};
  std::optional<Hash256> txid = txid_of(*id);
  if (!txid) return fail(bad());
  return txid;
}

Result<std::optional<Hash256>, MempoolSourceError> parse_outspend(ByteView body) {
  const nlohmann::json v = SOLVENBY_TRY(parse_json_body(body));
  if (!v.is_object()) return fail(bad());
  auto spent = v.find("spent");
  // The flag must be a real boolean. A missing flag or a string is an error, so it can't pass for
  // "not spent".
  if (spent == v.end() || !spent->is_boolean()) return fail(bad());
  if (!spent->get<bool>()) return std::optional<Hash256>{};
  auto id = v.find("txid");
  if (id == v.end()) return fail(bad());
  std::optional<Hash256> txid = txid_of(*id);
  if (!txid) return fail(bad());
  return txid;
}

Result<Transaction, MempoolSourceError> parse_raw_tx_body(ByteView body) {
  if (body.size() > kMaxBody) return fail(MempoolSourceError::of(Kind::TooLarge));
  const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (!utf8::is_valid(text)) return fail(bad());
  return hex_to_transaction(text);
}

Result<Transaction, MempoolSourceError> hex_to_transaction(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  // Measured after trimming, so a trailing newline doesn't count towards the limit, and before the
  // buffer is allocated.
  if (text.size() > kMaxTxHex) return fail(MempoolSourceError::of(Kind::TooLarge));
  if (text.size() % 2 != 0) return fail(bad());
  Bytes raw(text.size() / 2);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return fail(bad());
    // Each pair of digits makes one byte: "f3" gives 15 << 4 | 3 = 243. White space between digits
    // has no hex value and is refused above.
    raw[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  Decoded<Transaction> tx = Transaction::decode(raw);
  if (!tx) return fail(bad());
  return std::move(*tx);
}

std::string host_label(std::string_view url) {
  if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos)
    url.remove_prefix(scheme + 3);
  // The path is cut off before the search for '@', so an '@' in a path or query is not taken for
  // the end of the credentials. user@node:8332/api becomes node:8332, with the port kept.
  if (const std::size_t cut = url.find_first_of("/?#"); cut != std::string_view::npos)
    url = url.substr(0, cut);
  if (const std::size_t at = url.find('@'); at != std::string_view::npos)
    url.remove_prefix(at + 1);
  return std::string(url);
}

}  // namespace solvenby::btc::mempool
