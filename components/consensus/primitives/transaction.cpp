#include "consensus/primitives/transaction.h"

#include <algorithm>

#include "common/hashes.h"

namespace solvenby {

using namespace tx_limits;

// ---- OutPoint

void OutPoint::encode(codec::Writer& w) const {
  txid.encode(w);
  codec::write_u32(w, index);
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
  codec::write_u8(w, tag());
  if (const Stake* s = get<Stake>()) {
    codec::write_raw(w, s->voting_key);
    s->reward_lock.encode(w);
    codec::write_raw(w, s->finality_key);
    codec::write_raw(w, s->deposit_signature);
  } else if (const Data* d = get<Data>()) {
    codec::write_bytes(w, d->payload);
  } else if (const Extension* e = get<Extension>()) {
    codec::write_bytes(w, e->payload);
  }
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
  codec::write_u64(w, amount);
  lock.encode(w);
  kind.encode(w);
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
  codec::write_u32(w, type);
  codec::write_bytes(w, data);
}

Decoded<ExtensionEntry> ExtensionEntry::decode(codec::Reader& r, std::uint32_t max_data) {
  ExtensionEntry e;
  e.type = SOLVENBY_TRY(codec::read_u32(r));
  e.data = SOLVENBY_TRY(codec::read_vec(r, max_data));
  return e;
}

// ---- Transaction

void Transaction::encode_base(codec::Writer& w) const {
  codec::write_u32(w, version);
  codec::write_len(w, inputs.size());
  for (const TxInput& in : inputs) in.prevout.encode(w);
  codec::write_len(w, outputs.size());
  for (const TxOutput& out : outputs) out.encode(w);
  codec::write_u32(w, lock_time);
  if (version == 3) {
    codec::write_len(w, extensions.size());
    for (const ExtensionEntry& e : extensions) e.encode(w);
  }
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

Hash256 Transaction::txid() const {
  codec::Writer w(encoded_size());  // room for the base, which is part of it
  encode_base(w);
  return hashes::tagged_hash("SLVB/txid/v1", w.view());
}

Hash256 Transaction::wtxid() const {
  return hashes::tagged_hash("SLVB/wtxid/v1", encode());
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

hashes::Sha256 sighash_prefix(std::string_view tag, std::uint32_t magic, const Hash256& txid,
                              std::uint32_t input_index, const TxOutput& spent) {
  codec::Writer w(4 + 32 + 4 + 8 + 32 + 210);
  codec::write_u32(w, magic);
  txid.encode(w);
  codec::write_u32(w, input_index);
  spent.encode(w);
  hashes::Sha256 h = hashes::tagged_hasher(tag);
  h.update(w.view());
  return h;
}

}  // namespace

Hash256 Transaction::sighash_v1(std::uint32_t magic, const Hash256& txid, std::uint32_t input_index,
                                const TxOutput& spent) {
  return sighash_prefix("SLVB/sighash/v1", magic, txid, input_index, spent).finish();
}

Hash256 Transaction::sighash_v2(std::uint32_t magic, const Hash256& txid, std::uint32_t input_index,
                                const TxOutput& spent, std::uint8_t branch_index) {
  hashes::Sha256 h = sighash_prefix("SLVB/sighash/v2", magic, txid, input_index, spent);
  h.update(ByteView(&branch_index, 1));
  return h.finish();
}

Hash256 Transaction::sighash_v3(std::uint32_t magic, const Hash256& txid, std::uint32_t input_index,
                                const TxOutput& spent, std::uint8_t path) {
  hashes::Sha256 h = sighash_prefix("SLVB/sighash/v3", magic, txid, input_index, spent);
  h.update(ByteView(&path, 1));
  return h.finish();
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

void CoinView::add(const OutPoint& op, Coin coin) {
  map_.insert_or_assign(op, Entry(std::move(coin)));
}

void CoinView::mark_spent(const OutPoint& op) {
  map_.insert_or_assign(op, Entry());
}

std::optional<Coin> CoinView::spend(const OutPoint& op) {
  auto it = map_.find(op);
  if (it == map_.end()) return std::nullopt;
  std::optional<Coin> out;
  if (it->second) out.emplace(std::move(*it->second));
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
