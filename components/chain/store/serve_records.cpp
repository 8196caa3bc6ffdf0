/*
 * Fixes the byte form of the page counts and transaction pages, and prepares what the pages hold:
 * one function tests whether a transaction is served, another packs entries into pages by encoded
 * size. Each page is a record that decodes alone, so the state hash is repeated on all of them.
 */
#include "chain/store/serve_records.h"

namespace solvenby {

Bytes PageCounts::encode() const {
  codec::Writer w(8);
  codec::write_u32(w, tx_pages);
  codec::write_u32(w, state_pages);
  return w.take();
}

Decoded<PageCounts> PageCounts::decode_exact(ByteView data) {
  return codec::decode_whole(data, [](codec::Reader& r) -> Decoded<PageCounts> {
    PageCounts c;
    c.tx_pages = SOLVENBY_TRY(codec::read_u32(r));
    c.state_pages = SOLVENBY_TRY(codec::read_u32(r));
    return c;
  });
}

void TxPageRecord::encode(codec::Writer& w) const {
  codec::write_u8(w, last ? 1 : 0);
  codec::write_raw(w, state_hash.bytes);
  codec::write_len(w, entries.size());
  for (const TxEntry& e : entries) e.encode(w);
}

Bytes TxPageRecord::encode() const {
  return codec::encode_to_bytes(*this);
}

Decoded<TxPageRecord> TxPageRecord::decode_exact(ByteView data) {
  return codec::decode_whole(data, [](codec::Reader& r) -> Decoded<TxPageRecord> {
    TxPageRecord p;
    p.last = SOLVENBY_TRY(codec::read_u8(r)) != 0;
    p.state_hash = Hash256{SOLVENBY_TRY(codec::read_array<32>(r))};
    // An entry is at least its height, an empty transaction, index and count.
    p.entries = SOLVENBY_TRY(codec::read_list<TxEntry>(
        r, kMaxEntries, 32, [](codec::Reader& in) { return TxEntry::decode(in); }));
    return p;
  });
}

namespace serve {

bool is_served_transaction(const Transaction& tx) {
  // Checked before the outputs: a transaction with no inputs is not served even if it has a stake
  // output.
  if (tx.inputs.empty()) return false;
  for (const TxOutput& o : tx.outputs) {
    if (o.kind.is<OutputKind::Stake>() || o.kind.is<OutputKind::Unbonding>()) return true;
  }
  return tx.carries_records();
}

std::vector<TxPageRecord> paginate_tx_entries(std::vector<TxEntry> entries,
                                              const Hash256& state_hash) {
  // Starting with one page means an empty entry list still gives a page, which ends up flagged
  // last.
  std::vector<TxPageRecord> pages(1);
  pages.back().state_hash = state_hash;
  std::size_t running = 0;
  for (TxEntry& e : entries) {
    const std::size_t size = e.encode().size();
    // Entries of 600,000, 500,000 and 400,000 bytes give two pages: the second would make
    // 1,100,000, so it opens a page at 500,000, and the third brings that to 900,000. The test for
    // zero stops an oversized first entry from leaving an empty page before it.
    if (running + size > TxPageRecord::kPageBudget && running != 0) {
      pages.emplace_back().state_hash = state_hash;
      running = size;
    } else {
      running += size;
    }
    pages.back().entries.push_back(std::move(e));
  }
  pages.back().last = true;
  return pages;
}

}  // namespace serve
}  // namespace solvenby
