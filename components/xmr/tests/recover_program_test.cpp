// The export opener as its user runs it: slvb-xmr-recover --open FILE with
// the file's password on standard input. A good file prints its keys; a
// wrong password, a changed byte or a file that is no export prints a
// reason and no key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/testing/child_process.h"
#include "xmr/export_file.h"

namespace solvenby::xmr {
namespace {

namespace fs = std::filesystem;
using process_testing::ChildPlan;
using process_testing::TiedChild;

// These values go into the export through record() and must come back from the program character
// for character, so the checks compare against the same constants. The password holds no line
// ending; each test adds its own.
constexpr const char* kAddress =
    "5AbcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ123456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKL";
constexpr const char* kViewHex = "0f0e0d0c0b0a09080706050403020100f0e0d0c0b0a090807060504030201000";
constexpr const char* kSpendHex = "1112131415161718191a1b1c1d1e1f20a1a2a3a4a5a6a7a8a9aaabacadaeaf0a";
constexpr const char* kWords = "sixty nine words of a seed";
constexpr const char* kPassword = "correct horse";

// With full false the record has only an address and a view key: words and spend key stay unset,
// and the height is 0, which the program reports as "Not known".
XmrExport record(bool full) {
  XmrExport r;
  r.address = kAddress;
  r.restore_height = full ? 4321 : 0;
  r.view_key = Secret::from_text(kViewHex);
  if (full) {
    r.words = Secret::from_text(kWords);
    r.spend_key = Secret::from_text(kSpendHex);
  }
  return r;
}

// exit_code stays -1 unless the child exits by itself, so a timeout or a signal can't match the
// expected 0, 1 or 2.
struct Outcome {
  int exit_code = -1;
  std::string out, err;
};

class RecoverProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("slvb-recover-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // child opens it. Binary mode keeps "\r\n" as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs the program with `args`, the password given as one line on stdin.
  Outcome run(std::vector<std::string> args, const std::string& password_line) {
    args.insert(args.begin(), SOLVENBY_XMR_RECOVER);
    // Standard input is a file, so a program that reads past the password meets end of file
    // instead of waiting; an empty password_line gives end of file at once.
    const std::string in = write("stdin", password_line), out = (dir_ / "stdout").string(),
                      err = (dir_ / "stderr").string();
    ChildPlan plan{args};
    // Tests call run() repeatedly in one folder, and O_TRUNC stops a shorter output from keeping
    // the tail of an earlier one.
    plan.files = {ChildPlan::Open{0, in, O_RDONLY}, ChildPlan::Open{1, out, O_WRONLY | O_CREAT | O_TRUNC},
                  ChildPlan::Open{2, err, O_WRONLY | O_CREAT | O_TRUNC}};
    TiedChild child(plan);
    Outcome r;
    // The output files are read only after this wait, when a child that has exited has written
    // everything.
    const auto status = child.wait(std::chrono::seconds(60));
    if (status && WIFEXITED(*status)) r.exit_code = WEXITSTATUS(*status);
    r.out = read(out);
    r.err = read(err);
    return r;
  }

  fs::path dir_;
};

TEST_F(RecoverProgram, OpensAGoodFileOfEachKind) {
  for (const bool full : {false, true}) {
    const std::string file = write("export.json", *export_file(record(full), kPassword));
    const Outcome r = run({"--open", file}, std::string(kPassword) + "\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The whole of stdout is compared, so the view-only pass also proves that no spend key or seed
    // line appears.
    std::string expected = std::string("Network: stagenet\nMain address: ") + kAddress + "\n";
    expected += full ? "Restore height: 4321\n"
                     : "Restore height: Not known: restore from the beginning of the chain (slower)\n";
    expected += std::string("Private view key: ") + kViewHex + "\n";
    if (full) expected += std::string("Private spend key: ") + kSpendHex + "\n25-word Monero seed: " + kWords + "\n";
    EXPECT_EQ(r.out, expected) << full;
    EXPECT_EQ(r.err, "");
  }
  // A password line ended the Windows way, or not ended at all, is the same password.
  const std::string file = write("export.json", *export_file(record(false), kPassword));
  for (const std::string& line : {std::string(kPassword) + "\r\n", std::string(kPassword)})
    EXPECT_EQ(run({"--open", file}, line).exit_code, 0);
}

TEST_F(RecoverProgram, RefusesAndPrintsNoKey) {
  const std::string good = *export_file(record(true), kPassword);
  std::string changed = good;
  // The searched text is 15 characters long, so +40 lands 25 characters past the start of the
  // ciphertext value. It must match the key's spacing in the export exactly.
  const std::size_t at = changed.find("\"ciphertext\": \"") + 40;
  // Choosing between two letters guarantees a real change while the JSON stays well formed, so the
  // expected result is exit code 1, not the 2 of a file that is no export.
  changed[at] = changed[at] == 'a' ? 'b' : 'a';
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string password;
    int exit_code;
    std::string err;
  };
  const std::string good_path = write("good.json", good), changed_path = write("changed.json", changed),
                    other_path = write("other.json", "{\"format\": \"something else\"}");
  // Exit code 1 means an export that would not open; 2 covers a file that is no export, one that
  // can't be read, and wrong usage.
  const Case cases[] = {
      {"wrong password", {"--open", good_path}, "correct horsE\n", 1,
       "Could not open the file: wrong password, or the file is damaged.\n"},
      {"a changed byte", {"--open", changed_path}, std::string(kPassword) + "\n", 1,
       "Could not open the file: wrong password, or the file is damaged.\n"},
      {"no export", {"--open", other_path}, std::string(kPassword) + "\n", 2,
       "Could not open the file: that isn't a Solvenby XMR export file.\n"},
      {"no file", {"--open", (dir_ / "missing.json").string()}, "", 2, "Could not read the file: "},
      {"no option", {good_path}, "", 2, "usage: slvb-xmr-recover --open FILE\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.args, c.password);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    // Only the start is compared, because the "no file" row leaves open what follows its colon. A
    // shorter message still fails.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.what;
    // The good file holds all three secrets, and stdout was just required to be empty, so stderr
    // is the remaining place to search.
    for (const char* secret : {kViewHex, kSpendHex, kWords}) EXPECT_EQ(r.err.find(secret), std::string::npos);
  }
}

}  // namespace
}  // namespace solvenby::xmr
