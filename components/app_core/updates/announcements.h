// The signed announcements' feed: where each network's feed is, which
// addresses may be fetched, and the one GET of the feed with its byte cap.
// The accepting, viewing and dismissing are app::Updates operations
// (update_service.h) over "updates.json" (updates.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/json_writer.h"
#include "app_core/context/outside_services.h"
#include "common/bytes.h"
#include "common/hash256.h"
#include "common/result.h"
#include "consensus/base/network_params.h"
#include "contract/message.h"
#include "wallet_core/records/announcement.h"

namespace solvenby {
namespace http {
class HttpClient;
}

namespace updates {

inline constexpr std::string_view kAnnouncementsPath = "/testnet/announcements.json";
inline constexpr std::string_view kAnnouncementsUrlVariable = "SOLVENBY_ANNOUNCEMENTS_URL";
inline constexpr std::size_t kMaxAnnouncementBytes = 4'096;
inline constexpr std::chrono::seconds kFeedTimeout{30};
inline constexpr contract::FixedMessage kNotHttpsSaid{"refusals.announcementNotHttps"};
inline constexpr contract::FixedMessage kNotDismissableSaid{"refusals.announcementNotDismissable"};

// The feed of the network: none on the main network; the update host's
// fixed path on the test network; SOLVENBY_ANNOUNCEMENTS_URL (read now,
// when set and not empty) on the regression-test network.
std::optional<std::string> announcements_url(Network network, const OutsideServices& services);

// The announcement key of the network, decoded from its 64 hexadecimal
// digits; none on the main network or when the text is not a key.
std::optional<Hash256> announcement_key(Network network, const OutsideServices& services);

// Whether the feed address may be fetched: any "https://" address, and on
// the regression-test network a plain "http://" one whose host is exactly
// 127.0.0.1 (no user part; an optional port, then "/" or the end).
bool feed_address_allowed(Network network, std::string_view url);

// One GET within 30 seconds, at most `limit` bytes of body. The failures'
// texts: "the server couldn't be reached", "the server answered {status}",
// "the download was cut off", "the file is too big".
Result<Bytes, std::string> http_get(const http::HttpClient& client, std::string_view url,
                                    std::size_t limit, bool plain_local_http = false);

// The level's name shown to the front-end.
std::string_view level_name(AnnouncementLevel level);

}  // namespace updates

// The announcement the front-end shows.
struct AnnouncementView {
  std::uint64_t id = 0;
  std::string level;
  std::string text;
  std::uint64_t issued = 0;
  std::uint64_t expires = 0;
  bool dismissable = false;
  bool can_update_now = false;
  bool operator==(const AnnouncementView&) const = default;
  void serialize(json::Writer& w) const;
};

}  // namespace solvenby
