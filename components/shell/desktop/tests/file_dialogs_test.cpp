// The exports' dialogs: each command's kind, title, proposed name and
// filter, what closing it answers, and the firewall's fixed answers.
#include <gtest/gtest.h>

#include "shell/desktop/file_dialogs.h"
#include "shell/desktop/firewall.h"

namespace solvenby::shell {
namespace {

// A request as a row writes it: named by no command, with the toolkit's
// own buttons.
FileDialogRequest req(FileDialogKind kind, std::string title, std::optional<std::string> name,
                      std::optional<FileFilter> filter) {
  // Positional, so it follows the member order of FileDialogRequest: a member added or moved there
  // shifts what each value lands on. The three empty braces leave the remaining members at their
  // empty values.
  return FileDialogRequest{kind, std::move(title), std::move(name), std::move(filter), {}, {}, {}};
}

TEST(ExportDialogTest, EachCommandHasItsRequestAndNoChoiceReply) {
  using K = FileDialogKind;
  using R = NoChoiceReply;
  // One command with the arguments it is called with. An empty want means the command opens no
  // dialog at all.
  struct Case {
    std::string command;
    ExportArguments args;
    std::optional<ExportDialog> want;
  };
  const FileFilter json{"Signing history (JSON)", {"json"}};
  // Two commands appear twice because an argument decides the result. For save_xmr_export the flag
  // picks the proposed name, solvenby-monero-keys.json when true and
  // solvenby-monero-view-only.json when false. For prepare_helper_stake, "server" asks for a key
  // file while "this_computer" asks for nothing.
  const Case cases[] = {
      {"export_history_csv", {}, ExportDialog{req(K::save, "Save your full history", "solvenby-history.csv", FileFilter{"Spreadsheet (CSV)", {"csv"}}), R::null_value}},
      {"save_raw_transaction", {"AbC123", false, ""}, ExportDialog{req(K::save, "Save the transaction", "AbC123.hex", FileFilter{"Transaction (hex)", {"hex", "txt"}}), R::false_value}},
      {"export_signing_history", {}, ExportDialog{req(K::save, "Save the signing history", "solvenby-signing-history.json", json), R::false_value}},
      {"import_signing_history", {}, ExportDialog{req(K::open, "Choose a signing history", std::nullopt, json), R::null_value}},
      {"save_xmr_export", {"", true, ""}, ExportDialog{req(K::save, "Save your Monero keys, encrypted", "solvenby-monero-keys.json", FileFilter{"Solvenby Monero export", {"json"}}), R::null_value}},
      {"save_xmr_export", {"", false, ""}, ExportDialog{req(K::save, "Save your Monero keys, encrypted", "solvenby-monero-view-only.json", FileFilter{"Solvenby Monero export", {"json"}}), R::null_value}},
      {"prepare_helper_stake", {"", false, "server"}, ExportDialog{req(K::save, "Save your helper's key file (encrypted)", "solvenby-helper.key", std::nullopt), R::null_value}},
      {"prepare_helper_stake", {"", false, "this_computer"}, std::nullopt},
      {"make_family_pieces", {}, ExportDialog{req(K::folder, "Choose where to save the pages to print", std::nullopt, std::nullopt), R::failure}},
      {"write_inheritance_letter", {}, ExportDialog{req(K::folder, "Choose where to save the letter to print", std::nullopt, std::nullopt), R::failure}},
      {"backup_words", {}, std::nullopt},
      {"", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ExportDialog> got = export_dialog(c.command, c.args);
    // Must stop the test on a mismatch: the lines below dereference both optionals, and want could
    // be empty while got is not.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.command;
    if (!got) continue;
    // Named by its command, for the shell's words.
    FileDialogRequest want = c.want->request;
    // req leaves words empty, so the command is filled in here or no row would compare equal.
    want.words = c.command;
    EXPECT_EQ(got->request, want) << c.command;
    EXPECT_EQ(got->no_choice, c.want->no_choice) << c.command;
  }
}

TEST(ExportDialogTest, TheRawTransactionsNameIsTheTxidAsSent) {
  // A slash and a NUL byte each become an underscore, while dots, spaces and case stay: "../x/y"
  // gives ".._x_y.hex". The NUL row passes its length, 3, because a bare literal would end at the
  // "a".
  const std::pair<std::string, std::string> cases[] = {
      {"ABCdef", "ABCdef.hex"},
      {" ab ", " ab .hex"},  // untrimmed
      {"../x/y", ".._x_y.hex"},
      {std::string("a\0b", 3), "a_b.hex"},
      {"", ".hex"},
  };
  for (const auto& [txid, want] : cases) EXPECT_EQ(raw_transaction_file_name(txid), want) << txid;
}

TEST(FirewallTest, NothingIsRunTheStateIsUndeterminedAndAddingSaysWhatToAllow) {
  EXPECT_EQ(firewall::rule_present(), std::nullopt);
  // Both ends of the 16-bit range and one port between them: no port is refused with a different
  // message.
  for (std::uint16_t port : {std::uint16_t{0}, std::uint16_t{18444}, std::uint16_t{65535}}) {
    const auto added = firewall::add_rule_elevated(port);
    ASSERT_FALSE(added.has_value());
    // The port is written as plain digits, so 18444 must not come out as 18,444.
    EXPECT_EQ(added.error(), "Solvenby can't change this computer's firewall. Allow incoming TCP connections on port " +
                                 std::to_string(port) + " there.");
  }
}

}  // namespace
}  // namespace solvenby::shell
