// The desktop parts on a real display: Xvfb and a session bus (both
// started here) with a fake notification server and StatusNotifier watcher
// (data/fake_desktop_bus.py, python3-dbus). In this process: a notification
// as the server records it, the GTK approval dialog answered by xdotool at
// 0.4 s and then at 3.5 s, Return held when it would ask (for good, and let
// go after 0.5 s), the approval and quit dialogs in the page's language,
// and the save dialog closed and accepted. The real solvenby: its tray's menu read over
// dbusmenu, "Open Solvenby" and "Quit Solvenby" clicked, a close without a
// swap, SIGTERM, a tray host slow to answer, one registering only after the
// watcher said none was there, and the indicator lost to the library's
// start race never registering again beside its successor, each ending
// with "closed" and status 0.
#include <gtk/gtk.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "chain/testing/temp_dir.h"
#include "common/testing/eventually.h"
#include "contract/catalog.h"
#include "shell/desktop/approval.h"
#include "shell/desktop/dialog_texts.h"
#include "shell/desktop/gtk_desktop.h"
#include "shell/testing/desktop_session.h"

namespace solvenby::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using common_testing::eventually;
using shell_testing::Child;
using shell_testing::child_named;
using shell_testing::read;
using shell_testing::run_briefly;

const std::string kBusScript = std::string(SOLVENBY_TEST_DATA) + "/fake_desktop_bus.py";

// Xvfb with the fake session services on their own bus.
struct DesktopSession {
  chain_testing::TempDir dir;
  shell_testing::VirtualDisplay display{dir.path() / "xvfb.txt"};
  std::unique_ptr<Child> bus;

  // `program`: what the bus script starts once its names are taken.
  explicit DesktopSession(const std::vector<std::string>& program = {}, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{"dbus-run-session", "--", "/usr/bin/python3", kBusScript, dir.path().string()};
    if (!program.empty()) {
      argv.push_back("--");
      argv.insert(argv.end(), program.begin(), program.end());
    }
    std::vector<std::string> add{"DISPLAY=" + display.name(), "NO_AT_BRIDGE=1", "WEBKIT_SKIA_ENABLE_CPU_RENDERING=1"};
    add.insert(add.end(), env.begin(), env.end());
    bus = std::make_unique<Child>(argv, std::vector<std::string>{"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}, add,
                                  dir.path() / "bus.txt");
  }
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;
  // The bus script (and a program it runs) go first; dbus-run-session then
  // ends on its own and stops the bus it made.
  ~DesktopSession() {
    if (!bus || bus->pid() <= 0) return;
    if (auto python = child_named(bus->pid(), "python3")) {
      if (auto program = child_named(*python, "solvenby")) ::kill(*program, SIGKILL);
      ::kill(*python, SIGTERM);
    }
    bus->wait(30s);
  }
  std::string address() {
    std::string a;
    eventually([&] { return !(a = read(dir.path() / "address")).empty(); }, 30s);
    return a;
  }
  std::string log() { return read(dir.path() / "bus.txt"); }
};

// An xdotool run to its end; its output.
std::string xdotool(const DesktopSession& s, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"env", "DISPLAY=" + s.display.name(), "xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const fs::path out = s.dir.path() / "xdotool.txt";
  fs::remove(out);
  run_briefly(argv, out);
  return read(out);
}

// The visible windows titled exactly `title` (xdotool takes a regular
// expression: the title's other characters are escaped).
std::vector<std::string> windows_titled(const DesktopSession& s, const std::string& title) {
  std::string pattern = "^";
  for (char c : title) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != ' ') pattern += '\\';
    pattern += c;
  }
  pattern += "$";
  std::vector<std::string> ids;
  std::string out = xdotool(s, {"search", "--onlyvisible", "--name", pattern});
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) ids.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return ids;
}

// Waits for the window titled `title`; its id, or empty.
std::string wait_for_window(const DesktopSession& s, const std::string& title) {
  std::string id;
  eventually(
      [&] {
        auto ids = windows_titled(s, title);
        if (!ids.empty()) id = ids.back();
        return !id.empty();
      },
      30s);
  return id;
}

