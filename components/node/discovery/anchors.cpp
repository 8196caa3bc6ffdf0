/*
 * Turns up to two socket addresses into the bytes of the anchors file and back. On the way out,
 * save goes through encode and entries_from_addresses. On the way in, load reads the bytes, saves
 * an empty list over them and then decodes what it read, so the next load finds no anchors unless
 * save has run again.
 */
#include "node/discovery/anchors.h"

#include "node/discovery/addr_book.h"

namespace solvenby::anchors {

std::vector<PeerAddress> entries_from_addresses(std::span<const SocketAddress> addresses,
                                                std::size_t n) {
  std::vector<PeerAddress> out;
  for (std::size_t i = 0; i < addresses.size() && i < n; ++i)
    out.push_back(addrbook::to_peer_address(addresses[i], 0));
  return out;
}

Bytes encode(std::span<const SocketAddress> addresses) {
  const auto entries = entries_from_addresses(addresses, kMaxAnchors);
  codec::Writer w(4 + entries.size() * PeerAddress::kEncodedSize);
  // The count comes from the capped list, not from the argument: five addresses passed in give a
  // count of 2 and two entries.
  codec::write_u32(w, static_cast<std::uint32_t>(entries.size()));
  for (const PeerAddress& p : entries) p.encode(w);
  return w.take();
}

Decoded<std::vector<SocketAddress>> decode(ByteView data) {
  codec::Reader r(data);
  auto list = SOLVENBY_TRY(
      codec::read_list<PeerAddress>(r, kMaxAnchors, PeerAddress::kEncodedSize,
                                    [](codec::Reader& in) { return PeerAddress::decode(in); }));
  std::vector<SocketAddress> out;
  for (const PeerAddress& p : list) out.push_back(addrbook::from_peer_address(p));
  return out;
}

Result<void, FileError> save(const std::filesystem::path& path,
                             std::span<const SocketAddress> addresses) {
  const Bytes data = encode(addresses);
  return files::replace_file(path, data, ".new");
}

std::vector<SocketAddress> load(const std::filesystem::path& path) {
  auto data = files::read_file(path, kMaxFileSize);
  if (!data) return {};  // missing, oversized (left alone) or unreadable
  (void)save(path, {});
  // Works on the bytes in memory, as the file itself is already emptied. A malformed file
  // therefore gives no anchors and is not read again.
  auto decoded = decode(*data);
  if (!decoded) return {};
  return std::move(*decoded);
}

}  // namespace solvenby::anchors
