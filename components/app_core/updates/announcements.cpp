// The signed announcements: the feed's fetch, the accepting of a newer
// announcement into "updates.json" under the file lock, its view and its
// dismissal.
#include "app_core/updates/announcements.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app_core/updates/update_service.h"
#include "http/http_client.h"

namespace solvenby {
namespace updates {
namespace {

// The view borrows the bytes, so it must not outlive them.
std::string_view text_of(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates
// or values past U+10FFFF).
bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      // The lead byte tells how many continuation bytes follow (n) and gives the top bits of the
      // code point. A stray continuation byte, 0x80 to 0xBF, matches none of these patterns and is
      // refused.
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + n, so a sequence cut off by the end of the text is
    // refused before it is read.
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
      cp = (cp << 6) | (d & 0x3F);
    }
    // The length must be the shortest possible: C0 80 decodes to 0, which fits in one byte, so it
    // is refused.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> announcements_url(Network network, const OutsideServices& services) {
  switch (network) {
    case Network::mainnet:
      return std::nullopt;
    case Network::testnet:
      if (services.update_host.empty()) return std::nullopt;
      return services.update_host + std::string(kAnnouncementsPath);
    case Network::regtest: {
      // getenv needs a terminated string, which a string_view does not promise, hence the
      // std::string.
      const char* v = std::getenv(std::string(kAnnouncementsUrlVariable).c_str());
      if (v == nullptr || *v == '\0') return std::nullopt;
      return std::string(v);
    }
  }
  return std::nullopt;
}

std::optional<Hash256> announcement_key(Network network, const OutsideServices& services) {
  switch (network) {
    case Network::mainnet:
      return std::nullopt;
    case Network::testnet:
      return hashes::parse_hash_hex(services.testnet_announcement_key);
    case Network::regtest:
      return hashes::parse_hash_hex(services.regtest_announcement_key);
  }
  return std::nullopt;
}

bool feed_address_allowed(Network network, std::string_view url) {
  if (url.starts_with("https://")) return true;
  if (network != Network::regtest) return false;
  constexpr std::string_view kLoopback = "http://127.0.0.1";
  if (!url.starts_with(kLoopback)) return false;
  std::string_view rest = url.substr(kLoopback.size());
  if (rest.starts_with(":")) {
    rest.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    // A colon needs one to five digits after it. With ":80x/" the digits pass, but "x/" is left
    // and is refused below.
    if (digits == 0 || digits > 5) return false;
    rest.remove_prefix(digits);
  }
  return rest.empty() || rest.front() == '/';
}

Result<Bytes, std::string> http_get(const http::HttpClient& client, std::string_view url,
                                    std::size_t limit, bool plain_local_http) {
  http::RequestOptions options;
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kFeedTimeout);
  options.max_body = limit;
  // Plain HTTP stays off unless the caller asks for it, and then it is limited to the local host.
  options.plain_http = plain_local_http ? http::PlainHttp::local_host : http::PlainHttp::never;
  auto answer = client.get(url, options);
  if (!answer) {
    switch (answer.error().kind) {
      case http::HttpError::Kind::too_large:
        return fail(std::string("the file is too big"));
      case http::HttpError::Kind::cut_off:
        return fail(std::string("the download was cut off"));
      default:
        return fail(std::string("the server couldn't be reached"));
    }
  }
  // Only 2xx counts as an answer, so a redirect reaches the caller as a failure with its status
  // and its body is not used.
  if (answer->status < 200 || answer->status > 299)
    return fail(fmt::format("the server answered {}", answer->status));
  return std::move(answer->body);
}

std::string_view level_name(AnnouncementLevel level) {
  switch (level) {
    case AnnouncementLevel::info:
      return "info";
    case AnnouncementLevel::important:
      return "important";
    case AnnouncementLevel::critical:
      return "critical";
  }
  return "info";
}

}  // namespace updates

// False without an error means that there was nothing to fetch or that store_announcements did not
// take the body; refused addresses and failed downloads are errors. The feed and the key are
// looked up before the request, since an announcement could not be checked without the key.
MessageOr<bool> app::Updates::refresh_announcements() {
  const Network net = context_.params().network;
  const auto url = updates::announcements_url(net, context_.services());
  if (!url || !updates::announcement_key(net, context_.services())) return false;
  if (!updates::feed_address_allowed(net, *url)) return fail(contract::Message(updates::kNotHttpsSaid));
  const bool plain = !url->starts_with("https://");
  const Bytes body = SOLVENBY_TRY(
      updates::http_get(context_.http_client(), *url, updates::kMaxAnnouncementBytes, plain));
  return store_announcements(body, context_.wall_clock().unix_seconds());
}

