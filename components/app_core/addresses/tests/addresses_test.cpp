// Own addresses, contacts and signed messages through a full-node AppCore:
// own addresses matched by their decoded lock, the address check, the
// signing dialog's text with its note for hidden characters, and the
// signature checked back.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app_core/testing/mined_core.h"
#include "app_core/testing/pin_env.h"
#include "app_core/testing/scripted_approver.h"
#include "consensus/primitives/address.h"
#include "contract/catalog.h"

namespace solvenby {
namespace {

using app_core_testing::MinedCore;
using app_core_testing::PinEnv;
using app_core_testing::ScriptedAnswer;
using app_core_testing::ScriptedApprover;

constexpr const char* kPassword = "correct horse battery";
// SetUp restores the wallet from these words, and the tests take m.wallet_lock() to be one of its
// locks. Other words would break own().
constexpr const char* kWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// The cast to unsigned char is needed because toupper is undefined for a negative char.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// No wallet is restored here, so the session has none to open.
TEST(AddressesLocked, WalletCallsAnswerTheLockedSentenceAndChecksWorkWithout) {
  MinedCore m;
  AppCore& core = *m.core;
  ScriptedApprover approver;
  // Each entry reduces its call to the error, so one loop can check results of different types.
  // "x" is no address, which shows that the locked sentence comes before any complaint about the
  // text.
  const std::function<contract::Message()> calls[] = {
      [&] { return core.addresses().new_address("x").error(); },
      [&] { return core.addresses().own_addresses().error(); },
      [&] { return core.addresses().own_address_info("x").error(); },
      [&] { return core.addresses().set_address_label("x", "y").error(); },
      [&] { return core.addresses().address_book().error(); },
      [&] { return core.addresses().save_contact("x", "y").error(); },
      [&] { return core.addresses().remove_contact("x").error(); },
      [&] { return core.addresses().sign_message(approver, "x", "y").error(); },
  };
  for (const auto& call : calls) EXPECT_EQ(call(), contract::Message(kWalletLockedSaid));
  // sign_message is among the calls and must stop at its first wallet check, without asking the
  // user.
  EXPECT_TRUE(approver.shown().empty());
  const std::string address = *address::encode(m.node->params().address_prefix, m.finder.lock());
  EXPECT_TRUE(core.addresses().check_address(" " + address + " ").valid);
  // This checks that verification ran at all; the next line reads the bool inside, which is false
  // for a garbled signature.
  EXPECT_TRUE(core.addresses().verify_message(address, "m", "garbled"));
  EXPECT_FALSE(*core.addresses().verify_message(address, "m", "garbled"));
}

// Each test gets a fresh MinedCore with a restored wallet. own() is an address of that wallet,
// other() belongs to the finder, and mainnet_address() has the wallet's lock under another
// network's prefix.
class Addresses : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without a
  // wallet.
  void SetUp() override { ASSERT_TRUE(core.session().restore_wallet(kPassword, kWords)); }
  std::string own() { return *address::encode(m.node->params().address_prefix, m.wallet_lock()); }
  std::string other() { return *address::encode(m.node->params().address_prefix, m.finder.lock()); }
  std::string mainnet_address() {
    return *address::encode(NetworkParams::of(Network::mainnet).address_prefix, m.wallet_lock());
  }

