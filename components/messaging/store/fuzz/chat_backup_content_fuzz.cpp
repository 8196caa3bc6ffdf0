// Feeds fuzzer bytes to the backup content readers: as the whole content,
// and spliced into a real content (a store with one contact) so that the
// readers past the account get reached. Nothing may crash; a summary or a
// restore of the same content agree on what they read, and a refused
// restore leaves no file behind.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/fuzz_check.h"
#include "messaging/store/chat_backups.h"
#include "messaging/store/chat_meta.h"
#include "messaging/testing/two_stores.h"

using namespace solvenby;
using namespace solvenby::messaging;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kNow = 1'700'000'000;

const BackupKeys& keys() {
  static const BackupKeys k = seal::backup_keys(Bytes(64, 0x40));
  return k;
}

fs::path& folder_made() {
  static fs::path folder;
  return folder;
}

void remove_folder() {
  std::error_code ec;
  if (!folder_made().empty()) fs::remove_all(folder_made(), ec);
}

// A real content: Alice's, with Bob as her contact.
const std::string& real_content() {
  static const std::string content = [] {
    const char* home = std::getenv("HOME");
    std::string tmpl =
        (home != nullptr && home[0] == '/' ? fs::path(home) : fs::temp_directory_path()) / "chat-backup-fuzz-XXXXXX";
    const char* dir = ::mkdtemp(tmpl.data());
    if (dir == nullptr) std::abort();
    folder_made() = dir;
    std::atexit(remove_folder);
    auto a = testing::make_chat(folder_made() / "alice.db", 1, "Alice");
    auto b = testing::make_chat(folder_made() / "bob.db", 2, "Bob");
    if (!a || !b || !testing::connect(**a, **b, kNow)) std::abort();
    const auto made = (*a)->backups().backup_content(keys(), 5);
    if (!made) std::abort();
    const auto plain = seal::open(keys().container.view(), backup::kContainerLabel, made->sealed);
    if (!plain) std::abort();
    return std::string(plain->text());
  }();
  return content;
}

std::size_t files() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder_made())) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& real = real_content();
  FuzzedDataProvider fdp(data, size);
  std::string text;
  if (fdp.ConsumeBool()) {
    text = fdp.ConsumeRemainingBytesAsString();
  } else {
    const std::size_t at = fdp.ConsumeIntegralInRange<std::size_t>(0, real.size());
    const std::size_t cut = fdp.ConsumeIntegralInRange<std::size_t>(0, real.size() - at);
    text = real.substr(0, at) + fdp.ConsumeRemainingBytesAsString() + real.substr(at + cut);
  }
  const auto sealed = seal::seal(keys().container.view(), backup::kContainerLabel, as_bytes(text));
  if (!sealed) return 0;
  backup::BackupId id{};
  const auto summary = backup::read_summary(keys(), backup::JoinedBackup{id, *sealed});

  const std::size_t before = files();
  const fs::path path = folder_made() / "restored.db";
  auto restored = ChatStore::restore_from_backup(path, Bytes(32, 3), keys(), *sealed);
  if (restored) {
    // A content that restores also reads as a summary with the same numbers.
    FUZZ_CHECK(summary.has_value());
    FUZZ_CHECK(*restored->meta().identity_number() == summary->identity_number);
    FUZZ_CHECK(*restored->meta().backup_counter() == summary->counter);
    restored = fail(ChatError::of(ChatError::Kind::Decrypt));
    std::error_code ec;
    for (const char* s : {"", "-wal", "-shm", "-journal"}) fs::remove(path.string() + s, ec);
  } else {
    FUZZ_CHECK(files() == before);
  }
  return 0;
}
