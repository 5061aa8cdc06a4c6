// Channel links from query-string and rewritten URL patterns.
#include <gtest/gtest.h>

#include "engine/site_fixture.h"

namespace zelkor {
namespace {

using host::HostResponse;
using host::ScriptingContext;

// Checks how CMS_Main turns the link patterns of a channel file into URLs and anchor tags. The
// constructor replaces the site's channel file with three channels before a page is loaded:
// article keeps url_base in force, down switches to url_rewrite, and review has no rewritten
// patterns. The tests run a lambda on a loaded page object, make article the current channel, and
// compare the page body with the expected links.
class ChannelLinksTest : public test::SiteTest {
 protected:
  ChannelLinksTest() {
    // CDATA lets the article patterns carry bare ampersands; the review pattern writes &amp;
    // instead, which the XML parser turns back into &.
    dir_.Put("common/data/channel/channel.xcml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"data\">\r\n"
             "<configure><node>channel</node><field>nsort,tit_fir,url_base,url_rewrite</field></configure>\r\n"
             "<channel><nsort>article</nsort><tit_fir>Articles</tit_fir>"
             "<url_base><![CDATA[view=/a/view.asp?id={$id}&n={$nsort};list=/a/list.asp?c={$classid};"
             "list_page=/a/list.asp?c={$classid}&p={$page};tag=/a/tag.asp?t={$tag}&x={$Tag}&y={$tag}]]></url_base>"
             "<url_rewrite>exec=no;view=/a/{$id}.html;only=/a/only.html</url_rewrite></channel>\r\n"
             "<channel><nsort>down</nsort><tit_fir>Files</tit_fir><url_base>view=/d/{$id}</url_base>"
             "<url_rewrite>EXEC=YES;view=/d/{$id}.html;list=/d/{$classid}/</url_rewrite></channel>\r\n"
             "<channel><nsort>review</nsort><tit_fir>Reviews</tit_fir>"
             "<url_base>view=/review/?n={$nsort}&amp;id={$id}</url_base><url_rewrite></url_rewrite></channel>\r\n"
             "</xcml>\r\n");
  }
};

TEST_F(ChannelLinksTest, Linkurl) {
  // Items are key=value pairs parted by semicolons, and action picks the pattern, view by default.
  // With classid=2 and page=3 the list_page pattern gives "c=2&p=3", while an empty page falls
  // back to list. {59} stands for a semicolon inside a value, and {$Tag} stays unfilled because
  // flag names are case-sensitive.
  const struct {
    const char16_t* nsort;
    const char16_t* items;
    const char16_t* url;
  } cases[] = {
      {u"article", u"id=5", u"/a/view.asp?id=5&n="},
      {u"article", u"id=5;nsort=news", u"/a/view.asp?id=5&n=news"},
      {u"article", u"action=list;classid=2;page=3", u"/a/list.asp?c=2&p=3"},
      {u"article", u"action=list;classid=2;page=", u"/a/list.asp?c=2"},
      {u"article", u"action=tag;tag=a{59}b;id=x{59}", u"/a/tag.asp?t=a;b&x={$Tag}&y=a;b"},
      {u"article", u"action=only", u""},  // only the setting not in force has it
      {u"article", u"action=none", u""},
      {u"down", u"id=7", u"/d/7.html"},     // rewritten patterns in force
      {u"down", u"action=list;classid=1", u"/d/1/"},
      {u"", u"id=9", u"/a/view.asp?id=9&n="},  // the current channel
      {u"nothing", u"id=9", u""},
  };
  for (const auto& c : cases) {
    HostResponse r = RunLoaded([&](CMS_Main& cms, ScriptingContext& ctx) {
      cms.web_nsort(u"article");
      ctx.Response()->Write(cms.linkurl(c.nsort, c.items));
    });
    EXPECT_EQ(r.BodyText(), c.url) << host::ToUtf8(c.items);
  }
}

TEST_F(ChannelLinksTest, LinkurlCommonAndAttributes) {
  HostResponse r = RunLoaded([](CMS_Main& cms, ScriptingContext& ctx) {
    // Unlike linkurl, linkurl_common fills {$nsort} with the current channel when the items name
    // none, hence n=article. Without a title the bare URL comes back. Title "." gives the
    // channel's own title, and ".." puts the title of a differing nsort in front: "Files" and
    // "Reviews" make "FilesReviews".
    cms.web_nsort(u"article");
    Text out = cms.linkurl_common(u"review", u"nsort=down;id=3;title=..") + u"\n";
    out += cms.linkurl_common(u"review", u"id=4;title=.;target=1;style=color:red") + u"\n";
    out += cms.linkurl_common(u"review", u"id=4") + u"\n";
    out += cms.linkurl_common(u"", u"id=4;title=..") + u"\n";
    for (const char16_t* t : {u"", u"1", u".", u"Top", u"parent", u"main"}) out += u"[" + cms.linkurl_target(t) + u"]";
    for (const char16_t* s : {u"", u"H_x", u"color:red"}) out += u"[" + cms.linkurl_style(s) + u"]";
    ctx.Response()->Write(out);
  });
  EXPECT_EQ(r.BodyText(),
            u"<a href=\"/review/?n=down&id=3\" class=\"h_review\">FilesReviews</a>\n"
            u"<a href=\"/review/?n=article&id=4\" target=_blank style=\"color:red\">Reviews</a>\n"
            u"/review/?n=article&id=4\n"
            u"<a href=\"/a/view.asp?id=4&n=article\" class=\"h_review\">Articles</a>\n"
            u"[][ target=_blank][ target=_blank][ target=_Top][ target=_parent][ target=main]"
            u"[][ class=\"H_x\"][ style=\"color:red\"]");
}

}  // namespace
}  // namespace zelkor
