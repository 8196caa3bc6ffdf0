// The node's work as the mining engines take it, watched for the node's
// refusals of a block template: when its own block check finds the
// template breaking a block rule, that refusal is kept (until a template is
// given again), so the mining view can say an engine's problem in words
// while it is that refusal. Safe from any thread: the engines' work and
// hashing threads call the watched work, the status reads the watch.
#pragma once

#include <memory>
#include <optional>
#include <string>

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

  // A template answer: a refusal for a broken rule is kept, a template
  // forgets it, any other refusal leaves it (its text differs anyway).
  void seen(const Result<Block, MineError>& answer) EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::optional<MineError> refusal_ GUARDED_BY(mu_);
};

// A broken block rule in words: the stakers' votes' rules by what is wrong
// with them, any other rule by its own sentence.
Phrase block_rule_phrase(const BlockError& rule);

}  // namespace solvenby::app
