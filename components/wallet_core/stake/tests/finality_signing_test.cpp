// The finality signer never signs two votes that conflict, also across a
// database that lost its rows and across two processes on one database.
#include "wallet_core/stake/finality_signing.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "wallet_core/testing/wallet_fixture.h"

namespace solvenby {
namespace {

using test::count;
using test::filled;
using test::run_sql;
using test::WalletDir;

// Builds a vote whose fields follow from the two epochs, so votes with the same source agree on
// the source block. vote(5, 10) has slot 50; passing another `block` changes only the target
// block, which makes a conflicting vote for the same target.
AttestationData vote(std::uint64_t source, std::uint64_t target, std::uint8_t block = 1) {
  AttestationData d;
  d.slot = target * 5;
  d.source_epoch = source;
  d.source_block = filled(static_cast<std::uint8_t>(source));
  d.target_epoch = target;
  d.target_block = filled(block);
  return d;
}

// A mark store in memory; can be told to fail its saves.
class MemoryMarks final : public FinalityMarkStore {
 public:
  // Empty until the first successful save; tests compare it directly.
  std::optional<FinalityMark> mark;
  bool fail_save = false;
  int saves = 0;
  Result<std::optional<FinalityMark>, WalletError> load() override { return mark; }
  // A failing save returns before touching `mark` or `saves`, so a test can tell that nothing was
  // stored.
  Result<void, WalletError> save(const FinalityMark& m) override {
    if (fail_save) return fail(WalletError::damaged("disk full"));
    ++saves;
    mark = m;
    return {};
  }
};

class FixedRandom final : public RandomSource {
 public:
  // With `works` false the source reports failure, although the buffer is still filled with zeros;
  // the caller has to look at the returned bool.
  explicit FixedRandom(bool works = true) : works_(works) {}
  bool fill(std::span<std::uint8_t> out) const override {
    for (auto& b : out) b = 0;
    return works_;
  }

 private:
  bool works_;
};

// A regtest wallet whose signer is past its watch, so votes are signed.
void make_signing(Wallet& w) {
  // Writes the signer's state straight into the tables, so a test can sign at once without going
  // through start_ffg_watch and set_ffg_duties.
  run_sql(test::raw_db(w),
          "UPDATE ffg_signer SET watch_from = 0;"
          "INSERT INTO meta VALUES ('ffg_duties', x'05000000000000000100000000000000')");
}

class Signing : public ::testing::Test {
 protected:
  void SetUp() override { make_signing(w_); }
  Wallet& w() { return w_; }
  sqlite3* db() { return test::raw_db(w_); }
  // A failed call is recorded as a test failure and then returned as nothing, the same as a
  // refusal. Tests that expect an error or a refusal call wallet::sign_finality_vote themselves.
  std::optional<BlsSignature> sign(const AttestationData& v, MemoryMarks& m) {
    auto r = wallet::sign_finality_vote(w_, v, 1000, m);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : std::nullopt;
  }

