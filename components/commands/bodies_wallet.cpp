// The special bodies of the wallet's lifecycle, recovery words, check-up
// and family backup commands: those that wipe what they copy of a secret,
// count positions from 1, shape their reply by hand or ask for a folder.
//
// Each body reads its parameters in the command's order (the first failure
// is the reply and nothing else happens), runs its work in its run mode
// and replies. Texts read from the request, secrets included, are views
// into its wiping arena, so they are wiped with the request whichever way
// the command ends. What this file copies of a secret (the words the app
// core hands back, a reply holding words) it wipes itself before the
// memory goes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/text/error_text.h"
#include "commands/body_support.h"
#include "commands/secret_text.h"

namespace solvenby::commands::bodies {
namespace {

using contract::Reply;

// Positions as the page counts them (from 1), as JSON numbers.
Reply positions_reply(const MessageOr<std::vector<std::size_t>>& positions) {
  if (!positions) return Reply::failure(positions.error());
  std::vector<std::uint64_t> out(positions->begin(), positions->end());
  return reply_value(out);
}

}  // namespace

using contract::Reply;

// ---- lifecycle ----

Reply create_wallet(CommandFrame& f) {
  TRY_PARAM(session, f.service<Service::Session>());
  TRY_PARAM(password, f.args().required<std::string_view>("password"));
  return reply_of(f.timed([&]() -> MessageOr<void> {
    auto words = session->create_wallet(password);
    if (!words) return fail(std::move(words).error());
    // The words are shown by the backup screens, never by this reply.
    wipe_texts(*words);
    return {};
  }));
}

// ---- recovery words, backup quiz and check-up ----

Reply check_recovery_words(CommandFrame& f) {
  TRY_PARAM(phrase, f.args().required<std::string_view>("phrase"));
  // Needs no app core: the words are parsed, counted and wiped, nothing
  // else is read or kept.
  return reply_of(f.timed([&]() -> MessageOr<std::uint64_t> {
    return static_cast<std::uint64_t>(SOLVENBY_TRY(app::WalletSession::check_recovery_words(phrase)));
  }));
}

Reply backup_words(CommandFrame& f) {
  TRY_PARAM(session, f.service<Service::Session>());
  auto words = f.timed([&] { return session->backup_words(); });
  if (!words) return Reply::failure(words.error());
  return secret_words_reply(*words);
}

Reply backup_quiz(CommandFrame& f) {
  TRY_PARAM(session, f.service<Service::Session>());
  return positions_reply(f.timed([&] { return session->backup_quiz(); }));
}

Reply start_checkup(CommandFrame& f) {
  TRY_PARAM(session, f.service<Service::Session>());
  TRY_PARAM(password, f.args().required<std::string_view>("password"));
  return positions_reply(f.timed([&] { return session->start_checkup(password); }));
}

// ---- family backups ----

// The session's family backup.
Reply family_info(CommandFrame& f) {
  TRY_PARAM(session, f.service<Service::Session>());
  // The main network has no family backups: nothing to show, not a fault.
  if (!session->family_recovery_allowed()) return Reply::success("null");
  return reply_written(f.timed([&] { return session->family_info(); }));
}

Reply recover_from_family(CommandFrame& f) {
  TRY_PARAM(session, f.service<Service::Session>());
  TRY_PARAM(pieces, f.args().required<std::vector<std::string_view>>("pieces"));
  auto words = f.blocking([session = std::move(session), &pieces] { return session->recover_from_family(pieces); });
  if (!words) return Reply::failure(words.error());
  return secret_words_reply(*words);
}

Reply make_family_pieces(CommandFrame& f) {
  TRY_PARAM(session, f.service<Service::Session>());
  TRY_PARAM(password, f.args().required<std::string_view>("password"));
  TRY_PARAM(threshold, f.args().required<std::uint8_t>("threshold"));
  TRY_PARAM(count, f.args().required<std::uint8_t>("count"));
  TRY_PARAM(names_read, f.args().required<std::vector<std::string_view>>("names"));
  FolderChooser* chooser = f.folders();
  if (!chooser) return Reply::failure(kNotBuilt);
  std::vector<std::string> names(names_read.begin(), names_read.end());
  return reply_of(f.blocking([session = std::move(session), chooser, password, threshold, count,
                              names = std::move(names)]() -> MessageOr<std::vector<std::string>> {
    auto folder = chooser->choose_folder(folder_dialog("make_family_pieces"));
    if (!folder) return fail(contract::Message(kNoFolderChosenSaid));
    return session->make_family_pieces(password, threshold, count, *folder, names);
  }));
}

}  // namespace solvenby::commands::bodies
