/*
 * Packs the terms of a swap into an 80-byte note enciphered under its swap number, and gets the
 * terms back from the wallet's seed and that number. find_swap_note tries numbers against the data
 * outputs of a transaction and stores a match as a row with a MAC; recover_swap_notes later checks
 * those rows and rebuilds their contracts. Deciphering alone proves nothing, so both compare the
 * rebuilt contract's lock id with a known lock. The last functions read and write the wallet's
 * sealed swap records file.
 */
#include "wallet_core/swap/swap_notes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>

#include "common/codec.h"
#include "common/hashes.h"
#include "consensus/base/network_params.h"
#include "consensus/crypto/signatures.h"
#include "wallet_core/db/wallet_internal.h"
#include "wallet_core/keys/key_derivation.h"
#include "wallet_core/swap/swap_watch.h"

namespace solvenby {
namespace {

// Fills from the last byte backwards, most significant byte first: 0x0102 in 4 bytes becomes 00 01
// 02 in the last three after a leading 00. Bits above the given width are dropped, so callers must
// keep the value in range.
void put_be(std::uint8_t* at, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, v >>= 8) at[i] = static_cast<std::uint8_t>(v);
}

std::uint64_t get_be(const std::uint8_t* at, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | at[i];
  return v;
}

// XORs the keystream of number n's note key over the buffer.
void apply_keystream(const WalletKeys& keys, std::uint32_t n,
                     std::span<std::uint8_t, swap_note::kNoteSize> buffer) {
  // XOR undoes itself, so make_note and open_note share this call. The key depends only on seed,
  // network and number, so a number should carry just one published note: two under the same
  // keystream would give away the XOR of their contents.
  const Secret key = swap_note::note_key(keys.seed.view(), keys.network, n);
  (void)swap_note::keystream(key.view(), buffer);  // the derived key is always 32 bytes
}

}  // namespace

namespace swap_note {

std::optional<SwapNoteBytes> make_note(const SwapDeal& deal, const WalletKeys& keys,
                                       std::uint32_t n) {
  // The amount gets only 6 bytes in the note, so larger values are refused here, not cut off by
  // put_be.
  if (deal.amount >= kSwapAmountLimit) return std::nullopt;
  SwapNoteBytes note{};
  // Bit 4 is fixed, bit 0 is the taker and bits 1 and 2 hold the leg: a taker with leg 1 gives
  // 0x13. After this byte come the key at 1, the hash at 34, the timeouts at 66 and 70 and the
  // amount at 74, which ends at byte 80. parse_note reads the same offsets, so the two must change
  // together.
  note[0] = static_cast<std::uint8_t>(0x10 | (deal.taker ? 0x01 : 0x00) |
                                      ((deal.litecoin_leg & 0x03) << 1));
  std::copy(deal.their_key.begin(), deal.their_key.end(), note.begin() + 1);
  std::copy(deal.hash.bytes.begin(), deal.hash.bytes.end(), note.begin() + 34);
  put_be(note.data() + 66, deal.our_timeout, 4);
  put_be(note.data() + 70, deal.their_timeout, 4);
  put_be(note.data() + 74, deal.amount, 6);
  apply_keystream(keys, n, note);
  return note;
}

std::optional<SwapDeal> parse_note(ByteView plain) {
  if (plain.size() != kNoteSize) return std::nullopt;
  const std::uint8_t flags = plain[0];
  // Only 0x10 to 0x13 pass, so a leg of 2 or 3 is refused. For noise that is 4 values in 256,
  // which stops most wrong numbers here.
  if ((flags & 0xF8) != 0x10 || (flags & 0x04) != 0) return std::nullopt;
  // A compressed key starts with 2 or 3; this cheap test spares most of the remaining noise the
  // costlier key check below.
  if (plain[1] != 2 && plain[1] != 3) return std::nullopt;
  SwapDeal deal;
  std::copy(plain.begin() + 1, plain.begin() + 34, deal.their_key.begin());
  if (!signatures::is_valid_compressed_key(deal.their_key)) return std::nullopt;
  std::copy(plain.begin() + 34, plain.begin() + 66, deal.hash.bytes.begin());
  deal.our_timeout = static_cast<std::uint32_t>(get_be(plain.data() + 66, 4));
  deal.their_timeout = static_cast<std::uint32_t>(get_be(plain.data() + 70, 4));
  deal.amount = get_be(plain.data() + 74, 6);
  deal.taker = (flags & 0x01) != 0;
  deal.litecoin_leg = static_cast<std::uint8_t>((flags >> 1) & 0x03);
  return deal;
}

// A result means only that the bytes have the shape of a deal, as the note holds no checksum.
// Callers must compare the contract it gives with something they know.
std::optional<SwapDeal> open_note(const WalletKeys& keys, std::uint32_t n, ByteView sealed) {
  if (sealed.size() != kNoteSize) return std::nullopt;
  SwapNoteBytes buffer{};
  std::copy(sealed.begin(), sealed.end(), buffer.begin());
  // The flags byte rules out most wrong numbers before any key work on
  // the rest; the whole note is still deciphered only once.
  apply_keystream(keys, n, buffer);
  auto deal = parse_note(ByteView(buffer.data(), buffer.size()));
  // The buffer holds the deciphered terms, so it is wiped whether or not the parse worked.
  OPENSSL_cleanse(buffer.data(), buffer.size());
  return deal;
}

}  // namespace swap_note

