// The node's block check refusing a template or a block the engine found,
// said in words for the mining view: the engine keeps the broken rule by
// its kind beside its problem text (EngineStatus::last_refusal), and the
// view words the rule from that, never from the text.
#pragma once

#include <optional>

#include "contract/phrase.h"
#include "miner/engine/engine_shared.h"

namespace solvenby::app {

// "earn.mine.templateRefused" for a refused template, "earn.mine.blockRefused"
// for a refused found block, with the broken rule's words; none without a
// refusal.
std::optional<Phrase> refusal_phrase(const std::optional<engine::RuleRefusal>& refusal);

// An engine waiting for the stake votes the node's next block needs, in
// words: "earn.mine.waitingForVotes" with the counts.
Phrase votes_awaited_phrase(const MineError::VotesAwaited& votes);

// A broken block rule in words: the stakers' votes' rules by what is wrong
// with them, any other rule by its own sentence.
Phrase block_rule_phrase(const BlockError& rule);

}  // namespace solvenby::app
