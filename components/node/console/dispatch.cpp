/*
 * Keeps the constant table of console methods and runs an entry found by its name. call hands over
 * to dispatch, which asks find_method for the entry and either runs its function or answers with
 * unknown_method. dispatch doesn't read the allowed flag, so limiting callers to allowed methods
 * is up to the code in front of it.
 */
#include <array>

#include "node/console/methods.h"

namespace solvenby::rpc {
namespace {

// The size must match the rows: a surplus row doesn't compile, but a missing one leaves an entry
// with an empty name and a null function, which a lookup of "" would find.
constexpr std::array<MethodEntry, 30> kMethods{{
    {"getblockchaininfo", getblockchaininfo, true},
    {"getblockcount", getblockcount, true},
    {"getbestblockhash", getbestblockhash, true},
    {"getblockhash", getblockhash, true},
    {"getblock", getblock, true},
    {"getblockfilter", getblockfilter, true},
    {"gettxout", gettxout, true},
    {"getrawmempool", getrawmempool, true},
    {"getpeerinfo", getpeerinfo, true},
    {"getnodekey", getnodekey, true},
    {"getstakeinfo", getstakeinfo, true},
    {"getfundinfo", getfundinfo, true},
    {"getblocksummaries", getblocksummaries, false},
    {"getreleasecheckpoint", getreleasecheckpoint, false},
    {"choosefinal", choosefinal, false},
    {"getstakeroot", getstakeroot, false},
    {"getbalance", getbalance, false},
    {"listunspent", listunspent, false},
    {"getserviceinfo", getserviceinfo, false},
    {"getservicenodes", getservicenodes, false},
    {"getblocktemplate", getblocktemplate, false},
    {"submitblock", submitblock, false},
    {"getauxblock", getauxblock, false},
    {"createauxblock", createauxblock, false},
    {"submitauxblock", submitauxblock, false},
    {"generatetoaddress", generatetoaddress, false},
    {"getmempoolentry", getmempoolentry, false},
    {"sendrawtransaction", sendrawtransaction, false},
    {"addnode", addnode, false},
    {"stop", stop, false},
}};

}  // namespace

std::span<const MethodEntry> method_table() { return kMethods; }

// Scans in table order, so the first of two equal names would win. The pointer refers to static
// storage and stays valid.
const MethodEntry* find_method(std::string_view name) {
  for (const MethodEntry& m : kMethods) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

MethodResult dispatch(ConsoleNode& node, std::string_view method, Params params) {
  const MethodEntry* entry = find_method(method);
  if (entry == nullptr) return fail(unknown_method(method));
  return entry->run(node, params);
}

MethodResult call(ConsoleNode& node, std::string_view method, Params params) {
  return dispatch(node, method, params);
}

}  // namespace solvenby::rpc
