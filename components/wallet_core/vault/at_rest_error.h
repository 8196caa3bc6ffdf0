// The errors of at-rest sealing: SealedFileError for one sealed file and
// AtRestError for the sealing of databases and the sealed-capable files.
// message() gives the sentence shown to the user.
#pragma once

#include <cstdint>
#include <string>

namespace solvenby {

struct SealedFileError {
  enum class Kind : std::uint8_t { Io, Damaged };
  Kind kind = Kind::Io;
  std::string text;  // Io: the detail text; Damaged: the file name

  static SealedFileError io(std::string detail) { return {Kind::Io, std::move(detail)}; }
  static SealedFileError damaged(std::string name) { return {Kind::Damaged, std::move(name)}; }
  std::string message() const;
  bool operator==(const SealedFileError&) const = default;
};

struct AtRestError {
  enum class Kind : std::uint8_t {
    NotEncrypted,        // name
    NoSqlCipher,         // -
    Damaged,             // name (the database's label)
    EncryptFailed,       // name, detail
    DamagedCantEncrypt,  // name, detail
    Io,                  // name, detail
    File,                // file
  };
  Kind kind = Kind::Io;
  std::string name;
  std::string detail;
  SealedFileError file;

  static AtRestError of(Kind k, std::string name = {}, std::string detail = {}) {
    return AtRestError{k, std::move(name), std::move(detail), {}};
  }
  static AtRestError from_file(SealedFileError e) {
    return AtRestError{Kind::File, {}, {}, std::move(e)};
  }
  std::string message() const;
};

}  // namespace solvenby
