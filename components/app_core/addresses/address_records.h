// The reply records of the own-chain address, address-book and address-check
// commands. JSON keys follow the order of the fields.
#pragma once

#include <optional>
#include <string>

#include "contract/phrase.h"

namespace solvenby::app {

struct OwnAddressView {
  std::string address;
  std::optional<std::string> label;
  bool paid = false;
  bool current = false;
  bool operator==(const OwnAddressView&) const = default;
};

struct AddressBookEntry {
  std::string address;
  std::string name;
  bool operator==(const AddressBookEntry&) const = default;
};

struct AddressCheck {
  bool valid = false;
  std::optional<std::string> problem;    // the decoder's sentence when not valid
  std::optional<Phrase> problem_phrase;  // its phrase, for the page's words
  bool operator==(const AddressCheck&) const = default;
};

}  // namespace solvenby::app
