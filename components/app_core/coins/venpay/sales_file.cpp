/*
 * Keeps a wallet's sales in one JSON file, forgiving a bad record but not a bad book. Loading
 * first cuts the text into one span per element of the sales array; if that fails, the file is set
 * aside and the list starts empty. Each span is then parsed alone, so an unreadable record costs
 * only itself, and the survivors are checked for bounds, arithmetic and repeated ids. Saving
 * replaces the whole file with the list it is given, so a failed read must reach the caller as an
 * error and not as an empty list.
 */
#include "app_core/coins/venpay/sales_file.h"

#include <array>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "common/files.h"
#include "common/json_reader.h"
#include "contract/json_writer.h"

namespace solvenby::app::venpay {

namespace {

constexpr std::uint64_t kMaxId = 1ull << 40;
constexpr std::uint32_t kMaxIndex = 1u << 24;
// Also guards the arithmetic in Sale::is_valid: above 18,446,744 cents the product with 10^12
// would no longer fit in 64 bits.
constexpr std::uint64_t kMaxCents = 1'000'000;
constexpr std::uint64_t kMinUnits = 1'000;
constexpr std::uint64_t kMaxUnits = 2'100'000'000'000'000;
constexpr std::uint64_t kMinCreated = 1'500'000'000;
constexpr std::uint64_t kMaxCreated = 4'102'444'800;
constexpr std::size_t kMaxRetired = 3;
constexpr std::size_t kMaxAddress = 100;

// Indexed by the numeric value of PayCoin for both reading and writing, so the order here must
// match the enum's. These names are what stands in saved files.
constexpr std::string_view kCoinNames[2] = {"Btc", "Ltc"};

bool units_in_bounds(std::uint64_t units) { return units >= kMinUnits && units <= kMaxUnits; }

bool is_alnum_ascii(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

json::Status read_coin_name(json::Reader& r, PayCoin& out) {
  std::string name;
  SOLVENBY_TRY(r.read_string(name));
  for (std::size_t i = 0; i < 2; ++i) {
    if (name == kCoinNames[i]) {
      out = static_cast<PayCoin>(i);
      return {};
    }
  }
  return fail(r.error("unknown coin"));
}

// "Btc", or the one-key object {"Btc": null}.
json::Status read_coin(json::Reader& r, PayCoin& out) {
  // A failed peek falls through to read_coin_name, which then reports the error.
  const auto c = r.peek();
  if (c && *c == '{') {
    const json::Form form = SOLVENBY_TRY(r.begin("a coin"));
    (void)form;
    std::string key;
    // The flag says whether this is the object's first key. An empty object has none and is
    // refused.
    const bool more = SOLVENBY_TRY(r.next_key(true, key));
    if (!more) return fail(r.error("unknown coin"));
    bool known = false;
    for (std::size_t i = 0; i < 2; ++i) {
      if (key == kCoinNames[i]) {
        out = static_cast<PayCoin>(i);
        known = true;
      }
    }
    if (!known) return fail(r.error("unknown coin"));
    SOLVENBY_TRY(r.colon());
    const bool null = SOLVENBY_TRY(r.take_null());
    if (!null) return fail(r.error("a coin's value must be null"));
    std::string next;
    const bool again = SOLVENBY_TRY(r.next_key(false, next));
    if (again) return fail(r.error("a coin has one key"));
    r.leave();
    return {};
  }
  return read_coin_name(r, out);
}

// Wraps a Sale to give it its JSON form. The keys in deserialize and serialize must stay in step,
// or saved records would stop reading back.
struct SaleRecord {
  Sale s;

  template <auto P>
  static constexpr json::Field<SaleRecord> f(std::string_view key,
                                             json::Absent absent = json::Absent::Required) {
    // The member pointer is a template argument, so the lambda captures nothing and the field
    // table can be constexpr.
    return {key, absent, [](json::Reader& r, SaleRecord& o) { return json::read_value(r, o.s.*P); }};
  }

  static json::Read<SaleRecord> deserialize(json::Reader& r) {
    using json::Absent;
    // Only tip_at_start and retired may be missing, and they then take their defaults. A record
    // lacking another field fails to read and is dropped by read_sales.
    static constexpr std::array<json::Field<SaleRecord>, 11> kFields{
        f<&Sale::id>("id"),
        json::Field<SaleRecord>{"coin", Absent::Required,
                                [](json::Reader& rr, SaleRecord& o) { return read_coin(rr, o.s.coin); }},
        f<&Sale::index>("index"),
        f<&Sale::address>("address"),
        f<&Sale::cents>("cents"),
        f<&Sale::units>("units"),
        f<&Sale::price_micro>("price_micro"),
        f<&Sale::created>("created"),
        f<&Sale::cancelled>("cancelled"),
        f<&Sale::tip_at_start>("tip_at_start", Absent::Default),
        f<&Sale::retired>("retired", Absent::Default),
    };
    return json::read_record(r, "Sale", kFields);
  }

  void serialize(json::Writer& w) const {
    w.begin_object()
        .field("id", s.id)
        .field("coin", kCoinNames[static_cast<std::size_t>(s.coin)])
        .field("index", s.index)
        .field("address", s.address)
        .field("cents", s.cents)
        .field("units", s.units)
        .field("price_micro", s.price_micro)
        .field("created", s.created)
        .field("cancelled", s.cancelled)
        .field("tip_at_start", s.tip_at_start)
        .field("retired", s.retired)
        .end_object();
  }
};

// Holds a reference to the list, so it must not outlive the vector it was made from.
struct BookWriting {
  const std::vector<Sale>& sales;
  void serialize(json::Writer& w) const {
    w.begin_object().key("sales").begin_array();
    for (const auto& s : sales) w.value(SaleRecord{s});
    w.end_array().end_object();
  }
};

// The text spans of the elements of the "sales" array, or none when the
// root is not a book (the file is damaged).
std::optional<std::vector<std::string_view>> sale_spans(std::string_view text) {
  // The spans are views into text, not copies, so the caller must keep the bytes alive until the
  // records are parsed.
  json::Reader r(text);
  std::vector<std::string_view> spans;
  auto read_sales = [&]() -> json::Status {
    const auto c = r.peek();
    if (!c || *c != '[') return fail(r.error("sales must be an array"));
    SOLVENBY_TRY(r.begin_array("the sales"));
    for (bool first = true;; first = false) {
      const bool more = SOLVENBY_TRY(r.next_element(first));
      if (!more) break;
      // The peeked character is not used; the call comes before the position is taken, so that the
      // span starts at the value itself.
      r.peek();
      const std::size_t start = r.pos();
      SOLVENBY_TRY(r.skip_value());
      spans.push_back(text.substr(start, r.pos() - start));
    }
    r.leave();
    return {};
  };
  auto read_root = [&]() -> json::Status {
    const json::Form form = SOLVENBY_TRY(r.begin("a sales book"));
    if (form == json::Form::Object) {
      bool seen = false;
      std::string key;
      for (bool first = true;; first = false) {
        key.clear();
        const bool more = SOLVENBY_TRY(r.next_key(first, key));
        if (!more) break;
        SOLVENBY_TRY(r.colon());
        // Unknown keys are skipped, so an extra one does not make the book count as damaged.
        if (key != "sales") {
          SOLVENBY_TRY(r.skip_value());
          continue;
        }
        if (seen) return fail(r.error("sales given twice"));
        seen = true;
        SOLVENBY_TRY(read_sales());
      }
      if (!seen) return fail(r.error("no sales"));
    } else {
      // The root may also be an array whose single element is the array of sales.
      const bool more = SOLVENBY_TRY(r.next_element(true));
      if (!more) return fail(r.error("no sales"));
      SOLVENBY_TRY(read_sales());
      SOLVENBY_TRY(r.end_fixed_array());
    }
    r.leave();
    // Anything left after the root is an error too, and makes the whole book unreadable.
    return r.finish();
  };
  if (!read_root()) return std::nullopt;
  return spans;
}

}  // namespace

// The order of checks matters: cents is bounded before it is multiplied, and a zero price is
// refused before it divides.
bool Sale::is_valid() const {
  if (id < 1 || id > kMaxId) return false;
  if (index > kMaxIndex) return false;
  if (cents < 1 || cents > kMaxCents) return false;
  if (!units_in_bounds(units)) return false;
  if (price_micro == 0) return false;
  // cents <= 10^6, so the product stays below 10^18 < 2^64.
  const std::uint64_t product = cents * 1'000'000'000'000ull;
  // Units are the price in coin, rounded up. With 2,500 cents and a price_micro of 30,000,000,000,
  // the product 2.5 * 10^15 divides to 83,333 with a remainder, so units must be exactly 83,334.
  const std::uint64_t want = product / price_micro + (product % price_micro != 0 ? 1 : 0);
  if (units != want) return false;
  if (created < kMinCreated || created > kMaxCreated) return false;
  if (address.empty() || address.size() > kMaxAddress) return false;
  for (char c : address)
    if (!is_alnum_ascii(c)) return false;
  // Retired entries are amounts in units, held to the same bounds as the current one but not to
  // its price arithmetic.
  if (retired.size() > kMaxRetired) return false;
  for (auto r : retired)
    if (!units_in_bounds(r)) return false;
  return true;
}

// A value that does not parse is left out without an error; the others keep their order.
std::vector<Sale> read_sales(const std::vector<std::string_view>& values) {
  std::vector<Sale> out;
  for (const auto value : values) {
    auto read = json::read_whole(value, [](json::Reader& r) { return SaleRecord::deserialize(r); });
    if (read) out.push_back(std::move(read->s));
  }
  return out;
}

void keep_valid(std::vector<Sale>& sales) {
  std::set<std::uint64_t> met;
  // A record's id counts as met whether it is kept or not.
  std::erase_if(sales, [&](const Sale& s) {
    const bool first = met.insert(s.id).second;
    // The first record with an id decides for all of them. If two share id 7 and the first is
    // invalid, both go, even when the second is sound.
    return !(first && s.is_valid());
  });
}

// An absent, oversized or damaged file gives an empty list; other read failures give an error.
MessageOr<std::vector<Sale>> load_sales(const std::filesystem::path& wallet_folder) {
  const auto path = wallet_folder / kSalesFile;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  // A missing file is reported through ec as well, so it is let through here and answered as an
  // empty book below.
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(contract::Message(kReadFailedSaid));
  if (!std::filesystem::exists(status)) return std::vector<Sale>{};
  auto bytes = files::read_file(path, kMaxFileSize);
  if (!bytes) {
    if (bytes.error().code == EFBIG) {
      (void)files::set_aside(path, "damaged");
      return std::vector<Sale>{};
    }
    // The file can vanish between the check above and this read, which counts as no book.
    if (bytes.error().code == ENOENT) return std::vector<Sale>{};
    return fail(contract::Message(kReadFailedSaid));
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  const auto spans = sale_spans(text);
  if (!spans) {
    (void)files::set_aside(path, "damaged");
    return std::vector<Sale>{};
  }
  std::vector<Sale> kept = read_sales(*spans);
  keep_valid(kept);
  // Cut only after the invalid records are gone, so they take up no places. What goes is the end
  // of the list.
  if (kept.size() > kMaxSales) kept.resize(kMaxSales);
  return kept;
}

namespace {

contract::Message save_failed_said(std::string reason) {
  return contract::Message::of("refusals.venpaySaveFailed", {std::move(reason)});
}

}  // namespace

// Writes the sales as given, without checking them; a record that breaks is_valid would be dropped
// at the next load. An empty list still writes a book with an empty array.
MessageOr<void> save_sales(const std::vector<Sale>& sales, const std::filesystem::path& wallet_folder) {
  auto text = json::compact(BookWriting{sales});
  if (!text) return fail(save_failed_said(text.error().text));
  const auto* data = reinterpret_cast<const std::uint8_t*>(text->data());
  auto written = files::replace_file(wallet_folder / kSalesFile, ByteView(data, text->size()), ".new");
  if (!written) return fail(save_failed_said(written.error().text));
  return {};
}

}  // namespace solvenby::app::venpay
