// The bodies of the app's own and lifecycle commands.
//
// Each body reads its parameters in the command's order (the first failure
// is the reply and nothing else happens), runs its work in its run mode
// and replies. Texts read from the request are views into its wiping arena,
// secrets included, so they are wiped with the request.
#include <string.h>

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

Reply lock_wallet(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  f.timed([&] { core->lock_wallet(); });
  return Reply::success("null");
}

Reply unlock(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(password, f.args().required<std::string_view>("password"));
  return reply_of(f.timed([&] { return core->unlock(password); }));
}

Reply change_password(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(current, f.args().required<std::string_view>("current"));
  TRY_PARAM(next, f.args().required<std::string_view>("new"));
  return reply_of(f.timed([&] { return core->change_password(current, next); }));
}

Reply create_wallet(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(password, f.args().required<std::string_view>("password"));
  return reply_of(f.timed([&]() -> Result<void, std::string> {
    auto words = core->create_wallet(password);
    if (!words) return fail(std::move(words).error());
    // The words are shown by the backup screens, not by this reply.
    for (std::string& word : *words) explicit_bzero(word.data(), word.capacity());
    return {};
  }));
}

Reply restore_wallet(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(password, f.args().required<std::string_view>("password"));
  TRY_PARAM(phrase, f.args().required<std::string_view>("phrase"));
  return reply_of(f.timed([&] { return core->restore_wallet(password, phrase); }));
}

Reply set_preferences(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(prefs, f.args().required<app::Preferences>("preferences"));
  return reply_of(f.timed([&] { return core->set_preferences(prefs); }));
}

Reply connection_settings(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return reply_value(f.timed([&] { return core->connection_settings(); }));
}

Reply set_connection_settings(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(settings, f.args().required<app::ConnectionSettings>("settings"));
  Approver* approver = f.services().approver;
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_of(f.blocking([core = std::move(core), settings = std::move(settings), approver] {
    return core->set_connection_settings(*approver, settings);
  }));
}

}  // namespace

std::span<const BuiltBody> shell_bodies() {
  static constexpr BuiltBody kBuilt[] = {
    {"app_version", &app_version},
    {"seed_nodes", &seed_nodes},
    {"set_screen_protected", &set_screen_protected},
    {"lock_wallet", &lock_wallet},
    {"unlock", &unlock},
    {"change_password", &change_password},
    {"create_wallet", &create_wallet},
    {"restore_wallet", &restore_wallet},
    {"set_preferences", &set_preferences},
    {"connection_settings", &connection_settings},
    {"set_connection_settings", &set_connection_settings},
  };
  return kBuilt;
}

}  // namespace solvenby::commands
