// A resolver for tests: answers from a table, so no test asks the name
// service; a name not in the table is not found.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "chat_sync/link/resolver.h"

namespace solvenby::chat_sync::testing {

class FixedResolver final : public RelayResolver {
 public:
  Result<std::optional<std::vector<SocketAddress>>, std::string> resolve(
      std::string_view name) override {
    ++asked;
    if (!failure.empty()) return fail(failure);
    auto it = table.find(std::string(name));
    if (it == table.end()) return std::nullopt;
    return it->second;
  }

  std::map<std::string, std::vector<SocketAddress>> table;
  std::string failure;  // when set, every lookup fails to start with it
  int asked = 0;
};

}  // namespace solvenby::chat_sync::testing
