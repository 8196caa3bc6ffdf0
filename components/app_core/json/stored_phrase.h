// Phrases kept in the wallet's records, in the contract's own form
// (contract/phrase.h), read by the record reader: field<&R::member> works
// as is for a Phrase, an optional one or a list of them. Reading is as
// strict as the contract's: a missing or empty key, other keys than key
// and values, places that don't run 1, 2, ... or a value of no known kind
// fail the read.
#pragma once

#include "common/json_reader.h"
#include "contract/phrase.h"

namespace solvenby::json {

Status read_value(Reader& r, Phrase& out);

}  // namespace solvenby::json
