#include "shell/desktop/tray.h"

#include <algorithm>

#include "shell/start/panic.h"

namespace solvenby::shell {

TrayImages tray_icon_images(const IconImage& icon) {
  TrayImages out{icon, icon};
  IconImage& b = out.badged;
  if (b.width <= 0 || b.height <= 0 ||
      b.rgba.size() != static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height) * 4)
    return out;
  const long m = std::min(b.width, b.height);
  const long r = 22 * m / 100;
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

TrayTexts tray_texts(const std::vector<MiningLane>& lanes) {
  if (lanes.empty()) return {"Solvenby", "Not mining"};
  std::string joined;
  bool any_running = false;
  for (const MiningLane& lane : lanes) {
    if (!joined.empty()) joined += " · ";
    joined += lane.label;
    if (lane.paused) joined += " (paused)";
    any_running = any_running || !lane.paused;
  }
  if (any_running) return {"Solvenby: mining is running (" + joined + ")", "Mining is running: " + joined};
  return {"Solvenby: mining is on, paused (" + joined + ")", "Mining is on, paused: " + joined};
}

bool TrayRefresher::pass() {
  std::vector<MiningLane> lanes;
  if (core_) {
    auto read = core_->tray_mining_lanes();
    if (!read) return false;
    lanes = std::move(*read);
  }
  const bool helper = core_ && core_->helper_node_running();
  if (last_ && last_->first == lanes && last_->second == helper) return false;
  TrayTexts texts = tray_texts(lanes);
  if (helper) {
    texts.tooltip += kHelperTooltip;
    texts.label += kHelperLabel;
  }
  tray_.set_tooltip(texts.tooltip);
  if (has_pictures_) tray_.set_badged(!lanes.empty());
  tray_.set_mining_label(texts.label);
  tray_.set_stop_enabled(!lanes.empty());
  last_.emplace(std::move(lanes), helper);
  return true;
}

TrayRefreshThread::TrayRefreshThread(DesktopCore* core, TrayIcon& tray, bool has_pictures, const Clock& clock)
    : refresher_(core, tray, has_pictures) {
  thread_ = std::jthread([this, &clock] {
    set_thread_name("tray refresher");
    // Each pause runs from the start of its pass, so what the pass shows is
    // never older than the pause.
    Clock::TimePoint next;
    do {
      next = clock.now() + TrayRefresher::kPause;
      guarded([this] { refresher_.pass(); });
    } while (stop_.wait_until(next, clock) == StopSignal::Wake::deadline);
  });
}

TrayRefreshThread::~TrayRefreshThread() {
  stop_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace solvenby::shell
