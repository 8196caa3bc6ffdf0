// The compact JSON form of the safety state, the plaintext that
// "safety.json" seals. Keys go in declared order and every field is written,
// so what this writes reads back equal through SafetyState::read_text.
#include <charconv>
#include <nlohmann/json.hpp>

#include "wallet_core/safety/safety_records.h"

namespace solvenby::safety {
namespace {

// Declared ahead of Out so that its constrained value template can find the write of each record,
// including records nested in others. A new record type needs a declaration here as well as a
// definition below.
class Out;
void write(Out& o, const SafetySettings& v);
void write(Out& o, const PendingChange& v);
void write(Out& o, const Spend& v);
void write(Out& o, const Paid& v);
void write(Out& o, const ScheduledSend& v);
void write(Out& o, const FinalityMark& v);
void write(Out& o, const PendingXmrNode& v);
void write(Out& o, const SignedTx& v);
void write(Out& o, const HeldSent& v);
void write(Out& o, const HoldMark& v);
void write(Out& o, const EthMined& v);
void write(Out& o, const EthSentVersion& v);
void write(Out& o, const EthSent& v);
void write(Out& o, const EthPending& v);
void write(Out& o, const UsdSettings& v);
void write(Out& o, const UsdPendingChange& v);
void write(Out& o, const UsdSpend& v);
void write(Out& o, const UsdScheduledSend& v);
void write(Out& o, const DayHigh& v);
void write(Out& o, const PriceMark& v);
void write(Out& o, const UsdBucket& v);

// Appends JSON to a string it borrows, which must outlive it. Commas between fields come from one
// flag: opening an object clears it, key writes a comma if it is set and clears it, and a finished
// value sets it. So two fields give {"a":1,"b":2} with no comma after the brace or at the end.
class Out {
 public:
  explicit Out(std::string& s) : s_(s) {}

  void raw(std::string_view t) { s_.append(t); }
  // The name is copied without escaping, so it must not contain quotes, backslashes or control
  // characters.
  void key(std::string_view k) {
    if (need_comma_) s_.push_back(',');
    s_.push_back('"');
    s_.append(k);
    s_.append("\":");
    need_comma_ = false;
  }
  void open_object() {
    s_.push_back('{');
    need_comma_ = false;
  }
  void close_object() {
    s_.push_back('}');
    // A closed object is itself a finished value, so the next key in the object around it needs a
    // comma.
    need_comma_ = true;
  }

  void value(std::uint64_t v) {
    // The largest 64-bit number has 20 digits, so the conversion can't run out of room and its
    // error code can be ignored.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    s_.append(buf, end);
    need_comma_ = true;
  }
  void value(U128 v) {
    char buf[40];
    char* p = buf + sizeof buf;
    // Digits are filled in from the end of the buffer backwards. The loop body runs before the
    // test so that zero still yields one digit; the largest 128-bit value has 39 digits and fits
    // in 40.
    do {
      *--p = static_cast<char>('0' + static_cast<int>(v % 10));
      v /= 10;
    } while (v != 0);
    s_.append(p, buf + sizeof buf);
    need_comma_ = true;
  }
  void value(std::uint32_t v) { value(std::uint64_t{v}); }
  // Widening makes a single byte come out as a number, so 7 is written as 7 and not as a
  // character.
  void value(std::uint8_t v) { value(std::uint64_t{v}); }
  void value(bool v) {
    s_.append(v ? "true" : "false");
    need_comma_ = true;
  }
  void value(const std::string& v) {
    // Texts that are not valid UTF-8 are written with replacement
    // characters rather than failing the whole save.
    s_.append(nlohmann::json(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    need_comma_ = true;
  }
  // Fixed-size byte arrays become lists of decimal numbers, not hex text: the bytes 1 and 255 are
  // written as [1,255].
  template <std::size_t N>
  void value(const std::array<std::uint8_t, N>& v) {
    bytes(v.data(), N);
  }
  void value(const Bytes& v) { bytes(v.data(), v.size()); }
  template <class T>
  void value(const std::optional<T>& v) {
    // An empty optional still gets its key, with null as the value, which keeps "not set" distinct
    // from zero.
    if (v) {
      value(*v);
    } else {
      s_.append("null");
      need_comma_ = true;
    }
  }
  // Elements are separated here by index, because value never looks at need_comma_. Stored order
  // is kept, which matters for lists such as paid, where note_paid drops entries from the front.
  // An empty list is [].
  template <class T>
  void value(const std::vector<T>& list) {
    s_.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i != 0) s_.push_back(',');
      value(list[i]);
    }
    s_.push_back(']');
    need_comma_ = true;
  }
  // The constraint admits only types that have a write overload, so a record without one is a
  // compile error instead of being saved wrongly.
  template <class T>
  requires requires(Out& o, const T& t) { write(o, t); }
  void value(const T& record) { write(*this, record); }
  void value(const family::FamilyRecord& f) {
    // A family record is turned into a JSON value elsewhere and dumped here without spaces; bad
    // UTF-8 is replaced so that the dump does not throw.
    s_.append(
        family::record_to_json(f).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    need_comma_ = true;
  }

  // Keeps key and value paired. Writing a value without its key, or two keys in a row, would give
  // broken JSON.
  template <class T>
  void field(std::string_view k, const T& v) {
    key(k);
    value(v);
  }

 private:
  void bytes(const std::uint8_t* p, std::size_t n) {
    s_.push_back('[');
    for (std::size_t i = 0; i < n; ++i) {
      if (i != 0) s_.push_back(',');
      // A byte has at most three digits, so four characters are enough.
      char buf[4];
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, unsigned{p[i]});
      (void)ec;
      s_.append(buf, end);
    }
    s_.push_back(']');
    need_comma_ = true;
  }

