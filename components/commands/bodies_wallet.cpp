// The bodies of the wallet's status and notices, lifecycle, recovery words,
// check-up, safety and family backup commands.
//
// Each body reads its parameters in the command's order (the first failure
// is the reply and nothing else happens), runs its work in its run mode
// and replies. Texts read from the request, secrets included, are views
// into its wiping arena, so they are wiped with the request whichever way
// the command ends. What this file copies of a secret (answers paired with
// their positions, the words the app core hands back, a reply holding
// words) it wipes itself before the memory goes.
#include <string.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/text/error_text.h"
#include "commands/body_support.h"
#include "commands/secret_text.h"

namespace solvenby::commands {
namespace {

using contract::Reply;

// ---- status, notices and the activity log ----

Reply status(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_written(f.timed([&] { return core->status().app_status(); }));
}

Reply overview(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_written(f.timed([&] { return core->status().overview(); }));
}

Reply notices(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_written(f.timed([&] { return core->settings().notices(); }));
}

Reply mark_notices_read(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  f.timed([&] { core->settings().mark_notices_read(); });
  return Reply::success("null");
}

Reply logs(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_written(f.timed([&] { return core->settings().logs(); }));
}

// ---- lifecycle ----

Reply lock_wallet(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  f.timed([&] { core->session().lock_wallet(); });
  return Reply::success("null");
}

Reply unlock(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(password, f.args().required<std::string_view>("password"));
  return reply_of(f.timed([&] { return core->session().unlock(password); }));
}

Reply change_password(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(current, f.args().required<std::string_view>("current"));
  TRY_PARAM(next, f.args().required<std::string_view>("new"));
  return reply_of(f.timed([&] { return core->session().change_password(current, next); }));
}

Reply create_wallet(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(password, f.args().required<std::string_view>("password"));
  return reply_of(f.timed([&]() -> Result<void, std::string> {
    auto words = core->session().create_wallet(password);
    if (!words) return fail(std::move(words).error());
    // The words are shown by the backup screens, never by this reply.
    wipe_texts(*words);
    return {};
  }));
}

Reply restore_wallet(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(phrase, f.args().required<std::string_view>("phrase"));
  TRY_PARAM(password, f.args().required<std::string_view>("password"));
  return reply_of(f.timed([&] { return core->session().restore_wallet(password, phrase); }));
}

Reply set_preferences(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(prefs, f.args().required<app::Preferences>("preferences"));
  return reply_of(f.timed([&] { return core->settings().set_preferences(prefs); }));
}

// ---- recovery words, backup quiz and check-up ----

Reply recovery_word_list(CommandFrame& f) {
  return reply_value(f.timed([] { return app::WalletSession::recovery_word_list(); }));
}

Reply check_recovery_words(CommandFrame& f) {
  TRY_PARAM(phrase, f.args().required<std::string_view>("phrase"));
  // Needs no app core: the words are parsed, counted and wiped, nothing
  // else is read or kept.
  return reply_of(f.timed([&]() -> Result<std::uint64_t, std::string> {
    return static_cast<std::uint64_t>(SOLVENBY_TRY(app::WalletSession::check_recovery_words(phrase)));
  }));
}

Reply backup_words(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  auto words = f.timed([&] { return core->session().backup_words(); });
  if (!words) return Reply::failure(words.error());
  return secret_words_reply(*words);
}

// Positions as the page counts them (from 1), as JSON numbers.
Reply positions_reply(const Result<std::vector<std::size_t>, std::string>& positions) {
  if (!positions) return Reply::failure(positions.error());
  std::vector<std::uint64_t> out(positions->begin(), positions->end());
  return reply_value(out);
}

Reply backup_quiz(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return positions_reply(f.timed([&] { return core->session().backup_quiz(); }));
}

Reply confirm_backup(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(answers, f.args().required<std::vector<std::string_view>>("answers"));
  return reply_of(f.timed([&] { return core->session().confirm_backup(answers); }));
}

Reply start_checkup(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(password, f.args().required<std::string_view>("password"));
  return positions_reply(f.timed([&] { return core->session().start_checkup(password); }));
}

Reply finish_checkup(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(answers, f.args().required<std::vector<std::string_view>>("answers"));
  return reply_of(f.timed([&] { return core->session().finish_checkup(answers); }));
}

Reply cancel_checkup(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  f.timed([&] { core->session().cancel_checkup(); });
  return Reply::success("null");
}

// ---- spending safety and the price feed ----

Reply safety_info(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_written(f.timed([&] { return core->sends().safety_info(); }));
}

using Limits = Result<std::optional<std::uint64_t>, std::string> (app::Sends::*)(
    std::optional<std::string_view>, std::optional<std::string_view>, std::optional<std::string_view>);

Reply change_limits(CommandFrame& f, Limits change) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(daily, f.args().optional<std::string_view>("dailyLimit"));
  TRY_PARAM(large, f.args().optional<std::string_view>("largeSend"));
  TRY_PARAM(password, f.args().optional<std::string_view>("password"));
  return reply_of(f.timed([&] { return (core->sends().*change)(daily, large, password); }));
}

Reply change_safety(CommandFrame& f) { return change_limits(f, &app::Sends::change_safety); }
Reply change_usd_safety(CommandFrame& f) { return change_limits(f, &app::Sends::change_usd_safety); }

Reply cancel_safety_change(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_of(f.timed([&] { return core->sends().cancel_safety_change(); }));
}

Reply cancel_usd_safety_change(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_of(f.timed([&] { return core->sends().cancel_usd_safety_change(); }));
}

Reply set_price_feed(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(on, f.args().required<bool>("on"));
  TRY_PARAM(password, f.args().optional<std::string_view>("password"));
  return reply_of(f.timed([&] { return core->sends().set_price_feed(on, password); }));
}

// ---- family backups ----

Reply family_info(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  // The main network has no family backups: nothing to show, not a fault.
  if (core->on_main_network()) return Reply::success("null");
  return reply_written(f.timed([&] { return core->session().family_info(); }));
}

Reply mark_piece_given(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(index, f.args().required<std::uint64_t>("index"));
  TRY_PARAM(given, f.args().required<bool>("given"));
  return reply_of(f.timed([&] { return core->session().mark_piece_given(index, given); }));
}

Reply delete_family_files(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_of(f.timed([&] { return core->session().delete_family_files(); }));
}

Reply piece_word_list(CommandFrame& f) {
  return reply_value(f.timed([] { return app::WalletSession::piece_word_list(); }));
}

Reply practice_family(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(pieces, f.args().required<std::vector<std::string_view>>("pieces"));
  return reply_of(f.blocking([core = std::move(core), &pieces] { return core->session().practice_family(pieces); }));
}

Reply recover_from_family(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(pieces, f.args().required<std::vector<std::string_view>>("pieces"));
  auto words = f.blocking([core = std::move(core), &pieces] { return core->session().recover_from_family(pieces); });
  if (!words) return Reply::failure(words.error());
  return secret_words_reply(*words);
}

Reply make_family_pieces(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(password, f.args().required<std::string_view>("password"));
  TRY_PARAM(threshold, f.args().required<std::uint8_t>("threshold"));
  TRY_PARAM(count, f.args().required<std::uint8_t>("count"));
  TRY_PARAM(names_read, f.args().required<std::vector<std::string_view>>("names"));
  FolderChooser* chooser = f.services().folders;
  if (!chooser) return Reply::failure(kNotBuilt);
  std::vector<std::string> names(names_read.begin(), names_read.end());
  return reply_of(f.blocking([core = std::move(core), chooser, password, threshold, count,
                              names = std::move(names)]() -> Result<std::vector<std::string>, std::string> {
    auto folder = chooser->choose_folder(kFamilyFolderTitle);
    if (!folder) return fail(std::string(kNoFolderChosen));
    return core->session().make_family_pieces(password, threshold, count, *folder, names);
  }));
}

}  // namespace