  // Must stay declared before `w_`: members are built in this order and the wallet opens in this
  // directory. They are destroyed in reverse, so the wallet goes first.
  WalletDir dir_;
  Wallet w_ = test::restored_wallet(dir_.path());
};

TEST_F(Signing, ConflictingSecondVotesAreRefused) {
  struct Case {
    const char* name;
    AttestationData second;
    bool signed_;
  };
  // The first vote spans 5 to 10. A second one passes only with a target above 10 and a source of
  // at least 5, or when it is the identical vote. The signer is stricter than the two conflict
  // rules: (5, 9) is neither a double vote nor a surround, and is still refused.
  const AttestationData first = vote(5, 10);
  const std::vector<Case> cases = {
      {"same vote again", first, true},
      {"double vote: same target, other block", vote(5, 10, 2), false},
      {"double vote: same target, other source", vote(4, 10), false},
      {"surrounding: lower source, higher target", vote(4, 11), false},
      {"surrounded: higher source, lower target", vote(6, 9), false},
      {"older target", vote(5, 9), false},
      {"next target, same source", vote(5, 11), true},
      {"next target, higher source", vote(10, 11), true},
  };
  // Each case gets its own wallet and mark, so a vote signed in one case can't cause the refusal
  // in the next.
  for (const auto& c : cases) {
    WalletDir dir;
    Wallet w = test::restored_wallet(dir.path());
    make_signing(w);
    MemoryMarks marks;
    auto a = wallet::sign_finality_vote(w, first, 1000, marks);
    ASSERT_TRUE(a && *a) << c.name;
    auto b = wallet::sign_finality_vote(w, c.second, 1000, marks);
    ASSERT_TRUE(b) << c.name << ": " << b.error().message();
    EXPECT_EQ(b->has_value(), c.signed_) << c.name;
    const std::int64_t rows =
        count(test::raw_db(w), "SELECT COUNT(*) FROM ffg_signed");
    // Two rows only when a new vote was signed. A refusal adds none, and signing the same vote
    // again reuses the row it already has.
    EXPECT_EQ(rows, c.signed_ && !(c.second == first) ? 2 : 1) << c.name;
    if (c.second == first) {
      EXPECT_EQ(**a, **b);
    }
  }
}

TEST_F(Signing, SignatureVerifiesUnderTheWalletKeyAndMarkFollows) {
  MemoryMarks marks;
  const AttestationData v = vote(7, 8);
  auto sig = sign(v, marks);
  ASSERT_TRUE(sig);
  // The message is built here from the network's parameters and the genesis id, so the signature
  // is checked against that network and not just against the vote's fields.
  const Hash256 msg =
      ffg::vote_message(w().params(), wallet_detail::WalletParts::of(w()).genesis.id, v);
  EXPECT_TRUE(ffg::verify_single(wallet::bls_vote_key(w()), msg, *sig));
  // FinalityMark lists the target first and vote() the source first, so vote(7, 8) leaves the mark
  // {8, 7}.
  EXPECT_EQ(marks.mark, (FinalityMark{8, 7}));
}

TEST_F(Signing, MarkRefusesWhatALostDatabaseForgot) {
  // The database lost its rows (put back from an older copy, or rebuilt),
  // but the safety state still has the mark of (100, 99).
  SafetyStateMark marks(w());
  // Only the mark is written, no row in ffg_signed, so the refusals below can come from the mark
  // alone. Target 100 is not above 100, and (98, 101) has a source below 99; (99, 101) passes,
  // because an equal source is allowed.
  ASSERT_TRUE(marks.save(FinalityMark{100, 99}));
  auto again = wallet::sign_finality_vote(w(), vote(99, 100), 1000);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  auto lower_source = wallet::sign_finality_vote(w(), vote(98, 101), 1000);
  ASSERT_TRUE(lower_source);
  EXPECT_FALSE(*lower_source);
  auto next = wallet::sign_finality_vote(w(), vote(99, 101), 1000);
  ASSERT_TRUE(next);
  EXPECT_TRUE(*next);
  EXPECT_EQ(*marks.load(), (FinalityMark{101, 99}));

  // Signing through the safety state, then losing the rows, still refuses.
  run_sql(db(), "DELETE FROM ffg_signed");
  // Same target 101 but another block. The row that would show the conflict is gone, and the
  // mark's target of 101 refuses it.
  auto after = wallet::sign_finality_vote(w(), vote(99, 101, 9), 1000);
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
}

TEST_F(Signing, FailedMarkSaveSignsNothingAndWritesNoRow) {
  MemoryMarks marks;
  marks.fail_save = true;
  // The mark has to be stored before the row and the signature. A save that fails is therefore an
  // error, not an empty answer, and leaves no row behind.
  auto r = wallet::sign_finality_vote(w(), vote(1, 2), 1000, marks);
  EXPECT_FALSE(r);
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM ffg_signed"), 0);
}

TEST_F(Signing, NothingIsSignedUnlessTheSignerIsSigning) {
  MemoryMarks marks;
  // SetUp left the wallet signing, so this refusal comes from the switch alone. It is an empty
  // value and not an error.
  ASSERT_TRUE(wallet::set_finality_signing(w(), false));
  auto off = wallet::sign_finality_vote(w(), vote(1, 2), 1000, marks);
  ASSERT_TRUE(off);
  EXPECT_FALSE(*off);
  ASSERT_TRUE(wallet::set_finality_signing(w(), true));  // on again: watching first
  auto watching = wallet::sign_finality_vote(w(), vote(1, 2), 1000, marks);
  ASSERT_TRUE(watching);
  EXPECT_FALSE(*watching);
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM ffg_signed"), 0);
}

TEST(SignerRow, MissingRowReadsEnabled) {
  WalletDir dir;
  Wallet w = test::restored_wallet(dir.path());
  // Without its row the signer counts as switched on, but with no watch started and not stopped.
  run_sql(test::raw_db(w), "DELETE FROM ffg_signer");
  auto s = w.meta().ffg_signer_state();
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->enabled);
  EXPECT_FALSE(s->watch_from);
  EXPECT_FALSE(s->stopped);
}

class Watch : public Signing {
 protected:
  // An ASSERT in a helper like this one returns from the helper only; the test that called it runs
  // on, though it is marked failed.
  void start(std::uint64_t t, std::uint64_t s) {
    ASSERT_TRUE(wallet::start_ffg_watch(w(), t, s, false, marks_, FixedRandom()));
  }
  // With `from` = 50 the calls are 50, 50 and 51, and the count reads 2.
  void become_signing(std::uint64_t from) {
    ASSERT_TRUE(wallet::set_ffg_duties(w(), from));
    ASSERT_TRUE(wallet::set_ffg_duties(w(), from));  // counted once
    ASSERT_TRUE(wallet::set_ffg_duties(w(), from + 1));
    EXPECT_EQ(w().meta().ffg_duties()->first, 2u);
  }
  MemoryMarks marks_;
};

TEST_F(Watch, FloorRowBoundsLaterVotes) {
  start(50, 48);
  EXPECT_EQ(marks_.mark, (FinalityMark{50, 48}));
  EXPECT_EQ(w().meta().ffg_signer_state()->watch_from, 50u);
  become_signing(50);
  struct Case {
    AttestationData v;
    bool signed_;
  };
  // All three votes go to one wallet, so the order matters: the vote that signs comes last, as it
  // raises the bounds. Against the floor (48, 50), the first has no higher target and the second
  // has a source of 47, below 48.
  for (const Case& c :
       {Case{vote(48, 50), false}, Case{vote(47, 51), false}, Case{vote(48, 51), true}}) {
    auto r = wallet::sign_finality_vote(w(), c.v, 52, marks_);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->has_value(), c.signed_) << c.v.source_epoch << "->" << c.v.target_epoch;
  }
}

