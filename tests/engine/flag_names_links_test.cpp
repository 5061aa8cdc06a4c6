// Flag-expression names of the channel links, the channel registry and the
// pictures, units and limits, each under the argument counts it is offered
// with and under the others, on a loaded page of the example site.
#include <gtest/gtest.h>

#include "engine/site_fixture.h"

namespace zelkor {
namespace {

using host::ScriptingContext;

class FlagNamesLinksTest : public test::SiteTest {
 protected:
  // flag_dispose of text on a loaded page whose current channel is "down".
  Text Dispose(const Text& text) {
    return RunLoaded([&text](CMS_Main& cms, ScriptingContext& ctx) {
             cms.web_nsort(u"down");
             ctx.Response()->Write(cms.flag_dispose(text));
           })
        .BodyText();
  }
  void Check(const Text& text, const Text& expected) { EXPECT_EQ(Dispose(text), expected) << host::ToUtf8(text); }
};

TEST_F(FlagNamesLinksTest, ChannelLinks) {
  const struct {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"{$=linkurl(article,id=5)$}", u"/article/view.asp?id=5"},
      {u"{$=linkurl(\"article\",\"id=5\")$}", u"/article/view.asp?id=5"},
      {u"{$=linkurl(\"\",action=list{44}classid=2{44}page=3)$}", u"/down/list.asp?classid=2&page=3"},
      {u"{$=linkurl(article,id=5,x,y,z)$}", u"/article/view.asp?id=5"},  // the first two only
      {u"{$=linkurl(article,action=none)$}", u""},
      {u"{$=linkurl(article)$}", u"linkurl(article)[Flag Dispose Err: Subscript out of range]"},
      {u"{$=linkurl(a,b,c)$}", u"linkurl(a,b,c)"},
      {u"{$=linkurl(a,b,c,d)$}", u"linkurl(a,b,c,d)"},
      {u"{$=linkurl$}", u"linkurl"},
      {u"{$=linkurl_common(review,nsort=down{44}id=3{44}title=..{44}target=top{44}style=h_x)$}",
       u"<a href=\"/review/view.asp?id=3\" target=_top class=\"h_x\">DownloadsReviews</a>"},
      {u"{$=linkurl_common(review,id=4{44}title=.{44}target=1)$}",
       u"<a href=\"/review/view.asp?id=4\" target=_blank class=\"h_review\">Reviews</a>"},
      {u"{$=linkurl_common(review,id=4)$}", u"/review/view.asp?id=4"},
      {u"{$=linkurl_common(review)$}", u"linkurl_common(review)[Flag Dispose Err: Subscript out of range]"},
      {u"{$=linkurl_common(a,b,c)$}", u"linkurl_common(a,b,c)"},
      {u"{$=linkurl_common()$}", u"linkurl_common()"},
      // the attribute builders are no expression names
      {u"{$=linkurl_target(1)$}|{$=linkurl_style(h_x)$}", u"linkurl_target(1)|linkurl_style(h_x)"},
  };
  for (const auto& c : cases) Check(c.text, c.expected);
}

TEST_F(FlagNamesLinksTest, ChannelItem) {
  const struct {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"{$=channel_item(tit_fir)$}", u"Downloads"},  // the current channel
      {u"{$=channel_item(gallery,pic_width)$}", u"160"},
      {u"{$=channel_item(article,pic_width)$}", u"120"},  // the default size of setting "10"
      {u"{$=channel_item(article,nothing)$}", u""},
      {u"{$=channel_item(a,b,c,d,e)$}", u""},  // five or more: nothing is called
      {u"{$=channel_item(article,tit_fir,x)$}", u"channel_item(article,tit_fir,x)"},
      {u"{$=channel_item(article,tit_fir,x,y)$}", u"channel_item(article,tit_fir,x,y)"},
      {u"{$=channel_item$}", u"channel_item"},
      {u"{$=channel(article)$}", u"channel(article)"},
  };
  for (const auto& c : cases) Check(c.text, c.expected);
}

TEST_F(FlagNamesLinksTest, PicturesUnitsAndLimits) {
  const struct {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {
      {u"{$=web_unit$}|{$=web_unit()$}|{$=web_unit(kilo)$}|{$=web_unit(WING,x)$}", u"Points|Points|K|W"},
      {u"{$=web_unit(a,b,c)$}", u"web_unit(a,b,c)"},
      {u"{$=lens(web)$}|{$=lens(limit,x)$}|{$=lens(Web)$}", u"50|999999999|99"},
      {u"{$=lens$}|{$=lens(web,a,b)$}|{$=lens(a,b,c,d)$}", u"lens|lens(web,a,b)|lens(a,b,c,d)"},
      {u"{$=em(3)$}", u"<img border=0 src=\"/images/em/3.gif\" align=absmiddle>"},
      {u"{$=ico(new,Title)$}", u"<img border=0 src=\"/skin/small/new.gif\" align=absmiddle>"},  // no title
      {u"{$=img(new)$}", u"<img border=0 src=\"/skin/small/new.gif\" align=absmiddle>&nbsp;"},
      {u"{$=imgs(a)$}", u"<img border=0 src=\"images/small/s_a.gif\" align=absmiddle>&nbsp;"},
      {u"{$=img$}|{$=em(a,b,c)$}", u"img|em(a,b,c)"},
      // members that templates do not reach
      {u"{$=icos(a)$}|{$=pic_url(a)$}|{$=pic(a,b,c)$}|{$=no_cache$}", u"icos(a)|pic_url(a)|pic(a,b,c)|no_cache"},
  };
  for (const auto& c : cases) Check(c.text, c.expected);
}

}  // namespace
}  // namespace zelkor
