// What the desktop parts (tray, closing, quitting, the swap reminder) read
// of the app core and ask of it, behind one small interface, so that their
// decisions are tested over a scripted core (shell/testing/fake_desktop.h).
//
// Thread-safety: every operation may be called from any thread at once.
// swap_hold() and swaps_due() may wait on the swap lock, so the main thread
// never calls them (the close and exit requests are decided on threads of
// their own).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace solvenby {
class AppCore;
}

namespace solvenby::shell {

// While at least one swap is open: how many, and how long the program must
// stay running ("in about 3 hours", "about 5:30 pm today (in 3 hours)" or
// "until it finishes").
struct SwapHold {
  std::uint32_t open = 0;
  std::string until;  // the core's English; the shell words its notices from the times below
  // The first moment an open swap must be acted on (none: until they
  // finish), the moment the hold was read and the user's UTC offset in
  // minutes, if known.
  std::optional<std::uint64_t> act_by{};
  std::uint64_t now = 0;
  std::optional<std::int32_t> utc_offset{};
  bool operator==(const SwapHold&) const = default;
};

// The swaps-due record (readable while the wallet is locked): the act-by
// times of the open swaps, Unix seconds, possibly none.
struct SwapsDue {
  std::vector<std::uint64_t> act_by;
};

// One running miner lane: "CPU mining" or "GPU mining", and whether it is
// paused. Lanes come CPU first; a lane that does not run is not listed.
struct MiningLane {
  std::string label;
  bool paused = false;
  bool stuck = false;  // on, but a problem keeps it from trying
  // On, and waiting for the stake votes the next block needs: no problem.
  bool waiting = false;
  bool operator==(const MiningLane&) const = default;
};

class DesktopCore {
 public:
  virtual ~DesktopCore() = default;
  // Whether the wallet is unlocked; an error when the status can't be read.
  virtual Result<bool, std::string> wallet_unlocked() = 0;
  // None while no swap is open.
  virtual std::optional<SwapHold> swap_hold() = 0;
  // None when the record isn't there or can't be read.
  virtual std::optional<SwapsDue> swaps_due() = 0;
  // The Bitcoin settings' "stay in the tray" switch.
  virtual bool keep_in_tray() = 0;
  // The lanes for the tray; none when the miner state is busy just now.
  virtual std::optional<std::vector<MiningLane>> tray_mining_lanes() = 0;
  // The lanes for the close request (never busy).
  virtual std::vector<MiningLane> mining_menu_state() = 0;
  virtual bool helper_node_running() = 0;
  // Stops every lane; may take a while (called off the main thread).
  virtual void stop_mining() = 0;
  virtual void lock_wallet() = 0;
};

// The running AppCore's answers. Its swap book and Bitcoin settings are not
// built yet, so it holds no swap (no hold, no swaps-due record) and keeps
// nothing in the tray; the wallet's state, the miner's lanes (a lane that
// waits, paused or held back by the lane cap, counts as paused) and their
// stop, the helper node and the lock are the core's own.
std::unique_ptr<DesktopCore> app_core_desktop(std::shared_ptr<AppCore> core);

}  // namespace solvenby::shell
