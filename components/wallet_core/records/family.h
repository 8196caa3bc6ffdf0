// Family backups: the recovery phrase's entropy split into 2-of-3 or 3-of-5
// SLIP-39 pieces (one group, extendable, iteration exponent 1, no
// passphrase), each printed on a sheet for one holder, and rebuilt from any
// threshold of typed pieces.
//
// Piece texts and sheets carry secret words and are handed out as Secret.
// All functions are pure or read one file; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_reader.h"
#include "common/result.h"
#include "common/secret.h"
#include "wallet_core/keys/recovery_phrase.h"
#include "wallet_core/keys/slip39.h"

namespace solvenby::family {

// The first 62 bytes of every sheet; is_our_sheet() looks for exactly these.
inline constexpr std::string_view kSheetHead =
    "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">";

// Why the holders' names were refused; message() gives the sentence.
enum class FamilyNameError : std::uint8_t { BadName, SameName, CountMismatch };
std::string_view message(FamilyNameError e);

// The holders' names, one per piece, trimmed of white space at both ends.
// Errors, in this order: CountMismatch (not one name per piece), BadName (a
// name of fewer than 1 or more than 40 characters, or holding a character
// that cleaning would drop), SameName (two names equal without regard to
// case, after full Unicode lower-casing).
Result<std::vector<std::string>, FamilyNameError> check_names(const std::vector<std::string>& names,
                                                              std::size_t pieces);

// "Solvenby recovery piece {index+1} of {count} - for {name}.html", the name
// made file-name safe (other than letters, digits, space, "-", "_" become
// "_") and then trimmed of white space.
std::string sheet_file_name(std::size_t index, std::size_t count, std::string_view name);

// One holder of a piece: the name and whether the piece was handed over.
struct Holder {
  std::string name;
  bool given = false;
  // {"name", "given"} or [name, given]; both required.
  static json::Read<Holder> deserialize(json::Reader& r);
  bool operator==(const Holder&) const = default;
};

// What the wallet remembers of a family backup (no secrets).
struct FamilyRecord {
  std::uint8_t threshold = 0;
  std::uint8_t count = 0;
  std::uint64_t created_at = 0;    // seconds since 1970 (UTC) when the pieces were made
  std::vector<Holder> holders;     // in piece order
  std::vector<std::string> files;  // the sheets written, in piece order
  // The record in its object or array form, every key required; kinds and
  // presence only (a threshold above the count reads).
  static json::Read<FamilyRecord> deserialize(json::Reader& r);
  bool operator==(const FamilyRecord&) const = default;
};

// {"threshold","count","created_at","holders":[{"name","given"}],"files"}, in
// that key order.
nlohmann::ordered_json record_to_json(const FamilyRecord& record);

// One whole record text (FamilyRecord::deserialize, then only whitespace);
// the error is the reader's text with its line and column.
Result<FamilyRecord, std::string> record_from_text(std::string_view text);

// The phrase's entropy (16 or 32 bytes) as `count` piece texts, any
// `threshold` of which rebuild it, in member order (piece 0 first). Only
// (2, 3) and (3, 5) are accepted; else InvalidSettings with
// slip39::kFamilySettings. SLIP-39 errors are passed on as they are.
Result<std::vector<Secret>, Slip39Error> split_seed(const RecoveryPhrase& phrase,
                                                    std::uint8_t threshold, std::uint8_t count);

// Parses every typed piece in order; the first that fails ends the call with
// its error (the shares parsed so far are wiped as they go).
Result<std::vector<slip39::Share>, Slip39Error> collect_pieces(
    std::span<const std::string_view> pieces);

// The 16- or 32-byte entropy of typed pieces. Errors: NoPieces, TooMany
// (over 256 pieces), parse errors, NotFamilyBackup (pieces SLIP-39 accepts
// but made with other settings, or a secret of another length), and the
// errors of slip39::combine_shares (maximum iteration exponent 1).
Result<Secret, Slip39Error> combine_pieces(std::span<const std::string_view> pieces);

// The recovery phrase of typed pieces: combine_pieces() turned back into
// 12 or 24 words. The entropy is wiped in every case.
Result<RecoveryPhrase, Slip39Error> recover_phrase(std::span<const std::string_view> pieces);

// The printable sheet of piece `index` (from 0) of `count` for `name`: a
// UTF-8 HTML page beginning with kSheetHead, with no scripts or outside
// resources, the name escaped and the date (UTC) of `made_at` (seconds since
// 1970) as YYYY-MM-DD.
Secret sheet_html(std::size_t index, std::size_t count, std::size_t threshold,
                  std::string_view name, std::string_view piece, std::uint64_t made_at);

// True when the file's first 62 bytes are kSheetHead; false for a file that
// cannot be opened or read, or is shorter. Never fails.
bool is_our_sheet(const std::filesystem::path& path);

}  // namespace solvenby::family
