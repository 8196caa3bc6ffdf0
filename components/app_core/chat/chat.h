// Chat: the open wallet's chat in a slot behind its own lock, the reason
// kept when it could not be opened, and the chat's counters.
//
// The chat opens with the wallet (created with a new wallet, opened at
// restore and unlock) and closes when it locks. Every opening and every
// lock raise the chat file's generation and copy it into the wallet, so a
// copy of the file put back later is older than the wallet and is set
// aside instead of used (an old copy would reuse spent session keys).
//
// The status is read from a record that the open chat publishes after
// every round and every operation on it, under a small lock of its own.
// A relay round holds the chat lock only while it reads or writes the
// chat: it lets the lock go while its mailboxes are read and its outbox is
// posted, so that operations and locking the wallet do not wait for those
// relays (chat_tick.cpp). Its backup step still runs under the lock.
//
// Thread-safety: any thread may call any operation. Order: the session's
// lifecycle lock, then the chat lock, then the open-error lock (or the
// status record's lock, never both); the
// session's wallet lock is never held with the chat lock. No lock is held
// while the chat file is opened or made. The counters and the no-file flag
// are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_core/chat/chat_state.h"
#include "app_core/session/wallet_session.h"
#include "app_core/settings/notices.h"
#include "chat_sync/link/resolver.h"
#include "common/mutex.h"

namespace solvenby {
class AppCore;
class Wallet;
}  // namespace solvenby

namespace solvenby::app {

inline constexpr std::string_view kChatOnDeviceNotOpened =
    "This wallet's chat is already on this device but couldn't be opened.";
inline constexpr std::string_view kChatNotSetUp = "Chat isn't set up on this device yet.";

// What the front end shows of the chat.
struct ChatStatus {
  bool ready = false;
  bool can_set_up = false;
  std::string name;
  std::vector<std::string> relays;
  bool needs_relays = false;
  std::vector<std::string> problems;
  std::optional<std::uint64_t> last_sync;
  std::optional<std::uint64_t> backed_up;
  bool other_chat_elsewhere = false;
  // The other chat is this one brought back on another device (the same
  // identity): the contacts write to it there now.
  bool other_chat_moved = false;
  std::vector<std::string> project_relays;
  bool operator==(const ChatStatus&) const = default;
};

class Chat {
 public:
  explicit Chat(AppCore& core) : core_(core) {}
  Chat(const Chat&) = delete;
  Chat& operator=(const Chat&) = delete;

  // Whether a chat is open.
  bool filled() const EXCLUDES(chat_mu_);
  // The chat is on; false at start and after every lock.
  bool on() const { return on_.load(); }
  // +1 at every wallet lock (a chat round of an older lock is stale).
  std::uint64_t generation() const { return generation_.load(); }
  // +1 each time a relay round brought something (a message, a contact's
  // or a group's change): the page is told at once instead of at its poll.
  std::uint64_t news() const { return news_.load(); }

  // Opens the wallet's chat, making a new one when `create`; called under
  // the lifecycle lock before the wallet enters its slot. Failures end in
  // the kept open error.
  void open_chat(Wallet& wallet, bool create) EXCLUDES(chat_mu_, error_mu_);
  // The opening proper: opens or (with a setup) makes the chat file, sets
  // an older copy aside, raises the file's generation and installs the
  // chat. Gives the generation to record in the wallet, or nothing (a chat
  // already open stays as it is).
  std::optional<std::uint64_t> open_chat_store(const ChatKeys& keys,
                                               std::optional<std::uint64_t> wallet_generation,
                                               std::optional<chat::ChatSetup> setup)
      EXCLUDES(chat_mu_, error_mu_);

  // The chat's steps of locking the wallet, which never fail: before the
  // open wallet is taken out, raise_generation; once it is out but before
  // it closes, drop, given it (the file's raised generation is recorded in
  // the wallet, which must still be open); after it closed, close.
  void raise_generation() { generation_.fetch_add(1); }
  void drop(Wallet* wallet) EXCLUDES(chat_mu_, error_mu_);
  void close() { on_.store(false); }

  ChatStatus status() const EXCLUDES(chat_mu_, error_mu_);

