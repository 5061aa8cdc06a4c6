// The admin head (channel check, permission redirect, slots, form
// definition), the footer and the help link with its flag expression.
#include "admin/admin_fixture.h"

namespace zelkor {
namespace {

using test::Has;

class ManageFrameTest : public test::AdminTest {
 protected:
  // The head of channel nsort for a manager of grade and popedom; before
  // runs first on the page.
  host::HostResponse Head(const Text& nsort, int grade, const Text& popedom,
                          const std::function<void(CMS_Main&)>& before = nullptr, Text* slots = nullptr) {
    // Each call makes its own visitor, so two calls in one test share no session.
    host::Visitor v(site_);
    SignIn(v, u"editor", grade, popedom);
    return RunLoaded(
        [=](CMS_Main& cms, host::ScriptingContext&) {
          cms.Zelkor_CMS_Manage_load();
          cms.web_nsort(nsort);
          // Runs after the load and the choice of channel but before Manage_head, so that the head
          // works with the slots as this callback left them.
          if (before) before(cms);
          cms.Manage_head();
          // Reached only when Manage_head returns. The lambda copies the pointer and writes
          // through it, so the caller's text must outlive the call.
          if (slots) {
            for (uint8_t n : {1, 2, 15, 16, 23, 26, 27}) *slots += cms.code_str(cms.web(n)) + u"|";
          }
        },
        "/admin/t.asp", &v);
  }
};

TEST_F(ManageFrameTest, HeadCopiesTheChannelAndWritesTheTemplate) {
  Text slots;
  // Grade 1 with only digit 1 granted is enough here, because the article channel asks for
  // permission index 1.
  const Text body = Head(u"article", 1, Popedom({1}), nullptr, &slots).BodyText();
  EXPECT_EQ(body, u"\r\n<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"gb2312\">\n<title>" +
                      Text(u"\u6587\u7ae0\u4e2d\u5fc3") +
                      u" - Zelkor Example Site</title>\n<link rel=\"stylesheet\" href=\"../style/admin.css\">\n"
                      u"</head>\n<body>\n<div class=\"head\"><a href=\"http://localhost/\">"
                      u"Zelkor Example Site</a> \u6587\u7ae0\u4e2d\u5fc3</div>");
  // In order: the two titles (slots 1 and 2), the table (15) and the form definition (16) copied
  // from the channel, then its permission index 1 in slot 23, followed by slots 26 and 27.
  EXPECT_EQ(slots, u"\u6587\u7ae0\u4e2d\u5fc3|Articles|db_article|form/chn_article|1|0|1|");
}

TEST_F(ManageFrameTest, ChannelNotSetUpAlertsAndEnds) {
  // Grade 10 passes the permission test, so the alert can come only from the channel check. The
  // body starts with the script, which shows that no part of the head template was written before
  // it.
  const host::HostResponse r = Head(u"nothing", 10, Popedom({}));
  EXPECT_EQ(r.BodyText(),
            u"\r\n<script language=JavaScript>\r\n<!-- Zelkor CMS\r\nalert(\"The channel nothing is not set up yet.\");"
            u"\r\nlocation.href=\"Zelkor_CMS.asp?action=main&error=channel&nsort=nothing\";\r\n-->\r\n</script>");
}

TEST_F(ManageFrameTest, PermissionRefusedRedirects) {
  // Digit 2 is granted but the channel needs digit 1. The empty body shows that the permission is
  // tested before the template is written.
  const host::HostResponse r = Head(u"article", 9, Popedom({2}));
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.Header("Location"), "Zelkor_CMS.asp?action=main&error=popedom");
  EXPECT_TRUE(r.BodyText().empty());
}

// A channel whose permission index is -1 is refused below grade 10, every
// digit granted or not; the channel table keeps the -1.
TEST_F(ManageFrameTest, IndexMinusOneRefusesBelowGradeTen) {
  Edit(u"common/data/channel/channel.xcml", u"<popedom>1</popedom>", u"<popedom>-1</popedom>");
  std::initializer_list<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Both calls read the same edited table. Grade 9 fails with ten digits granted while grade 10
  // passes with none, so for this index the grade alone decides.
  EXPECT_EQ(Head(u"article", 9, Popedom(all)).Header("Location"), "Zelkor_CMS.asp?action=main&error=popedom");
  EXPECT_EQ(Head(u"article", 10, Popedom({})).status, 200);
}

TEST_F(ManageFrameTest, OwnTitleSkipsTheChannelCheckButNotThePermission) {
  // These values are in the slots before Manage_head runs; the title already set is what lets the
  // unknown channel through below.
  auto own = [](CMS_Main& cms) {
    cms.web_tit(Text(u"Mine"));
    cms.web_tit_fir(Text(u"My"));
    cms.web_set(16, Text(u"form/sys_own"));
  };
  Text slots;
  const Text body = Head(u"nothing", 1, Popedom({}), own, &slots).BodyText();
  EXPECT_TRUE(Has(body, u"<title>Mine - Zelkor Example Site</title>")) << host::ToUtf8(body);
  // With no channel to copy from, the table slot stays empty and the permission index is 0, which
  // needs no granted digit.
  EXPECT_EQ(slots, u"Mine|My||form/sys_own|0|0|0|");
  // The same own title with a real channel: index 1 is still looked up and refused, so a title of
  // one's own does not open a protected channel.
  EXPECT_EQ(Head(u"article", 1, Popedom({}), own).Header("Location"), "Zelkor_CMS.asp?action=main&error=popedom");
}

TEST_F(ManageFrameTest, IsNsortOnePassesTheChannelCheck) {
  // The channel still exists but has an empty name. Unlike an unknown channel it passes the check,
  // and the title shows nothing before the dash.
  Edit(u"common/data/channel/channel.xcml", u"<name>Announcements</name>", u"<name></name>");
  // An index that is not a number refuses nobody: grade 1 without any granted digit still gets
  // status 200.
  Edit(u"common/data/channel/channel.xcml", u"<popedom>6</popedom>", u"<popedom>x</popedom>");
  const host::HostResponse r = Head(u"announce", 1, Popedom({}));
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(Has(r.BodyText(), u"<title> - Zelkor Example Site</title>")) << host::ToUtf8(r.BodyText());
}

TEST_F(ManageFrameTest, FooterCopyrightForms) {
  Text cache;  // the store's entry count, as the page saw it
  const Text site = u"<font style=\"font-family:Verdana,Arial; font-size:9px;\">Copyright &copy; <a href=\"http://localhost/\" "
                    u"target=_blank color=#CC3300>Zelkor Example Site</a> All Rights Reserved.</font>";
  Text body = Page([&](CMS_Main& cms, host::ScriptingContext&) {
    // Reading the template first matters for the count. If Manage_end were the first to load it,
    // the store could grow after cache_count and the expected number would be too low.
    cms.tpl_sys(u"common", u"manage", u"end");  // the footer's template is in the store once read
    cache = host::NumText(cms.cache_count());
    cms.Manage_end();
  });
  EXPECT_EQ(body, u"\r\n<div class=\"foot\">" + site + u"<br>Processed in 0 s, 0 queries, " + cache +
                      u" cache.</div></body></html>");
  body = Page([&](CMS_Main& cms, host::ScriptingContext&) {
    // One statement before the footer moves its query count from 0 to 1.
    cms.exec(u"select 1");
    cms.tpl_sys(u"common", u"manage", u"end");  // the footer's template is in the store once read
    cache = host::NumText(cms.cache_count());
    cms.Manage_end(u"<font>Ours");
  });
  EXPECT_EQ(body, u"\r\n<div class=\"foot\"><font>Ours All Rights Reserved.</font><br>Processed in 0 s, 1 queries, " +
                      cache + u" cache.</div></body></html>");
}

TEST_F(ManageFrameTest, FooterWithoutCopyrightFlagIsTheBuiltInOne) {
  Edit(u"common/template/sys_common.xcml", u"<div class=\"foot\">{$copyright}<br>", u"<div class=\"foot\">");
  Text cache;
  const Text body = Page([&](CMS_Main& cms, host::ScriptingContext&) {
    cms.tpl_sys(u"common", u"manage", u"end");  // the footer's template is in the store once read
    cache = host::NumText(cms.cache_count());
    cms.Manage_end(u"C");
  });
  EXPECT_EQ(body, u"\r\n<table border=0>\r\n<tr><td align=center height=30 class=tims style=\"font-family:Verdana, Arial; "
                  u"font-size:9px;\">Processed in 0 s, 0 queries, " + cache + u" cache. C All Rights Reserved.</font></td></tr>\r\n"
                  u"</table>\r\n</center>\r\n</body></html>");
}

TEST_F(ManageFrameTest, FooterFlagInOtherCaseStays) {
  Edit(u"common/template/sys_common.xcml", u"<div class=\"foot\">{$copyright}<br>", u"<div class=\"foot\">{$Copyright}<br>");
  const Text body = Page([](CMS_Main& cms, host::ScriptingContext&) { cms.Manage_end(u"C"); });
  EXPECT_TRUE(Has(body, u"<div class=\"foot\">{$Copyright}<br>Processed in 0 s")) << host::ToUtf8(body);
}

TEST_F(ManageFrameTest, HelpLinkAndItsFlagExpression) {
  const Text link = u"\r\n<a href=\"help.asp?key=k1\" target=\"_blank\">";
  Page([&](CMS_Main& cms, host::ScriptingContext&) {
    EXPECT_EQ(cms.sys_help(u"k1", u"Own"), link + u"Own</a>");
    EXPECT_EQ(cms.sys_help(u"k1"), link + u"Help pages</a>");
    // Arguments inside {$=...$} are written without quotes. With one argument the link takes the
    // default title, with two the second is the title, just as in the direct calls above.
    EXPECT_EQ(cms.flag_dispose(u"[{$=sys_help(k1)$}][{$=sys_help(k1,T)$}]"),
              u"[" + link + u"Help pages</a>][" + link + u"T</a>]");
  });
}

TEST_F(ManageFrameTest, HelpTitleDefaultAndBrokenTemplate) {
  // Renaming the language entry takes the default title away. sys_help still returns the link and
  // not its error text.
  Edit(u"common/language/Zelkor_CMS_module.xcml", u"<name>sys_help</name>", u"<name>sys_helps</name>");
  // Filling is exact in case, so {$Title} is left standing in the link.
  Edit(u"common/template/sys_common.xcml", u"target=\"_blank\">{$title}</a>", u"target=\"_blank\">{$Title}</a>");
  Page([](CMS_Main& cms, host::ScriptingContext&) {
    EXPECT_EQ(cms.sys_help(u"k1"), u"\r\n<a href=\"help.asp?key=k1\" target=\"_blank\">{$Title}</a>");
  });
}

TEST_F(ManageFrameTest, HelpTemplateWithoutKeyFlag) {
  // The key flag is required, unlike the title flag: without it sys_help gives up the link and
  // returns its fixed error text, even when a title is passed.
  Edit(u"common/template/sys_common.xcml", u"help.asp?key={$key}", u"help.asp");
  Page([](CMS_Main& cms, host::ScriptingContext&) { EXPECT_EQ(cms.sys_help(u"k1", u"T"), u"[System Help Error]"); });
}

}  // namespace
}  // namespace zelkor
