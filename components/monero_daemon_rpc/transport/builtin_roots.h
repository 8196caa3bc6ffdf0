// The public web-PKI roots compiled into the program: Debian's
// ca-certificates bundle (the Mozilla set) as it was when the program was
// built, in PEM. Written by the build (cmake/builtin_roots.cmake).
#pragma once

namespace solvenby::xmr::transport {

extern const char* const kBuiltinRootsPem;

}  // namespace solvenby::xmr::transport
