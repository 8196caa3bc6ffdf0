// The records and small rules of the app core's own-chain sync, its
// staking duties and its worker loops, kept apart from AppCore so that the
// rules can be checked on their own: the last-sync record, the node-wait
// record, the finality status, the loops' hooks, and the pure decisions
// (the catch-up's log lines, the pause notes, the wake check, the signing
// height, the try-again gate). Pure functions, safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/json_writer.h"
#include "app_core/records/notices.h"
#include "common/clock.h"
#include "common/crash_recorder.h"
#include "common/socket_address.h"

namespace solvenby {

namespace app {

// The last catch-up that checked block filters or undid blocks.
struct LastSync {
  std::uint64_t time = 0;  // Unix seconds
  std::uint64_t height = 0;
  std::uint64_t blocks_checked = 0;
  std::uint64_t blocks_downloaded = 0;
  std::uint64_t blocks_undone = 0;
  bool operator==(const LastSync&) const = default;
  void serialize(json::Writer& w) const;
};

// Set while the built-in node is behind the wallet on a chain without the
// wallet's tip: since when the node's height last grew, and that height.
struct NodeWait {
  Clock::TimePoint since;
  std::uint64_t node_height = 0;
};

inline constexpr std::string_view kWaitingForNodeLine =
    "Waiting for the built-in node to catch up with the wallet";
inline constexpr std::string_view kFollowingNodeLine =
    "The built-in node stopped short of the wallet's last block; following the node";
inline constexpr std::string_view kSyncFailedLine =
    "Sync failed; it is retried every few seconds (see the Node tab)";
inline constexpr std::string_view kLongCheckStoppedLine =
    "Finality signing waits: a computer this wallet connects to shows a different chain, so the "
    "long check stopped. It starts again once none does.";
inline constexpr std::string_view kSignedElsewhereLine =
    "Finality signing stopped: this wallet's staking key signed a vote on another computer";

// The activity-log lines of a finished catch-up with these sums: none when
// it checked no filter and undid nothing; else the reorganisation line
// (when blocks were undone) and the "Synced to block" line.
std::vector<std::string> catch_up_lines(std::uint64_t height, std::uint64_t filters_checked,
                                        std::uint64_t blocks_undone);

// The line of a newly seen peer, its manner in the Node tab's words for
// the way it came ("Peer #5 connected (They connected to us)").
std::string peer_connected_line(std::uint64_t id, bool client, bool inbound);
std::string peer_left_line(std::uint64_t id);
// "Connected to 1 node" / "Connected to N nodes".
std::string connection_count_line(std::uint64_t count);

// The pause reason of a miner's pause state: 0 on battery, 1 too hot,
// 2 paused by the user, none otherwise.
std::optional<std::string> pause_reason(std::uint8_t state);
// The pause note for the last reported reason and the current one, and
// whether a miner is still there for a "Mining resumed": the line to write
// (none for no change) and the reason to keep.
struct PauseNote {
  std::optional<std::string> line;
  std::optional<std::string> keep;
  bool operator==(const PauseNote&) const = default;
};
PauseNote pause_note(const std::optional<std::string>& last,
                     const std::optional<std::string>& current, bool miner_present);

// The wake check of the sync loop: the wall-clock seconds elapsed (0 when
// the wall clock went backwards) exceed the monotonic time elapsed by more
// than 60 seconds, or are more than 300 seconds.
bool woke_or_jumped(std::uint64_t wall_before, std::uint64_t wall_now,
                    std::chrono::nanoseconds monotonic_elapsed);

// The height from which this computer signs the duty of epoch `duty_epoch`
// whose committee may attest from `first_height`: the smaller of the
// epoch's last height and first_height + offset, both saturating.
std::uint64_t signing_height(std::uint64_t duty_epoch, std::uint64_t epoch_length,
                             std::uint64_t first_height, std::uint64_t offset);
// The offset drawn from 8 random bytes `r`: r mod (epoch_length / 2), 0
// when that is 0 or no random value was had.
std::uint64_t signing_offset(std::optional<std::uint64_t> r, std::uint64_t epoch_length);

// Whether a try-again at Unix second `now` may go after the one accepted
// at `last` (0: none yet): 10 seconds at least between them.
bool try_again_due(std::uint64_t last, std::uint64_t now);

// The finality duty status of this computer's signer, read without acting.
struct FinalityStatus {
  enum class Kind : std::uint8_t { confirming, conflict, other };
  Kind kind = Kind::other;
  // With confirming: the agreeing network groups and designated nodes.
  std::uint64_t groups = 0;
  std::uint64_t seeds = 0;
  // Connected outbound peers whose node key is designated; none when the
  // node has no designated keys.
  std::optional<std::uint64_t> seeds_connected;
  bool operator==(const FinalityStatus&) const = default;
};

// What the shell gives the loops.
struct LoopHooks {
  // Shows one recorded notice as a desktop notification.
  std::function<void(const Notice&)> show_notice;
  // The shell's swap reminder ("swap_reminder", the sync loop's last
  // stage); skipped when not given.
  std::function<std::vector<Notice>()> swap_reminder;
  // Told of each stage just before it runs (after the recorder was told).
  std::function<void(std::string_view loop, std::string_view stage)> on_stage;
  // Told after each round, once its pause has begun (its end already set).
  std::function<void(std::string_view loop)> on_round;
  // Told on the sync loop's thread, right after a sync pass, when the views'
  // generation moved (app::Status::check_views); given the new generation.
  // Also told on the chat thread after a relay round that brought messages
  // (Chat::news moved), with the views' generation as it stands.
  std::function<void(std::uint64_t generation)> views_changed;
  // The program's crash record (the shell's crash log), told on the
  // failing thread of an exception that escaped a stage, the first time
  // each stage fails in a run, or escaped a try-again's work; none: those
  // go to the diagnostics log and the notices only.
  CrashRecorder record_crash;
};

// One stage of a loop: its name for the recorder and its tick, which gives
// the notices it recorded (a tick's error is dropped by the tick itself).
struct LoopStage {
  std::string name;
  std::function<std::vector<Notice>()> run;
};

}  // namespace app
}  // namespace solvenby
