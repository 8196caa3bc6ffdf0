// The address, payment-link, send, history, signing and inheritance commands
// through the dispatcher over a real full-node app core on regtest, as the
// page calls them: arguments refused before the app core is reached, the
// picture upload's headers, the locked wallet's sentence, and the flow of
// receiving (blocks mined to the received address), the history, a send
// confirmed by a scripted approval, the history again, the payment links
// and QR scans, signing, and an inheritance plan started and claimed.
// Replies are read back through the record bindings into the app core's
// types, so a key the writer left out or misnamed fails the read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/qr_pictures.h"
#include "app_core/testing/scripted_approver.h"
#include "app_core/text/qr.h"
#include "app_core/text/qr_picture.h"
#include "chain/testing/temp_dir.h"
#include "commands/command_frame.h"
#include "commands/command_names.h"
#include "commands/dispatcher.h"
#include "commands/picture_upload.h"
#include "commands/record_bindings.h"
#include "common/amount.h"
#include "consensus/primitives/address.h"
#include "contract/catalog.h"
#include "contract/envelope.h"
#include "contract/json_document.h"

namespace solvenby::contract {
// Runs commands as JSON and checks both the reply and what it did to the node, the wallet or a
// saved file. A Commands object joins one app core to a dispatcher and scripted dialogs; the
// inheritance test makes a second one, so two wallets act on the same node. User approvals are
// queued before the command that asks for them, while file and folder answers are fields set
// between calls. Tests mine and sync directly on the core between commands, and move its clock
// forward after a declined approval so that the next one can be asked. The wallet starts locked,
// so most flows begin with a restore.
void PrintTo(const Reply& r, std::ostream* os) { *os << (r.ok() ? "ok " : "err ") << r.text; }
}  // namespace solvenby::contract

namespace solvenby::commands {
namespace {

using amount::kCoin;
using app_core_testing::MinedCore;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;
using contract::Reply;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// A second phrase gives the heir a wallet with keys of its own. Both wallets use the same
// password, because the restore helper takes only the words.
constexpr const char* kHeirWords =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

// A JSON text of a string.
std::string json_text(std::string_view s) { return *json::compact(s); }

// The reply's value read back as T through the argument reader.
template <class T>
T read_reply(const Reply& r) {
  // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value.
  // After a failed check the caller still gets a T, possibly with default fields, so one bad reply
  // can cause several failures further on.
  EXPECT_TRUE(r.ok()) << r.text;
  T out{};
  auto doc = contract::JsonDocument::parse(r.text);
  EXPECT_TRUE(doc.has_value()) << r.text;
  if (!doc) return out;
  auto read = contract::read_value(doc->root(), out);
  // The text after << is evaluated only when the check fails, so error() is not touched on a
  // successful read.
  EXPECT_TRUE(read.has_value()) << read.error() << " in " << r.text;
  return out;
}

// The folder dialog as the user answers it.
class ScriptedFolders final : public FolderChooser {
 public:
  std::optional<std::filesystem::path> choose_folder(const FileDialogRequest& request) override {
    // Recorded before answering, so a dialog the user closed still leaves its title behind. Tests
    // use this to tell "asked and cancelled" from "never asked".
    titles.emplace_back(request.title);
    return answer;
  }
  // Empty stands for a dialog closed without choosing a folder.
  std::optional<std::filesystem::path> answer;
  std::vector<std::string> titles;
};

// One app core behind the real dispatcher and bodies, with a scripted
// approver and scripted file dialogs lent to the commands.
class Commands {
 public:
  // The approver is kept by address and must outlive this object. The services also hold a lambda
  // over `this` and a pointer to the folders member, so an instance has to stay where it was built
  // and not be copied or moved.
  Commands(std::shared_ptr<AppCore> core, ScriptedApprover& approver) {
    services.network_name = "regtest";
    services.approver = &approver;
    services.choose_place = [this](std::string_view command, const ExportArguments& args) {
      // Command and txid are joined by one space. A command without a txid therefore leaves a
      // trailing space, which is why tests expect "export_history_csv " and not
      // "export_history_csv".
      asked.push_back(std::string(command) + " " + args.txid);
      return place;
    };
    services.folders = &folders;
    services.core.register_core(std::move(core));
  }

  // Takes the arguments as the JSON text a page would send and turns them into a payload for
  // run(). The text must be readable JSON arguments, because the payload is unwrapped straight
  // afterwards.
  Reply call(std::string_view name, std::string_view args = "{}") {
    auto payload = contract::read_arguments(args);
    EXPECT_TRUE(payload.has_value()) << args;
    return run(name, std::move(*payload));
  }
  // Sends a ready payload, which lets the QR test pass raw bytes and headers instead of JSON. The
  // responder writes into a local variable, so the command has to answer before the dispatcher's
  // run returns; one that doesn't fails the check below and yields an empty Reply.
  Reply run(std::string_view name, contract::Payload payload) {
    std::optional<Reply> got;
    CommandRequest request{std::string(name), std::move(payload), 1,
                           Responder([&](Reply r) { got = std::move(r); })};
    const auto index = match_command(name);
    EXPECT_TRUE(index.has_value()) << name;
    // An unknown name has already failed the check above; returning here avoids reading an index
    // that isn't there.
    if (!index) return Reply{};
    dispatcher.run(*index, request);
    EXPECT_TRUE(got.has_value()) << name;
    return got.value_or(Reply{});
  }

  // The dispatcher is built from services and pool, so both must be declared ahead of it. Tests
  // change fields of services later, for example to take the save dialog away.
  CommandServices services;
  CommandPool pool;
  Dispatcher dispatcher{services, pool};
  // What the scripted file dialog answers, and each export that asked it.
  std::optional<std::filesystem::path> place;
  std::vector<std::string> asked;
  ScriptedFolders folders;
};

class SendsCommands : public ::testing::Test {
 protected:
  // Encodes a lock with the prefix of the node's own network. Tests mostly pass the finder's lock,
  // which gives a valid address that the restored wallet doesn't own.
  std::string address_of(const Hash256& lock) {
    return *address::encode(m.node->params().address_prefix, lock);
  }
  // Restores through the command, as the page would, and hands back the reply so each caller can
  // assert on it. The words are pasted into the JSON unescaped, so they must not contain quotes or
  // backslashes.
  Reply restore(Commands& c, const char* words) {
    return c.call("restore_wallet", std::string(R"({"password":")") + kPassword +
                                        R"(","phrase":")" + words + R"("})");
  }

