#include "app_core/mining/template_watch.h"

#include <utility>

#include "node/mempool/block_template.h"

namespace solvenby::app {

namespace {

// The node's work with every template answer shown to the watch.
class WatchedWork final : public WorkSource {
 public:
  WatchedWork(std::shared_ptr<WorkSource> inner, std::shared_ptr<TemplateWatch> watch)
      : inner_(std::move(inner)), watch_(std::move(watch)) {}

  Result<Hash256, std::string> tip_id() override { return inner_->tip_id(); }
  Result<std::optional<std::uint64_t>, std::string> tip_height() override {
    return inner_->tip_height();
  }
  Result<Block, MineError> block_template(const Hash256& payout, PowAlgo lane) override {
    Result<Block, MineError> answer = inner_->block_template(payout, lane);
    watch_->seen(answer);
    return answer;
  }
  Result<void, MineError> submit_block(const Block& block) override {
    return inner_->submit_block(block);
  }
  std::optional<Hash256> seed_hash(const Block& block) override {
    return inner_->seed_hash(block);
  }
  std::uint64_t work_generation() override { return inner_->work_generation(); }
  std::optional<ShareTarget> share_target(const Block& block) override {
    return inner_->share_target(block);
  }
  std::uint64_t nonce_base() override { return inner_->nonce_base(); }

 private:
  const std::shared_ptr<WorkSource> inner_;
  const std::shared_ptr<TemplateWatch> watch_;
};

}  // namespace

std::shared_ptr<WorkSource> TemplateWatch::watch(std::shared_ptr<WorkSource> inner) {
  return std::make_shared<WatchedWork>(std::move(inner), shared_from_this());
}

namespace {
// The votes a refusal counted when it is the node's wait for votes: its
// text is the one the node's template builder words that wait with.
std::optional<TemplateWatch::VotesAwaited> awaited_in(const MineError& e) {
  if (e.kind != MineError::Kind::Other || e.rule) return std::nullopt;
  for (std::uint64_t found = 0; found < miner::kVotesNeeded; ++found) {
    if (MinerError::waiting_for_votes(found, miner::kVotesNeeded).message() == e.text)
      return TemplateWatch::VotesAwaited{found, miner::kVotesNeeded};
  }
  return std::nullopt;
}
}  // namespace

void TemplateWatch::seen(const Result<Block, MineError>& answer) {
  MutexLock lock(mu_);
  if (answer) {
    refusal_.reset();
    awaited_.reset();
  } else if (answer.error().rule) {
    refusal_ = answer.error();
    awaited_.reset();
  } else if (auto votes = awaited_in(answer.error())) {
    awaited_.emplace(answer.error().text, *votes);
  } else {
    awaited_.reset();
  }
}

std::optional<TemplateWatch::VotesAwaited> TemplateWatch::votes_awaited(
    const std::optional<std::string>& problem) const {
  if (!problem) return std::nullopt;
  MutexLock lock(mu_);
  if (!awaited_ || awaited_->first != *problem) return std::nullopt;
  return awaited_->second;
}

Phrase votes_awaited_phrase(const TemplateWatch::VotesAwaited& votes) {
  return Phrase("earn.mine.waitingForVotes",
                {PhraseValue::of_count(votes.found), PhraseValue::of_count(votes.needed)});
}

std::optional<Phrase> TemplateWatch::phrase_for(const std::optional<std::string>& problem) const {
  if (!problem) return std::nullopt;
  MutexLock lock(mu_);
  if (!refusal_ || !refusal_->rule || refusal_->message() != *problem) return std::nullopt;
  return Phrase("earn.mine.templateRefused",
                {PhraseValue::of_phrase(block_rule_phrase(*refusal_->rule))});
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
      return Phrase("earn.mine.rules.votes");
    default:
      break;
  }
  return Phrase("earn.mine.rules.other", {PhraseValue::of_text(rule.message())});
}

}  // namespace solvenby::app