// Cancels every open dialog of this process: an answerer that didn't find
// its dialog ends the asking with a failure instead of a hang.
void cancel_open_dialogs() {
  post_to_main_loop([] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
      if (GTK_IS_DIALOG(w->data)) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_CANCEL);
    g_list_free(windows);
  });
}

// Presses the dialog's confirming button from the keyboard (focus moves
// from "Cancel", the default, to the next button).
void confirm(const DesktopSession& s, const std::string& window) {
  xdotool(s, {"windowfocus", "--sync", window, "key", "--clearmodifiers", "Tab", "space"});
}

class GtkDesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    session_ = new DesktopSession();
    ASSERT_FALSE(session_->display.name().empty()) << read(session_->dir.path() / "xvfb.txt");
    const std::string address = session_->address();
    ASSERT_FALSE(address.empty()) << session_->log();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    ::setenv("DISPLAY", session_->display.name().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Desktop test");
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_widget_show_all(window_);
    facilities_ = new DesktopFacilities(gtk_desktop_facilities([] { return static_cast<void*>(window_); }, steady_clock()));
  }
  void SetUp() override { ASSERT_NE(facilities_, nullptr) << "no display or session bus for the desktop"; }
  static void TearDownTestSuite() {
    delete facilities_;
    delete session_;
  }

  // Runs `scenario` on a thread of its own while this (the main) thread
  // runs the GTK loop, which it ends afterwards.
  static void with_loop(std::function<void()> scenario) {
    std::jthread worker([&] {
      scenario();
      post_to_main_loop([] { gtk_main_quit(); });
    });
    gtk_main();
  }

  static inline DesktopSession* session_ = nullptr;
  static inline GtkWidget* window_ = nullptr;
  static inline DesktopFacilities* facilities_ = nullptr;
};

TEST_F(GtkDesktopTest, ANotificationReachesTheServerWithItsTitleAndBody) {
  with_loop([] { facilities_->notifier->notify("Payment received", "0.5 SLVB arrived on your address."); });
  EXPECT_TRUE(eventually(
      [] {
        return read(session_->dir.path() / "notifications.jsonl")
                   .find(R"({"title": "Payment received", "body": "0.5 SLVB arrived on your address."})") !=
               std::string::npos;
      },
      30s))
      << read(session_->dir.path() / "notifications.jsonl") << session_->log();
}

