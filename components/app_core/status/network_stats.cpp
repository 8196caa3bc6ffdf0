/*
 * Turns one HTTPS answer into a NetworkStatsDay, or into nothing. Status::network_stats() hands
 * the context's network, HTTP client and base to fetch(), which gives the body of a 2xx answer to
 * parse(). There the raw bytes pass a nesting scan before the JSON parser runs, and each required
 * member is checked before it is copied. The day is built in a local and returned at the very end,
 * so a rule broken late still leaves the caller with nothing. No state is kept between calls.
 */
#include "app_core/status/network_stats.h"
#include "app_core/status/status.h"

#include <nlohmann/json.hpp>

#include "http/http_client.h"

namespace solvenby::netstats {

namespace {

using Json = nlohmann::json;

// Deeper nesting than any answer of the rules has is refused before the
// parser sees it.
constexpr std::size_t kMaxNesting = 16;

// Counts open brackets outside strings in one pass, without recursion. It doesn't check that
// brackets pair up or that strings end; the parser does that. Sixteen open levels pass and the
// seventeenth is refused, while brackets inside a string such as "[[[" add nothing.
bool nesting_within_bound(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // A backslash covers just the one character after it: in \" the quote doesn't end the
      // string, but in \\" it does, because the second backslash used up the escape.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Reached only with depth above zero, so the unsigned count can't wrap; a stray closing
      // bracket is left for the parser to refuse.
      --depth;
    }
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length is tested first, so the fixed positions below can be read. This is a test of shape
// alone: month and day ranges aren't looked at.
bool day_ok(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!is_digit(d[i])) return false;
  return true;
}

bool country_ok(std::string_view code) {
  if (code == "other") return true;
  return code.size() == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z';
}

// The member `key` of `object` when it is a non-negative integer.
std::optional<std::uint64_t> count_at(const Json& object, const char* key) {
  const auto it = object.find(key);
  // The JSON library stores an integer written without a minus sign as unsigned. So -1, 1.0 and
  // "5" are all refused here, as is an integer too large for 64 bits, which it reads as floating
  // point.
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::optional<std::string> text_at(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// `run` is the length of the current digit group and `groups` the number of dots passed. "1.20.3"
// ends with run 1 and groups 2 and is accepted; "1..3" fails at the second dot, "1.2." at the end
// with run 0, and "1234.0.0" at its fourth digit.
bool version_text_ok(std::string_view text) {
  if (text == "other") return true;
  std::size_t groups = 0;
  std::size_t run = 0;
  for (const char c : text) {
    if (is_digit(c)) {
      if (++run > 3) return false;
    } else if (c == '.') {
      if (run == 0) return false;
      ++groups;
      run = 0;
    } else {
      return false;
    }
  }
  return run > 0 && groups == 2;
}

std::optional<NetworkStatsDay> parse(ByteView answer) {
  const std::string_view text(reinterpret_cast<const char*>(answer.data()), answer.size());
  if (!nesting_within_bound(text)) return std::nullopt;
  // With exceptions off, malformed text comes back as a discarded value, which the next line turns
  // into nothing.
  const Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;

  NetworkStatsDay out;
  const std::optional<std::string> day = text_at(doc, "day");
  if (!day || !day_ok(*day)) return std::nullopt;
  out.day = *day;
  const auto nodes = doc.find("nodes");
  const auto countries = doc.find("countries");
  const auto versions = doc.find("versions");
  if (nodes == doc.end() || !nodes->is_object()) return std::nullopt;
  // A list over its cap refuses the whole answer rather than being cut short, and it does so
  // before an item is copied.
  if (countries == doc.end() || !countries->is_array() || countries->size() > kMaxCountries)
    return std::nullopt;
  if (versions == doc.end() || !versions->is_array() || versions->size() > kMaxVersions)
    return std::nullopt;

  for (const Json& item : *countries) {
    if (!item.is_object()) return std::nullopt;
    const std::optional<std::string> code = text_at(item, "code");
    const std::optional<std::uint64_t> count = count_at(item, "count");
    if (!code || !country_ok(*code) || !count) return std::nullopt;
    out.countries.push_back(CountryCount{*code, *count});
  }
  for (const Json& item : *versions) {
    if (!item.is_object()) return std::nullopt;
    const std::optional<std::string> version = text_at(item, "version");
    const std::optional<std::uint64_t> share = count_at(item, "share_bp");
    // The bound is tested on the 64-bit value, so the cast to 32 bits below can't lose anything.
    if (!version || !version_text_ok(*version) || !share || *share > kMaxShareBp)
      return std::nullopt;
    out.versions.push_back(VersionShare{*version, static_cast<std::uint32_t>(*share)});
  }

  // The reply's `nodes` field takes the member "community" alone; it is not a sum of the three
  // counts.
  const std::optional<std::uint64_t> community = count_at(*nodes, "community");
  const std::optional<std::uint64_t> founder = count_at(*nodes, "founder");
  const std::optional<std::uint64_t> seeds = count_at(*nodes, "seeds");
  if (!community || !founder || !seeds) return std::nullopt;
  out.nodes = *community;
  out.founder = *founder;
  out.seeds = *seeds;

  // Unlike the members above, these are optional. A missing or oddly typed "active_wallets" leaves
  // both fields empty, and one bad count inside it leaves just that field empty; the day is still
  // returned.
  if (const auto wallets = doc.find("active_wallets"); wallets != doc.end() && wallets->is_object()) {
    out.active_addresses = count_at(*wallets, "addresses_30d");
    out.unspent_stakes = count_at(*wallets, "unspent_stakes");
  }
  return out;
}

std::optional<NetworkStatsDay> fetch(Network network, const http::HttpClient& client,
                                     std::string_view base, std::chrono::milliseconds timeout) {
  if (network != Network::testnet || base.empty()) return std::nullopt;
  http::RequestOptions options;
  options.timeout = timeout;
  options.max_body = kMaxAnswerBytes;
  options.plain_http = http::PlainHttp::never;
  auto answer = client.get(std::string(base) + std::string(kNetworkPath), options);
  // Any failure, a body past the cap included, and any status outside 2xx
  // (a redirect too) is nothing.
  if (!answer || answer->status < 200 || answer->status >= 300) return std::nullopt;
  return parse(answer->body);
}

}  // namespace solvenby::netstats

namespace solvenby {

// No time-out is passed, so the default kFetchTimeout applies and the calling thread can be held
// for up to ten seconds.
std::optional<netstats::NetworkStatsDay> app::Status::network_stats() const {
  return netstats::fetch(context_.params().network, context_.http_client(), context_.services().stats_base);
}

}  // namespace solvenby