  // Runs `fn` on the open chat under the chat lock. `fn` gives a
  // Result<T, std::string>; with no chat open the answer is the sentence of
  // access_error() instead. `fn` must not take the session's locks.
  template <class Fn>
  std::invoke_result_t<Fn&, chat::ChatState&> with_open(Fn&& fn) EXCLUDES(chat_mu_, error_mu_) {
    {
      MutexLock lock(chat_mu_);
      if (chat_) {
        auto out = std::invoke(fn, *chat_);
        publish(*chat_);
        return out;
      }
    }
    return std::unexpected(access_error());
  }
  // Why no chat is open: the locked-wallet sentence without a wallet, else
  // the kept opening error, else that the chat is not set up here.
  std::string access_error() const EXCLUDES(error_mu_);
  // The kept reason the chat is not open, or kChatOnDeviceNotOpened.
  std::string open_error() const EXCLUDES(error_mu_);
  // Set when this wallet has no chat file, so the chat can be set up.
  bool no_chat_file() const { return no_chat_file_.load(); }
  // The relays for chat-relay traffic outside the chat: the open chat's own,
  // else the test network's built-in ones, else none.
  std::vector<std::string> chat_relays() const EXCLUDES(chat_mu_);
  // The first three relay-name-shaped nodes of the connection settings.
  std::vector<std::string> configured_relay_nodes() const;
  // Puts a chat made outside open_chat_store (one brought back from the
  // relays' backup) into the slot, closing any record found there, and
  // clears the kept open error and the no-file flag.
  void adopt(chat::ChatState state) EXCLUDES(chat_mu_, error_mu_) { install(std::move(state)); }
  // The test network's built-in relays (none elsewhere).
  std::vector<std::string> project_relays() const { return builtin_relays(); }
  // The open chat's relays with their pinned server keys; none when closed.
  std::optional<Result<std::vector<std::pair<std::string, std::optional<Hash256>>>, std::string>>
  relay_targets() const EXCLUDES(chat_mu_);

  // The open chat's relays with their pinned server keys as last
  // published; none when closed. Never waits for a relay round.
  std::optional<Result<std::vector<std::pair<std::string, std::optional<Hash256>>>, std::string>>
  published_relay_targets() const EXCLUDES(status_mu_);

  // One step of the chat thread (chat_tick.cpp): a relay round on the open
  // chat when one is due, and the chat notices of what it brought, recorded
  // unless the wallet was locked meanwhile or chat notices are off.
  std::vector<Notice> tick() EXCLUDES(chat_mu_, error_mu_, status_mu_);
  // How links to relays are opened, for the open chat and those opened
  // later; by default the system's name lookup and the light client's
  // relay connection.
  void set_relay_opener(chat::RelayOpener opener) EXCLUDES(chat_mu_);
  // That opener, for relay work done with no chat lock held (the search
  // for this wallet's backup); it stays usable while the core lives.
  chat::RelayOpener unlocked_relay_opener() EXCLUDES(chat_mu_);

 private:
  // The status and relay targets of the open chat, read from its store.
  void publish(const chat::ChatState& state) REQUIRES(chat_mu_) EXCLUDES(status_mu_);
  void unpublish() EXCLUDES(status_mu_);
  chat::RelayOpener relay_opener() REQUIRES(chat_mu_);
  std::vector<std::string> builtin_relays() const;
  void set_open_error(std::optional<std::string> text) EXCLUDES(error_mu_);
  void install(chat::ChatState state) EXCLUDES(chat_mu_, error_mu_);

  AppCore& core_;
  mutable Mutex chat_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::optional<chat::ChatState> chat_ GUARDED_BY(chat_mu_);
  // +1 whenever a chat enters or leaves the slot: a relay round that let
  // the lock go drops its results when this moved meanwhile.
  std::uint64_t opening_ GUARDED_BY(chat_mu_) = 0;
  mutable Mutex error_mu_ ACQUIRED_AFTER(chat_mu_);
  std::optional<std::string> open_error_ GUARDED_BY(error_mu_);
  std::atomic<bool> no_chat_file_{false};
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::uint64_t> news_{0};
  std::atomic<bool> on_{false};
  // The opener given, else the system lookup's (made at first use).
  chat::RelayOpener opener_ GUARDED_BY(chat_mu_);
  std::unique_ptr<chat_sync::SystemResolver> resolver_ GUARDED_BY(chat_mu_);
  // What the open chat last published; empty while none is open.
  struct Published {
    ChatStatus status;
    Result<std::vector<std::pair<std::string, std::optional<Hash256>>>, std::string> targets;
  };
  mutable Mutex status_mu_ ACQUIRED_AFTER(chat_mu_);
  std::optional<Published> published_ GUARDED_BY(status_mu_);
};

}  // namespace solvenby::app