TEST_F(GtkDesktopTest, AYesAfterPointFourSecondsIsAskedAgainAndAYesAfterThreeAndAHalfCounts) {
  const ApprovalRequest request{"Approve the test", "Send 1 SLVB to the test address?", "Send"};
  std::atomic<int> answered{0};
  std::optional<shell_testing::Screenshot> shot;
  MessageOr<bool> result = false;
  with_loop([&] {
    std::jthread answerer([&] {
      std::string last;
      for (auto delay : {400ms, 3500ms}) {
        // A new dialog each time: another window than the last one.
        std::string id;
        eventually(
            [&] {
              auto ids = windows_titled(*session_, request.title);
              if (ids.size() == 1 && ids[0] != last) id = ids[0];
              return !id.empty();
            },
            30s);
        if (id.empty()) {
          ADD_FAILURE() << "no dialog showed";
          cancel_open_dialogs();
          return;
        }
        const auto seen = std::chrono::steady_clock::now();
        if (answered == 1) shot = shell_testing::screenshot(session_->display.name(), session_->dir.path());
        // The dialog's own rule under test: the answer comes this long
        // after it showed.
        std::this_thread::sleep_until(seen + delay);
        confirm(*session_, id);
        ++answered;
        last = id;
      }
    });
    result = ask_approval(*facilities_->approval, request);
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(*result);
  EXPECT_EQ(answered.load(), 2);
  ASSERT_TRUE(shot.has_value());
  EXPECT_FALSE(shot->one_colour());
}

TEST_F(GtkDesktopTest, ReturnHeldWhenItWouldAskRefusesWithoutADialog) {
  const ApprovalRequest request{"Approve while held", "Sign the test message?", "Sign"};
  const std::string main = wait_for_window(*session_, "Desktop test");
  ASSERT_FALSE(main.empty());
  MessageOr<bool> result = true;
  bool dialog_seen = false;
  with_loop([&] {
    xdotool(*session_, {"windowfocus", "--sync", main, "keydown", "Return"});
    ASSERT_TRUE(eventually([] { return facilities_->approval->key_held(); }, 30s));
    std::jthread watcher([&] {
      const auto end = std::chrono::steady_clock::now() + 2500ms;
      while (std::chrono::steady_clock::now() < end && !dialog_seen)
        dialog_seen = !windows_titled(*session_, request.title).empty();
    });
    result = ask_approval(*facilities_->approval, request);
    xdotool(*session_, {"keyup", "Return"});
    EXPECT_TRUE(eventually([] { return !facilities_->approval->key_held(); }, 30s));
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().english(), contract::english_of("refusals.keyHeld"));
  EXPECT_FALSE(dialog_seen);
}

TEST_F(GtkDesktopTest, AKeyLetGoWithinTwoSecondsIsWaitedOutThenTheDialogAsks) {
  const ApprovalRequest request{"Approve after the key", "Stake 5 SLVB?", "Stake"};
  const std::string main = wait_for_window(*session_, "Desktop test");
  ASSERT_FALSE(main.empty());
  MessageOr<bool> result = true;
  std::chrono::steady_clock::time_point let_go{}, shown{};
  with_loop([&] {
    xdotool(*session_, {"windowfocus", "--sync", main, "keydown", "Return"});
    ASSERT_TRUE(eventually([] { return facilities_->approval->key_held(); }, 30s));
    std::jthread hands([&] {
      std::this_thread::sleep_for(500ms);  // how long the key stays down
      xdotool(*session_, {"keyup", "Return"});
      let_go = std::chrono::steady_clock::now();
      const std::string id = wait_for_window(*session_, request.title);
      shown = std::chrono::steady_clock::now();
      if (id.empty())
        cancel_open_dialogs();
      else
        xdotool(*session_, {"windowfocus", "--sync", id, "key", "Escape"});
    });
    result = ask_approval(*facilities_->approval, request);
  });
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_FALSE(*result);  // closed: not approved
  EXPECT_GT(shown, let_go);
}

TEST_F(GtkDesktopTest, TheQuitQuestionIsAnsweredByItsButtons) {
  struct Case {
    const char* name;
    bool quit_anyway;  // the confirming button, else "Keep running"
    bool want;
  };
  const Case cases[] = {{"Quit anyway", true, true}, {"Keep running", false, false}};
  for (const Case& c : cases) {
    std::optional<bool> answer;
    with_loop([&] {
      std::jthread answerer([&] {
        const std::string id = wait_for_window(*session_, std::string(Closing::kQuitTitle));
        if (id.empty()) {
          ADD_FAILURE() << "no dialog showed";
          cancel_open_dialogs();
          return;
        }
        if (c.quit_anyway)
          confirm(*session_, id);
        else
          xdotool(*session_, {"windowfocus", "--sync", id, "key", "space"});
      });
      answer = facilities_->quit_dialog->confirm_quit(Closing::quit_question(SwapHold{1, "", 1'700'010'800, 1'700'000'000, std::nullopt}, Language::en));
    });
    EXPECT_EQ(answer, c.want) << c.name;
    EXPECT_TRUE(eventually([] { return windows_titled(*session_, std::string(Closing::kQuitTitle)).empty(); }, 30s));
  }
}

// What the open dialog titled `title` shows: its message and its buttons'
// labels (cancelling, then confirming), read on the main loop.
struct ShownDialog {
  std::string message;
  std::string cancel;
  std::string confirm;
  bool operator==(const ShownDialog&) const = default;
};

std::optional<ShownDialog> shown_dialog(const std::string& title) {
  auto shown = std::make_shared<std::promise<std::optional<ShownDialog>>>();
  post_to_main_loop([shown, title] {
    std::optional<ShownDialog> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
      if (title != gtk_window_get_title(GTK_WINDOW(w->data))) continue;
      gchar* text = nullptr;
      g_object_get(w->data, "text", &text, nullptr);
      auto label = [&](gint response) {
        GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(w->data), response);
        return std::string(b ? gtk_button_get_label(GTK_BUTTON(b)) : "");
      };
      found = ShownDialog{text ? text : "", label(GTK_RESPONSE_CANCEL), label(GTK_RESPONSE_ACCEPT)};
      g_free(text);
    }
    g_list_free(windows);
    shown->set_value(found);
  });
  return shown->get_future().get();
}

TEST_F(GtkDesktopTest, TheDialogsAskInTheLanguageThePageChose) {
  LanguageChoice language;
  DialogApprover approver(*facilities_->approval, &language);
  const std::string to = "9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM";
  ApprovalRequest payment{"Approve this SOL payment", "Send 1.5 SOL to\n" + to + "\n\nPayments can't be undone.",
                          "Send"};
  payment.title_phrase = Phrase("desktop.payment.title.coin", {PhraseValue::of_text("SOL")});
  payment.paragraphs = {Phrase("desktop.payment.send", {PhraseValue::of_amount("1.5", "SOL"), PhraseValue::of_address(to)}),
                        Phrase("desktop.payment.cant_undo")};
  payment.button_phrase = Phrase("desktop.payment.button.send");
  // Each asks, is read and is cancelled ("Keep running" for the quit).
  struct Case {
    Language language;
    std::string title;
    ShownDialog want;
    bool quit = false;
  };
  const Case cases[] = {
      {Language::es, "Aprueba este pago de SOL",
       {"Enviar 1.5 SOL a\n" + to + "\n\nLos pagos no se pueden deshacer.", "Cancelar", "Enviar"}},
      {Language::en, "Approve this SOL payment", {payment.message, "Cancel", "Send"}},
      {Language::pt_br, "Sair do Solvenby?",
       {"Há uma troca aberta. O Solvenby precisa estar em execução para terminá-la, por cerca de 3 horas. Se não "
        "estiver, você pode perder as moedas que bloqueou.\n\nSair mesmo assim?",
        "Continuar aberto", "Sair mesmo assim"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    language.set(c.language);
    std::optional<ShownDialog> seen;
    std::optional<bool> answer;
    MessageOr<bool> approved = true;
    with_loop([&] {
      std::jthread reader([&] {
        const std::string id = wait_for_window(*session_, c.title);
        if (!id.empty()) seen = shown_dialog(c.title);
        cancel_open_dialogs();
      });
      if (c.quit)
        answer = facilities_->quit_dialog->confirm_quit(
            Closing::quit_question(SwapHold{1, "", 1'700'010'800, 1'700'000'000, std::nullopt}, language.get()));
      else
        approved = approver.approve(payment);
    });
    ASSERT_TRUE(seen.has_value()) << "no dialog showed";
    EXPECT_EQ(*seen, c.want) << seen->message << " | " << seen->cancel << " | " << seen->confirm;
    if (c.quit) {
      EXPECT_EQ(answer, false);
    } else {
      ASSERT_TRUE(approved.has_value()) << approved.error();
      EXPECT_FALSE(*approved);
    }
  }
}

// How an approval dialog lays out: its width, how its message lines sit,
// which button holds the focus and whether the focus is drawn, and the
// width of the focus ring on it.
struct DialogLayout {
  int width = 0;
  bool text_left = false;  // every message label starts its lines at the left
  std::string focused;     // the label of the focused button
  bool focus_visible = false;
  int ring = 0;  // the focused button's outline width in pixels
};

std::optional<DialogLayout> dialog_layout(const std::string& title) {
  auto shown = std::make_shared<std::promise<std::optional<DialogLayout>>>();
  post_to_main_loop([shown, title] {
    std::optional<DialogLayout> found;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
      if (title != gtk_window_get_title(GTK_WINDOW(w->data))) continue;
      DialogLayout l;
      gtk_window_get_size(GTK_WINDOW(w->data), &l.width, nullptr);
      l.text_left = true;
      GList* labels = gtk_container_get_children(
          GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(w->data))));
      for (GList* c = labels; c; c = c->next) {
        if (!GTK_IS_LABEL(c->data) || !gtk_widget_get_visible(GTK_WIDGET(c->data))) continue;
        if (gtk_label_get_justify(GTK_LABEL(c->data)) != GTK_JUSTIFY_LEFT ||
            gtk_label_get_xalign(GTK_LABEL(c->data)) != 0.0f)
          l.text_left = false;
      }
      g_list_free(labels);
      GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w->data));
      if (focus && GTK_IS_BUTTON(focus)) {
        l.focused = gtk_button_get_label(GTK_BUTTON(focus));
        // As drawn while it holds the focus (the test's window may not be
        // the active one, which the state would otherwise follow).
        GtkStyleContext* style = gtk_widget_get_style_context(focus);
        gtk_style_context_save(style);
        gtk_style_context_set_state(style, static_cast<GtkStateFlags>(gtk_style_context_get_state(style) |
                                                                      GTK_STATE_FLAG_FOCUSED));
        gint ring = 0;
        gtk_style_context_get(style, gtk_style_context_get_state(style), "outline-width", &ring, nullptr);
        gtk_style_context_restore(style);
        l.ring = ring;
      }
      l.focus_visible = gtk_window_get_focus_visible(GTK_WINDOW(w->data));
      found = l;
    }
    g_list_free(windows);
    shown->set_value(found);
  });
  return shown->get_future().get();
}

