/*
 * Keeps one address's Solana history and brings it up to date from the servers. Signatures arrive
 * in pages and wait in `listed`; reading a transaction moves it to `seen`, and repeated empty
 * answers move it to `unavailable`. `gaps` and `older` remember where paging must go on, between
 * known stretches and at the old end. refresh_history drives this in order: newest page, older
 * pages, then single transactions. The record is loaded and stored whole through the sealed
 * history file, and one that breaks the rules of `acceptable` is replaced by a fresh one.
 */
#include "app_core/coins/sol/sol_history.h"
#include "app_core/coins/sol/sol_reasons.h"

#include <algorithm>
#include <array>

#include "app_core/text/said.h"
#include "common/checked_math.h"
#include "common/secret.h"
#include "sol/transfer.h"

namespace solvenby::app::sol_history {

namespace {

using json::Absent;
using json::Reader;

// Several transactions can share a slot, so the id settles ties and the order comes out the same
// on every sort.
template <class T>
bool newer_first(const T& a, const T& b) {
  if (a.slot != b.slot) return a.slot > b.slot;
  return a.id < b.id;
}

template <class T>
void sort_newest_first(std::vector<T>& v) {
  std::sort(v.begin(), v.end(), newer_first<T>);
}

// Checks slots alone: entries of equal slot pass in either order of id.
template <class T>
bool ordered_by_slot(const std::vector<T>& v) {
  for (std::size_t i = 1; i < v.size(); ++i)
    if (v[i - 1].slot < v[i].slot) return false;
  return true;
}

// Cuts the differing records down to the id, slot and time that the shared checks take.
template <class T>
std::vector<SolHistoryEntry> entries_of(const std::vector<T>& v) {
  std::vector<SolHistoryEntry> out;
  out.reserve(v.size());
  for (const T& e : v) out.push_back(SolHistoryEntry{e.id, e.slot, e.time});
  return out;
}

// Stays at the maximum instead of wrapping to 0, which would make an often-tried entry look
// untried.
std::uint32_t sat_inc(std::uint32_t v) { return v == UINT32_MAX ? v : v + 1; }

json::Read<Kept> read_kept(Reader& r) {
  using F = json::Field<Kept>;
  // These keys must match those to_json writes, or a stored record would not read back. A new
  // field also needs the array's size raised.
  static constexpr std::array<F, 11> kFields{
      json::field<&Kept::address>("address"),
      json::field<&Kept::seen>("seen"),
      json::field<&Kept::listed>("listed"),
      json::field<&Kept::unavailable>("unavailable"),
      json::field<&Kept::unavailable_more>("unavailable_more"),
      json::field<&Kept::gaps>("gaps"),
      json::field<&Kept::older>("older", Absent::Positional),
      json::field<&Kept::reached_end>("reached_end"),
      json::field<&Kept::truncated>("truncated"),
      json::field<&Kept::sending>("sending", Absent::Default),
      json::field<&Kept::sent_at>("sent_at", Absent::Default),
  };
  return json::read_record(r, "Kept", kFields);
}

}  // namespace

// Reads the keys that serialize writes; the two lists have to change together, as in the other
// record pairs below.
json::Read<Seen> Seen::deserialize(Reader& r) {
  using F = json::Field<Seen>;
  static constexpr std::array<F, 9> kFields{
      json::field<&Seen::id>("id"),
      json::field<&Seen::slot>("slot"),
      json::field<&Seen::time>("time", Absent::Positional),
      json::field<&Seen::sent>("sent"),
      json::field<&Seen::received>("received"),
      json::field<&Seen::fee>("fee"),
      json::field<&Seen::paid_fee>("paid_fee"),
      json::field<&Seen::failed>("failed"),
      json::field<&Seen::plain>("plain"),
  };
  return json::read_record(r, "Seen", kFields);
}

void Seen::serialize(json::Writer& w) const {
  w.begin_object()
      .field("id", id)
      .field("slot", slot)
      .field("time", time)
      .field("sent", sent)
      .field("received", received)
      .field("fee", fee)
      .field("paid_fee", paid_fee)
      .field("failed", failed)
      .field("plain", plain)
      .end_object();
}

// `tries` counts disputes and `nulls` counts empty answers. They are stored with `retry_at` so
// that a restart neither resets the waiting times nor forgets how close an entry is to being given
// up.
json::Read<Listed> Listed::deserialize(Reader& r) {
  using F = json::Field<Listed>;
  static constexpr std::array<F, 7> kFields{
      json::field<&Listed::id>("id"),
      json::field<&Listed::slot>("slot"),
      json::field<&Listed::time>("time", Absent::Positional),
      json::field<&Listed::disputed>("disputed"),
      json::field<&Listed::tries>("tries"),
      json::field<&Listed::nulls>("nulls"),
      json::field<&Listed::retry_at>("retry_at"),
  };
  return json::read_record(r, "Listed", kFields);
}

void Listed::serialize(json::Writer& w) const {
  w.begin_object()
      .field("id", id)
      .field("slot", slot)
      .field("time", time)
      .field("disputed", disputed)
      .field("tries", tries)
      .field("nulls", nulls)
      .field("retry_at", retry_at)
      .end_object();
}

// A signed_at of 0 stands for an unknown time: sent_time and keep_sent_time both pass over it.
json::Read<Sending> Sending::deserialize(Reader& r) {
  using F = json::Field<Sending>;
  static constexpr std::array<F, 8> kFields{
      json::field<&Sending::id>("id"),
      json::field<&Sending::tx>("tx"),
      json::field<&Sending::blockhash>("blockhash"),
      json::field<&Sending::hold_id>("hold_id"),
      json::field<&Sending::to>("to"),
      json::field<&Sending::lamports>("lamports"),
      json::field<&Sending::recorded>("recorded"),
      json::field<&Sending::signed_at>("signed_at", Absent::Default),
  };
  return json::read_record(r, "Sending", kFields);
}

void Sending::serialize(json::Writer& w) const {
  w.begin_object()
      .field("id", id)
      .field("tx", tx)
      .field("blockhash", blockhash)
      .field("hold_id", hold_id)
      .field("to", to)
      .field("lamports", lamports)
      .field("recorded", recorded)
      .field("signed_at", signed_at)
      .end_object();
}

json::Read<SentAt> SentAt::deserialize(Reader& r) {
  using F = json::Field<SentAt>;
  static constexpr std::array<F, 2> kFields{json::field<&SentAt::id>("id"), json::field<&SentAt::at>("at")};
  return json::read_record(r, "SentAt", kFields);
}

void SentAt::serialize(json::Writer& w) const { w.begin_object().field("id", id).field("at", at).end_object(); }

// A gap is a stretch of history not yet listed: paging goes on from the signature `before`,
// towards older entries, until it passes the slot `floor`.
json::Read<Gap> Gap::deserialize(Reader& r) {
  using F = json::Field<Gap>;
  static constexpr std::array<F, 2> kFields{json::field<&Gap::before>("before"),
                                            json::field<&Gap::floor>("floor")};
  return json::read_record(r, "Gap", kFields);
}

void Gap::serialize(json::Writer& w) const {
  w.begin_object().field("before", before).field("floor", floor).end_object();
}

Kept Kept::fresh(std::string address) {
  Kept k;
  k.address = std::move(address);
  return k;
}

std::string Kept::to_json() const {
  json::Writer w(json::Layout::Compact);
  w.begin_object()
      .field("address", address)
      .field("seen", seen)
      .field("listed", listed)
      .field("unavailable", unavailable)
      .field("unavailable_more", unavailable_more)
      .field("gaps", gaps)
      .field("older", older)
      .field("reached_end", reached_end)
      .field("truncated", truncated)
      .field("sending", sending)
      .field("sent_at", sent_at)
      .end_object();
  auto text = std::move(w).finish();
  // An empty string marks a failed write; store tests for it so that nothing empty replaces the
  // file.
  return text ? std::move(*text) : std::string();
}

std::optional<Kept> Kept::from_json(std::string_view text, const std::string& address) {
  auto got = json::read_whole(text, read_kept);
  if (!got || !got->acceptable(address)) return std::nullopt;
  return std::move(*got);
}

// Checks a record read from disk against what the methods below rely on. One breach refuses the
// whole record; nothing is repaired.
bool Kept::acceptable(const std::string& for_address) const {
  if (address != for_address) return false;
  // A list exactly at its cap is accepted, since the methods below trim to the cap and not under
  // it.
  if (seen.size() > kMaxSeen || listed.size() > kMaxListed || unavailable.size() > kMaxUnavailable ||
      gaps.size() > kMaxGaps)
    return false;
  for (const Seen& s : seen) {
    // A transaction's effect on the address is kept as one direction, so both amounts above zero
    // can't be right, and a failed transaction can't have brought anything in.
    if (s.sent > 0 && s.received > 0) return false;
    if (s.failed && s.received > 0) return false;
    if (s.time && !is_plausible_block_time(*s.time)) return false;
  }
  const auto seen_entries = entries_of(seen);
  const auto listed_entries = entries_of(listed);
  const auto unavailable_entries = entries_of(unavailable);
  // The three lists go to the id check together because an id moves from one to another, and
  // `knows` treats them as one set.
  if (has_bad_or_repeated_id(seen_entries, listed_entries, unavailable_entries, sol::is_signature_text))
    return false;
  if (has_implausible_listed_time(listed_entries, unavailable_entries)) return false;
  // Trimming cuts from the end of a list and due_listed takes from its front, so both depend on
  // newest-first order.
  if (!ordered_by_slot(seen) || !ordered_by_slot(listed) || !ordered_by_slot(unavailable)) return false;
  for (const Gap& g : gaps)
    if (!sol::is_signature_text(g.before)) return false;
  if (older && !sol::is_signature_text(*older)) return false;
  // A cursor for older pages and the mark that none remain contradict each other; the methods that
  // set reached_end clear `older`.
  if (older && reached_end) return false;
  if (sending.size() > kMaxSending) return false;
  for (std::size_t i = 0; i < sending.size(); ++i) {
    const Sending& p = sending[i];
    if (!sol::is_signature_text(p.id) || p.tx.empty() || p.blockhash.empty()) return false;
    // Each entry is compared with those before it, which finds any repeated id.
    for (std::size_t j = 0; j < i; ++j)
      if (sending[j].id == p.id) return false;
  }
  if (sent_at.size() > kMaxSentAt) return false;
  for (const SentAt& t : sent_at)
    if (!sol::is_signature_text(t.id)) return false;
  return true;
}

// A payment still in `sending` is looked up first, then the times kept for landed ones.
std::optional<std::uint64_t> Kept::sent_time(std::string_view id) const {
  for (const Sending& p : sending)
    if (p.id == id && p.signed_at != 0) return p.signed_at;
  for (const SentAt& t : sent_at)
    if (t.id == id && t.at != 0) return t.at;
  return std::nullopt;
}

void Kept::keep_sent_time(const Sending& landed) {
  if (landed.signed_at == 0) return;
  // The first time kept for an id stands, so a second call for the same payment changes nothing.
  if (std::any_of(sent_at.begin(), sent_at.end(), [&](const SentAt& t) { return t.id == landed.id; })) return;
  sent_at.push_back(SentAt{landed.id, landed.signed_at});
  // New times go on the end, so erasing from the front drops those added earliest: one entry over
  // the cap removes one.
  if (sent_at.size() > kMaxSentAt) sent_at.erase(sent_at.begin(), sent_at.end() - kMaxSentAt);
}

// The second value is false only for an unreadable file, the case in which the caller must not
// save over it. Plaintext that doesn't parse, or belongs to another address, gives a fresh record
// with true, so the next save may replace it.
Loaded Kept::load(const HistorySealing& sealing, const std::string& address) {
  auto outcome = history_file::read(sealing, kFileName, kFileCap);
  using K = history_file::ReadOutcome::Kind;
  switch (outcome.kind) {
    case K::NoFile:
    case K::SetAside:
      return {fresh(address), true};
    case K::Unreadable:
      return {fresh(address), false};
    case K::Plaintext:
      break;
  }
  const std::string_view text(reinterpret_cast<const char*>(outcome.plaintext.data()),
                              outcome.plaintext.size());
  auto read = from_json(text, address);
  // Wiped only after from_json has finished, because `text` is a view into these bytes.
  wipe_bytes(outcome.plaintext);
  if (!read) return {fresh(address), true};
  return {std::move(*read), true};
}

// Drops the error; a caller that must know whether the record reached the disk uses store.
void Kept::save(const HistorySealing& sealing) const {
  (void)store(sealing);
}

Result<void, std::string> Kept::store(const HistorySealing& sealing) const {
  std::string text = to_json();
  if (text.empty()) return fail(std::string("the record could not be written"));
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  Result<void, std::string> written =
      history_file::write(sealing, kFileName, ByteView(data, text.size()));
  // The JSON is wiped whether the write succeeded or not, so the error is held in `written` first.
  wipe_text(text);
  return written;
}

// `sending` is not searched: a payment of our own still has to be listed when the servers report
// it.
bool Kept::knows(std::string_view id) const {
  const auto same = [&](const auto& e) { return e.id == id; };
  return std::any_of(seen.begin(), seen.end(), same) || std::any_of(listed.begin(), listed.end(), same) ||
         std::any_of(unavailable.begin(), unavailable.end(), same);
}

// Walks the page in order: with stop_at_floor an entry below the floor
// ends the walk (true); a known id ends it with stop_at_known (true) and
// is skipped otherwise; every other entry is listed. False when the walk
// reached the page's end.
bool Kept::add_listed(const Page& page, bool stop_at_floor, std::uint64_t floor, bool stop_at_known) {
  bool stopped = false;
  for (const SolSignatureEntry& e : page) {
    // Only slots strictly below the floor end the walk. With a floor of 500, an unknown signature
    // in slot 500 is still listed, as it may share the slot with a known one, while slot 499 stops
    // it.
    if (stop_at_floor && e.slot < floor) {
      stopped = true;
      break;
    }
    // Entries added earlier in this walk count as known too, so an id repeated within a page is
    // listed once.
    if (knows(e.signature)) {
      if (stop_at_known) {
        stopped = true;
        break;
      }
      continue;
    }
    listed.push_back(Listed{e.signature, e.slot, e.time, false, 0, 0, 0});
  }
  sort_newest_first(listed);
  return stopped;
}

void Kept::merge_newest(const Page& page) {
  // With too many entries waiting, the page is ignored whole; a later refresh can take it up once
  // the backlog has shrunk.
  if (listed.size() > kNewestPauseAbove) return;
  const std::optional<std::string> cursor =
      page.empty() ? std::nullopt : std::optional<std::string>(page.back().signature);
  // Highest slot known before this page. It must be taken before add_listed, which may raise it.
  std::uint64_t top = 0;
  for (const auto& s : seen) top = std::max(top, s.slot);
  for (const auto& l : listed) top = std::max(top, l.slot);
  for (const auto& u : unavailable) top = std::max(top, u.slot);
  // A record with no entries has nothing to connect to. A full page leaves a cursor for what is
  // older; a short one is the entire history. unavailable_more is tested because a nonzero count
  // means entries were known once.
  if (seen.empty() && listed.empty() && unavailable.empty() && unavailable_more == 0) {
    add_listed(page, false, 0, true);
    if (page.size() == kPage) {
      older = cursor;
    } else {
      reached_end = true;
      older.reset();
    }
    return;
  }
  // The page joins the known history when it is short, so nothing lies beyond it, or when it
  // reaches below the highest known slot or a known id.
  const bool connects =
      page.size() < kPage || std::any_of(page.begin(), page.end(), [&](const SolSignatureEntry& e) {
        return e.slot < top || knows(e.signature);
      });
  // Without room to record the gap, the page must be dropped before listing. Listing it would
  // raise the highest known slot, and the hole beneath would be forgotten.
  if (!connects && gaps.size() >= kMaxGaps) return;
  const bool stopped = add_listed(page, true, top, true);
  // With a known top of 900 and a full page of unknown entries from slot 1,500 to 1,000, the gap
  // runs from the page's last signature down to slot 900.
  if (!connects && !stopped && cursor) gaps.push_back(Gap{*cursor, top});
}

void Kept::extend_older(const Page& page) {
  // Known ids are skipped rather than ending the walk, since unknown entries may follow them in an
  // older page.
  add_listed(page, false, 0, false);
  if (page.size() < kPage) {
    reached_end = true;
    older.reset();
  } else {
    // Reached only with a page of at least kPage entries, so back() has an element.
    older = page.back().signature;
  }
}

// Works on the gap added last. Meeting a known id or a slot below the floor closes it: with floor
// 900, slot 990 is listed and slot 880 ends the gap. Returns true when a short page ran out before
// either was met; the gap then stays open.
bool Kept::fill_gap(const Page& page) {
  if (gaps.empty()) return false;
  const std::uint64_t floor = gaps.back().floor;
  if (add_listed(page, true, floor, true)) {
    gaps.pop_back();
    return false;
  }
  // An empty page has no last signature, so the cursor stays where it was.
  if (!page.empty()) gaps.back().before = page.back().signature;
  return page.size() < kPage;
}

// Picks what to read next, untried entries before retries, so that a few troublesome transactions
// can't hold up new ones. Returns copies, which lets the caller change `listed` while going
// through them.
std::vector<Listed> Kept::due_listed(std::uint64_t now, std::size_t at_most) const {
  std::vector<Listed> out;
  std::vector<Listed> retried;
  for (const Listed& l : listed) {
    if (l.retry_at > now) continue;
    if (!l.disputed && l.nulls == 0) {
      if (out.size() < at_most) out.push_back(l);
    } else {
      retried.push_back(l);
    }
  }
  // Retries go by earliest due time, then by newer slot.
  std::stable_sort(retried.begin(), retried.end(), [](const Listed& a, const Listed& b) {
    if (a.retry_at != b.retry_at) return a.retry_at < b.retry_at;
    return a.slot > b.slot;
  });
  for (Listed& l : retried) {
    if (out.size() >= at_most) break;
    out.push_back(std::move(l));
  }
  return out;
}

void Kept::record_seen(const Listed& entry, const SolTxSummary& summary) {
  // Removed before it is added to `seen`, keeping an id in one list at a time. `entry` must not
  // refer into `listed`, or this erase would leave it dangling; due_listed's copies meet that.
  std::erase_if(listed, [&](const Listed& l) { return l.id == entry.id; });
  // The transaction's own time is preferred, with the time from the signature page as the
  // fallback.
  add_seen(Seen{entry.id, entry.slot, summary.time ? summary.time : entry.time, summary.sent,
                summary.received, summary.fee, summary.paid_fee, summary.failed, summary.plain});
}

void Kept::add_seen(Seen s) {
  if (std::any_of(seen.begin(), seen.end(), [&](const Seen& e) { return e.id == s.id; })) return;
  seen.push_back(std::move(s));
  sort_newest_first(seen);
  if (seen.size() > kMaxSeen) {
    // The oldest entries fall off the end. Paging further back would only fetch entries to be
    // dropped again, so the history is marked as ended and its cursor cleared.
    seen.resize(kMaxSeen);
    reached_end = true;
    truncated = true;
    older.reset();
  }
}

void Kept::note_null(std::string_view id, std::uint64_t now) {
  auto it = std::find_if(listed.begin(), listed.end(), [&](const Listed& l) { return l.id == id; });
  if (it == listed.end()) return;
  it->nulls = sat_inc(it->nulls);
  it->retry_at = checked::sat_add(now, kNullRetry);
  // Under the threshold the entry stays listed and waits kNullRetry seconds; reaching it gives the
  // transaction up.
  if (it->nulls < kNullsUnavailable) return;
  // Taken out before the erase, which invalidates the iterator.
  Listed moved = std::move(*it);
  listed.erase(it);
  moved.retry_at = 0;
  moved.disputed = false;
  unavailable.push_back(std::move(moved));
  sort_newest_first(unavailable);
  if (unavailable.size() > kMaxUnavailable) {
    // Entries cut from the list are still counted here, so the total in note_phrases doesn't
    // shrink.
    unavailable_more = checked::sat_add(unavailable_more, unavailable.size() - kMaxUnavailable);
    unavailable.resize(kMaxUnavailable);
  }
}

// The wait doubles with each dispute up to a day: 600 seconds at 1 try, 76,800 at 8, and at 9 the
// 153,600 is cut to 86,400. Limiting the shift to 16 keeps it defined for any count.
std::uint64_t dispute_backoff(std::uint32_t tries) {
  const std::uint64_t wait = std::uint64_t{300} << std::min<std::uint32_t>(tries, 16);
  return std::min<std::uint64_t>(wait, 86'400);
}

void Kept::note_dispute(std::string_view id, std::uint64_t now) {
  auto it = std::find_if(listed.begin(), listed.end(), [&](const Listed& l) { return l.id == id; });
  if (it == listed.end()) return;
  it->disputed = true;
  // Raised before the wait is worked out, so a first dispute waits 600 seconds, not 300. Disputes
  // alone never move an entry to `unavailable`.
  it->tries = sat_inc(it->tries);
  it->retry_at = checked::sat_add(now, dispute_backoff(it->tries));
}

std::vector<std::string> Kept::notes() const {
  std::vector<std::string> out;
  for (const Phrase& p : note_phrases()) out.push_back(app::phrase_message(p).english());
  return out;
}

std::vector<Phrase> Kept::note_phrases() const {
  std::vector<Phrase> out;
  // Adds the entries still held to those already cut, so 3 held and 2 cut are told as 5.
  const std::uint64_t n = checked::sat_add(unavailable_more, unavailable.size());
  if (n > 0) out.emplace_back("coins.line.solOlderGone", std::vector{PhraseValue::of_count(n)});
  if (truncated) out.emplace_back("coins.line.solNewestOnly", std::vector{PhraseValue::of_count(kMaxSeen)});
  return out;
}

}  // namespace solvenby::app::sol_history

namespace solvenby::sol {

// Works on its own copy of the record and hands it back in the result, also after an error, so
// progress made before a failure isn't lost.
HistoryRefresh refresh_history(SolServerSet& client, const SolAddress& address,
                               app::sol_history::Kept history, std::uint64_t now, RefreshMode mode) {
  using namespace app::sol_history;
  HistoryRefresh out;
  bool failed = false;
  auto newest = rpc::signatures_for_address(client, address, std::nullopt, kPage);
  if (!newest) {
    if (newest.error().disagree) {
      // When servers disagree on the newest page, the lighter modes give up with the record
      // unchanged; a full refresh goes on to older pages and single reads.
      if (mode != RefreshMode::full) {
        HistoryRefresh early;
        early.history = std::move(history);
        early.first_page_disputed = true;
        return early;
      }
      out.first_page_disputed = true;
    } else {
      out.error = newest.error().message();
      out.reason = app::reason_phrase(newest.error());
      // Any other failure skips both later phases, as further calls would likely fail too.
      failed = true;
    }
  } else {
    history.merge_newest(newest->entries);
    out.dissent = newest->disputed;
  }

  if (!failed && mode != RefreshMode::balance_changed) {
    out.older_phase_ran = true;
    for (std::size_t pages = 0; pages < kOlderPagesPerRefresh; ++pages) {
      std::string before;
      // Gaps are filled before the old end is extended, both from the same page allowance. The
      // choice is fixed here for the whole pass, because fill_gap may remove the gap.
      const bool gap = !history.gaps.empty();
      if (gap) {
        if (history.listed.size() > kNewestPauseAbove) break;
        before = history.gaps.back().before;
      } else {
        // Older paging waits while 25 or more entries are unread, and stops once 1,000 have been
        // seen.
        if (history.reached_end || history.listed.size() > 24 || history.seen.size() > 999 ||
            !history.older)
          break;
        before = *history.older;
      }
      auto page = rpc::signatures_for_address(client, address, before, kPage);
      if (!page) {
        if (page.error().disagree) {
          // Disagreement ends the paging but not the refresh: single transactions are still read
          // below.
          out.older_disputed = true;
        } else {
          out.error = page.error().message();
          out.reason = app::reason_phrase(page.error());
          failed = true;
        }
        break;
      }
      out.dissent = out.dissent || page->disputed;
      if (gap) {
        // False means the gap was closed or its cursor moved on, and the next pass looks again at
        // what is left.
        if (history.fill_gap(page->entries)) {
          out.stopped_partway = true;
          break;
        }
      } else {
        history.extend_older(page->entries);
      }
    }
  }

  if (!failed) {
    for (const Listed& entry : history.due_listed(now, kReadsPerRefresh)) {
      auto got = rpc::get_transaction(client, entry.id, address);
      if (!got) {
        if (got.error().disagree) {
          // A dispute concerns this one transaction, so the loop goes on; any other error ends it,
          // and entries not reached stay listed.
          history.note_dispute(entry.id, now);
          continue;
        }
        out.error = got.error().message();
        out.reason = app::reason_phrase(got.error());
        break;
      }
      out.dissent = out.dissent || got->disputed;
      if (got->found) {
        history.record_seen(entry, *got->found);
      } else {
        // An answer without a transaction isn't an error: it counts towards giving the entry up.
        history.note_null(entry.id, now);
      }
    }
  }
  out.history = std::move(history);
  return out;
}

}  // namespace solvenby::sol
