#include "app_core/chat/chat_restore.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "app_core/chat/chat.h"
#include "app_core/chat/chat_files.h"
#include "app_core/chat/chat_tick.h"
#include "app_core/context/app_context.h"
#include "app_core/text/error_text.h"
#include "chat_sync/link/backup_slots.h"
#include "common/mutex.h"
#include "common/unicode_props.h"
#include "messaging/formats/payload.h"
#include "messaging/machine/chat_machine.h"
#include "messaging/seal/seal.h"
#include "messaging/store/chat_contacts.h"
#include "messaging/store/chat_meta.h"
#include "messaging/store/chat_relays.h"
#include "wallet_core/db/wallet.h"

namespace solvenby::app::chat {
namespace {

namespace fs = std::filesystem;

std::uint64_t plus_one(std::uint64_t n) {
  return n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1;
}

// A failure to read the metadata counts as no file.
bool file_present(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

// Whether two chat store keys are those of one wallet.
bool same_wallet(ByteView x, ByteView y) {
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
}

chat_sync::BackupSearch search(const chat_sync::RelayOpener& open,
                               const std::vector<std::string>& relays, const ChatKeys& keys) {
  const messaging::BackupKeys backup_keys = messaging::seal::backup_keys(keys.backup.view());
  return chat_sync::find_backups(open, relays, backup_keys);
}

// A line of the backup search in the page's chat texts: the search's own
// sentences by their phrase, a relay's line as the relay and its reason
// (the relay's own words as they came). A line of none stays plain.
ProblemLine search_line(std::string line, std::span<const std::string> relays) {
  const auto said = [&](std::string_view name) {
    return ProblemLine(std::move(line), problem_phrase("restore." + std::string(name)));
  };
  if (line == chat_sync::kNameRelaysText) return said("nameRelays");
  if (line == chat_sync::kNotAllAnsweredText) return said("notAllAnswered");
  if (line == chat_sync::kSameIdentityText) return said("sameIdentity");
  for (const std::string& relay : relays) {
    const std::string lead = chat_sync::relay_line(relay, "");
    if (!line.starts_with(lead)) continue;
    const std::string_view reason = std::string_view(line).substr(lead.size());
    PhraseValue worded = reason == chat_sync::kNoChatRelayText
                             ? PhraseValue::of_phrase(problem_phrase("relay.noChat"))
                             : PhraseValue::of_text(std::string(reason));
    Phrase phrase = problem_phrase("onRelay", {PhraseValue::of_text(relay), std::move(worded)});
    return ProblemLine(std::move(line), std::move(phrase));
  }
  return ProblemLine(std::move(line));
}

// The search's notes as one message, "; " between them, each with its
// phrase when the chat words it.
contract::Message notes_message(std::vector<std::string> notes,
                                std::span<const std::string> relays) {
  std::optional<contract::Message> out;
  for (std::string& note : notes) {
    ProblemLine line = search_line(std::move(note), relays);
    contract::Message said = worded_message(line.phrase, line.text);
    out = out ? contract::Message::of("refusals.chatNotesJoined", {*out, said})
              : std::move(said);
  }
  return out.value_or(contract::Message());
}

void add_problem(ChatRestoreResult& out, ProblemLine line) {
  out.problems.push_back(std::move(line.text));
  out.problem_phrases.push_back(std::move(line.phrase));
}

void add_search_lines(ChatRestoreResult& out, std::vector<std::string> lines,
                      std::span<const std::string> relays) {
  for (std::string& l : lines) add_problem(out, search_line(std::move(l), relays));
}

}  // namespace

void ChatRestoreResult::serialize(json::Writer& w) const {
  w.begin_object()
      .field("restored", restored)
      .field("contacts", contacts)
      .field("problems", problems)
      .field("problem_phrases", problem_phrases)
      .end_object();
}

chat_sync::LookupSettings relay_lookup_settings(const NetworkParams& params) {
  return chat_sync::LookupSettings{params.network == Network::regtest, params.magic};
}

std::optional<std::vector<std::string>> read_relay_list(const std::vector<std::string>& typed) {
  std::vector<std::string> out;
  for (const std::string& t : typed) {
    const std::string_view trimmed = unicode::trim_white_space(t);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  if (!messaging::payload::relays_valid(out)) return std::nullopt;
  return out;
}

MessageOr<void> keep_this_chat(ChatState& state, std::uint64_t now) {
  if (!state.other_chat) return fail(contract::Message(kNoOtherChatSaid));
  auto kept = state.store.meta().keep_this_chat(*state.other_chat);
  if (!kept) return fail(chat_error_text(std::move(kept).error()));
  state.other_chat.reset();
  state.other_chat_moved = false;
  state.backup_plan.reset();  // planned for the identity number just given up
  state.need_backup();
  state.next_round_at = now;
  return {};
}

}  // namespace solvenby::app::chat

namespace solvenby::app {

using namespace chat;  // NOLINT: the chat's own pieces

MessageOr<ChatRestoreResult> Chat::restore(const std::vector<std::string>& typed,
                                           const chat_sync::RelayOpener& open) {
  const auto relays = read_relay_list(typed);
  if (!relays || relays->empty()) return fail(contract::Message(kRestoreRelayFormatSaid));

  const std::uint64_t lock_generation = generation();
  auto identity = identity_keys();
  if (!identity) return fail(std::move(identity).error());
  const ChatKeys& keys = identity->keys;
  if (filled()) return fail(contract::Message(kChatAlreadySetUpSaid));

  // The search waits on the network: no lock is held.
  chat_sync::BackupSearch found = search(open, *relays, keys);
  if (!found.best) {
    ChatRestoreResult none;
    if (found.notes.empty()) add_problem(none, said_line(problem_phrase("restore.noBackup")));
    add_search_lines(none, std::move(found.notes), *relays);
    return none;
  }

  return session_.between_lifecycle_steps([&]() -> MessageOr<ChatRestoreResult> {
    if (generation() != lock_generation || !session_.wallet_open())
      return fail(contract::Message(kLockedWhileLookingSaid));
    // Read again under the lock: another wallet in place of the one searched
    // for must not get its chat, and the generation is the one to outrank.
    auto now_open = identity_keys();
    if (!now_open || !same_wallet(now_open->keys.store.view(), keys.store.view()))
      return fail(contract::Message(kLockedWhileLookingSaid));
    if (filled()) return fail(contract::Message(kChatAlreadySetUpSaid));
    const fs::path data_dir = context_.data_folder();
    const fs::path db = chat_db_path(data_dir, keys);
    if (file_present(db)) return fail(open_error());
    if (!make_chat_folders(data_dir, db.parent_path()))
      return fail(contract::Message(kMakeFolderFailedSaid));

    const messaging::BackupKeys backup_keys = messaging::seal::backup_keys(keys.backup.view());
    auto store = messaging::ChatStore::restore_from_backup(db, keys.store.view(), backup_keys,
                                                           found.best->container);
    if (!store) return fail(storage_error_text(std::move(store).error()));
    // The chat goes on here with a number above the backup's: the device it
    // came from finds this chat's backups outrank its own, tells its user the
    // chat moved, and leaves them in place instead of writing over them.
    if (auto raised = store->meta().keep_this_chat(found.best->identity_number); !raised)
      return fail(storage_error_text(std::move(raised).error()));
    const std::uint64_t floor = now_open->generation ? plus_one(*now_open->generation) : 1;
    auto generation = store->meta().set_generation(floor);
    if (!generation) return fail(storage_error_text(std::move(generation).error()));
    auto own = store->relays().own_relays();
    if (!own) return fail(chat_error_text(std::move(own).error()));
    for (const chat_sync::SearchedRelay& r : found.searched) {
      if (std::find(own->begin(), own->end(), r.name) == own->end()) continue;
      if (!store->relays().pin_relay(r.name, r.relay_id)) continue;  // a failed pin is only lost
      for (const auto& [name, key] : found.relay_keys) {
        if (name != r.name) continue;
        (void)store->relays().pin_relay_key(name, key);
        break;
      }
    }
    auto contacts = store->contacts().contacts();
    if (!contacts) return fail(chat_error_text(std::move(contacts).error()));

    const std::uint64_t now = this->now();
    const NetworkParams& params = context_.params();
    ChatState state = ChatState::make(std::move(*store), keys, params.network, params.magic, now,
                                      project_relays());
    // Contacts without a session get a first message again; the next tick
    // posts it, and their answers are read within seconds.
    if (messaging::ChatMachine(state.store).reconnect_all(now)) {
      state.next_round_at = now;
      keep_lively(state, now, kLivelyFor);
    }
    adopt(std::move(state));
    (void)record_generation(*generation);  // the file's own number stays ahead

    ChatRestoreResult out;
    out.restored = true;
    out.contacts = contacts->size();
    add_search_lines(out, std::move(found.notes), *relays);
    if (found.other_chat) add_problem(out, said_line(problem_phrase("restore.anotherChatReplaced")));
    return out;
  });
}

MessageOr<void> Chat::start_fresh(const std::vector<std::string>& typed,
                                  const chat_sync::RelayOpener& open) {
  const auto relays = read_relay_list(typed);
  if (!relays) return fail(contract::Message(kFreshRelayFormatSaid));

  const std::uint64_t lock_generation = generation();
  ChatSetup setup;
  setup.relays = *relays;
  setup.identity_number = kFreshIdentityNumber;
  Secret searched_with;
  {
    auto identity = identity_keys();
    if (!identity) return fail(std::move(identity).error());
    searched_with = Secret(identity->keys.store.view());
    if (filled()) return fail(contract::Message(kChatAlreadySetUpSaid));
    if (file_present(chat_db_path(context_.data_folder(), identity->keys)))
      return fail(open_error());

    // Without relays named, the new chat takes the node relays: those are
    // the ones to check for an earlier chat. No lock is held.
    const std::vector<std::string> searched =
        relays->empty() ? configured_relay_nodes() : *relays;
    if (!searched.empty()) {
      chat_sync::BackupSearch found = search(open, searched, identity->keys);
      if (found.count < searched.size())
        return fail(contract::Message::of("refusals.chatFreshUnchecked",
                                          {notes_message(std::move(found.notes), searched)}));
      if (found.best)
        setup.identity_number =
            std::max(kFreshIdentityNumber, plus_one(found.best->identity_number));
      for (const chat_sync::SearchedRelay& r : found.searched)
        setup.relay_pins.emplace_back(r.name, r.relay_id);
      setup.relay_key_pins = std::move(found.relay_keys);
    }
  }

  return session_.between_lifecycle_steps([&]() -> MessageOr<void> {
    if (generation() != lock_generation || !session_.wallet_open())
      return fail(contract::Message(kLockedMeanwhileSaid));
    auto identity = identity_keys();
    if (!identity) return fail(std::move(identity).error());
    // What the search found is of the wallet it searched for.
    if (!same_wallet(identity->keys.store.view(), searched_with.view()))
      return fail(contract::Message(kLockedMeanwhileSaid));
    if (filled()) return fail(contract::Message(kChatAlreadySetUpSaid));
    if (file_present(chat_db_path(context_.data_folder(), identity->keys)))
      return fail(open_error());
    const auto raised = open_chat_store(identity->keys, identity->generation, std::move(setup));
    if (!raised) return fail(open_error());
    return record_generation(*raised);
  });
}

MessageOr<ChatRestoreResult> Chat::restore(std::span<const std::string_view> relays) {
  return restore(std::vector<std::string>(relays.begin(), relays.end()), unlocked_relay_opener());
}

MessageOr<void> Chat::start_fresh(std::span<const std::string_view> relays) {
  return start_fresh(std::vector<std::string>(relays.begin(), relays.end()),
                     unlocked_relay_opener());
}

MessageOr<void> Chat::keep_this_chat() {
  const std::uint64_t now = this->now();
  return with_open([&](ChatState& s) { return chat::keep_this_chat(s, now); });
}

MessageOr<ChatIdentity> Chat::identity_keys() const {
  return session_.with_open([](Wallet& w) -> MessageOr<ChatIdentity> {
    auto generation = w.safety().chat_generation();
    if (!generation) return fail(wallet_error_message(generation.error()));
    return ChatIdentity{w.chat_keys(), *generation};
  });
}

MessageOr<void> Chat::record_generation(std::uint64_t generation) {
  return session_.with_open([&](Wallet& w) -> MessageOr<void> {
    auto r = w.safety().set_chat_generation(generation);
    if (!r) return fail(wallet_error_message(r.error()));
    return {};
  });
}

}  // namespace solvenby::app

