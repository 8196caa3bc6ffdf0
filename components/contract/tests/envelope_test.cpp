// Messages of the page's command channel: the two shapes that are read, and
// the hostile or malformed ones that are refused whole with one sentence.
#include "contract/envelope.h"

#include <gtest/gtest.h>

#include <string>

#include "contract/message.h"
#include "contract/reply.h"

namespace solvenby::contract {
namespace {

// A JSON array of n sevens, a valid byte value: n = 3 gives [7,7,7], and 0 gives [].
std::string bytes_text(std::size_t n) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += i == 0 ? "7" : ",7";
  return s + "]";
}

TEST(Envelope, RefusesEveryMessageThatIsNotARequestWithOneSentence) {
  const std::string unreadable(kRequestUnreadable);
  struct Case {
    std::string message;
    std::string answer;
  };
  // A message must have exactly the keys of one shape, each once and of the right type. The size
  // rows go past a limit: a name of 65 characters, one byte more than 480 * 480 = 230400, and a
  // message above 1 MiB once the wrapper is added. The 33 brackets sit inside a string, so it is
  // the parse of the arguments that stops on them, and that too gives the general sentence.
  const Case cases[] = {
      {"", unreadable},
      {"not json", unreadable},
      {R"(["status","{}"])", unreadable},
      {R"({"cmd":"status"})", unreadable},
      {R"({"args":"{}"})", unreadable},
      {R"({"cmd":5,"args":"{}"})", unreadable},
      {R"({"cmd":"status","args":{}})", unreadable},
      {R"({"cmd":"status","args":"{}","extra":1})", unreadable},
      {R"({"cmd":"status","args":"{}","args":"{}"})", unreadable},
      {R"({"cmd":"status","bytes":[1],"args":"{}"})", unreadable},
      {R"({"cmd":"scan_qr","bytes":[256],"headers":{}})", unreadable},
      {R"({"cmd":"scan_qr","bytes":[-1],"headers":{}})", unreadable},
      {R"({"cmd":"scan_qr","bytes":"AQID","headers":{}})", unreadable},
      {R"({"cmd":"scan_qr","bytes":[1],"headers":{"x-width":1}})", unreadable},
      {"{\"cmd\":\"" + std::string(65, 'a') + "\",\"args\":\"{}\"}", unreadable},
      {"{\"cmd\":\"scan_qr\",\"bytes\":" + bytes_text(480 * 480 + 1) + ",\"headers\":{}}",
       unreadable},
      {"{\"cmd\":\"status\",\"args\":\"" + std::string(1 << 20, ' ') + "\"}", unreadable},
      {"{\"cmd\":\"status\",\"args\":\"" + std::string(33, '[') + std::string(33, ']') + "\"}",
       unreadable},
      // The envelope reads; the arguments are not strict JSON: the reason.
      {R"({"cmd":"status","args":"{\"a\":1,\"a\":2}"})", "duplicate field `a`"},
      {R"({"cmd":"status","args":"{\"a\":01}"})", "invalid number"},
  };
  for (const auto& c : cases) {
    // Cut short because some messages run to a megabyte.
    SCOPED_TRACE(c.message.substr(0, 80));
    const auto e = read_envelope(c.message);
    // The name is streamed only when the check fails, that is when e holds a value.
    ASSERT_FALSE(e.has_value()) << e->name;
    EXPECT_EQ(e.error(), c.answer);
  }
}

TEST(Envelope, ReadsBothShapes) {
  const auto json = read_envelope(R"({"args":"{\"limit\":5,\"x\":\"\\u00e9\"}","cmd":"history"})");
  ASSERT_TRUE(json.has_value()) << json.error();
  EXPECT_EQ(json->name, "history");
  ASSERT_FALSE(json->payload.is_bytes());
  EXPECT_EQ(json->payload.json_value()->find("x")->text(), "\xc3\xa9");
  EXPECT_EQ(Arguments("history", json->payload).required<std::uint32_t>("limit").value(), 5u);

  // The name is kept exactly as sent, spaces and case included: matching
  // it is the dispatcher's business.
  const auto spaced = read_envelope(R"({"cmd":" Status ","args":"[]"})");
  ASSERT_TRUE(spaced.has_value());
  EXPECT_EQ(spaced->name, " Status ");

  // Exactly 230400 bytes, the largest picture accepted; one more is refused above.
  const auto picture = read_envelope(
      "{\"cmd\":\"scan_qr\",\"bytes\":" + bytes_text(480 * 480) +
      R"(,"headers":{"x-width":"480","x-height":"480"}})");
  ASSERT_TRUE(picture.has_value()) << picture.error();
  EXPECT_TRUE(picture->payload.is_bytes());
  EXPECT_EQ(picture->payload.raw_bytes().size(), 480u * 480u);
  EXPECT_EQ(picture->payload.header("x-height"), "480");
  // Header names match with case.
  EXPECT_FALSE(picture->payload.header("X-Height").has_value());
}

TEST(Reply, BridgeTextCarriesTheReplyOrTheSentence) {
  // A success is spliced in as it stands, so it must already be JSON; a failure is escaped into a
  // string.
  EXPECT_EQ(Reply::success("{\"a\":1}").bridge_text(), "{\"ok\":{\"a\":1}}");
  EXPECT_EQ(Reply::success("null").bridge_text(), "{\"ok\":null}");
  EXPECT_EQ(Reply::failure("Say \"no\"\n").bridge_text(), "{\"err\":\"Say \\\"no\\\"\\n\"}");
  EXPECT_EQ(Reply::failure("x").json(), "\"x\"");
}

TEST(Reply, AFailureWithAMessageCarriesItsPhrase) {
  // The English words the span of 7 as about 1 minute, while the phrase keeps the bare 7 under the
  // key "1".
  const Message said = Message::of("refusals.approvalPaused", {span_part(7)});
  EXPECT_EQ(Reply::failure(said).bridge_text(),
            R"({"err":"Approval paused for about 1 minute after a cancelled request.",)"
            R"("phrase":{"key":"refusals.approvalPaused","values":{"1":{"span":7}}}})");
  // Its English alone is another program's words: it goes without one,
  // however it was made.
  EXPECT_EQ(Reply::failure(said.english()).failure_phrase(), std::nullopt);
  EXPECT_EQ(Reply::failure(said.english()).bridge_text(),
            R"({"err":"Approval paused for about 1 minute after a cancelled request."})");
  // The given phrase is taken as it is, with no check against the sentence.
  EXPECT_EQ(Reply::failure(said.english(), Phrase("other")).failure_phrase(), Phrase("other"));
  EXPECT_EQ(Reply::success("null").failure_phrase(), std::nullopt);
}

}  // namespace
}  // namespace solvenby::contract
