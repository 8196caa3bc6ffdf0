// Reading the swap board from relays kept in memory: relays that are down
// or fail a page, when a relay counts as answered, the page and per-relay
// bounds, the entries counted as refused, and the cursors across reads.
#include "chat_sync/board/fetch_board.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_sync/testing/memory_relay.h"

namespace solvenby::chat_sync::swap_board {
namespace {

using testing::MemoryRelay;
using testing::MemoryRelays;

constexpr std::uint64_t kNow = 1'800'000'000;
const std::string kA = "a.example:1";
const std::string kB = "b.example:2";
const std::string kC = "c.example:3";

Hash256 fill(std::uint8_t b) {
  Hash256 h;
  h.bytes.fill(b);
  return h;
}

// A sound offer giving SLVB for Bitcoin, signed by its own fresh key.
SwapBoardMessage offer(std::uint64_t amount, std::uint64_t time = kNow - 10,
                       Network network = Network::regtest) {
  SwapOffer o;
  o.maker_gives_slvb = true;
  o.coin = SwapCoin::Bitcoin;
  o.slvb_amount = amount;
  o.coin_amount = 5'000;
  o.maker_window = 1'440;
  o.taker_window = 66;
  o.expires = time + 86'400;
  SwapBoardMessage m;
  m.network = network;
  m.time = time;
  m.body = o;
  return m.sign(ed25519::SigningKey::generate());
}

// Filed under board room `room` of `network` (by default room 0 of regtest).
void file(MemoryRelay& relay, const SwapBoardMessage& m, std::uint8_t room = 0,
          Network network = Network::regtest) {
  relay.items.push_back({::solvenby::swap_board::room_id(network, room), relay.next_seq++, m.encode()});
}

void file_offers(MemoryRelay& relay, int count) {
  for (int n = 0; n < count; ++n) file(relay, offer(1'000 + static_cast<std::uint64_t>(n)));
}

struct FetchBoardTest : ::testing::Test {
  MemoryRelays relays;
  BoardState board{Network::regtest, LookupSettings{true, 0}};

  MemoryRelay& relay(const std::string& name, std::uint8_t id) { return *relays.add(name, fill(id)); }
  BoardFetchReport fetch(std::vector<std::string> names, std::uint64_t now = kNow) {
    return fetch_board(board, relays.opener(), names, now);
  }
};

// Makes the relay's `failing`-th list call (counted from 1) fail.
void fail_on_page(MemoryRelay& relay, int failing, std::shared_ptr<int> pages = std::make_shared<int>(0)) {
  relay.on_list = [failing, pages](std::span<const MailboxRef>,
                                   std::uint64_t) -> std::optional<Result<RelayPage, SyncError>> {
    if (++*pages == failing) return fail(SyncError::other("the page broke"));
    return std::nullopt;
  };
}

TEST_F(FetchBoardTest, ARelayDownOrFailingItsFirstPageIsNotAnsweredAndTheOthersAreRead) {
  relay(kA, 1).up = false;
  MemoryRelay& b = relay(kB, 2);
  file_offers(b, 1);
  fail_on_page(b, 1);
  MemoryRelay& c = relay(kC, 3);
  const SwapBoardMessage shared = offer(7);
  file(c, shared);
  file(c, offer(8));
  const BoardFetchReport report = fetch({kA, kB, kC});
  EXPECT_EQ(report.failures, (std::vector<std::string>{kA + ": " + std::string(kNoAnswerText),
                                                       kB + ": the page broke"}));
  EXPECT_EQ(report.answered, 1u);
  EXPECT_EQ(report.applied, 2u);
  EXPECT_EQ(report.refused, 0u);
  EXPECT_EQ(board.cursor(kB), 0u);
  EXPECT_EQ(board.cursor(kC), 2u);
  // Relays are numbered in the order first read; the down one was never.
  EXPECT_EQ(board.entry(shared.id())->relays, (std::set<std::uint16_t>{board.relay_number(kC)}));
  // Every read asks for the three board rooms.
  EXPECT_EQ(c.fetches, std::vector<std::size_t>{3});
}

TEST_F(FetchBoardTest, AFailingSecondPageCountsAsAnsweredAndKeepsTheCursorOfWhatWasRead) {
  MemoryRelay& a = relay(kA, 1);
  a.page_items = 2;
  file_offers(a, 5);
  fail_on_page(a, 2);
  const BoardFetchReport report = fetch({kA});
  EXPECT_EQ(report.answered, 1u);
  EXPECT_EQ(report.applied, 2u);
  EXPECT_EQ(report.failures, std::vector<std::string>{kA + ": the page broke"});
  EXPECT_EQ(board.cursor(kA), 2u);
  // The next read goes on from there.
  const BoardFetchReport again = fetch({kA});
  EXPECT_EQ(again.applied, 3u);
  EXPECT_TRUE(again.failures.empty());
  EXPECT_EQ(board.cursor(kA), 5u);
  EXPECT_EQ(fetch({kA}).applied, 0u);
}

TEST_F(FetchBoardTest, ARelayIsReadAtMostTenPagesARead) {
  MemoryRelay& a = relay(kA, 1);
  a.page_items = 1;
  file_offers(a, 12);
  EXPECT_EQ(fetch({kA}).applied, 10u);
  EXPECT_EQ(a.fetches.size(), 10u);
  EXPECT_EQ(board.cursor(kA), 10u);
  EXPECT_EQ(fetch({kA}).applied, 2u);
  EXPECT_EQ(board.cursor(kA), 12u);
}

TEST_F(FetchBoardTest, ARelayIsReadNoFurtherOnceMoreThan1999OfItsEntriesWereApplied) {
  struct Case {
    std::size_t page_items;
    std::uint64_t first_read;  // entries applied by the first read
    std::size_t pages;         // pages asked for by it
  };
  // 1,999 applied still lets the next page be read; 2,000 does not.
  for (const Case c : {Case{1'999, 2'600, 2}, Case{1'000, 2'000, 2}, Case{500, 2'000, 4}}) {
    SCOPED_TRACE(c.page_items);
    MemoryRelays here;
    BoardState fresh{Network::regtest, LookupSettings{true, 0}};
    MemoryRelay& a = *here.add(kA, fill(1));
    a.page_items = c.page_items;
    file_offers(a, 2'600);
    const std::vector<std::string> names{kA};
    EXPECT_EQ(fetch_board(fresh, here.opener(), names, kNow).applied, c.first_read);
    EXPECT_EQ(a.fetches.size(), c.pages);
    EXPECT_EQ(fetch_board(fresh, here.opener(), names, kNow).applied, 2'600 - c.first_read);
  }
}

TEST_F(FetchBoardTest, EntriesOfNoBoardRoomOrFailingTheCheckAreRefusedAndKnownOnesAreNot) {
  MemoryRelay& a = relay(kA, 1);
  const SwapBoardMessage sound = offer(1);
  SwapBoardMessage forged = offer(2);
  forged.signature[0] ^= 1;
  SwapAccept accept_body;
  accept_body.offer_id = sound.id();
  SwapBoardMessage old_accept;
  old_accept.network = Network::regtest;
  old_accept.time = kNow - 86'401;
  old_accept.body = accept_body;
  old_accept = old_accept.sign(ed25519::SigningKey::generate());
  struct Case {
    const char* what;
    SwapBoardMessage message;
    std::uint8_t room;
    Network network;
    bool refused;
  };
  const Case cases[] = {
      {"the same offer again", sound, 0, Network::regtest, false},
      {"filed in another network's room", offer(3), 0, Network::testnet, true},
      {"filed in the accepts' room", offer(4), 1, Network::regtest, true},
      {"a bad signature", forged, 0, Network::regtest, true},
      {"of another network", offer(5, kNow - 10, Network::testnet), 0, Network::regtest, true},
      {"from the future", offer(6, kNow + 3'601), 0, Network::regtest, true},
      {"an accept past its room's age", old_accept, 1, Network::regtest, true},
  };
  // A relay that hands out whatever it holds, whatever was asked for.
  a.on_list = [&a](std::span<const MailboxRef>,
                   std::uint64_t after) -> std::optional<Result<RelayPage, SyncError>> {
    RelayPage page;
    for (const MemoryRelay::Item& i : a.items)
      if (i.seq > after) page.items.push_back({i.id, i.seq, 0, i.envelope});
    return page;
  };
  file(a, sound);
  EXPECT_EQ(fetch({kA}).applied, 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    file(a, c.message, c.room, c.network);
    const BoardFetchReport report = fetch({kA});
    EXPECT_EQ(report.applied, 0u);
    EXPECT_EQ(report.refused, c.refused ? 1u : 0u);
    EXPECT_EQ(board.cursor(kA), a.next_seq - 1);
  }
  EXPECT_EQ(board.offer_count(), 1u);
}

TEST_F(FetchBoardTest, EachRelayKeepsItsOwnCursorAndReadingPrunesEndedOffers) {
  MemoryRelay& a = relay(kA, 1);
  MemoryRelay& b = relay(kB, 2);
  const SwapBoardMessage soon = offer(1);
  file(a, soon);
  file_offers(b, 3);
  EXPECT_EQ(fetch({kA, kB}).applied, 4u);
  EXPECT_EQ(board.cursor(kA), 1u);
  EXPECT_EQ(board.cursor(kB), 3u);
  file_offers(a, 1);
  EXPECT_EQ(fetch({kA, kB}).applied, 1u);
  EXPECT_EQ(board.cursor(kA), 2u);
  // The offer that ran out is gone after the next read.
  const std::uint64_t later = kNow + 86'400;
  (void)fetch({kA, kB}, later);
  EXPECT_FALSE(board.offer(soon.id()));
}

}  // namespace
}  // namespace solvenby::chat_sync::swap_board
