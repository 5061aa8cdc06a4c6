// Every name of the flag-expression table reached through flag_dispose with
// its argument count, on a member page of the example site.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "engine/flag_names.h"
#include "engine/site_fixture.h"

namespace zelkor {
namespace {

using flag_names::Group;

// Drives the whole table of expression names through flag_dispose and checks that the list of
// samples keeps up with the table. Evaluate wraps each inner text in the expression marks and
// returns the results in the same order, so index i of the results belongs to row i of the list.
// One test checks the results of kEntries, a second compares kEntries with the names the engine
// really offers, and a third covers wrong counts and failing arguments. A name added to the table
// without a row in kEntries makes the second test fail.
class FlagNamesTest : public test::SiteTest {
 protected:
  // The results of the expressions, evaluated one by one on a member page.
  std::vector<Text> Evaluate(const std::vector<Text>& expressions) {
    // Results are collected outside the page so that the assertions run after it has ended.
    std::vector<Text> out;
    RunLoaded([&](CMS_Main& cms, host::ScriptingContext&) {
      cms.Zelkor_CMS_Load();
      // Channel and title must be set before the loop: web_nsort, web(1) and the one-argument
      // channel_item answer from them.
      cms.web_nsort(u"article");
      cms.web_tit(u"Title");
      // Each expression gets its own call, so no result can be replaced by a neighbour's
      // expression. The page object is shared, though, and state left by one expression is visible
      // to those after it.
      for (const Text& e : expressions) out.push_back(cms.flag_dispose(u"{$=" + e + u"$}"));
    });
    return out;
  }
};

// One expression per entry of the table; where the value is fixed by the
// example site, the expected text.
const struct {
  // Inner text only, without the marks that Evaluate adds. The number of arguments matters as much
  // as the name, since it decides which group of the table is searched.
  const char16_t* expression;
  const char16_t* expected;  // nullptr: any result but the inner text or an error
} kEntries[] = {
    {u"web_cookies", u"zr"},
    {u"web_email", u"admin@example.com"},
    {u"web_name", u"Zelkor Example Site"},
    {u"web_nsort", u"article"},
    {u"web_url", u"http://localhost/"},
    {u"web_urls", u"http://localhost/"},
    {u"web_unit", u"Points"},
    {u"web_edition", nullptr},
    {u"web_support", nullptr},
    {u"file_common", u"Zelkor_CMS_common.ini"},
    {u"redx", u"<font color=\"red\">*</font>"},
    {u"ukong", u"</td></tr></table>"},
    {u"dirs", u"/"},
    {u"time_now", u"2006-3-5 9:5:7"},
    {u"time_today()", u"2006-3-5"},
    {u"web_browse", u"http://localhost/t.asp"},
    {u"web_browse_file", u"/t.asp"},
    {u"web_browse_url", u"%2Ft%2Easp"},
    {u"tpl_sys(common,page,td)", u"\r\n<tr><td colspan=\"{$col}\" class=\"topic\">{$topic}</td></tr>"},
    {u"data_att(option/sex,name,value)", nullptr},
    {u"path(x,tpl,5)", nullptr},
    {u"data_value(sys_default,name=page_size,value)", u"20"},
    {u"user_viewid(tom,2,0)", nullptr},
    {u"common(01)", u"Zelkor Example Site"},
    {u"num(1)", u"2"},
    {u"nums(1)", u"20"},
    {u"lens(web)", u"50"},
    {u"em(1)", u"<img border=0 src=\"/images/em/1.gif\" align=absmiddle>"},
    {u"ico(new)", nullptr},
    {u"img(new)", nullptr},
    {u"imgs(new)", nullptr},
    {u"ip_sys(0)", u"127.0.0.1"},
    {u"dir(1)", u"/style/"},
    {u"web(1)", u"Title"},
    {u"web_unit(money)", u"Yuan"},
    {u"data_option_att(option/sex)", nullptr},
    {u"user_honor(star)", nullptr},
    {u"user_rank(12)", nullptr},
    {u"user(1)", u""},  // a guest
    {u"lang(common,index)", u"Home"},
    {u"linkurl(article,id=1)", u"/article/view.asp?id=1"},
    {u"linkurl_common(review,id=1)", u"/review/view.asp?id=1"},
    {u"dirs(upload)", u"/upload/"},
    {u"dirs(upload,0)", u"/upload/"},
    {u"dirs_chn(down)", u"/down/"},
    {u"dirs_chn(down,0)", u"down"},
    {u"tpl(copyright)", u"Copyright 2006-3-5 Zelkor Example Site"},
    {u"tpl(common,copyright)", u"Copyright 2006-3-5 Zelkor Example Site"},
    {u"md5(abc)", u"3cd24fb0d6963f7d"},
    {u"md5(abc,x)", nullptr},
    {u"channel_item(name)", u"\u6587\u7AE0\u4E2D\u5FC3"},
    {u"channel_item(down,name)", u"Downloads"},
    {u"user_group(1)", nullptr},
    {u"user_group(1,1)", nullptr},
    {u"user_group_config(31)", nullptr},
    {u"user_group_config(31,1)", nullptr},
    {u"userid(tom)", u"2"},
    {u"userid(tom,3)", u"2"},  // the name decides
    {u"path(index,tpl)", nullptr},
    {u"user_view(tom)", nullptr},
    {u"user_view(tom,1)", nullptr},
    {u"user_views(tom)", nullptr},
    {u"user_views(tom,none)", nullptr},
    {u"user_viewid(tom)", nullptr},
    {u"user_viewid(tom,2)", nullptr},
    // the presentation engine
    {u"class_option_att", u"1:Site news|2:-Announcements|3:-Releases|4:Technique|5:-Web design|6:--Style sheets"},
    {u"class_option_att(shop)", u"14:Books|15:Music"},
    {u"class_linkurl(down,10,target=1)", u"<a href=\"/down/list.asp?classid=10\" target=_blank>Tools</a>"},
    {u"form_option(select,a|b,b)", u"\r\n<option value=\"a\">a</option>\r\n<option value=\"b\" selected>b</option>"},
    {u"form_option(radio.k,a)", u"<input type=radio name=k value=\"a\">a "},
    {u"form_element(sp_keyes,k)", u"\r\n<input type=\"text\" name=\"sp_keyes\" value=\"k\" size=\"40\">"},
    {u"label_show(article,list,default,cnum=1;classid=3)",
     u"<ul class=\"label\">\r\n<li><a href=\"/article/view.asp?id=2\">Version&nbsp;3&nbsp;released</a> "
     u"<span class=\"tim\">2006-03-05</span></li>\n</ul>"},
    {u"label_flag(contact,team=T)", u"\r\n<p class=\"contact\">T</p>"},
    {u"label_class(article,line,bar,classid=0;classids=3)",
     u"\r\n<p class=\"label class line\"><span><a href=\"/article/list.asp?classid=3\">Releases</a></span> </p>"},
    {u"server_option_att", u""},
    {u"server_option_att(down)", u"1:Main mirror|2:Second mirror"},
};

TEST_F(FlagNamesTest, EveryEntryIsReachedUnderItsCount) {
  std::vector<Text> expressions;
  for (const auto& e : kEntries) expressions.emplace_back(e.expression);
  const std::vector<Text> results = Evaluate(expressions);
  for (size_t i = 0; i < results.size(); ++i) {
    const Text& r = results[i];
    const std::string what = host::ToUtf8(expressions[i]) + " gave " + host::ToUtf8(r);
    // An unknown name or count gives back the inner text unchanged, so a row whose correct value
    // equals its own spelling could not be told from a miss.
    EXPECT_NE(r, expressions[i]) << what;  // the inner text: not reached
    // A failed call gives the inner text plus an error note. That differs from the expression and
    // would pass the check above, hence this separate one.
    EXPECT_EQ(r.find(u"[Flag Dispose Err"), Text::npos) << what;
    if (kEntries[i].expected) {
      EXPECT_EQ(r, kEntries[i].expected) << what;
    }
  }
}

TEST_F(FlagNamesTest, EveryEntryOfTheTableIsCoveredAbove) {
  // The key is name and group together: path(index,tpl) does not cover path(x,tpl,5), so a name
  // offered in several groups needs a row for each.
  std::set<std::pair<Text, Group>> covered;
  for (const auto& e : kEntries) {
    const Text expr = e.expression;
    const size_t open = expr.find(u'(');
    // Without a bracket open is npos, and substr then takes the whole expression as the name.
    const Text name = expr.substr(0, open);
    size_t count = 0;
    // The pieces between commas give the count: path(x,tpl,5) is cut to (x,tpl,5), which splits
    // into 3. A bare name and a name with () both stay at 0, because splitting "()" would count
    // one piece.
    if (open != Text::npos && expr != name + u"()") count = host::Split(expr.substr(open), u",").size();
    covered.emplace(name, flag_names::GroupOf(count));
  }
  // The loop walks the table and not kEntries, so the check runs one way: a missing row fails,
  // while an extra row here goes unnoticed. Engine and render names are kept in separate lists and
  // both must be walked.
  for (const auto* list : {&flag_names::EngineFlagNames(), &flag_names::RenderFlagNames()}) {
    for (const auto& entry : *list) {
      EXPECT_TRUE(covered.count({entry.name, entry.group})) << host::ToUtf8(entry.name);
    }
  }
}

TEST_F(FlagNamesTest, WrongCountsAndFailingConversions) {
  // Three outcomes are kept apart: the inner text alone when no entry fits the count, the inner
  // text with an error note when an argument is missing or cannot be converted, and "" for five or
  // more arguments to a one-or-two form and for withheld settings. For num the limit is a byte, so
  // 255 would still convert and 256 overflows.
  const struct {
    const char16_t* expression;
    const char16_t* result;
  } cases[] = {
      // a name of one group is unknown under the other counts
      {u"path(a,b,c,d)", u"path(a,b,c,d)"},
      {u"common()", u"common()"},
      {u"web_name(x)", u"web_name(x)"},
      {u"tpl_sys(a,b)", u"tpl_sys(a,b)"},
      // the one-or-two forms give "" with five or more arguments
      {u"md5(abc,x,y,z,w)", u""},
      // two-argument names with one argument: out of range
      {u"lang(common)", u"lang(common)[Flag Dispose Err: Subscript out of range]"},
      // conversions
      {u"num(x)", u"num(x)[Flag Dispose Err: Type mismatch]"},
      {u"num(256)", u"num(256)[Flag Dispose Err: Overflow]"},
      {u"userid(x,y)", u"userid(x,y)[Flag Dispose Err: Type mismatch]"},
      {u"path(a,tpl,x)", u"path(a,tpl,x)[Flag Dispose Err: Type mismatch]"},
      // secrets read as ""
      {u"common(database.pass)", u""},
      {u"common(manage.signin_secret)", u""},
      // sys_help takes one or two arguments
      {u"sys_help(a,b,c)", u"sys_help(a,b,c)"},
      {u"sys_help(a,b,c,d,e)", u""},
  };
  std::vector<Text> expressions;
  for (const auto& c : cases) expressions.emplace_back(c.expression);
  const std::vector<Text> results = Evaluate(expressions);
  for (size_t i = 0; i < results.size(); ++i) {
    // The comparison is exact, so the wording of the error note is part of what is fixed here.
    EXPECT_EQ(results[i], cases[i].result) << host::ToUtf8(expressions[i]);
  }
}

}  // namespace
}  // namespace zelkor
