/*
 * Turns light client failures into text and folds consensus failures into the same type. message()
 * builds the sentence for display, while debug() builds on light_error_name() and quoted() to show
 * the kind with its data, which is what the stream operator prints. The switches over the kind
 * have no default case; a value outside the enum falls through to the return after them.
 */
#include "light/light_error.h"

#include <fmt/format.h>

#include <ostream>

namespace solvenby {

// A PowEngine failure lies with this computer and not with the node's data, so it must not become
// Invalid, whose sentence blames a node.
LightError LightError::from(const BlockError& e) {
  if (e.kind == BlockError::Kind::PowEngine) return resource(e.text);
  return invalid(e.message());
}

// Only the database text is shown for Db; its code appears in debug() alone. Network passes its
// detail through with no prefix, so that detail must already be a full sentence.
std::string LightError::message() const {
  switch (kind) {
    case Kind::Invalid:
      return fmt::format("a node sent invalid data: {}", detail);
    case Kind::Resource:
      return fmt::format("this computer couldn't check a proof of work: {}", detail);
    case Kind::Orphan:
      return "a header does not connect to any known header";
    case Kind::Db:
      return fmt::format("header store error: {}", db.text);
    case Kind::Corrupt:
      return fmt::format("header store is damaged: {}", detail);
    case Kind::WrongNetwork:
      return "the header store belongs to a different network";
    case Kind::Outdated:
      return "the header store is from an older version";
    case Kind::Network:
      return detail;
  }
  return "unknown light client error";
}

const char* light_error_name(LightError::Kind k) {
  switch (k) {
    case LightError::Kind::Invalid: return "Invalid";
    case LightError::Kind::Resource: return "Resource";
    case LightError::Kind::Orphan: return "Orphan";
    case LightError::Kind::Db: return "Db";
    case LightError::Kind::Corrupt: return "Corrupt";
    case LightError::Kind::WrongNetwork: return "WrongNetwork";
    case LightError::Kind::Outdated: return "Outdated";
    case LightError::Kind::Network: return "Network";
  }
  return "Unknown";
}

namespace {

// A text in double quotes with quotes and backslashes escaped.
std::string quoted(const std::string& s) {
  // For example, a"b becomes "a\"b" with its outer quotes. Other characters, line breaks included,
  // pass unchanged.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string LightError::debug() const {
  const char* name = light_error_name(kind);
  switch (kind) {
    case Kind::Invalid:
    case Kind::Resource:
    case Kind::Corrupt:
    case Kind::Network:
      return fmt::format("{}({})", name, quoted(detail));
    case Kind::Db:
      // Doubled braces are how fmt prints a single literal brace.
      return fmt::format("Db(SqliteError {{ code: {}, text: {} }})", db.code, quoted(db.text));
    // These kinds carry no data, so the bare name is the whole form.
    case Kind::Orphan:
    case Kind::WrongNetwork:
    case Kind::Outdated:
      break;
  }
  return name;
}

std::ostream& operator<<(std::ostream& os, const LightError& e) { return os << e.debug(); }

}  // namespace solvenby
