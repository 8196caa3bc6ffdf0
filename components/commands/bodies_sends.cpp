// The special bodies of the wallet's addresses, sends, history, signing,
// staking, helper-node, delegation and inheritance commands, and of the
// Bitcoin and Litecoin confirms and speed-ups: those that
// ask the user, read a picture, save or read a file the user picks, or
// check before the call.
//
// Each body asks for its service, reads its arguments in the command's
// order (the first failure is the reply and the service is not called),
// hands the values to the operation of the same name and replies its
// record or its sentence. Texts read from the request are views into its
// wiping arena; the work runs while the request is alive. The commands
// that ask the user (the confirms, sign_message, set_finality_signing), the
// file dialogs and the QR scan run as blocking work; without an approver
// the asking ones answer kNotBuilt.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/body_support.h"
#include "commands/picture_upload.h"

namespace solvenby::commands::bodies {

using contract::Reply;

// ---- The QR scan ----

Reply scan_qr(CommandFrame& f) {
  TRY_PARAM(addresses, f.service<Service::Addresses>());
  TRY_PARAM(picture, read_picture_upload(f.payload()));
  return reply_written(f.blocking([addresses = std::move(addresses), picture = std::move(picture)] {
    return addresses->scan_qr(picture.width, picture.height, picture.bytes);
  }));
}

// ---- Sends ----

// No coins given is the empty choice: the app core picks.
Reply prepare_send(CommandFrame& f) {
  TRY_PARAM(sends, f.service<Service::Sends>());
  TRY_PARAM(address, f.args().required<std::string_view>("address"));
  TRY_PARAM(amount, f.args().required<std::string_view>("amount"));
  TRY_PARAM(fee_per_byte, f.args().optional<std::uint64_t>("feePerByte"));
  TRY_PARAM(coins, f.args().optional<std::vector<std::string>>("coins"));
  TRY_PARAM(all, f.args().optional<bool>("all"));
  return reply_written(f.timed([&] {
    const std::vector<std::string> chosen = std::move(coins).value_or(std::vector<std::string>{});
    return sends->prepare_send(address, amount, fee_per_byte, chosen, all.value_or(false));
  }));
}

Reply confirm_send(CommandFrame& f) {
  TRY_PARAM(sends, f.service<Service::Sends>());
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(
      f.blocking([sends = std::move(sends), approver] { return sends->confirm_send(*approver); }));
}

Reply confirm_move(CommandFrame& f) {
  TRY_PARAM(sends, f.service<Service::Sends>());
  TRY_PARAM(kind, f.args().required<std::string_view>("kind"));
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(f.blocking([sends = std::move(sends), kind, approver] {
    return sends->confirm_move(*approver, kind);
  }));
}

// ---- Bitcoin and Litecoin ----

Reply confirm_btc_send(CommandFrame& f) {
  TRY_PARAM(payments, f.service<Service::CoinPayments>());
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(
      f.blocking([payments = std::move(payments), approver] { return payments->confirm_btc_send(*approver); }));
}

Reply confirm_ltc_send(CommandFrame& f) {
  TRY_PARAM(payments, f.service<Service::CoinPayments>());
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(
      f.blocking([payments = std::move(payments), approver] { return payments->confirm_ltc_send(*approver); }));
}

Reply speed_up_btc_send(CommandFrame& f) {
  TRY_PARAM(payments, f.service<Service::CoinPayments>());
  TRY_PARAM(txid, f.args().required<std::string_view>("txid"));
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(f.blocking([payments = std::move(payments), approver, txid] {
    return payments->speed_up_btc_send(*approver, txid);
  }));
}

Reply speed_up_ltc_send(CommandFrame& f) {
  TRY_PARAM(payments, f.service<Service::CoinPayments>());
  TRY_PARAM(txid, f.args().required<std::string_view>("txid"));
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(f.blocking([payments = std::move(payments), approver, txid] {
    return payments->speed_up_ltc_send(*approver, txid);
  }));
}

// ---- History exports ----

// The exports ask for their place on the blocking worker; without the
// dialogs they are not built.
Reply save_raw_transaction(CommandFrame& f) {
  TRY_PARAM(activity, f.service<Service::Activity>());
  TRY_PARAM(txid, f.args().required<std::string_view>("txid"));
  const ChoosePlace& choose = f.choose_place();
  if (!choose) return Reply::failure(kNotBuilt);
  return reply_written(f.blocking([activity = std::move(activity), &choose, txid]() -> MessageOr<bool> {
    ExportArguments args;
    args.txid = std::string(txid);
    const std::optional<std::filesystem::path> path = choose("save_raw_transaction", args);
    if (!path) return false;
    if (auto saved = activity->save_raw_transaction(txid, *path); !saved) return fail(std::move(saved).error());
    return true;
  }));
}

// No file chosen: null.
Reply export_history_csv(CommandFrame& f) {
  TRY_PARAM(activity, f.service<Service::Activity>());
  const ChoosePlace& choose = f.choose_place();
  if (!choose) return Reply::failure(kNotBuilt);
  using Written = std::optional<app::CsvExport>;
  return reply_written(f.blocking([activity = std::move(activity), &choose]() -> MessageOr<Written> {
    const std::optional<std::filesystem::path> path = choose("export_history_csv", ExportArguments{});
    if (!path) return Written{};
    auto written = activity->export_history_csv(*path);
    if (!written) return fail(std::move(written).error());
    return Written{std::move(*written)};
  }));
}

// ---- Message signing ----

Reply sign_message(CommandFrame& f) {
  TRY_PARAM(addresses, f.service<Service::Addresses>());
  TRY_PARAM(address, f.args().required<std::string_view>("address"));
  TRY_PARAM(message, f.args().required<std::string_view>("message"));
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(f.blocking([addresses = std::move(addresses), approver, address, message] {
    return addresses->sign_message(*approver, address, message);
  }));
}

// ---- Staking ----

Reply confirm_staking(CommandFrame& f) {
  TRY_PARAM(sends, f.service<Service::Sends>());
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(
      f.blocking([sends = std::move(sends), approver] { return sends->confirm_staking(*approver); }));
}

Reply set_finality_signing(CommandFrame& f) {
  TRY_PARAM(staking, f.service<Service::Staking>());
  TRY_PARAM(on, f.args().required<bool>("on"));
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(f.blocking([staking = std::move(staking), approver, on] {
    return staking->set_finality_signing(*approver, on);
  }));
}

Reply export_signing_history(CommandFrame& f) {
  TRY_PARAM(staking, f.service<Service::Staking>());
  const ChoosePlace& choose = f.choose_place();
  if (!choose) return Reply::failure(kNotBuilt);
  return reply_written(f.blocking([staking = std::move(staking), &choose]() -> MessageOr<bool> {
    const std::optional<std::filesystem::path> path = choose("export_signing_history", ExportArguments{});
    if (!path) return false;
    if (auto saved = staking->export_signing_history(*path); !saved) return fail(std::move(saved).error());
    return true;
  }));
}

// No file chosen: null.
Reply import_signing_history(CommandFrame& f) {
  TRY_PARAM(staking, f.service<Service::Staking>());
  const ChoosePlace& choose = f.choose_place();
  if (!choose) return Reply::failure(kNotBuilt);
  using Loaded = decltype(staking->import_signing_history(std::filesystem::path{}));
  using Imported = std::optional<typename Loaded::value_type>;
  return reply_written(f.blocking([staking = std::move(staking), &choose]() -> MessageOr<Imported> {
    const std::optional<std::filesystem::path> path = choose("import_signing_history", ExportArguments{});
    if (!path) return Imported{};
    auto loaded = staking->import_signing_history(*path);
    if (!loaded) return fail(std::move(loaded).error());
    return Imported{*loaded};
  }));
}

// ---- Helper nodes and delegations ----

// No helper given takes the stakes' votes back.
Reply prepare_delegation(CommandFrame& f) {
  TRY_PARAM(staking, f.service<Service::Staking>());
  TRY_PARAM(stakes, f.args().required<std::vector<std::string>>("stakes"));
  TRY_PARAM(helper, f.args().optional<std::string>("helper"));
  return reply_written(f.timed([&] { return staking->prepare_delegation(stakes, std::move(helper)); }));
}

Reply confirm_delegation(CommandFrame& f) {
  TRY_PARAM(staking, f.service<Service::Staking>());
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(
      f.blocking([staking = std::move(staking), approver] { return staking->confirm_delegation(*approver); }));
}

Reply confirm_helper_record(CommandFrame& f) {
  TRY_PARAM(staking, f.service<Service::Staking>());
  Approver* approver = f.approver();
  if (!approver) return Reply::failure(kNotBuilt);
  return reply_written(
      f.blocking([staking = std::move(staking), approver] { return staking->confirm_helper_record(*approver); }));
}

// A helper on a server first asks where its key file goes (before the
// amount is looked at); no place chosen: null, and nothing is prepared.
// Without the dialogs only the server's stake is not built. The password
// stays a view into the request's wiping arena.
Reply prepare_helper_stake(CommandFrame& f) {
  TRY_PARAM(staking, f.service<Service::Staking>());
  TRY_PARAM(amount, f.args().required<std::string_view>("amount"));
  TRY_PARAM(runs_on, f.args().required<app::RunsOn>("runsOn"));
  TRY_PARAM(password, f.args().optional<std::string_view>("password"));
  const ChoosePlace& choose = f.choose_place();
  const bool server = runs_on == app::RunsOn::server;
  if (server && !choose) return Reply::failure(kNotBuilt);
  using Prepared = std::optional<app::StakingPreview>;
  return reply_written(f.blocking(
      [staking = std::move(staking), &choose, server, amount, runs_on, password]() -> MessageOr<Prepared> {
        std::optional<std::string> key_file;
        if (server) {
          ExportArguments args;
          args.runs_on = "server";
          const std::optional<std::filesystem::path> path = choose("prepare_helper_stake", args);
          if (!path) return Prepared{};
          key_file = path->string();
        }
        auto prepared = staking->prepare_helper_stake(amount, runs_on, key_file, password);
        if (!prepared) return fail(std::move(prepared).error());
        return Prepared{std::move(*prepared)};
      }));
}

// ---- Inheritance ----

// The name and the plan are checked before any dialog opens; the app core
// checks them again when it writes.
Reply write_inheritance_letter(CommandFrame& f) {
  TRY_PARAM(inheritance, f.service<Service::Inheritance>());
  TRY_PARAM(name, f.args().required<std::string_view>("heirName"));
  FolderChooser* folders = f.folders();
  if (!folders) return Reply::failure(kNotBuilt);
  if (auto ready = inheritance->inheritance_letter_check(name); !ready) return Reply::failure(ready.error());
  return reply_written(f.blocking([inheritance = std::move(inheritance), folders, name]() -> MessageOr<std::string> {
    const std::optional<std::filesystem::path> folder = folders->choose_folder(folder_dialog("write_inheritance_letter"));
    if (!folder) return fail(contract::Message(kNoFolderChosenSaid));
    return inheritance->write_inheritance_letter(name, *folder);
  }));
}

}  // namespace solvenby::commands::bodies