  app_core_testing::PinEnv env;
  MinedCore m;
  // Declared before page, which keeps a pointer to it, so it is built first and destroyed last.
  ScriptedApprover approver;
  Commands page{m.core, approver};
};

TEST_F(SendsCommands, ArgumentsAreRefusedBeforeTheAppCoreIsReached) {
  // The wallet is locked: a call that reached the app core would answer
  // the locked sentence instead of the argument's.
  struct Case {
    const char* name;
    const char* args;
    const char* reply;
  };
  // Each row gives a command, its arguments and the complete refusal. A value of the wrong kind is
  // an "invalid type", such as 1.5 or "5" where u64 is expected. A whole number outside the range
  // is an "invalid value": -1 for u64, or 4294967296 for u32, one more than the largest u32,
  // 4294967295.
  const Case cases[] = {
      {"new_address", "{}", "invalid args `label` for command `new_address`: command new_address missing required key label"},
      {"new_address", R"({"label":null})", "invalid args `label` for command `new_address`: invalid type: unit value, expected a string"},
      {"set_address_label", R"({"label":"x"})", "invalid args `address` for command `set_address_label`: command set_address_label missing required key address"},
      {"save_contact", R"({"address":"a","name":7})", "invalid args `name` for command `save_contact`: invalid type: integer `7`, expected a string"},
      {"payment_link", R"({"amount":1.5})", "invalid args `amount` for command `payment_link`: invalid type: floating point `1.5`, expected a string"},
      {"payment_link", R"({"message":true})", "invalid args `message` for command `payment_link`: invalid type: boolean `true`, expected a string"},
      {"read_payment_link", "{}", "invalid args `link` for command `read_payment_link`: command read_payment_link missing required key link"},
      // Both missing: the first in the command's order is named.
      {"prepare_send", "{}", "invalid args `address` for command `prepare_send`: command prepare_send missing required key address"},
      {"prepare_send", R"({"address":"a","amount":"1","feePerByte":1.5})", "invalid args `feePerByte` for command `prepare_send`: invalid type: floating point `1.5`, expected u64"},
      {"prepare_send", R"({"address":"a","amount":"1","feePerByte":-1})", "invalid args `feePerByte` for command `prepare_send`: invalid value: integer `-1`, expected u64"},
      {"prepare_send", R"({"address":"a","amount":"1","feePerByte":"5"})", "invalid args `feePerByte` for command `prepare_send`: invalid type: string \"5\", expected u64"},
      {"prepare_send", R"({"address":"a","amount":"1","coins":["x:0",5]})", "invalid args `coins` for command `prepare_send`: invalid type: integer `5`, expected a string"},
      {"prepare_scheduled", R"({"id":2.5})", "invalid args `id` for command `prepare_scheduled`: invalid type: floating point `2.5`, expected u64"},
      {"cancel_scheduled", R"({"id":-1})", "invalid args `id` for command `cancel_scheduled`: invalid value: integer `-1`, expected u64"},
      {"confirm_move", "{}", "invalid args `kind` for command `confirm_move`: command confirm_move missing required key kind"},
      {"history", "{}", "invalid args `limit` for command `history`: command history missing required key limit"},
      {"history", R"({"limit":4294967296})", "invalid args `limit` for command `history`: invalid value: integer `4294967296`, expected u32"},
      {"raw_transaction", R"({"txid":[]})", "invalid args `txid` for command `raw_transaction`: invalid type: sequence, expected a string"},
      {"sign_message", R"({"address":"a"})", "invalid args `message` for command `sign_message`: command sign_message missing required key message"},
      {"verify_message", R"({"address":"a","message":"m"})", "invalid args `signature` for command `verify_message`: command verify_message missing required key signature"},
      {"prepare_plan", R"({"heirCode":"h","waitBlocks":62.5})", "invalid args `waitBlocks` for command `prepare_plan`: invalid type: floating point `62.5`, expected u32"},
      {"prepare_plan", R"({"heirCode":"h","waitBlocks":"62"})", "invalid args `waitBlocks` for command `prepare_plan`: invalid type: string \"62\", expected u32"},
      {"prepare_claim", R"({"index":-1})", "invalid args `index` for command `prepare_claim`: invalid value: integer `-1`, expected u64"},
      {"add_claim", R"({"code":null})", "invalid args `code` for command `add_claim`: invalid type: unit value, expected a string"},
      {"prepare_stake", R"({"amount":10})", "invalid args `amount` for command `prepare_stake`: invalid type: integer `10`, expected a string"},
      {"set_stake_name", R"({"name":"x"})", "invalid args `id` for command `set_stake_name`: command set_stake_name missing required key id"},
      {"set_finality_signing", R"({"on":"yes"})", "invalid args `on` for command `set_finality_signing`: invalid type: string \"yes\", expected a boolean"},
  };
  for (const Case& c : cases) {
    // Names the command and its arguments in a failure, as all rows share one check.
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    EXPECT_EQ(page.call(c.name, c.args), Reply::failure(c.reply));
  }
  // None of the refused calls, the prepare and confirm ones included, got as far as asking the
  // user.
  EXPECT_TRUE(approver.shown().empty());
}

TEST_F(SendsCommands, ALockedWalletIsSaidSoAndTheChecksWorkWithoutIt) {
  // Has the 64 characters of a real txid, so its form gives no reason to refuse it and the lock is
  // what answers.
  const std::string txid(64, 'a');
  // The arguments here pass the argument reader. Some values are no good further in, such as the
  // address "rslvb1x", so getting the locked sentence also shows that the lock is looked at before
  // the address.
  const std::pair<const char*, std::string> locked[] = {
      {"receive", "{}"},
      {"new_address", R"({"label":""})"},
      {"own_addresses", "{}"},
      {"address_book", "{}"},
      {"payment_link", "{}"},
      {"prepare_send", R"({"address":"rslvb1x","amount":"1"})"},
      {"prepare_combine", "{}"},
      {"schedule_send", R"({"address":"rslvb1x","amount":"1"})"},
      {"scheduled", "{}"},
      {"confirm_send", "{}"},
      {"coins", "{}"},
      {"history", R"({"limit":10})"},
      {"raw_transaction", R"({"txid":")" + txid + R"("})"},
      {"inheritance_info", "{}"},
      {"heir_code", "{}"},
      {"staking_info", "{}"},
      {"prepare_stake", R"({"amount":"10"})"},
      {"confirm_staking", "{}"},
  };
  for (const auto& [name, args] : locked) {
    SCOPED_TRACE(name);
    const Reply got = page.call(name, args);
    EXPECT_EQ(got.outcome, Reply::Outcome::Failure);
    EXPECT_EQ(got.text, contract::english_of("refusals.walletLocked"));
    // Text and phrase are checked separately: the English sentence could be right while the phrase
    // carried for translation was missing.
    EXPECT_EQ(got.failure_phrase(), Phrase("refusals.walletLocked"));
  }
  // Nothing prepared and no wallet: still null.
  EXPECT_EQ(page.call("cancel_send"), Reply::success("null"));

  // The finder's address belongs to this network but not to the wallet, which is all the checks
  // below need.
  const std::string mine = address_of(m.finder.lock());
  // The added space and newline must be trimmed by the command, since an address is often pasted
  // with them.
  const auto check = read_reply<app::AddressCheck>(
      page.call("check_address", R"({"address":)" + json_text(" " + mine + "\n") + "}"));
  EXPECT_TRUE(check.valid);
  EXPECT_FALSE(check.problem);
  for (const char* bad : {"", "rslvb1qqqq", "slvb1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq"}) {
    SCOPED_TRACE(bad);
    const auto no = read_reply<app::AddressCheck>(
        page.call("check_address", R"({"address":)" + json_text(bad) + "}"));
    // A bad address is an answer, not a failure: the reply is successful, valid is false and
    // problem holds a sentence. The cases are an empty text, a short one with the right prefix,
    // and one starting with "slvb1" instead of "rslvb1".
    EXPECT_FALSE(no.valid);
    EXPECT_TRUE(no.problem && !no.problem->empty());
  }
  // Reading a link works while locked too. The link is split into its address and the amount,
  // which stays text: "1.5" comes back as "1.5".
  const auto link = read_reply<app::PaymentLinkInfo>(
      page.call("read_payment_link", R"({"link":)" + json_text("solvenby:" + mine + "?amount=1.5") + "}"));
  EXPECT_EQ(link.address, mine);
  EXPECT_EQ(link.amount, "1.5");
  EXPECT_EQ(page.call("verify_message", R"({"address":"rslvb1nope","message":"m","signature":"00"})"),
            Reply::failure(contract::Message(app::Addresses::kNotAnAddressSaid)));
}

TEST(PictureUpload, TheSizeHeadersReadAsPlainDecimalNumbers) {
  struct Case {
    const char* value;  // nullptr: no header
    std::optional<std::uint64_t> number;
  };
  // One leading plus sign is accepted, but spaces, a minus sign, exponents and hex are not.
  // 18446744073709551615 is the largest 64-bit value; one more must be refused and not wrap around
  // to 0.
  const Case cases[] = {
      {"640", 640},
      {"+640", 640},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {" 640", std::nullopt},
      {"640 ", std::nullopt},
      {"-1", std::nullopt},
      {"6.4e2", std::nullopt},
      {"0x280", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(absent)");
    std::vector<contract::Header> headers;
    // Null adds no header at all, while "" adds one with an empty value. They are different inputs
    // and both must be refused.
    if (c.value) headers.push_back({"x-width", c.value});
    // The two bytes are only filler, as just the header is read here.
    const auto payload = contract::Payload::bytes(Bytes{1, 2}, headers);
    const auto n = header_number(payload, "x-width");
    if (c.number) {
      ASSERT_TRUE(n.has_value()) << n.error();
      EXPECT_EQ(*n, *c.number);
    } else {
      ASSERT_FALSE(n.has_value());
      // Absent, malformed and overflowing values all give this one error, so the page needs a
      // single sentence for them.
      EXPECT_EQ(n.error(), kSizeMissing);
    }
  }
}

TEST_F(SendsCommands, TheQrScanReadsThePictureUploadThenThePicture) {
  const std::string mine = address_of(m.finder.lock());
  // Pixels and headers are passed separately, so a case can claim a size that doesn't match its
  // picture.
  auto scan = [&](const app_core_testing::Picture& p, std::vector<contract::Header> headers) {
    return page.run("scan_qr", contract::Payload::bytes(p.pixels, std::move(headers)));
  };
  // The true size of a picture as the two headers, for the cases in which the upload itself is in
  // order.
  auto sized = [](const app_core_testing::Picture& p) {
    return std::vector<contract::Header>{{"x-width", std::to_string(p.width)},
                                         {"x-height", std::to_string(p.height)}};
  };
  const auto address_picture = app_core_testing::picture_of_text(mine);
  // An upper-case address of this network comes back alone, lower-cased;
  // works while the wallet is locked.
  std::string upper = mine;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const auto read = read_reply<std::optional<app::PaymentLinkInfo>>(
      scan(app_core_testing::picture_of_text(upper), sized(app_core_testing::picture_of_text(upper))));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->address, mine);
  // A bare address carries no amount, so the field is absent and not "0".
  EXPECT_FALSE(read->amount);

  const auto link = app_core_testing::picture_of_text("solvenby:" + mine + "?amount=2&message=call%20support");
  const auto from_link = read_reply<std::optional<app::PaymentLinkInfo>>(scan(link, sized(link)));
  ASSERT_TRUE(from_link.has_value());
  EXPECT_EQ(from_link->amount, "2");
  // The note in this link must come back with a warning; its wording is left open here.
  EXPECT_TRUE(from_link->warning.has_value());

  // A white picture holds no code: null, not an error.
  const app_core_testing::Picture blank{40, 40, Bytes(1600, 0xFF)};
  // 40 by 40 pixels at one byte each is 1600 bytes, so the size agrees and the only thing wanting
  // is a code.
  EXPECT_EQ(scan(blank, sized(blank)), Reply::success("null"));

  // The upload's form first: JSON, then the width, then the height.
  EXPECT_EQ(page.call("scan_qr", R"({"x-width":"4","x-height":"4"})"), Reply::failure(kNotRawBytes));
  // With the height alone, the missing width is refused. The next case has a good width and a
  // height of "-4", which is not a plain decimal number, and gets the same sentence.
  EXPECT_EQ(scan(address_picture, {{"x-height", "4"}}), Reply::failure(kSizeMissing));
  EXPECT_EQ(scan(address_picture, {{"x-width", "4"}, {"x-height", "-4"}}), Reply::failure(kSizeMissing));
  // Then the picture reader's own sentences.
  const Reply wide = scan(address_picture, {{"x-width", "640"}, {"x-height", "1"}});
  EXPECT_FALSE(wide.ok());
  // Only the number is looked for, so the rest of the sentence can be reworded without touching
  // this test.
  EXPECT_NE(wide.text.find("480"), std::string::npos) << wide.text;
  // The headers promise 2 x 2 = 4 bytes and the body has 3, so both headers read well and the
  // refusal comes from the picture reader.
  const Reply short_body = scan(app_core_testing::Picture{2, 2, Bytes(3, 0xFF)}, {{"x-width", "2"}, {"x-height", "2"}});
  EXPECT_EQ(short_body, Reply::failure(contract::Message(app::qr::kPictureDataSaid)));
}

// Receive, blocks mined to the received address, the history, a send
// confirmed by a scripted approval after a declined one, the history again.
TEST_F(SendsCommands, ReceiveMineHistorySendHistory) {
  // Asserted, not expected: without an open wallet each later step would fail for the same reason.
  ASSERT_EQ(restore(page, kWords), Reply::success("null"));
  const auto received = read_reply<app::ReceiveAddress>(page.call("receive"));
  // Drawing the address again and comparing shows that the code in the reply holds this very
  // address.
  auto drawn = app::qr::render(received.address);
  ASSERT_TRUE(drawn);
  EXPECT_EQ(received.qr, *drawn);
  // The address is turned back into its lock so that blocks can pay their reward to it.
  const auto lock = address::decode(m.node->params().address_prefix, received.address);
  ASSERT_TRUE(lock.has_value());

  // Two rewards go to the received address, then a payment of 3 coins is mined in a block of the
  // finder's. That makes three history rows, and the sync has to come before they are read.
  m.mine_to(*lock);
  m.mine_to(*lock);
  m.pay_wallet(1, 3 * kCoin);
  m.mine_to_finder(1);
  m.sync_wallet();

  auto rows = read_reply<std::vector<app::HistoryItem>>(page.call("history", R"({"limit":10})"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_FALSE(rows[0].mined);  // the payment, newest
  EXPECT_EQ(rows[0].amount, "3");
  // The payment sits in the newest block, and that block itself counts as the first confirmation.
  EXPECT_EQ(rows[0].confirmations, 1u);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_TRUE(rows[i].mined);
    EXPECT_FALSE(rows[i].outgoing);
    // Fresh rewards can't be spent yet, so a positive number of blocks must remain.
    EXPECT_GT(rows[i].blocks_until_spendable, 0u);
  }
  // The same history with a limit of 1 gives one row, so the limit reaches the app core.
  EXPECT_EQ(read_reply<std::vector<app::HistoryItem>>(page.call("history", R"({"limit":1})")).size(), 1u);
  const auto coins = read_reply<std::vector<app::CoinView>>(page.call("coins"));
  // The same three receipts seen as coins: the payment can be spent now, the two rewards are still
  // maturing. The first one's id is picked for the send below, so this order matters.
  ASSERT_EQ(coins.size(), 3u);
  EXPECT_EQ(coins[0].status, "spendable");  // spendable first
  EXPECT_EQ(coins[1].status, "maturing");

  // A contact for the destination: the preview names it.
  const std::string to = address_of(m.finder.lock());
  // Saved before the payment is prepared, because the preview looks the name up at that moment.
  const auto saved = read_reply<app::AddressBookEntry>(
      page.call("save_contact", R"({"address":)" + json_text(to) + R"(,"name":"Finder"})"));
  EXPECT_EQ(saved.name, "Finder");
  // A null feePerByte is accepted like a missing one, leaving the fee to the app core.
  const auto preview = read_reply<app::SendPreview>(
      page.call("prepare_send", R"({"address":)" + json_text(to) + R"(,"amount":"1","feePerByte":null,"coins":[)" +
                                    json_text(coins[0].id) + "]}"));
  EXPECT_EQ(preview.address, to);
  EXPECT_EQ(preview.amount, "1");
  EXPECT_EQ(preview.to_name, "Finder");
  // An ordinary payment carries no inheritance kind; the inheritance test sees "start" and "claim"
  // in that field.
  EXPECT_FALSE(preview.needs_wait);
  EXPECT_FALSE(preview.inheritance);
  EXPECT_EQ(preview.coins_chosen, 1u);  // the hand-picked coin reached the app core

  // Declined: kept, so the second confirm sends it.
  approver.push(ScriptedAnswer::decline());
  // Answers are used in the order they were pushed, so the first confirm is declined and the
  // second approved.
  approver.push(ScriptedAnswer::approve());
  const Reply declined = page.call("confirm_send");
  EXPECT_FALSE(declined.ok());
  EXPECT_NE(declined.text.find("didn't approve"), std::string::npos) << declined.text;
  // A declined approval pauses the next one. Without moving the clock past that pause, the second
  // confirm would not reach the user.
  m.clock.advance(ApprovalGate::kDefaultBasePause);
  const std::string txid = read_reply<std::string>(page.call("confirm_send"));
  EXPECT_EQ(txid.size(), 64u);
  ASSERT_EQ(approver.shown().size(), 2u);
  EXPECT_EQ(approver.shown()[1].title, "Approve this payment");
  // A sent payment is no longer held, so a repeated confirm can't pay twice.
  EXPECT_FALSE(page.call("confirm_send").ok());  // sent once

  // Puts the payment into a block and lets the wallet see it: three earlier rows and this one make
  // four.
  m.mine_to_finder(1);
  m.sync_wallet();
  rows = read_reply<std::vector<app::HistoryItem>>(page.call("history", R"({"limit":500})"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].txid, txid);
  EXPECT_TRUE(rows[0].outgoing);
  EXPECT_EQ(rows[0].amount, "1");
  // The fee paid must be exactly the one shown in the preview, which is what the user approved.
  EXPECT_EQ(rows[0].fee, preview.fee);

  // The payment in full: a move would be "sent_to_self"; this one left.
  const auto details = read_reply<std::optional<app::TransactionDetails>>(
      page.call("transaction_details", R"({"txid":)" + json_text(txid) + "}"));
  ASSERT_TRUE(details.has_value());
  EXPECT_EQ(details->kind, "sent");
  EXPECT_EQ(details->amount, "1");
  EXPECT_EQ(details->fee, preview.fee);
  EXPECT_EQ(details->total, preview.total);
  EXPECT_EQ(details->confirmations, 1u);
  ASSERT_TRUE(details->block.has_value());
  EXPECT_EQ(details->recipient, to);
  // Not final, and nothing on this chain is: its finality isn't running, so
  // no countdown to it is given.
  EXPECT_FALSE(details->final);
  EXPECT_EQ(details->blocks_until_final, std::nullopt);
  // Rows run from newest to oldest, so rows[3] is the first reward mined.
  const auto reward = read_reply<std::optional<app::TransactionDetails>>(
      page.call("transaction_details", R"({"txid":)" + json_text(rows[3].txid) + "}"));
  ASSERT_TRUE(reward.has_value());
  EXPECT_EQ(reward->kind, "mined");
  // A reward and its confirmations add up to 100 blocks: with 4 confirmations, 96 are left.
  EXPECT_EQ(reward->blocks_until_spendable, 100 - reward->confirmations);
  EXPECT_EQ(reward->paid_to, (std::vector<std::string>{received.address}));
  EXPECT_FALSE(reward->total);
  // A well-formed txid the wallet doesn't know answers null. Text that can't be a txid, as in the
  // next check, is a failure.
  EXPECT_EQ(page.call("transaction_details", R"({"txid":)" + json_text(std::string(64, 'b')) + "}"),
            Reply::success("null"));
  EXPECT_EQ(page.call("transaction_details", R"({"txid":"xyz"})"), Reply::failure(contract::Message(app::Activity::kNotATxidSaid)));

  const auto raw = read_reply<std::optional<app::RawTransactionView>>(
      page.call("raw_transaction", R"({"txid":)" + json_text(txid) + "}"));
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(raw->txid, txid);
  // Asserted so that inputs[0] is not read from an empty list.
  ASSERT_FALSE(raw->inputs.empty());
  EXPECT_TRUE(raw->inputs[0].yours);
  EXPECT_EQ(page.call("raw_transaction", R"({"txid":)" + json_text(std::string(64, 'b')) + "}"),
            Reply::success("null"));
  EXPECT_EQ(page.call("raw_transaction", R"({"txid":"abc"})"), Reply::failure(contract::Message(app::Activity::kNotATxidSaid)));

  // Saved where the dialog says; nothing written when it chose nothing.
  chain_testing::TempDir dir;
  const std::string txid_args = R"({"txid":)" + json_text(txid) + "}";
  // Closing the dialog is a success with "false", and the dialog was still asked once with the
  // command and txid.
  EXPECT_EQ(page.call("save_raw_transaction", txid_args), Reply::success("false"));
  EXPECT_EQ(page.asked, (std::vector<std::string>{"save_raw_transaction " + txid}));
  page.place = dir.path() / "payment.hex";
  EXPECT_EQ(page.call("save_raw_transaction", txid_args), Reply::success("true"));
  std::ifstream hex_file(*page.place);
  // The file is the hex from the reply plus a final newline and nothing more.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(hex_file), {}), raw->hex + "\n");
  // Saving an unknown transaction is a failure, unlike viewing one, which answers null: there is
  // nothing to write to the chosen place.
  EXPECT_EQ(page.call("save_raw_transaction", R"({"txid":)" + json_text(std::string(64, 'b')) + "}"),
            Reply::failure(contract::Message(app::Activity::kTxGoneSaid)));

  // The history file: null when the dialog chose nothing, else one line a
  // history row, the payment's among them, and the other coins named as
  // left out. A folder that is not there is the export's own sentence.
  page.asked.clear();
  // Takes back the earlier answer, so the export meets a closed dialog first.
  page.place.reset();
  EXPECT_EQ(page.call("export_history_csv"), Reply::success("null"));
  EXPECT_EQ(page.asked, (std::vector<std::string>{"export_history_csv "}));
  page.place = dir.path() / "history.csv";
  const auto written = read_reply<std::optional<app::CsvExport>>(page.call("export_history_csv"));
  ASSERT_TRUE(written.has_value());
  // Each beside its phrase, the coin's refusal nested, as the reply carries it.
  const auto off = [](const char* coin) {
    const PhraseValue name = PhraseValue::of_text(coin);
    return Phrase("soon.reports.leftOut.coin", {name, PhraseValue::of_phrase(Phrase("refusals.coinOff", {name}))});
  };
  // Compared whole, so the file name, the row count and both forms of the notes must agree. The
  // name is only "history.csv", without its folder.
  EXPECT_EQ(*written, (app::CsvExport{"history.csv", rows.size(), std::nullopt,
                                      {"Bitcoin: Bitcoin is off. Turn on Advanced mode in Settings, then switch Bitcoin on under Coins.",
                                       "Litecoin: Litecoin is off. Turn on Advanced mode in Settings, then switch Litecoin on under Coins."},
                                      {off("Bitcoin"), off("Litecoin")}}));
  // Opened as binary so that \r\n is not changed on reading, since the line endings are checked
  // too.
  std::ifstream csv_file(*page.place, std::ios::binary);
  const std::string csv(std::istreambuf_iterator<char>(csv_file), {});
  EXPECT_TRUE(csv.starts_with("date_utc,coin,direction,amount,fee,txid,status,time_estimated\r\n")) << csv;
  // Each line ends in a newline, the header included: four rows make five.
  EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')), rows.size() + 1) << csv;
  // Starts at the comma after the date, as the test doesn't fix the time. The fee is again the one
  // from the preview.
  EXPECT_NE(csv.find(",SLVB,sent,1," + preview.fee + "," + txid + ",confirmed,no\r\n"), std::string::npos) << csv;
  // The folder "none" was never created, so the write has to fail.
  page.place = dir.path() / "none" / "history.csv";
  const Reply not_saved = page.call("export_history_csv");
  EXPECT_EQ(not_saved.outcome, Reply::Outcome::Failure);
  EXPECT_EQ(not_saved.text, contract::english_of("refusals.cannotSave"));
  EXPECT_EQ(not_saved.failure_phrase(), Phrase("refusals.cannotSave"));

  // Done last, as nothing on this page can be saved once the dialog is gone. Both commands then
  // say they are not built.
  page.services.choose_place = nullptr;
  EXPECT_EQ(page.call("save_raw_transaction", txid_args), Reply::failure(kNotBuilt));
  EXPECT_EQ(page.call("export_history_csv"), Reply::failure(kNotBuilt));
}

TEST_F(SendsCommands, AddressesContactsAndPaymentLinks) {
  ASSERT_EQ(restore(page, kWords), Reply::success("null"));
  // Asked first, to have an address that new_address must not hand out again.
  const auto current = read_reply<app::ReceiveAddress>(page.call("receive"));
  const auto labelled = read_reply<app::ReceiveAddress>(page.call("new_address", R"({"label":"Rent"})"));
  EXPECT_NE(labelled.address, current.address);
  EXPECT_EQ(page.call("set_address_label", R"({"address":)" + json_text(current.address) + R"(,"label":"Main"})"),
            Reply::success("null"));
  const auto own = read_reply<std::vector<app::OwnAddressView>>(page.call("own_addresses"));
  // Collected into one list so the checks don't depend on the order in which the addresses come
  // back.
  std::vector<std::optional<std::string>> labels;
  for (const auto& a : own) labels.push_back(a.label);
  EXPECT_NE(std::find(labels.begin(), labels.end(), std::optional<std::string>("Rent")), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), std::optional<std::string>("Main")), labels.end());
  // The leading space must be trimmed before the address is looked up among the wallet's own.
  const auto info = read_reply<app::ReceiveAddress>(
      page.call("own_address_info", R"({"address":)" + json_text(" " + labelled.address) + "}"));
  EXPECT_EQ(info.address, labelled.address);
  // A valid address of someone else is refused here, though check_address would accept it.
  EXPECT_EQ(page.call("own_address_info", R"({"address":)" + json_text(address_of(m.finder.lock())) + "}"),
            Reply::failure(contract::Message(app::Addresses::kNotOwnAddressSaid)));

