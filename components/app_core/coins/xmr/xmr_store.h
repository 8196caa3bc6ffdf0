// "xmr_scan.json", the Monero scan records of the wallet folder: the scan
// state, the payments on their way and the marks kept over a rescan, as
// one compact JSON document sealed at rest with the wallet's history key.
// XmrScan::load never fails (every problem ends in a fresh record, with a
// flag when stored records were lost); XmrScan::save writes the record
// whole. A record read after an unreadable file has no sealing and can't
// be saved, so it never replaces records it does not know. The plain JSON
// buffers are zeroed before they are freed. Pure file work; the caller
// holds the records exclusively (the app core's records cache lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/coins/history_file.h"
#include "common/bytes.h"
#include "common/result.h"
#include "contract/message.h"
#include "xmr/scan/scan_state.h"

namespace solvenby::app {

inline constexpr const char* kXmrScanFile = "xmr_scan.json";
inline constexpr std::size_t kXmrScanCap = 67'108'864;
inline constexpr contract::FixedMessage kXmrScanSaveFailedSaid{"refusals.xmrScanNotSaved"};

// A signed payment handed to the nodes and not settled yet.
struct XmrOutgoing {
  xmr::Hash32 hash{};
  Bytes bytes;  // the signed transaction
  std::uint64_t signed_at = 0;
  std::optional<std::uint64_t> signed_tip;
  bool operator==(const XmrOutgoing&) const = default;
};

// An output's ring data and given-up marks kept over a restart of the scan.
struct XmrCarried {
  xmr::Hash32 key{};
  Bytes ring;  // empty: none
  std::uint64_t ring_tip = 0;
  std::uint8_t ring_tries = 0;
  std::vector<xmr::Hash32> given_up;
  bool operator==(const XmrCarried&) const = default;
};

struct XmrSentRecord {
  xmr::Hash32 hash{};
  std::uint64_t amount = 0;
  std::uint64_t fee = 0;
  // When this wallet sent it (Unix seconds); 0 in records kept before it
  // was written down.
  std::uint64_t sent_at = 0;
  bool operator==(const XmrSentRecord&) const = default;
};

// A payment named by a pending mark but without a `sent` entry.
struct XmrOrphanSeen {
  xmr::Hash32 hash{};
  std::uint64_t tip = 0;
  bool operator==(const XmrOrphanSeen&) const = default;
};

struct XmrStore {
  std::string address;
  std::optional<xmr::ScanState> scan;
  std::vector<XmrOutgoing> sent;
  std::vector<XmrCarried> carried;
  std::vector<XmrSentRecord> sends;
  std::optional<std::string> source;  // the own node's URL; none: public nodes
  std::vector<XmrOrphanSeen> orphans;
  // What the records were read with; none after an unreadable file (the
  // records then can't be saved). Not written to the file.
  std::optional<HistorySealing> sealing;

  // Fresh records of `address`: no scan, empty lists, no source.
  static XmrStore fresh(std::string address, std::optional<HistorySealing> sealing);
  // A payment is on its way: something in `sent`, or an unspent output
  // marked pending.
  bool payment_on_its_way() const;
  // Moves kept and carried marks onto the outputs the scan found again:
  // given-up hashes added without repeats, a carried ring given to an
  // output without one. Entries not matched stay.
  void reattach_carried();
  // The records' JSON form without the sealing.
  bool same_records(const XmrStore& other) const;
};

namespace xmr_scan_json {
// The compact JSON text of the records (the caller wipes it).
Result<std::string, std::string> write(const XmrStore& store);
// The records of a JSON text (no sealing), or the reader's complaint.
Result<XmrStore, std::string> read(std::string_view text);
}  // namespace xmr_scan_json

struct XmrScanLoaded {
  XmrStore store;
  bool damaged = false;
};

struct XmrScan {
  static XmrScanLoaded load(const HistorySealing& sealing, const std::string& address);
  // kXmrScanSaveFailedSaid on every failure.
  static MessageOr<void> save(const XmrStore& store);
};

}  // namespace solvenby::app
