// The special bodies of Monero: the payment's preview with its default fee
// priority, the confirmation with the approval dialog lent by the shell,
// and the key exports, shown in a reply written once into a buffer sized
// beforehand, or saved after the save dialog.
//
// Each body reads its parameters in the command's order (the first failure
// is the reply and the service is not called). The passwords stay views
// into the request's wiping arena, wiped with the request.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

#include "commands/body_support.h"
#include "commands/export_dialogs.h"
#include "commands/secret_text.h"

namespace solvenby::commands::bodies {

using contract::Reply;

// A missing or null priority is "normal".
Reply prepare_xmr_send(CommandFrame& f) {
  TRY_PARAM(monero, f.service<Service::Monero>());
  TRY_PARAM(address, f.args().required<std::string_view>("address"));
  TRY_PARAM(amount, f.args().required<std::string_view>("amount"));
  TRY_PARAM(priority, f.args().optional<app::XmrPriority>("priority"));
  const app::XmrPriority chosen = priority.value_or(app::XmrPriority::normal);
  return reply_written(f.blocking([monero = std::move(monero), address, amount, chosen] {
    return monero->prepare_send(address, amount, chosen);
  }));
}

Reply confirm_xmr_send(CommandFrame& f) {
  TRY_PARAM(monero, f.service<Service::Monero>());
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_of(f.blocking([monero = std::move(monero), approver] { return monero->confirm_send(*approver); }));
}

Reply xmr_export(CommandFrame& f) {
  TRY_PARAM(monero, f.service<Service::Monero>());
  TRY_PARAM(password, f.args().required<std::string_view>("password"));
  TRY_PARAM(full, f.args().required<bool>("full"));
  auto shown = f.blocking([monero = std::move(monero), password, full] { return monero->export_view(password, full); });
  if (!shown) return Reply::failure(shown.error());
  return secret_export_reply(*shown);
}

// No file chosen: null, and the app core is not called.
Reply save_xmr_export(CommandFrame& f) {
  TRY_PARAM(monero, f.service<Service::Monero>());
  TRY_PARAM(password, f.args().required<std::string_view>("password"));
  TRY_PARAM(full, f.args().required<bool>("full"));
  TRY_PARAM(file_password, f.args().required<std::string_view>("filePassword"));
  TRY_PARAM(allow_cloud, f.args().required<bool>("allowCloud"));
  const ChoosePlace& choose = f.choose_place();
  if (!choose) return Reply::failure(kNotBuilt);
  using Saved = std::optional<app::SavedExport>;
  return reply_written(f.blocking(
      [monero = std::move(monero), &choose, password, full, file_password, allow_cloud]() -> MessageOr<Saved> {
        ExportArguments args;
        args.full = full;
        const std::optional<std::filesystem::path> path = choose("save_xmr_export", args);
        if (!path) return Saved{};
        auto saved = monero->save_export(password, full, file_password, *path, allow_cloud);
        if (!saved) return fail(std::move(saved).error());
        return Saved{std::move(*saved)};
      }));
}

}  // namespace solvenby::commands::bodies