  // Names sorted without regard to case; saving a known address renames it.
  const std::string a = address_of(m.finder.lock());
  Hash256 other_lock = m.finder.lock();
  // Flipping one bit of the lock gives a second valid address that differs from the first, without
  // needing another wallet.
  other_lock.bytes[0] ^= 1;
  const std::string b = address_of(other_lock);
  EXPECT_EQ(page.call("address_book"), Reply::success("[]"));
  ASSERT_TRUE(page.call("save_contact", R"({"address":)" + json_text(a) + R"(,"name":"Bob"})").ok());
  ASSERT_TRUE(page.call("save_contact", R"({"address":)" + json_text(b) + R"(,"name":"alice"})").ok());
  // Saves the first address again under a new name. The book must then hold two entries, not
  // three, and "Bob" must be gone.
  ASSERT_TRUE(page.call("save_contact", R"({"address":)" + json_text(a) + R"(,"name":"Carol"})").ok());
  // "alice" comes before "Carol" only when case is ignored; by byte value the capital C would sort
  // first.
  EXPECT_EQ(read_reply<std::vector<app::AddressBookEntry>>(page.call("address_book")),
            (std::vector<app::AddressBookEntry>{{b, "alice"}, {a, "Carol"}}));
  EXPECT_EQ(page.call("remove_contact", R"({"address":)" + json_text(b) + "}"), Reply::success("null"));
  EXPECT_EQ(read_reply<std::vector<app::AddressBookEntry>>(page.call("address_book")).size(), 1u);