// The second asking in English and Russian: its long countdown button
// doesn't stretch the row (and the window) to twice its width, its
// paragraphs start at the left, and its focus on Cancel is drawn as a
// solid ring.
TEST_F(GtkDesktopTest, TheSecondAskingKeepsItsWidthItsTextAtTheLeftAndItsFocusSeen) {
  const ApprovalRequest request{"Approve this payment",
                                "Send 1.5 SLVB to\nslvb1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh\n\nPayments can't be undone.",
                                "Send"};
  for (const Language language : {Language::en, Language::ru}) {
    const ApprovalDialog second = approval_dialog(request, true, language);
    SCOPED_TRACE(second.title);
    std::optional<DialogLayout> seen;
    with_loop([&] {
      std::jthread reader([&] {
        const std::string id = wait_for_window(*session_, second.title);
        if (!id.empty()) {
          // Drawn once, at the size it keeps.
          std::this_thread::sleep_for(300ms);
          seen = dialog_layout(second.title);
        }
        cancel_open_dialogs();
      });
      (void)facilities_->approval->ask(second, true);
    });
    ASSERT_TRUE(seen.has_value()) << "no dialog showed";
    EXPECT_LE(seen->width, 640) << "the window is " << seen->width << " px wide";
    EXPECT_TRUE(seen->text_left);
    EXPECT_EQ(seen->focused, second.cancel);
    EXPECT_TRUE(seen->focus_visible);
    EXPECT_GE(seen->ring, 2);
  }
}

