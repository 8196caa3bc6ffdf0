// The bodies of the wallet's addresses, sends, history, payment links,
// signing, staking and inheritance commands.
//
// Each body takes `core`, reads its arguments in the command's order (the
// first failure is the reply and the app core is not called), hands the
// values unchanged to the app-core operation of the same name and replies
// its record or its sentence. Texts read from the request are views into
// its wiping arena; the work runs while the request is alive. The commands
// that ask the user (the confirms, sign_message, set_finality_signing) and
// the QR scan run as blocking work; without an approver the asking ones
// answer kNotBuilt.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/body_support.h"
#include "commands/picture_upload.h"

namespace solvenby::commands {
namespace {

using contract::Reply;

// The reply of a record as the schema's writers give it.
template <class T>
Reply reply_record(const T& v) {
  return reply_value(contract::AsReply<T>{v});
}
template <class T>
Reply record_of(const Result<T, std::string>& r) {
  if (!r) return Reply::failure(r.error());
  if constexpr (std::is_void_v<T>) {
    return Reply::success("null");
  } else {
    return reply_record(*r);
  }
}

// The plain run of a command without arguments: `op` on the core, timed.
template <auto Op>
Reply plain(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return record_of(f.timed([&] { return ((*core).*Op)(); }));
}
// The same for an operation of the activity service.
template <auto Op>
Reply activity_plain(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return record_of(f.timed([&] { return (core->activity().*Op)(); }));
}

// The same on the sends' and the inheritance's handles.
template <auto Op>
Reply plain_sends(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return record_of(f.timed([&] { return (core->sends().*Op)(); }));
}
template <auto Op>
Reply plain_inheritance(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return record_of(f.timed([&] { return (core->inheritance().*Op)(); }));
}

// ---- Addresses and contacts ----

Reply own_addresses(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return record_of(f.timed([&] { return core->addresses().own_addresses(); }));
}

Reply address_book(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return record_of(f.timed([&] { return core->addresses().address_book(); }));
}

Reply new_address(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(label, f.args().required<std::string_view>("label"));
  return record_of(f.timed([&] { return core->addresses().new_address(label); }));
}

Reply own_address_info(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(address, f.args().required<std::string_view>("address"));
  return record_of(f.timed([&] { return core->addresses().own_address_info(address); }));
}

Reply set_address_label(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(address, f.args().required<std::string_view>("address"));
  TRY_PARAM(label, f.args().required<std::string_view>("label"));
  return record_of(f.timed([&] { return core->addresses().set_address_label(address, label); }));
}

// Never an error of its own: the check needs no wallet.
Reply check_address(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(address, f.args().required<std::string_view>("address"));
  return reply_record(f.timed([&] { return core->addresses().check_address(address); }));
}

Reply save_contact(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(address, f.args().required<std::string_view>("address"));
  TRY_PARAM(name, f.args().required<std::string_view>("name"));
  return record_of(f.timed([&] { return core->addresses().save_contact(address, name); }));
}

Reply remove_contact(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(address, f.args().required<std::string_view>("address"));
  return record_of(f.timed([&] { return core->addresses().remove_contact(address); }));
}

// ---- Payment links and the QR scan ----

Reply payment_link(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(amount, f.args().optional<std::string_view>("amount"));
  TRY_PARAM(message, f.args().optional<std::string_view>("message"));
  return record_of(f.timed([&] { return core->activity().payment_link(amount, message); }));
}

Reply read_payment_link(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(link, f.args().required<std::string_view>("link"));
  return record_of(f.timed([&] { return core->activity().read_payment_link(link); }));
}

Reply scan_qr(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(picture, read_picture_upload(f.payload()));
  return record_of(f.blocking([core = std::move(core), picture = std::move(picture)] {
    return core->addresses().scan_qr(picture.width, picture.height, picture.bytes);
  }));
}

// ---- Sends ----

Reply prepare_send(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(address, f.args().required<std::string_view>("address"));
  TRY_PARAM(amount, f.args().required<std::string_view>("amount"));
  TRY_PARAM(fee_per_byte, f.args().optional<std::uint64_t>("feePerByte"));
  TRY_PARAM(coins, f.args().optional<std::vector<std::string>>("coins"));
  return record_of(f.timed([&] {
    const std::vector<std::string> chosen = std::move(coins).value_or(std::vector<std::string>{});
    return core->sends().prepare_send(address, amount, fee_per_byte, chosen);
  }));
}

Reply prepare_scheduled(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(id, f.args().required<std::uint64_t>("id"));
  return record_of(f.timed([&] { return core->sends().prepare_scheduled(id); }));
}

Reply confirm_send(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  Approver* approver = f.services().approver;
  if (!approver) return Reply::failure(kNotBuilt);
  return record_of(f.blocking([core = std::move(core), approver] { return core->sends().confirm_send(*approver); }));
}

Reply confirm_move(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(kind, f.args().required<std::string_view>("kind"));
  Approver* approver = f.services().approver;
  if (!approver) return Reply::failure(kNotBuilt);
  return record_of(f.blocking([core = std::move(core), kind, approver] {
    return core->sends().confirm_move(*approver, kind);
  }));
}

// Always null, with or without a prepared payment or an open wallet.
Reply cancel_send(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  f.timed([&] { core->sends().cancel_send(); });
  return Reply::success("null");
}

Reply schedule_send(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(address, f.args().required<std::string_view>("address"));
  TRY_PARAM(amount, f.args().required<std::string_view>("amount"));
  return record_of(f.timed([&] { return core->sends().schedule_send(address, amount); }));
}

Reply cancel_scheduled(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(id, f.args().required<std::uint64_t>("id"));
  return record_of(f.timed([&] { return core->sends().cancel_scheduled(id); }));
}

// ---- History and coins ----

Reply history(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(limit, f.args().required<std::uint32_t>("limit"));
  return record_of(f.timed([&] { return core->activity().history(limit); }));
}

Reply transaction_details(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(txid, f.args().required<std::string_view>("txid"));
  return record_of(f.timed([&] { return core->activity().transaction_details(txid); }));
}

// The exports ask for their place on the blocking worker; without the
// dialogs they are not built.
Reply save_raw_transaction(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(txid, f.args().required<std::string_view>("txid"));
  const auto& choose = f.services().choose_place;
  if (!choose) return Reply::failure(kNotBuilt);
  return record_of(f.blocking([core = std::move(core), &choose, txid]() -> Result<bool, std::string> {
    const std::optional<std::filesystem::path> path = choose("save_raw_transaction", txid);
    if (!path) return false;
    if (auto saved = core->activity().save_raw_transaction(txid, *path); !saved) return fail(std::move(saved).error());
    return true;
  }));
}

// No file chosen: null.
Reply export_history_csv(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  const auto& choose = f.services().choose_place;
  if (!choose) return Reply::failure(kNotBuilt);
  using Written = std::optional<app::CsvExport>;
  return record_of(f.blocking([core = std::move(core), &choose]() -> Result<Written, std::string> {
    const std::optional<std::filesystem::path> path = choose("export_history_csv", {});
    if (!path) return Written{};
    auto written = core->activity().export_history_csv(*path);
    if (!written) return fail(std::move(written).error());
    return Written{std::move(*written)};
  }));
}

Reply raw_transaction(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(txid, f.args().required<std::string_view>("txid"));
  return record_of(f.timed([&] { return core->activity().raw_transaction(txid); }));
}

// ---- Message signing ----

Reply sign_message(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(address, f.args().required<std::string_view>("address"));
  TRY_PARAM(message, f.args().required<std::string_view>("message"));
  Approver* approver = f.services().approver;
  if (!approver) return Reply::failure(kNotBuilt);
  return record_of(f.blocking([core = std::move(core), approver, address, message] {
    return core->addresses().sign_message(*approver, address, message);
  }));
}

// Works while the wallet is locked.
Reply verify_message(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(address, f.args().required<std::string_view>("address"));
  TRY_PARAM(message, f.args().required<std::string_view>("message"));
  TRY_PARAM(signature, f.args().required<std::string_view>("signature"));
  return record_of(f.timed([&] { return core->addresses().verify_message(address, message, signature); }));
}

// ---- Staking ----

Reply staking_info(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  return record_of(f.timed([&] { return core->staking().staking_info(); }));
}

Reply prepare_stake(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(amount, f.args().required<std::string_view>("amount"));
  return record_of(f.timed([&] { return core->staking().prepare_stake(amount); }));
}

Reply prepare_unstake(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(id, f.args().required<std::string_view>("id"));
  return record_of(f.timed([&] { return core->staking().prepare_unstake(id); }));
}

Reply confirm_staking(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  Approver* approver = f.services().approver;
  if (!approver) return Reply::failure(kNotBuilt);
  return record_of(f.blocking([core = std::move(core), approver] { return core->sends().confirm_staking(*approver); }));
}

// Always null, like cancel_send.
Reply cancel_staking(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  f.timed([&] { core->staking().cancel_staking(); });
  return Reply::success("null");
}

// Null whatever there was to cancel, also with the wallet locked.
Reply cancel_delegation(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  f.timed([&] { core->staking().cancel_delegation(); });
  return Reply::success("null");
}

Reply set_stake_name(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(id, f.args().required<std::string_view>("id"));
  TRY_PARAM(name, f.args().required<std::string_view>("name"));
  return record_of(f.timed([&] { return core->staking().set_stake_name(id, name); }));
}

Reply set_finality_signing(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(on, f.args().required<bool>("on"));
  Approver* approver = f.services().approver;
  if (!approver) return Reply::failure(kNotBuilt);
  return record_of(f.blocking([core = std::move(core), approver, on] {
    return core->staking().set_finality_signing(*approver, on);
  }));
}

Reply export_signing_history(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  const auto& choose = f.services().choose_place;
  if (!choose) return Reply::failure(kNotBuilt);
  return record_of(f.blocking([core = std::move(core), &choose]() -> Result<bool, std::string> {
    const std::optional<std::filesystem::path> path = choose("export_signing_history", {});
    if (!path) return false;
    if (auto saved = core->staking().export_signing_history(*path); !saved) return fail(std::move(saved).error());
    return true;
  }));
}

Reply import_signing_history(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  const auto& choose = f.services().choose_place;
  if (!choose) return Reply::failure(kNotBuilt);
  using Imported = std::optional<app::Staking::SigningHistoryImport>;
  return record_of(f.blocking([core = std::move(core), &choose]() -> Result<Imported, std::string> {
    const std::optional<std::filesystem::path> path = choose("import_signing_history", {});
    if (!path) return Imported{};
    auto loaded = core->staking().import_signing_history(*path);
    if (!loaded) return fail(std::move(loaded).error());
    return Imported{*loaded};
  }));
}

// ---- Inheritance ----

Reply add_claim(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(code, f.args().required<std::string_view>("code"));
  return record_of(f.timed([&] { return core->inheritance().add_claim(code); }));
}

Reply prepare_plan(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(heir_code, f.args().required<std::string_view>("heirCode"));
  TRY_PARAM(wait_blocks, f.args().required<std::uint32_t>("waitBlocks"));
  return record_of(f.timed([&] { return core->inheritance().prepare_plan(heir_code, wait_blocks); }));
}

Reply prepare_claim(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(index, f.args().required<std::uint64_t>("index"));
  return record_of(f.timed([&] { return core->inheritance().prepare_claim(index); }));
}

Reply prepare_claim_unstake(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(index, f.args().required<std::uint64_t>("index"));
  return record_of(f.timed([&] { return core->inheritance().prepare_claim_unstake(index); }));
}

// The name and the plan are checked before any dialog opens; the app core
// checks them again when it writes.
Reply write_inheritance_letter(CommandFrame& f) {
  TRY_PARAM(core, f.core());
  TRY_PARAM(name, f.args().required<std::string_view>("heirName"));
  FolderChooser* folders = f.services().folders;
  if (!folders) return Reply::failure(kNotBuilt);
  if (auto ready = core->inheritance().inheritance_letter_check(name); !ready) return Reply::failure(ready.error());
  return record_of(f.blocking([core = std::move(core), folders, name]() -> Result<std::string, std::string> {
    const std::optional<std::filesystem::path> folder = folders->choose_folder(kLetterFolderTitle);
    if (!folder) return fail(std::string(kNoFolderChosen));
    return core->inheritance().write_inheritance_letter(name, *folder);
  }));
}

}  // namespace

std::span<const BuiltBody> sends_bodies() {
  static constexpr BuiltBody kBuilt[] = {
    // addresses and contacts
    {"receive", &activity_plain<&app::Activity::receive>},
    {"new_address", &new_address},
    {"own_address_info", &own_address_info},
    {"own_addresses", &own_addresses},
    {"set_address_label", &set_address_label},
    {"check_address", &check_address},
    {"address_book", &address_book},
    {"save_contact", &save_contact},
    {"remove_contact", &remove_contact},
    // payment links and the QR scan
    {"payment_link", &payment_link},
    {"read_payment_link", &read_payment_link},
    {"scan_qr", &scan_qr},
    // sends
    {"prepare_send", &prepare_send},
    {"prepare_combine", &plain_sends<&app::Sends::prepare_combine>},
    {"prepare_scheduled", &prepare_scheduled},
    {"confirm_send", &confirm_send},
    {"confirm_move", &confirm_move},
    {"cancel_send", &cancel_send},
    {"schedule_send", &schedule_send},
    {"scheduled", &activity_plain<&app::Activity::scheduled>},
    {"cancel_scheduled", &cancel_scheduled},
    // history and coins
    {"coins", &activity_plain<&app::Activity::coins>},
    {"history", &history},
    {"transaction_details", &transaction_details},
    {"raw_transaction", &raw_transaction},
    {"save_raw_transaction", &save_raw_transaction},
    {"export_history_csv", &export_history_csv},
    // message signing
    {"sign_message", &sign_message},
    {"verify_message", &verify_message},
    // staking
    {"staking_info", &staking_info},
    {"prepare_stake", &prepare_stake},
    {"prepare_unstake", &prepare_unstake},
    {"confirm_staking", &confirm_staking},
    {"cancel_staking", &cancel_staking},
    {"cancel_delegation", &cancel_delegation},
    {"set_stake_name", &set_stake_name},
    {"set_finality_signing", &set_finality_signing},
    {"export_signing_history", &export_signing_history},
    {"import_signing_history", &import_signing_history},
    // inheritance
    {"inheritance_info", &plain_inheritance<&app::Inheritance::inheritance_info>},
    {"heir_code", &plain_inheritance<&app::Inheritance::heir_code>},
    {"add_claim", &add_claim},
    {"prepare_plan", &prepare_plan},
    {"prepare_plan_refresh", &plain_inheritance<&app::Inheritance::prepare_plan_refresh>},
    {"prepare_end_plan", &plain_inheritance<&app::Inheritance::prepare_end_plan>},
    {"prepare_move_leftovers", &plain_inheritance<&app::Inheritance::prepare_move_leftovers>},
    {"prepare_claim", &prepare_claim},
    {"prepare_claim_unstake", &prepare_claim_unstake},
    {"write_inheritance_letter", &write_inheritance_letter},
  };
  return kBuilt;
}

}  // namespace solvenby::commands
