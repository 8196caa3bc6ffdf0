/*
 * Folds the scan's outputs into two maps, one keyed by the transaction that spends them and one by
 * the transaction that brought them, then turns each entry into a row. The first map must be
 * complete before the received rows are built, because a received transaction also found there is
 * the change of a payment and gets no row. Rows are sorted before the limit cuts them. Sums
 * saturate instead of wrapping.
 */
#include "app_core/coins/xmr/xmr_history.h"

#include <algorithm>
#include <limits>
#include <map>

#include "common/amount.h"
#include "common/checked_math.h"
#include "common/hex.h"

namespace solvenby::app {

namespace {

using checked::sat_add;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// One spending transaction, summed over the outputs it takes. A marked of 0 means that no output
// still waits under a pending mark.
struct Outgoing {
  bool confirmed = false;
  std::uint64_t height = 0;
  std::uint64_t inputs = 0;
  std::uint64_t marked = 0;
  std::optional<std::uint64_t> fee;  // as its block gave it
};

struct Incoming {
  std::uint64_t amount = 0;
  std::uint64_t height = 0;
  bool miner = false;
  std::optional<std::uint64_t> unlock_block;
  std::optional<std::uint64_t> unlock_time;
};

// Keeps the highest value seen: outputs locked to 100 and 200 leave 200, so the row stays locked
// until the last one opens.
void raise(std::optional<std::uint64_t>& slot, std::uint64_t value) {
  if (!slot || *slot < value) slot = value;
}

// T - back x 120, 0 below zero or when the product overflows.
std::uint64_t time_back(std::uint64_t tip_time, std::uint64_t back) {
  // Checked by division, since the product itself could wrap. With a tip time of 1000, 5 blocks
  // back gives 400, and 9 blocks (1080) gives 0.
  if (back > kMax / kXmrBlockSeconds) return 0;
  const std::uint64_t d = back * kXmrBlockSeconds;
  return d > tip_time ? 0 : tip_time - d;
}

std::uint64_t confirmations_at(std::optional<std::uint64_t> last, std::uint64_t height) {
  // This test also keeps the unsigned subtraction below from wrapping. The block itself counts:
  // last 100 and height 91 give 10.
  if (!last || *last < height) return 0;
  return sat_add(*last - height, std::uint64_t{1});
}

struct Row {
  XmrHistoryItem item;
  std::uint64_t marked = 0;
  xmr::Hash32 hash{};
};

}  // namespace

std::vector<XmrHistoryItem> xmr_history_rows(const xmr::ScanState& scan, const std::vector<XmrSentRecord>& sends,
                                             std::uint32_t limit) {
  const std::uint64_t T = scan.tip_time;
  const std::optional<std::uint64_t> L = scan.last_scanned_height();
  std::map<xmr::Hash32, Outgoing> out;
  std::map<xmr::Hash32, Incoming> in;
  for (const xmr::Owned& o : scan.outputs) {
    // A spend in a block wins over a pending mark, so an output carrying both is added to the
    // inputs once.
    if (o.spent) {
      Outgoing& g = out[o.spent->tx];
      g.confirmed = true;
      g.height = std::max(g.height, o.spent->height);
      g.inputs = sat_add(g.inputs, o.amount);
      if (o.spent->fee) g.fee = o.spent->fee;
    } else if (o.pending) {
      Outgoing& g = out[o.pending->tx];
      g.marked = std::max(g.marked, o.pending->time);
      g.inputs = sat_add(g.inputs, o.amount);
    }
    // Spent outputs are counted here too, so a received row stays after its coins are spent.
    Incoming& r = in[o.tx];
    r.amount = sat_add(r.amount, o.amount);
    r.height = std::max(r.height, o.height);
    r.miner = r.miner || o.miner;
    if (o.lock.kind == xmr::UnlockTime::Kind::Block) {
      // A lock counts as over once the next block reaches it: with L at 99, a lock to 100 is
      // dropped and one to 101 is kept. Without L every block lock stands.
      if (!(L && sat_add(*L, std::uint64_t{1}) >= o.lock.value)) raise(r.unlock_block, o.lock.value);
    } else if (o.lock.kind == xmr::UnlockTime::Kind::Time) {
      if (!(sat_add(T, kXmrBlockSeconds) >= o.lock.value)) raise(r.unlock_time, o.lock.value);
    }
  }

  std::vector<Row> rows;
  for (const auto& [hash, g] : out) {
    Row row;
    row.hash = hash;
    row.marked = g.marked;
    XmrHistoryItem& it = row.item;
    it.txid = hex::encode(ByteView(hash.data(), hash.size()));
    it.outgoing = true;
    const auto change_at = in.find(hash);
    const std::uint64_t change = change_at == in.end() ? 0 : change_at->second.amount;
    const auto sent = std::find_if(sends.begin(), sends.end(), [&](const XmrSentRecord& s) { return s.hash == hash; });
    // When this wallet sent it: its record's time, else (a record kept
    // before the time was) the pending mark's.
    std::uint64_t sent_at = g.marked;
    if (sent != sends.end() && sent->sent_at != 0) sent_at = sent->sent_at;
    if (sent != sends.end()) {
      it.amount = amount::format_units(sent->amount, 12);
      it.fee = amount::format_units(sent->fee, 12);
    } else if (g.confirmed) {
      // A payment made by another copy of this wallet: what left it is
      // the amount and the fee its block names.
      std::uint64_t left = g.inputs > change ? g.inputs - change : 0;
      // Inputs of 10, change of 6 and a fee of 1 give an amount of 3. A fee above what left is not
      // shown, as subtracting it would wrap.
      if (g.fee && *g.fee <= left) {
        left -= *g.fee;
        it.fee = amount::format_units(*g.fee, 12);
      }
      it.amount = amount::format_units(left, 12);
    } else {
      // With neither a record nor a block, the change can't be told apart, so the full inputs
      // stand as the upper bound.
      it.amount = amount::format_units(g.inputs, 12);
      it.at_most = true;
    }
    // Dated when this wallet sent it, on its way and confirmed alike, as
    // every coin's sent rows are. A payment no sending time is known of
    // (made by another copy of this wallet, or put back on its way by a
    // reorganisation) goes by its block's estimated time, and on its way
    // by the tip's.
    if (g.confirmed && L && *L >= g.height) {
      it.confirmations = sat_add(*L - g.height, std::uint64_t{1});
      it.state = it.confirmations < kXmrConfirmationsNeeded ? "confirming" : "done";
      it.height = g.height;
      if (T != 0) it.about_time = time_back(T, *L - g.height);
    } else if (g.confirmed) {
      // The block lies above the last scanned height, or there is none, so confirmations stay 0
      // and no blocks are counted back.
      it.state = "confirming";
      it.height = g.height;
      if (L && T != 0) it.about_time = T;
    } else {
      it.state = "pending";
      if (T != 0) it.about_time = T;
    }
    if (sent_at != 0) {
      it.about_time = sent_at;
      it.sent_time = true;
    }
    rows.push_back(std::move(row));
  }
  for (const auto& [hash, g] : in) {
    if (out.contains(hash)) continue;
    Row row;
    row.hash = hash;
    XmrHistoryItem& it = row.item;
    it.txid = hex::encode(ByteView(hash.data(), hash.size()));
    it.amount = amount::format_units(g.amount, 12);
    it.height = g.height;
    it.miner = g.miner;
    it.unlock_block = g.unlock_block;
    it.unlock_time = g.unlock_time;
    it.needed = g.miner ? kXmrRewardConfirmationsNeeded : kXmrConfirmationsNeeded;
    it.confirmations = confirmations_at(L, g.height);
    // Too few confirmations come before any lock: a row shows "locked" only once it has enough of
    // them and a lock still stands.
    if (g.unlock_block)
      it.state = it.confirmations < it.needed ? "confirming" : "locked";
    else if (it.confirmations < it.needed)
      it.state = "confirming";
    else if (g.unlock_time)
      it.state = "locked";
    else
      it.state = "done";
    if (T != 0 && L) it.about_time = time_back(T, *L > g.height ? *L - g.height : 0);
    rows.push_back(std::move(row));
  }
  // The hash is unique among the rows, so ties can't remain and the order is the same on each
  // call.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    const bool ah = a.item.height.has_value(), bh = b.item.height.has_value();
    if (ah != bh) return !ah;
    const std::uint64_t ahv = a.item.height.value_or(0), bhv = b.item.height.value_or(0);
    if (ahv != bhv) return ahv > bhv;
    if (a.marked != b.marked) return a.marked > b.marked;
    return a.hash < b.hash;
  });
  std::vector<XmrHistoryItem> items;
  for (std::size_t i = 0; i < rows.size() && i < limit; ++i) items.push_back(std::move(rows[i].item));
  return items;
}

}  // namespace solvenby::app
