/*
 * Keeps a wallet's scan records as one JSON text in a sealed history file. The read functions and
 * the write functions mirror each other field by field, so a change to one side needs its match on
 * the other. XmrScan::load joins reading to the file and decides whether the store gets a sealing;
 * XmrScan::save writes only a store that has one. That value therefore settles whether the file on
 * disk may be replaced. Between load and save, the store's own methods work on the records in
 * memory alone.
 */
#include "app_core/coins/xmr/xmr_store.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/hex.h"
#include "common/json_reader.h"
#include "common/secret.h"
#include "contract/json_writer.h"
#include "wallet_core/vault/sealed_file.h"

namespace solvenby::app {

namespace {

using json::Absent;
using json::Reader;
using json::Status;
using xmr::Hash32;

// ---- Reading ----

// A list of values, each read by `one`.
template <class T, class F>
Status read_seq(Reader& r, std::vector<T>& out, F one) {
  SOLVENBY_TRY(r.begin_array("a sequence"));
  // The list read replaces what out held, so a key given as an empty array ends in an empty list.
  out.clear();
  for (bool first = true;; first = false) {
    const bool more = SOLVENBY_TRY(r.next_element(first));
    if (!more) break;
    T v{};
    SOLVENBY_TRY(one(r, v));
    out.push_back(std::move(v));
  }
  r.leave();
  return {};
}

// For hashes that the writer puts out through its own value or field calls. Those written by
// write_hex are read by read_hex_hash instead, and a field has to use the matching pair to load
// again.
Status read_hash(Reader& r, Hash32& out) { return json::read_value(r, out); }

Status read_hex_bytes(Reader& r, Bytes& out) {
  // Noted before the read, so that an error points at the start of the string and not behind it.
  const std::size_t at = r.pos();
  std::string text;
  SOLVENBY_TRY(json::read_value(r, text));
  auto bytes = hex::decode(text);
  if (!bytes) return fail(r.error_at(at, "not an even number of hexadecimal digits"));
  out = std::move(*bytes);
  return {};
}

Status read_hex_hash(Reader& r, Hash32& out) {
  const std::size_t at = r.pos();
  Bytes bytes;
  SOLVENBY_TRY(read_hex_bytes(r, bytes));
  // The copy below writes into a fixed array, so a longer text would run past its end. A shorter
  // one would leave old bytes in place.
  if (bytes.size() != out.size()) return fail(r.error_at(at, "not 32 bytes"));
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return {};
}

// Reads "None", {"None": null}, {"Block": height} or {"Time": seconds}.
Status read_lock(Reader& r, xmr::UnlockTime& out) {
  const std::size_t at = r.pos();
  const auto c = r.peek();
  // The bare word is the form write_owned uses for no lock. The object forms hold exactly one key,
  // whose name picks the kind.
  if (c && *c == '"') {
    std::string word;
    SOLVENBY_TRY(json::read_value(r, word));
    if (word != "None") return fail(r.error_at(at, "unknown variant of UnlockTime"));
    out = {};
    return {};
  }
  const json::Form form = SOLVENBY_TRY(r.begin("enum UnlockTime"));
  if (form != json::Form::Object) return fail(r.error_at(at, "invalid type, expected enum UnlockTime"));
  std::string key;
  const bool some = SOLVENBY_TRY(r.next_key(true, key));
  // An empty object names no variant, so it is refused and not taken for "None".
  if (!some) return fail(r.error_at(at, "invalid type, expected enum UnlockTime"));
  SOLVENBY_TRY(r.colon());
  if (key == "None") {
    const bool null = SOLVENBY_TRY(r.take_null());
    if (!null) return fail(r.error("invalid type, expected unit"));
    out = {};
  } else if (key == "Block" || key == "Time") {
    out.kind = key == "Block" ? xmr::UnlockTime::Kind::Block : xmr::UnlockTime::Kind::Time;
    SOLVENBY_TRY(json::read_value(r, out.value));
  } else {
    return fail(r.error_at(r.key_pos(), "unknown variant of UnlockTime"));
  }
  key.clear();
  const bool more = SOLVENBY_TRY(r.next_key(false, key));
  // A second key is an error, so {"Block": 5, "Time": 6} fails and neither of the two silently
  // wins.
  if (more) return fail(r.error_at(r.key_pos(), "UnlockTime holds one variant"));
  r.leave();
  return {};
}

// Reads an array of exactly two values, such as [hash, height], each with its own reader. An array
// that ends early fails with the number of values found so far, 0 or 1.
template <class A, class B, class FA, class FB>
Status read_two(Reader& r, A& a, B& b, FA fa, FB fb) {
  SOLVENBY_TRY(r.begin_array(json::kPairText));
  for (std::size_t i = 0; i < 2; ++i) {
    const bool more = SOLVENBY_TRY(r.next_element(i == 0));
    if (!more) return fail(r.invalid_length(r.pos() - 1, i, json::kPairText));
    SOLVENBY_TRY(i == 0 ? fa(r, a) : fb(r, b));
  }
  SOLVENBY_TRY(r.end_fixed_array());
  r.leave();
  return {};
}

Status read_u64(Reader& r, std::uint64_t& v) { return json::read_value(r, v); }

// The three values are told apart by position alone: first, last, hash. write_scan has to emit
// them in this order.
Status read_recent(Reader& r, xmr::RecentBatch& out) {
  static constexpr std::string_view kTriple = "a tuple of size 3";
  SOLVENBY_TRY(r.begin_array(kTriple));
  for (std::size_t i = 0; i < 3; ++i) {
    const bool more = SOLVENBY_TRY(r.next_element(i == 0));
    if (!more) return fail(r.invalid_length(r.pos() - 1, i, kTriple));
    if (i == 0) SOLVENBY_TRY(json::read_value(r, out.first));
    if (i == 1) SOLVENBY_TRY(json::read_value(r, out.last));
    if (i == 2) SOLVENBY_TRY(read_hash(r, out.hash));
  }
  SOLVENBY_TRY(r.end_fixed_array());
  r.leave();
  return {};
}

Status read_owned(Reader& r, xmr::Owned& out) {
  using F = json::Field<xmr::Owned>;
  using O = xmr::Owned;
  // A key marked Absent::Default may be missing and then leaves its member at its default. A key
  // added later needs that mark if texts without it are to load.
  static constexpr std::array<F, 19> kFields{
      json::field<&O::tx>("tx"),
      json::field<&O::index>("index"),
      json::field<&O::global_index>("global_index"),
      json::field<&O::amount>("amount"),
      json::field<&O::major>("major"),
      json::field<&O::minor>("minor"),
      json::field<&O::height>("height"),
      json::field<&O::miner>("miner"),
      F{"lock", Absent::Required, [](Reader& rr, O& o) { return read_lock(rr, o.lock); }},
      json::field<&O::key>("key"),
      json::field<&O::key_image>("key_image"),
      F{"spent", Absent::Default,
        [](Reader& rr, O& o) -> Status {
          // A null and a missing key mean the same: not spent. Otherwise the value is the pair of
          // transaction and height, and the fee follows under a key of its own.
          const bool null = SOLVENBY_TRY(rr.take_null());
          if (null) {
            o.spent.reset();
            return {};
          }
          xmr::SpentBy s;
          SOLVENBY_TRY(read_two(rr, s.tx, s.height, read_hash, read_u64));
          o.spent = s;
          return {};
        }},
      // Written after "spent"; files from before it have none.
      F{"spent_fee", Absent::Default,
        [](Reader& rr, O& o) -> Status {
          std::optional<std::uint64_t> fee;
          SOLVENBY_TRY(json::read_value(rr, fee));
          // The fee lives inside the spend, so it is dropped when no spend has been read yet. This
          // is why "spent" must come before "spent_fee" in the text.
          if (o.spent) o.spent->fee = fee;
          return {};
        }},
      json::field<&O::wallet_output>("wallet_output", Absent::Default),
      json::field<&O::ring>("ring", Absent::Default),
      F{"pending", Absent::Default,
        [](Reader& rr, O& o) -> Status {
          const bool null = SOLVENBY_TRY(rr.take_null());
          if (null) {
            o.pending.reset();
            return {};
          }
          // The second value of this pair is the time of the mark, where the pair under "spent"
          // holds a height.
          xmr::PendingMark p;
          SOLVENBY_TRY(read_two(rr, p.tx, p.time, read_hash, read_u64));
          o.pending = p;
          return {};
        }},
      json::field<&O::ring_tip>("ring_tip", Absent::Default),
      json::field<&O::ring_tries>("ring_tries", Absent::Default),
      F{"given_up", Absent::Default,
        [](Reader& rr, O& o) { return read_seq(rr, o.given_up, read_hash); }},
  };
  // The record is built apart and assigned once it has been read in full, so a failed read returns
  // early with out unchanged. The other record readers work the same way.
  out = SOLVENBY_TRY(json::read_record(r, "Owned", kFields));
  return {};
}

Status read_scan(Reader& r, xmr::ScanState& out) {
  using F = json::Field<xmr::ScanState>;
  using S = xmr::ScanState;
  // The nested lists go through read_seq, and a failure in a single element fails the whole scan:
  // no shortened list of outputs is ever handed on.
  static constexpr std::array<F, 10> kFields{
      json::field<&S::next>("next"),
      F{"recent", Absent::Required, [](Reader& rr, S& s) { return read_seq(rr, s.recent, read_recent); }},
      json::field<&S::next_ringct>("next_ringct", Absent::Default),
      F{"outputs", Absent::Required, [](Reader& rr, S& s) { return read_seq(rr, s.outputs, read_owned); }},
      json::field<&S::start>("start"),
      json::field<&S::tip_time>("tip_time"),
      json::field<&S::allow_heavy>("allow_heavy", Absent::Default),
      F{"issued", Absent::Default,
        [](Reader& rr, S& s) {
          return read_seq(rr, s.issued, [](Reader& r3, xmr::IssuedSubaddress& i) {
            return read_two(r3, i.index, i.time,
                            [](Reader& r4, std::uint32_t& v) { return json::read_value(r4, v); }, read_u64);
          });
        }},
      json::field<&S::caught_up>("caught_up", Absent::Default),
      F{"kept_marks", Absent::Default,
        [](Reader& rr, S& s) {
          // Each entry is a pair of a key and a list of hashes, as in [key, [hash, hash]], so a
          // list reader sits inside the pair reader.
          return read_seq(rr, s.kept_marks, [](Reader& r3, xmr::KeptMarks& k) {
            return read_two(r3, k.key, k.marks, read_hash,
                            [](Reader& r4, std::vector<Hash32>& m) { return read_seq(r4, m, read_hash); });
          });
        }},
  };
  out = SOLVENBY_TRY(json::read_record(r, "ScanState", kFields));
  return {};
}

Status read_outgoing(Reader& r, XmrOutgoing& out) {
  using F = json::Field<XmrOutgoing>;
  static constexpr std::array<F, 4> kFields{
      F{"hash", Absent::Required, [](Reader& rr, XmrOutgoing& o) { return read_hex_hash(rr, o.hash); }},
      F{"bytes", Absent::Required, [](Reader& rr, XmrOutgoing& o) { return read_hex_bytes(rr, o.bytes); }},
      json::field<&XmrOutgoing::signed_at>("signed_at"),
      json::field<&XmrOutgoing::signed_tip>("signed_tip", Absent::Default),
  };
  out = SOLVENBY_TRY(json::read_record(r, "Outgoing", kFields));
  return {};
}

Status read_carried(Reader& r, XmrCarried& out) {
  using F = json::Field<XmrCarried>;
  // "key" and "ring" are hexadecimal text, while the hashes of "given_up" are in the reader's own
  // form, as write_store puts them out.
  static constexpr std::array<F, 5> kFields{
      F{"key", Absent::Required, [](Reader& rr, XmrCarried& o) { return read_hex_hash(rr, o.key); }},
      F{"ring", Absent::Required, [](Reader& rr, XmrCarried& o) { return read_hex_bytes(rr, o.ring); }},
      json::field<&XmrCarried::ring_tip>("ring_tip"),
      json::field<&XmrCarried::ring_tries>("ring_tries"),
      F{"given_up", Absent::Default,
        [](Reader& rr, XmrCarried& o) { return read_seq(rr, o.given_up, read_hash); }},
  };
  out = SOLVENBY_TRY(json::read_record(r, "Carried", kFields));
  return {};
}

Status read_sent_record(Reader& r, XmrSentRecord& out) {
  using F = json::Field<XmrSentRecord>;
  static constexpr std::array<F, 4> kFields{
      F{"hash", Absent::Required, [](Reader& rr, XmrSentRecord& o) { return read_hex_hash(rr, o.hash); }},
      json::field<&XmrSentRecord::amount>("amount"),
      json::field<&XmrSentRecord::fee>("fee"),
      json::field<&XmrSentRecord::sent_at>("sent_at", Absent::Default),
  };
  out = SOLVENBY_TRY(json::read_record(r, "SentRecord", kFields));
  return {};
}

Status read_orphan(Reader& r, XmrOrphanSeen& out) {
  using F = json::Field<XmrOrphanSeen>;
  static constexpr std::array<F, 2> kFields{
      F{"hash", Absent::Required, [](Reader& rr, XmrOrphanSeen& o) { return read_hex_hash(rr, o.hash); }},
      json::field<&XmrOrphanSeen::tip>("tip"),
  };
  out = SOLVENBY_TRY(json::read_record(r, "OrphanSeen", kFields));
  return {};
}

// The sealing has no key here, as it is not part of the text. XmrScan::load sets it after a good
// read.
json::Read<XmrStore> read_store(Reader& r) {
  using F = json::Field<XmrStore>;
  static constexpr std::array<F, 7> kFields{
      json::field<&XmrStore::address>("address"),
      F{"scan", Absent::Default,
        [](Reader& rr, XmrStore& s) -> Status {
          const bool null = SOLVENBY_TRY(rr.take_null());
          if (null) {
            s.scan.reset();
            return {};
          }
          // Filled apart and moved in at the end, so the store never holds a half-read scan.
          xmr::ScanState scan;
          SOLVENBY_TRY(read_scan(rr, scan));
          s.scan = std::move(scan);
          return {};
        }},
      F{"sent", Absent::Default, [](Reader& rr, XmrStore& s) { return read_seq(rr, s.sent, read_outgoing); }},
      F{"carried", Absent::Default,
        [](Reader& rr, XmrStore& s) { return read_seq(rr, s.carried, read_carried); }},
      F{"sends", Absent::Default,
        [](Reader& rr, XmrStore& s) { return read_seq(rr, s.sends, read_sent_record); }},
      json::field<&XmrStore::source>("source", Absent::Default),
      F{"orphans", Absent::Default,
        [](Reader& rr, XmrStore& s) { return read_seq(rr, s.orphans, read_orphan); }},
  };
  return json::read_record(r, "XmrStore", kFields);
}

// ---- Writing ----

void write_hex(json::Writer& w, ByteView bytes) {
  std::string text = hex::encode(bytes);
  w.string(text);
  // The hexadecimal text is a further copy of the bytes, so it is wiped once the writer has it.
  // XmrScan::save wipes the finished text.
  wipe_text(text);
}

void write_owned(json::Writer& w, const xmr::Owned& o) {
  w.begin_object()
      .field("tx", o.tx)
      .field("index", o.index)
      .field("global_index", o.global_index)
      .field("amount", o.amount)
      .field("major", o.major)
      .field("minor", o.minor)
      .field("height", o.height)
      .field("miner", o.miner)
      .key("lock");
  // Writes the forms read_lock takes: a block lock to 500 becomes {"Block": 500}, and no lock
  // becomes the bare word "None".
  switch (o.lock.kind) {
    case xmr::UnlockTime::Kind::None:
      w.string("None");
      break;
    case xmr::UnlockTime::Kind::Block:
      w.begin_object().field("Block", o.lock.value).end_object();
      break;
    case xmr::UnlockTime::Kind::Time:
      w.begin_object().field("Time", o.lock.value).end_object();
      break;
  }
  w.field("key", o.key).field("key_image", o.key_image).key("spent");
  if (o.spent) {
    w.value(std::pair{o.spent->tx, o.spent->height});
  } else {
    w.null();
  }
  // Kept out of the "spent" pair, because read_two takes exactly two values there. It is null both
  // without a spend and for a spend whose fee isn't known.
  w.field("spent_fee", o.spent ? o.spent->fee : std::nullopt);
  w.field("wallet_output", o.wallet_output).field("ring", o.ring).key("pending");
  if (o.pending) {
    w.value(std::pair{o.pending->tx, o.pending->time});
  } else {
    w.null();
  }
  w.field("ring_tip", o.ring_tip)
      .field("ring_tries", static_cast<unsigned>(o.ring_tries))
      .field("given_up", o.given_up)
      .end_object();
}

void write_scan(json::Writer& w, const xmr::ScanState& s) {
  w.begin_object().field("next", s.next).key("recent").begin_array();
  // Written as a bare triple without names, in the order read_recent counts off.
  for (const auto& b : s.recent) w.begin_array().value(b.first).value(b.last).value(b.hash).end_array();
  w.end_array().field("next_ringct", s.next_ringct).key("outputs").begin_array();
  for (const auto& o : s.outputs) write_owned(w, o);
  w.end_array()
      .field("start", s.start)
      .field("tip_time", s.tip_time)
      .field("allow_heavy", s.allow_heavy)
      .key("issued")
      .begin_array();
  for (const auto& i : s.issued) w.begin_array().value(i.index).value(i.time).end_array();
  w.end_array().field("caught_up", s.caught_up).key("kept_marks").begin_array();
  // The key and its list of marks form the two values read_two expects.
  for (const auto& k : s.kept_marks) w.begin_array().value(k.key).value(k.marks).end_array();
  w.end_array().end_object();
}

void write_store(json::Writer& w, const XmrStore& s) {
  w.begin_object().field("address", s.address).key("scan");
  // A store that has no scan writes null, which read_store turns back into none; an empty object
  // would fail for its missing keys.
  if (s.scan) {
    write_scan(w, *s.scan);
  } else {
    w.null();
  }
  w.key("sent").begin_array();
  for (const auto& o : s.sent) {
    w.begin_object().key("hash");
    write_hex(w, o.hash);
    w.key("bytes");
    write_hex(w, o.bytes);
    w.field("signed_at", o.signed_at).field("signed_tip", o.signed_tip).end_object();
  }
  w.end_array().key("carried").begin_array();
  for (const auto& c : s.carried) {
    w.begin_object().key("key");
    write_hex(w, c.key);
    w.key("ring");
    write_hex(w, c.ring);
    // The "given_up" hashes use the writer's own form although the key above is hexadecimal,
    // because read_carried reads them with read_hash.
    w.field("ring_tip", c.ring_tip)
        .field("ring_tries", static_cast<unsigned>(c.ring_tries))
        .field("given_up", c.given_up)
        .end_object();
  }
  w.end_array().key("sends").begin_array();
  for (const auto& r : s.sends) {
    w.begin_object().key("hash");
    write_hex(w, r.hash);
    w.field("amount", r.amount).field("fee", r.fee).field("sent_at", r.sent_at).end_object();
  }
  w.end_array().field("source", s.source).key("orphans").begin_array();
  for (const auto& o : s.orphans) {
    w.begin_object().key("hash");
    write_hex(w, o.hash);
    w.field("tip", o.tip).end_object();
  }
  w.end_array().end_object();
}

// Keeps the order of to and appends what is new: [a, b] with [b, c] gives [a, b, c]. The growing
// list is searched each time, so repeats within from are dropped as well.
void add_without_repeats(std::vector<Hash32>& to, const std::vector<Hash32>& from) {
  for (const auto& h : from)
    if (std::find(to.begin(), to.end(), h) == to.end()) to.push_back(h);
}

}  // namespace

// Starts a store with no records. Passing no sealing makes one that works in memory but that
// XmrScan::save refuses to write.
XmrStore XmrStore::fresh(std::string address, std::optional<HistorySealing> sealing) {
  XmrStore s;
  s.address = std::move(address);
  s.sealing = std::move(sealing);
  return s;
}

bool XmrStore::payment_on_its_way() const {
  // A kept transaction is enough by itself, even when there is no scan. Otherwise a pending mark
  // decides, and it counts only on an output not yet spent.
  if (!sent.empty()) return true;
  if (!scan) return false;
  return std::any_of(scan->outputs.begin(), scan->outputs.end(),
                     [](const xmr::Owned& o) { return !o.spent && o.pending; });
}

void XmrStore::reattach_carried() {
  // Without a scan there are no outputs to match, so the carried entries stay as they are for a
  // later call.
  if (!scan) return;
  scan->restore_kept_marks();
  std::vector<XmrCarried> left;
  for (auto& c : carried) {
    auto it = std::find_if(scan->outputs.begin(), scan->outputs.end(),
                           [&](const xmr::Owned& o) { return o.key == c.key; });
    if (it == scan->outputs.end()) {
      // No output with this key has been found so far, so the entry is kept and tried again on the
      // next call.
      left.push_back(std::move(c));
      continue;
    }
    // Merged even when the output already has a ring, since the given-up hashes apply whichever
    // ring is used.
    add_without_repeats(it->given_up, c.given_up);
    // A ring the output already has stays, and the carried one is then dropped. The tip and the
    // tries describe the ring, so they move only together with it.
    if (!c.ring.empty() && !it->ring) {
      it->ring = std::move(c.ring);
      it->ring_tip = c.ring_tip;
      it->ring_tries = c.ring_tries;
    }
  }
  // Entries that found their output are gone after this, so a second call does not apply them
  // again.
  carried = std::move(left);
}

// The sealing is left out: two stores with the same records compare equal even if only one can be
// saved. A new record member has to be added here, or a change in it goes unnoticed.
bool XmrStore::same_records(const XmrStore& o) const {
  return address == o.address && scan == o.scan && sent == o.sent && carried == o.carried &&
         sends == o.sends && source == o.source && orphans == o.orphans;
}

namespace xmr_scan_json {

Result<std::string, std::string> write(const XmrStore& store) {
  json::Writer w(json::Layout::Compact);
  write_store(w, store);
  auto text = std::move(w).finish();
  if (!text) return fail(text.error().text);
  return std::move(*text);
}

Result<XmrStore, std::string> read(std::string_view text) {
  auto got = json::read_whole(text, read_store);
  if (!got) return fail(got.error().text());
  return std::move(*got);
}

}  // namespace xmr_scan_json

// The flag returned beside the store is true when a file's records could not be used: set aside,
// unreadable or not parsed. It is false for no file, for records of another address and for a good
// read.
XmrScanLoaded XmrScan::load(const HistorySealing& sealing, const std::string& address) {
  auto outcome = history_file::read(sealing, kXmrScanFile, kXmrScanCap);
  using K = history_file::ReadOutcome::Kind;
  switch (outcome.kind) {
    case K::NoFile:
      return {XmrStore::fresh(address, sealing), false};
    case K::SetAside:
      return {XmrStore::fresh(address, sealing), true};
    case K::Unreadable:
      // Given no sealing, so that a later save can't replace a file that may still hold records.
      return {XmrStore::fresh(address, std::nullopt), true};
    case K::Plaintext:
      break;
  }
  const std::string_view text(reinterpret_cast<const char*>(outcome.plaintext.data()),
                              outcome.plaintext.size());
  auto read = xmr_scan_json::read(text);
  // The view in text points into these bytes, so it must not be used after this line. The wipe
  // comes before the result is looked at, so it happens on a failed parse too.
  wipe_bytes(outcome.plaintext);
  if (!read) {
    // Kept beside the fresh records as they were, sealed.
    if (!at_rest::set_aside_damaged(sealing.folder / kXmrScanFile))
      return {XmrStore::fresh(address, std::nullopt), true};
    // The damaged file has been moved out of the way, so the fresh store may get the sealing and
    // write a new one under the same name.
    return {XmrStore::fresh(address, sealing), true};
  }
  // Records of another address are not taken over. The fresh store has the sealing, so its first
  // save takes the place of that file.
  if (read->address != address) return {XmrStore::fresh(address, sealing), false};
  read->sealing = sealing;
  return {std::move(*read), false};
}

MessageOr<void> XmrScan::save(const XmrStore& store) {
  auto text = xmr_scan_json::write(store);
  if (!text) return fail(contract::Message(kXmrScanSaveFailedSaid));
  // A record without sealing (read after an unreadable file) is never
  // written over the file it doesn't know.
  bool written = false;
  if (store.sealing) {
    // The bytes are a view into text and not a copy, so text has to stay whole until the write has
    // returned.
    const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
    written = history_file::write(*store.sealing, kXmrScanFile, ByteView(data, text->size())).has_value();
  }
  // Wiped before the result is checked, so that the plain text does not outlive a failed write
  // either.
  wipe_text(*text);
  // A store without sealing ends here as well, with the same message as a write that failed.
  if (!written) return fail(contract::Message(kXmrScanSaveFailedSaid));
  return {};
}

}  // namespace solvenby::app