TEST_F(Watch, FailingRandomSourceWritesNothing) {
  // The random source has to fail before anything is stored, so neither the mark nor a floor row
  // may exist afterwards.
  auto r = wallet::start_ffg_watch(w(), 50, 48, true, marks_, FixedRandom(false));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the operating system's random number generator failed");
  EXPECT_FALSE(marks_.mark);
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM ffg_signed"), 0);
}

TEST_F(Watch, VotesSeenBeforeTheWatchAreKeptAndForeignOnesStop) {
  start(50, 48);
  const std::vector<AttestationData> old = {vote(47, 49)};
  // The returned bool says whether this call stopped the signer. Target 49 lies before the watch
  // start of 50, so the vote is stored and signing goes on.
  auto r = wallet::record_ffg_vote(w(), old);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(count(db(), "SELECT COUNT(*) FROM ffg_signed WHERE target_epoch = 49"), 1);
  EXPECT_FALSE(w().meta().ffg_signer_state()->stopped);

  // Target 50 is inside the watch and this wallet never signed such a vote, so the key must be in
  // use elsewhere and the signer stops.
  const std::vector<AttestationData> foreign = {vote(48, 50)};
  r = wallet::record_ffg_vote(w(), foreign);
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
  EXPECT_TRUE(w().meta().ffg_signer_state()->stopped);
  r = wallet::record_ffg_vote(w(), foreign);  // already stopped: not stopped again
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(w().coins().signing_gate(100)->state, SigningGate::State::Stopped);
}