namespace wallet {

// All fields before the note have a fixed width and the note comes last, so two different rows
// can't give the same message. Changing the order or a width would make recover_swap_notes skip
// the rows already stored.
Hash256 swap_note_rows_mac(const WalletKeys& keys, const Hash256& txid, std::uint32_t counter,
                           std::uint32_t vout, const Hash256& lock, std::uint64_t height,
                           ByteView note) {
  const Secret key = hd::swap_note_rows_key(keys);
  codec::Writer msg;
  msg.put(txid.view());
  codec::write_u32(msg, counter);
  codec::write_u32(msg, vout);
  msg.put(lock.view());
  codec::write_u64(msg, height);
  msg.put(note);
  return hashes::hmac_sha256(key.view(), msg.view());
}

Result<void, WalletError> find_swap_note(Wallet& w, const Transaction& tx, const Hash256& txid,
                                         std::uint64_t height) {
  std::optional<std::uint32_t> limit;
  for (const TxOutput& out : tx.outputs) {
    auto payload = DataOutput::payload(out);
    if (!payload || payload->size() != swap_note::kNoteSize) continue;
    // The counter is read only once a payload of note size turns up, so other transactions cost no
    // lookup. The sum is made in 64 bits before the cap: a first free number of 10 gives a limit
    // of 611, and numbers 0 to 610 are tried.
    if (!limit) {
      const std::uint64_t free = SOLVENBY_TRY(next_free_swap_number(w));
      limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(free + 601, kSwapNumberLimit));
    }
    for (std::uint32_t n = 0; n < *limit; ++n) {
      auto deal = swap_note::open_note(w.keys(), n, *payload);
      if (!deal) continue;
      auto contract = swap_contract(w, n, *deal);
      if (!contract) continue;
      const Hash256 lock = contract->lock_id();
      std::optional<std::uint32_t> vout;
      for (std::size_t j = 0; j < tx.outputs.size() && !vout; ++j) {
        const TxOutput& o = tx.outputs[j];
        // The output must carry a nonzero amount, have kind tag 0 and pay the rebuilt lock. This
        // is what confirms the number; without such an output the search goes on.
        if (o.amount != 0 && o.kind.tag() == 0 && o.lock == lock)
          vout = static_cast<std::uint32_t>(j);
      }
      if (!vout) continue;
      const Hash256 mac = swap_note_rows_mac(w.keys(), txid, n, *vout, lock, height, *payload);
      SOLVENBY_TRY(wallet_detail::parts(w).swaps.record_note(
          txid, n, *vout, lock, wallet_detail::cap_i64(height), *payload, mac));
      SOLVENBY_TRY(upsert_swap_watch(w, lock, height));
      // Raised after the row and the watch are stored, and the return that follows means at most
      // one note is recorded per call.
      SOLVENBY_TRY(raise_swap_next(w, n));
      return {};
    }
  }
  return {};
}

Result<std::vector<RestoredSwap>, WalletError> recover_swap_notes(Wallet& w) {
  const auto stored = SOLVENBY_TRY(wallet_detail::parts(w).swaps.notes());
  std::vector<RestoredSwap> out;
  for (const SwapNoteRow& row : stored) {
    // The copies below write into 32-byte arrays, so rows with other lengths have to be dropped
    // first.
    if (row.txid.size() != 32 || row.lock.size() != 32 || row.mac.size() != 32) continue;
    Hash256 txid{}, lock{};
    std::copy(row.txid.begin(), row.txid.end(), txid.bytes.begin());
    std::copy(row.lock.begin(), row.lock.end(), lock.bytes.begin());
    const Hash256 mac =
        swap_note_rows_mac(w.keys(), txid, row.counter, row.vout, lock, row.height, row.note);
    // Compared in constant time. A row that fails is skipped and not reported, so one bad row does
    // not keep the others from being restored.
    if (CRYPTO_memcmp(mac.bytes.data(), row.mac.data(), 32) != 0) continue;
    // The stored counter says which number to open with, so no search is needed here, and the MAC
    // covers that counter.
    auto deal = swap_note::open_note(w.keys(), row.counter, row.note);
    if (!deal) continue;
    auto contract = swap_contract(w, row.counter, *deal);
    // The contract is built again from the note and must give the stored lock, so a restored swap
    // agrees with its row.
    if (!contract || contract->lock_id() != lock) continue;
    out.push_back(
        RestoredSwap{*deal, row.counter, std::move(*contract), txid, row.vout, row.height});
  }
  return out;
}

// Reading and writing both get their handle here, so they use the same name, seed, label and
// network. A wallet without a folder gets an error before a path is formed.
Result<SealedFile, WalletError> swap_records_file(const Wallet& w) {
  if (w.folder().empty()) return fail(WalletError::damaged("the wallet has no folder"));
  auto f = sealed_file::open(w.folder(), "swaps.sealed", w.keys().seed.view(),
                             "solvenby/swap-records/v1", network_name(w.network()));
  if (!f) return fail(WalletError::file(std::move(f).error()));
  return std::move(*f);
}

Result<std::optional<Bytes>, WalletError> read_swap_records(const Wallet& w) {
  const SealedFile f = SOLVENBY_TRY(swap_records_file(w));
  auto r = sealed_file::read(f);
  if (!r) return fail(WalletError::file(std::move(r).error()));
  // The optional is handed on as it is, so the caller has to deal with an empty one apart from an
  // error.
  return std::move(*r);
}

Result<void, WalletError> write_swap_records(const Wallet& w, ByteView bytes) {
  const SealedFile f = SOLVENBY_TRY(swap_records_file(w));
  auto r = sealed_file::write(f, bytes);
  if (!r) return fail(WalletError::file(std::move(r).error()));
  return {};
}

}  // namespace wallet
}  // namespace solvenby