  std::string& s_;
  // True just after a finished value, false after a key or an opening brace.
  bool need_comma_ = false;
};

// Each record as one object, keys in declared order.
#define SAFETY_OBJECT(o, body) \
  do {                         \
    (o).open_object();         \
    body;                      \
    (o).close_object();        \
  } while (0)

void write(Out& o, const SafetySettings& v) {
  SAFETY_OBJECT(o, o.field("daily_limit", v.daily_limit); o.field("large_send", v.large_send));
}
void write(Out& o, const PendingChange& v) {
  SAFETY_OBJECT(o, o.field("settings", v.settings); o.field("effective_at", v.effective_at));
}
void write(Out& o, const Spend& v) {
  SAFETY_OBJECT(o, o.field("id", v.id); o.field("time", v.time); o.field("amount", v.amount);
                o.field("to", v.to); o.field("known", v.known));
}
void write(Out& o, const Paid& v) {
  SAFETY_OBJECT(o, o.field("to", v.to); o.field("time", v.time));
}
void write(Out& o, const ScheduledSend& v) {
  SAFETY_OBJECT(o, o.field("id", v.id); o.field("address", v.address); o.field("amount", v.amount);
                o.field("created_at", v.created_at); o.field("ready_at", v.ready_at));
}
void write(Out& o, const FinalityMark& v) {
  SAFETY_OBJECT(o, o.field("target", v.target); o.field("source", v.source));
}
void write(Out& o, const PendingXmrNode& v) {
  SAFETY_OBJECT(o, o.field("url", v.url); o.field("effective_at", v.effective_at));
}
void write(Out& o, const SignedTx& v) {
  SAFETY_OBJECT(o, o.field("asset", v.asset); o.field("txid", v.txid));
}
void write(Out& o, const HeldSent& v) {
  SAFETY_OBJECT(o, o.field("asset", v.asset); o.field("txid", v.txid);
                o.field("counted_from", v.counted_from));
}
void write(Out& o, const HoldMark& v) {
  SAFETY_OBJECT(o, o.field("hold", v.hold); o.field("scheduled", v.scheduled);
                o.field("txid", v.txid));
}
void write(Out& o, const EthMined& v) {
  SAFETY_OBJECT(o, o.field("hash", v.hash); o.field("block", v.block); o.field("fee", v.fee);
                o.field("success", v.success));
}
void write(Out& o, const EthSentVersion& v) {
  SAFETY_OBJECT(o, o.field("hash", v.hash); o.field("cancel", v.cancel);
                o.field("max_fee", v.max_fee));
}
void write(Out& o, const EthSent& v) {
  SAFETY_OBJECT(o, o.field("nonce", v.nonce); o.field("asset", v.asset);
                o.field("recipient", v.recipient); o.field("amount", v.amount);
                o.field("signed_at", v.signed_at); o.field("versions", v.versions);
                o.field("mined", v.mined); o.field("dropped", v.dropped);
                o.field("taken_over", v.taken_over); o.field("found", v.found));
}
void write(Out& o, const EthPending& v) {
  SAFETY_OBJECT(o, o.field("nonce", v.nonce); o.field("hash", v.hash);
                o.field("eth_out", v.eth_out); o.field("usdc_out", v.usdc_out);
                o.field("raw", v.raw); o.field("signed_at", v.signed_at); o.field("asset", v.asset);
                o.field("recipient", v.recipient); o.field("amount", v.amount);
                o.field("gas_limit", v.gas_limit); o.field("max_fee_per_gas", v.max_fee_per_gas);
                o.field("tip", v.tip); o.field("cancelled", v.cancelled);
                o.field("replaced", v.replaced); o.field("unnoted", v.unnoted));
}
// Both limits are optional, so a wallet with neither set writes
// {"daily_limit":null,"large_send":null}.
void write(Out& o, const UsdSettings& v) {
  SAFETY_OBJECT(o, o.field("daily_limit", v.daily_limit); o.field("large_send", v.large_send));
}
void write(Out& o, const UsdPendingChange& v) {
  SAFETY_OBJECT(o, o.field("settings", v.settings); o.field("effective_at", v.effective_at));
}
void write(Out& o, const UsdSpend& v) {
  SAFETY_OBJECT(o, o.field("id", v.id); o.field("time", v.time); o.field("value", v.value);
                o.field("to", v.to); o.field("known", v.known));
}
// The value fixed at scheduling is saved along with the send, so take_scheduled can record that
// same value after a restart, whatever the price has done since.
void write(Out& o, const UsdScheduledSend& v) {
  SAFETY_OBJECT(o, o.field("id", v.id); o.field("asset", v.asset); o.field("address", v.address);
                o.field("amount_units", v.amount_units); o.field("value", v.value);
                o.field("created_at", v.created_at); o.field("ready_at", v.ready_at));
}
// The day is a count of whole days (a time divided by kDay), not a time in seconds.
void write(Out& o, const DayHigh& v) {
  SAFETY_OBJECT(o, o.field("day", v.day); o.field("per_coin", v.per_coin));
}
// Keeping seen_wall lets usd_price notice after a restart that the wall clock has gone back. The
// special first_seen values 0 and 1 are written as plain numbers and must read back unchanged.
void write(Out& o, const PriceMark& v) {
  SAFETY_OBJECT(o, o.field("asset", v.asset); o.field("per_coin", v.per_coin);
                o.field("time", v.time); o.field("seen_wall", v.seen_wall);
                o.field("highs", v.highs); o.field("disputed", v.disputed);
                o.field("first_seen", v.first_seen));
}
// The member signed_txs goes under the key "signed", which is a keyword in C++ and can't name a
// member. A waiting feed_off_at is saved too, so a restart doesn't begin that wait again.
void write(Out& o, const UsdBucket& v) {
  SAFETY_OBJECT(o, o.field("settings", v.settings); o.field("pending", v.pending);
                o.field("spends", v.spends); o.field("paid", v.paid);
                o.field("scheduled", v.scheduled); o.field("latest", v.latest);
                o.field("feed_off", v.feed_off); o.field("feed_off_at", v.feed_off_at);
                o.field("signed", v.signed_txs); o.field("eth_pending", v.eth_pending);
                o.field("eth_sent", v.eth_sent));
}

#undef SAFETY_OBJECT

}  // namespace

std::string SafetyState::to_json() const {
  std::string s;
  // Only an estimate to avoid repeated regrowth; a state that needs more simply makes the string
  // grow.
  s.reserve(4096 + spends.size() * 160 + paid.size() * 140 + usd.signed_txs.size() * 150 +
            usd.latest.size() * 400);
  Out o(s);
  o.open_object();
  o.field("settings", settings);
  o.field("pending", pending);
  o.field("spends", spends);
  o.field("paid", paid);
  o.field("scheduled", scheduled);
  // Saved so that numbering goes on after a reload, instead of handing out ids that stored spends
  // and schedules already carry.
  o.field("next_id", next_id);
  o.field("chain_time", chain_time);
  // Null here means no pause; a stored time makes check_record_limit and take_scheduled refuse.
  o.field("paused_until", paused_until);
  o.field("pause_from_sync", pause_from_sync);
  o.field("family", family);
  o.field("chat_generation", chat_generation);
  o.field("ended_plans", ended_plans);
  o.field("claims", claims);
  o.field("generation", generation);
  o.field("finality_mark", finality_mark);
  o.field("usd", usd);
  o.field("swap_next", swap_next);
  o.field("swap_locked", swap_locked);
  o.field("swap_handed_out", swap_handed_out);
  o.field("swap_unlocked", swap_unlocked);
  o.field("pinned_on", pinned_on);
  o.field("folder", folder);
  o.field("xmr_own_node", xmr_own_node);
  o.field("xmr_own_node_pending", xmr_own_node_pending);
  o.field("held_sent", held_sent);
  o.field("hold_marks", hold_marks);
  o.close_object();
  return s;
}

}  // namespace solvenby::safety
