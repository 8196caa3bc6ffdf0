// "delegations.json": its compact layout in stake-id order, what reads as a
// record, as no file or as a damaged one (size limit included), a save that
// fails without leaving anything half-written, and which chain entries are
// news to a record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app_core/settings/delegations_file.h"
#include "wallet_core/testing/temp_folder.h"

namespace solvenby::app {
namespace {

using test::slurp;
using test::TempFolder;

// Exercises the stored record of signed delegation changes, which maps a stake id to a sequence
// and a target, through saving, loading and judging whether a chain entry is news. The load tests
// put raw text where the loader looks for its file, so they pin the accepted format apart from
// what a save produces. A load answers with a state and a record, and the table and size tests
// check both, because a damaged file must not hand over entries either. Table rows get a fresh
// temporary folder, so no row reads another's file.
const std::string kA = std::string(64, 'a') + ":0";
const std::string kB = std::string(64, 'b') + ":1";
const std::string kHelper = "02" + std::string(64, 'c');

// Binary mode keeps line ends and byte counts as given, which the size test depends on. The stream
// closes on return, so a load right after the call sees the full text.
void write(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

TEST(DelegationsFile, IsWrittenCompactlyInStakeIdOrderAndReadsBack) {
  TempFolder dir;
  Delegations d;
  // kB goes in before kA, so the expected text with kA first shows that order comes from the ids
  // and not from insertion.
  d.signed_changes[kB] = {1, kHelper};
  d.signed_changes[kA] = {3, "revoke"};
  ASSERT_TRUE(Delegations::save(dir.path(), d));
  EXPECT_EQ(slurp(dir / "delegations.json"),
            "{\"signed\":{\"" + kA + "\":[3,\"revoke\"],\"" + kB + "\":[1,\"" + kHelper + "\"]}}");
  const Delegations::Loaded back = Delegations::load(dir.path());
  EXPECT_EQ(back.state, Delegations::State::read);
  EXPECT_EQ(back.record, d);
  EXPECT_FALSE(std::filesystem::exists(dir / "delegations.json.new"));

  // Saved over the two-entry file: an empty record has to replace it and still write the signed
  // member.
  ASSERT_TRUE(Delegations::save(dir.path(), Delegations{}));
  EXPECT_EQ(slurp(dir / "delegations.json"), "{\"signed\":{}}");
}

TEST(DelegationsFile, ReadsStrictlyAndTellsAMissingFileFromADamagedOne) {
  using State = Delegations::State;
  struct Case {
    const char* what;
    std::string text;
    State state;
    // Entries the loaded record must hold. It is 0 in every damaged row, so a rejected file yields
    // no partial record.
    std::size_t members;
  };
  // Sequences are unsigned 32-bit: 4294967295 (2^32 - 1) is read, while 4294967296 is refused
  // rather than wrapped to 0, and so is -1. An object without a signed member reads as an empty
  // record, but a file of no bytes is damaged.
  const Case cases[] = {
      {"empty record", "{\"signed\":{}}", State::read, 0},
      {"white space around", " \n{ \"signed\" : { } }\n\t", State::read, 0},
      {"no signed member", "{}", State::read, 0},
      {"unknown members skipped",
       "{\"v\":[1,{\"x\":null}],\"signed\":{\"" + kA + "\":[2,\"revoke\"]},\"w\":\"z\"}",
       State::read, 1},
      {"the largest sequence", "{\"signed\":{\"" + kA + "\":[4294967295,\"revoke\"]}}", State::read,
       1},
      {"a second signed", "{\"signed\":{},\"signed\":{}}", State::damaged, 0},
      {"text after the object", "{\"signed\":{}} {}", State::damaged, 0},
      {"a value of one element", "{\"signed\":{\"" + kA + "\":[2]}}", State::damaged, 0},
      {"a value of three elements", "{\"signed\":{\"" + kA + "\":[2,\"revoke\",3]}}",
       State::damaged, 0},
      {"a negative sequence", "{\"signed\":{\"" + kA + "\":[-1,\"revoke\"]}}", State::damaged, 0},
      {"a sequence past 32 bits", "{\"signed\":{\"" + kA + "\":[4294967296,\"revoke\"]}}",
       State::damaged, 0},
      {"a target that is no text", "{\"signed\":{\"" + kA + "\":[2,7]}}", State::damaged, 0},
      {"signed is no object", "{\"signed\":[]}", State::damaged, 0},
      {"not an object", "[]", State::damaged, 0},
      {"cut off", "{\"signed\":{\"" + kA + "\":[2,", State::damaged, 0},
      {"empty file", "", State::damaged, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    write(dir / "delegations.json", c.text);
    const Delegations::Loaded l = Delegations::load(dir.path());
    EXPECT_EQ(l.state, c.state);
    EXPECT_EQ(l.record.signed_changes.size(), c.members);
  }

  // The same folder is loaded twice: first with nothing in it, then with a directory under the
  // file's name. Only absence may give missing; a failed read may not.
  TempFolder dir;
  EXPECT_EQ(Delegations::load(dir.path()).state, State::missing);
  // A folder in the file's place is there, but unreadable.
  std::filesystem::create_directory(dir / "delegations.json");
  EXPECT_EQ(Delegations::load(dir.path()).state, State::damaged);
}

TEST(DelegationsFile, AFileOfMoreThanOneMebibyteIsDamaged) {
  // A good record padded with trailing spaces, which the loader accepts, so length alone decides
  // the outcome. The limit is inclusive: kMaxFileSize bytes are read, one more is damaged.
  const std::string body = "{\"signed\":{\"" + kA + "\":[2,\"revoke\"]}}";
  for (const std::size_t size : {Delegations::kMaxFileSize, Delegations::kMaxFileSize + 1}) {
    SCOPED_TRACE(size);
    TempFolder dir;
    write(dir / "delegations.json", body + std::string(size - body.size(), ' '));
    const Delegations::Loaded l = Delegations::load(dir.path());
    const bool fits = size <= Delegations::kMaxFileSize;
    EXPECT_EQ(l.state, fits ? Delegations::State::read : Delegations::State::damaged);
    EXPECT_EQ(l.record.signed_changes.size(), fits ? 1u : 0u);
  }
}

TEST(DelegationsFile, AFailedSaveLeavesWhatWasThereAndNoTemporary) {
  TempFolder dir;
  Delegations next;
  next.signed_changes[kB] = {2, "revoke"};
  // A folder with content in the file's place: the rename fails.
  std::filesystem::create_directories(dir / "delegations.json" / "kept");
  EXPECT_FALSE(Delegations::save(dir.path(), next));
  // The inner folder survives, so a failed save does not clear the way by deleting what blocks it.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "delegations.json" / "kept"));
  // The iterator does not descend, so the one entry counted is the blocking folder itself.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary left beside it

  // A save does not create the folder it is given; it fails and leaves the path absent.
  EXPECT_FALSE(Delegations::save(dir / "missing", next));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(DelegationsFile, NewsIsAHigherSequenceOrTheSameOneWithAnotherTarget) {
  Delegations d;
  d.signed_changes[kA] = {2, "revoke"};
  d.signed_changes[kB] = {5, kHelper};
  const std::string other = "03" + std::string(64, 'd');
  struct Case {
    const char* what;
    std::string id;
    std::uint32_t sequence;
    // Empty when the chain shows no target. At an equal sequence that is not another target, so kA
    // at 2 without one is no news.
    std::optional<std::string> target;
    bool news;
  };
  // An id without a record acts as if held at sequence 0: 0 is no news, 1 is, with or without a
  // target. A held 5 outranks a chain still at 4, even though the targets differ.
  const Case cases[] = {
      {"a higher sequence", kA, 3, "revoke", true},
      {"the same sequence, a helper where revoke was held", kA, 2, kHelper, true},
      {"the same sequence and target", kA, 2, "revoke", false},
      {"the same sequence, no target on the chain", kA, 2, std::nullopt, false},
      {"a change sent and not yet in a block", kB, 4, other, false},
      {"the same sequence, another helper", kB, 5, other, true},
      {"no record, sequence 0", "c:0", 0, std::nullopt, false},
      {"no record, sequence 1", "c:0", 1, kHelper, true},
      {"no record, sequence 1 without a target", "c:0", 1, std::nullopt, true},
  };
  for (const Case& c : cases) EXPECT_EQ(d.is_news(c.id, c.sequence, c.target), c.news) << c.what;
}

}  // namespace
}  // namespace solvenby::app
