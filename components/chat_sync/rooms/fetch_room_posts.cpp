/*
 * Pulls the channel rooms' posts from a list of relays into a RoomState. Both entry points end in
 * one loop, which asks for the same public refs on each link it opens and passes the link to
 * read_relay. There an item goes from room lookup through verification to apply_post, and counts
 * and error texts gather in one report. The state's cursor and relay number tie one fetch to the
 * next.
 */
#include "chat_sync/rooms/fetch_room_posts.h"

#include <algorithm>
#include <array>

namespace solvenby::chat_sync {

namespace {

std::uint64_t oldest_allowed(Channel channel, std::uint64_t now) {
  // A clock below the age gives 0, where the unsigned subtraction would wrap to a huge bound.
  const std::uint64_t age = channel == Channel::dev ? kDevRoomAgeSecs : kChannelRoomAgeSecs;
  return now > age ? now - age : 0;
}

// One relay's pages into the state, from its cursor on.
void read_relay(rooms::RoomState& state, RelayLink& link, const std::string& address,
                std::span<const MailboxRef> refs, std::uint64_t now, RoomFetchReport& report) {
  const std::uint16_t number = state.relay_number(address);
  const std::uint64_t start = state.cursor(address);
  std::uint64_t after = start;
  std::uint64_t greatest = start;
  std::uint64_t taken = 0;
  bool answered = false;
  for (std::size_t pages = 1;; ++pages) {
    auto page = link.list_page(refs, after);
    if (!page) {
      report.errors.push_back(address + ": " + page.error().text());
      break;
    }
    answered = true;
    std::uint64_t page_top = 0;
    for (const RelayItem& item : page->items) {
      // Rejected items count here too, so a page of nothing but bad items still moves the cursor
      // on.
      page_top = std::max(page_top, item.sequence);
      const auto channel = room::channel_of_room(state.network(), item.relay_id);
      if (!channel) {
        ++report.rejected;
        continue;
      }
      auto post = room::verify_post(item.envelope, state.network(), *channel, now,
                                    oldest_allowed(*channel, now));
      if (!post) {
        ++report.rejected;
        continue;
      }
      if (state.apply_post(*post, number)) {
        ++report.new_posts;
        ++taken;
      }
    }
    greatest = std::max(greatest, page_top);
    // A page that does not pass `after` would be asked for again without end. The taken bound is
    // tested between pages, so a fetch can overshoot it by part of a page.
    if (page->items.empty() || page_top <= after || !page->more || pages >= kRoomFetchPages ||
        taken >= kRoomFetchTakenPerRelay)
      break;
    after = page_top;
  }
  if (answered) ++report.answered;
  // Reached after an error as well: pages applied before it are not read again.
  state.set_cursor(address, greatest);
}

}  // namespace

RoomFetchReport fetch_room_posts(rooms::RoomState& state, const RelayOpener& open,
                                 std::span<const std::string> relays, std::uint64_t now) {
  std::array<MailboxRef, kChannelCount> refs;
  for (std::uint8_t c = 0; c < kChannelCount; ++c)
    refs[c] = room::public_room_ref(state.network(), static_cast<Channel>(c));
  RoomFetchReport report;
  for (const std::string& address : relays) {
    auto link = open(address, false);
    if (!link) {
      report.errors.push_back(address + ": " + link.error().text());
      continue;
    }
    read_relay(state, **link, address, refs, now, report);
  }
  return report;
}

RoomFetchReport fetch_room_posts(rooms::RoomState& state, RelayResolver& resolver,
                                 std::span<const std::string> relays, std::uint64_t now) {
  return fetch_room_posts(state, lookup_opener(state.lookup(), resolver), relays, now);
}

}  // namespace solvenby::chat_sync