// Asked in Spanish: the window carries the worded title, and its own
// buttons answer as the toolkit's do.
TEST_F(GtkDesktopTest, TheSaveDialogAnswersNoneWhenClosedAndThePathWhenAccepted) {
  const FileDialogRequest request = file_dialog_in(export_dialog("export_history_csv", {})->request, Language::es);
  ASSERT_EQ(request.title, "Guardar todo tu historial");
  std::optional<fs::path> closed, accepted = fs::path("unset");
  with_loop([&] {
    std::jthread answerer([&] {
      for (const char* key : {"Escape", "Return"}) {
        const std::string id = wait_for_window(*session_, request.title);
        if (id.empty()) {
          ADD_FAILURE() << "no dialog showed";
          cancel_open_dialogs();
          return;
        }
        xdotool(*session_, {"windowfocus", "--sync", id, "key", key});
        eventually([&] { return windows_titled(*session_, request.title).empty(); }, 30s);
      }
    });
    closed = facilities_->files->choose(request);
    accepted = facilities_->files->choose(request);
  });
  EXPECT_EQ(closed, std::nullopt);
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(accepted->filename(), "solvenby-history.csv");
  EXPECT_TRUE(accepted->is_absolute());
}

// A folder chooser opens in the home folder, not on an empty "Recent", and
// a folder typed into its location box is the answer.
TEST_F(GtkDesktopTest, TheFolderChooserStartsAtHomeAndTakesATypedFolder) {
  const FileDialogRequest request = commands::folder_dialog("make_family_pieces");
  ASSERT_EQ(request.kind, FileDialogKind::folder);
  // The test's own home (the launcher's), read as the toolkit reads it.
  const std::string home = g_get_home_dir();
  chain_testing::TempDir typed;
  const fs::path into = typed.path() / "pieces";
  fs::create_directories(into);
  std::optional<fs::path> chosen;
  std::optional<std::string> opened_in;
  with_loop([&] {
    std::jthread answerer([&] {
      const std::string id = wait_for_window(*session_, request.title);
      if (id.empty()) {
        ADD_FAILURE() << "no dialog showed";
        cancel_open_dialogs();
        return;
      }
      std::this_thread::sleep_for(300ms);
      auto where = std::make_shared<std::promise<std::optional<std::string>>>();
      post_to_main_loop([where] {
        std::optional<std::string> folder;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next)
          if (GTK_IS_FILE_CHOOSER(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            if (gchar* f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(w->data))) {
              folder = f;
              g_free(f);
            }
        g_list_free(windows);
        where->set_value(folder);
      });
      opened_in = where->get_future().get();
      xdotool(*session_, {"windowfocus", "--sync", id, "key", "--clearmodifiers", "ctrl+l"});
      std::this_thread::sleep_for(200ms);
      xdotool(*session_, {"windowfocus", "--sync", id, "type", "--delay", "5", into.string()});
      std::this_thread::sleep_for(300ms);
      xdotool(*session_, {"windowfocus", "--sync", id, "key", "--clearmodifiers", "Return"});
      if (!eventually([&] { return windows_titled(*session_, request.title).empty(); }, 10s)) {
        ADD_FAILURE() << "the typed folder didn't answer the dialog";
        cancel_open_dialogs();
      }
    });
    chosen = facilities_->files->choose(request);
  });
  EXPECT_EQ(opened_in, home);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(fs::weakly_canonical(*chosen), fs::weakly_canonical(into));
}

