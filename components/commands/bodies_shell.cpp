// The bodies of the app's own commands: version, seed peers, screen
// protection, another connection attempt and the connection settings.
//
// Each body reads its parameters in the command's order (the first failure
// is the reply and nothing else happens), runs its work in its run mode
// and replies. Texts read from the request are views into its wiping arena,
// secrets included, so they are wiped with the request.
#include <array>
#include <string_view>
#include <utility>

#include "commands/body_support.h"
#include "commands/command_names.h"

namespace solvenby::commands {
namespace {

using contract::Reply;

struct AppVersion {
  std::string_view version;
  std::string_view network;
  void serialize(json::Writer& w) const {
    w.begin_object().field("version", version).field("network", network).end_object();
  }
};

Reply app_version(CommandFrame& f) {
  return reply_value(AppVersion{kAppVersion, f.services().network_name});
}

Reply seed_nodes(CommandFrame& f) { return reply_value(f.services().seed_nodes); }

// No display affinity on X11 or Wayland: the protection is never known to
// be on, so the reply is false once `on` reads.
Reply set_screen_protected(CommandFrame& f) {
  TRY_PARAM(on, f.args().required<bool>("on"));
  (void)on;
  return reply_value(false);
}

// At most one new attempt of the start-up connection work per 10 seconds,
// on the app core's own thread; the reply says whether this call started one.
Reply try_again(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_value(core->try_again());
}

Reply connection_settings(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_value(f.timed([&] { return core->settings().connection_settings(); }));
}

Reply set_connection_settings(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(settings, f.args().required<app::ConnectionSettings>("settings"));
  Approver* approver = f.services().approver;
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_of(f.blocking([core = std::move(core), settings = std::move(settings), approver] {
    return core->settings().set_connection_settings(*approver, settings);
  }));
}

}  // namespace

std::span<const BuiltBody> shell_bodies() {
  static constexpr BuiltBody kBuilt[] = {
    {"app_version", &app_version},
    {"seed_nodes", &seed_nodes},
    {"set_screen_protected", &set_screen_protected},
    {"try_again", &try_again},
    {"connection_settings", &connection_settings},
    {"set_connection_settings", &set_connection_settings},
  };
  return kBuilt;
}

}  // namespace solvenby::commands