// True means that the announcement is now held, whether it was just taken or was there already.
bool app::Updates::store_announcements(ByteView bytes, std::uint64_t now) {
  const Network net = context_.params().network;
  const auto key = updates::announcement_key(net, context_.services());
  if (!key) return false;
  const std::string_view text = updates::text_of(bytes);
  // The signature is checked before the lock is taken, so other users of the update state do not
  // wait for it.
  const auto verified = announcement::verify(text, *key, net, now);
  if (!verified) {
    fmt::print(stderr, "announcement dropped: {}\n", verified.error().message());
    return false;
  }
  MutexLock lock(update_file_mu_);
  // This must come before the id test, which would refuse the held announcement for its equal id.
  // Nothing is saved, as nothing changed.
  if (update_file_.announcement && *update_file_.announcement == text) return true;
  // The id must rise, while the issue time may stay equal but not go back. With id 10 issued at
  // 1000 held, id 11 at 1000 is taken; id 11 at 999 and a different text under id 10 are not.
  if (update_file_.highest_id >= verified->id || verified->issued < update_file_.highest_issued) {
    fmt::print(stderr, "announcement dropped: id {} is not newer than the one already seen (id {})\n",
               verified->id, update_file_.highest_id);
    return false;
  }
  // The text is kept in a JSON file, which must be UTF-8. The test runs before the fields change,
  // so a refusal leaves the state as it was.
  if (!updates::is_utf8(text)) return false;
  update_file_.announcement = std::string(text);
  update_file_.highest_id = verified->id;
  update_file_.highest_issued = verified->issued;
  // A failed save is only printed: the announcement is held in memory and the result is still
  // true.
  if (auto saved = updates::save_state(updates_path_, update_file_); !saved)
    fmt::print(stderr, "could not save the announcement state: {}\n", saved.error().english());
  return true;
}

// Gives a list of at most one entry. The held text is verified again on each call with the given
// `now`, so expiry takes effect without anything being removed from the state.
std::vector<AnnouncementView> app::Updates::announcements_view(std::uint64_t now) const {
  const Network net = context_.params().network;
  const auto key = updates::announcement_key(net, context_.services());
  if (!key) return {};
  std::optional<std::string> held;
  std::set<std::uint64_t> dismissed;
  {
    // The state is copied under the lock and the rest works on the copies, which keeps the
    // verification outside it.
    MutexLock lock(update_file_mu_);
    held = update_file_.announcement;
    dismissed = update_file_.dismissed;
  }
  if (!held) return {};
  const auto a = announcement::verify(*held, *key, net, now);
  if (!a) return {};
  // Shown only to versions older than its minimum.
  if (a->min_version && !updates::is_newer_version(updates::kRunningVersion, *a->min_version))
    return {};
  if (dismissed.contains(a->id)) return {};
  AnnouncementView v;
  v.id = a->id;
  v.level = std::string(updates::level_name(a->level));
  v.text = a->text;
  v.issued = a->issued;
  v.expires = a->expires;
  v.dismissable = a->level == AnnouncementLevel::info;
  v.can_update_now = update_config_.on;
  return {v};
}

std::vector<AnnouncementView> app::Updates::announcements() const {
  return announcements_view(context_.wall_clock().unix_seconds());
}

MessageOr<void> app::Updates::dismiss_announcement(std::uint64_t id) {
  // Only an announcement now on show can be dismissed; for another id the call succeeds and writes
  // nothing. announcements() takes update_file_mu_ itself, so the lock below must come after it.
  const auto shown = announcements();
  const auto it = std::find_if(shown.begin(), shown.end(),
                               [id](const AnnouncementView& v) { return v.id == id; });
  if (it == shown.end()) return {};
  if (!it->dismissable) return fail(contract::Message(updates::kNotDismissableSaid));
  MutexLock lock(update_file_mu_);
  update_file_.dismissed.insert(id);
  // The set is ordered, so the smallest ids go first. They need not be remembered:
  // store_announcements takes only ids above highest_id, so an older announcement is not taken
  // again.
  while (update_file_.dismissed.size() > updates::kMaxDismissed)
    update_file_.dismissed.erase(update_file_.dismissed.begin());
  return updates::save_state(updates_path_, update_file_);
}

}  // namespace solvenby