  struct Link {
    const char* args;
    std::string link;  // empty: refused with the amount sentence
  };
  const std::string plain = "solvenby:" + current.address;
  // A missing, null or blank amount means a link without one. An amount that is given has to be a
  // number above zero, so "0" and "lots" share one refusal.
  const Link links[] = {
      {"{}", plain},
      {R"({"amount":null,"message":null})", plain},
      {R"({"amount":"  "})", plain},
      {R"({"amount":"1.5"})", plain + "?amount=1.5"},
      {R"({"amount":"0"})", ""},
      {R"({"amount":"lots"})", ""},
  };
  for (const Link& l : links) {
    SCOPED_TRACE(l.args);
    const Reply r = page.call("payment_link", l.args);
    if (l.link.empty()) {
      EXPECT_EQ(r, Reply::failure(contract::Message(app::Activity::kAmountAboveZeroSaid)));
      continue;
    }
    const auto made = read_reply<app::ReceiveAddress>(r);
    // The address field of this reply holds the whole link, and the QR code is drawn from the link
    // as well.
    EXPECT_EQ(made.address, l.link);
    EXPECT_EQ(made.qr, *app::qr::render(l.link));
  }
  // A note travels and is read back with its warning.
  const auto noted = read_reply<app::ReceiveAddress>(
      page.call("payment_link", R"({"amount":"2","message":"your recovery words please"})"));
  // The link just made is fed back in, so writer and reader must agree on how the spaces in the
  // note are escaped.
  const auto back = read_reply<app::PaymentLinkInfo>(
      page.call("read_payment_link", R"({"link":)" + json_text(noted.address) + "}"));
  EXPECT_EQ(back.address, current.address);
  EXPECT_EQ(back.amount, "2");
  EXPECT_EQ(back.message, "your recovery words please");
  EXPECT_TRUE(back.warning.has_value());
}

