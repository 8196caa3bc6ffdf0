// The helper file held with a helper stake, saved once that very stake
// went out (the confirm step's call, under the wallet lock) or later by the
// helper tick when the first save failed.
#include <utility>

#include "app_core/core/app_core.h"
#include "app_core/settings/helper_file.h"

namespace solvenby {

std::optional<std::string> AppCore::save_helper_file_of(OpenWallet& o, const Hash256& txid) {
  if (!o.held_helper_file) return std::nullopt;
  if (o.held_helper_file->txid != txid) {
    // Another stake went out: a file of this prepare is dropped, one whose
    // stake went out earlier waits for its save.
    if (!o.held_helper_file->sent) o.held_helper_file.reset();
    return std::nullopt;
  }
  o.held_helper_file->sent = true;
  auto saved = app::HelperFile::save(wallet_folder_, o.held_helper_file->file);
  if (!saved) return std::move(saved).error();
  o.held_helper_file.reset();
  return std::nullopt;
}

void AppCore::retry_helper_file_save() {
  (void)with_wallet([&](OpenWallet& o) {
    if (!o.held_helper_file || !o.held_helper_file->sent) return;
    if (app::HelperFile::save(wallet_folder_, o.held_helper_file->file)) o.held_helper_file.reset();
  });
}

}  // namespace solvenby
