// What the app core asks the user to approve: a title, the message (its
// paragraphs joined by a blank line) and the label of the approving button.
// A plain value. Kept here until the approval gate's own request record
// lands in the app core, when the two become one.
#pragma once

#include <string>

namespace solvenby::app {

struct ApprovalRequest {
  std::string title;
  std::string message;
  std::string button;
  bool operator==(const ApprovalRequest&) const = default;
};

}  // namespace solvenby::app
