/*
 * Reads and writes a named history file sealed at rest, with a file key derived from the at-rest
 * key, the folder and the name. Both directions derive it the same way, so a file reads back only
 * under the same three. Without the at-rest key, a read is Unreadable and a write fails.
 */
#include "app_core/coins/history_file.h"

#include <utility>

#include "common/secret.h"
#include "wallet_core/vault/sealed_file.h"

namespace solvenby::app::history_file {

ReadOutcome read(const HistorySealing& sealing, std::string_view name, std::size_t cap) {
  ReadOutcome out;
  if (!sealing.key) {
    out.kind = ReadOutcome::Kind::Unreadable;
    return out;
  }
  auto handle = at_rest::history_file_key(*sealing.key, sealing.folder, name);
  if (!handle) {
    out.kind = ReadOutcome::Kind::Unreadable;
    return out;
  }
  auto state = at_rest::file_state(*handle, sealing.history_sealed);
  if (!state) {
    out.kind = ReadOutcome::Kind::Unreadable;
    return out;
  }
  switch (state->kind) {
    case FileState::Kind::Missing:
      out.kind = ReadOutcome::Kind::NoFile;
      return out;
    case FileState::Kind::SetAside:
      out.kind = ReadOutcome::Kind::SetAside;
      return out;
    case FileState::Kind::Contents:
      break;
  }
  // Contents of exactly `cap` bytes still pass. Larger ones are wiped before returning, and the
  // caller gets the same NoFile as for a missing file.
  if (state->contents.size() > cap) {
    wipe_bytes(state->contents);
    out.kind = ReadOutcome::Kind::NoFile;
    return out;
  }
  out.kind = ReadOutcome::Kind::Plaintext;
  out.plaintext = std::move(state->contents);
  return out;
}

// Failures of the key or the write come back as message text.
Result<void, std::string> write(const HistorySealing& sealing, std::string_view name,
                                ByteView plaintext) {
  if (!sealing.key) return fail(std::string("no at-rest key"));
  auto handle = at_rest::history_file_key(*sealing.key, sealing.folder, name);
  if (!handle) return fail(handle.error().message());
  auto written = at_rest::write_sealed_guarded(*handle, plaintext);
  if (!written) return fail(written.error().message());
  return {};
}

}  // namespace solvenby::app::history_file
