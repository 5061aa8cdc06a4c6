// The system error page: the example site's error template in place of the
// page, nothing after it, and the redirect mode.
#include "engine/example_site_page.h"

namespace zelkor {
namespace {

using host::HostResponse;
using host::ScriptingContext;

class SysErrorTest : public test::ExampleSiteTest {
 protected:
  // A page that writes, sets a cookie value, calls sys_error and would go
  // on writing; `after` tells whether anything after the call ran.
  HostResponse Fail(const Text& text, uint8_t mode) {
    after_ = false;
    return Run([&](CMS_Main& cms, ScriptingContext& ctx) {
      ctx.Response()->Write(u"<html><body>half a page");
      cms.cookies_set(u"k", u"v");
      cms.cache_set(u"x", 1);
      CMS_MainTestAccess::set_query_count(cms, 3);
      cms.sys_error(text, mode);
      after_ = true;
      ctx.Response()->Write(u"after");
    });
  }
  bool after_ = false;
};

const char16_t kClosing[] = u"\r\n<!-- Zelkor CMS System Error  Processed in 0 s, 3 queries, 1 cache\r\n -->";

TEST_F(SysErrorTest, ErrorPageReplacesThePage) {
  HostResponse r = Fail(u"Broken <b>setting</b> {$web_url}", 0);
  EXPECT_FALSE(after_);
  EXPECT_EQ(r.status, 500);
  const Text body = r.BodyText();
  EXPECT_EQ(body.find(u"half a page"), Text::npos);
  EXPECT_NE(body.find(u"<title>Zelkor Example Site - System Error</title>"), Text::npos) << host::ToUtf8(body);
  // The error text goes in unescaped, before the later flags are filled.
  EXPECT_NE(body.find(u"<p>Broken <b>setting</b> http://localhost/</p>"), Text::npos) << host::ToUtf8(body);
  EXPECT_NE(body.find(u"<a href=\"/\">Home</a> | 2006-3-5 9:5:7"), Text::npos) << host::ToUtf8(body);
  EXPECT_TRUE(body.size() > std::size(kClosing) && body.ends_with(kClosing)) << host::ToUtf8(body);
  // Cookie values written before stay, with the page end's expiry and path.
  EXPECT_NE(r.SetCookie("zr").find("k=v"), std::string::npos) << r.SetCookie("zr");
  EXPECT_NE(r.SetCookie("zr").find("path=/"), std::string::npos) << r.SetCookie("zr");
}

TEST_F(SysErrorTest, TemplateVariants) {
  const struct {
    bool present;
    const char* tpl;
    const char16_t* expected;
  } cases[] = {
      {false, "", u""},
      {true, "[{$ERR_INFO}]", u"[{$ERR_INFO}]"},
      {true, "no flag", u"no flag"},
      {true, "{$dir}|{$web_name}", u"/|Zelkor Example Site"},
  };
  for (const auto& c : cases) {
    if (c.present) {
      dir_.Put("common/template/error.tpl", c.tpl);
    } else {
      std::filesystem::remove(dir_.Native("common/template/error.tpl"));
    }
    EXPECT_EQ(Fail(u"oops", 0).BodyText(), c.expected + Text(kClosing)) << c.tpl;
  }
}

TEST_F(SysErrorTest, RedirectMode) {
  HostResponse r = Fail(u"./", 1);
  EXPECT_FALSE(after_);
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.Header("Location"), "./");
  EXPECT_EQ(r.body, "");
}

TEST_F(SysErrorTest, PageEndAfterTheErrorDoesNothing) {
  HostResponse r = Run([](CMS_Main& cms, ScriptingContext& ctx) {
    try {
      cms.sys_error(u"x");
    } catch (const host::RequestEnded&) {
    }
    cms.OnEndPage();
    ctx.Response()->Write(u"late");
    try {
      cms.sys_error(u"again");  // the page has ended: nothing is written
    } catch (const host::RequestEnded&) {
    }
    throw host::RequestEnded{};
  });
  EXPECT_EQ(r.BodyText().find(u"late"), Text::npos);
  EXPECT_EQ(r.BodyText().find(u"again"), Text::npos);
  EXPECT_NE(r.BodyText().find(u"<p>x</p>"), Text::npos);
}

}  // namespace
}  // namespace zelkor