// ---- The real program ----

class DesktopProgramTest : public ::testing::Test {
 protected:
  chain_testing::TempDir data;

  std::unique_ptr<DesktopSession> start(std::vector<std::string> more_env = {}) {
    // Its node listens on a port of its own: regtest's may be a program's beside it.
    std::vector<std::string> env{"SOLVENBY_NETWORK=regtest", "SOLVENBY_TEST_NODE_PORT=0",
                                 "SOLVENBY_DATA_DIR=" + data.path().string(),
                                 "SOLVENBY_CONNECT=127.0.0.1:1", "XDG_RUNTIME_DIR=" + data.path().string()};
    env.insert(env.end(), more_env.begin(), more_env.end());
    return std::make_unique<DesktopSession>(std::vector<std::string>{SOLVENBY_PROGRAM}, env);
  }
  fs::path crash_log() const { return data.path() / "regtest" / "crash.log"; }
  bool started() {
    return eventually([&] { return read(crash_log()).ends_with(" started\n"); }, 120s);
  }
  // The tray with its menu at the tray host within `within`; then its
  // "Quit Solvenby" clicked, and the program closed.
  void expect_tray_then_quit(DesktopSession& s, std::chrono::seconds within) {
    ASSERT_TRUE(eventually([&] { return read(s.dir.path() / "tray.json").find("Quit Solvenby") != std::string::npos; },
                           within))
        << "the tray with its menu never showed at the tray host within " << within.count() << " s\n"
        << s.log() << read(s.dir.path() / "tray-error.txt");
    std::ofstream(s.dir.path() / "click") << "Quit Solvenby";
    expect_closed(s);
  }
  // Status 0 and "closed" last in the crash log.
  void expect_closed(DesktopSession& s) {
    auto status = s.bus->wait(120s);
    ASSERT_TRUE(status.has_value()) << s.log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << "\n" << s.log();
    EXPECT_TRUE(read(crash_log()).ends_with(" closed\n")) << read(crash_log());
  }
};