TEST_F(Watch, OwnVoteSeenOnChainDoesNotStop) {
  start(50, 48);
  become_signing(50);
  ASSERT_TRUE(*wallet::sign_finality_vote(w(), vote(48, 51), 52, marks_));
  // Equal in every field to the vote just signed. Its target is past the watch start, so only the
  // match with the stored vote keeps the signer from stopping.
  const std::vector<AttestationData> seen = {vote(48, 51)};
  auto r = wallet::record_ffg_vote(w(), seen);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

TEST_F(Watch, ResetClearsWatchDutiesAndLongFlag) {
  ASSERT_TRUE(wallet::start_ffg_watch(w(), 50, 48, true, marks_, FixedRandom()));
  // Gives the reset a duty count to clear; without it the zero below would prove nothing.
  become_signing(50);
  EXPECT_TRUE(*w().meta().ffg_long());
  ASSERT_TRUE(wallet::reset_ffg_watch(w()));
  EXPECT_FALSE(w().meta().ffg_signer_state()->watch_from);
  EXPECT_FALSE(*w().meta().ffg_long());
  EXPECT_EQ(w().meta().ffg_duties()->first, 0u);
  // No watch: duties are not counted.
  ASSERT_TRUE(wallet::set_ffg_duties(w(), 60));
  EXPECT_EQ(w().meta().ffg_duties()->first, 0u);
}

TEST(BurnedKeys, RowMeansBurned) {
  WalletDir dir;
  Wallet w = test::restored_wallet(dir.path());
  FinalityKey k{};
  k.fill(0x42);
  // Compares the value instead of using EXPECT_FALSE, because a Result also tests false when the
  // read failed.
  EXPECT_EQ(wallet::is_key_burned(w, k), false);
  ASSERT_TRUE(w.coins().record_burned_key(k, 5));
  EXPECT_EQ(wallet::is_key_burned(w, k), true);
}

// A read that fails is an error, never "not burned".
TEST(BurnedKeys, AFailedReadIsAnError) {
  WalletDir dir;
  Wallet w = test::restored_wallet(dir.path());
  FinalityKey k{};
  k.fill(0x42);
  // Makes the query itself fail, unlike a missing row, which reads as not burned.
  test::run_sql(test::raw_db(w), "DROP TABLE burned_keys");
  const auto burned = wallet::is_key_burned(w, k);
  ASSERT_FALSE(burned);
  EXPECT_EQ(burned.error().kind, WalletError::Kind::Database);
}

// Two processes open one wallet and race to sign two different votes for
// the same target: at most one signs.
TEST(TwoProcesses, OnlyOneSignsAConflictingPair) {
  WalletDir dir;
  {
    // The inner scope closes this wallet before the forks, since an SQLite connection must not be
    // carried into a child process.
    Wallet w = test::restored_wallet(dir.path());
    make_signing(w);
  }
  // A starting gate: nothing is ever written to it. A read returns end-of-file only once every
  // copy of the write end is closed, the parent's and both children's.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> kids;
  for (std::uint8_t block : {std::uint8_t{1}, std::uint8_t{2}}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child closes its own write end first, or its read would wait forever. It leaves through
    // _exit, so the test framework's exit handlers don't run a second time. Codes 3 and 4 are
    // setup failures, which the parent's check for at most 2 turns into a test failure.
    if (pid == 0) {
      ::close(go[1]);
      auto w = Wallet::open(dir.path(), Network::regtest, test::test_genesis(), test::kPassword,
                            nullptr);
      if (!w) ::_exit(3);
      char c;
      if (::read(go[0], &c, 1) != 0) ::_exit(4);  // wait until the parent lets both go
      // No mark store is passed: one in memory would be private to each process and could not stop
      // the other.
      auto r = wallet::sign_finality_vote(*w, vote(5, 10, block), 1000);
      // 0: signed, 1: refused, 2: failed (the other held the lock).
      ::_exit(r ? (r->has_value() ? 0 : 1) : 2);
    }
    kids.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);  // both children read end-of-file at once
  int signed_count = 0;
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_LE(WEXITSTATUS(status), 2);
    if (WEXITSTATUS(status) == 0) ++signed_count;
  }
  // Zero is accepted too, since a child may fail on the lock instead of signing. Two would be a
  // double vote for target 10.
  EXPECT_LE(signed_count, 1);
  Wallet w =
      *Wallet::open(dir.path(), Network::regtest, test::test_genesis(), test::kPassword, nullptr);
  // A child that was refused or failed must not have left a row.
  EXPECT_EQ(count(test::raw_db(w), "SELECT COUNT(*) FROM ffg_signed"), signed_count);
}

}  // namespace
}  // namespace solvenby
