#include "node/console/methods.h"

namespace solvenby::rpc {

MethodResult getblocktemplate(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult submitblock(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult getauxblock(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult createauxblock(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult submitauxblock(ConsoleNode&, Params) { return fail(error_text("not available")); }

MethodResult generatetoaddress(ConsoleNode&, Params) { return fail(error_text("not available")); }

}  // namespace solvenby::rpc