TEST_F(DesktopProgramTest, TheTrayMenuOpensTheWindowAndQuitsWithoutASwap) {
  auto s = start();
  ASSERT_TRUE(started()) << "the program never wrote \"started\" to its crash log within 120 s\n" << s->log();
  const fs::path tray = s->dir.path() / "tray.json";
  ASSERT_TRUE(eventually([&] { return read(tray).find("Quit Solvenby") != std::string::npos; }, 60s))
      << "the tray with its menu never showed at the tray host within 60 s\n"
      << s->log() << read(s->dir.path() / "tray-error.txt");
  EXPECT_EQ(read(tray),
            R"({"title": "Solvenby", "icon": "solvenby-plain", "entries": [)"
            R"({"label": "Not mining", "enabled": false, "separator": false}, )"
            R"({"label": "Stop mining", "enabled": false, "separator": false}, )"
            R"({"label": "", "enabled": true, "separator": true}, )"
            R"({"label": "Open Solvenby", "enabled": true, "separator": false}, )"
            R"({"label": "Quit Solvenby", "enabled": true, "separator": false}]})");

  // The window taken off the screen comes back by "Open Solvenby".
  const std::string window = wait_for_window(*s, "Solvenby");
  ASSERT_FALSE(window.empty());
  xdotool(*s, {"windowunmap", "--sync", window});
  ASSERT_TRUE(windows_titled(*s, "Solvenby").empty());
  std::ofstream(s->dir.path() / "click") << "Open Solvenby";
  EXPECT_TRUE(eventually([&] { return !windows_titled(*s, "Solvenby").empty(); }, 30s));
  EXPECT_FALSE(fs::exists(s->dir.path() / "click"));

  // The two pictures in a folder of the owner's alone.
  bool pictures = false;
  for (const auto& e : fs::directory_iterator(data.path())) {
    if (!e.path().filename().string().starts_with("solvenby-tray-")) continue;
    EXPECT_EQ(fs::status(e.path()).permissions() & fs::perms::all, fs::perms::owner_all);
    pictures = fs::is_regular_file(e.path() / "solvenby-plain.png") && fs::is_regular_file(e.path() / "solvenby-badged.png");
  }
  EXPECT_TRUE(pictures);

  std::ofstream(s->dir.path() / "click") << "Quit Solvenby";
  expect_closed(*s);
}

// A tray host slow to answer (a panel still starting at login, a busy
// machine) still gets the program's tray.
TEST_F(DesktopProgramTest, ATrayHostSlowToAnswerStillGetsTheTray) {
  auto s = start({"FAKE_TRAY_HOST_DELAY=4"});
  ASSERT_TRUE(started()) << "the program never wrote \"started\" to its crash log within 120 s\n" << s->log();
  expect_tray_then_quit(*s, 60s);
}

// A tray host that answers only after the program has long been up (here
// 15 s, longer than the program once waited with its window held) still
// gets the tray: the host is asked without holding the window, and its
// answer is waited for.
TEST_F(DesktopProgramTest, ATrayHostAnsweringLongAfterTheStartStillGetsTheTray) {
  auto s = start({"FAKE_TRAY_HOST_DELAY=15"});
  ASSERT_TRUE(started()) << "the program never wrote \"started\" to its crash log within 120 s\n" << s->log();
  expect_tray_then_quit(*s, 90s);
}

// A watcher that answers that no host is registered yet (a panel coming
// up after the program) gives the session its tray once a host registers.
TEST_F(DesktopProgramTest, ATrayHostRegisteringAfterTheWatcherSaidNoneGetsTheTray) {
  auto s = start({"FAKE_TRAY_HOST_LATER=5"});
  ASSERT_TRUE(started()) << "the program never wrote \"started\" to its crash log within 120 s\n" << s->log();
  expect_tray_then_quit(*s, 90s);
}

