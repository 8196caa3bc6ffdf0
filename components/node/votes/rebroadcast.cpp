/*
 * Sends the held block votes first, then finality votes up to a byte cap, then evidence, and
 * returns a tally of what it handed to the relay. Nothing is left out of any send, since there is
 * no originating peer to skip. Both random starts draw on the same source.
 */
#include "node/votes/rebroadcast.h"

#include <algorithm>
#include <array>

namespace solvenby {

namespace {

// Rotates `items` left by a fresh random amount; unrotated when the source
// fails.
template <class T>
void rotate_randomly(std::vector<T>& items, const RandomSource& random) {
  if (items.empty()) return;
  std::array<std::uint8_t, 8> bytes{};
  if (!random.fill(bytes)) return;
  std::uint64_t r = 0;
  for (std::uint8_t b : bytes) r = r << 8 | b;
  // With five items and r = 7, the shift is 7 % 5 = 2, so the third item comes first.
  std::rotate(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(r % items.size()),
              items.end());
}

}  // namespace

RebroadcastRound rebroadcast_votes(BlockVotes& votes, FinalityPools& pools,
                                   const ChainRunner& chain, VoteRelay& relay,
                                   const RandomSource& random, std::uint64_t attestation_cap) {
  RebroadcastRound round;
  for (const Vote& v : votes.tip_and_pending().second) {
    relay.relay(Message(Message::Vote{v}), std::nullopt);
    ++round.votes;
  }

  // Already rotated by the pool.
  for (auto& [attestation, signer] : pools.votes_for_rebroadcast(random)) {
    Message m(Message::Attestation{std::move(attestation), signer});
    const std::uint64_t frame = frame::kHeaderSize + m.payload_len();
    // The check comes before the send, so the total never passes the cap: with a cap of 1000 and
    // frames of 300, three go out and the fourth ends the loop.
    if (round.attestation_bytes + frame > attestation_cap) break;
    round.attestation_bytes += frame;
    relay.relay(m, std::nullopt);
    ++round.attestations;
  }

  std::vector<Evidence> records;
  // Only the selection runs inside the callback; shuffling and relaying wait until it has
  // returned.
  chain([&](ChainState& cs) {
    const FinalityTip tip = FinalityTip::read(ChainStateFinality(cs));
    records = pools.evidence_for_peers(tip);
  });
  rotate_randomly(records, random);
  for (Evidence& e : records) {
    relay.relay(Message(Message::Evidence{std::move(e)}), std::nullopt);
    ++round.evidence;
  }
  return round;
}

}  // namespace solvenby
