// The node's work as the mining engines take it, watched for the node's
// refusals of a block template: when its own block check finds the
// template breaking a block rule, that refusal is kept (until a template is
// given again), so the mining view can say an engine's problem in words
// while it is that refusal. The node's answer that the next block still
// waits for stake votes on its tip is kept the same way: an engine held by
// it waits, as the chain's rules ask, and has no problem. Safe from any thread: the engines' work and
// hashing threads call the watched work, the status reads the watch.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/mutex.h"
#include "contract/phrase.h"
#include "work_api/work_source.h"

namespace solvenby::app {

class TemplateWatch : public std::enable_shared_from_this<TemplateWatch> {
 public:
  // `inner` with every template answer it gives seen by this watch; the
  // watched work keeps the watch alive.
  std::shared_ptr<WorkSource> watch(std::shared_ptr<WorkSource> inner);

  // An engine's problem text said as a phrase, "earn.mine.templateRefused"
  // with the broken rule's words, when it is the kept refusal's text; none
  // for any other problem or none at all.
  std::optional<Phrase> phrase_for(const std::optional<std::string>& problem) const
      EXCLUDES(mu_);

  // The votes counted so far and those needed, when `problem` is the text
  // of the kept answer that the next block waits for stake votes; none for
  // any other problem or none at all.
  struct VotesAwaited {
    std::uint64_t found = 0;
    std::uint64_t needed = 0;
    bool operator==(const VotesAwaited&) const = default;
  };
  std::optional<VotesAwaited> votes_awaited(const std::optional<std::string>& problem) const
      EXCLUDES(mu_);

  // A template answer: a refusal for a broken rule is kept, a template
  // forgets it, any other refusal leaves it (its text differs anyway). A
  // wait for votes is kept until the next answer that is not the same.
  void seen(const Result<Block, MineError>& answer) EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::optional<MineError> refusal_ GUARDED_BY(mu_);
  std::optional<std::pair<std::string, VotesAwaited>> awaited_ GUARDED_BY(mu_);
};

// The waiting engine's words: "earn.mine.waitingForVotes" with the counts.
Phrase votes_awaited_phrase(const TemplateWatch::VotesAwaited& votes);

// A broken block rule in words: the stakers' votes' rules by what is wrong
// with them, any other rule by its own sentence.
Phrase block_rule_phrase(const BlockError& rule);

}  // namespace solvenby::app
