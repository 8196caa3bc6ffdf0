/*
 * Turns the counts, pause states and clock readings handed in by the sync and its loops into log
 * lines and small decisions. Nothing is kept between calls: the last pause reason, for one, is
 * passed in by the caller and handed back for it to store. A pause state goes through pause_reason
 * first, and pause_note then compares that text with the one kept.
 */
#include "app_core/sync/sync_records.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/checked_math.h"
#include "contract/catalog.h"
#include "contract/message.h"

namespace solvenby::app {

std::vector<std::string> catch_up_lines(std::uint64_t height, std::uint64_t filters_checked,
                                        std::uint64_t blocks_undone) {
  std::vector<std::string> lines;
  if (filters_checked == 0 && blocks_undone == 0) return lines;
  if (blocks_undone > 0)
    lines.push_back(fmt::format("Chain reorganisation: undid {} {}", blocks_undone,
                                blocks_undone == 1 ? "block" : "blocks"));
  lines.push_back(
      fmt::format("Synced to block {}: checked {} block filters", height, filters_checked));
  return lines;
}

std::string peer_connected_line(std::uint64_t id, bool client, bool inbound) {
  // The log line is the log's own; the way the peer came is said in the
  // words of the Node tab's direction column.
  const std::string_view manner = contract::english_of(client    ? "tools.node.clientPeer"
                                                       : inbound ? "tools.node.inboundPeer"
                                                                 : "tools.node.outboundPeer");
  return fmt::format("Peer #{} connected ({})", id, manner);
}

std::string peer_left_line(std::uint64_t id) {
  return fmt::format("Peer #{} disconnected", id);
}

std::string connection_count_line(std::uint64_t count) {
  return contract::Message::of("settings.connection.connectedTo", {contract::count_part(count)}).english();
}

std::optional<std::string> pause_reason(std::uint8_t state) {
  switch (state) {
    case 0:
      return "running on battery";
    case 1:
      return "too hot";
    case 2:
      return "paused by you";
    default:
      return std::nullopt;
  }
}

PauseNote pause_note(const std::optional<std::string>& last,
                     const std::optional<std::string>& current, bool miner_present) {
  if (!current) {
    if (!last) return {};
    // With the miner gone the reason is still cleared but no line is written, so a later pause for
    // the same reason is logged afresh.
    return PauseNote{miner_present ? std::optional<std::string>("Mining resumed") : std::nullopt,
                     std::nullopt};
  }
  if (last == current) return PauseNote{std::nullopt, last};
  return PauseNote{"Mining paused: " + *current, current};
}

bool woke_or_jumped(std::uint64_t wall_before, std::uint64_t wall_now,
                    std::chrono::nanoseconds monotonic_elapsed) {
  const std::uint64_t w = wall_now > wall_before ? wall_now - wall_before : 0;
  // Returning here also keeps w small, so that turning it into nanoseconds below cannot overflow.
  if (w > 300) return true;
  const std::chrono::nanoseconds m = std::max(monotonic_elapsed, std::chrono::nanoseconds(0));
  // With w = 100 and m = 30 s the gap is 70 s, so true; a gap of exactly 60 s gives false.
  return std::chrono::seconds(w) - m > std::chrono::seconds(60);
}

std::uint64_t signing_height(std::uint64_t duty_epoch, std::uint64_t epoch_length,
                             std::uint64_t first_height, std::uint64_t offset) {
  // Epoch 2 of length 100 ends at height 299; first height 280 with offset 30 would give 310, so
  // 299 is returned.
  const std::uint64_t end =
      checked::sat_sub(checked::sat_mul(checked::sat_add(duty_epoch, 1), epoch_length), 1);
  return std::min(end, checked::sat_add(first_height, offset));
}

std::uint64_t signing_offset(std::optional<std::uint64_t> r, std::uint64_t epoch_length) {
  const std::uint64_t half = epoch_length / 2;
  if (half == 0 || !r) return 0;
  // Length 100 and r = 123 give 23: the offset stays below half an epoch.
  return *r % half;
}

bool try_again_due(std::uint64_t last, std::uint64_t now) {
  // A clock set back behind `last` gives false until it reaches last + 10 again.
  return now >= checked::sat_add(last, 10);
}

}  // namespace solvenby::app
