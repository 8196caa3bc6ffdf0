/*
 * Converts the helper node's settings between HelperFile and JSON text. Reading fills a
 * HelperRecord by its field table, and load() then moves the values into a HelperFile; writing
 * goes through HelperWriting. The key names in both places must agree, or a saved file would not
 * load again.
 */
#include "app_core/settings/helper_file.h"

#include <utility>

#include "app_core/json/choice.h"
#include "common/files.h"
#include "common/json_reader.h"
#include "contract/json_writer.h"

namespace solvenby::app {

namespace {

// Far above any real helper file; larger reads as damaged.
constexpr std::size_t kMaxFileSize = 64 * 1024;

// The file's JSON form (a path is read as its text).
struct HelperRecord {
  RunsOn runs_on = RunsOn::this_computer;
  std::string node_key;
  std::optional<std::string> key_file;
  std::optional<std::string> payout_lock;

  static json::Read<HelperRecord> deserialize(json::Reader& r) {
    using json::Absent;
    using json::field;
    // A key added here without Absent::Default makes files saved before it unreadable, and load()
    // would then return none for them.
    static constexpr std::array<json::Field<HelperRecord>, 4> kFields{
        field<&HelperRecord::runs_on>("runs_on"),
        field<&HelperRecord::node_key>("node_key"),
        field<&HelperRecord::key_file>("key_file", Absent::Default),
        field<&HelperRecord::payout_lock>("payout_lock", Absent::Default),
    };
    return json::read_record(r, "HelperFile", kFields);
  }
};

struct HelperWriting {
  // Held by reference, so the HelperFile must outlive the writing; save() uses this only within
  // one call.
  const HelperFile& file;
  void serialize(json::Writer& w) const {
    w.begin_object()
        .field("runs_on", file.runs_on)
        .field("node_key", file.node_key)
        .field("key_file", file.key_file)
        .field("payout_lock", file.payout_lock)
        .end_object();
  }
};

}  // namespace

std::optional<HelperFile> HelperFile::load(const std::filesystem::path& wallet_folder) {
  const auto bytes = files::read_file(wallet_folder / kHelperFile, kMaxFileSize);
  if (!bytes) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto read = json::read_whole(text, [](json::Reader& r) { return HelperRecord::deserialize(r); });
  if (!read) return std::nullopt;
  HelperFile f;
  f.runs_on = read->runs_on;
  f.node_key = std::move(read->node_key);
  // Set only when the key has a value, so a null stays "no path" instead of becoming an empty
  // path.
  if (read->key_file) f.key_file = std::filesystem::path(*read->key_file);
  f.payout_lock = std::move(read->payout_lock);
  return f;
}

MessageOr<void> HelperFile::save(const std::filesystem::path& wallet_folder, const HelperFile& file) {
  // The text is built in full before the file is touched, so a refusal by the writer leaves the
  // existing file alone.
  auto text = json::pretty(HelperWriting{file});
  if (!text) return fail(contract::Message(std::move(text).error().text));
  const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
  if (!files::replace_file(wallet_folder / kHelperFile, ByteView(data, text->size())))
    return fail(contract::Message(kHelperSaveFailedSaid));
  return {};
}

}  // namespace solvenby::app
