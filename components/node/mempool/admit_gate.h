// AdmitGate: what the caller of a batch admission decides in batch order as
// each transaction's answer becomes final (a source cut off by an earlier
// answer of the same batch, so that nothing of it after that answer is
// admitted). The batch calls it from one thread at a time, in batch order,
// under the chain and pool locks: it must be quick and take neither lock.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include "common/hash256.h"
#include "common/result.h"
#include "node/mempool/mempool_error.h"

namespace solvenby {

struct AdmitGate {
  // Before transaction i is inserted (or its refusal found earlier stands):
  // a refusal to answer instead, the transaction then not admitted; none to
  // go on.
  std::function<std::optional<MempoolError>(std::size_t i)> refuse;
  // Once transaction i's answer is final.
  std::function<void(std::size_t i, const Result<Hash256, MempoolError>& answer)> answered;

  // The gate's refusal of transaction i, if any.
  std::optional<MempoolError> refusal(std::size_t i) const {
    return refuse ? refuse(i) : std::nullopt;
  }
  void note(std::size_t i, const Result<Hash256, MempoolError>& answer) const {
    if (answered) answered(i, answer);
  }
  // The same gate for a part of a batch that starts at `offset`.
  AdmitGate shifted(std::size_t offset) const {
    AdmitGate g;
    if (refuse) g.refuse = [f = refuse, offset](std::size_t i) { return f(offset + i); };
    if (answered) {
      g.answered = [f = answered, offset](std::size_t i, const Result<Hash256, MempoolError>& a) {
        f(offset + i, a);
      };
    }
    return g;
  }
};

}  // namespace solvenby
