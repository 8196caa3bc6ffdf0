/*
 * Keeps one account's history of USDC transfers and received ETH, and stores it as JSON in a
 * sealed file. A scan searches the transfer logs up to the finalized block, then works out
 * received ETH by comparing finalized balances. Log answers move next_block forward, and ranges
 * whose answer was merged wait in disputed to be asked again. The scan changes the Kept in memory
 * and saves nothing, so the caller saves it. A stored record that fails valid is replaced by a
 * fresh one on loading.
 */
#include "app_core/coins/eth/eth_history.h"
#include "app_core/coins/eth/eth_reasons.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <utility>

#include "common/checked_math.h"
#include "common/json_reader.h"
#include "common/secret.h"
#include "contract/json_writer.h"

namespace solvenby::app::eth_history {

namespace {

// Written as bare digits in the smallest unit, as the value may be too large for 64 bits.
void write_u128(json::Writer& w, U128 v) { w.raw(amount::format_units(v, 0)); }

// The Rec types give the plain history types their JSON form. Reading and writing name the fields
// separately, so a change to one needs the other; the nested ones refuse a field they don't know.
struct SinceRec {
  Since v;
  static json::Read<SinceRec> deserialize(json::Reader& r) {
    using F = json::Field<SinceRec>;
    static constexpr std::array<F, 2> kFields{
        F{"block", json::Absent::Required, [](json::Reader& rr, SinceRec& o) { return json::read_value(rr, o.v.block); }},
        F{"time", json::Absent::Required, [](json::Reader& rr, SinceRec& o) { return json::read_value(rr, o.v.time); }},
    };
    return json::read_record(r, "Since", kFields, SinceRec{}, json::Unknown::Refuse);
  }
  void serialize(json::Writer& w) const { w.begin_object().field("block", v.block).field("time", v.time).end_object(); }
};

struct RangeRec {
  Range v;
  static json::Read<RangeRec> deserialize(json::Reader& r) {
    using F = json::Field<RangeRec>;
    static constexpr std::array<F, 2> kFields{
        F{"from", json::Absent::Required, [](json::Reader& rr, RangeRec& o) { return json::read_value(rr, o.v.from); }},
        F{"to", json::Absent::Required, [](json::Reader& rr, RangeRec& o) { return json::read_value(rr, o.v.to); }},
    };
    return json::read_record(r, "Range", kFields, RangeRec{}, json::Unknown::Refuse);
  }
  void serialize(json::Writer& w) const { w.begin_object().field("from", v.from).field("to", v.to).end_object(); }
};

struct UsdcRec {
  UsdcRow v;
  static json::Read<UsdcRec> deserialize(json::Reader& r) {
    using F = json::Field<UsdcRec>;
    static constexpr std::array<F, 7> kFields{
        F{"tx", json::Absent::Required,
          [](json::Reader& rr, UsdcRec& o) { return json::read_value(rr, o.v.tx); }},
        F{"log_index", json::Absent::Required,
          [](json::Reader& rr, UsdcRec& o) { return json::read_value(rr, o.v.log_index); }},
        F{"block", json::Absent::Required,
          [](json::Reader& rr, UsdcRec& o) { return json::read_value(rr, o.v.block); }},
        F{"incoming", json::Absent::Required,
          [](json::Reader& rr, UsdcRec& o) { return json::read_value(rr, o.v.incoming); }},
        F{"other", json::Absent::Required,
          [](json::Reader& rr, UsdcRec& o) { return json::read_value(rr, o.v.other); }},
        F{"amount", json::Absent::Required,
          [](json::Reader& rr, UsdcRec& o) { return json::read_value(rr, o.v.amount); }},
        F{"time", json::Absent::Default,
          [](json::Reader& rr, UsdcRec& o) { return json::read_value(rr, o.v.time); }},
    };
    return json::read_record(r, "UsdcRow", kFields, UsdcRec{}, json::Unknown::Refuse);
  }
  void serialize(json::Writer& w) const {
    w.begin_object()
        .field("tx", v.tx)
        .field("log_index", v.log_index)
        .field("block", v.block)
        .field("incoming", v.incoming)
        .field("other", v.other)
        .field("amount", v.amount);
    // Left out while unknown; the reader lets this one field be absent, so such a row reads back
    // without a time.
    if (v.time) w.field("time", *v.time);
    w.end_object();
  }
};

struct EthInRec {
  EthInRow v;
  static json::Read<EthInRec> deserialize(json::Reader& r) {
    using F = json::Field<EthInRec>;
    static constexpr std::array<F, 3> kFields{
        F{"block", json::Absent::Required, [](json::Reader& rr, EthInRec& o) { return json::read_value(rr, o.v.block); }},
        F{"amount", json::Absent::Required,
          [](json::Reader& rr, EthInRec& o) { return json::read_value(rr, o.v.amount); }},
        F{"seen_at", json::Absent::Required,
          [](json::Reader& rr, EthInRec& o) { return json::read_value(rr, o.v.seen_at); }},
    };
    return json::read_record(r, "EthInRow", kFields, EthInRec{}, json::Unknown::Refuse);
  }
  void serialize(json::Writer& w) const {
    w.begin_object().field("block", v.block).key("amount");
    write_u128(w, v.amount);
    w.field("seen_at", v.seen_at).end_object();
  }
};

struct MarkRec {
  Mark v;
  static json::Read<MarkRec> deserialize(json::Reader& r) {
    using F = json::Field<MarkRec>;
    static constexpr std::array<F, 3> kFields{
        F{"block", json::Absent::Required, [](json::Reader& rr, MarkRec& o) { return json::read_value(rr, o.v.block); }},
        F{"eth", json::Absent::Required, [](json::Reader& rr, MarkRec& o) { return json::read_value(rr, o.v.eth); }},
        F{"nonce", json::Absent::Required, [](json::Reader& rr, MarkRec& o) { return json::read_value(rr, o.v.nonce); }},
    };
    return json::read_record(r, "Mark", kFields, MarkRec{}, json::Unknown::Refuse);
  }
  void serialize(json::Writer& w) const {
    w.begin_object().field("block", v.block).key("eth");
    write_u128(w, v.eth);
    w.field("nonce", v.nonce).end_object();
  }
};

// Reads into a list of its own first, so out is untouched if an element fails.
template <class Rec, class T>
json::Status read_list(json::Reader& r, std::vector<T>& out) {
  std::vector<Rec> recs;
  SOLVENBY_TRY(json::read_value(r, recs));
  out.clear();
  for (auto& x : recs) out.push_back(std::move(x.v));
  return {};
}

template <class Rec, class T>
json::Status read_opt(json::Reader& r, std::optional<T>& out) {
  std::optional<Rec> rec;
  SOLVENBY_TRY(json::read_value(r, rec));
  out.reset();
  if (rec) out = std::move(rec->v);
  return {};
}

// Copies each row into its Rec for writing; the record being saved is not changed.
template <class Rec, class T>
std::vector<Rec> wrap(const std::vector<T>& v) {
  std::vector<Rec> out;
  out.reserve(v.size());
  for (const auto& x : v) out.push_back(Rec{x});
  return out;
}

template <class Rec, class T>
std::optional<Rec> wrap(const std::optional<T>& v) {
  if (!v) return std::nullopt;
  return Rec{*v};
}

struct KeptRec {
  Kept v;
  static json::Read<KeptRec> deserialize(json::Reader& r) {
    using F = json::Field<KeptRec>;
    static constexpr std::array<F, 11> kFields{
        F{"address", json::Absent::Required,
          [](json::Reader& rr, KeptRec& o) { return json::read_value(rr, o.v.address); }},
        F{"usdc_from", json::Absent::Required,
          [](json::Reader& rr, KeptRec& o) { return read_opt<SinceRec>(rr, o.v.usdc_from); }},
        F{"next_block", json::Absent::Required,
          [](json::Reader& rr, KeptRec& o) { return json::read_value(rr, o.v.next_block); }},
        F{"window", json::Absent::Required,
          [](json::Reader& rr, KeptRec& o) { return json::read_value(rr, o.v.window); }},
        F{"disputed", json::Absent::Required,
          [](json::Reader& rr, KeptRec& o) { return read_list<RangeRec>(rr, o.v.disputed); }},
        F{"usdc", json::Absent::Required,
          [](json::Reader& rr, KeptRec& o) { return read_list<UsdcRec>(rr, o.v.usdc); }},
        F{"received", json::Absent::Required,
          [](json::Reader& rr, KeptRec& o) { return read_list<EthInRec>(rr, o.v.received); }},
        F{"mark", json::Absent::Required, [](json::Reader& rr, KeptRec& o) { return read_opt<MarkRec>(rr, o.v.mark); }},
        F{"eth_from", json::Absent::Required,
          [](json::Reader& rr, KeptRec& o) { return read_opt<SinceRec>(rr, o.v.eth_from); }},
        F{"sent_elsewhere", json::Absent::Required,
          [](json::Reader& rr, KeptRec& o) { return json::read_value(rr, o.v.sent_elsewhere); }},
        F{"truncated", json::Absent::Required,
          [](json::Reader& rr, KeptRec& o) { return json::read_value(rr, o.v.truncated); }},
    };
    return json::read_record(r, "Kept", kFields);
  }
  void serialize(json::Writer& w) const {
    w.begin_object()
        .field("address", v.address)
        .field("usdc_from", wrap<SinceRec>(v.usdc_from))
        .field("next_block", v.next_block)
        .field("window", v.window)
        .field("disputed", wrap<RangeRec>(v.disputed))
        .field("usdc", wrap<UsdcRec>(v.usdc))
        .field("received", wrap<EthInRec>(v.received))
        .field("mark", wrap<MarkRec>(v.mark))
        .field("eth_from", wrap<SinceRec>(v.eth_from))
        .field("sent_elsewhere", v.sent_elsewhere)
        .field("truncated", v.truncated)
        .end_object();
  }
};

// Newest first: block, then log index, then hash bytes, highest first.
bool usdc_newer(const UsdcRow& a, const UsdcRow& b) {
  if (a.block != b.block) return a.block > b.block;
  if (a.log_index != b.log_index) return a.log_index > b.log_index;
  return a.tx > b.tx;
}

// A transfer is known by its transaction and log index together, as one transaction can emit
// several logs.
bool is_row(const Kept& k, const ::solvenby::eth::rpc::Word& tx, std::uint64_t log_index) {
  return std::any_of(k.usdc.begin(), k.usdc.end(),
                     [&](const UsdcRow& r) { return r.tx == tx && r.log_index == log_index; });
}

}  // namespace

// Leaves usdc_from and mark unset, which is how the first scan knows to choose its starting
// points.
Kept Kept::fresh(const std::string& address) {
  Kept k;
  k.address = address;
  return k;
}

// The rules a stored record must meet before the scan may build on it. The code below relies on
// them, so a new rule here must also be kept by every step that changes a Kept.
bool valid(const Kept& k, const std::string& address) {
  if (k.address != address) return false;
  if (k.usdc.size() > kMaxRows || k.received.size() > kMaxRows || k.disputed.size() > kMaxDisputed) return false;
  // A window of 0 would wrap round in scan_logs, which subtracts 1 from it.
  if (k.window < 1 || k.window > kMaxWindow) return false;
  for (std::size_t i = 0; i < k.usdc.size(); ++i) {
    // Blocks from next_block on have not been searched yet, so no row can come from there.
    if (k.usdc[i].block >= k.next_block) return false;
    if (i > 0) {
      const UsdcRow& a = k.usdc[i - 1];
      const UsdcRow& b = k.usdc[i];
      // Strictly newer by (block, log index): no pair repeats a position.
      if (a.block < b.block || (a.block == b.block && a.log_index < b.log_index)) return false;
    }
    // Compares each row with all before it, because the same transaction and log index under two
    // different blocks need not be neighbours.
    for (std::size_t j = 0; j < i; ++j) {
      if (k.usdc[j].tx == k.usdc[i].tx && k.usdc[j].log_index == k.usdc[i].log_index) return false;
    }
  }
  // Newest first here too, though two rows may share a block.
  for (std::size_t i = 1; i < k.received.size(); ++i) {
    if (k.received[i - 1].block < k.received[i].block) return false;
  }
  for (const Range& r : k.disputed) {
    // Both ends are inclusive and already passed: with next_block 101, the range 91 to 100 is
    // accepted and 91 to 101 refused.
    if (r.from > r.to || r.to >= k.next_block) return false;
  }
  // The search starts at usdc_from's block and next_block only moves up from there.
  if (k.usdc_from && k.next_block < k.usdc_from->block) return false;
  // Both are set by the first balance reading, so one without the other is refused.
  if (k.mark.has_value() != k.eth_from.has_value()) return false;
  return true;
}

// An empty string means the record couldn't be written as JSON; save relies on that.
std::string to_json(const Kept& record) {
  auto text = json::compact(KeptRec{record});
  return text ? std::move(*text) : std::string();
}

Result<Kept, std::string> from_json(std::string_view text, const std::string& address) {
  auto read = json::read_whole(text, [](json::Reader& r) { return KeptRec::deserialize(r); });
  if (!read) return fail(read.error().text());
  if (!valid(read->v, address)) return fail(std::string("the history record breaks its rules"));
  return std::move(read->v);
}

// Falls back to a fresh record whenever there is nothing usable. The second value is true just for
// a file reported as Unreadable, not for text that was read but failed from_json.
Kept::Loaded Kept::load(const HistorySealing& sealing, const std::string& address) {
  auto outcome = history_file::read(sealing, kFileName, kFileCap);
  if (outcome.kind != history_file::ReadOutcome::Kind::Plaintext) {
    wipe_bytes(outcome.plaintext);
    return {fresh(address), outcome.kind == history_file::ReadOutcome::Kind::Unreadable};
  }
  // A view into the plaintext buffer, not a copy, so the buffer can be wiped only after from_json
  // is done with it.
  const std::string_view text(reinterpret_cast<const char*>(outcome.plaintext.data()), outcome.plaintext.size());
  auto read = from_json(text, address);
  wipe_bytes(outcome.plaintext);
  return {read ? std::move(*read) : fresh(address), false};
}

Result<void, std::string> Kept::save(const HistorySealing& sealing, const Kept& record) {
  std::string text = to_json(record);
  // Stops before the write, so a failed conversion doesn't replace the stored file with an empty
  // one.
  if (text.empty()) return fail(std::string("the history record couldn't be written"));
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  return history_file::write(sealing, kFileName, ByteView(data, text.size()));
}

// Takes in the answer for the inclusive range from..to: adds its new rows, then records how far
// the search has come, then widens the window. For a range asked again, from must be the start of
// its disputed entry, as scan_logs makes it; otherwise the blocks before it would be dropped
// unasked.
void apply_transfers(Kept& k, const ::solvenby::eth::EthAddress& account, std::uint64_t from, std::uint64_t to,
                     const ::solvenby::eth::UsdcTransfers& answer) {
  for (const ::solvenby::eth::UsdcLog& log : answer.logs) {
    // A row outside the asked range could lie at or beyond next_block, which valid refuses.
    if (log.block_number < from || log.block_number > to) continue;
    // Asking a disputed range again brings back logs that are already rows.
    if (is_row(k, log.tx_hash, log.log_index)) continue;
    UsdcRow row;
    row.tx = log.tx_hash;
    row.log_index = log.log_index;
    row.block = log.block_number;
    row.amount = log.amount;
    // A transfer from the account to itself counts as outgoing, with the account as its own other
    // side.
    row.incoming = log.to == account && !(log.from == account);
    row.other = row.incoming ? log.from.bytes : log.to.bytes;
    k.usdc.push_back(row);
  }
  // Sorted before the cut, so the rows dropped are the oldest.
  std::stable_sort(k.usdc.begin(), k.usdc.end(), usdc_newer);
  if (k.usdc.size() > kMaxRows) {
    k.usdc.resize(kMaxRows);
    k.truncated = true;
  }
  // A start below next_block means the range was asked before; anything else is new ground.
  if (from < k.next_block) {
    const auto it = std::find_if(k.disputed.begin(), k.disputed.end(),
                                 [&](const Range& r) { return r.from <= from && r.to >= to; });
    if (it != k.disputed.end()) {
      // Copied because erasing the entry ends the iterator's use.
      const Range whole = *it;
      // Still merged: the whole range goes to the back, so the next scan tries another disputed
      // range first.
      if (answer.merged) {
        k.disputed.erase(it);
        k.disputed.push_back(whole);
      } else if (to < whole.to) {
        // The part answered is settled and the rest stays: of 100 to 500, an answer for 100 to 299
        // leaves 300 to 500.
        it->from = to + 1;
      } else {
        k.disputed.erase(it);
      }
    }
  } else {
    // Moves on even when the answer was merged; the disputed entry is what brings the range back.
    k.next_block = to + 1;
    if (answer.merged) k.disputed.push_back(Range{from, to});
  }
  // Each answer doubles the window up to the cap, winning back what shrink took.
  k.window = std::min<std::uint64_t>(k.window * 2, kMaxWindow);
}

// Fills in missing row times, newest rows first, asking time_of for at most `most` different
// blocks. Returns whether any row changed, so the caller can tell if there is something to save.
bool fill_block_times(Kept& k,
                      const std::function<std::optional<std::uint64_t>(std::uint64_t)>& time_of,
                      std::size_t most) {
  bool changed = false;
  std::size_t asked = 0;
  // Remembers failed lookups as well, so rows sharing a block cost one question whether or not it
  // was answered.
  std::map<std::uint64_t, std::optional<std::uint64_t>> known;
  for (auto it = k.usdc.begin(); it != k.usdc.end(); ++it) {
    if (it->time) continue;
    auto at = known.find(it->block);
    if (at == known.end()) {
      // Rows are sorted by block, so those of a block already asked lie together and none is left
      // behind by stopping here.
      if (asked == most) break;
      ++asked;
      at = known.emplace(it->block, time_of(it->block)).first;
    }
    if (at->second) {
      it->time = at->second;
      changed = true;
    }
  }
  return changed;
}

// Called when a range was refused as too many blocks. The window is halved, as from 5 to 2 to 1.
// Once it is 1, a new range is set aside in disputed and next_block passes it, so it can't hold up
// the search; with the list full, nothing changes.
void shrink(Kept& k, std::uint64_t from, std::uint64_t to) {
  if (k.window >= 2) {
    k.window /= 2;
    return;
  }
  if (from >= k.next_block && k.disputed.size() < kMaxDisputed) {
    k.next_block = to + 1;
    k.disputed.push_back(Range{from, to});
  }
}

// Plans its ranges first, at most one disputed and then new ones up to head, and asks them in that
// order. The plan keeps the window it began with, though answers change k.window meanwhile.
ScanOutcome scan_logs(Kept& k, const ::solvenby::eth::EthAddress& account, std::uint64_t head, std::uint64_t now,
                      const LogSearch& search) {
  if (!k.usdc_from) {
    // The first scan begins kStartBelow blocks under head, or at block 0 on a shorter chain.
    const std::uint64_t start = head > kStartBelow ? head - kStartBelow : 0;
    const std::uint64_t back = (head - start) * kBlockSeconds;
    // The start time is an estimate from the block interval, held at 0 if it would fall before the
    // epoch.
    k.usdc_from = Since{start, now > back ? now - back : 0};
    k.next_block = start;
  }
  // One less than the window, since both ends count: a window of 10 from block 100 covers 100 to
  // 109.
  const std::uint64_t span = std::min<std::uint64_t>(k.window, kMaxWindow) - 1;
  std::vector<Range> plan;
  if (!k.disputed.empty()) {
    const Range& d = k.disputed.front();
    plan.push_back(Range{d.from, std::min(d.from + span, d.to)});
  }
  // Each new range may end up disputed, so no more are planned than the list has room for; valid
  // refuses a longer list.
  const std::size_t new_allowed = kMaxDisputed - std::min(k.disputed.size(), kMaxDisputed);
  std::size_t planned_new = 0;
  // With next_block 500, head 525 and a window of 10, the new ranges are 500 to 509, 510 to 519
  // and 520 to 525, if the limits allow three.
  for (std::uint64_t block = k.next_block; block <= head && plan.size() < kMaxQueries && planned_new < new_allowed;
       ++planned_new) {
    const std::uint64_t last = std::min(head, block + span);
    plan.push_back(Range{block, last});
    // Adding 1 to the highest block number would wrap to 0 and start the loop over.
    if (last == std::numeric_limits<std::uint64_t>::max()) break;
    block = last + 1;
  }
  ScanOutcome out;
  for (const Range& r : plan) {
    auto answer = search(r.from, r.to);
    if (answer) {
      apply_transfers(k, account, r.from, r.to, *answer);
      out.answered = true;
      out.disputed = out.disputed || answer->disputed;
      continue;
    }
    if (answer.error().tag == ::solvenby::eth::EthRangeError::Tag::TooManyBlocks) {
      // Not reported as an error: a later scan asks again with the smaller window.
      shrink(k, r.from, r.to);
    } else {
      out.error = answer.error().message();
      out.reason = reason_phrase(answer.error());
    }
    // Stops at the first failure, because a later answer would move next_block past the blocks
    // that failed and leave a gap.
    break;
  }
  return out;
}

// Works out received ETH as the balance now plus what the account's own payments spent, less the
// balance at the mark. With 100 at the mark, 30 spent and 90 now, 20 came in. Several receipts
// between two readings become one row, dated by the later block.
void work_out_received(Kept& k, const ::solvenby::eth::EthAccountState& a, std::span<const safety::EthSent> sent,
                       std::uint64_t now) {
  if (a.disputed) return;
  const std::uint64_t block = a.finalized_block.number;
  const Mark now_mark{block, a.finalized_eth, a.finalized_nonce};
  // The first reading is just the baseline; ETH already held is not listed as received.
  if (!k.mark) {
    k.mark = now_mark;
    k.eth_from = Since{block, now};
    return;
  }
  const Mark before = *k.mark;
  // A reading that isn't of a later block, or has a lower nonce, is passed over and the mark
  // stays.
  if (block <= before.block || a.finalized_nonce < before.nonce) return;
  U128 spent = 0;
  std::uint64_t own = 0;
  for (const safety::EthSent& p : sent) {
    // The nonces used since the mark: from 5 at the mark to 8 now, they are 5, 6 and 7.
    if (p.nonce < before.nonce || p.nonce >= a.finalized_nonce) continue;
    if (p.mined) {
      const auto version = p.mined_version();
      if (version) {
        ++own;
        spent = checked::sat_add(spent, p.mined->fee);
        // The fee is spent even when the payment failed or was a cancel; the amount counts only
        // for a successful ETH payment. A USDC payment therefore costs its fee alone here.
        if (p.asset == "ETH" && !version->cancel && p.mined->success) spent = checked::sat_add(spent, p.amount);
        continue;
      }
    }
    // Not counted in own, so its nonce shows up as sent elsewhere below.
    if (p.taken_over) continue;
    return;  // still open: a later scan tries again
  }
  // With nonces 5 to 7 used and two of them matched to payments here, the third was spent from
  // somewhere else.
  if (own < a.finalized_nonce - before.nonce) k.sent_elsewhere = true;
  const U128 expected = checked::sat_add(a.finalized_eth, spent);
  // If ETH left in a way the payments don't explain, the sum can fall below the mark; no row is
  // added then.
  if (expected > before.eth) {
    k.received.insert(k.received.begin(), EthInRow{block, expected - before.eth, now});
    if (k.received.size() > kMaxRows) {
      k.received.pop_back();
      k.truncated = true;
    }
  }
  // Moved only once the whole stretch is accounted for. The early returns leave it in place, so
  // the next reading compares from the same point and misses nothing.
  k.mark = now_mark;
}

ScanOutcome scan(Kept& k, const ::solvenby::eth::EthAddress& account, const ::solvenby::eth::EthAccountState& state,
                 std::span<const safety::EthSent> sent, std::uint64_t now, const LogSearch& search) {
  // The balance step below runs even if this search fails, and the outcome returned tells of the
  // log search alone.
  ScanOutcome out = scan_logs(k, account, state.finalized_block.number, now, search);
  work_out_received(k, state, sent, now);
  return out;
}

}  // namespace solvenby::app::eth_history