// The indicator library's own bus connection coming back after its watch
// of the tray host's name (a race inside the library, which loses the tray
// for good) is held here on purpose: the program makes the indicator again
// and the tray shows.
TEST_F(DesktopProgramTest, AnIndicatorLostToTheLibrarysStartRaceIsMadeAgain) {
#ifndef SOLVENBY_LATE_BUS_SHIM
  GTEST_SKIP() << "the sanitizer build preloads no library into the session";
#else
  auto s = start({std::string("LD_PRELOAD=") + SOLVENBY_LATE_BUS_SHIM});
  ASSERT_TRUE(started()) << "the program never wrote \"started\" to its crash log within 120 s\n" << s->log();
  ASSERT_TRUE(eventually([&] { return read(s->dir.path() / "tray.json").find("Quit Solvenby") != std::string::npos; },
                         60s))
      << "the tray with its menu never showed within 60 s\n"
      << s->log() << read(s->dir.path() / "tray-error.txt");
  EXPECT_NE(s->log().find("G_IS_DBUS_CONNECTION"), std::string::npos)
      << "the held-back connection no longer makes the library lose its first indicator:\n"
      << s->log();
  // The indicator set aside never comes back as a second icon: not now,
  // nor when the panel restarts and the items register again.
  const fs::path items = s->dir.path() / "items.json";
  const auto listed = [&] {
    const std::string text = read(items);
    std::size_t count = 0;
    for (std::size_t at = text.find("\"item\""); at != std::string::npos; at = text.find("\"item\"", at + 1)) ++count;
    const std::size_t round_at = text.find("\"round\": ");
    const long round = round_at == std::string::npos ? 0 : std::atol(text.c_str() + round_at + 10);
    return std::pair{count, round};
  };
  // Some rounds of the watcher's listing, each with the one item.
  std::string other_listing;  // the first listing of any other count
  const auto one_item_for_rounds = [&](long rounds) {
    const long from = listed().second;
    other_listing.clear();
    EXPECT_TRUE(eventually(
        [&] {
          const auto [count, round] = listed();
          // The listing there was when the look began may be older than
          // what the test saw already.
          if (round > from && count != 1 && other_listing.empty()) other_listing = read(items);
          return round >= from + rounds;
        },
        30s));
    return other_listing.empty();
  };
  EXPECT_TRUE(one_item_for_rounds(10)) << other_listing << "\n" << s->log();
  std::ofstream(s->dir.path() / "restart-watcher");
  ASSERT_TRUE(eventually([&] { return !fs::exists(s->dir.path() / "restart-watcher"); }, 30s));
  const long restarted = listed().second;
  ASSERT_TRUE(eventually([&] { return listed().second > restarted && listed().first >= 1; }, 60s))
      << "no item registered again after the watcher came back\n"
      << read(items) << s->log();
  EXPECT_TRUE(one_item_for_rounds(25)) << other_listing << "\n" << s->log();
  std::ofstream(s->dir.path() / "click") << "Quit Solvenby";
  expect_closed(*s);
#endif
}

TEST_F(DesktopProgramTest, ClosingTheWindowWithoutASwapEndsTheProgram) {
  auto s = start();
  ASSERT_TRUE(started()) << "the program never wrote \"started\" to its crash log within 120 s\n" << s->log();
  const std::string window = wait_for_window(*s, "Solvenby");
  ASSERT_FALSE(window.empty());
  // Under heavy load a close sent while the window has only just shown is
  // now and then not acted on (the program's main loop stays idle and the
  // window shown); as a user would, the test closes it again.
  int sent = 0;
  for (; sent < 5; ++sent) {
    const std::optional<int> closer =
        run_briefly({"env", "DISPLAY=" + s->display.name(), "/usr/bin/python3", kBusScript, "--close-window", window},
                    s->dir.path() / "close.txt");
    EXPECT_EQ(closer, 0) << read(s->dir.path() / "close.txt");
    if (s->bus->wait(20s)) break;
  }
  if (sent > 0) std::printf("the window took %d closes\n", sent + 1);
  expect_closed(*s);
}

TEST_F(DesktopProgramTest, SigtermEndsTheProgramWithTheTrayUp) {
  auto s = start();
  ASSERT_TRUE(started()) << "the program never wrote \"started\" to its crash log within 120 s\n" << s->log();
  ASSERT_TRUE(eventually([&] { return fs::exists(s->dir.path() / "tray.json"); }, 60s))
      << "the tray never showed at the tray host within 60 s\n"
      << s->log() << read(s->dir.path() / "tray-error.txt");
  std::optional<pid_t> program;
  ASSERT_TRUE(eventually(
      [&] {
        auto python = child_named(s->bus->pid(), "python3");
        if (python) program = child_named(*python, "solvenby");
        return program.has_value();
      },
      30s))
      << "the program's process never showed under the bus script within 30 s";
  ASSERT_EQ(::kill(*program, SIGTERM), 0);
  expect_closed(*s);
}

}  // namespace
}  // namespace solvenby::shell
