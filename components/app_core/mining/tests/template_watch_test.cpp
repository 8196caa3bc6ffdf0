// The node's template refusals as the mining view words them: a refusal
// for a broken block rule is kept until a template is given, and an
// engine's problem is said in words only while it is that refusal's text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app_core/mining/template_watch.h"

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
