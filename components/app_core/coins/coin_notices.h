// What a coin asks of the notices kept above it: to record a few security
// notices (a payment that went out but couldn't be saved, one the network
// refused). The core wires it to its settings' notices.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace solvenby::app {

struct CoinNotice {
  std::string title;
  std::string body;
};
using RecordCoinNotices = std::function<void(std::vector<CoinNotice>)>;

}  // namespace solvenby::app
