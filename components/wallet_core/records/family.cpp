/*
 * Splits a recovery phrase into SLIP-39 pieces for several people, lays a piece out as an HTML
 * page, and rebuilds the phrase from pieces. split_seed goes from phrase to entropy to word lists;
 * recover_phrase goes back through combine_pieces and collect_pieces. The two directions must
 * agree on the share settings, which is_family_share checks on the way in. The other functions
 * check the holders' names, name the page files, recognise a saved page and write the record of
 * who holds what, which has no words of any piece in it.
 */
#include "wallet_core/records/family.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "common/fd.h"
#include "common/utc_calendar.h"
#include "wallet_core/text/text_safety.h"
#include "wallet_core/text/unicode_text.h"

namespace solvenby::family {
namespace {

using Kind = Slip39Error::Kind;

// Bounds the work on input: combine_pieces tests the count before it parses a word.
constexpr std::size_t kMaxPieces = 256;
// Used for making pieces and demanded when reading them. A new value would make pieces already
// handed out fail as NotFamilyBackup.
constexpr std::uint8_t kFamilyExponent = 1;

// Grows the string to its capacity first, which doesn't reallocate, so leftovers beyond the
// current length are cleared too. sodium_memzero is used because a plain memset before clear may
// be optimised away.
void wipe_string(std::string& s) {
  s.resize(s.capacity());
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

// Accepts one group with a member threshold of 2 or 3, matching the 2-of-3 and 3-of-5 splits of
// split_seed. A SLIP-39 share doesn't carry the number of pieces made, so that can't be checked
// here.
bool is_family_share(const slip39::Share& s) {
  return s.iteration_exponent == kFamilyExponent && s.extendable && s.group_threshold == 1 &&
         s.group_count == 1 && (s.member_threshold == 2 || s.member_threshold == 3);
}

// Appends `name` with the five HTML-special characters written as entities.
void append_escaped(std::string& out, std::string_view name) {
  // Works byte by byte on the input, so the "&" of an entity just written is not escaped again,
  // and multi-byte UTF-8 characters pass unchanged.
  for (char c : name) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

// The UTC calendar date of a time in seconds since 1970, as YYYY-MM-DD.
std::string utc_date(std::uint64_t seconds) {
  const UtcDateTime t = utc_date_time(seconds);
  return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
}

}  // namespace

std::string_view message(FamilyNameError e) {
  switch (e) {
    case FamilyNameError::BadName:
      return "give each person a name of 1 to 40 characters";
    case FamilyNameError::SameName:
      return "give each person a different name";
    case FamilyNameError::CountMismatch:
      return "there must be one name per piece";
  }
  return "give each person a name of 1 to 40 characters";
}

// Returns the names trimmed, in the order given and with their case kept; lower case serves only
// the comparison. Trimming comes first, so "Anna" and "anna " clash as SameName.
Result<std::vector<std::string>, FamilyNameError> check_names(const std::vector<std::string>& names,
                                                              std::size_t pieces) {
  if (names.size() != pieces) return fail(FamilyNameError::CountMismatch);
  std::vector<std::string> trimmed;
  trimmed.reserve(names.size());
  for (const auto& n : names) trimmed.emplace_back(unicode::trim_white_space(n));
  for (const auto& n : trimmed) {
    // Characters are counted by their first bytes; a name that is not
    // well-formed UTF-8 does not survive cleaning unchanged anyway.
    const auto chars = static_cast<std::size_t>(std::count_if(
        n.begin(), n.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    if (chars < 1 || chars > 40 || link::clean_text(n) != n) return fail(FamilyNameError::BadName);
  }
  std::vector<std::string> lower;
  lower.reserve(trimmed.size());
  for (const auto& n : trimmed) {
    std::string l = unicode::to_lower(n);
    if (std::find(lower.begin(), lower.end(), l) != lower.end())
      return fail(FamilyNameError::SameName);
    lower.push_back(std::move(l));
  }
  return trimmed;
}

// `index` counts from 0: index 0 of 3 for Anna gives "Solvenby recovery piece 1 of 3 - for
// Anna.html".
std::string sheet_file_name(std::size_t index, std::size_t count, std::string_view name) {
  const std::string safe = family::file_name_safe(name);
  return fmt::format("Solvenby recovery piece {} of {} - for {}.html", index + 1, count,
                     unicode::trim_white_space(safe));
}

// ordered_json keeps the keys in the order they are added here; the plain json type would sort
// them by name.
nlohmann::ordered_json record_to_json(const FamilyRecord& r) {
  nlohmann::ordered_json holders = nlohmann::ordered_json::array();
  for (const Holder& h : r.holders) {
    nlohmann::ordered_json one = nlohmann::ordered_json::object();
    one["name"] = h.name;
    one["given"] = h.given;
    holders.push_back(std::move(one));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["threshold"] = r.threshold;
  out["count"] = r.count;
  out["created_at"] = r.created_at;
  out["holders"] = std::move(holders);
  out["files"] = r.files;
  return out;
}

Result<std::vector<Secret>, Slip39Error> split_seed(const RecoveryPhrase& phrase,
                                                    std::uint8_t threshold, std::uint8_t count) {
  if (!((threshold == 2 && count == 3) || (threshold == 3 && count == 5)))
    return fail(Slip39Error::invalid_settings(slip39::kFamilySettings));
  const Secret entropy = recovery_phrase::entropy(phrase);
  // One group that is enough on its own, holding `count` pieces. These settings have to stay what
  // is_family_share asks for, or combine_pieces would refuse the pieces made here.
  auto groups = SOLVENBY_TRY(slip39::generate_mnemonics(entropy.view(), {}, 1, {{threshold, count}},
                                                        kFamilyExponent, true));
  return std::move(groups.front());
}

// Stops at the first piece that can't be read and returns that piece's error. Whether the pieces
// belong together is left to combine_shares.
Result<std::vector<slip39::Share>, Slip39Error> collect_pieces(
    std::span<const std::string_view> pieces) {
  std::vector<slip39::Share> shares;
  shares.reserve(pieces.size());
  for (std::string_view text : pieces) {
    auto share = slip39::Share::from_words(text);
    if (!share) return fail(share.error());  // `shares` wipes its values as it goes
    shares.push_back(std::move(*share));
  }
  return shares;
}

Result<Secret, Slip39Error> combine_pieces(std::span<const std::string_view> pieces) {
  if (pieces.empty()) return fail(Slip39Error::of(Kind::NoPieces));
  if (pieces.size() > kMaxPieces) return fail(Slip39Error::of(Kind::TooMany));
  const auto shares = SOLVENBY_TRY(collect_pieces(pieces));
  // Tested before combining, so a share of another kind of backup is named as such instead of
  // failing inside combine_shares.
  for (const auto& s : shares)
    if (!is_family_share(s)) return fail(Slip39Error::of(Kind::NotFamilyBackup));
  Secret entropy = SOLVENBY_TRY(slip39::combine_shares(shares, {}, kFamilyExponent));
  // 16 and 32 bytes are the entropy of 12-word and 24-word phrases.
  if (entropy.size() != 16 && entropy.size() != 32)
    return fail(Slip39Error::of(Kind::NotFamilyBackup));  // `entropy` wipes itself
  return entropy;
}

Result<RecoveryPhrase, Slip39Error> recover_phrase(std::span<const std::string_view> pieces) {
  const Secret entropy = SOLVENBY_TRY(combine_pieces(pieces));
  auto phrase = recovery_phrase::from_entropy(entropy.view());
  if (!phrase) return fail(Slip39Error::of(Kind::NotFamilyBackup));
  // The phrase is copied out so that the one inside the result can be wiped here; the returned
  // copy is the caller's to wipe.
  RecoveryPhrase out = *phrase;
  recovery_phrase::wipe(*phrase);
  return out;
}

// `name` is free text and gets escaped. `piece` is inserted as it is, so it has to be the word
// list itself and not text as someone typed it.
Secret sheet_html(std::size_t index, std::size_t count, std::size_t threshold,
                  std::string_view name, std::string_view piece, std::uint64_t made_at) {
  const std::string title = fmt::format("Solvenby recovery piece {} of {}", index + 1, count);
  // A true upper bound, so the buffer is never regrown and left unwiped.
  std::string out;
  // The title appears twice. A name byte grows to at most 6, as in &quot;. A one-letter word with
  // its list tags takes 10 bytes. 3072 has to cover all the fixed markup and wording, so check it
  // again when those grow.
  out.reserve(3072 + 2 * title.size() + 6 * name.size() + 10 * piece.size());
  // Must stay the very first bytes of the page, because is_our_sheet compares the start of a file
  // with them.
  out += kSheetHead;
  out +=
      "\n<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n";
  out += "<title>" + title + "</title>\n";
  out +=
      "<style>\n"
      "body{font-family:system-ui,sans-serif;font-size:20px;line-height:1.5;color:#000;"
      "background:#fff;margin:2em}\n"
      "h1{font-size:28px}\n"
      "ol{display:grid;grid-template-columns:repeat(3,1fr);gap:0.4em 2em;font-size:24px;"
      "font-weight:700;border:3px solid #000;padding:1em 1em 1em 3em}\n"
      ".warn{border:3px solid #000;padding:0.6em;font-weight:700}\n"
      "</style>\n"
      "</head>\n"
      "<body>\n";
  out += "<h1>" + title + "</h1>\n";
  out += "<p>For <strong>";
  append_escaped(out, name);
  out += "</strong> \u00b7 made on " + utc_date(made_at) + "</p>\n";
  out +=
      "<p class=\"warn\">Keep this page somewhere safe and private. Never type these words into a "
      "website, and never give them to anyone who contacts you about them, even someone who says "
      "they're from Solvenby.</p>\n";
  out += fmt::format(
      "<p>This is one of {} pieces. Any {} of them together can rebuild the wallet of the person "
      "who gave it to you. On its own, this page can do nothing.</p>\n",
      count, threshold);
  out += "<ol>";
  // The piece is canonical list words; split at spaces without copying.
  std::size_t at = 0;
  while (at < piece.size()) {
    // The last word has no space after it: find gives npos, and min turns that into the end of the
    // piece. Two spaces in a row give end equal to at, and no empty list item is written.
    const std::size_t end = std::min(piece.find(' ', at), piece.size());
    if (end > at) {
      out += "<li>";
      out.append(piece.substr(at, end - at));
      out += "</li>";
    }
    at = end + 1;
  }
  out += "</ol>\n";
  out +=
      "<p>Only give it back to that person, in person or when they ask you themselves. To use it, "
      "they choose <strong>\"Recover with my people\"</strong> in the Solvenby app.</p>\n"
      "</body>\n"
      "</html>\n";
  // The Secret takes the page's bytes before the plain string, which holds the words too, is
  // wiped.
  Secret sheet(as_bytes(out));
  wipe_string(out);
  return sheet;
}

// Reads just as many bytes as the head has. A file that can't be opened, is shorter or starts
// differently gives false, and true says nothing about the rest of the page.
bool is_our_sheet(const std::filesystem::path& path) {
  auto fd = open_fd(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (!fd) return false;
  std::array<std::uint8_t, kSheetHead.size()> head{};
  auto got = read_full(fd->get(), head);
  return got && *got == head.size() &&
         std::string_view(reinterpret_cast<const char*>(head.data()), head.size()) == kSheetHead;
}

}  // namespace solvenby::family
