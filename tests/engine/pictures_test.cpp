// Icon, emotion and record picture tags, picture URLs, unit names, the
// table of lengths and limits and the no-cache headers, on a copy of the
// example site.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/site_fixture.h"

namespace zelkor {
namespace {

using host::HostResponse;
using host::ScriptingContext;

class PicturesTest : public test::SiteTest {
 protected:
  // Runs the body on a loaded page and returns what it wrote, so a test can compare the result of
  // one call as text.
  Text Loaded(const std::function<Text(CMS_Main&)>& body) {
    return RunLoaded([&body](CMS_Main& cms, ScriptingContext& ctx) { ctx.Response()->Write(body(cms)); }).BodyText();
  }
};

TEST_F(PicturesTest, IconAndEmotionTags) {
  const Text out = Loaded([](CMS_Main& cms) {
    return cms.img(u"new") + u"\n" + cms.img(u"new", u"New") + u"\n" + cms.ico(u"hot") + u"\n" +
           cms.ico(u"hot", u"Hot") + u"\n" + cms.imgs(u"a") + u"\n" + cms.icos(u"b", u"B") + u"\n" + cms.em(u"3");
  });
  // img and imgs end with a non-breaking space, ico and icos do not, and a second argument adds a
  // title. The forms with "s" point to a path relative to the current page, "images/small/s_",
  // while the others start at the site root.
  EXPECT_EQ(out,
            u"<img border=0 src=\"/skin/small/new.gif\" align=absmiddle>&nbsp;\n"
            u"<img border=0 src=\"/skin/small/new.gif\" align=absmiddle title=\"New\">&nbsp;\n"
            u"<img border=0 src=\"/skin/small/hot.gif\" align=absmiddle>\n"
            u"<img border=0 src=\"/skin/small/hot.gif\" align=absmiddle title=\"Hot\">\n"
            u"<img border=0 src=\"images/small/s_a.gif\" align=absmiddle>&nbsp;\n"
            u"<img border=0 src=\"images/small/s_b.gif\" align=absmiddle title=\"B\">\n"
            u"<img border=0 src=\"/images/em/3.gif\" align=absmiddle>");
}

TEST_F(PicturesTest, PicUrl) {
  // Web addresses and paths from the root pass unchanged, and an empty value gives the placeholder
  // picture. A leading "upload/" is recognised without case and only gains a slash. The slash
  // belongs to the match: "uploads.jpg" is an ordinary name and is put inside the folder.
  const struct {
    const char16_t* stored;
    const char16_t* url;
  } cases[] = {
      {u"http://img.example.com/a.jpg", u"http://img.example.com/a.jpg"},
      {u"", u"/upload/no_pic.gif"},
      {u"/pics/a.jpg", u"/pics/a.jpg"},
      {u"upload/2006/a.jpg", u"/upload/2006/a.jpg"},
      {u"UpLoad/2006/a.jpg", u"/UpLoad/2006/a.jpg"},
      {u"2006/a.jpg", u"/upload/2006/a.jpg"},
      {u"uploads.jpg", u"/upload/uploads.jpg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Loaded([&](CMS_Main& cms) { return cms.pic_url(c.stored); }), c.url) << host::ToUtf8(c.stored);
  }
}

// The example channels: article has no picture size (the defaults 120 x 90
// of setting "10"), gallery 160 x 120.
TEST_F(PicturesTest, PicScalesHalvesToEven) {
  // Halves go to the even neighbour: 15 x 0.5 = 7.5 gives 8 and 25 x 0.5 = 12.5 gives 12, but 2.5
  // gives 2. Sizes that are zero, negative or no number fall back to the channel's, and a factor
  // of -2 or "abc" counts as 1. An unknown channel has size 0.
  const struct {
    const char16_t* nsort;
    const char16_t* items;
    const char16_t* size;
  } cases[] = {
      {u"article", u"", u"width=120 height=90"},
      {u"gallery", u"", u"width=160 height=120"},
      {u"", u"", u"width=160 height=120"},  // the current channel
      {u"gallery", u"picw=0;picm=0.5", u"width=80 height=60"},
      {u"gallery", u"picw=15;pich=25;picm=0.5", u"width=8 height=12"},
      {u"gallery", u"picw=5;pich=7;picm=0.5", u"width=2 height=4"},
      {u"gallery", u"picw=10;pich=10;picm=-2", u"width=10 height=10"},
      {u"gallery", u"picw=10;pich=10;picm=abc", u"width=10 height=10"},
      {u"gallery", u"picw=-5;pich=x", u"width=160 height=120"},
      {u"nothing", u"", u"width=0 height=0"},
  };
  for (const auto& c : cases) {
    const Text out = Loaded([&](CMS_Main& cms) {
      // Makes gallery the current channel, which the case with an empty channel name depends on.
      cms.web_nsort(u"gallery");
      return cms.pic(c.nsort, u"2006/a.jpg", c.items);
    });
    EXPECT_EQ(out, u"<img border=0 src=\"/upload/2006/a.jpg\" " + Text(c.size) + u">") << host::ToUtf8(c.items);
  }
  // Width and height fall back separately: picw=2 is used, while the missing height comes from the
  // channel. The order of the items does not matter, and the title follows the size.
  EXPECT_EQ(Loaded([](CMS_Main& cms) { return cms.pic(u"gallery", u"", u"title=Sea;picw=2"); }),
            u"<img border=0 src=\"/upload/no_pic.gif\" width=2 height=120 title=\"Sea\">");
}

TEST_F(PicturesTest, PicSizeBeyondSixteenBitsOverflows) {
  const Text out = Loaded([](CMS_Main& cms) {
    // The error is caught inside the page body so that its number can be written as text. 20000 x
    // 2 = 40000 exceeds 32767, the largest signed 16-bit value, and 6 is the script error number
    // for overflow.
    try {
      return cms.pic(u"gallery", u"a.jpg", u"picw=20000;picm=2");
    } catch (const host::ScriptError& e) {
      return host::NumText(e.number());
    }
  });
  EXPECT_EQ(out, u"6");
}

TEST_F(PicturesTest, LensFixedTable) {
  // Names are matched with case, so "Web" gets the 99 of unknown names and not the 50 of "web".
  // For the two user_group lengths the value is one less than the number of entries: four give 3.
  const struct {
    const char16_t* name;
    int32_t value;
  } cases[] = {
      {u"commons", 149},
      {u"num", 100},
      {u"nums", 200},
      {u"web", 50},
      {u"user", 38},
      {u"rank", 80},
      {u"rank_base", 4},
      {u"rank_radix", 5},
      {u"form", 200},
      {u"popedom", 50},
      {u"popedom_manage", 200},
      {u"limit", 999999999},
      {u"username", 20},
      {u"password", 20},
      {u"email", 50},
      {u"space", 5},
      {u"user_group_config", 100},
      {u"user_group_config2", 100},
      {u"user_group", 3},
      {u"user_group2", 3},  // 4 records; id,name,remark,config
      {u"Web", 99},
      {u"unknown", 99},
      {u"", 99},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Loaded([&](CMS_Main& cms) { return host::NumText(cms.lens(c.name)); }), host::NumText(c.value))
        << host::ToUtf8(c.name);
  }
}

TEST_F(PicturesTest, LensCounters) {
  const Text out = Loaded([](CMS_Main& cms) {
    Text t = host::NumText(cms.lens(u"online")) + u",";  // the statistics row is not loaded yet
    cms.Zelkor_CMS_Load_common();
    cms.web_config(u"num_online", 7);
    cms.web_config(u"num_online_user", 2);
    t += host::NumText(cms.lens(u"online")) + u"," + host::NumText(cms.lens(u"online_user")) + u",";
    // Statements have already run while the page loaded, so the counter is compared before and
    // after; one exec must raise it by exactly 1.
    const int32_t rs = cms.lens(u"rs");
    cms.exec(u"select 1");
    t += host::NumText(cms.lens(u"rs") - rs) + u",";
    // Replaces the defaults seen in the fixed table, 38 for "user" and 5 for "space", and lens
    // must report the new values.
    cms.len_user_ary(40);
    cms.num_space(9);
    t += host::NumText(cms.lens(u"user")) + u"," + host::NumText(cms.lens(u"space")) + u",";
    cms.cache_set(u"pictures_x", 1);
    cms.session_set(u"pictures_y", 1);
    // Each pair must agree, so four differences of 0 are joined into "0000". The two entries set
    // just before make sure there is something to count.
    t += host::NumText(cms.lens(u"cache") - cms.cache_count()) +
         host::NumText(cms.lens(u"caches") - cms.cache_counts()) +
         host::NumText(cms.lens(u"session") - cms.session_count()) +
         host::NumText(cms.lens(u"sessions") - cms.session_counts());
    return t;
  });
  EXPECT_EQ(out, u"0,7,2,1,40,9,0000");
}

TEST_F(PicturesTest, LensSpacesIsTheMeasuredVisitInterval) {
  host::Visitor visitor(site_);
  Text seconds;
  const auto page = [&] {
    // The shared visitor carries cookies and session from page to page. Without it each page would
    // look like a first visit and the interval would stay 0.
    RunLoaded(
        [&](CMS_Main& cms, ScriptingContext&) {
          cms.Zelkor_CMS_Load();
          seconds = host::NumText(cms.lens(u"spaces"));
        },
        "/t.asp", &visitor);
    return seconds;
  };
  EXPECT_EQ(page(), u"0");  // no site cookie yet
  EXPECT_EQ(page(), u"0");  // first page of the visit sets the mark
  // The clock moves only here, so the third page measures exactly 90 seconds from the mark set by
  // the second.
  clock_->Advance(90);
  EXPECT_EQ(page(), u"90");
}

TEST_F(PicturesTest, WebUnit) {
  const Text out = Loaded([](CMS_Main& cms) {
    return cms.web_unit() + u"|" + cms.web_unit(u"KILO") + u"|" + cms.web_unit(u"wing") + u"|" + cms.web_unit(u"none");
  });
  // Without a name the unit of points is returned, and an unknown name gives empty text.
  EXPECT_EQ(out, u"Points|K|W|");
}

TEST_F(PicturesTest, WebUnitWithoutItsDataFileIsEmpty) {
  // The file is removed from this test's copy of the site before the page loads. A missing file
  // must give an empty name and not an error.
  std::filesystem::remove(dir_.Path(u"common/data/sys_unit.xcml"));
  EXPECT_EQ(Loaded([](CMS_Main& cms) { return cms.web_unit(); }), u"");
}

TEST_F(PicturesTest, NoCacheHeaders) {
  HostResponse r = RunLoaded([](CMS_Main& cms, ScriptingContext&) { cms.no_cache(); });
  EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(r.Header("Pragma"), "No-Cache");
  // Already expired: a day ago or now, whichever of the two the host keeps.
  const std::string expires = r.Header("Expires");
  EXPECT_TRUE(expires == "Sat, 04 Mar 2006 09:05:07 GMT" || expires == "Sun, 05 Mar 2006 09:05:07 GMT") << expires;

  // Loading a page sends no such header by itself, so the values above come from no_cache.
  HostResponse plain = RunLoaded([](CMS_Main&, ScriptingContext&) {});
  EXPECT_EQ(plain.Header("Pragma"), "");
}

}  // namespace
}  // namespace zelkor
