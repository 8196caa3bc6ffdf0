// Monero's scalar and point rules over Ed25519: scalars reduced modulo
// the base point's order l, the hash to a scalar, the hash to a point
// (Monero's map of a field element onto the curve, then times the cofactor
// 8), and the public keys of a subaddress.
//
// Scalars are 32 bytes little-endian; points are 32-byte compressed
// encodings. Secret scalars (the view key, a subaddress's secret) arrive
// and leave in Secret buffers, and every working copy here is wiped.
// Pure functions, safe on any thread at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/bytes.h"
#include "common/secret.h"

namespace solvenby::xmr_tx {

using Key32 = std::array<std::uint8_t, 32>;

// The value of 32 little-endian bytes modulo l (Monero's sc_reduce32).
Key32 reduce32(const Key32& value);
// Whether 32 bytes are a scalar below l (Monero's check_scalar).
bool is_canonical_scalar(ByteView scalar);
// Keccak-256 of data, reduced modulo l.
Key32 hash_to_scalar(ByteView data);

// Monero's map of 32 bytes, read as a 256-bit little-endian number modulo
// p (bit 255 counts, unlike a point encoding's), onto the curve; the point is not multiplied by the cofactor.
Key32 map_to_point(const Key32& bytes);
// Monero's hash to point: map_to_point of Keccak-256 of data, times 8.
Key32 hash_to_point(ByteView data);

// Whether 32 bytes decode to a curve point (Monero's check_key: canonical
// and on the curve; the order is not checked).
bool is_point(const Key32& point);

// scalar * G for a secret scalar below l; nothing for a scalar of l or
// more or a zero one.
std::optional<Key32> public_key_of(const Secret& scalar);

// The public keys (D, C) of subaddress (account, index) of the wallet with
// private view key `view` and public spend key `spend_public`:
//   m = hash_to_scalar("SubAddr\0" || view || account || index) (both
//   32-bit little-endian), D = spend_public + m*G, C = view * D.
// Nothing when the view key is not a canonical nonzero scalar or
// spend_public is no usable point.
// The subaddress secret m above (wiped with its Secret); the view key must
// be 32 bytes.
Secret subaddress_secret(const Secret& view, std::uint32_t account, std::uint32_t index);
struct SubaddressKeys {
  Key32 spend_public;
  Key32 view_public;
};
std::optional<SubaddressKeys> subaddress_keys(const Secret& view, const Key32& spend_public,
                                              std::uint32_t account, std::uint32_t index);

}  // namespace solvenby::xmr_tx