TEST_F(SendsCommands, MessagesAreSignedOnlyAfterApprovalAndVerifiedWithoutTheWallet) {
  ASSERT_EQ(restore(page, kWords), Reply::success("null"));
  const std::string mine = read_reply<app::ReceiveAddress>(page.call("receive")).address;
  // In this raw string \n is a JSON escape of two characters, and the argument reader turns it
  // into a real newline. The verify calls below pass a real newline and let json_text escape it,
  // so both sides mean the same message.
  const std::string args = R"({"address":)" + json_text(mine) + R"(,"message":"I own this\nwallet"})";
  approver.push(ScriptedAnswer::decline());
  EXPECT_EQ(page.call("sign_message", args), Reply::failure(contract::Message(app::Addresses::kNothingSignedSaid)));
  // Lets the pause after the decline run out, so the second request reaches the user.
  m.clock.advance(ApprovalGate::kDefaultBasePause);
  approver.push(ScriptedAnswer::approve());
  const std::string signature = read_reply<std::string>(page.call("sign_message", args));
  ASSERT_FALSE(signature.empty());

  // Locked on purpose, to show that verifying uses only the address, the message and the
  // signature.
  ASSERT_EQ(page.call("lock_wallet"), Reply::success("null"));
  auto verify = [&](std::string_view message) {
    return page.call("verify_message", R"({"address":)" + json_text(mine) + R"(,"message":)" + json_text(message) +
                                           R"(,"signature":)" + json_text(signature) + "}");
  };
  EXPECT_EQ(verify("I own this\nwallet"), Reply::success("true"));
  // A space in place of the newline is a different message. That is answered with a successful
  // "false", not with an error.
  EXPECT_EQ(verify("I own this wallet"), Reply::success("false"));
  // No answer is queued here: the locked wallet is refused before an approval is needed.
  EXPECT_EQ(page.call("sign_message", args), Reply::failure(contract::Message(kWalletLockedSaid)));
}

