// The tray icon: its two pictures (the plain coin and the coin with the
// mining badge), its texts from the running miner lanes, and the refresher
// that keeps both current. The icon itself sits behind TrayIcon; the Linux
// one is an Ayatana AppIndicator (tray_indicator.h), built only when a
// StatusNotifier host is on the session bus, or once one registers there.
//
// The menu, top to bottom: "mining" (the status label, never enabled),
// "stop_mining" ("Stop mining", enabled while a lane runs), a separator,
// "open" ("Open Solvenby"), "quit" ("Quit Solvenby"): made in English, and
// said again in the dialogs' language once the page names another.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/dialog_language.h"
#include "common/stop_signal.h"
#include "shell/desktop/desktop_core.h"
#include "shell/ui/app_icon.h"

namespace solvenby::shell {

inline constexpr std::string_view kTrayId = "solvenby";
inline constexpr std::string_view kMenuMining = "mining";
inline constexpr std::string_view kMenuStopMining = "stop_mining";
inline constexpr std::string_view kMenuOpen = "open";
inline constexpr std::string_view kMenuQuit = "quit";

struct TrayImages {
  IconImage plain;
  IconImage badged;
};

// The plain picture is `icon` unchanged; the badged one a copy with a
// round badge touching the bottom-right edges: with m the smaller side,
// radius r = 22m/100 and ring t = max(m/24, 1) (both rounded down), centre
// (w-1-r, h-1-r); a pixel at squared distance d is fill (245,166,35,255)
// when d <= (r-t)^2, else ring (26,26,26,255) when d <= r^2. An empty icon
// stays as it is.
TrayImages tray_icon_images(const IconImage& icon);

struct TrayTexts {
  std::string tooltip;
  std::string label;  // the "mining" entry's text
  bool operator==(const TrayTexts&) const = default;
};

// No lanes: "Solvenby" and "Not mining". Else the lanes (a paused one as
// "{label} (paused)", one held by a problem as "{label} (hit a problem)",
// one waiting for stake votes as "{label} (waiting for stake votes)", which
// runs) joined by " · ": "Solvenby: mining is running — ..." and "Mining is
// running: ..." when any lane runs, "Solvenby: mining is on, paused — ..."
// and "Mining is on, paused: ..." when none runs and one is paused, else
// "Solvenby: not mining right now — ..." and "Not mining right now: ...".
// In another language the same texts in it (the core's own lane labels
// said in it too; any other label as it came).
TrayTexts tray_texts(const std::vector<MiningLane>& lanes, Language language = Language::en);
// Whether the icon wears the badge: some lane mines or waits.
bool tray_badged(const std::vector<MiningLane>& lanes);

// A lane's label in `language`: the core's CPU and GPU labels said from the
// dialogs' table, any other label as it came.
std::string lane_label(std::string_view label, Language language);

// The tray icon as the refresher drives it. The Linux one hands each call
// to the main loop and returns at once; failures are ignored.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual void set_tooltip(std::string_view text) = 0;
  // The badged picture or the plain one.
  virtual void set_badged(bool badged) = 0;
  virtual void set_mining_label(std::string_view text) = 0;
  virtual void set_stop_enabled(bool enabled) = 0;
  // The texts of "stop_mining", "open" and "quit".
  virtual void set_menu_labels(std::string_view stop, std::string_view open,
                               std::string_view quit) = 0;
};

// One pass after another of the tray's state over the core: the lanes
// (none while the miner is busy: the pass is skipped) and the helper node;
// when they differ from the last pass that went on (or on the first), the
// texts (with the helper node's suffixes), the picture (badged while a lane
// runs, when the tray has pictures), the label and "Stop mining" are set.
// The texts are in `language` as the pass reads it (English without one):
// a change of it counts as a change, and the menu's other entries are
// relabelled whenever it differs from the language they were last given
// (English, as the tray is made). An unchanged pass touches the tray not at
// all.
class TrayRefresher {
 public:
  static constexpr std::chrono::seconds kPause{2};
  static constexpr std::string_view kHelperTooltip =
      " · helper node running: keep the app open to keep voting";
  static constexpr std::string_view kHelperLabel = " · Helper node running";

  // `core` (none: no lanes, no helper) and `tray` must outlive it.
  TrayRefresher(DesktopCore* core, TrayIcon& tray, bool has_pictures,
                const LanguageChoice* language = nullptr)
      : core_(core), tray_(tray), has_pictures_(has_pictures), language_(language) {}

  // One pass; whether it touched the tray. Called from one thread only.
  bool pass();

 private:
  DesktopCore* const core_;
  TrayIcon& tray_;
  const bool has_pictures_;
  const LanguageChoice* const language_;
  struct Seen {
    std::vector<MiningLane> lanes;
    bool helper = false;
    Language language = Language::en;
    bool operator==(const Seen&) const = default;
  };
  // What the last pass that went on saw; none before the first.
  std::optional<Seen> last_;
  // The language the menu's fixed entries are in.
  Language menu_language_ = Language::en;
};

// The refresher on its own thread: a pass at once, then one after every
// 2-second pause on `clock`, until it is destroyed (which stops and joins
// the thread).
class TrayRefreshThread {
 public:
  TrayRefreshThread(DesktopCore* core, TrayIcon& tray, bool has_pictures, const Clock& clock,
                    const LanguageChoice* language = nullptr);
  ~TrayRefreshThread();
  TrayRefreshThread(const TrayRefreshThread&) = delete;
  TrayRefreshThread& operator=(const TrayRefreshThread&) = delete;

 private:
  TrayRefresher refresher_;
  StopSignal stop_;
  std::jthread thread_;
};

}  // namespace solvenby::shell
