// The node's block check refusing a template or a found block, as the
// mining view words it: by the refusal's kind and rule, never by comparing
// the problem's text.
#include <gtest/gtest.h>

#include <optional>

#include "app_core/mining/template_watch.h"
#include "node/mempool/block_template.h"

namespace solvenby::app {
namespace {

TEST(TemplateWatch, ARefusalIsWordedByItsKind) {
  struct Case {
    const char* name;
    std::optional<engine::RuleRefusal> refusal;
    std::optional<Phrase> want;
  };
  const Phrase vote_rule("earn.mine.rules.voteSignature");
  const Case cases[] = {
      {"no refusal: another problem or none", std::nullopt, std::nullopt},
      {"a template refused",
       engine::RuleRefusal{BlockError::bad_vote_signature(), false},
       Phrase("earn.mine.templateRefused", {PhraseValue::of_phrase(vote_rule)})},
      {"a found block refused",
       engine::RuleRefusal{BlockError::bad_vote_signature(), true},
       Phrase("earn.mine.blockRefused", {PhraseValue::of_phrase(vote_rule)})},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal_phrase(c.refusal), c.want) << c.name;
}

// A lane waiting for the stake votes the node's next block needs is worded
// by the wait's counts.
TEST(TemplateWatch, AWaitForVotesIsWordedByItsCounts) {
  EXPECT_EQ(votes_awaited_phrase({1, 3}),
            Phrase("earn.mine.waitingForVotes", {PhraseValue::of_count(1), PhraseValue::of_count(3)}));
  EXPECT_EQ(votes_awaited_phrase({0, 3}),
            Phrase("earn.mine.waitingForVotes", {PhraseValue::of_count(0), PhraseValue::of_count(3)}));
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
