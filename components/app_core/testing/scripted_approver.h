// A scripted confirmation dialog for the app core's tests: it answers from
// a queue (approve, decline, a refusal text, or an exception) and keeps
// every request it was shown. One answer can be held: the call then waits,
// without sleeping, until the test releases it, so a test can make a second
// request while the first is still with the approver.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app_core/context/approval_gate.h"
#include "common/mutex.h"

namespace solvenby::app_core_testing {

struct ScriptedAnswer {
  enum class Kind { approve, decline, refuse, raise };
  Kind kind = Kind::approve;
  std::string text;  // refuse: the refusal; raise: the exception's message
  bool hold = false;  // wait for release() before answering

  static ScriptedAnswer approve() { return {Kind::approve, {}, false}; }
  static ScriptedAnswer decline() { return {Kind::decline, {}, false}; }
  static ScriptedAnswer refuse(std::string text) { return {Kind::refuse, std::move(text), false}; }
  static ScriptedAnswer raise(std::string what) { return {Kind::raise, std::move(what), false}; }
  ScriptedAnswer held() && {
    hold = true;
    return std::move(*this);
  }
};

// What a raise answer throws.
class ScriptedApproverError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ScriptedApprover final : public Approver {
 public:
  static constexpr const char* kNoAnswerLeft = "the scripted approver has no answer left";

  ScriptedApprover() = default;
  explicit ScriptedApprover(std::vector<ScriptedAnswer> answers) {
    for (ScriptedAnswer& a : answers) push(std::move(a));
  }

  void push(ScriptedAnswer answer) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    answers_.push_back(std::move(answer));
  }

  // Records the request and gives the next scripted answer; with none left
  // the test fails and the request is refused with kNoAnswerLeft.
  MessageOr<bool> approve(const ApprovalRequest& request) EXCLUDES(mu_) override {
    ScriptedAnswer answer;
    {
      MutexLock lock(mu_);
      shown_.push_back(request);
      if (answers_.empty()) {
        ADD_FAILURE() << "approver asked with no answer left: " << request.title;
        return fail(std::string(kNoAnswerLeft));
      }
      answer = std::move(answers_.front());
      answers_.pop_front();
      if (answer.hold) {
        holding_ = true;
        changed_.notify_all();
        while (holding_) changed_.wait(lock);
      }
    }
    switch (answer.kind) {
      case ScriptedAnswer::Kind::approve:
        return true;
      case ScriptedAnswer::Kind::decline:
        return false;
      case ScriptedAnswer::Kind::refuse:
        return fail(std::move(answer.text));
      case ScriptedAnswer::Kind::raise:
        throw ScriptedApproverError(answer.text);
    }
    return false;
  }

  // Waits until a held answer's call is with the approver.
  void wait_until_held() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    while (!holding_) changed_.wait(lock);
  }
  // Lets the held call answer.
  void release() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    holding_ = false;
    changed_.notify_all();
  }

  // Every request shown so far, in order.
  std::vector<ApprovalRequest> shown() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return shown_;
  }
  std::size_t answers_left() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return answers_.size();
  }

 private:
  mutable Mutex mu_;
  CondVar changed_;
  std::deque<ScriptedAnswer> answers_ GUARDED_BY(mu_);
  std::vector<ApprovalRequest> shown_ GUARDED_BY(mu_);
  bool holding_ GUARDED_BY(mu_) = false;
};

// A dialog open when the program ends: `shown` runs while it is open (a
// test takes the files there), and the declined answer that comes back
// stands for the run that never went on.
class KilledDialog final : public Approver {
 public:
  explicit KilledDialog(std::function<void()> shown) : shown_(std::move(shown)) {}
  MessageOr<bool> approve(const ApprovalRequest&) override {
    shown_();
    return false;
  }

 private:
  std::function<void()> shown_;
};

}  // namespace solvenby::app_core_testing
