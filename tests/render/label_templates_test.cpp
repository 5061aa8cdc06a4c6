// Label templates and flag labels on a small flag template file.
#include <gtest/gtest.h>

#include "engine/site_fixture.h"

namespace zelkor {
namespace {

using host::ScriptingContext;

class LabelTemplatesTest : public test::SiteTest {
 protected:
  LabelTemplatesTest() {
    dir_.Put("common/template/label/flag.xcml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"template\">"
             "<configure><node>item</node><field>id,name,value,tpl,flag</field></configure>"
             "<item><id>1</id><name>Hot_Default</name>"
             "<value>A{$title}B{$Title}{$x}{$}{$sub}{$first}{$title}</value><tpl>unused</tpl>"
             "<flag><![CDATA[first=F{$v};sub=<{$v}|{$w}|{$}>;x=]]></flag></item>"
             "<item><id>2</id><name>plain</name><value>{$a} and {$b}</value><tpl></tpl><flag></flag></item>"
             "</xcml>");
  }
};

TEST_F(LabelTemplatesTest, FlagLabels) {
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    const struct {
      const char16_t* style;
      const char16_t* items;
      const char16_t* result;
    } cases[] = {
        // {$Title} takes the item title and is replaced as written; the
        // first item of the flag column is never found; a sub-template
        // shows when one of its values is given
        {u"hot_default", u"title=T;v=1", u"\r\nATBT{$x}{$}<1||>{$first}T"},
        {u"hot_default", u"first=9;w=2", u"\r\nA{$title}B{$Title}{$x}{$}<|2|>9{$title}"},
        // a sub-template without values vanishes; flags without a value stay
        {u"HOT_DEFAULT", u"", u"\r\nA{$title}B{$Title}{$x}{$}{$first}{$title}"},
        {u"plain", u"B=2", u"\r\n{$a} and 2"},
        {u"nothing", u"a=1", u"label.flag.nothing"},
        {u"", u"a=1", u"label.flag."},
    };
    for (const auto& c : cases) EXPECT_EQ(cms.label_flag(c.style, c.items), c.result) << host::ToUtf8(c.items);

    EXPECT_EQ(cms.label_common_flag(u"{$a}-{$}-{$a}", u"a=1"), u"1--1");
    EXPECT_EQ(cms.label_common_flag(u"{$a}-{$b}", u"c=1"), u"");
    EXPECT_EQ(cms.label_common_flag(u"", u"a=1"), u"");

    Text value = u"v";
    Text tpl = u"t";
    Text flag = u"f";
    cms.label_common_tpl(u"flag", u"PLAIN", value, tpl, flag);
    EXPECT_EQ(value + u"|" + tpl + u"|" + flag, u"\r\n{$a} and {$b}|\r\n|\r\n");
    value = u"v";
    cms.label_common_tpl(u"flag", u"missing", value, tpl, flag);
    cms.label_common_tpl(u"nokind", u"plain", value, tpl, flag);
    cms.label_common_tpl(u"", u"plain", value, tpl, flag);
    EXPECT_EQ(value, u"v");

    EXPECT_EQ(cms.flag_dispose(u"{$=label_flag(plain,a=1;b=2)$}"), u"\r\n1 and 2");
    EXPECT_EQ(cms.flag_dispose(u"{$=label_flag(plain)$}"), u"label_flag(plain)[Flag Dispose Err: Subscript out of range]");
  });
}

}  // namespace
}  // namespace zelkor
