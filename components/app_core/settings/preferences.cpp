/*
 * Maps the preferences record to and from JSON and moves it between memory and the wallet folder.
 * Reading runs from bytes to text to deserialize, and a failure at either step ends in a
 * default-constructed record. Writing runs from serialize through the pretty printer to one
 * whole-file replacement, and its failures do reach the caller. The functions share no state
 * beyond the file itself.
 */
#include "app_core/settings/preferences.h"

#include <string_view>

#include "common/files.h"
#include "wallet_core/db/wallet.h"

namespace solvenby::app {
namespace {

// Far above any file this program writes; a larger file reads as damaged.
constexpr std::size_t kMaxFileSize = 64 * 1024;

}  // namespace

json::Read<Preferences> Preferences::deserialize(json::Reader& r) {
  using json::Absent;
  using json::field;
  // The first two entries are required: an object without either is refused, and load then drops
  // everything else it held. A field added later needs Absent::Default, or files written before it
  // would stop loading.
  static constexpr std::array<json::Field<Preferences>, 9> kFields{
      field<&Preferences::advanced>("advanced"),
      field<&Preferences::text_size>("text_size"),
      field<&Preferences::notify_received>("notify_received", Absent::Default),
      field<&Preferences::notify_rewards>("notify_rewards", Absent::Default),
      field<&Preferences::notify_amounts>("notify_amounts", Absent::Default),
      field<&Preferences::notify_chat>("notify_chat", Absent::Default),
      field<&Preferences::high_contrast>("high_contrast", Absent::Default),
      field<&Preferences::theme>("theme", Absent::Default),
      field<&Preferences::chosen>("chosen", Absent::Default),
  };
  return json::read_record(r, "Preferences", kFields);
}

// The names must match those in kFields, because the reader skips unknown keys: an optional field
// spelled differently here would be lost at the next load without an error.
void Preferences::serialize(json::Writer& w) const {
  w.begin_object()
      .field("advanced", advanced)
      .field("text_size", text_size)
      .field("notify_received", notify_received)
      .field("notify_rewards", notify_rewards)
      .field("notify_amounts", notify_amounts)
      .field("notify_chat", notify_chat)
      .field("high_contrast", high_contrast)
      .field("theme", theme)
      .field("chosen", chosen)
      .end_object();
}

Preferences Preferences::load(const std::filesystem::path& wallet_folder) {
  const auto bytes = files::read_file(wallet_folder / kPreferencesFile, kMaxFileSize);
  if (!bytes) return {};
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto prefs = json::read_whole(text, [](json::Reader& r) { return Preferences::deserialize(r); });
  return prefs ? *prefs : Preferences{};
}

MessageOr<void> save_preferences(const std::filesystem::path& wallet_folder, const Preferences& prefs) {
  auto text = json::pretty(prefs);
  if (!text) return fail(contract::Message(std::move(text).error().text));
  const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
  if (!files::replace_file(wallet_folder / kPreferencesFile, ByteView(data, text->size())))
    return fail(contract::Message(kPreferencesSaveFailedSaid));
  return {};
}

MessageOr<void> save_preferences_of_wallet(const std::filesystem::path& wallet_folder, const Preferences& prefs) {
  // Checked here because save_preferences itself writes into whatever folder it is given.
  if (!Wallet::exists_in(wallet_folder)) return fail(contract::Message(kNoWalletYetSaid));
  return save_preferences(wallet_folder, prefs);
}

}  // namespace solvenby::app
