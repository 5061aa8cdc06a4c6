// The channel registry built from the example site's channel file, and from
// small channel files of the tests.
#include <gtest/gtest.h>

#include "engine/site_fixture.h"
#include "host/codepage.h"

namespace zelkor {
namespace {

using host::CStr;
using host::HostResponse;
using host::ScriptingContext;

// Checks the table CMS_Main builds from channel.xcml and the lookups, record views and clone names
// that go with it. Some tests read the copy of the example site; others first write a channel file
// of their own, since the file has to be in place before RunLoaded loads the page. Results are
// joined into one string in the page and compared as a whole, so the order of the parts matters. A
// successful load leaves the table in the application under zr_cfg_channel, and a failed one must
// leave nothing there.
class ChannelsTest : public test::SiteTest {
 protected:
  void WriteChannelFile(const std::string& fields, const std::string& records) {
    dir_.Put("common/data/channel/channel.xcml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"data\">\r\n"
             "<configure><node>channel</node><field>" + fields + "</field></configure>\r\n" + records + "</xcml>\r\n");
  }
};

TEST_F(ChannelsTest, RegistryOfTheExampleSite) {
  HostResponse r = RunLoaded([](CMS_Main& cms, ScriptingContext& ctx) {
    // One-argument channel_item reads from the current channel, set here to article. Channel names
    // match in any case, as NEWS and ARTICLE show. An unknown channel or field gives an empty
    // text, while channel() with an unknown name gives Empty.
    cms.web_nsort(u"article");
    Text out = cms.channel_item(u"name") + u"|" + cms.channel_item(u"article", u"dirs") + u"|" +
               cms.channel_item(u"NEWS", u"type") + u"|" + cms.channel_item(u"gallery", u"pic_width") + u"|" +
               cms.channel_item(u"down", u"pic_width") + u"|" + cms.channel_item(u"1") + u"|" +
               cms.channel_item(u"nothing", u"name") + u"|" + cms.channel_item(u"article", u"nothing");
    // The table of a single channel holds name and value pairs: cell (0, 0) is "nsort" and (0, 1)
    // is "article".
    const Variant row = cms.channel(u"ARTICLE");
    out += u"|" + CStr(row(0, 0)) + u"=" + CStr(row(0, 1));
    out += host::IsEmpty(cms.channel(u"nothing")) ? u"|none" : u"|?";
    out += u"|" + host::NumText(host::UBound(cms.channel(), 1));
    ctx.Response()->Write(out);
  });
  EXPECT_EQ(r.BodyText(), u"\u6587\u7AE0\u4E2D\u5FC3|/article/|5|160|120|2|||nsort=article|none|8");
  EXPECT_TRUE(site_.application()->Get(u"zr_cfg_channel").is_array());
}

TEST_F(ChannelsTest, CellsAreNormalised) {
  // The first record holds unusable cells and the second good ones. The empty dir becomes the
  // channel's name, width "abc" becomes 120, height -5 becomes 90 and page_num "x" becomes 0; the
  // second record comes through unchanged.
  WriteChannelFile("nsort,type,dir,pic_width,pic_height,page_num",
                   "<channel><nsort>article</nsort><type>2</type><dir></dir><pic_width>abc</pic_width>"
                   "<pic_height>-5</pic_height><page_num>x</page_num></channel>"
                   "<channel><nsort>down</nsort><type>2</type><dir>files</dir><pic_width>120</pic_width>"
                   "<pic_height>7</pic_height><page_num>12</page_num></channel>");
  HostResponse r = RunLoaded([](CMS_Main& cms, ScriptingContext& ctx) {
    const Variant t = cms.channel();
    Text out;
    for (int row = 1; row <= 2; ++row) {
      for (int c = 0; c <= 5; ++c) out += CStr(t(row, c)) + u",";
      out += u"|";
    }
    ctx.Response()->Write(out);
  });
  EXPECT_EQ(r.BodyText(), u"article,2,article,120,90,0,|down,2,files,120,7,12,|");
}

TEST_F(ChannelsTest, DirBeforeNsortStaysEmpty) {
  // With dir listed ahead of nsort, the empty cell is not filled with the channel's name, so the
  // order of the field list affects the result.
  WriteChannelFile("dir,nsort", "<channel><dir></dir><nsort>article</nsort></channel>");
  HostResponse r = RunLoaded([](CMS_Main& cms, ScriptingContext& ctx) {
    ctx.Response()->Write(u"[" + cms.channel_item(u"article", u"dir") + u"]");
  });
  EXPECT_EQ(r.BodyText(), u"[]");
}

TEST_F(ChannelsTest, MissingOrMalformedFileStopsThePage) {
  // The empty string stands for a removed file; the second body is XML without a field list or
  // records, the third no XML. None may reach the page's own code or leave a table for later
  // requests.
  for (const std::string& body : {std::string(), std::string("<xcml><configure><node>channel</node></configure></xcml>"),
                                  std::string("not xml")}) {
    if (body.empty()) {
      std::filesystem::remove(dir_.Native("common/data/channel/channel.xcml"));
    } else {
      dir_.Put("common/data/channel/channel.xcml", body);
    }
    HostResponse r = RunLoaded([](CMS_Main&, ScriptingContext& ctx) { ctx.Response()->Write(u"loaded"); });
    EXPECT_EQ(r.BodyText().find(u"loaded"), Text::npos);
    EXPECT_FALSE(site_.application()->Has(u"zr_cfg_channel"));
  }
}

TEST_F(ChannelsTest, ChannelView) {
  HostResponse r = RunLoaded(
      [](CMS_Main& cms, ScriptingContext& ctx) {
        cms.web_nsort(u"article");
        // The text before the semicolon is the condition and the text after it the field list.
        // With no id passed, the id=1 of the query string completes "id="; the next call passes 2,
        // which fills {$id}. The third call is a whole statement that gets the 1 appended and
        // finds no record, so its items read Empty. sql_tmp gathers the statements in call order.
        Text out = cms.channel_view(u"id=;*") ? u"T|" : u"F|";
        out += CStr(cms.channel_view_item(u"topic")) + u"|" + CStr(cms.channel_view_item(u"A_TOPIC")) + u"|";
        out += cms.channel_view(u"id={$id} and a_hits>0;id,a_topic", u"db_article", 2) ? u"T|" : u"F|";
        out += cms.channel_view(u"select id from db_article where id>", u"_null", 0) ? u"T|" : u"F|";
        out += host::IsEmpty(cms.channel_view_item(u"x")) ? u"empty|" : u"?|";
        ctx.Response()->Write(out + cms.sql_tmp);
      },
      "/t.asp?id=1");
  EXPECT_EQ(r.BodyText(),
            u"T|The site is open|The site is open|T|F|empty|"
            u"\r\n<br>select top 1 * from db_article where id=1"
            u"\r\n<br>select top 1 id,a_topic from db_article where id=2 and a_hits>0"
            u"\r\n<br>select id from db_article where id>1");
}

TEST_F(ChannelsTest, CloneTypes) {
  HostResponse r = RunLoaded([](CMS_Main& cms, ScriptingContext& ctx) {
    // The clone name swaps the part before the underscore for the base channel of the type:
    // soft_pc becomes down_pc for type 4, and news_2 becomes article_2 for type 5. Type 3 has no
    // clones and gives an empty text, and a name that is no clone channel has type 0.
    Text out = cms.getCloneNsort(4, u"soft_pc") + u"|" + cms.getCloneNsort(3, u"soft_pc") + u"|" +
               cms.getCloneNsort(5, u"news_2") + u"|" + cms.getCloneNsort(5, u"news") + u"|" +
               host::NumText(cms.getCloneType(u"Gallery")) + host::NumText(cms.getCloneType(u"shop"));
    for (uint8_t t : {3, 4, 6, 7}) out += cms.isCloneType(t) ? u"T" : u"F";
    ctx.Response()->Write(out);
  });
  EXPECT_EQ(r.BodyText(), u"down_pc||article_2|article|60FTTF");
}

}  // namespace
}  // namespace zelkor