std::span<const BuiltBody> wallet_bodies() {
  static constexpr BuiltBody kBuilt[] = {
    {"status", &status},
    {"overview", &overview},
    {"notices", &notices},
    {"mark_notices_read", &mark_notices_read},
    {"logs", &logs},
    {"lock_wallet", &lock_wallet},
    {"unlock", &unlock},
    {"change_password", &change_password},
    {"create_wallet", &create_wallet},
    {"restore_wallet", &restore_wallet},
    {"set_preferences", &set_preferences},
    {"recovery_word_list", &recovery_word_list},
    {"check_recovery_words", &check_recovery_words},
    {"backup_words", &backup_words},
    {"backup_quiz", &backup_quiz},
    {"confirm_backup", &confirm_backup},
    {"start_checkup", &start_checkup},
    {"finish_checkup", &finish_checkup},
    {"cancel_checkup", &cancel_checkup},
    {"safety_info", &safety_info},
    {"change_safety", &change_safety},
    {"change_usd_safety", &change_usd_safety},
    {"cancel_safety_change", &cancel_safety_change},
    {"cancel_usd_safety_change", &cancel_usd_safety_change},
    {"set_price_feed", &set_price_feed},
    {"family_info", &family_info},
    {"make_family_pieces", &make_family_pieces},
    {"mark_piece_given", &mark_piece_given},
    {"delete_family_files", &delete_family_files},
    {"piece_word_list", &piece_word_list},
    {"practice_family", &practice_family},
    {"recover_from_family", &recover_from_family},
  };
  return kBuilt;
}

}  // namespace solvenby::commands
