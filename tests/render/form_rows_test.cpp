// Form rows on fixture row templates: every type of control, options,
// the remark lead, pickers in the note, the member-power block, section
// rows and the column widths.
#include <gtest/gtest.h>

#include "render/form_fixture.h"

namespace zelkor {
namespace {

// The fixture row of template "td" with control input and remark.
Text Row(const Text& input, const Text& remark = Text(), const Text& wid1 = Text(), const Text& wid2 = Text()) {
  return u"\r\n[|" + wid1 + u"|" + wid2 + u"|Cap||" + input + u"|" + remark + u"|News: ]";
}

class FormRowsTest : public test::FormTest {
 protected:
  Text Item(const Text& type, const Text& att, const Text& value, const Text& remark = Text(),
            const Text& td = Text(), const Text& note = Text()) {
    return Written([&](CMS_Main& cms) {
      cms.form_item(td, u"", u"Cap", u"", type, u"f", att, value, note, remark);
    });
  }
};

TEST_F(FormRowsTest, Controls) {
  const Text two = u"\r\n<option value=\"1\">One</option>\r\n<option value=\"2\" selected>Two</option>";
  const struct {
    const char16_t *type, *att, *value;
    Text expected;
  } cases[] = {
      {u"text", u"size=20", u"a'b\"c", Row(u"<input type=text class=txt name=f value=\"a&#39;b&quot;c\" size=20 >")},
      {u"TEXT$$$op=maxlength=20", u"", u"", Row(u"<input type=text class=txt name=f value=\"\"  maxlength=20>")},
      {u"select", u"1:One|2:Two", u"2", Row(u"<select name=f class=sel size=0 >" + two + u"</select>")},
      {u"SELECT$$$op=multiple", u"1:One|2:Two", u"2",
       Row(u"<select name=f class=sel size=1 multiple>" + two + u"</select>")},
      {u"select$$$size=0", u"", u"", Row(u"<select name=f class=sel size=1 ></select>")},
      {u"select$$$size=x", u"", u"", Row(u"<select name=f class=sel size=1 ></select>")},
      {u"select$$$size=5$$$op=multiple", u"\"q\":<b>", u"",
       Row(u"<select name=f class=sel size=5 multiple>\r\n<option value=\"&quot;q&quot;\"><b></option></select>")},
      {u"radio", u"a:b:c||x", u"x",
       Row(u"<input type=radio name=f value=\"a\" >b <input type=radio name=f value=\"x\" checked >x ")},
      {u"radio$$$op=required", u"1:One", u"1", Row(u"<input type=radio name=f value=\"1\" checked required>One ")},
      {u"radio", u"", u"x", Row(u"")},
      {u"checkbox", u"1|2|3|4", u"1, 2 ,3",
       Row(u"<input type=checkbox name=f value=\"1\" checked >1 <input type=checkbox name=f value=\"2\" checked >2 "
           u"<input type=checkbox name=f value=\"3\" checked >3 <input type=checkbox name=f value=\"4\" >4 ")},
      {u"checkbox", u"a:Aa|b", u"A",
       Row(u"<input type=checkbox name=f value=\"a\" checked >Aa <input type=checkbox name=f value=\"b\" >b ")},
      {u"code", u"id=c", u"<b>", Row(u"\r\nC(id=c)<b>")},
      {u"txt", u"", u"<b>", Row(u"\r\nT()&lt;b&gt;")},
      {u"put", u"", u"a b", Row(u"\r\nP()a&nbsp;b")},
      {u"sp_keyes", u"", u"red", Row(u"\r\n<input type=\"text\" name=\"sp_keyes\" value=\"red\" size=\"40\">")},
      {u"sp_keyes", u"", u"a\" onfocus=\"x",
       Row(u"\r\n<input type=\"text\" name=\"sp_keyes\" value=\"a&quot; onfocus=&quot;x\" size=\"40\">")},
      {u"textarea", u"rows=2", u"<i>", Row(u"\r\n<textarea name=\"f\" rows=2>&lt;i&gt;</textarea>")},
      {u"upload", u"dir:img", u"v", Row(u"\r\n<iframe src=\"/upload/upload.asp?nsort={$nsort}&amp;dir=img&amp;name={$name}\" "
                                       u"width=\"100%\" height=\"30\" frameborder=\"0\"></iframe>{$tip}")},
      // Hidden and source rows are written bare; a hidden value keeps its
      // text, the double quote coded so it cannot end the attribute.
      {u"hidden", u"", u"say \"hi\" <b>&amp;", u"\r\n<input type=hidden name=f value=\"say &quot;hi&quot; <b>&amp;\">"},
      {u"source", u"", u"<hr>", u"<hr>"},
  };
  for (const auto& c : cases) {
    Text out = Item(c.type, c.att, c.value);
    // The text area's resize block is the element builder's.
    const size_t resize = out.find(u"\r\n<span class=\"resize\">");
    if (resize != Text::npos) out.erase(resize, out.find(u"</span>", resize) + 7 - resize);
    EXPECT_EQ(out, c.expected) << host::ToUtf8(c.type);
  }
}

TEST_F(FormRowsTest, Remarks) {
  const struct {
    const char16_t *type, *remark, *td;
    Text expected;
  } cases[] = {
      {u"text", u"Note", u"", u"&nbsp;Note"},
      {u"text", u" Note", u"TD", u" Note"},
      {u"text", u"&NBSP;Note", u"", u"&NBSP;Note"},
      {u"text", u"in {$=web_name$}", u"", u"&nbsp;in Zelkor Example Site"},
      {u"editor_ubb", u"{$=web_name$}", u"", u"{$=web_name$}"},
  };
  for (const auto& c : cases) {
    const Text out = Item(c.type, u"", u"", c.remark, c.td);
    EXPECT_EQ(out.substr(out.rfind(u'|', out.size() - 9) + 1), c.expected + u"|News: ]") << host::ToUtf8(c.remark);
  }
  // Another row template: no lead, the template's own flags.
  EXPECT_EQ(Item(u"text", u"", u"", u"Note", u"td2"),
            u"\r\n<Cap:<input type=text class=txt name=f value=\"\"  >:Note>");
  // A type not listed (and "remark") shows the remark as its control.
  EXPECT_EQ(Item(u"remark", u"", u"", u"{$=web_name$}"), Row(u"{$=web_name$}"));
  EXPECT_EQ(Item(u"nothing", u"", u"", u"Note"), Row(u"&nbsp;Note"));
  // A note follows the control; its picker is bound to the field.
  EXPECT_EQ(Item(u"txt", u"", u"9:00", u"", u"", u"{$select_time}"),
            Row(u"\r\nT()9:00&nbsp;\r\n<input type=\"button\" class=\"btn\" value=\"Now\" "
                u"onclick=\"pick_time('f','article')\" data-value=\"9:00\">"));
}

TEST_F(FormRowsTest, ValuesInPickersStayData) {
  // The remark's own flag expressions run; the value in its picker is
  // never evaluated and is coded for the attribute.
  const Text picker = u"\r\n<input type=\"button\" class=\"btn\" value=\"Now\" onclick=\"pick_time('f','article')\" "
                      u"data-value=\"";
  const struct {
    const char16_t* value;
    const char16_t* shown;
  } cases[] = {
      {u"{$=web_name$}", u"{$=web_name$}"},
      {u"{$=label_show(article,list,default,sql_add=1)$}", u"{$=label_show(article,list,default,sql_add=1)$}"},
      {u"\"><script>x()</script>", u"&quot;&gt;&lt;script&gt;x()&lt;/script&gt;"},
      {u"9:00 & 'a'", u"9:00 &amp; &#39;a&#39;"},
  };
  for (const auto& c : cases) {
    const Text row = Item(u"put", u"", c.value, u"at {$=web_name$}{$select_time}");
    EXPECT_TRUE(row.ends_with(u"|&nbsp;at Zelkor Example Site" + picker + c.shown + u"\">|News: ]"))
        << host::ToUtf8(row);
    // A note is not evaluated either; its picker codes the value too.
    const Text note = Item(u"txt", u"", c.value, u"", u"", u"{$select_time}");
    EXPECT_NE(note.find(picker + c.shown + u"\">"), Text::npos) << host::ToUtf8(note);
    EXPECT_EQ(note.find(u"Zelkor Example Site"), Text::npos) << host::ToUtf8(note);
  }
}

TEST_F(FormRowsTest, SectionRowsAndWidths) {
  // A section row writes its caption through page_td; note and remark are
  // left out.
  EXPECT_EQ(Written([](CMS_Main& cms) {
              cms.form_item(u"", u"", u"{$tit_fir}Section", u"", u"td", u"f", u"", u"", u"note", u"remark");
            }),
            u"\r\n<tr><td colspan=\"2\" class=\"topic\">News: Section</td></tr>");
  EXPECT_EQ(Written([](CMS_Main& cms) {
              cms.form_item(u"", u" style=x", u"Cap", u"*", u"txt", u"f", u"", u"v", u"", u"", 3, true);
            }),
            u"\r\n[ style=x| width=\"15%\"| width=\"85%\"|Cap|*|\r\nT()v||News: ]");
  EXPECT_EQ(Written([](CMS_Main& cms) {
              cms.len_width(20);
              cms.form_item(u"", u"", u"{$tit_fir}", u"", u"txt", u"f", u"", u"", u"", u"", 1, true);
            }),
            u"\r\n[| width=\"20%\"| width=\"80%\"|News: ||\r\nT()||News: ]");
  Written([](CMS_Main& cms) {
    EXPECT_EQ(cms.wid(), u" width=\"15%\"");
    EXPECT_EQ(cms.wid(9), u" width=\"85%\"");
  });
}

TEST_F(FormRowsTest, MemberPowerPresets) {
  const struct {
    const char16_t* value;
    bool vip_selected;
    const char16_t* checked;  // group ids ticked, of 1, 2, 3, 0
  } cases[] = {{u"3.1", false, u"31"}, {u"vip", true, u""}, {u"2", false, u"2"}, {u"", false, u""}};
  for (const auto& c : cases) {
    const Text out = Item(u"sp_power$$$op=data-x", u"", c.value);
    EXPECT_EQ(out.find(u"<option value=\"vip\" selected>") != Text::npos, c.vip_selected) << host::ToUtf8(c.value);
    for (const char16_t* id : {u"1", u"2", u"3", u"0"}) {
      const bool on = Text(c.checked).find(id) != Text::npos;
      const Text box = u"<input type=checkbox name=sp_power value=\"" + Text(id) + u"\"" + (on ? u" checked" : u"") +
                       u" data-x>";
      EXPECT_NE(out.find(box), Text::npos) << host::ToUtf8(c.value) << " " << host::ToUtf8(id);
    }
  }
}

}  // namespace
}  // namespace zelkor
