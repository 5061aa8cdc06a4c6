// Template and language lookups over the example site's template set and
// shared language packs, and flag filling.
#include "engine/example_site_page.h"

namespace zelkor {
namespace {

class TemplatesTest : public test::ExampleSiteTest {};

TEST_F(TemplatesTest, IncludeTemplates) {
  const Text redx = u"<font color=\"red\">*</font>";
  EXPECT_EQ(Page([](CMS_Main& cms) {
              return cms.tpl(u"redx") + u"|" + cms.tpl(u"", u"REDX") + u"|" + cms.tpl(u"common", u"Redx") + u"|" +
                     cms.tpl(u"none") + u"|" + cms.tpl(u"nosort", u"redx");
            }),
            redx + u"|" + redx + u"|" + redx + u"||");
  EXPECT_TRUE(site_.application()->Has(u"zr_tpl_inc_common"));
  // Flag expressions in a template were evaluated when the file was read.
  EXPECT_EQ(Page([](CMS_Main& cms) { return cms.tpl(u"copyright"); }), u"Copyright 2006-3-5 Zelkor Example Site");
  EXPECT_EQ(Page([](CMS_Main& cms) { return cms.tpl_chn(u"list_end") + cms.tpl_chn(u"common", u"LIST_END"); }),
            u"</div></div>");
}

TEST_F(TemplatesTest, SystemTemplates) {
  EXPECT_EQ(Page([](CMS_Main& cms) { return cms.tpl_sys(u"Common", u"PAGE", u"msg"); }),
            u"\r\n<div class=\"msg\"><p>{$msg}</p><p><a href=\"{$url}\">{$check_back}</a></p></div>");
  EXPECT_EQ(Page([](CMS_Main& cms) { return cms.tpl_sys(u"common", u"page", u"msg", 0); }),
            u"\r\n{$msg}, {$url}, {$check_back}");
  // The sort "web" with no group takes the template set's name.
  EXPECT_EQ(Page([](CMS_Main& cms) { return cms.tpl_sys(u"web", u"", u"index"); }),
            u"\r\n<div class=\"index\">{$content}</div>");
  EXPECT_EQ(Page([](CMS_Main& cms) {
              cms.web_tpl = u"other";
              return cms.tpl_sys(u"web", u"", u"index") + u"|" + cms.tpl_sys(u"", u"page", u"msg") + u"|" +
                     cms.tpl_sys(u"common", u"page", u"");
            }),
            u"||");
  // A text column past the last one fails.
  EXPECT_EQ(Page([](CMS_Main& cms) {
              try {
                return cms.tpl_sys(u"common", u"page", u"msg", 2);
              } catch (const host::ScriptError& e) {
                return host::NumText(e.number());
              }
            }),
            u"9");
}

TEST_F(TemplatesTest, LanguagePacks) {
  PutSiteFile("common/language/Common.xcml",
              "<xcml><configure><node>item</node><field>name,value</field></configure>"
              "<item><name>err_config</name><value>own pack</value></item></xcml>");
  PutSiteFile("common/language/sub/pack.xcml",
              "<xcml><configure><node>item</node><field>name,value</field></configure>"
              "<item><name>k</name><value>deep</value></item></xcml>");
  EXPECT_EQ(Page([](CMS_Main& cms) {
              return cms.lang(u"common", u"err_config") + u"|" + cms.lang(u"common", u"Err_config") + u"|" +
                     cms.lang(u"Common", u"err_config") + u"|" + cms.lang(u"sub/pack", u"k") + u"|" +
                     cms.lang(u"none", u"k");
            }),
            u"The statistics row could not be read.||own pack|deep|");
  auto app = site_.application();
  EXPECT_TRUE(app->Has(u"zr_langs_common"));
  EXPECT_TRUE(app->Has(u"zr_lang_Common"));
  EXPECT_TRUE(app->Has(u"zr_lang_sub/pack"));
  // "no" reads the pack fresh and keeps nothing.
  EXPECT_EQ(Page([](CMS_Main& cms) { return cms.lang(u"module", u"err_ip_shield", u"no"); }),
            u"Your address {$ip} is blocked on this site.");
  EXPECT_FALSE(app->Has(u"zr_langs_module"));
}

TEST_F(TemplatesTest, FlagFilling) {
  CMS_Main cms;
  EXPECT_EQ(cms.tpl_disp(u"{$a}{$A}{$a}", u"a", u"1"), u"1{$A}1");
  EXPECT_EQ(cms.tpl_disp(u"{$a}", u"a", u"{$a}"), u"{$a}");  // results are not searched again
  EXPECT_EQ(cms.disp(u"abc", Text(), u"x"), u"abc");
  EXPECT_EQ(cms.disp(Variant(12.5), u".", u","), u"12,5");
  // A text handed over is filled in place, with the same result.
  const struct {
    const char16_t* page;
    const char16_t* with;
  } cases[] = {
      {u"x{$a}y", u"longer text"}, {u"{$a}", u""}, {u"{$a}{$A}{$a}", u"1"}, {u"none", u"1"}, {u"{$a}", u"{$a}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cms.tpl_disp(Text(c.page), u"a", c.with), cms.tpl_disp(Variant(c.page), u"a", c.with)) << host::ToUtf8(c.page);
  }
}

}  // namespace
}  // namespace zelkor
