// Page frame pieces and messages on the example site's system templates.
#include <gtest/gtest.h>

#include <string>

#include "engine/site_fixture.h"

namespace zelkor {
namespace {

using host::ScriptingContext;

// Compares the exact HTML and script that the page pieces write to the response: tables, title
// cells, the navigation bar, messages and error blocks. A test runs its calls through Written,
// which loads a page, drops the loader's output and returns what the calls wrote. Titles, numbers
// and fallback addresses are not passed as arguments but read from numbered page values, so
// web_set has to come before the piece that shows them. Block builds the script wrapper in which
// page_msg puts its alert and its change of address.
Text Block(const Text& inner) {
  return u"\r\n<script language=JavaScript>\r\n<!-- Zelkor CMS\r\n" + inner + u"\r\n-->\r\n</script>";
}

class PagePiecesTest : public test::SiteTest {
 protected:
  // What body writes on the page url after the loader.
  Text Written(const std::function<void(CMS_Main&)>& body, const std::string& url = "/t.asp") {
    return RunLoaded([&](CMS_Main& cms, ScriptingContext& ctx) {
             // What the loader has written so far is dropped, so the comparisons see the output of
             // body alone.
             ctx.Response()->Clear();
             body(cms);
           },
                     url)
        .BodyText();
  }
};

TEST_F(PagePiecesTest, TableAndTitleCell) {
  const Text table = u"\r\n<table width=\"\" class=\"2\" cellspacing=\"1\" cellpadding=\"3\">";
  EXPECT_EQ(Written([](CMS_Main& cms) { cms.page_table(); }), table);
  EXPECT_EQ(Written([](CMS_Main& cms) { cms.page_table(u"98%", 1); }),
            u"\r\n<table width=\"98%\" class=\"1\" cellspacing=\"1\" cellpadding=\"3\">");
  // A width of "0" closes a table instead of opening one; with 1 as the second argument it closes
  // the enclosing cell, row and table too.
  EXPECT_EQ(Written([](CMS_Main& cms) { cms.page_table(u"0"); }), u"\r\n</table>");
  EXPECT_EQ(Written([](CMS_Main& cms) { cms.page_table(u"0", 1); }), u"\r\n</table></td></tr></table>");

  const auto cell = [](const Text& topic, const char16_t* col = u"2") {
    return u"\r\n<tr><td colspan=\"" + Text(col) + u"\" class=\"topic\">" + topic + u"</td></tr>";
  };
  EXPECT_EQ(Written([](CMS_Main& cms) {
              cms.web_set(1, u"Articles");
              cms.page_td();
            }),
            cell(u"Articles"));
  EXPECT_EQ(Written([](CMS_Main& cms) {  // an edit page
              cms.web_set(1, u"Articles");
              cms.web_set(2, u" - News");
              // With value 18 set to "edit" the title is made of values 17 and 2, "Edit" and " -
              // News", and value 1 is left out.
              cms.web_set(17, u"Edit");
              cms.web_set(18, u"edit");
              cms.page_td();
            }),
            cell(u"Edit - News"));
  EXPECT_EQ(Written([](CMS_Main& cms) { cms.page_td(u"Given", 3); }), cell(u"Given", u"3"));
}

// An entry gets the mark "s" when its address agrees with the start of the page's query string,
// whatever the case. For mod=news&action=list that holds for ?mod=news, but not for ?mod=new,
// because a value must agree as a whole, nor for an address with a path before the "?".
TEST_F(PagePiecesTest, BarMarksTheCurrentEntries) {
  const Text top = u"\r\n<table class=\"bar article\"><tr><td>Title:";
  const Text end = u"\r\n</td></tr></table>";
  const Text bar = Written(
      [](CMS_Main& cms) {
        cms.web_set(1, u"Title");
        cms.web_nsort(u"article");
        cms.page_bar(u"pic");
        cms.page_bar(u"News", u"?mod=news");
        cms.page_bar(u"List", u"?mod=news&action=list&");
        cms.page_bar(u"Upper", u"?MOD=NEWS");
        cms.page_bar(u"New", u"?mod=new");
        cms.page_bar(u"Page", u"/news.asp?mod=news");
        // "tit" adds an entry with the page title and the address "?mod=&". An empty name, in the
        // next call, gets the same address and reads "(null)".
        cms.page_bar(u"tit");
        cms.page_bar(u"");
        cms.page_bar();
      },
      "/t.asp?mod=news&action=list");
  EXPECT_EQ(bar, top + u"\r\ns<a href=\"?mod=news\">News</a>" + u"\r\ns<a href=\"?mod=news&action=list&\">List</a>" +
                     u"\r\ns<a href=\"?MOD=NEWS\">Upper</a>" + u"\r\n<a href=\"?mod=new\">New</a>" +
                     u"\r\n<a href=\"/news.asp?mod=news\">Page</a>" + u"\r\n<a href=\"?mod=&\">Title</a>" +
                     u"\r\n<a href=\"?mod=&\">(null)</a>" + end);

  // An empty query string reads as "?mod=&action=&".
  EXPECT_EQ(Written([](CMS_Main& cms) {
              cms.page_bar(u"Home", u"?mod=&");
              cms.page_bar(u"List", u"?mod=list");
              cms.page_bar();
            }),
            u"\r\n<table class=\"bar \"><tr><td>:\r\ns<a href=\"?mod=&\">Home</a>\r\n"
            u"<a href=\"?mod=list\">List</a>" + end);

  // Head and foot alone; "top" before anything else has no picture.
  EXPECT_EQ(Written([](CMS_Main& cms) {
              // This entry is missing from the output: entries wait for the call without
              // arguments, while "top" and "end" write just the head and the foot.
              cms.page_bar(u"x", u"?a");
              cms.page_bar(u"top");
              cms.page_bar(u"end");
            }),
            u"\r\n<table class=\"bar \"><tr><td>:" + end);
}

// Entry 201 is dropped without an error, and the first 200 are written as usual.
TEST_F(PagePiecesTest, BarKeepsTwoHundredEntries) {
  const Text bar = Written([](CMS_Main& cms) {
    for (int i = 1; i <= 201; ++i) cms.page_bar(u"e" + host::NumText(i), u"/e.asp");
    cms.page_bar();
  });
  // Splitting at the links gives one part more than there are links.
  EXPECT_EQ(host::Split(bar, u"<a href").size() - 1, 200u);
  EXPECT_NE(bar.find(u">e200<"), Text::npos);
  EXPECT_EQ(bar.find(u">e201<"), Text::npos);
}

TEST_F(PagePiecesTest, MessagesAndTheirKeys) {
  const auto msg = [this](const Text& strer, const Text& strurl, uint8_t strt = 1, const std::string& url = "/t.asp") {
    return Written(
        [&](CMS_Main& cms) {
          // The message texts draw on these values: no_id shows value 6 as the record number, and
          // ok_handle shows values 7 and 8 as "3 of 0", so a zero is printed and not left blank.
          // Value 11 is the address used when the call gives none or one that is refused.
          cms.web_set(6, u"7");
          cms.web_set(7, 3);
          cms.web_set(8, 0);
          cms.web_set(11, u"?mod=news&");
          cms.page_msg(strer, strurl, strt);
        },
        url);
  };
  // A message that is no known key is shown as written. An empty strer leaves out the alert but
  // keeps its line break. For strurl, "back" and "close" are commands and other texts are
  // addresses.
  const struct {
    Text strer, strurl;
    Text expected;
  } cases[] = {
      {u"ok_add", u"", Block(u"alert(\"The record was added.\");\r\nlocation.href=\"?mod=news&\";")},
      {u"Not a key", u"back", Block(u"alert(\"Not a key\");\r\nhistory.back(1);")},
      {u"ok_handle", u"x.asp", Block(u"alert(\"3 of 0 records were processed.\");\r\nlocation.href=\"x.asp\";")},
      {u"no_id", u"x.asp", Block(u"alert(\"There is no record 7.\");\r\nlocation.href=\"x.asp\";")},
      {u"OK_ADD", u"x.asp", Block(u"alert(\"OK_ADD\");\r\nlocation.href=\"x.asp\";")},  // keys keep their case
      {u"", u"close", Block(u"\r\nwindow.close();")},
      // the caller's address may leave the site but runs no script
      {u"", u"http://other.example/", Block(u"\r\nlocation.href=\"http://other.example/\";")},
      {u"", u"javascript:alert(1)", Block(u"\r\nlocation.href=\"?mod=news&\";")},
  };
  for (const auto& c : cases) EXPECT_EQ(msg(c.strer, c.strurl), c.expected) << host::ToUtf8(c.strer);

  // With strt 0 the message is HTML with a link, not a script that changes the address by itself.
  EXPECT_EQ(msg(u"ok_edit", u"/list.asp", 0),
            u"\r\n<div class=\"msg\"><p>The record was changed.</p><p><a href=\"/list.asp\">Back</a></p></div>");
  // an old_url with a double quote and an angle bracket
  EXPECT_EQ(msg(u"", u"", 0, "/t.asp?old_url=%2Fa.asp%3Fx%3D%22%3E"),
            u"\r\n<div class=\"msg\"><p></p><p><a href=\"/a.asp?x=%22%3E\">Back</a></p></div>");
}

TEST_F(PagePiecesTest, OldUrlMustStayOnTheSite) {
  // Relative addresses and those on the page's own host are kept as sent. The others fall back to
  // value 11: another scheme, even with a tab inside its name, another host, another port, or a
  // host name placed before an "@". Browsers read both "//" and "/\" at the start as the beginning
  // of a host name, so these count as another host.
  const struct {
    const char* old_url;  // as sent in the query string
    const char16_t* address;
  } cases[] = {
      {"%2Fnews%2Flist.asp%3Fid%3D1", u"/news/list.asp?id=1"},
      {"list.asp", u"list.asp"},
      {"%3Fmod%3Dlist", u"?mod=list"},
      {"http%3A%2F%2Flocalhost%2Fa.asp", u"http://localhost/a.asp"},
      {"javascript%3Aalert(1)", u"?mod=news&"},
      {"java%09script%3Aalert(1)", u"?mod=news&"},
      {"%2F%2Fevil.example%2F", u"?mod=news&"},
      {"%2F%5Cevil.example%2F", u"?mod=news&"},
      {"http%3A%2F%2Fevil.example%2F", u"?mod=news&"},
      {"http%3A%2F%2Flocalhost%3A8080%2F", u"?mod=news&"},
      {"http%3A%2F%2Flocalhost%40evil.example%2F", u"?mod=news&"},
  };
  for (const auto& c : cases) {
    const Text out = Written(
        [](CMS_Main& cms) {
          cms.web_set(11, u"?mod=news&");
          // With both texts empty the address comes from old_url in the query string.
          cms.page_msg(u"", u"");
        },
        std::string("/t.asp?old_url=") + c.old_url);
    EXPECT_EQ(out, Block(u"\r\nlocation.href=\"" + Text(c.address) + u"\";")) << c.old_url;
  }
}

TEST_F(PagePiecesTest, MessageDisarmsTheGuardEvenWithoutItsTemplate) {
  // A site whose template set lacks the message template and whose
  // language pack lacks the message texts.
  std::string tpl = dir_.Get("common/template/sys_common.xcml");
  // 21 is the length of the name tag being replaced, as 23 is for the language text below. Both
  // files are changed before the first run loads them.
  tpl.replace(tpl.find("<name>page_msg</name>"), 21, "<name>page_gone</name>");
  dir_.Put("common/template/sys_common.xcml", tpl);
  std::string lang = dir_.Get("common/language/Zelkor_CMS_common.xcml");
  lang.replace(lang.find("<name>msg_ok_add</name>"), 23, "<name>msg_gone</name>");
  dir_.Put("common/language/Zelkor_CMS_common.xcml", lang);

  for (uint8_t strt : {0, 1}) {
    Text guard;
    const Text out = Written([&](CMS_Main& cms) {
      // form_first comes first so that page_msg has a guard to reset; the session value is read
      // back in the same run.
      cms.form_first();
      cms.page_msg(u"ok_add", u"/x.asp", strt);
      guard = host::CStr(cms.session_get(u"page_form"));
    });
    EXPECT_EQ(guard, u"False");
    // The script form does without the template and still changes the address, only without an
    // alert. The HTML form writes nothing.
    EXPECT_EQ(out, strt ? Block(u"\r\nlocation.href=\"/x.asp\";") : Text()) << int(strt);
  }
}

TEST_F(PagePiecesTest, ErrorBlocks) {
  const auto error = [this](const Text& strer, uint8_t strt) {
    return Written([&](CMS_Main& cms) {
      // The heading joins value 2 and value 1 in that order, giving "Members: Sign up".
      cms.web_set(1, u"Sign up");
      cms.web_set(2, u"Members: ");
      cms.page_error(strer, strt);
    });
  };
  // {$no_kong} is replaced by a text that itself contains {$name}, and that inner flag stays as it
  // is. The second argument selects the class of the block, form_error for 0 and error for 1.
  EXPECT_EQ(error(u"{$no_kong}", 0),
            u"\r\n<div class=\"form_error\"><h3>Members: Sign up</h3><ul>{$name} must not be empty.</ul></div>");
  EXPECT_EQ(error(u"<li>a{$ands}b{$is_exist}</li>", 1),
            u"\r\n<div class=\"error\"><h3>Members: Sign up</h3><ul><li>a, b{$name} exists already.</li></ul></div>");
}

}  // namespace
}  // namespace zelkor
