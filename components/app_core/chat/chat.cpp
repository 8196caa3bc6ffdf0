/*
 * Opens, publishes and closes the chat that belongs to the open wallet. open_chat reads the keys
 * and the recorded generation from the wallet and hands them to open_chat_store, which compares
 * generations, raises the file's and passes the state to install; the raised number then goes back
 * into the wallet. install and drop swap the slot under chat_mu_, and publish copies what the
 * front end shows into a record under status_mu_, so status() answers without touching the store.
 * Failures while opening end as a kept line in open_error_, which status(), access_error() and
 * open_error() report.
 */
#include "app_core/chat/chat.h"

#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>
#include <variant>

#include "app_core/chat/chat_files.h"
#include "app_core/chat/chat_tick.h"
#include "app_core/context/app_context.h"
#include "app_core/settings/connection_settings.h"
#include "app_core/text/error_text.h"
#include "chat_sync/link/relay_access.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_relays.h"
#include "wallet_core/db/wallet.h"

namespace solvenby::app {
namespace {

namespace fs = std::filesystem;

// The path itself is examined, not what a symlink points to, so a dangling link counts as present.
// A status that can't be read counts as missing too; `ec` is filled by the call before `||` looks
// at it.
bool missing(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::not_found || ec;
}

void wipe(ChatKeys& keys) {
  keys.store = Secret();
  keys.backup = Secret();
  keys.room = Secret();
}

}  // namespace

std::uint64_t Chat::now() const { return context_.wall_clock().unix_seconds(); }

bool Chat::filled() const {
  MutexLock lock(chat_mu_);
  return chat_.has_value();
}

std::vector<std::string> Chat::builtin_relays() const {
  if (context_.params().network != Network::testnet) return {};
  std::vector<std::string> out = context_.services().testnet_chat_relays;
  // At most the first two configured names are used: a list of five gives two, a list of one stays
  // as it is.
  if (out.size() > 2) out.resize(2);
  return out;
}

void Chat::set_open_error(std::optional<chat::ProblemLine> line) {
  MutexLock lock(error_mu_);
  open_error_ = std::move(line);
}

void Chat::install(chat::ChatState state) {
  std::optional<chat::ChatState> replaced;
  {
    MutexLock lock(chat_mu_);
    // A state that already brings its sync or opener keeps it; just the gaps are filled. This sits
    // inside the lock because relay_opener() requires chat_mu_.
    if (!state.sync) state.sync = chat::new_sync_state();
    if (!state.sync->opener) state.sync->opener = relay_opener();
    replaced = std::exchange(chat_, std::move(state));
    ++opening_;
    publish(*chat_);
    on_.store(true);
  }
  replaced.reset();  // a record that appeared meanwhile closes outside the lock
  set_open_error(std::nullopt);
  no_chat_file_.store(false);
}

void Chat::open_chat(Wallet& wallet, bool create) {
  ChatKeys keys = wallet.chat_keys();
  auto generation = wallet.safety().chat_generation();
  // Without the recorded generation an old copy of the file can't be told from the current one, so
  // a failed read ends here, before the file is touched.
  if (!generation) {
    set_open_error(chat::failed_line("checkFailed",
                                     wallet_error_text(std::move(generation).error())));
    wipe(keys);
    return;
  }
  std::optional<chat::ChatSetup> setup;
  // The relay list is present but empty, which makes open_chat_store fall back to the nodes of the
  // connection settings; an absent list would apply no relays at all.
  if (create) setup = chat::ChatSetup{std::vector<std::string>{}, {}, {}, 1};
  if (auto raised = open_chat_store(keys, *generation, std::move(setup)))
    (void)wallet.safety().set_chat_generation(*raised);  // the raised file still passes
  wipe(keys);
}

std::optional<std::uint64_t> Chat::open_chat_store(const ChatKeys& keys,
                                                   std::optional<std::uint64_t> wallet_generation,
                                                   std::optional<chat::ChatSetup> setup) {
  {
    MutexLock lock(chat_mu_);
    // The lock is let go again before the slow file work, so this check can be outdated by the
    // time install runs; install therefore replaces and closes whatever it finds in the slot.
    if (chat_) return std::nullopt;
  }
  const std::uint64_t now = context_.wall_clock().unix_seconds();
  const fs::path data_dir = context_.data_folder();
  const NetworkParams& params = context_.params();
  chat::OpenOutcome outcome = chat::open_store_file(data_dir, keys, params.network, params.magic,
                                                    setup, now, builtin_relays());
  const fs::path db = chat::chat_db_path(data_dir, keys);
  if (std::holds_alternative<chat::NoChat>(outcome)) {
    set_open_error(std::nullopt);
    no_chat_file_.store(true);
    return std::nullopt;
  }
  if (auto* said = std::get_if<contract::Message>(&outcome)) {
    set_open_error(chat::message_line(*said));
    // Looked up on disk again, because a failed opening can leave a file behind or find none;
    // status() offers setting up the chat from this flag.
    no_chat_file_.store(missing(db));
    return std::nullopt;
  }
  chat::Opened opened = std::move(std::get<chat::Opened>(outcome));
  std::uint64_t floor = 0;
  if (opened.created) {
    // A new file starts above what the wallet has recorded, so an earlier file put back later is
    // older. With 7 recorded the floor is 8, with nothing recorded it is 1, and the largest value
    // stays as it is instead of wrapping to 0. A file that already existed keeps floor 0.
    floor = !wallet_generation ? 1
            : *wallet_generation == std::numeric_limits<std::uint64_t>::max()
                ? *wallet_generation
                : *wallet_generation + 1;
  } else {
    auto file_generation = chat::read_generation(opened.state);
    if (!file_generation) {
      set_open_error(chat::message_line(file_generation.error()));
      return std::nullopt;
    }
    // An equal or higher file passes: with 7 recorded, a file at 5 is set aside, while 7 or 8
    // opens. Higher happens when the file was raised but the wallet did not get to record it. With
    // no wallet generation there is nothing to compare.
    if (wallet_generation && *file_generation < *wallet_generation) {
      { chat::Opened closing = std::move(opened); }  // the store closes before its file moves
      auto moved = chat::set_aside_older_file(db, now);
      set_open_error(moved ? chat::said_line(chat::problem_phrase("olderSetAside"))
                           : chat::failed_line("olderNotSetAside",
                                               std::move(moved).error()));
      no_chat_file_.store(missing(db));
      return std::nullopt;
    }
  }
  auto raised = chat::raise_generation(opened.state, floor);
  if (!raised) {
    set_open_error(chat::message_line(raised.error()));
    return std::nullopt;
  }
  if (opened.created && setup && setup->relays) {
    std::vector<std::string> relays = *setup->relays;
    if (relays.empty()) relays = configured_relay_nodes();
    // Relays and pins are best effort: a failure here does not stop the new chat from opening.
    // Pins for names outside the applied list are skipped, and a server key is pinned just after
    // its relay's own pin succeeded, from the first matching entry.
    if (!relays.empty() && chat::apply_relays(opened.state, relays, now)) {
      for (const auto& [name, key] : setup->relay_pins) {
        if (std::find(relays.begin(), relays.end(), name) == relays.end()) continue;
        if (!chat::pin_relay(opened.state, name, key)) continue;
        for (const auto& [key_name, server] : setup->relay_key_pins) {
          if (key_name != name) continue;
          (void)chat::pin_relay_key(opened.state, name, server);
          break;
        }
      }
    }
  }
  install(std::move(opened.state));
  return *raised;
}

void Chat::drop(Wallet* wallet) {
  std::optional<chat::ChatState> open;
  {
    MutexLock lock(chat_mu_);
    // Taken out under the lock but raised and closed after it, so neither the file work nor the
    // wallet call below runs with chat_mu_ held. With a null wallet the chat closes without a
    // raise.
    open = std::exchange(chat_, std::nullopt);
    ++opening_;
    unpublish();
  }
  if (open && wallet != nullptr) {
    auto raised = chat::raise_generation(*open, 0);
    open.reset();  // closed before the wallet hears of the new generation
    if (raised) (void)wallet->safety().set_chat_generation(*raised);
  }
  open.reset();
  set_open_error(std::nullopt);
  no_chat_file_.store(false);
}

void Chat::publish(const chat::ChatState& state) {
  ChatStatus out;
  auto relays = state.store.relays().own_relays();
  // The name is read once the relays could be read; otherwise an empty placeholder of the same
  // type fills the other branch, and the relays' error is the one reported below.
  auto name = relays ? state.store.meta().own_name() : decltype(state.store.meta().own_name())(std::string());
  if (relays && name) {
    out.ready = true;
    out.name = std::move(*name);
    out.relays = std::move(*relays);
    out.needs_relays = out.relays.empty();
    for (const chat::ProblemLine& line : state.problems) {
      out.problems.push_back(line.text);
      out.problem_phrases.push_back(line.phrase);
    }
    out.last_sync = state.last_sync;
    // Zero stands for no backup yet and leaves the field empty.
    if (state.backed_up_at != 0) out.backed_up = state.backed_up_at;
    out.other_chat_elsewhere = state.other_chat.has_value();
    out.other_chat_moved = out.other_chat_elsewhere && state.other_chat_moved;
  } else {
    const contract::Message problem =
        chat_error_text(!relays ? std::move(relays).error() : std::move(name).error());
    out.problems.push_back(problem.english());
    out.problem_phrases.push_back(problem.phrase());
  }
  // Built before status_mu_ is taken, so readers wait for a move and not for store reads.
  Published record{std::move(out), state.relay_targets()};
  MutexLock lock(status_mu_);
  published_ = std::move(record);
}

void Chat::unpublish() {
  MutexLock lock(status_mu_);
  published_.reset();
}

ChatStatus Chat::status() const {
  const bool wallet_open = session_.wallet_open();
  ChatStatus out;
  bool open = false;
  {
    MutexLock lock(status_mu_);
    if (published_) {
      out = published_->status;
      open = true;
    }
  }
  out.project_relays = builtin_relays();
  // The kept error and the set-up offer are added just for an open wallet without a published
  // chat; the built-in relays are filled in for every caller.
  if (open || !wallet_open) return out;
  MutexLock error_lock(error_mu_);
  out.can_set_up = no_chat_file_.load();
  if (open_error_) {
    out.problems.push_back(open_error_->text);
    out.problem_phrases.push_back(open_error_->phrase);
  }
  return out;
}

std::optional<MessageOr<std::vector<std::pair<std::string, std::optional<Hash256>>>>>
Chat::published_relay_targets() const {
  MutexLock lock(status_mu_);
  if (!published_) return std::nullopt;
  return published_->targets;
}

void Chat::set_relay_opener(chat::RelayOpener opener) {
  MutexLock lock(chat_mu_);
  opener_ = std::move(opener);
  // A chat that is already open switches too, not just those opened later.
  if (chat_ && chat_->sync) chat_->sync->opener = opener_;
}

chat::RelayOpener Chat::unlocked_relay_opener() {
  MutexLock lock(chat_mu_);
  return relay_opener();
}

chat::RelayOpener Chat::relay_opener() {
  if (opener_) return opener_;
  // Made once and kept as a member, because the opener returned below is built on it.
  if (!resolver_) resolver_ = std::make_unique<chat_sync::SystemResolver>();
  const NetworkParams& params = context_.params();
  return chat_sync::lookup_opener(
      chat_sync::LookupSettings{params.network == Network::regtest, params.magic}, *resolver_);
}

namespace {

// A kept problem line as a message: its phrase when the chat worded it.
contract::Message line_message(const chat::ProblemLine& line) {
  return worded_message(line.phrase, line.text);
}

}  // namespace

contract::Message Chat::access_error() const {
  if (!session_.wallet_open()) return kWalletLockedSaid;
  MutexLock lock(error_mu_);
  return open_error_ ? line_message(*open_error_) : contract::Message(kChatNotSetUpSaid);
}

contract::Message Chat::open_error() const {
  MutexLock lock(error_mu_);
  return open_error_ ? line_message(*open_error_) : contract::Message(kChatOnDeviceNotOpenedSaid);
}

std::vector<std::string> Chat::chat_relays() const {
  {
    MutexLock lock(chat_mu_);
    if (chat_) {
      auto targets = chat_->relay_targets();
      // An unreadable or empty relay list is treated like a closed chat and falls through to the
      // built-in relays.
      if (targets && !targets->empty()) {
        std::vector<std::string> out;
        for (auto& [name, key] : *targets) out.push_back(std::move(name));
        return out;
      }
    }
  }
  return builtin_relays();
}

std::vector<std::string> Chat::configured_relay_nodes() const {
  return chat::relay_nodes(ConnectionSettings::load(context_.data_folder()).nodes);
}

std::optional<MessageOr<std::vector<std::pair<std::string, std::optional<Hash256>>>>>
Chat::relay_targets() const {
  MutexLock lock(chat_mu_);
  if (!chat_) return std::nullopt;
  // Reads the store under the chat lock, unlike published_relay_targets. The outer optional is
  // empty when no chat is open; a failed read is the error inside it.
  return chat_->relay_targets();
}

}  // namespace solvenby::app
