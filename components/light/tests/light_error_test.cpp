/*
 * Pins the exact texts of LightError and the kind that block and decode errors turn into, so a
 * reworded message or a changed mapping fails here.
 */
#include "light/light_error.h"

#include <gtest/gtest.h>

namespace solvenby {
namespace {

struct DisplayCase {
  LightError error;
  const char* text;
};

TEST(LightError, DisplayTexts) {
  // The network case expects its text unchanged, while the invalid, resource, database and corrupt
  // cases expect a fixed lead-in before theirs.
  const DisplayCase cases[] = {
      {LightError::invalid("bad proof"), "a node sent invalid data: bad proof"},
      {LightError::resource("no memory"), "this computer couldn't check a proof of work: no memory"},
      {LightError::orphan(), "a header does not connect to any known header"},
      {LightError::database(SqliteError{5, "database is locked"}),
       "header store error: database is locked"},
      {LightError::corrupt("unknown vote check"), "header store is damaged: unknown vote check"},
      {LightError::wrong_network(), "the header store belongs to a different network"},
      {LightError::outdated(), "the header store is from an older version"},
      {LightError::network("no node could answer"), "no node could answer"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text) << c.error;
}

TEST(LightError, DebugFormNamesTheVariantAndItsPayload) {
  EXPECT_EQ(LightError::orphan().debug(), "Orphan");
  EXPECT_EQ(LightError::outdated().debug(), "Outdated");
  // Quotes inside the payload must come out escaped, so the end of the quoted text stays
  // unambiguous.
  EXPECT_EQ(LightError::corrupt("say \"x\"").debug(), "Corrupt(\"say \\\"x\\\"\")");
  EXPECT_EQ(LightError::database(SqliteError{1, "no such table: t"}).debug(),
            "Db(SqliteError { code: 1, text: \"no such table: t\" })");
}

// A proof-of-work engine that cannot run says nothing about the header, so the error must be
// Resource; Invalid would put the blame on the node that sent it.
TEST(LightError, EngineFailureBlamesThisComputerNotTheNode) {
  LightError e = LightError::from(BlockError::pow_engine("cannot allocate the dataset"));
  EXPECT_EQ(e.kind, LightError::Kind::Resource);
  EXPECT_EQ(e.message(), "this computer couldn't check a proof of work: cannot allocate the dataset");
}

TEST(LightError, OtherBlockErrorsBlameTheNodeWithTheBlockSentence) {
  const BlockError errors[] = {BlockError::insufficient_work(), BlockError::wrong_bits(1, 2),
                               BlockError::bad_aux_pow("short branch")};
  for (const auto& b : errors) {
    LightError e = LightError::from(b);
    EXPECT_EQ(e.kind, LightError::Kind::Invalid);
    // The expected text is built from the block error's own message, so rewording that message
    // does not break this test, but dropping it or changing the lead-in does.
    EXPECT_EQ(e.message(), "a node sent invalid data: " + b.message());
  }
}

// Here the codec sentences are spelled out, so a change of wording in the codec shows up as well.
TEST(LightError, DecodeFailuresAreCorruptWithTheCodecSentence) {
  EXPECT_EQ(LightError::from(DecodeError::trailing_bytes()).message(),
            "header store is damaged: trailing bytes after value");
  EXPECT_EQ(LightError::from(DecodeError::unexpected_end()).message(),
            "header store is damaged: unexpected end of input");
}

}  // namespace
}  // namespace solvenby