  // Members are built in this order: env comes before m and is destroyed after it, and core refers
  // into m, so it has to follow m.
  PinEnv env;
  MinedCore m;
  AppCore& core = *m.core;
};

TEST_F(Addresses, AnOwnAddressIsFoundByItsLock) {
  const auto list = core.addresses().own_addresses();
  ASSERT_TRUE(list) << list.error();
  ASSERT_FALSE(list->empty());
  struct Case {
    const char* what;
    std::string typed;
    bool found;
  };
  // The last three fail for different reasons, a foreign lock, a foreign prefix and no address at
  // all, yet must end in the same sentence.
  const Case cases[] = {
      {"as written", own(), true},
      {"with spaces around", "  " + own() + "\n", true},
      {"in capitals", upper(own()), true},
      {"someone else's", other(), false},
      {"of another network", mainnet_address(), false},
      {"not an address", "hello", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto info = core.addresses().own_address_info(c.typed);
    if (c.found) {
      ASSERT_TRUE(info) << info.error();
      EXPECT_EQ(info->address, own());  // the wallet's own text
    } else {
      EXPECT_EQ(info.error().english(), contract::english_of("refusals.notOwnAddress"));
    }
  }

  auto fresh = core.addresses().new_address("Shop");
  ASSERT_TRUE(fresh) << fresh.error();
  // Stays false both when the new address is missing from the list and when its label is wrong, so
  // the one check covers both.
  bool labelled = false;
  const auto after = core.addresses().own_addresses();
  ASSERT_TRUE(after);
  for (const app::OwnAddressView& a : *after)
    if (a.address == fresh->address) labelled = a.label == "Shop";
  EXPECT_TRUE(labelled);
  EXPECT_TRUE(core.addresses().set_address_label(fresh->address, "Till"));
  // The finder's address is well formed but not the wallet's, so labelling it must fail.
  EXPECT_FALSE(core.addresses().set_address_label(other(), "Not mine"));

  // Saved in capitals and expected back as other() writes it. The removal below then uses that
  // spelling and must still find the contact.
  auto saved = core.addresses().save_contact(upper(other()), "Finder");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->address, other());
  EXPECT_EQ(*core.addresses().address_book(), (std::vector<app::AddressBookEntry>{{other(), "Finder"}}));
  ASSERT_TRUE(core.addresses().remove_contact(other()));
  EXPECT_TRUE(core.addresses().address_book()->empty());
}

TEST_F(Addresses, TheAddressCheckGivesTheDecodersSentence) {
  // Covers empty text, a word, the right lock under the wrong prefix, and an own address one
  // character short.
  const std::string cases[] = {"", "hello", mainnet_address(), own().substr(0, own().size() - 1)};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const app::AddressCheck c = core.addresses().check_address(text);
    EXPECT_FALSE(c.valid);
    ASSERT_TRUE(c.problem);
    EXPECT_FALSE(c.problem->empty());
    // The page words the problem by its phrase.
    ASSERT_TRUE(c.problem_phrase);
    // Only the start of the key is fixed, since the four texts can fail with different phrases.
    EXPECT_TRUE(c.problem_phrase->key.starts_with("refusals.address")) << c.problem_phrase->key;
  }
  // Comparing the whole record also proves that a valid address carries no problem and no phrase.
  EXPECT_EQ(core.addresses().check_address(upper(own())), (app::AddressCheck{true, std::nullopt, std::nullopt}));
}

