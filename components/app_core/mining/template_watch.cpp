/*
 * Turns an engine's refused block or its wait for votes into phrases for the view. refusal_phrase
 * nests the phrase from block_rule_phrase inside its own, so one value says both what was refused
 * and why.
 */
#include "app_core/mining/template_watch.h"

namespace solvenby::app {

std::optional<Phrase> refusal_phrase(const std::optional<engine::RuleRefusal>& refusal) {
  if (!refusal) return std::nullopt;
  return Phrase(refusal->found_block ? "earn.mine.blockRefused" : "earn.mine.templateRefused",
                {PhraseValue::of_phrase(block_rule_phrase(refusal->rule))});
}

Phrase votes_awaited_phrase(const MineError::VotesAwaited& votes) {
  return Phrase("earn.mine.waitingForVotes",
                {PhraseValue::of_count(votes.found), PhraseValue::of_count(votes.needed)});
}

Phrase block_rule_phrase(const BlockError& rule) {
  using Kind = BlockError::Kind;
  switch (rule.kind) {
    case Kind::BadVoteSignature:
      return Phrase("earn.mine.rules.voteSignature");
    case Kind::VotesNotAllowed:
    case Kind::NotEnoughVotes:
    case Kind::TooManyVotes:
    case Kind::VoteForWrongBlock:
    case Kind::VoteNotAdmissible:
    case Kind::VotesOutOfOrder:
      // These six kinds share one phrase; a bad signature has its own.
      return Phrase("earn.mine.rules.votes");
    default:
      break;
  }
  // The rule's own sentence goes in as plain text.
  return Phrase("earn.mine.rules.other", {PhraseValue::of_text(rule.message())});
}

}  // namespace solvenby::app
