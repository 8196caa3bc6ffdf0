// The special bodies of the app's own commands: version, seed peers, screen
// protection, a change of the connection settings and the page's error
// reports.
//
// Each body reads its parameters in the command's order (the first failure
// is the reply and nothing else happens), runs its work in its run mode
// and replies. Texts read from the request are views into its wiping arena,
// secrets included, so they are wiped with the request.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/body_support.h"

namespace solvenby::commands::bodies {
namespace {

struct AppVersion {
  std::string_view version;
  std::string_view network;
  void serialize(json::Writer& w) const {
    w.begin_object().field("version", version).field("network", network).end_object();
  }
};

}  // namespace

using contract::Reply;

Reply app_version(CommandFrame& f) { return reply_value(AppVersion{kAppVersion, f.network_name()}); }

Reply seed_nodes(CommandFrame& f) { return reply_value(f.seed_nodes()); }

// No display affinity on X11 or Wayland: the protection is never known to
// be on, so the reply is false once `on` reads.
Reply set_screen_protected(CommandFrame& f) {
  TRY_PARAM(on, f.args().required<bool>("on"));
  (void)on;
  return reply_value(false);
}

// The page's language for the program's own dialogs: one of the page's
// codes, spelled as the page spells it; any other text changes nothing.
Reply set_dialog_language(CommandFrame& f) {
  TRY_PARAM(code, f.args().required<std::string_view>("code"));
  LanguageChoice* choice = f.dialog_language();
  if (!choice) return Reply::failure(kNotBuilt);
  const std::optional<Language> language = language_of(code);
  if (!language) return Reply::failure(std::string(kUnknownDialogLanguage));
  choice->set(*language);
  return Reply::success("null");
}

// The page's report of an error it caught: one bounded line in the
// diagnostics log, as their page limit lets it (page_errors.h). The texts
// are the page's, so the log cleans and cuts them; without diagnostics the
// report is dropped. Always null once the texts read.
Reply report_page_error(CommandFrame& f) {
  TRY_PARAM(screen, f.args().required<std::string_view>("screen"));
  TRY_PARAM(message, f.args().required<std::string_view>("message"));
  TRY_PARAM(stack, f.args().required<std::string_view>("stack"));
  f.timed([&] {
    if (diag::Diagnostics* diag = f.diagnostics()) diag->page_error(screen, message, stack);
  });
  return Reply::success("null");
}

// The change is asked through the approval dialog, so it needs the approver.
Reply set_connection_settings(CommandFrame& f) {
  TRY_PARAM(settings_service, f.service<Service::Settings>());
  TRY_PARAM(settings, f.args().required<app::ConnectionSettings>("settings"));
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_of(f.blocking([service = std::move(settings_service), settings = std::move(settings), approver] {
    return service->set_connection_settings(*approver, settings);
  }));
}

}  // namespace solvenby::commands::bodies