// A Bitcoin or Litecoin address, of whichever of their networks, is named
// for what it is rather than as a mistyped Solvenby one.
TEST_F(Addresses, TheAddressCheckNamesAnotherCoinsAddress) {
  // The second text has spaces on both sides, so it also shows that the text is trimmed before it
  // is tried as another coin's address.
  const struct {
    std::string text;
    std::string problem;
    std::string coin;  // the phrase's value
  } cases[] = {
      {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", "This is a Bitcoin address, not a Solvenby (SLVB) address.",
       "Bitcoin"},
      {" tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx ", "This is a Bitcoin address, not a Solvenby (SLVB) address.",
       "Bitcoin"},
      {"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", "This is a Bitcoin address, not a Solvenby (SLVB) address.", "Bitcoin"},
      {"ltc1qw508d6qejxtdg4y5r3zarvary0c5xw7kgmn4n9", "This is a Litecoin address, not a Solvenby (SLVB) address.",
       "Litecoin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The English sentence and the phrase with its coin are compared together, so a change to
    // either one fails the test.
    EXPECT_EQ(core.addresses().check_address(c.text),
              (app::AddressCheck{false, c.problem,
                                 Phrase("refusals.addressOtherCoin", {PhraseValue::of_text(c.coin)})}));
  }
}

TEST_F(Addresses, SignedMessagesShowHiddenCharactersAndSignTheMessageItself) {
  struct Case {
    const char* what;
    std::string message;
    std::string shown;
    bool note;
  };
  // Line feeds alone, even one at the end, bring no note. The other two each lose one character
  // when shown, the "\r" or the mark, and so must bring it.
  const Case cases[] = {
      {"plain lines", "I agree\nto pay\n", "I agree\nto pay\n", false},
      {"carriage returns", "I agree\r\nto pay", "I agree\nto pay", true},
      {"a right-to-left mark", "pay \u202Eevil", "pay evil", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new approver for each case, so the first request it has seen is the one of this case.
    ScriptedApprover approver({ScriptedAnswer::approve()});
    // The spaces around the address must not reach the dialog; the expected text below has own()
    // without them.
    auto signature = core.addresses().sign_message(approver, " " + own() + " ", c.message);
    ASSERT_TRUE(signature) << signature.error();
    const ApprovalRequest shown = approver.shown().at(0);
    EXPECT_EQ(shown.title, "Sign a message");
    EXPECT_EQ(shown.button, "Sign");
    // The expected English joins the paragraphs with a blank line between them. The note, when
    // due, stands between the words and the closing warning.
    std::string body =
        "Sign this message with your address\n" + own() + "\n\n\u201C" + c.shown + "\u201D";
    if (c.note)
      body +=
          "\n\nIt also holds hidden or control characters, not shown here, that will be signed "
          "too. If you didn't put them there, don't sign it.";
    body +=
        "\n\nA signature can't move money, but it can be used to claim you agreed to these words. "
        "Only sign words you wrote yourself.";
    EXPECT_EQ(shown.message, body);
    // The same for the dialog to word: the words shown as a value.
    EXPECT_EQ(shown.title_phrase, Phrase("desktop.sign.title"));
    EXPECT_EQ(shown.button_phrase, Phrase("desktop.sign.button"));
    // Built in the order sign_message adds them, as the vectors are compared element by element.
    std::vector<Phrase> paragraphs = {Phrase("desktop.sign.with_address", {PhraseValue::of_address(own())}),
                                      Phrase("desktop.sign.words", {PhraseValue::of_text(c.shown)})};
    if (c.note) paragraphs.emplace_back("desktop.sign.hidden_characters");
    paragraphs.emplace_back("desktop.sign.claim");
    EXPECT_EQ(shown.paragraphs, paragraphs);
    EXPECT_TRUE(*core.addresses().verify_message(own(), c.message, *signature));
    // Where the two texts differ, the signature must fail for the shown one, which proves that the
    // original was signed. Without a note they are equal and this check would be wrong.
    if (c.note) {
      EXPECT_FALSE(*core.addresses().verify_message(own(), c.shown, *signature));
    }
  }
  // Verification accepts addresses of this network only, so the same lock under the mainnet prefix
  // is an error rather than false.
  EXPECT_EQ(core.addresses().verify_message(mainnet_address(), "m", "x").error().english(), contract::english_of("refusals.signerNotAnAddress"));
  // Someone else's address is refused before anything is shown.
  ScriptedApprover none;
  EXPECT_FALSE(core.addresses().sign_message(none, other(), "m"));
  EXPECT_TRUE(none.shown().empty());
}

TEST_F(Addresses, ADeclineOrALockDuringTheDialogSignsNothing) {
  ScriptedApprover approver({ScriptedAnswer::decline()});
  EXPECT_EQ(core.addresses().sign_message(approver, own(), "m").error().english(), contract::english_of("refusals.nothingSigned"));
  m.clock.advance(ApprovalGate::kDefaultBasePause);

  // The approval is already decided but held back, which keeps the dialog open until release() is
  // called.
  approver.push(ScriptedAnswer::approve().held());
  // A starting value that differs from the expected sentence, so the last check can't pass by
  // accident if no answer is written.
  MessageOr<std::string> answer = fail(contract::Message("not answered"));
  // Signing needs its own thread because it blocks in the held dialog while this one locks the
  // wallet.
  std::thread signing([&] { answer = core.addresses().sign_message(approver, own(), "m"); });
  approver.wait_until_held();
  // Must fall between wait_until_held and release: earlier, the first wallet check could refuse;
  // later, the signature could already be made.
  core.session().lock_wallet();
  approver.release();
  // `answer` is written by the other thread, so it may be read only after the join.
  signing.join();
  // The user did approve, so this refusal comes from opening the wallet again to sign, not from
  // the dialog.
  EXPECT_EQ(answer.error().english(), contract::english_of("refusals.walletLocked"));
}

}  // namespace
}  // namespace solvenby
