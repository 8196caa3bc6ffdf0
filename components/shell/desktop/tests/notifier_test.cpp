// What the notification service gets as a body: markup in names that other
// people choose is shown as text, not read as markup.
#include "shell/desktop/notifier.h"

#include <gtest/gtest.h>

#include <string>

namespace solvenby::shell {
namespace {

TEST(Notifier, ABodyReachesAMarkupServiceWithItsMarkupEscaped) {
  struct Case {
    std::string body;
    std::string sent;
  };
  const Case cases[] = {
      {"From Bob", "From Bob"},
      {"From <b>Bob</b>", "From &lt;b&gt;Bob&lt;/b&gt;"},
      {"In <a href=\"https://x.example\">a group</a>", "In &lt;a href=&quot;https://x.example&quot;&gt;a group&lt;/a&gt;"},
      {"From Tom & Jerry's", "From Tom &amp; Jerry&apos;s"},
      {"", ""},
      {"From \xc3\xa9mile", "From \xc3\xa9mile"},
  };
  for (const Case& c : cases) EXPECT_EQ(notification_body(c.body, true), c.sent) << c.body;
}

// A service that reads no markup shows the body as text: escaping would
// put "&apos;" and "&lt;i&gt;" on the screen.
TEST(Notifier, ABodyReachesAPlainTextServiceUnchanged) {
  for (const std::string body : {"The wallet's safety record was reset", "From <i>north</i>", "Tom & Jerry", ""})
    EXPECT_EQ(notification_body(body, false), body);
}

TEST(Notifier, OnlyTheBodyMarkupCapabilityMeansMarkup) {
  EXPECT_TRUE(reads_body_markup({"actions", "body", "body-markup", "persistence"}));
  EXPECT_FALSE(reads_body_markup({"actions", "body", "body-hyperlinks"}));
  EXPECT_FALSE(reads_body_markup({}));
}

}  // namespace
}  // namespace solvenby::shell
