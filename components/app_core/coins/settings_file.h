// The coins' settings files ("btc.json", "ltc.json", "xmr.json", ...):
// plain JSON objects in the wallet folder, read strictly (a repeated key, a
// wrong kind, a missing required key or text after the object gives the
// record's defaults, silently; unknown keys are skipped) and written pretty
// by replacing the file whole through "<name>.tmp-<random>", so that a cut
// write leaves the previous settings in place rather than a torn file.
// Pure file work; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/files.h"
#include "common/json_reader.h"
#include "common/result.h"
#include "contract/json_writer.h"
#include "contract/message.h"

namespace solvenby::app::settings_file {

// Far above any real settings file; a larger one reads as the defaults.
inline constexpr std::size_t kMaxFileSize = 4096;

// The record, or nothing when the file is missing or unusable. `Record`
// reads itself with `static json::Read<Record> deserialize(json::Reader&)`.
template <class Record>
std::optional<Record> load(const std::filesystem::path& path) {
  const auto bytes = files::read_file(path, kMaxFileSize);
  if (!bytes) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto read = json::read_whole(text, [](json::Reader& r) { return Record::deserialize(r); });
  if (!read) return std::nullopt;
  return std::move(*read);
}

// A coin's one-setting file couldn't be written; `coin` as the page shows
// it ("ETH").
inline contract::Message setting_save_failed_said(std::string_view coin) {
  return contract::Message::of("refusals.coinSettingSaveFailed", {coin});
}

// Writes the record pretty over the file; `failed` when it can't.
template <class Record>
MessageOr<void> save(const std::filesystem::path& path, const Record& record, contract::Message failed) {
  auto text = json::pretty(record);
  if (!text) return fail(contract::Message(text.error().text));
  const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
  if (!files::replace_file(path, ByteView(data, text->size()))) return fail(std::move(failed));
  return {};
}

}  // namespace solvenby::app::settings_file
