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
// chat: it lets the lock go while its mailboxes are read, its outbox is
// posted and its backup is kept on the relays, so that operations and
// locking the wallet do not wait for those relays (chat_tick.cpp).
//
// Thread-safety: any thread may call any operation. The chat's locks in
// the core's order (core/app_core.h): after the session's lifecycle lock,
// the chat lock, then the open-error lock or the status record's lock; the
// wallet lock is never held with the chat lock. No lock is held
// while the chat file is opened or made. The counters and the no-file flag
// are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app_core/chat/chat_restore.h"
#include "app_core/chat/chat_state.h"
#include "app_core/chat/contact_ops.h"
#include "app_core/chat/group_ops.h"
#include "app_core/chat/relay_links.h"
#include "app_core/records/notices.h"
#include "app_core/session/wallet_session.h"
#include "chat_sync/link/resolver.h"
#include "common/mutex.h"
#include "contract/message.h"

namespace solvenby {
class AppContext;
class Wallet;
}  // namespace solvenby

namespace solvenby::app_core_testing {
struct ChatAccess;
}  // namespace solvenby::app_core_testing

namespace solvenby::app {

class Addresses;

inline constexpr contract::FixedMessage kChatOnDeviceNotOpenedSaid{"refusals.chatOnDeviceNotOpened"};
inline constexpr contract::FixedMessage kChatNotSetUpSaid{"refusals.chatNotSetUp"};

// What the front end shows of the chat.
struct ChatStatus {
  bool ready = false;
  bool can_set_up = false;
  std::string name;
  std::vector<std::string> relays;
  bool needs_relays = false;
  std::vector<std::string> problems;
  // Beside each of `problems`, the same line in the page's chat texts, or
  // none where it is a relay's or the store's own words.
  std::vector<std::optional<Phrase>> problem_phrases;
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
  // Records the chat's notices among the settings' (Settings::record_notices)
  // and gives back those it kept.
  using RecordNotices = std::function<std::vector<Notice>(std::vector<NewNotice>)>;

  // The context for what is fixed at its making (parameters, folders,
  // clocks, outside services); the session for the open wallet and its
  // lifecycle steps; the addresses for the QR scan's turn; where its
  // notices are recorded.
  Chat(AppContext& context, WalletSession& session, Addresses& addresses,
       RecordNotices record_notices)
      : context_(context),
        session_(session),
        addresses_(addresses),
        record_notices_(std::move(record_notices)) {}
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

  // Why no chat is open: the locked-wallet sentence without a wallet, else
  // the kept opening error, else that the chat is not set up here.
  contract::Message access_error() const EXCLUDES(error_mu_);
  // The kept reason the chat is not open, or kChatOnDeviceNotOpenedSaid.
  contract::Message open_error() const EXCLUDES(error_mu_);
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
  std::optional<MessageOr<std::vector<std::pair<std::string, std::optional<Hash256>>>>>
  relay_targets() const EXCLUDES(chat_mu_);

  // The open chat's relays with their pinned server keys as last
  // published; none when closed. Never waits for a relay round.
  std::optional<MessageOr<std::vector<std::pair<std::string, std::optional<Hash256>>>>>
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

  // ---- The operations behind the chat commands ----
  // Every one but scan_invite works on the open chat through with_open (the
  // chat lock for all its store work; with no chat open, access_error's
  // sentence); every failure is one sentence for the user, a message with
  // its phrase where the chat words it. Nothing here
  // reaches a relay but restore and start_fresh (their search) and a retry
  // through `connect`, each with no lock held: what goes out is queued in
  // the store's outbox and the chat's next round is moved to now. Wallet
  // work goes through the session's with_open and is always finished before
  // the chat lock is taken; the two locks are never held together.
  // request_payment and tell_paid run under the session's lifecycle lock
  // (between_lifecycle_steps) from their wallet step to their chat step, so
  // the wallet cannot be locked or changed in between.