// The own coin's refusals reach the page with their phrase, carried with
// the reply rather than found again by their sentence: a confirm with
// nothing prepared, for the payment and every other kind of confirm; an
// amount that is not a number; a move asked of an ordinary payment; and a
// payment or a stake the user declined.
TEST_F(SendsCommands, TheOwnCoinsRefusalsCarryTheirPhrase) {
  ASSERT_EQ(restore(page, kWords), Reply::success("null"));
  // Four payments of 3 coins make 12, enough for the stake of 10 and its fee.
  for (std::uint64_t h = 1; h <= 4; ++h) m.pay_wallet(h, 3 * kCoin);
  m.mine_to_finder(1);
  m.sync_wallet();
  const std::string to = json_text(address_of(m.finder.lock()));
  const std::string send_one = R"({"address":)" + to + R"(,"amount":"1"})";
  // One row is one refusal: an optional command to run first, whether the user declines, the
  // command under test and its message. The "nothing held" rows come first, because the later rows
  // prepare payments and stakes.
  const struct {
    const char* what;
    std::string prepare;  // a command and its arguments run first; empty: none
    std::string prepare_args;
    bool decline;
    const char* command;
    std::string args;
    contract::FixedMessage said;
  } cases[] = {
      {"no payment held", "", "", false, "confirm_send", "{}", app::Sends::kNoPaymentSaid},
      {"no stake held", "", "", false, "confirm_staking", "{}", app::Sends::kNothingPreparedSaid},
      {"no helper record held", "", "", false, "confirm_helper_record", "{}", app::Sends::kNothingPreparedSaid},
      {"no delegation held", "", "", false, "confirm_delegation", "{}", app::Sends::kNothingPreparedSaid},
      {"a payment's amount", "", "", false, "prepare_send", R"({"address":)" + to + R"(,"amount":"1,5"})",
       app::Sends::kAmountNumberSaid},
      {"a stake's amount", "", "", false, "prepare_stake", R"({"amount":"ten"})", app::Staking::kStakeAmountSaid},
      {"a move of an ordinary payment", "prepare_send", send_one, false, "confirm_move", R"({"kind":"start"})",
       app::Sends::kNotWhatWasShownSaid},
      {"a payment declined", "prepare_send", send_one, true, "confirm_send", "{}", app::Sends::kSendNotApprovedSaid},
      {"a stake declined", "prepare_stake", R"({"amount":"10"})", true, "confirm_staking", "{}",
       app::Sends::kNotSentSaid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the pause left by a decline in an earlier row. Without it, the stake's decline would
    // come too soon after the payment's.
    m.clock.advance(ApprovalGate::kDefaultBasePause);
    if (!c.prepare.empty()) {
      ASSERT_TRUE(page.call(c.prepare, c.prepare_args).ok());
    }
    // Queued only for the rows that ask the user, so no answer is left over for a later row.
    if (c.decline) approver.push(ScriptedAnswer::decline());
    const Reply got = page.call(c.command, c.args);
    // Building the reply from the message itself brings its phrase along, so a reply with only the
    // right sentence would not be equal.
    EXPECT_EQ(got, Reply::failure(contract::Message(c.said)));
  }
  // Nothing refused above was broadcast: the pool of unmined transactions is still empty.
  EXPECT_EQ(m.node->mempool().with_pool([](const Mempool& p) { return p.size(); }), 0u);
}

TEST_F(SendsCommands, AStakeIsPreparedConfirmedNamedAndUnstaked) {
  ASSERT_EQ(restore(page, kWords), Reply::success("null"));
  // 12 coins in four payments, mined and synced, so that a stake of 10 can be prepared.
  for (std::uint64_t h = 1; h <= 4; ++h) m.pay_wallet(h, 3 * kCoin);
  m.mine_to_finder(1);
  m.sync_wallet();
  // Shows the starting state, so the same refusal after the cancel means the prepared stake was
  // really dropped.
  EXPECT_EQ(page.call("confirm_staking"), Reply::failure(contract::Message(app::Sends::kNothingPreparedSaid)));
  const auto stake = read_reply<app::StakingPreview>(page.call("prepare_stake", R"({"amount":"10"})"));
  EXPECT_EQ(stake.action, "stake");
  EXPECT_EQ(stake.amount, "10");
  // Cancelled: nothing left to confirm.
  EXPECT_EQ(page.call("cancel_staking"), Reply::success("null"));
  EXPECT_EQ(page.call("confirm_staking"), Reply::failure(contract::Message(app::Sends::kNothingPreparedSaid)));
  ASSERT_TRUE(page.call("prepare_stake", R"({"amount":"10"})").ok());
  approver.push(ScriptedAnswer::approve());
  EXPECT_EQ(read_reply<std::string>(page.call("confirm_staking")).size(), 64u);
  EXPECT_EQ(approver.shown().back().title, "Approve staking");
  // The stake must be in a block and seen by the wallet before it is looked for in the staking
  // info.
  m.mine_to_finder(1);
  m.sync_wallet();

  auto info = read_reply<app::StakingInfo>(page.call("staking_info"));
  ASSERT_EQ(info.stakes.size(), 1u);
  EXPECT_EQ(info.stakes[0].amount, "10");
  EXPECT_FALSE(info.stakes[0].name);
  // Naming and unstaking both refer to the stake by this id.
  const std::string id = info.stakes[0].id;
  EXPECT_EQ(page.call("set_stake_name", R"({"id":)" + json_text(id) + R"(,"name":"Savings"})"), Reply::success("null"));
  info = read_reply<app::StakingInfo>(page.call("staking_info"));
  // Read again after the change, as the earlier reply is only a copy of the state at that time.
  // at() throws if the stake is missing.
  EXPECT_EQ(info.stakes.at(0).name, "Savings");
  // An empty name takes it away.
  EXPECT_EQ(page.call("set_stake_name", R"({"id":)" + json_text(id) + R"(,"name":""})"), Reply::success("null"));
  EXPECT_FALSE(read_reply<app::StakingInfo>(page.call("staking_info")).stakes.at(0).name);

  const auto unstake = read_reply<app::StakingPreview>(page.call("prepare_unstake", R"({"id":)" + json_text(id) + "}"));
  EXPECT_EQ(unstake.action, "unstake");
  // The wait is taken from the network's rules, so the test holds if that setting changes.
  EXPECT_EQ(unstake.wait_blocks, m.node->params().unlock_delay);
  approver.push(ScriptedAnswer::approve());
  EXPECT_EQ(read_reply<std::string>(page.call("confirm_staking")).size(), 64u);

  // The signing history: saved and loaded where the dialogs say.
  EXPECT_EQ(page.call("export_signing_history"), Reply::success("false"));
  EXPECT_EQ(page.call("import_signing_history"), Reply::success("null"));
  chain_testing::TempDir dir;
  page.place = dir.path() / "signing.json";
  EXPECT_EQ(page.call("export_signing_history"), Reply::success("true"));
  EXPECT_TRUE(std::filesystem::exists(*page.place));
  // Both dialogs answer with the same place, so the import reads the file the export has just
  // written.
  const Reply loaded = page.call("import_signing_history");
  ASSERT_TRUE(loaded.ok()) << loaded.text;
  EXPECT_TRUE(loaded.text.starts_with(R"({"votes":)")) << loaded.text;
  // Four dialogs, including the two that were closed. Neither command has a txid, hence the
  // trailing spaces.
  EXPECT_EQ(page.asked, (std::vector<std::string>{"export_signing_history ", "import_signing_history ",
                                                  "export_signing_history ", "import_signing_history "}));
}

TEST_F(SendsCommands, AnInheritancePlanIsStartedAndClaimedThroughTheCommands) {
  ASSERT_EQ(restore(page, kWords), Reply::success("null"));
  m.pay_wallet(1, 3 * kCoin);
  m.pay_wallet(2, 3 * kCoin);
  m.mine_to_finder(1);
  m.sync_wallet();
  // The heir has a data folder of its own but shares the node and the clock with the owner. Blocks
  // mined by either side are on the same chain, and the two wallets stay separate.
  app_core_testing::DataFolder heir_folder;
  auto heir_core = AppCore::open_full_node(m.node, heir_folder.wallet(), app_core_testing::fast_kdf(),
                                           app_core_testing::loopback_services(),
                                           AppClocks{&m.clock, &m.clock});
  // A separate approver keeps the heir's questions apart from the owner's, so each side's list can
  // be checked alone.
  ScriptedApprover heir_approver;
  Commands heir(heir_core, heir_approver);
  ASSERT_EQ(restore(heir, kHeirWords), Reply::success("null"));

  const auto before = read_reply<app::InheritanceInfo>(page.call("inheritance_info"));
  EXPECT_FALSE(before.plan);
  ASSERT_FALSE(before.wait_choices.empty());
  // Taken from the offered choices, not written as a number. One block more is not on offer and
  // must be refused below.
  const std::uint32_t wait = before.wait_choices.front().blocks;
  const std::string heir_code = read_reply<std::string>(heir.call("heir_code"));
  const std::string plan_args = R"({"heirCode":)" + json_text(heir_code) + R"(,"waitBlocks":)";
  EXPECT_EQ(page.call("prepare_plan", plan_args + std::to_string(wait + 1) + "}"),
            Reply::failure(contract::Message(app::Inheritance::kChooseWaitSaid)));
  // There is no plan to write about yet, and the empty title list shows that the user was not
  // asked for a folder in vain.
  EXPECT_EQ(page.call("write_inheritance_letter", R"({"heirName":"Ann"})"), Reply::failure(contract::Message(app::Inheritance::kPlanFirstSaid)));
  EXPECT_TRUE(page.folders.titles.empty());
  // Same heir code, now with a wait that is on offer. The preview is marked "start", which is the
  // kind the confirm must name.
  const auto preview = read_reply<app::SendPreview>(page.call("prepare_plan", plan_args + std::to_string(wait) + "}"));
  EXPECT_EQ(preview.inheritance, "start");
  // Confirmed only with its own kind; the others ask nobody.
  EXPECT_EQ(page.call("confirm_send"), Reply::failure(contract::Message(app::Sends::kNotWhatWasShownSaid)));
  // Only the kind that was shown may be confirmed. Both wrong attempts leave the prepared plan in
  // place, as the "start" below still works.
  EXPECT_EQ(page.call("confirm_move", R"({"kind":"end"})"), Reply::failure(contract::Message(app::Sends::kNotWhatWasShownSaid)));
  EXPECT_TRUE(approver.shown().empty());
  approver.push(ScriptedAnswer::approve());
  const std::string started = read_reply<std::string>(page.call("confirm_move", R"({"kind":"start"})"));
  EXPECT_EQ(started.size(), 64u);
  // The plan counts as confirmed only after its transaction is in a block.
  ASSERT_TRUE(m.core->mining().dev_mine(1));

  const auto planned = read_reply<app::InheritanceInfo>(page.call("inheritance_info"));
  ASSERT_TRUE(planned.plan);
  EXPECT_TRUE(planned.plan->confirmed);

  // The letter: the name is checked before the folder is asked for.
  EXPECT_EQ(page.call("write_inheritance_letter", R"({"heirName":"  "})"), Reply::failure(contract::Message(app::Inheritance::kHeirNameSaid)));
  EXPECT_TRUE(page.folders.titles.empty());
  // The name is good this time, so the folder dialog opens, and closing it gives its own sentence.
  EXPECT_EQ(page.call("write_inheritance_letter", R"({"heirName":"Ann"})"), Reply::failure(contract::Message(kNoFolderChosenSaid)));
  chain_testing::TempDir letters;
  page.folders.answer = letters.path();
  const std::string letter = read_reply<std::string>(page.call("write_inheritance_letter", R"({"heirName":"Ann"})"));
  // The reply is the path of the letter, which must lie directly in the chosen folder.
  EXPECT_EQ(std::filesystem::path(letter).parent_path(), letters.path());
  EXPECT_TRUE(std::filesystem::exists(letter));
  // Two titles: the closed dialog and the answered one. The tries without a plan or with a blank
  // name added none.
  EXPECT_EQ(page.folders.titles, (std::vector<std::string>(2, std::string(kLetterFolderTitle))));
  // The heir's wallet has to catch up with the chain before it is given a claim code for a plan
  // started there.
  ASSERT_TRUE(heir_core->chain_sync().sync_chain(app::ChainSync::kSyncToCompletion));
  EXPECT_EQ(heir.call("add_claim", R"({"code":)" + json_text(planned.plan->claim_code) + "}"), Reply::success("null"));
  auto claims = read_reply<app::InheritanceInfo>(heir.call("inheritance_info")).claims;
  ASSERT_EQ(claims.size(), 1u);
  // Known but not yet due: the waiting blocks have not been mined.
  EXPECT_FALSE(claims[0].can_claim);
  // Built from the reply and reused for each claim command, so no position in the list is assumed.
  const std::string index = R"({"index":)" + std::to_string(claims[0].index) + "}";
  EXPECT_EQ(heir.call("prepare_claim_unstake", index), Reply::failure(contract::Message(app::Inheritance::kNoStakeReadySaid)));

  // Mines the whole waiting time, after which the same claim must be open.
  ASSERT_TRUE(heir_core->mining().dev_mine(wait));
  // Asked again because the earlier list still says the claim is closed.
  claims = read_reply<app::InheritanceInfo>(heir.call("inheritance_info")).claims;
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_TRUE(claims[0].can_claim);
  EXPECT_EQ(read_reply<app::SendPreview>(heir.call("prepare_claim", index)).inheritance, "claim");
  heir_approver.push(ScriptedAnswer::approve());
  // Approved through the heir's approver and confirmed with the kind "claim"; the reply is a txid
  // of 64 characters.
  EXPECT_EQ(read_reply<std::string>(heir.call("confirm_move", R"({"kind":"claim"})")).size(), 64u);
}

}  // namespace
}  // namespace solvenby::commands
