#include "consensus/primitives/transaction.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/hashes.h"

namespace solvenby {

using namespace tx_limits;

namespace {

// ---- The encodings' one body
//
// Outputs and the transaction base are written through a sink, so the same
// code fills a Writer (`encode`) and feeds the hashes of the ids and
// signature hashes without building the bytes first. A sink has
// put(const std::uint8_t*, std::size_t).

// Appends to a codec::Writer.
struct WriterSink {
  codec::Writer& w;
  void put(const std::uint8_t* p, std::size_t n) { w.put(ByteView(p, n)); }
};

// Feeds one or two SHA-256s through a stack buffer, so hashing a
// transaction takes a few large updates instead of one per field. The
// bytes reach the hashes only on flush.
class HashSink {
 public:
  explicit HashSink(hashes::Sha256& first, hashes::Sha256* second = nullptr)
      : first_(first), second_(second) {}
  HashSink(const HashSink&) = delete;
  HashSink& operator=(const HashSink&) = delete;

  void put(const std::uint8_t* p, std::size_t n) {
    if (n == 0) return;  // an empty payload may have no storage at all
    if (n > kCapacity - used_) {
      flush();
      if (n > kCapacity) {
        feed(p, n);
        return;
      }
    }
    std::memcpy(buf_.data() + used_, p, n);
    used_ += n;
  }
  void flush() {
    if (used_ > 0) feed(buf_.data(), used_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kCapacity = 2048;
  void feed(const std::uint8_t* p, std::size_t n) {
    first_.update(ByteView(p, n));
    if (second_) second_->update(ByteView(p, n));
  }

  hashes::Sha256& first_;
  hashes::Sha256* second_;
  std::array<std::uint8_t, kCapacity> buf_;
  std::size_t used_ = 0;
};

// Asks for the cache lines a pass over the outputs reads before it starts:
// the kind's variant index at the end of each output and, with `heads`,
// the amount and lock at its start. An output spans several cache lines of
// which a pass reads two or three, and the outputs of a block are seldom
// still cached when it is checked; requested all at once, the misses
// overlap instead of coming one by one.
void prefetch_outputs(const std::vector<TxOutput>& outputs, bool heads) {
  for (const TxOutput& out : outputs) {
    if (heads) {
      __builtin_prefetch(&out.amount);
      __builtin_prefetch(reinterpret_cast<const char*>(&out.lock) + sizeof(out.lock) - 1);
    }
    __builtin_prefetch(reinterpret_cast<const char*>(&out.kind.value) + sizeof(out.kind.value) - 1);
  }
}

template <class Sink>
void put_u8(Sink& s, std::uint8_t v) {
  s.put(&v, 1);
}

template <class Sink>
void put_u32(Sink& s, std::uint32_t v) {
  std::uint8_t b[4];
  codec::store_u32(b, v);
  s.put(b, 4);
}

// A count or length as a u32; like codec::write_len, one that does not fit
// ends the process rather than write a prefix that disagrees with what
// follows.
template <class Sink>
void put_len(Sink& s, std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max()) std::abort();
  put_u32(s, static_cast<std::uint32_t>(n));
}

template <class Sink>
void put_bytes(Sink& s, ByteView data) {
  put_len(s, data.size());
  s.put(data.data(), data.size());
}

template <class Sink>
void put_outpoint(Sink& s, const OutPoint& op) {
  std::uint8_t b[36];
  std::memcpy(b, op.txid.bytes.data(), 32);
  codec::store_u32(b + 32, op.index);
  s.put(b, sizeof b);
}

// The fields that follow a kind's tag byte (none for Payment and Unbonding).
template <class Sink>
void put_kind_body(Sink& s, const OutputKind& k) {
  if (const OutputKind::Stake* st = k.get<OutputKind::Stake>()) {
    s.put(st->voting_key.data(), st->voting_key.size());
    s.put(st->reward_lock.bytes.data(), 32);
    s.put(st->finality_key.data(), st->finality_key.size());
    s.put(st->deposit_signature.data(), st->deposit_signature.size());
  } else if (const OutputKind::Data* d = k.get<OutputKind::Data>()) {
    put_bytes(s, d->payload);
  } else if (const OutputKind::Extension* e = k.get<OutputKind::Extension>()) {
    put_bytes(s, e->payload);
  }
}

// u64 amount, 32-byte lock and the tag byte in one piece, then the kind's
// fields.
template <class Sink>
void put_output(Sink& s, const TxOutput& out) {
  std::uint8_t head[8 + 32 + 1];
  codec::store_u64(head, out.amount);
  std::memcpy(head + 8, out.lock.bytes.data(), 32);
  head[40] = out.kind.tag();
  s.put(head, sizeof head);
  put_kind_body(s, out.kind);
}

template <class Sink>
void put_extension(Sink& s, const ExtensionEntry& e) {
  put_u32(s, e.type);
  put_bytes(s, e.data);
}

template <class Sink>
void put_base(Sink& s, const Transaction& tx) {
  put_u32(s, tx.version);
  put_len(s, tx.inputs.size());
  for (const TxInput& in : tx.inputs) put_outpoint(s, in.prevout);
  put_len(s, tx.outputs.size());
  prefetch_outputs(tx.outputs, true);
  for (const TxOutput& out : tx.outputs) put_output(s, out);
  put_u32(s, tx.lock_time);
  if (tx.version == 3) {
    put_len(s, tx.extensions.size());
    for (const ExtensionEntry& e : tx.extensions) put_extension(s, e);
  }
}

// A hasher already fed with the prefix of one of the fixed tags, made once.
template <const char* Tag>
hashes::Sha256 tagged_prefix() {
  static const hashes::Sha256 prefix = hashes::tagged_hasher(Tag);
  return prefix;
}

constexpr char kTxidTag[] = "SLVB/txid/v1";
constexpr char kWtxidTag[] = "SLVB/wtxid/v1";
constexpr char kSighashV1Tag[] = "SLVB/sighash/v1";
constexpr char kSighashV2Tag[] = "SLVB/sighash/v2";
constexpr char kSighashV3Tag[] = "SLVB/sighash/v3";

}  // namespace

// ---- OutPoint

void OutPoint::encode(codec::Writer& w) const {
  WriterSink s{w};
  put_outpoint(s, *this);
}

Decoded<OutPoint> OutPoint::decode(codec::Reader& r) {
  OutPoint op;
  op.txid = SOLVENBY_TRY(Hash256::decode(r));
  op.index = SOLVENBY_TRY(codec::read_u32(r));
  return op;
}

// ---- OutputKind

std::uint8_t OutputKind::tag() const {
  if (const Extension* e = get<Extension>()) return e->type;
  return static_cast<std::uint8_t>(value.index());
}

void OutputKind::encode(codec::Writer& w) const {
  WriterSink s{w};
  put_u8(s, tag());
  put_kind_body(s, *this);
}

namespace {

// Fills `out` in place: moving a freshly built variant through the result
// type trips a false maybe-uninitialized report of g++ 12 at -O1.
Decoded<void> decode_kind_into(codec::Reader& r, OutputKind& out) {
  std::uint8_t tag = SOLVENBY_TRY(codec::read_u8(r));
  switch (tag) {
    case 0x00:
      out.value.emplace<OutputKind::Payment>();
      return {};
    case 0x01: {
      OutputKind::Stake& s = out.value.emplace<OutputKind::Stake>();
      s.voting_key = SOLVENBY_TRY(codec::read_array<33>(r));
      s.reward_lock = SOLVENBY_TRY(Hash256::decode(r));
      s.finality_key = SOLVENBY_TRY(codec::read_array<48>(r));
      s.deposit_signature = SOLVENBY_TRY(codec::read_array<96>(r));
      return {};
    }
    case 0x02:
      out.value.emplace<OutputKind::Unbonding>();
      return {};
    case 0x03: {
      OutputKind::Data& d = out.value.emplace<OutputKind::Data>();
      d.payload = SOLVENBY_TRY(codec::read_vec(r, kMaxDataPayload));
      return {};
    }
    default: {
      OutputKind::Extension& e = out.value.emplace<OutputKind::Extension>();
      e.type = tag;
      e.payload = SOLVENBY_TRY(codec::read_vec(r, kMaxExtensionPayload));
      return {};
    }
  }
}

}  // namespace

Decoded<OutputKind> OutputKind::decode(codec::Reader& r) {
  Decoded<OutputKind> out{std::in_place};
  SOLVENBY_TRY(decode_kind_into(r, *out));
  return out;
}

// ---- TxOutput

void TxOutput::encode(codec::Writer& w) const {
  WriterSink s{w};
  put_output(s, *this);
}

Decoded<TxOutput> TxOutput::decode(codec::Reader& r) {
  TxOutput out;
  out.amount = SOLVENBY_TRY(codec::read_u64(r));
  out.lock = SOLVENBY_TRY(Hash256::decode(r));
  SOLVENBY_TRY(decode_kind_into(r, out.kind));
  return out;
}

std::optional<TxOutput> DataOutput::create(ByteView payload) {
  if (payload.size() > kMaxDataPayload) return std::nullopt;
  TxOutput out;
  out.kind = OutputKind::Data{Bytes(payload.begin(), payload.end())};
  return out;
}

std::optional<ByteView> DataOutput::payload(const TxOutput& out) {
  const OutputKind::Data* d = out.kind.get<OutputKind::Data>();
  if (!d) return std::nullopt;
  ByteView v = d->payload;
  // An output built in memory may hold more; what is returned never does.
  return v.first(std::min<std::size_t>(v.size(), kMaxDataPayload));
}

// ---- ExtensionEntry

void ExtensionEntry::encode(codec::Writer& w) const {
  WriterSink s{w};
  put_extension(s, *this);
}

Decoded<ExtensionEntry> ExtensionEntry::decode(codec::Reader& r, std::uint32_t max_data) {
  ExtensionEntry e;
  e.type = SOLVENBY_TRY(codec::read_u32(r));
  e.data = SOLVENBY_TRY(codec::read_vec(r, max_data));
  return e;
}

// ---- Transaction

void Transaction::encode_base(codec::Writer& w) const {
  WriterSink s{w};
  put_base(s, *this);
}

Bytes Transaction::encode_base() const {
  codec::Writer w;
  encode_base(w);
  return w.take();
}

void Transaction::encode(codec::Writer& w) const {
  encode_base(w);
  for (const TxInput& in : inputs) {
    if (version == 3)
      in.witness.encode_v3(w);
    else
      in.witness.encode(w);
  }
}

Bytes Transaction::encode() const {
  return codec::encode_to_bytes(*this, encoded_size());
}

namespace {

// Smallest encodings, used to bound reservations by the remaining input.
constexpr std::size_t kMinOutputSize = 8 + 32 + 1;
constexpr std::size_t kMinKeyWitnessSize = 1 + 4 + 4;

Decoded<ExtensionEntry> decode_tx_extension(codec::Reader& r) {
  return ExtensionEntry::decode(r, kMaxExtensionData);
}

}  // namespace

Decoded<Transaction> Transaction::decode(codec::Reader& r) {
  Transaction tx;
  tx.version = SOLVENBY_TRY(codec::read_u32(r));
  std::vector<OutPoint> prevouts =
      SOLVENBY_TRY(codec::read_list<OutPoint>(r, kMaxInputs, 36, OutPoint::decode));
  tx.outputs =
      SOLVENBY_TRY(codec::read_list<TxOutput>(r, kMaxOutputs, kMinOutputSize, TxOutput::decode));
  tx.lock_time = SOLVENBY_TRY(codec::read_u32(r));
  if (tx.version == 3) {
    tx.extensions =
        SOLVENBY_TRY(codec::read_list<ExtensionEntry>(r, kMaxExtensions, 8, decode_tx_extension));
  }
  const std::size_t min_witness = kMinKeyWitnessSize + (tx.version == 3 ? 1 : 0);
  tx.inputs.reserve(std::min(prevouts.size(), r.remaining() / min_witness));
  for (const OutPoint& op : prevouts) {
    Witness wit = SOLVENBY_TRY(tx.version == 3 ? Witness::decode_v3(r) : Witness::decode(r));
    tx.inputs.push_back(TxInput{op, std::move(wit)});
  }
  return tx;
}

bool Transaction::carries_records() const {
  return std::any_of(extensions.begin(), extensions.end(),
                     [](const ExtensionEntry& e) { return e.type == 2 || e.type == 3; });
}

bool Transaction::creates_unbonding() const {
  return std::any_of(outputs.begin(), outputs.end(),
                     [](const TxOutput& o) { return o.kind.is<OutputKind::Unbonding>(); });
}

namespace {

// The witnesses of `tx` as `encode` appends them, fed to `h`.
void hash_witnesses(const Transaction& tx, hashes::Sha256& h) {
  codec::Writer w(tx.inputs.size() * 120);  // a one-key witness is 107 bytes
  for (const TxInput& in : tx.inputs) {
    if (tx.version == 3)
      in.witness.encode_v3(w);
    else
      in.witness.encode(w);
  }
  if (w.size() > 0) h.update(w.view());
}

}  // namespace

Hash256 Transaction::txid() const {
  hashes::Sha256 h = tagged_prefix<kTxidTag>();
  HashSink s(h);
  put_base(s, *this);
  s.flush();
  return h.finish();
}

Hash256 Transaction::wtxid() const {
  hashes::Sha256 h = tagged_prefix<kWtxidTag>();
  HashSink s(h);
  put_base(s, *this);
  s.flush();
  hash_witnesses(*this, h);
  return h.finish();
}

Transaction::Ids Transaction::ids() const {
  hashes::Sha256 t = tagged_prefix<kTxidTag>();
  hashes::Sha256 wt = tagged_prefix<kWtxidTag>();
  HashSink s(t, &wt);
  put_base(s, *this);
  s.flush();
  hash_witnesses(*this, wt);
  return Ids{t.finish(), wt.finish()};
}

namespace {

std::size_t kind_size(const OutputKind& k) {
  if (k.is<OutputKind::Stake>()) return 210;
  if (const auto* d = k.get<OutputKind::Data>()) return 5 + d->payload.size();
  if (const auto* e = k.get<OutputKind::Extension>()) return 5 + e->payload.size();
  return 1;
}

std::size_t key_part_size(const Witness& w) {
  return 1 + 4 + 33 * w.keys.size() + 4 + 65 * w.signatures.size();
}

std::size_t witness_v3_size(const Witness& w) {
  if (const Witness::Branch* b = w.branch())
    return 1 + 1 + 4 + 4 + 32 * b->proof.size() + key_part_size(w);
  if (const Witness::Program* p = w.program()) {
    std::size_t n = 1 + 4 + p->program.size() + 4;
    for (const Bytes& item : p->items) n += 4 + item.size();
    return n;
  }
  return 1 + key_part_size(w);
}

}  // namespace

std::size_t Transaction::encoded_size() const {
  std::size_t n = 4 + 4 + 36 * inputs.size() + 4 + 4;
  prefetch_outputs(outputs, false);
  for (const TxOutput& out : outputs) n += 8 + 32 + kind_size(out.kind);
  if (version == 3) {
    n += 4;
    for (const ExtensionEntry& e : extensions) n += 8 + e.data.size();
  }
  for (const TxInput& in : inputs)
    n += version == 3 ? witness_v3_size(in.witness) : key_part_size(in.witness);
  return n;
}

namespace {

// The tagged hash of `Tag` over magic, txid, input index, the spent
// output's encoding and, when given, one trailing byte.
template <const char* Tag>
Hash256 sighash(std::uint32_t magic, const Hash256& txid, std::uint32_t input_index,
                const TxOutput& spent, const std::uint8_t* trailer) {
  hashes::Sha256 h = tagged_prefix<Tag>();
  {
    HashSink s(h);
    std::uint8_t head[4 + 32 + 4];
    codec::store_u32(head, magic);
    std::memcpy(head + 4, txid.bytes.data(), 32);
    codec::store_u32(head + 36, input_index);
    s.put(head, sizeof head);
    put_output(s, spent);
    if (trailer) s.put(trailer, 1);
    s.flush();
  }
  return h.finish();
}

}  // namespace

Hash256 Transaction::sighash_v1(std::uint32_t magic, const Hash256& txid, std::uint32_t input_index,
                                const TxOutput& spent) {
  return sighash<kSighashV1Tag>(magic, txid, input_index, spent, nullptr);
}

Hash256 Transaction::sighash_v2(std::uint32_t magic, const Hash256& txid, std::uint32_t input_index,
                                const TxOutput& spent, std::uint8_t branch_index) {
  return sighash<kSighashV2Tag>(magic, txid, input_index, spent, &branch_index);
}

Hash256 Transaction::sighash_v3(std::uint32_t magic, const Hash256& txid, std::uint32_t input_index,
                                const TxOutput& spent, std::uint8_t path) {
  return sighash<kSighashV3Tag>(magic, txid, input_index, spent, &path);
}

// ---- Coin

void Coin::encode(codec::Writer& w) const {
  output.encode(w);
  codec::write_u64(w, height);
  codec::write_flag(w, coinbase);
}

Decoded<Coin> Coin::decode(codec::Reader& r) {
  Coin c;
  c.output = SOLVENBY_TRY(TxOutput::decode(r));
  c.height = SOLVENBY_TRY(codec::read_u64(r));
  c.coinbase = SOLVENBY_TRY(codec::read_flag(r, "coinbase flag must be 0 or 1"));
  return c;
}

// ---- CoinView

std::optional<Coin> CoinView::get(const OutPoint& op) const {
  auto it = map_.find(op);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

const Coin* CoinView::find(const OutPoint& op) const {
  auto it = map_.find(op);
  if (it == map_.end() || !it->second) return nullptr;
  return &*it->second;
}

void CoinView::add(const OutPoint& op, Coin coin) {
  map_.insert_or_assign(op, Entry(std::move(coin)));
}

void CoinView::mark_spent(const OutPoint& op) {
  map_.insert_or_assign(op, Entry());
}

std::optional<Coin> CoinView::spend(const OutPoint& op) {
  std::optional<Entry> entry = take(op);
  if (!entry) return std::nullopt;
  return std::move(*entry);
}

std::optional<CoinView::Entry> CoinView::exchange(const OutPoint& op, Coin coin) {
  auto [it, inserted] = map_.try_emplace(op, std::move(coin));
  if (inserted) return std::nullopt;
  std::optional<Entry> before(std::move(it->second));
  it->second.emplace(std::move(coin));
  return before;
}

std::optional<CoinView::Entry> CoinView::take(const OutPoint& op) {
  auto it = map_.find(op);
  if (it == map_.end()) return std::nullopt;
  std::optional<Entry> out(std::move(it->second));
  map_.erase(it);
  return out;
}

void CoinView::apply(const CoinView& changes) {
  for (const auto& [op, entry] : changes.map_) {
    if (entry)
      map_.insert_or_assign(op, entry);
    else
      map_.erase(op);
  }
}

void CoinView::undo_block(std::span<const Transaction> txs,
                          std::span<const std::pair<OutPoint, Coin>> spent, CoinView& undo) {
  for (const auto& [op, coin] : spent) undo.add(op, coin);
  for (const Transaction& tx : txs) {
    const Hash256 id = tx.txid();
    for (std::size_t i = 0; i < tx.outputs.size(); ++i)
      undo.mark_spent(OutPoint{id, static_cast<std::uint32_t>(i)});
  }
}

}  // namespace solvenby