  // The contacts and a conversation (contact_ops.cpp): the newest
  // min(limit, 500) messages with the contact, oldest first.
  MessageOr<std::vector<chat::ChatContactView>> contacts() EXCLUDES(chat_mu_, error_mu_);
  MessageOr<std::vector<chat::ChatMessageView>> messages(std::int64_t contact, std::uint32_t limit)
      EXCLUDES(chat_mu_, error_mu_);
  MessageOr<void> mark_read(std::int64_t contact) EXCLUDES(chat_mu_, error_mu_);
  // The name trimmed; a refused name gives kNameTooLongSaid, any other store
  // failure its own sentence. The chat then needs a backup.
  MessageOr<void> set_name(std::string_view name) EXCLUDES(chat_mu_, error_mu_);
  MessageOr<void> send_text(std::int64_t contact, std::string_view text)
      EXCLUDES(chat_mu_, error_mu_);
  // A request to pay a fresh labelled receive address of this wallet; the
  // address stays taken even when the request then cannot be sent.
  MessageOr<void> request_payment(std::int64_t contact, std::string_view amount,
                                  std::string_view note) EXCLUDES(chat_mu_, error_mu_);
  // Tells the contact that the request of message id `message` (hex) was
  // paid by `txid`, only once this wallet's history shows that transaction
  // paying the request's address (by its lock, whatever the text's letter
  // case) at least the amount asked.
  MessageOr<void> tell_paid(std::int64_t contact, std::string_view message, std::string_view txid)
      EXCLUDES(chat_mu_, error_mu_);
  // An invite living a day. When the own relays have not answered yet,
  // `connect` (by default the chat's own links, chat::connect_relays_now;
  // empty: none) is tried once with the chat lock let go
  // (with_relay_retry) and the invite asked for again.
  MessageOr<chat::InviteLink> new_invite(
      const chat::ConnectRelaysNow& connect = chat::connect_relays_now)
      EXCLUDES(chat_mu_, error_mu_);
  MessageOr<chat::InviteAccepted> accept_invite(
      std::string_view link, const chat::ConnectRelaysNow& connect = chat::connect_relays_now)
      EXCLUDES(chat_mu_, error_mu_);
  MessageOr<std::uint64_t> cancel_pending(std::int64_t contact) EXCLUDES(chat_mu_, error_mu_);
  // The invite link in a picture, trimmed, not accepted; none when the
  // picture holds no code or another scan is running. Needs no open wallet.
  MessageOr<std::optional<std::string>> scan_invite(std::uint64_t width, std::uint64_t height,
                                                    ByteView pixels) const;
  // The own relays (chat::apply_relays); the second takes the names as the
  // command reads them.
  MessageOr<void> set_relays(const std::vector<std::string>& relays) EXCLUDES(chat_mu_, error_mu_);
  MessageOr<void> set_relays(std::span<const std::string_view> relays)
      EXCLUDES(chat_mu_, error_mu_);
  // The address texts of the contacts' payment requests
  // (chat::payment_requests_for_send); none when no chat is open or it
  // cannot be read.
  std::vector<std::string> payment_request_addresses() EXCLUDES(chat_mu_, error_mu_);

  // The groups (group_ops.cpp; the bodies on ChatState are there). Joining
  // retries through `connect` as new_invite does.
  MessageOr<std::vector<chat::ChatGroupView>> groups() EXCLUDES(chat_mu_, error_mu_);
  MessageOr<std::vector<chat::GroupMessageView>> group_messages(std::int64_t group,
                                                                std::uint32_t limit)
      EXCLUDES(chat_mu_, error_mu_);
  MessageOr<void> group_mark_read(std::int64_t group) EXCLUDES(chat_mu_, error_mu_);
  MessageOr<std::int64_t> create_group(std::string_view name,
                                       const std::vector<std::int64_t>& contacts)
      EXCLUDES(chat_mu_, error_mu_);
  MessageOr<void> group_add(std::int64_t group, const std::vector<std::int64_t>& contacts)
      EXCLUDES(chat_mu_, error_mu_);
  MessageOr<void> group_remove(std::int64_t group, std::string_view member)
      EXCLUDES(chat_mu_, error_mu_);
  MessageOr<void> group_join(std::int64_t group,
                             const chat::ConnectRelaysNow& connect = chat::connect_relays_now)
      EXCLUDES(chat_mu_, error_mu_);
  MessageOr<void> group_confirm(std::int64_t group) EXCLUDES(chat_mu_, error_mu_);
  MessageOr<void> group_leave(std::int64_t group) EXCLUDES(chat_mu_, error_mu_);
  MessageOr<void> group_send_text(std::int64_t group, std::string_view text)
      EXCLUDES(chat_mu_, error_mu_);

  // Bringing the chat back from its relays' backup, starting a new one and
  // keeping this one over another (chat_restore.cpp, whose header tells
  // the order of their steps). `open` reaches a relay by name; without it,
  // unlocked_relay_opener(). The forms over std::string_view take the relay
  // names as the command reads them.
  MessageOr<chat::ChatRestoreResult> restore(const std::vector<std::string>& relays,
                                             const chat::RelayOpener& open)
      EXCLUDES(chat_mu_, error_mu_, status_mu_);
  MessageOr<chat::ChatRestoreResult> restore(std::span<const std::string_view> relays)
      EXCLUDES(chat_mu_, error_mu_, status_mu_);
  MessageOr<void> start_fresh(const std::vector<std::string>& relays, const chat::RelayOpener& open)
      EXCLUDES(chat_mu_, error_mu_, status_mu_);
  MessageOr<void> start_fresh(std::span<const std::string_view> relays)
      EXCLUDES(chat_mu_, error_mu_, status_mu_);
  MessageOr<void> keep_this_chat() EXCLUDES(chat_mu_, error_mu_);

