#include "node/console/methods.h"

namespace solvenby::rpc {

MethodResult getstakeinfo(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getfundinfo(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getstakeroot(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getbalance(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult listunspent(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getserviceinfo(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getservicenodes(ConsoleNode&, Params) { return fail(error_text("not available")); }

}  // namespace solvenby::rpc
