// CommandServices: what the command bodies reach besides their request.
//
// The app core is registered once by setup and read by every command as
// its parameter `core`; until then a command that needs it fails with
// kCoreNotRegistered's sentence naming the command. The diagnostics are the
// given object, or the installed one when none is given. Crash records go
// through record_crash (the shell's crash record), else to standard error.
// Thread-safety: register_core and core may be called from any thread at
// once; the other fields are set before the dispatcher is made and then
// only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_core/core/app_core.h"
#include "app_core/updates/updater.h"
#include "app_core/diag/diagnostics.h"
#include "common/dialog_language.h"
#include "commands/export_dialogs.h"
#include "common/crash_recorder.h"
#include "common/mutex.h"
#include "common/result.h"
#include "contract/message.h"

namespace solvenby::commands {

inline constexpr std::string_view kAppVersion = "0.2.4";

class CoreSlot {
 public:
  void register_core(std::shared_ptr<AppCore> core) EXCLUDES(mutex_);
  std::shared_ptr<AppCore> get() const EXCLUDES(mutex_);

 private:
  mutable Mutex mutex_;
  std::shared_ptr<AppCore> core_ GUARDED_BY(mutex_);
};

// The folder dialog the export commands ask the user's place with (the
// shell's native dialog; a scripted one in tests). choose_folder blocks the
// calling worker until the user answers; none when the dialog was closed
// without a folder. Called on a blocking run, never on the main thread.
class FolderChooser {
 public:
  virtual ~FolderChooser() = default;
  virtual std::optional<std::filesystem::path> choose_folder(const FileDialogRequest& request) = 0;
};

// The firewall rule that lets peers reach the node's port (the shell's
// firewall; a scripted one in tests). rule_present: whether the rule is
// there, none when that is not known. add_rule_elevated: the rule is there
// afterwards (at once when it already was, else added with the user's
// permission), or the sentence why not. Both may run a system tool and
// block the calling worker meanwhile; safe on any thread.
class Firewall {
 public:
  virtual ~Firewall() = default;
  virtual std::optional<bool> rule_present() = 0;
  virtual Result<void, std::string> add_rule_elevated(std::uint16_t port) = 0;
};

inline constexpr contract::FixedMessage kNoFolderChosenSaid{"refusals.noFolderChosen"};

// The save or open dialog of an export command (see choose_place below).
using ChoosePlace = std::function<std::optional<std::filesystem::path>(std::string_view command,
                                                                       const ExportArguments& args)>;

struct CommandServices {
  CoreSlot core;
  // None: the installed diagnostics (diag::installed()).
  diag::Diagnostics* diagnostics = nullptr;
  std::string network_name = "testnet";
  std::vector<std::string> seed_nodes;
  // The approver lent to commands that ask the user; none: those commands
  // answer that they are not built into this version.
  Approver* approver = nullptr;
  // The language the program's own dialogs speak, set by
  // set_dialog_language; none: that command answers that it is not built
  // into this version.
  LanguageChoice* dialog_language = nullptr;
  // The program's updater; none: update_check answers the status as it is
  // and update_install that the update must be downloaded again.
  updates::Updater* updater = nullptr;
  // Ends the program and starts it again (the shell's restart); none:
  // restart_app and a finished install answer that they are not built in.
  std::function<void()> restart;
  // The folder dialog lent to commands that save into a folder the user
  // picks; none: those commands answer that they are not built into this
  // version.
  FolderChooser* folders = nullptr;
  // The firewall lent to reachability and allow_through_firewall; none:
  // the rule's state is not known (null) and allow_through_firewall
  // answers that it is not built into this version.
  Firewall* firewall = nullptr;
  // The program's crash record of an exception that escaped a command's
  // work; none: a line naming the command and the exception goes to
  // standard error.
  CrashRecorder record_crash;
  // Shows the save or open dialog of export command `command` (the shell's
  // file dialogs; `args` are the command's arguments that shape it, as
  // export_dialog reads them) and gives
  // the chosen local path, or none when the user chose nothing. Called on
  // the command's worker, which it blocks while the dialog is open. None
  // set: those exports answer that they are not built into this version.
  ChoosePlace choose_place;
};

// "The app core is not registered yet, so command `{command}` cannot get
// its field `core`."
std::string core_not_registered(std::string_view command);

}  // namespace solvenby::commands
