#include "node/console/methods.h"

namespace solvenby::rpc {

MethodResult getrawmempool(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getmempoolentry(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult sendrawtransaction(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getpeerinfo(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getnodekey(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult addnode(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult stop(ConsoleNode&, Params) { return fail(error_text("not available")); }

}  // namespace solvenby::rpc
