/*
 * Draws a badged copy of the app icon, turns the miner's lanes into tooltip and menu texts, and
 * pushes both to a TrayIcon when something changed. TrayRefreshThread runs TrayRefresher::pass in
 * a loop; a pass reads lanes, helper node and language into one snapshot and compares it with the
 * one last shown. Only a different snapshot reaches tray_texts, tray_badged and the setters. The
 * snapshot and menu language belong to the refresher and have no lock, so passes must stay on one
 * thread.
 */
#include "shell/desktop/tray.h"

#include <algorithm>

#include "app_core/mining/mining_control.h"
#include "shell/desktop/dialog_texts.h"
#include "shell/start/panic.h"

namespace solvenby::shell {

TrayImages tray_icon_images(const IconImage& icon) {
  TrayImages out{icon, icon};
  IconImage& b = out.badged;
  // The pixel loop indexes rgba from width and height alone, so a buffer of any other size would
  // be overrun; such an icon comes back as two equal copies.
  if (b.width <= 0 || b.height <= 0 ||
      b.rgba.size() != static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height) * 4)
    return out;
  const long m = std::min(b.width, b.height);
  const long r = 22 * m / 100;
  // At least 1, since m / 24 is 0 for icons under 24 pixels and the ring would vanish. For 64x64:
  // r = 14, t = 2, centre (49,49), fill = 144, ring = 196; pixel (49,61) has d = 144 and is fill,
  // (49,62) has d = 169 and is ring.
  const long t = std::max(m / 24, 1L);
  const long cx = b.width - 1 - r, cy = b.height - 1 - r;
  const long fill = (r - t) * (r - t), ring = r * r;
  for (long y = 0; y < b.height; ++y) {
    for (long x = 0; x < b.width; ++x) {
      const long d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      std::uint8_t* p = &b.rgba[(static_cast<std::size_t>(y) * b.width + x) * 4];
      if (d <= fill) {
        p[0] = 245, p[1] = 166, p[2] = 35, p[3] = 255;
      } else if (d <= ring) {
        p[0] = 26, p[1] = 26, p[2] = 26, p[3] = 255;
      }
    }
  }
  return out;
}

std::string lane_label(std::string_view label, Language language) {
  if (label == app::kCpuLaneLabel) return std::string(contract::text_of("desktop.dialog.cpu_lane", language));
  if (label == app::kGpuLaneLabel) return std::string(contract::text_of("desktop.dialog.gpu_lane", language));
  return std::string(label);
}

TrayTexts tray_texts(const std::vector<MiningLane>& lanes, Language language) {
  auto said = [language](std::string_view key) { return std::string(contract::text_of(key, language)); };
  if (lanes.empty()) return {"Solvenby", said("desktop.dialog.not_mining")};
  std::string joined;
  bool any_running = false;
  bool any_paused = false;
  for (const MiningLane& lane : lanes) {
    if (!joined.empty()) joined += " · ";
    joined += lane_label(lane.label, language);
    // One note per lane at most: paused wins over stuck, and stuck over waiting.
    if (lane.paused) joined += said("desktop.dialog.lane_paused");
    else if (lane.stuck) joined += said("desktop.dialog.lane_stuck");
    else if (lane.waiting) joined += said("desktop.dialog.lane_waiting");
    // A waiting lane counts as running here, so one waiting and one paused lane give the "running"
    // texts.
    any_running = any_running || (!lane.paused && !lane.stuck);
    any_paused = any_paused || lane.paused;
  }
  // The lanes follow the tooltip's start after a dash: a lane's own note
  // is in brackets, and brackets never nest.
  const std::string lanes_after = " — " + joined;
  if (any_running)
    return {said("desktop.dialog.tip_running") + lanes_after, said("desktop.dialog.mining_running") + joined};
  if (any_paused)
    return {said("desktop.dialog.tip_paused") + lanes_after, said("desktop.dialog.mining_paused") + joined};
  return {said("desktop.dialog.tip_stuck") + lanes_after, said("desktop.dialog.mining_stuck") + joined};
}

// The badge while a lane mines or waits; lanes held by a problem alone mine
// nothing, and the icon stays plain.
bool tray_badged(const std::vector<MiningLane>& lanes) {
  return std::ranges::any_of(lanes, [](const MiningLane& lane) { return !lane.stuck; });
}

bool TrayRefresher::pass() {
  std::vector<MiningLane> lanes;
  if (core_) {
    auto read = core_->tray_mining_lanes();
    // last_ stays untouched, so the next readable pass still compares with what the tray shows.
    if (!read) return false;
    lanes = std::move(*read);
  }
  const bool helper = core_ && core_->helper_node_running();
  // Read once, so texts, menu and snapshot agree even if the choice changes during the pass.
  const Language language = language_ ? language_->get() : Language::en;
  Seen seen{std::move(lanes), helper, language};
  // An empty last_ equals no snapshot, which lets the first pass through.
  if (last_ == seen) return false;
  TrayTexts texts = tray_texts(seen.lanes, language);
  if (helper) {
    texts.tooltip += contract::text_of("desktop.dialog.helper_tip", language);
    texts.label += contract::text_of("desktop.dialog.helper_label", language);
  }
  tray_.set_tooltip(texts.tooltip);
  if (has_pictures_) tray_.set_badged(tray_badged(seen.lanes));
  tray_.set_mining_label(texts.label);
  tray_.set_stop_enabled(!seen.lanes.empty());
  if (language != menu_language_) {
    tray_.set_menu_labels(contract::text_of("desktop.dialog.stop_mining", language),
                          contract::text_of("desktop.dialog.open_app", language),
                          contract::text_of("desktop.dialog.quit_app", language));
    menu_language_ = language;
  }
  // Stored only after the setters: if one throws, last_ keeps the old state and the next pass
  // tries again.
  last_ = std::move(seen);
  return true;
}

TrayRefreshThread::TrayRefreshThread(DesktopCore* core, TrayIcon& tray, bool has_pictures,
                                     const Clock& clock, const LanguageChoice* language)
    : refresher_(core, tray, has_pictures, language) {
  // Started in the body, once refresher_ and stop_ exist. The clock is held by reference and must
  // outlive the thread.
  thread_ = std::jthread([this, &clock] {
    set_thread_name("tray refresher");
    // Each pause runs from the start of its pass, so what the pass shows is
    // never older than the pause.
    Clock::TimePoint next;
    do {
      // Taken before the pass: one that lasts 0.5 s is followed by a wait of 1.5 s.
      next = clock.now() + TrayRefresher::kPause;
      guarded([this] { refresher_.pass(); });
    } while (stop_.wait_until(next, clock) == StopSignal::Wake::deadline);
  });
}

TrayRefreshThread::~TrayRefreshThread() {
  // Must precede the join: the loop watches stop_, not the jthread's own stop token, and would
  // otherwise keep running.
  stop_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace solvenby::shell
