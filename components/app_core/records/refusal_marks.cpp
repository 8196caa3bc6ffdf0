/*
 * Tracks payments that wait for an answer, so that a refusal can still be found after the process
 * ends. arm stores a mark in the wallet's meta values and holds its token as in flight; answered
 * ends that state, and fire also records the refusal, first in memory and then in a file named by
 * the token. due joins the stored marks with both places, and drop forgets a mark and then its
 * file. The mutex covers only in_flight_ and fired_; wallet and file work runs outside it.
 */
#include "app_core/records/refusal_marks.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app_core/text/said.h"
#include "common/codec.h"
#include "common/files.h"
#include "common/hex.h"
#include "common/random.h"
#include "contract/json_document.h"
#include "contract/json_writer.h"

namespace solvenby::app {

namespace {

// txid, token, hold id (little-endian).
constexpr std::size_t kMarkSize = 32 + 16 + 8;

std::filesystem::path file_of(const std::filesystem::path& folder,
                              const std::array<std::uint8_t, 16>& token) {
  // The 16 token bytes become 32 hex digits, so the name needs no escaping and differs for each
  // token.
  return folder / ("refused-" + hex::encode(ByteView(token.data(), token.size())));
}

constexpr std::uint32_t kMaxScheduledText = 1'000;

// Scheduled sends live under a second key, which leaves the marks' own value with its fixed-size
// entries.
std::string scheduled_key(const std::string& key) { return key + "_scheduled"; }

std::vector<RefusalMark> stored(Wallet& w, const std::string& key) {
  auto value = w.meta().get(key);
  if (!value || !*value) return {};
  std::vector<RefusalMark> marks = decode_refusal_marks(**value).value_or(std::vector<RefusalMark>{});
  // A scheduled list that can't be read puts nothing back.
  auto sends = w.meta().get(scheduled_key(key));
  if (!sends || !*sends) return marks;
  for (auto& [token, send] : decode_marked_scheduled(**sends).value_or(
           std::vector<std::pair<std::array<std::uint8_t, 16>, safety::UsdScheduledSend>>{})) {
    // The two lists are joined by token, not by position; a send whose token matches no mark is
    // ignored.
    for (RefusalMark& m : marks)
      if (m.token == token) m.scheduled = send;
  }
  return marks;
}

// Both stored values of `marks`; the scheduled one goes when none has one.
Result<void, WalletError> store(Wallet& w, const std::string& key, const std::vector<RefusalMark>& marks) {
  const bool scheduled = std::any_of(marks.begin(), marks.end(), [](const RefusalMark& m) { return m.scheduled; });
  if (scheduled) {
    // The sends are written before the marks. If arm adds a mark and the second write fails, the
    // extra send has no stored mark and stored() passes over it.
    SOLVENBY_TRY(w.meta().set(scheduled_key(key), encode_marked_scheduled(marks)));
  } else if (auto there = w.meta().get(scheduled_key(key)); !there || *there) {
    // Also tried when the lookup itself failed; only a value known to be absent skips the removal.
    SOLVENBY_TRY(w.meta().remove(scheduled_key(key)));
  }
  if (marks.empty()) return w.meta().remove(key);
  return w.meta().set(key, encode_refusal_marks(marks));
}

}  // namespace

NewNotice refusal_not_kept_notice(std::string_view coin, const FileError& error) {
  const std::string name(coin);
  return NewNotice{notice_said("refusalNotKept", {PhraseValue::of_text(name)}), NoticeKind::security,
                   notice_said("refusalNotKeptBody", {PhraseValue::of_text(name), PhraseValue::of_text(error.message())})};
}

// Entries are written back to back without a count, 56 bytes each, so two marks take 112 bytes.
// The scheduled send is not part of this value.
Bytes encode_refusal_marks(const std::vector<RefusalMark>& marks) {
  codec::Writer w;
  for (const RefusalMark& m : marks) {
    codec::write_raw(w, m.txid.bytes);
    codec::write_raw(w, m.token);
    codec::write_u64(w, m.hold_id);
  }
  return w.take();
}

std::optional<std::vector<RefusalMark>> decode_refusal_marks(ByteView bytes) {
  // The size alone tells the count: 112 bytes are two marks, while 100 leave a remainder of 44 and
  // are rejected. Empty input passes and gives an empty list.
  if (bytes.size() % kMarkSize != 0 || bytes.size() / kMarkSize > RefusalMarks::kMaxMarks)
    return std::nullopt;
  codec::Reader r(bytes);
  std::vector<RefusalMark> out;
  while (!r.at_end()) {
    RefusalMark m;
    auto txid = codec::read_array<32>(r);
    auto token = codec::read_array<16>(r);
    auto hold = codec::read_u64(r);
    if (!txid || !token || !hold) return std::nullopt;
    m.txid.bytes = *txid;
    m.token = *token;
    m.hold_id = *hold;
    out.push_back(m);
  }
  return out;
}

Bytes encode_marked_scheduled(const std::vector<RefusalMark>& marks) {
  codec::Writer w;
  const auto text = [&](const std::string& t) {
    codec::write_bytes(w, ByteView(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
  };
  for (const RefusalMark& m : marks) {
    // Marks without a send are left out, so each entry carries its token to find its mark again.
    if (!m.scheduled) continue;
    const safety::UsdScheduledSend& s = *m.scheduled;
    codec::write_raw(w, m.token);
    codec::write_u64(w, s.id);
    text(s.asset);
    text(s.address);
    codec::write_u64(w, s.amount_units);
    codec::write_u64(w, s.value);
    codec::write_u64(w, s.created_at);
    codec::write_u64(w, s.ready_at);
  }
  return w.take();
}

std::optional<std::vector<std::pair<std::array<std::uint8_t, 16>, safety::UsdScheduledSend>>> decode_marked_scheduled(
    ByteView bytes) {
  codec::Reader r(bytes);
  std::vector<std::pair<std::array<std::uint8_t, 16>, safety::UsdScheduledSend>> out;
  const auto text = [&](std::string& t) {
    auto v = codec::read_vec(r, kMaxScheduledText);
    if (!v) return false;
    t.assign(v->begin(), v->end());
    return true;
  };
  while (!r.at_end()) {
    // The texts vary in length, so the count can't be worked out from the size as for the marks.
    // Testing before each entry lets exactly kMaxMarks through.
    if (out.size() >= RefusalMarks::kMaxMarks) return std::nullopt;
    auto token = codec::read_array<16>(r);
    if (!token) return std::nullopt;
    safety::UsdScheduledSend s;
    auto id = codec::read_u64(r);
    // Reads must follow the order encode_marked_scheduled writes. One entry cut short rejects the
    // whole list, including entries already decoded.
    if (!id || !text(s.asset) || !text(s.address)) return std::nullopt;
    auto units = codec::read_u64(r);
    auto value = codec::read_u64(r);
    auto created = codec::read_u64(r);
    auto ready = codec::read_u64(r);
    if (!units || !value || !created || !ready) return std::nullopt;
    s.id = *id;
    s.amount_units = *units;
    s.value = *value;
    s.created_at = *created;
    s.ready_at = *ready;
    out.emplace_back(*token, std::move(s));
  }
  return out;
}

Result<RefusalMark, WalletError> RefusalMarks::arm(Wallet& w, const Hash256& txid,
                                                   std::uint64_t hold_id,
                                                   std::optional<safety::UsdScheduledSend> scheduled) {
  RefusalMark mark{txid, {}, hold_id, std::move(scheduled)};
  // The token names the refusal file and joins all the records of a mark, so nothing is stored
  // without a random one.
  if (!os_random(mark.token))
    return fail(WalletError::with_text(WalletError::Kind::Format, "no randomness"));
  std::vector<RefusalMark> marks = stored(w, key_);
  // The same limit as in decode_refusal_marks, so a list stored here is never too long to be read
  // back.
  if (marks.size() >= kMaxMarks)
    return fail(WalletError::with_text(WalletError::Kind::Format,
                                       "too many payments wait for their answer"));
  marks.push_back(mark);
  SOLVENBY_TRY(store(w, key_, marks));
  // Marked in flight only once the store succeeded; a failed arm leaves no token behind in memory.
  MutexLock lock(mu_);
  in_flight_.insert(mark.token);
  return mark;
}

// Only the in-flight state ends here. The stored mark stays, and due keeps listing it until drop
// removes it.
void RefusalMarks::answered(const RefusalMark& mark) {
  MutexLock lock(mu_);
  in_flight_.erase(mark.token);
}

std::string encode_refusal_file(const contract::Message& why) {
  json::Writer w(json::Layout::Compact);
  w.begin_object();
  w.key("english").string(std::string_view(why.english()).substr(0, RefusalMarks::kMaxText));
  w.key("phrase");
  if (why.phrase()) {
    why.phrase()->serialize(w);
  } else {
    w.null();
  }
  w.end_object();
  auto text = std::move(w).finish();
  // If the JSON can't be finished, the shortened English is written bare; decode_refusal_file
  // takes content that isn't a JSON object as plain words.
  return text ? std::move(*text) : std::string(std::string_view(why.english()).substr(0, RefusalMarks::kMaxText));
}

contract::Message decode_refusal_file(std::string_view content) {
  const auto plain = [&] { return contract::Message(std::string(content.substr(0, RefusalMarks::kMaxText))); };
  auto doc = contract::JsonDocument::parse(content);
  if (!doc || doc->root().kind() != contract::JsonKind::Object) return plain();
  const std::optional<contract::JsonValue> english = doc->root().find("english");
  if (!english || english->kind() != contract::JsonKind::String) return plain();
  std::string words(english->text().substr(0, RefusalMarks::kMaxText));
  // A phrase this release can't read: the English alone.
  if (const std::optional<contract::JsonValue> said = doc->root().find("phrase"); said && !said->is_null()) {
    Phrase phrase;
    // A phrase with an empty key is treated like a missing one.
    if (contract::read_value(*said, phrase) && !phrase.key.empty())
      return worded_message(phrase, std::move(words));
  }
  return contract::Message(std::move(words));
}

Result<void, FileError> RefusalMarks::fire(const std::filesystem::path& folder, const RefusalMark& mark,
                                           const contract::Message& why) {
  const std::string text = encode_refusal_file(why);
  {
    MutexLock lock(mu_);
    in_flight_.erase(mark.token);
    // Memory keeps the message as decoded from the file's text, not `why` itself, so due gives the
    // same shortened words whether it finds them here or in the file. Setting this before the
    // write lets due report the refusal even if the write fails.
    fired_.insert_or_assign(mark.token, decode_refusal_file(text));
  }
  const std::filesystem::path path = file_of(folder, mark.token);
  return files::replace_file(path, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size()));
}

std::vector<DueMark> RefusalMarks::due(Wallet& w, const std::filesystem::path& folder) const {
  std::vector<DueMark> out;
  for (const RefusalMark& m : stored(w, key_)) {
    DueMark d{m, false, std::nullopt};
    {
      // Locked anew for each mark and released before the file is looked at, so disk access
      // doesn't hold up arm, answered or fire.
      MutexLock lock(mu_);
      d.in_flight = in_flight_.contains(m.token);
      if (auto it = fired_.find(m.token); it != fired_.end()) d.refused = it->second;
    }
    // The file matters only when memory has no state for the token, as after a restart, when both
    // collections start empty.
    if (!d.refused && !d.in_flight) {
      std::error_code ec;
      const std::filesystem::path path = file_of(folder, m.token);
      if (std::filesystem::exists(path, ec)) {
        auto text = files::read_file(path, kMaxFile);
        // The file's existence is what says "refused". One that can't be read, or exceeds
        // kMaxFile, still counts, with an empty message.
        d.refused = text ? decode_refusal_file(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()))
                         : contract::Message(std::string());
      }
    }
    out.push_back(std::move(d));
  }
  return out;
}

void RefusalMarks::drop(Wallet& w, const std::filesystem::path& folder, const RefusalMark& mark) {
  std::vector<RefusalMark> marks = stored(w, key_);
  const auto before = marks.size();
  std::erase_if(marks, [&](const RefusalMark& m) { return m.token == mark.token; });
  // A mark that is no longer in the list needs no store and counts as forgotten, so repeating a
  // drop still clears memory and the file.
  bool forgotten = marks.size() == before;
  if (!forgotten) forgotten = static_cast<bool>(store(w, key_, marks));
  {
    MutexLock lock(mu_);
    in_flight_.erase(mark.token);
    // Kept while its entry is: the next opening settles it again.
    if (forgotten) fired_.erase(mark.token);
  }
  // The file goes last. While the mark is still stored its refusal must stay findable, or a later
  // due would list the payment as not refused.
  if (!forgotten) return;
  std::error_code ec;
  // A failed removal is ignored: due looks only for files of stored marks, so a leftover one is
  // not read.
  std::filesystem::remove(file_of(folder, mark.token), ec);
}

std::size_t RefusalMarks::fired_count() const {
  MutexLock lock(mu_);
  return fired_.size();
}

}  // namespace solvenby::app
