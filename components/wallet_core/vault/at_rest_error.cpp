/*
 * Picks each sentence by kind and fills in only the fields that kind carries, so SealedFileError
 * reads text as a file name for Damaged and as a detail for Io. AtRestError passes Kind::File on
 * to its nested SealedFileError.
 */
#include "wallet_core/vault/at_rest_error.h"

#include <fmt/format.h>

namespace solvenby {

std::string SealedFileError::message() const {
  if (kind == Kind::Damaged)
    return fmt::format("the file {} is damaged or isn't this wallet's", text);
  return fmt::format("could not read or write {}", text);
}

std::string AtRestError::message() const {
  switch (kind) {
    case Kind::NotEncrypted:
      return fmt::format("{} isn't encrypted, though this wallet's history is", name);
    case Kind::NoSqlCipher:
      return "this build can't encrypt the wallet's history";
    case Kind::Damaged:
      return fmt::format("{} is damaged or isn't this wallet's", name);
    case Kind::EncryptFailed:
      return fmt::format("{} could not be encrypted: {}", name, detail);
    case Kind::DamagedCantEncrypt:
      return fmt::format("{} is damaged and can't be encrypted: {}", name, detail);
    case Kind::Io:
      return fmt::format("could not read or write {}: {}", name, detail);
    case Kind::File:
      return file.message();
  }
  // Reached only for a value outside the enum, since the switch names every Kind.
  return "at-rest error";
}

}  // namespace solvenby
