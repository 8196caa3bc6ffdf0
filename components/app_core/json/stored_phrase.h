// Phrases kept in the wallet's records, in the contract's own form
// (contract/phrase.h), read by the record reader: field<&R::member> works
// as is for an optional phrase.
//
// A stored phrase is read by the contract's reader, so a record reads a
// phrase exactly as the contract writes it. A well-formed value that is no
// phrase this release can read (a member or a kind of value of a newer
// one, a gap in its places, the empty phrase) reads as none, and the
// record keeps its English beside it; only a value that is not JSON at all
// fails the record.
#pragma once

#include <optional>

#include "common/json_reader.h"
#include "contract/phrase.h"

namespace solvenby::json {

Status read_value(Reader& r, std::optional<Phrase>& out);

}  // namespace solvenby::json
