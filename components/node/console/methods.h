// The console's thirty methods, one function each with the one signature
// the dispatcher calls, and the dispatcher itself.
//
// Each method reads its parameters in position order, stops at the first
// that fails, and only then reads or changes the node.
#pragma once

#include <map>
#include <span>
#include <string_view>

#include "common/result.h"
#include "node/console/console_error.h"
#include "node/console/console_node.h"
#include "node/console/reply.h"

namespace solvenby::rpc {

using MethodResult = Result<Json, ConsoleError>;
using Method = MethodResult (*)(ConsoleNode& node, Params params);

// Chain and blocks (methods_chain.cpp).
MethodResult getblockchaininfo(ConsoleNode& node, Params params);
MethodResult getblockcount(ConsoleNode& node, Params params);
MethodResult getbestblockhash(ConsoleNode& node, Params params);
MethodResult getblockhash(ConsoleNode& node, Params params);
MethodResult getblock(ConsoleNode& node, Params params);
MethodResult getblockfilter(ConsoleNode& node, Params params);
MethodResult gettxout(ConsoleNode& node, Params params);
MethodResult getblocksummaries(ConsoleNode& node, Params params);
MethodResult getreleasecheckpoint(ConsoleNode& node, Params params);
MethodResult choosefinal(ConsoleNode& node, Params params);

// Stakes, funds and helper nodes (methods_stake.cpp).
MethodResult getstakeinfo(ConsoleNode& node, Params params);
MethodResult getfundinfo(ConsoleNode& node, Params params);
MethodResult getstakeroot(ConsoleNode& node, Params params);
MethodResult getbalance(ConsoleNode& node, Params params);
MethodResult listunspent(ConsoleNode& node, Params params);
MethodResult getserviceinfo(ConsoleNode& node, Params params);
MethodResult getservicenodes(ConsoleNode& node, Params params);

// Mining and merged mining (methods_work.cpp).
MethodResult getblocktemplate(ConsoleNode& node, Params params);
MethodResult submitblock(ConsoleNode& node, Params params);
MethodResult getauxblock(ConsoleNode& node, Params params);
MethodResult createauxblock(ConsoleNode& node, Params params);
MethodResult submitauxblock(ConsoleNode& node, Params params);
MethodResult generatetoaddress(ConsoleNode& node, Params params);

// Mempool, peers and node control (methods_pool.cpp).
MethodResult getrawmempool(ConsoleNode& node, Params params);
MethodResult getmempoolentry(ConsoleNode& node, Params params);
MethodResult sendrawtransaction(ConsoleNode& node, Params params);
MethodResult getpeerinfo(ConsoleNode& node, Params params);
MethodResult getnodekey(ConsoleNode& node, Params params);
MethodResult addnode(ConsoleNode& node, Params params);
MethodResult stop(ConsoleNode& node, Params params);

// The balance object of the coins paying a 32-byte payload (classes pay,
// stake and unbonding), and the same with the payload as `address`.
MethodResult balance_json(ConsoleNode& node, const Hash256& payload);
MethodResult fund_info(ConsoleNode& node, const Hash256& lock);
// The stake-total rows of the registered helper nodes.
std::map<PublicKey, ServiceStakeRow> service_stake_rows(const DelegationState& delegation,
                                                        std::span<const StakeEntry> stakes);

struct MethodEntry {
  std::string_view name;
  Method run;
  bool allowed;  // reachable from the front door
};

// The thirty methods; the twelve allowed ones first, in the order the
// front door lists them.
std::span<const MethodEntry> method_table();
// The entry of `name`, compared byte for byte; nullptr for none.
const MethodEntry* find_method(std::string_view name);

// Runs the method named `method`; any other name gives
// "unknown method `{}`" (-32601).
MethodResult dispatch(ConsoleNode& node, std::string_view method, Params params);
// The console's entry for callers with a method and its parameters.
MethodResult call(ConsoleNode& node, std::string_view method, Params params);

}  // namespace solvenby::rpc
