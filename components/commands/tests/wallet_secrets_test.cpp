// The secrets that pass through the wallet's commands leave no copy in freed
// memory: every block this program frees through operator delete is
// searched, while a case runs, for the secret texts of that case. A
// password, a recovery phrase, quiz answers, family pieces and the words a
// reply carries must be zero by the time their memory is released, on
// success, on the app core's refusal and when a later argument fails to
// read. The responder here does what the page bridges do with a reply:
// looks at it, then wipes it before it is dropped.
#include <execinfo.h>
#include <malloc.h>
#include <unistd.h>
#include <string.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app_core/testing/full_node_core.h"
#include "commands/command_frame.h"
#include "commands/command_names.h"
#include "commands/dispatcher.h"
#include "commands/secret_text.h"
#include "contract/envelope.h"
#include "wallet_core/keys/recovery_phrase.h"
#include "wallet_core/records/family.h"

namespace {

// The texts searched for; set while no case runs, read by every thread.
constexpr std::size_t kMaxWatched = 8;
struct Watched {
  std::array<std::array<char, 256>, kMaxWatched> text{};
  std::array<std::size_t, kMaxWatched> size{};
  std::size_t count = 0;
};
Watched g_watched;
std::atomic<bool> g_watching{false};
std::atomic<int> g_found{0};
std::atomic<int> g_found_which{-1};

// Searches a block about to be freed while a case runs, then zeroes it in
// any case: so a block is judged only by what it held when it was freed,
// never by what an earlier owner left in a reused chunk (the test's own set-
// up copies of the secrets).
void check_freed(void* p) {
  if (p == nullptr) return;
  const std::size_t n = malloc_usable_size(p);
  if (g_watching.load(std::memory_order_acquire)) {
    for (std::size_t i = 0; i < g_watched.count; ++i) {
      if (memmem(p, n, g_watched.text[i].data(), g_watched.size[i]) != nullptr) {
        g_found.fetch_add(1);
        g_found_which.store(static_cast<int>(i));
        // SOLVENBY_SECRETS_TRACE=1: where each such block was freed.
        if (std::getenv("SOLVENBY_SECRETS_TRACE")) {
          void* frames[40];
          backtrace_symbols_fd(frames, backtrace(frames, 40), 2);
          (void)write(2, "----\n", 5);
        }
      }
    }
  }
  explicit_bzero(p, n);
}

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
// The replacements below pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t n) {
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete(void* p) noexcept {
  check_freed(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }

namespace solvenby::commands {
namespace {

using contract::Reply;

constexpr std::string_view kPassword = "Pw-9f3kQz-unique";
constexpr std::string_view kOtherPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

// The folder dialog, answered with a temporary folder.
class TempFolders final : public FolderChooser {
 public:
  std::optional<std::filesystem::path> choose_folder(const FileDialogRequest&) override { return folder.data(); }
  app_core_testing::DataFolder folder;
};

class SecretWipes : public ::testing::Test {
 protected:
  SecretWipes() {
    services.core.register_core(full.core);
    services.folders = &folders;
  }

  // Runs `name` with `args`, watching `secrets` in every freed block from
  // the moment the request is read to the moment its reply is wiped.
  // `look` sees the reply before it is wiped.
  void call(std::string_view name, std::string args, const std::vector<std::string>& secrets,
            const std::function<void(const Reply&)>& look) {
    if (std::getenv("SOLVENBY_SECRETS_TRACE")) std::fprintf(stderr, "==== %.*s\n", int(name.size()), name.data());
    watch(secrets);
    {
      auto payload = contract::read_arguments(args);
      // The request text is the bridge's copy; it wipes it once read.
      explicit_bzero(args.data(), args.capacity());
      ASSERT_TRUE(payload.has_value());
      CommandRequest request{std::string(name), std::move(*payload), 1, Responder([&](Reply r) {
                               look(r);
                               wipe_text(r.text);
                             })};
      dispatcher.run(*match_command(name), request);
    }
    g_watching.store(false, std::memory_order_release);
    EXPECT_EQ(g_found.load(), 0) << name << ": a freed block held secret "
                                 << (g_found_which.load() >= 0 ? secrets.at(g_found_which.load()) : "");
  }

  static void watch(const std::vector<std::string>& secrets) {
    ASSERT_LE(secrets.size(), kMaxWatched);
    for (std::size_t i = 0; i < secrets.size(); ++i) {
      ASSERT_LE(secrets[i].size(), g_watched.text[i].size());
      std::memcpy(g_watched.text[i].data(), secrets[i].data(), secrets[i].size());
      g_watched.size[i] = secrets[i].size();
    }
    g_watched.count = secrets.size();
    g_found.store(0);
    g_found_which.store(-1);
    g_watching.store(true, std::memory_order_release);
  }

  static std::function<void(const Reply&)> expect(Reply want) {
    return [want](const Reply& got) { EXPECT_EQ(got, want); };
  }

  app_core_testing::FullNodeCore full;
  TempFolders folders;
  CommandServices services;
  CommandPool pool;
  Dispatcher dispatcher{services, pool};
};

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

TEST_F(SecretWipes, PasswordsAndPhrasesOnSuccessRefusalAndALaterArgumentsFailure) {
  const std::string pw(kPassword);
  const std::string phrase(kOtherPhrase);
  struct Case {
    std::string name;
    std::string args;
    std::vector<std::string> secrets;
    bool ok;
  };
  const Case cases[] = {
      // A later argument's failure: the phrase read first is wiped too.
      {"restore_wallet", R"({"phrase":)" + in_quotes(phrase) + "}", {phrase}, false},
      {"restore_wallet", R"({"phrase":)" + in_quotes(phrase) + R"(,"password":7})", {phrase}, false},
      {"check_recovery_words", R"({"phrase":)" + in_quotes(phrase) + "}", {phrase}, true},
      {"unlock", R"({"password":)" + in_quotes(pw) + "}", {pw}, false},
      // No wallet open: the checks never run, the answers go all the same.
      {"confirm_backup", R"({"answers":["Ans-one-qz","Ans-two-qz"]})", {"Ans-one-qz", "Ans-two-qz"}, false},
      {"finish_checkup", R"({"answers":["Ans-one-qz",7]})", {"Ans-one-qz"}, false},
      {"restore_wallet", R"({"phrase":)" + in_quotes(phrase) + R"(,"password":)" + in_quotes(pw) + "}", {phrase, pw}, true},
      {"unlock", R"({"password":"Wrong-pass-xyz"})", {"Wrong-pass-xyz"}, false},
      {"start_checkup", R"({"password":)" + in_quotes(pw) + "}", {pw}, true},
      {"start_checkup", R"({"password":"Wrong-pass-xyz"})", {"Wrong-pass-xyz"}, false},
      {"change_safety", R"({"dailyLimit":"5","largeSend":null,"password":)" + in_quotes(pw) + "}", {pw}, true},
      {"change_safety", R"({"dailyLimit":"9","password":"Wrong-pass-xyz"})", {"Wrong-pass-xyz"}, false},
      {"set_price_feed", R"({"on":false,"password":)" + in_quotes(pw) + "}", {pw}, true},
      {"make_family_pieces", R"({"password":)" + in_quotes(pw) + R"(,"threshold":2,"count":3,"names":7})", {pw}, false},
      {"make_family_pieces", R"({"password":)" + in_quotes(pw) + R"(,"threshold":2,"count":3,"names":["A","B","C"]})", {pw},
       true},
      {"change_password", R"({"current":)" + in_quotes(pw) + R"(,"new":"Next-pass-abc"})", {pw, "Next-pass-abc"}, true},
      {"change_password", R"({"current":"Next-pass-abc","new":7})", {"Next-pass-abc"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.args);
    call(c.name, c.args, c.secrets, [&](const Reply& r) { EXPECT_EQ(r.ok(), c.ok) << r.text; });
  }
}

// The helper's key-file password, as the set-up screen sends it: through
// a new key file, through the existing one opened with a wrong password,
// and on the record's early refusal.
TEST_F(SecretWipes, TheHelpersKeyFilePassword) {
  const std::string pw(kPassword);
  call("restore_wallet", R"({"phrase":)" + in_quotes(kOtherPhrase) + R"(,"password":)" + in_quotes(pw) + "}", {},
       expect(Reply::success("null")));
  const std::filesystem::path key_file = folders.folder.data() / "solvenby-helper.key";
  services.choose_place = [&](std::string_view, const ExportArguments&) { return key_file; };
  const std::string file_pw = "Key-file-pw-7Qx";
  const std::string wrong_pw = "Wrong-file-pw-3Zk";
  const auto stake = [](const std::string& p) {
    return R"({"amount":"100","runsOn":"server","password":)" + in_quotes(p) + "}";
  };
  // No coins to stake: refused after the key file was made with it.
  call("prepare_helper_stake", stake(file_pw), {file_pw}, [](const Reply& r) { EXPECT_FALSE(r.ok()); });
  ASSERT_TRUE(std::filesystem::exists(key_file));
  call("prepare_helper_stake", stake(wrong_pw), {wrong_pw}, [](const Reply& r) { EXPECT_FALSE(r.ok()); });
  call("prepare_helper_record", R"({"action":"register","password":)" + in_quotes(file_pw) + "}", {file_pw},
       [](const Reply& r) { EXPECT_FALSE(r.ok()); });
}

// The words of a text, read in place (a copy of a reply would be a copy of
// its secret).
std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (c == ' ' || c == '[' || c == ']' || c == ',' || c == '"') {
      if (i > start) out.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// A reply's words as the page's JSON array shows them: `"a","b","c"`.
std::string json_run(const std::vector<std::string>& words, std::size_t from, std::size_t n) {
  std::string out;
  for (std::size_t i = from; i < from + n; ++i) out += (i > from ? ",\"" : "\"") + words[i] + "\"";
  return out;
}

TEST_F(SecretWipes, TheWordsOfANewWalletTheQuizAnswersAndTheirReply) {
  const std::string pw(kPassword);
  call("create_wallet", R"({"password":)" + in_quotes(pw) + "}", {pw}, expect(Reply::success("null")));

  // The words once, unwatched, to know what to look for.
  std::vector<std::string> words;
  call("backup_words", "{}", {}, [&](const Reply& r) { words = split(r.text); });
  ASSERT_EQ(words.size(), 12u);
  std::string phrase;
  for (const std::string& w : words) phrase += (phrase.empty() ? "" : " ") + w;
  // The words as the reply writes them, as the phrase joins them, and as
  // they sit in a list of short texts.
  const std::vector<std::string> in_reply = {json_run(words, 0, 4), json_run(words, 4, 4), json_run(words, 8, 4),
                                             phrase};
  call("backup_words", "{}", in_reply, [&](const Reply& r) { EXPECT_EQ(split(r.text), words); });

  std::vector<std::size_t> quiz;
  call("backup_quiz", "{}", {}, [&](const Reply& r) {
    for (const std::string& n : split(r.text)) quiz.push_back(std::stoul(n));
  });
  ASSERT_EQ(quiz.size(), 3u);
  const std::string answers = "[\"  " + words[quiz[0] - 1] + "x-" + words[quiz[1] - 1] + "\"]";
  const std::string wrong_answer = words[quiz[0] - 1] + "x-" + words[quiz[1] - 1];
  call("confirm_backup", R"({"answers":)" + answers + "}", {wrong_answer}, expect(Reply::success("false")));
  std::string right = "[";
  for (std::size_t i = 0; i < 3; ++i) right += (i ? ",\"" : "\"") + words[quiz[i] - 1] + " \"";
  right += "]";
  call("confirm_backup", R"({"answers":)" + right + "}", {words[quiz[0] - 1] + " "}, expect(Reply::success("true")));
}

TEST_F(SecretWipes, FamilyPiecesAndTheWordsTheyRebuild) {
  auto parsed = recovery_phrase::parse(kOtherPhrase);
  ASSERT_TRUE(parsed.has_value());
  auto split_pieces = family::split_seed(*parsed, 2, 3);
  ASSERT_TRUE(split_pieces.has_value());
  std::vector<std::string> pieces;
  for (const Secret& s : *split_pieces) pieces.emplace_back(reinterpret_cast<const char*>(s.data()), s.size());
  const std::vector<std::string> words = split(kOtherPhrase);
  const std::string args = R"({"pieces":[)" + in_quotes(pieces[0]) + "," + in_quotes(pieces[2]) + "]}";
  call("recover_from_family", args, {pieces[0], pieces[2], json_run(words, 0, 4), std::string(kOtherPhrase)},
       [&](const Reply& r) { EXPECT_EQ(split(r.text), words); });
  // Refused by the count, and by the pieces' own reading.
  call("recover_from_family", R"({"pieces":[)" + in_quotes(pieces[1]) + "]}", {pieces[1]},
       [](const Reply& r) { EXPECT_FALSE(r.ok()); });
  call("practice_family", R"({"pieces":[)" + in_quotes(pieces[1]) + "," + in_quotes(pieces[0]) + "]}", {pieces[0], pieces[1]},
       expect(Reply::failure(contract::Message(kWalletLockedSaid))));
}

}  // namespace
}  // namespace solvenby::commands
