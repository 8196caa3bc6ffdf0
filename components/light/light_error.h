// LightError: the one failure of the light client. Inside the light client it
// names the kind of failure and carries a detail; at every boundary towards
// the rest of the program it becomes its display sentence, message(), and
// nothing else of it crosses.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "common/codec.h"
#include "consensus/base/consensus_errors.h"
#include "sqlite/sqlite_db.h"

namespace solvenby {

struct LightError {
  enum class Kind : std::uint8_t {
    Invalid = 0,       // a node sent something that breaks a rule (detail)
    Resource = 1,      // this computer cannot run a proof-of-work check (detail)
    Orphan = 2,        // a header's parent is not stored
    Db = 3,            // the header store's database failed (db)
    Corrupt = 4,       // something stored is missing or does not decode (detail)
    WrongNetwork = 5,  // the store's genesis is another network's
    Outdated = 6,      // the store's format is missing or not the current one
    Network = 7,       // a node gave no usable answer; the detail is the sentence
  };

  Kind kind = Kind::Invalid;
  std::string detail;  // Invalid, Resource, Corrupt, Network
  SqliteError db;      // Db

  static LightError invalid(std::string d) { return with(Kind::Invalid, std::move(d)); }
  static LightError resource(std::string d) { return with(Kind::Resource, std::move(d)); }
  static LightError orphan() { return with(Kind::Orphan, {}); }
  static LightError database(SqliteError e) {
    LightError out = with(Kind::Db, {});
    out.db = std::move(e);
    return out;
  }
  static LightError corrupt(std::string d) { return with(Kind::Corrupt, std::move(d)); }
  static LightError wrong_network() { return with(Kind::WrongNetwork, {}); }
  static LightError outdated() { return with(Kind::Outdated, {}); }
  static LightError network(std::string d) { return with(Kind::Network, std::move(d)); }

  // Conversions from the failures of the parts the light client meets.
  // A store error is Db, unchanged.
  static LightError from(SqliteError e) { return database(std::move(e)); }
  // A stored value that does not decode: Corrupt with the codec's sentence.
  static LightError from(const DecodeError& e) { return corrupt(e.message()); }
  // A header that fails the consensus checks: the engine's own message as
  // Resource for PowEngine, the block error's sentence as Invalid otherwise.
  static LightError from(const BlockError& e);

  // The display sentence (see the table in light_error.cpp).
  std::string message() const;
  // "Invalid(\"...\")", "Orphan", "Db(SqliteError { code: 1, text: \"...\" })", ...
  std::string debug() const;

  bool operator==(const LightError&) const = default;

 private:
  static LightError with(Kind k, std::string d) {
    LightError e;
    e.kind = k;
    e.detail = std::move(d);
    return e;
  }
};

// The variant's name: "Invalid", "Resource", ... "Network".
const char* light_error_name(LightError::Kind k);

// For test output: the debug form.
std::ostream& operator<<(std::ostream& os, const LightError& e);

template <class T>
using LightResult = Result<T, LightError>;

}  // namespace solvenby
