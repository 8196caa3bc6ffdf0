#include "node/console/methods.h"

namespace solvenby::rpc {

MethodResult getblockchaininfo(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getblockcount(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getbestblockhash(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getblockhash(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getblock(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getblockfilter(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult gettxout(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getblocksummaries(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getreleasecheckpoint(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult choosefinal(ConsoleNode&, Params) { return fail(error_text("not available")); }

}  // namespace solvenby::rpc
