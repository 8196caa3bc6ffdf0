// The tray's pictures, texts and refresher: the badge's pixels on the two
// sizes the program uses, the texts of each lane mix, and the passes that
// touch the tray only when the lanes or the helper node changed.
#include <gtest/gtest.h>

#include "app_core/mining/mining_control.h"
#include "common/clock.h"
#include "common/testing/eventually.h"
#include "shell/desktop/tray.h"
#include "shell/testing/fake_desktop.h"

namespace solvenby::shell {
namespace {

using shell_testing::FakeDesktopCore;
using shell_testing::FakeTray;
using Lanes = std::vector<MiningLane>;

// A picture of one colour, so that every pixel the badge leaves is known.
IconImage plain_picture(int w, int h) {
  IconImage img{w, h, {}};
  for (int i = 0; i < w * h; ++i) img.rgba.insert(img.rgba.end(), {10, 20, 30, 40});
  return img;
}

std::array<int, 4> pixel(const IconImage& img, int x, int y) {
  const std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

constexpr std::array<int, 4> kFill{245, 166, 35, 255};
constexpr std::array<int, 4> kRing{26, 26, 26, 255};
constexpr std::array<int, 4> kKept{10, 20, 30, 40};

TEST(TrayIconImagesTest, TheBadgeTouchesTheBottomRightWithItsFillAndRing) {
  struct Case {
    int w, h, x, y;
    std::array<int, 4> want;
  };
  const Case cases[] = {
      // 32 x 32: r = 7, t = 1, centre (24, 24); fill d <= 36, ring d <= 49.
      {32, 32, 24, 24, kFill},
      {32, 32, 30, 24, kFill},  // d = 36
      {32, 32, 31, 24, kRing},  // d = 49
      {32, 32, 24, 31, kRing},
      {32, 32, 17, 24, kRing},
      {32, 32, 16, 24, kKept},  // d = 64
      {32, 32, 29, 29, kKept},  // d = 50
      {32, 32, 31, 31, kKept},
      {32, 32, 0, 0, kKept},
      // 256 x 256: r = 56, t = 10, centre (199, 199); fill d <= 2116.
      {256, 256, 199, 199, kFill},
      {256, 256, 245, 199, kFill},  // d = 46^2
      {256, 256, 246, 199, kRing},
      {256, 256, 255, 199, kRing},  // d = 56^2
      {256, 256, 199, 143, kRing},
      {256, 256, 199, 142, kKept},
      {256, 256, 255, 255, kKept},
      // Not square: m = 32 of 64 x 32, centre (56, 24).
      {64, 32, 56, 24, kFill},
      {64, 32, 63, 24, kRing},
      {64, 32, 24, 24, kKept},
  };
  for (const Case& c : cases) {
    const IconImage icon = plain_picture(c.w, c.h);
    const TrayImages images = tray_icon_images(icon);
    EXPECT_EQ(images.plain.rgba, icon.rgba);
    EXPECT_EQ(pixel(images.badged, c.x, c.y), c.want) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
  }
}

TEST(TrayIconImagesTest, AnEmptyOrShortPictureIsLeftAsItIs) {
  for (IconImage icon : {IconImage{}, IconImage{0, 32, {}}, IconImage{4, 4, {1, 2, 3}}}) {
    const TrayImages images = tray_icon_images(icon);
    EXPECT_EQ(images.badged.rgba, icon.rgba);
    EXPECT_EQ(images.plain.rgba, icon.rgba);
  }
}

TEST(TrayTextsTest, EachLaneMixHasItsTooltipAndLabel) {
  const MiningLane cpu{"CPU mining", false}, cpu_paused{"CPU mining", true};
  const MiningLane gpu{"GPU mining", false}, gpu_paused{"GPU mining", true};
  const MiningLane cpu_stuck{"CPU mining", false, true};
  const MiningLane cpu_waiting{"CPU mining", false, false, true};
  struct Case {
    Lanes lanes;
    TrayTexts want;
  };
  const Case cases[] = {
      {{}, {"Solvenby", "Not mining"}},
      {{cpu}, {"Solvenby: mining is running — CPU mining", "Mining is running: CPU mining"}},
      {{cpu_paused, gpu},
       {"Solvenby: mining is running — CPU mining (paused) · GPU mining",
        "Mining is running: CPU mining (paused) · GPU mining"}},
      {{cpu_paused, gpu_paused},
       {"Solvenby: mining is on, paused — CPU mining (paused) · GPU mining (paused)",
        "Mining is on, paused: CPU mining (paused) · GPU mining (paused)"}},
      {{gpu_paused}, {"Solvenby: mining is on, paused — GPU mining (paused)", "Mining is on, paused: GPU mining (paused)"}},
      // A lane held by a problem (a refused pool) is on but mines nothing.
      {{cpu_stuck},
       {"Solvenby: not mining right now — CPU mining (hit a problem)",
        "Not mining right now: CPU mining (hit a problem)"}},
      {{cpu_stuck, gpu},
       {"Solvenby: mining is running — CPU mining (hit a problem) · GPU mining",
        "Mining is running: CPU mining (hit a problem) · GPU mining"}},
      {{cpu_stuck, gpu_paused},
       {"Solvenby: mining is on, paused — CPU mining (hit a problem) · GPU mining (paused)",
        "Mining is on, paused: CPU mining (hit a problem) · GPU mining (paused)"}},
      // Waiting for the stake votes the next block needs is no problem: the
      // lane is on and waits, said in one pair of brackets.
      {{cpu_waiting},
       {"Solvenby: mining is running — CPU mining (waiting for stake votes)",
        "Mining is running: CPU mining (waiting for stake votes)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tray_texts(c.lanes), c.want) << c.want.tooltip;
  EXPECT_FALSE(tray_badged({}));
  EXPECT_FALSE(tray_badged({cpu_stuck}));
  EXPECT_TRUE(tray_badged({cpu_waiting}));
  EXPECT_TRUE(tray_badged({cpu_stuck, gpu_paused}));
  EXPECT_TRUE(tray_badged({cpu}));
}

TEST(TrayRefresherTest, OnlyAChangeOfLanesOrHelperTouchesTheTray) {
  FakeDesktopCore core;
  FakeTray tray;
  TrayRefresher refresher(&core, tray, true);
  const MiningLane cpu_paused{"CPU mining", true}, gpu{"GPU mining", false};

  struct Step {
    std::function<void(FakeDesktopCore::State&)> change;
    std::vector<std::string> want;  // the calls of the pass; none: untouched
  };
  const std::vector<Step> steps = {
      {[](auto&) {}, {"tooltip: Solvenby", "badged: 0", "label: Not mining", "stop: 0"}},
      {[](auto&) {}, {}},
      {[&](auto& s) { s.tray_lanes = Lanes{cpu_paused, gpu}; },
       {"tooltip: Solvenby: mining is running — CPU mining (paused) · GPU mining", "badged: 1",
        "label: Mining is running: CPU mining (paused) · GPU mining", "stop: 1"}},
      {[](auto&) {}, {}},
      // The miner busy: the pass is skipped.
      {[](auto& s) { s.tray_lanes.reset(); }, {}},
      // The same lanes again after the busy pass: still nothing.
      {[&](auto& s) { s.tray_lanes = Lanes{cpu_paused, gpu}; }, {}},
      // Only the paused flag of one lane differs.
      {[&](auto& s) { s.tray_lanes = Lanes{cpu_paused, {"GPU mining", true}}; },
       {"tooltip: Solvenby: mining is on, paused — CPU mining (paused) · GPU mining (paused)", "badged: 1",
        "label: Mining is on, paused: CPU mining (paused) · GPU mining (paused)", "stop: 1"}},
      // The processor on but held by a problem: no badge, and it can be stopped.
      {[&](auto& s) { s.tray_lanes = Lanes{{"CPU mining", false, true}}; },
       {"tooltip: Solvenby: not mining right now — CPU mining (hit a problem)", "badged: 0",
        "label: Not mining right now: CPU mining (hit a problem)", "stop: 1"}},
      {[](auto& s) {
         s.tray_lanes = Lanes{};
         s.helper = true;
       },
       {"tooltip: Solvenby · helper node running: keep the app open to keep voting", "badged: 0",
        "label: Not mining · Helper node running", "stop: 0"}},
      {[](auto&) {}, {}},
      {[](auto& s) { s.helper = false; }, {"tooltip: Solvenby", "badged: 0", "label: Not mining", "stop: 0"}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    core.set(steps[i].change);
    tray.clear();
    EXPECT_EQ(refresher.pass(), !steps[i].want.empty()) << "step " << i;
    EXPECT_EQ(tray.calls(), steps[i].want) << "step " << i;
  }
}

TEST(TrayTextsTest, AnotherLanguageSaysTheCoresLanesInItAndKeepsAnyOther) {
  const MiningLane cpu{std::string(app::kCpuLaneLabel), false},
      gpu_paused{std::string(app::kGpuLaneLabel), true};
  const MiningLane other{"Lane 3", true};
  struct Case {
    Lanes lanes;
    Language language;
    TrayTexts want;
  };
  const Case cases[] = {
      {{}, Language::es, {"Solvenby", "Sin minar"}},
      {{cpu, gpu_paused},
       Language::es,
       {"Solvenby: minando — Minería con el procesador · Minería con la tarjeta gráfica (en pausa)",
        "Minando: Minería con el procesador · Minería con la tarjeta gráfica (en pausa)"}},
      {{gpu_paused, other},
       Language::ru,
       {"Solvenby: майнинг включён, на паузе — Майнинг на видеокарте (пауза) · Lane 3 (пауза)",
        "Майнинг включён, на паузе: Майнинг на видеокарте (пауза) · Lane 3 (пауза)"}},
      {{cpu}, Language::zh_cn, {"Solvenby：正在挖矿 — 处理器挖矿", "正在挖矿：处理器挖矿"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tray_texts(c.lanes, c.language), c.want) << c.want.tooltip;
  // English is the texts as they always were.
  EXPECT_EQ(tray_texts({cpu, gpu_paused}, Language::en), tray_texts({cpu, gpu_paused}));
  EXPECT_EQ(tray_texts({cpu, gpu_paused}).label,
            "Mining is running: CPU mining · GPU mining (paused)");
}

TEST(TrayRefresherTest, TheLanguageNamedRelabelsTheWholeMenuOnce) {
  FakeDesktopCore core;
  FakeTray tray;
  LanguageChoice language;
  TrayRefresher refresher(&core, tray, true, &language);
  const std::vector<std::string> english = {"tooltip: Solvenby", "badged: 0", "label: Not mining",
                                            "stop: 0"};
  struct Step {
    std::function<void()> change;
    std::vector<std::string> want;  // the calls of the pass; none: untouched
  };
  const std::vector<Step> steps = {
      // Made in English: the first pass leaves the menu's entries alone.
      {[] {}, english},
      {[&] { language.set(Language::pt_br); },
       {"tooltip: Solvenby", "badged: 0", "label: Sem minerar", "stop: 0",
        "menu: Parar de minerar | Abrir o Solvenby | Sair do Solvenby"}},
      {[] {}, {}},
      // A change of lanes says them in the language, the entries as they are.
      {[&] { core.set([](auto& s) { s.helper = true; }); },
       {"tooltip: Solvenby · nó ajudante em execução: mantenha o app aberto para continuar votando",
        "badged: 0", "label: Sem minerar · Nó ajudante em execução", "stop: 0"}},
      {[&] {
         core.set([](auto& s) { s.helper = false; });
         language.set(Language::en);
       },
       {"tooltip: Solvenby", "badged: 0", "label: Not mining", "stop: 0",
        "menu: Stop mining | Open Solvenby | Quit Solvenby"}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i].change();
    tray.clear();
    EXPECT_EQ(refresher.pass(), !steps[i].want.empty()) << "step " << i;
    EXPECT_EQ(tray.calls(), steps[i].want) << "step " << i;
  }
}

TEST(TrayRefresherTest, WithoutPicturesOrCoreTheIconStaysAndTheTextsSayNotMining) {
  FakeTray tray;
  TrayRefresher refresher(nullptr, tray, false);
  EXPECT_TRUE(refresher.pass());
  EXPECT_EQ(tray.calls(), (std::vector<std::string>{"tooltip: Solvenby", "label: Not mining", "stop: 0"}));
  tray.clear();
  EXPECT_FALSE(refresher.pass());
  EXPECT_TRUE(tray.calls().empty());
}

TEST(TrayRefreshThreadTest, PassesAtOnceThenAfterEachPauseOnTheClock) {
  ManualClock clock;
  FakeDesktopCore core;
  FakeTray tray;
  TrayRefreshThread thread(&core, tray, true, clock);
  ASSERT_TRUE(common_testing::eventually([&] { return tray.calls().size() == 4; }));
  core.set([](auto& s) { s.tray_lanes = Lanes{{"CPU mining", false}}; });
  // Not before the pause has passed on the clock.
  clock.advance(TrayRefresher::kPause - std::chrono::milliseconds(1));
  EXPECT_EQ(tray.calls().size(), 4u);
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(common_testing::eventually([&] { return tray.calls().size() == 8; }));
  EXPECT_EQ(tray.calls()[5], "badged: 1");
}

}  // namespace
}  // namespace solvenby::shell
