// Bad input on every parameter of the example site's pages: each answer is
// the page itself, its first page or the site's message page, never a 500,
// a stack text or a statement error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "examples/pages/pages.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

// Sends hostile query values and posted fields to a fresh copy of the example site, through
// visitors built on the page host with no HTTP server started here. The fixture gives each test
// its own directory and host. One test crosses a table of page parameters with a list of values
// and searches each answer for error fragments; the other posts malformed sign-in bodies. The
// directory is declared before the host, so it exists when the host takes its path and is
// destroyed after it.
class SiteBadInputTest : public ::testing::Test {
 protected:
  SiteBadInputTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    examples::RegisterPages(site_);
  }
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
};

std::string UrlCoded(const std::string& v) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : v) {
    // The unsigned char loop variable keeps isalnum defined for bytes above 127 and keeps the
    // shift below non-negative. A quote, byte 0x27, is not alphanumeric and becomes %27: the high
    // nibble 2 and the low nibble 7 each index the digit table.
    if (isalnum(c) != 0) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TEST_F(SiteBadInputTest, EveryParameter) {
  const std::string values[] = {"", "0", "-1", "99999", "a", "'", "1'%20or%20'1'='1", std::string(10000, '9'),
                                std::string(10000, 'x')};
  const struct {
    const char* page;
    const char* param;
  } params[] = {
      {"/article/view.asp", "id"},     {"/news/view.asp", "id"},       {"/down/view.asp", "id"},
      {"/gallery/view.asp", "id"},     {"/shop/view.asp", "id"},       {"/announce/view.asp", "id"},
      {"/forum/view.asp", "id"},       {"/review/view.asp", "id"},     {"/article/list.asp", "classid"},
      {"/article/list.asp", "page"},   {"/down/list.asp", "classid"},  {"/forum/list.asp", "classid"},
      {"/gallery/list.asp", "page"},   {"/shop/list.asp", "classid"},  {"/news/list.asp", "page"},
      {"/announce/list.asp", "page"},  {"/search.asp", "keyword"},     {"/search.asp", "nsort"},
      {"/user/login.asp", "action"},   {"/member/user_view.asp", "username"}, {"/index.asp", "page"},
  };
  const char* const bad_texts[] = {"Run-time error", "no such column", "syntax error", "SQL", "unrecognized token",
                                   "label.list.", "Channel: "};
  // One visitor serves all the requests, so whatever session state one answer leaves is present
  // for the next.
  host::Visitor v(site_);
  for (const auto& p : params) {
    for (const std::string& value : values) {
      // Both values over 100 characters are purely alphanumeric, so coding would return them
      // unchanged and is skipped.
      const std::string url = std::string(p.page) + "?" + p.param + "=" + (value.size() > 100 ? value : UrlCoded(value));
      const host::HostResponse r = v.Get(url);
      // The cut keeps a 10000-character value out of the failure messages.
      const std::string where = url.substr(0, 80);
      EXPECT_EQ(r.status, 200) << where << "\n" << r.body.substr(0, 400);
      for (const char* bad : bad_texts) {
        EXPECT_EQ(r.body.find(bad), std::string::npos) << where << " shows " << bad << "\n" << r.body.substr(0, 2000);
      }
      // The closing tag shows that the page was written to its end and not broken off with status
      // 200.
      EXPECT_NE(r.body.find("</html>"), std::string::npos) << where;
    }
  }
  // A missing record is the message page.
  EXPECT_NE(v.Get("/article/view.asp?id=99999").body.find("There is no such record."), std::string::npos);
  EXPECT_NE(v.Get("/article/list.asp?classid=99999").body.find("There is no such category."), std::string::npos);
}

// Posted sign-in forms with bad fields refuse without an error text.
TEST_F(SiteBadInputTest, SignInPosts) {
  const std::string bodies[] = {"", "_chk=yes", "_chk=yes&username=%27&password=%27",
                                "_chk=yes&username=" + std::string(10000, 'a') + "&password=x",
                                "_chk=yes&username=tom&password=" + std::string(10000, 'b')};
  for (const std::string& body : bodies) {
    // A new visitor for each body keeps one post's session from affecting the next.
    host::Visitor v(site_);
    v.Get("/user/login.asp");
    // The Referer names the sign-in page itself, so the post looks like one sent from the site's
    // own form.
    const host::HostResponse r = v.Post("/user/login.asp", body, {{"Referer", "http://localhost/user/login.asp"}});
    EXPECT_EQ(r.status, 200) << body.substr(0, 60);
    EXPECT_EQ(r.body.find("Run-time error"), std::string::npos) << body.substr(0, 60);
    EXPECT_EQ(r.body.find("Welcome back"), std::string::npos) << body.substr(0, 60);
  }
}

}  // namespace
}  // namespace zelkor
