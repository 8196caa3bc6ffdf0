// The page's files as the program serves them: the built table against the
// page's folder (every file there, unpacking to its bytes, its type and its
// script hash), the answers to requests, the content policy, and the faults
// of a table that would not serve.
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "shell/assets/asset_server.h"
#include "shell/assets/content_type.h"
#include "shell/assets/embedded_file.h"
#include "shell/ui/toolkit.h"

namespace solvenby::shell {
namespace {

namespace fs = std::filesystem;

// The folder comes from the build as a macro but is read when the tests run, so it must still hold
// the files the table was made from.
const fs::path kPage = SOLVENBY_PAGE_DIR;

// The table's path of its one file ending in `extension`.
std::string path_ending(std::string_view extension) {
  // With several matches the last one in the table wins. With none the result is empty, which the
  // prefix checks of the request test turn into a failure.
  std::string found;
  for (const EmbeddedFile& f : embedded_files())
    if (f.path.ends_with(extension)) found = std::string(f.path);
  return found;
}

// A file that cannot be opened reads as empty instead of throwing.
Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The form a content policy uses for a script hash: quoted, with the digest in padded base64.
std::string sha256_source(const Bytes& data) {
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  // 32 bytes encode to 44 characters, and EVP_EncodeBlock adds a terminating zero that its
  // returned length leaves out.
  unsigned char b64[64] = {};
  const int n = EVP_EncodeBlock(b64, digest, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

Result<AssetAnswer, std::string> ask(std::string_view path) {
  return answer_asset(path, embedded_files(), embedded_script_hashes());
}

TEST(EmbeddedPageTest, TheTableHoldsEveryFileOfThePageFolderAsItIs) {
  std::set<std::string> on_disk;
  std::string hashes;
  for (const auto& e : fs::recursive_directory_iterator(kPage)) {
    if (!e.is_regular_file()) continue;
    // Table paths start with a slash and use forward slashes, so the relative path is brought to
    // that form.
    const std::string path = "/" + fs::relative(e.path(), kPage).generic_string();
    on_disk.insert(path);
    SCOPED_TRACE(path);
    auto got = ask(path);
    ASSERT_TRUE(got.has_value()) << got.error();
    // An unknown path also gets a successful answer, the page itself, so success alone would not
    // show that the file is in the table.
    EXPECT_FALSE(got->fell_back);
    EXPECT_EQ(got->path, path);
    EXPECT_EQ(got->body, read_file(e.path()));
    EXPECT_EQ(got->content_type, content_type_of(path));
    // Directory order is unspecified, so comparing the joined hashes with the table's relies on
    // there being a single script.
    if (path.ends_with(".js")) hashes += (hashes.empty() ? "" : " ") + sha256_source(got->body);
  }
  // The loop above shows that each file on disk is in the table; comparing the sets also catches
  // table entries with no file behind them.
  std::set<std::string> in_table;
  for (const EmbeddedFile& f : embedded_files()) {
    in_table.insert(std::string(f.path));
    // Packing may make a small or incompressible file slightly larger: 100 bytes may be stored in
    // at most 115.
    EXPECT_LT(f.stored.size(), f.unpacked_size + 16) << f.path;
  }
  EXPECT_EQ(in_table, on_disk);
  // One script bundle; the hash is 53 characters, as the policy needs.
  EXPECT_EQ(embedded_script_hashes(), hashes);
  ASSERT_FALSE(hashes.empty());
  // Without a space, find gives npos and substr takes the whole string. The count is 8 for the
  // opening quote and sha256-, 44 for the digest and 1 for the closing quote.
  EXPECT_EQ(hashes.substr(0, hashes.find(' ')).size(), 53u);
}

TEST(EmbeddedPageTest, RequestsAreAnsweredByPathWithThePageForEverythingElse) {
  struct Case {
    std::string request;
    std::string path;
    bool fell_back;
  };
  const std::string js = path_ending(".js");
  const std::string css = path_ending(".css");
  // Stopping here on an empty or unexpected path also keeps the replace below within the string.
  ASSERT_TRUE(js.starts_with("/assets/index-")) << js;
  ASSERT_TRUE(css.starts_with("/assets/")) << css;
  std::string upper = js;
  upper.replace(1, 6, "ASSETS");
  // A query or fragment is dropped before the lookup. The last case shows that dot segments are
  // not resolved: it ends at the same page as a direct request, and only fell_back tells them
  // apart.
  const Case cases[] = {
      {"/", "/index.html", false},
      {"", "/index.html", false},
      {"/index.html", "/index.html", false},
      {"/index.html?lang=de", "/index.html", false},
      {js, js, false},
      {css + "#top", css, false},
      {"/settings/network", "/index.html", true},
      {"/assets/index-other.js", "/index.html", true},
      {upper, "/index.html", true},
      {"/assets/", "/index.html", true},
      {"/../index.html", "/index.html", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto got = ask(c.request);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->path, c.path);
    EXPECT_EQ(got->fell_back, c.fell_back);
    // The policy travels with HTML answers only.
    EXPECT_EQ(got->policy.has_value(), got->content_type == "text/html");
  }
}

TEST(EmbeddedPageTest, ThePolicyAdmitsOurOwnFilesDataPicturesAndTheBundlesHashOnly) {
  auto page = ask("/");
  ASSERT_TRUE(page.has_value()) << page.error();
  ASSERT_TRUE(page->policy.has_value());
  EXPECT_EQ(*page->policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src 'self'; script-src 'self' " +
                std::string(embedded_script_hashes()));
  // No inline script source and no other origin may be admitted.
  EXPECT_EQ(page->policy->find("unsafe-eval"), std::string::npos);
  // The style rule does contain 'unsafe-inline', so the search has to include the script-src
  // prefix.
  EXPECT_EQ(page->policy->find("script-src 'self' 'unsafe-inline'"), std::string::npos);
  // Without hashes the policy ends right after 'self', with no trailing space.
  EXPECT_EQ(content_policy(""),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
            "connect-src 'self'; script-src 'self'");
}

TEST(EmbeddedPageTest, ABrokenTableIsAnErrorNotAnEmptyAnswer) {
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
  const EmbeddedFile broken[] = {{"/index.html", "text/html", garbage, 10}};
  auto unpacked = answer_asset("/", broken, "");
  ASSERT_FALSE(unpacked.has_value());
  EXPECT_EQ(unpacked.error(), "the page's file /index.html does not unpack");

  // A stored file shorter than the size the table claims.
  const EmbeddedFile& real = embedded_files().front();
  const EmbeddedFile wrong_size[] = {{"/index.html", "text/html", real.stored, real.unpacked_size + 1}};
  EXPECT_FALSE(answer_asset("/", wrong_size, "").has_value());

  // The request matches no entry and falls back to the page, which is absent too, so there is
  // nothing left to answer with.
  const EmbeddedFile no_page[] = {{"/a.js", "text/javascript", real.stored, real.unpacked_size}};
  auto missing = answer_asset("/b.js", no_page, "");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "the page's table has no /index.html");
}

TEST(EmbeddedPageTest, ContentTypesComeFromTheLastExtension) {
  // Matching is case-sensitive, and a dot in a folder's name does not count: /assets.png/readme
  // has no extension. Whatever is not recognised becomes application/octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-Bb_5hY_V.js", "text/javascript"},
      {"/assets/index.css", "text/css"},
      {"/assets/f.woff2", "font/woff2"},
      {"/assets/f.woff", "font/woff"},
      {"/assets/coin.png", "image/png"},
      {"/licenses/DM-Sans-OFL.txt", "text/plain"},
      {"/assets/map.js.map", "application/octet-stream"},
      {"/assets/x.HTML", "application/octet-stream"},
      {"/assets.png/readme", "application/octet-stream"},
      {"/noextension", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_of(path), type) << path;
}

TEST(WebViewRulesTest, OnlyOurOwnOriginIsNavigable) {
  const std::pair<const char*, bool> cases[] = {
      {"solvenby://app/index.html", true},
      {"solvenby://app/", true},
      {"solvenby://app/settings?x=1", true},
      {"solvenby://app", false},
      {"solvenby://application/index.html", false},
      {"solvenby://other/index.html", false},
      {"https://app/index.html", false},
      {"https://example.com/", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"SOLVENBY://app/index.html", false},
  };
  for (const auto& [uri, allowed] : cases) EXPECT_EQ(navigation_allowed(uri), allowed) << uri;
  // The query stays in the path here; answering the request is what drops it.
  EXPECT_EQ(page_path_of("solvenby://app/assets/x.js?v=1"), "/assets/x.js?v=1");
}

TEST(WebViewRulesTest, PreferredLanguagesFromTheSystemsNames) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> want;
  };
  // Encoding and modifier are cut, the underscore becomes a hyphen, C and POSIX are dropped, and
  // repeats keep their first place. In the first case de_DE.UTF-8 gives de-DE, de_DE repeats it,
  // de.UTF-8 gives de, de repeats that, and C is dropped.
  const Case cases[] = {
      {{"de_DE.UTF-8", "de_DE", "de.UTF-8", "de", "C"}, {"de-DE", "de"}},
      {{"C", "POSIX"}, {}},
      {{"C.UTF-8", "C"}, {}},
      {{"sr_RS@latin", "sr_RS", "sr@latin", "sr"}, {"sr-RS", "sr"}},
      {{"pt_BR.ISO-8859-1@euro", "en_US"}, {"pt-BR", "en-US"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(preferred_languages(c.names), c.want);
}

}  // namespace
}  // namespace solvenby::shell
