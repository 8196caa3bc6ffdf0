// slvb-xmr-recover: opens a Monero export file that the wallet saved and
// prints the keys it holds, for a person who has the file and its password
// but no wallet to open it with.
//
//   slvb-xmr-recover --open FILE
//
// The file's password is read from the terminal with echo off (or, when
// standard input is not a terminal, as one line from it), kept in a Secret
// and wiped once the file is opened. The export goes to standard output;
// every message to standard error. Exit status: 0 when the file opened, 1
// for a wrong password or a damaged file, 2 for anything else (usage, an
// unreadable file, a file that is not an export).
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/files.h"
#include "common/secret.h"
#include "xmr/export_file.h"

namespace {

using solvenby::Secret;
using solvenby::xmr::XmrExport;
using solvenby::xmr::XmrExportError;

// An export file is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxFileBytes = 64 * 1024;
constexpr std::size_t kMaxPasswordBytes = 4096;

constexpr int kOpened = 0;
constexpr int kRefused = 1;
constexpr int kOther = 2;

// The terminal's settings while echo is off, put back on every way out.
struct termios saved_terminal;
volatile sig_atomic_t echo_off = 0;

void restore_terminal() {
  if (echo_off) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    echo_off = 0;
  }
}

void on_signal(int sig) {
  restore_terminal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void message(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

void print_line(std::string_view label, std::string_view value) {
  std::fwrite(label.data(), 1, label.size(), stdout);
  std::fwrite(value.data(), 1, value.size(), stdout);
  std::fputc('\n', stdout);
}

// One line of standard input, without its line end, in a Secret; none when
// it could not be read or was too long.
bool read_password(Secret& out) {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  if (terminal) {
    if (::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return false;
    struct termios quiet = saved_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) ::signal(sig, on_signal);
    echo_off = 1;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
      echo_off = 0;
      return false;
    }
    std::fputs("File password: ", stderr);
    std::fflush(stderr);
  }
  Secret buffer(kMaxPasswordBytes);
  std::size_t size = 0;
  bool ended = false, ok = true;
  while (!ended) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') {
      ended = true;
    } else if (size == buffer.size()) {
      ok = false;
      ended = true;
    } else {
      buffer.data()[size++] = static_cast<std::uint8_t>(c);
    }
    c = 0;
  }
  restore_terminal();
  if (size > 0 && buffer.data()[size - 1] == '\r') --size;
  if (ok) out = Secret(solvenby::ByteView(buffer.data(), size));
  return ok;
}

void print_export(const XmrExport& e) {
  print_line("Network: ", e.network);
  print_line("Main address: ", e.address);
  if (e.restore_height > 0) {
    char height[24];
    std::snprintf(height, sizeof height, "%llu", static_cast<unsigned long long>(e.restore_height));
    print_line("Restore height: ", height);
  } else {
    print_line("Restore height: ", "Not known: restore from the beginning of the chain (slower)");
  }
  print_line("Private view key: ", e.view_key.text());
  if (e.spend_key) print_line("Private spend key: ", e.spend_key->text());
  if (e.words) print_line("25-word Monero seed: ", e.words->text());
  std::fflush(stdout);
}

int usage() {
  message("usage: slvb-xmr-recover --open FILE\n"
          "Opens a Monero export file saved by Solvenby and prints the keys it holds.\n"
          "The file's password is asked for on the terminal.");
  return kOther;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage();
    return kOpened;
  }
  if (argc != 3 || std::strcmp(argv[1], "--open") != 0) return usage();
  auto file = solvenby::files::read_file(argv[2], kMaxFileBytes);
  if (!file) {
    message("Could not read the file: " + file.error().message());
    return kOther;
  }
  Secret password;
  if (!read_password(password)) {
    message("Could not read the file's password.");
    return kOther;
  }
  auto opened = solvenby::xmr::open_export_file(
      std::string_view(reinterpret_cast<const char*>(file->data()), file->size()), password.text());
  password.clear();
  if (!opened) {
    message("Could not open the file: " + opened.error().message() + ".");
    return opened.error().kind == XmrExportError::Kind::WrongPassword ? kRefused : kOther;
  }
  print_export(*opened);
  opened->wipe();
  return kOpened;
}
