#include "app_core/swaps/swap_files.h"

#include <system_error>

#include "common/files.h"
#include "common/secret.h"
#include "wallet_core/swap/swap_notes.h"

namespace solvenby::swaps {

namespace {

ByteView bytes_of(std::string_view text) {
  return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

MessageOr<void> save_swap_book(const Wallet& wallet, const SwapBook& book, bool set_aside_first) {
  auto json = book.serialize();
  if (!json) return fail(std::move(json).error());
  if (json->size() > kMaxBookJson) {
    // Worded here: the sealed write's own refusal comes wrapped as an I/O
    // failure, and this one is the book's limit, not the disk's.
    wipe_text(*json);
    return fail(contract::Message::of("refusals.swapBookTooLarge", {kBookFile}));
  }
  if (set_aside_first && !wallet.folder().empty()) {
    const std::filesystem::path path = wallet.folder() / kBookFile;
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
      if (auto moved = files::set_aside(path, "damaged"); !moved) {
        wipe_text(*json);
        return fail(moved.error().message());
      }
    }
  }
  auto sealed = wallet::write_swap_records(wallet, bytes_of(*json));
  wipe_text(*json);
  if (!sealed) return fail(sealed.error().message());
  write_swaps_due(wallet.folder(), book);
  return {};
}

void write_swaps_due(const std::filesystem::path& wallet_folder, const SwapBook& book) {
  const std::filesystem::path path = wallet_folder / kDueFile;
  const SwapsDue due = swaps_due_of(book.records);
  if (due.open == 0) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return;
  }
  auto text = json::compact(due);
  if (!text) return;
  // Most saves change a record but not what is due: a file that already
  // says the same is left alone, sparing the flushed rewrite.
  if (auto held = files::read_file(path, kMaxDueFile);
      held && std::string_view(reinterpret_cast<const char*>(held->data()), held->size()) == *text)
    return;
  (void)files::replace_file(path, bytes_of(*text), ".tmp");
}

std::optional<SwapsDue> load_swaps_due(const std::filesystem::path& wallet_folder) {
  auto bytes = files::read_file(wallet_folder / kDueFile, kMaxDueFile);
  if (!bytes) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto due = json::read_whole(text, [](json::Reader& r) { return SwapsDue::deserialize(r); });
  if (!due || due->open > kMaxDueSwaps || due->act_by.size() > kMaxDueSwaps) return std::nullopt;
  return std::move(*due);
}

}  // namespace solvenby::swaps