 private:
  friend struct app_core_testing::ChatAccess;

  // Runs `fn` on the open chat under the chat lock and gives its result as
  // a MessageOr: a MessageOr<T> from `fn` as it is, a Result<T, std::string>
  // (the chat's own words) as a message without a phrase. With no chat open
  // the answer is access_error()'s message instead. `fn` must not take the
  // session's locks.
  template <class Fn>
  auto with_open(Fn&& fn) EXCLUDES(chat_mu_, error_mu_) {
    using R = std::invoke_result_t<Fn&, chat::ChatState&>;
    using T = typename R::value_type;
    using Out = MessageOr<T>;
    {
      MutexLock lock(chat_mu_);
      if (chat_) {
        R out = std::invoke(fn, *chat_);
        publish(*chat_);
        if constexpr (std::is_same_v<R, Out>) {
          return out;
        } else {
          static_assert(std::is_same_v<R, Result<T, std::string>>, "a chat step answers a Result");
          if (!out) return Out(fail(contract::Message(std::move(out).error())));
          if constexpr (std::is_void_v<T>) {
            return Out();
          } else {
            return Out(std::move(*out));
          }
        }
      }
    }
    return Out(std::unexpected(access_error()));
  }

  // The open wallet's chat keys and the chat generation it recorded, under
  // the wallet lock: kWalletLockedSaid with no wallet open, the wallet's
  // message when its generation can't be read.
  MessageOr<chat::ChatIdentity> identity_keys() const;
  // Records `generation` as the wallet's chat generation, under the wallet
  // lock.
  MessageOr<void> record_generation(std::uint64_t generation);
  std::uint64_t now() const;

  // retry_linked (relay_links.h) on the open chat through with_open, the
  // lock let go while the own relays are linked: the step, and when it
  // asks, the linking with no lock held and the step again as its last
  // try. With no chat open, access_error's sentence.
  template <class T, class Step>
  MessageOr<T> with_relay_retry(std::uint64_t now, const chat::ConnectRelaysNow& connect, Step step)
      EXCLUDES(chat_mu_, error_mu_) {
    std::optional<chat::ConnectWork> linking;
    auto first = with_open([&](chat::ChatState& s) -> MessageOr<std::optional<T>> {
      MessageOr<std::optional<T>> r = step(s, !connect);
      if (!r || *r) return r;
      linking = chat::take_connect(s);
      if (!linking) return step(s, true);
      return r;
    });
    if (!first) return fail(std::move(first).error());
    if (*first) return std::move(**first);
    const MessageOr<chat::LinkedNow> found = connect(*linking->sync, linking->own, now);
    auto again = with_open([&](chat::ChatState& s) -> MessageOr<std::optional<T>> {
      chat::give_connect(s, *linking, found);
      return step(s, true);
    });
    if (!again) return fail(std::move(again).error());
    return std::move(**again);
  }

  // The status and relay targets of the open chat, read from its store.
  void publish(const chat::ChatState& state) REQUIRES(chat_mu_) EXCLUDES(status_mu_);
  void unpublish() EXCLUDES(status_mu_);
  chat::RelayOpener relay_opener() REQUIRES(chat_mu_);
  std::vector<std::string> builtin_relays() const;
  void set_open_error(std::optional<chat::ProblemLine> line) EXCLUDES(error_mu_);
  void install(chat::ChatState state) EXCLUDES(chat_mu_, error_mu_);

  AppContext& context_;
  WalletSession& session_;
  Addresses& addresses_;
  const RecordNotices record_notices_;
  mutable Mutex chat_mu_ ACQUIRED_AFTER(WalletSession::wallet_mu_);
  std::optional<chat::ChatState> chat_ GUARDED_BY(chat_mu_);
  // +1 whenever a chat enters or leaves the slot: a relay round that let
  // the lock go drops its results when this moved meanwhile.
  std::uint64_t opening_ GUARDED_BY(chat_mu_) = 0;
  mutable Mutex error_mu_ ACQUIRED_AFTER(chat_mu_);
  std::optional<chat::ProblemLine> open_error_ GUARDED_BY(error_mu_);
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
    MessageOr<std::vector<std::pair<std::string, std::optional<Hash256>>>> targets;
  };
  mutable Mutex status_mu_ ACQUIRED_AFTER(chat_mu_);
  std::optional<Published> published_ GUARDED_BY(status_mu_);
};

}  // namespace solvenby::app
