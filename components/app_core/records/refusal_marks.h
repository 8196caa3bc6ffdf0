// RefusalMarks: a payment's refusal that may come after its wallet was
// locked, kept so that it outlives the run and stays that wallet's.
//
// The step that writes a payment as sending arms a mark in the wallet's own
// stored values: the payment's id, a fresh random token, and the hold it
// counts under the dollar limits. An answer heard while the wallet is open
// drops the mark with the rest of the payment's record. A refusal heard
// when the wallet (or the coin wallet) is closed fires the mark: a file
// named by its token and holding the refusal's text goes into the wallet
// folder, which needs no key, and the mark is noted in memory as well. The
// next opening of that wallet reads its marks: a fired one is settled as
// refused; one whose send is still waiting for its answer in this run is
// left to that send; any other (its send taken while locked, or the answer
// lost with a kill) is dropped, the payment on its way. Another wallet has
// none of these marks among its values, so it never settles them.
//
// A wallet written before marks existed simply has none. Thread-safety:
// the memory of this run has its own lock, taken alone; the stored values
// are the caller's to reach under the wallet lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/hash256.h"
#include "common/mutex.h"
#include "common/result.h"
#include "contract/message.h"
#include "app_core/records/notices.h"
#include "wallet_core/db/wallet.h"
#include "wallet_core/db/wallet_error.h"
#include "wallet_core/safety/safety_records.h"

namespace solvenby::app {

struct RefusalMark {
  Hash256 txid{};
  std::array<std::uint8_t, 16> token{};
  std::uint64_t hold_id = 0;  // its place under the dollar limits, if any
  // The scheduled send the payment was made from, which a refusal puts
  // back on its schedule (stored beside the marks under the key's
  // "_scheduled" value: a wallet from before it has none).
  std::optional<safety::UsdScheduledSend> scheduled;
  bool operator==(const RefusalMark&) const = default;
};

// A stored mark at an opening, with what is known of its send.
struct DueMark {
  RefusalMark mark;
  bool in_flight = false;              // its send still waits for its answer
  std::optional<contract::Message> refused;  // fired: the refusal
};

class RefusalMarks {
 public:
  // The marks are stored under `key` of the wallet's values.
  explicit RefusalMarks(std::string key) : key_(std::move(key)) {}
  RefusalMarks(const RefusalMarks&) = delete;
  RefusalMarks& operator=(const RefusalMarks&) = delete;

  // At most this many marks are kept; an arm beyond it is refused.
  static constexpr std::size_t kMaxMarks = 256;
  // The longest refusal text a fired mark keeps, and the largest file it
  // reads (the English with its phrase).
  static constexpr std::size_t kMaxText = 1'000;
  static constexpr std::size_t kMaxFile = 16'000;

  // Stores a new mark of `txid` (under the caller's write of the payment)
  // and counts its send as waiting for its answer. Fails when no token can
  // be drawn, when kMaxMarks are stored, or when the value can't be saved.
  Result<RefusalMark, WalletError> arm(Wallet& w, const Hash256& txid, std::uint64_t hold_id = 0,
                                       std::optional<safety::UsdScheduledSend> scheduled = std::nullopt)
      EXCLUDES(mu_);
  // The send's answer came: it no longer waits.
  void answered(const RefusalMark& mark) EXCLUDES(mu_);
  // The send was refused with the wallet out of reach: its file in
  // `folder` and this run's memory say so. The file's error when it
  // couldn't be written: only this run's memory has it then, so a restart
  // before the next opening counts the payment as on its way.
  // The file keeps the refusal as the message it is (its phrase beside
  // its English); one an older version wrote holds the English alone.
  Result<void, FileError> fire(const std::filesystem::path& folder, const RefusalMark& mark,
                               const contract::Message& why) EXCLUDES(mu_);
  // Every mark stored in `w`, with what this run and `folder` know of it.
  // A stored value that can't be read counts as none.
  std::vector<DueMark> due(Wallet& w, const std::filesystem::path& folder) const EXCLUDES(mu_);
  // Forgets the mark: its stored entry, its file and this run's memory of
  // it. A failed write leaves the entry for the next opening, harmlessly.
  void drop(Wallet& w, const std::filesystem::path& folder, const RefusalMark& mark)
      EXCLUDES(mu_);
  // How many fired marks this run has not settled yet.
  std::size_t fired_count() const EXCLUDES(mu_);

 private:
  using Token = std::array<std::uint8_t, 16>;
  const std::string key_;
  mutable Mutex mu_;
  std::set<Token> in_flight_ GUARDED_BY(mu_);
  std::map<Token, contract::Message> fired_ GUARDED_BY(mu_);
};

// What the user is told at once when a fired mark of a `coin` payment
// ("Bitcoin", "SLVB") couldn't be written (`error`): the refusal lives in
// this run only, so the wallet must be opened again before the program
// quits, and the folder mended.
NewNotice refusal_not_kept_notice(std::string_view coin, const FileError& error);

// A fired mark's file: the refusal as a message, and its reading (the
// whole content as the English when it is no such record, as an older
// version wrote it).
std::string encode_refusal_file(const contract::Message& why);
contract::Message decode_refusal_file(std::string_view content);

// The stored form of a list of marks, and its reading (none for bytes that
// are not a whole list). The scheduled sends are not in it: older versions
// read it as it always was.
Bytes encode_refusal_marks(const std::vector<RefusalMark>& marks);
std::optional<std::vector<RefusalMark>> decode_refusal_marks(ByteView bytes);
// The scheduled sends of the marks that have one, by token, and their
// reading (none for bytes that are not a whole list).
Bytes encode_marked_scheduled(const std::vector<RefusalMark>& marks);
std::optional<std::vector<std::pair<std::array<std::uint8_t, 16>, safety::UsdScheduledSend>>> decode_marked_scheduled(
    ByteView bytes);

}  // namespace solvenby::app
