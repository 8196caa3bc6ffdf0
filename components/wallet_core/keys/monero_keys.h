// The wallet's Monero keys from its recovery seed: BIP-32 along
// m/44'/128'/0'/0/0 through hd::derive_path, the one BIP-32 code of the
// wallet, then xmr's rule from that key to the spend and view scalars. The
// seed stays here; xmr sees only the derived key, in a Secret that is wiped
// when this returns. Pure; safe on any thread at once.
#pragma once

#include <array>
#include <cstdint>

#include "common/bytes.h"
#include "common/result.h"
#include "xmr/monero_keys.h"

namespace solvenby::hd {

// 44', 128', 0', 0, 0.
std::array<std::uint32_t, 5> monero_path();

// XmrKeyError when the seed gives no master key or a step fails.
Result<xmr::MoneroKeys, xmr::XmrKeyError> monero_keys(ByteView seed);

// monero_keys, then the view pair; both keys are wiped before returning.
Result<xmr::XmrViewPair, xmr::XmrKeyError> monero_view_pair(ByteView seed);

}  // namespace solvenby::hd
