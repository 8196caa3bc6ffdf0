// The node's template refusals as the mining view words them: a refusal
// for a broken block rule is kept until a template is given, and an
// engine's problem is said in words only while it is that refusal's text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app_core/mining/template_watch.h"
#include "node/mempool/block_template.h"

namespace solvenby::app {
namespace {

// Work whose next template answer the test sets.
class ScriptedWork final : public WorkSource {
 public:
  Result<Block, MineError> next = Block{};
  int templates = 0;

  Result<Hash256, std::string> tip_id() override { return Hash256{}; }
  Result<std::optional<std::uint64_t>, std::string> tip_height() override {
    return std::optional<std::uint64_t>(7);
  }
  Result<Block, MineError> block_template(const Hash256&, PowAlgo) override {
    ++templates;
    return next;
  }
  Result<void, MineError> submit_block(const Block&) override { return {}; }
  std::optional<Hash256> seed_hash(const Block&) override { return std::nullopt; }
  std::uint64_t work_generation() override { return 3; }
};

const char* const kVoteText =
    "could not read chain state: invalid block: block carries a vote with an invalid signature";

Phrase refused(Phrase rule) {
  return Phrase("earn.mine.templateRefused", {PhraseValue::of_phrase(std::move(rule))});
}

TEST(TemplateWatch, KeepsARuleRefusalUntilATemplateIsGiven) {
  auto watch = std::make_shared<TemplateWatch>();
  auto inner = std::make_shared<ScriptedWork>();
  const std::shared_ptr<WorkSource> work = watch->watch(inner);
  const std::optional<std::string> problem = std::string(kVoteText);

  EXPECT_FALSE(watch->phrase_for(problem)) << "nothing refused yet";

  inner->next = fail(MineError::refused(kVoteText, BlockError::bad_vote_signature()));
  EXPECT_FALSE(work->block_template(Hash256{}, PowAlgo::randomx));
  EXPECT_EQ(inner->templates, 1);
  EXPECT_EQ(watch->phrase_for(problem), refused(Phrase("earn.mine.rules.voteSignature")));
  // Another problem of the engine (a pool's, the memory) is not the node's.
  EXPECT_FALSE(watch->phrase_for(std::string("the dataset could not be allocated")));
  EXPECT_FALSE(watch->phrase_for(std::nullopt));

  // A refusal without a rule leaves the kept one; its own text is not it.
  inner->next = fail(MineError::other("waiting for votes: 1 of 3"));
  EXPECT_FALSE(work->block_template(Hash256{}, PowAlgo::randomx));
  EXPECT_FALSE(watch->phrase_for(std::string("waiting for votes: 1 of 3")));
  EXPECT_TRUE(watch->phrase_for(problem));

  // A template given: the refusal is over.
  inner->next = Block{};
  EXPECT_TRUE(work->block_template(Hash256{}, PowAlgo::randomx));
  EXPECT_FALSE(watch->phrase_for(problem));

  // The rest of the work is the node's as it is.
  EXPECT_EQ(work->work_generation(), 3u);
  EXPECT_EQ(*work->tip_height(), std::optional<std::uint64_t>(7));
}

// The node's answer that its next block waits for stake votes is a wait,
// told with its counts while the engine's problem is that answer's text,
// and over with the next template or any other answer.
TEST(TemplateWatch, AWaitForVotesIsToldAsAWaitNotAProblem) {
  auto watch = std::make_shared<TemplateWatch>();
  auto inner = std::make_shared<ScriptedWork>();
  const std::shared_ptr<WorkSource> work = watch->watch(inner);
  const std::string one = MinerError::waiting_for_votes(1, miner::kVotesNeeded).message();
  const std::string two = MinerError::waiting_for_votes(2, miner::kVotesNeeded).message();

  inner->next = fail(MineError::other(one));
  EXPECT_FALSE(work->block_template(Hash256{}, PowAlgo::randomx));
  EXPECT_EQ(watch->votes_awaited(one), (TemplateWatch::VotesAwaited{1, 3}));
  EXPECT_FALSE(watch->phrase_for(one)) << "a wait is no refused template";
  EXPECT_FALSE(watch->votes_awaited(two)) << "the engine still shows the earlier count";
  EXPECT_EQ(votes_awaited_phrase({1, 3}),
            Phrase("earn.mine.waitingForVotes", {PhraseValue::of_count(1), PhraseValue::of_count(3)}));

  inner->next = fail(MineError::other(two));
  EXPECT_FALSE(work->block_template(Hash256{}, PowAlgo::randomx));
  EXPECT_EQ(watch->votes_awaited(two), (TemplateWatch::VotesAwaited{2, 3}));

  // Any other problem ends it, and so does a template.
  inner->next = fail(MineError::other("the node is stopping"));
  EXPECT_FALSE(work->block_template(Hash256{}, PowAlgo::randomx));
  EXPECT_FALSE(watch->votes_awaited(two));
  inner->next = fail(MineError::other(one));
  EXPECT_FALSE(work->block_template(Hash256{}, PowAlgo::randomx));
  inner->next = Block{};
  EXPECT_TRUE(work->block_template(Hash256{}, PowAlgo::randomx));
  EXPECT_FALSE(watch->votes_awaited(one));
  // Words that merely look like it are not the node's answer.
  inner->next = fail(MineError::other("waiting for votes: 1 of 3"));
  EXPECT_FALSE(work->block_template(Hash256{}, PowAlgo::randomx));
  EXPECT_FALSE(watch->votes_awaited(std::string("waiting for votes: 1 of 3")));
}

TEST(TemplateWatch, RulesInWords) {
  struct Case {
    BlockError rule;
    Phrase want;
  };
  const Case cases[] = {
      {BlockError::bad_vote_signature(), Phrase("earn.mine.rules.voteSignature")},
      {BlockError::vote_for_wrong_block(), Phrase("earn.mine.rules.votes")},
      {BlockError::not_enough_votes(), Phrase("earn.mine.rules.votes")},
      {BlockError::votes_out_of_order(), Phrase("earn.mine.rules.votes")},
      {BlockError::empty(),
       Phrase("earn.mine.rules.other", {PhraseValue::of_text(BlockError::empty().message())})},
  };
  for (const Case& c : cases) EXPECT_EQ(block_rule_phrase(c.rule), c.want) << c.rule.debug();
}

}  // namespace
}  // namespace solvenby::app
