// Form elements on the example site's element templates, and the option
// builders over option lists, option files and category lists.
#include <gtest/gtest.h>

#include "engine/site_fixture.h"

namespace zelkor {
namespace {

using host::ScriptingContext;

class FormElementsTest : public test::SiteTest {
 protected:
  // Runs body on a loaded page of the channel article.
  void OnPage(const std::function<void(CMS_Main&)>& body) {
    RunLoaded([&](CMS_Main& cms, ScriptingContext&) {
      cms.web_nsort(u"article");
      body(cms);
    });
  }
};

const Text kResize =
    u"\r\n<span class=\"resize\"><a href=\"#\" onclick=\"var t=document.getElementsByName('body')[0];"
    u"t.rows=Math.max(3,t.rows+5);return false\">+</a> <a href=\"#\" onclick=\"var t=document.getElementsByName('body')[0];"
    u"t.rows=Math.max(3,t.rows-5);return false\">-</a></span>";

TEST_F(FormElementsTest, Elements) {
  OnPage([](CMS_Main& cms) {
    const Text time = u"\r\n<input type=\"button\" class=\"btn\" value=\"Now\" onclick=\"pick_time('t','article')\" "
                      u"data-value=\"9:00\">";
    const Text upload = u"\r\n<iframe src=\"/upload/upload.asp?nsort={$nsort}&amp;dir={$dir}&amp;name={$name}\" "
                        u"width=\"100%\" height=\"30\" frameborder=\"0\"></iframe>{$tip}";
    const auto filled = [&](const Text& nsort, const Text& dir, const Text& tip) {
      return cms.tpl_disp(cms.tpl_disp(cms.tpl_disp(upload, u"nsort", nsort), u"dir", dir), u"tip", tip);
    };
    const struct {
      const char16_t *type, *att, *name, *value;
      Text expected;
    } cases[] = {
        {u"selects", u"at {$select_time} and {$SELECT_TIME}", u"t", u"9:00",
         u"at " + time + u" and {$SELECT_TIME}"},
        {u"SELECTS", u"no pickers", u"t", u"", u"no pickers"},
        {u"selects", u"{$SELECT_TIME}", u"t", u"", u"{$SELECT_TIME}"},
        {u"UPLOAD", u"nsort|dir:img", u"", u"", filled(u"article", u"img", u"{$tip}")},
        {u"upload", u"nsort:news||dir:a:b|tip", u"", u"", filled(u"news", u"a", u"")},
        {u"upload", u"nsort:{$NSORT}", u"", u"", filled(u"article", u"{$dir}", u"{$tip}")},
        {u"upload", u"NSORT:", u"", u"", filled(u"{$nsort}", u"{$dir}", u"{$tip}")},  // fills {$NSORT} alone
        {u"editor_html", u"width:a:b|:x|height|nsort:", u"body", u"say \"</p>\"\r\nnow",
         u"\r\n<textarea name=\"body\" id=\"body\" style=\"display:none\"></textarea>"
         u"<script>editor_html(\"body\",\"say \\\"<\\/p>\\\"\\nnow\",\"article\",\"a:b\",\"{$height}\");</script>"},
        {u"textarea", u"rows=5", u"body", u"<b>x</b>",
         u"\r\n<textarea name=\"body\" rows=5>&lt;b&gt;x&lt;/b&gt;</textarea>" + kResize},
        {u"editor_ubb", u"", u"body", u"",
         u"\r\n<div class=\"ubb\"><textarea name=\"body\" ></textarea>" + kResize + u"</div>"},
        {u"sp_keyes", u"red,blue", u"", u"ignored",
         u"\r\n<input type=\"text\" name=\"sp_keyes\" value=\"red,blue\" size=\"40\">"},
        {u"sp_thing", u"x", u"n", u"v", u""},
        {u"", u"x", u"n", u"v", u""},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(cms.form_element(c.type, c.att, c.name, c.value), c.expected) << host::ToUtf8(c.type);
    }
    EXPECT_EQ(cms.form_resize(u"body"), kResize);
  });
}

TEST_F(FormElementsTest, MemberPowerBlock) {
  OnPage([](CMS_Main& cms) {
    const auto block = [](const Text& selected, const Text& checked) {
      Text powers;
      for (const char16_t* p : {u"post", u"reply", u"comment", u"download", u"upload", u"vip", u"manage"}) {
        powers += u"\r\n<option value=\"" + Text(p) + u"\"" + (selected == p ? u" selected" : u"") + u">";
        powers += Text(p) == u"vip" ? u"Read VIP content" : u"*";
        powers += u"</option>";
      }
      Text boxes;
      const char16_t* groups[][2] = {{u"1", u"Administrators"}, {u"2", u"Members"}, {u"3", u"VIP Members"}, {u"0", u"Guests"}};
      for (const auto& g : groups) {
        const bool on = checked.find(g[0]) != Text::npos;
        boxes += u"<input type=checkbox name=sp_power value=\"" + Text(g[0]) + u"\"" + (on ? u" checked" : u"") + u">" +
                 g[1] + u" ";
      }
      return u"\r\n<select name=\"sp_powers\"><option value=\"\">-</option>" + powers + u"</select> " + boxes;
    };
    // Labels other than vip's are not compared: they are masked below.
    const auto masked = [](Text html) {
      for (const char16_t* label : {u"Post articles and topics", u"Reply to topics", u"Write comments",
                                    u"Download files", u"Upload files", u"Manage the site"}) {
        html = host::Replace(html, label, u"*");
      }
      return html;
    };
    EXPECT_EQ(masked(cms.form_element(u"sp_power", u"vip")), block(u"vip", u""));
    EXPECT_EQ(masked(cms.form_element(u"sp_power", u"1.3")), block(u"", u"13"));
    EXPECT_EQ(masked(cms.form_element(u"sp_power", u"2")), block(u"", u"2"));
    EXPECT_EQ(masked(cms.form_element(u"sp_power", u"")), block(u"", u""));
  });
}

TEST_F(FormElementsTest, OptionBuilders) {
  OnPage([](CMS_Main& cms) {
    const Text two = u"\r\n<option value=\"1\">One</option>\r\n<option value=\"2\" selected>Two</option>";
    const struct {
      const char16_t *type, *att, *value;
      Text expected;
    } cases[] = {
        {u"select", u"1:One|2:Two", u"2", two},
        {u"select.sort", u"1:One||2:Two", u"2", u"<select name=sort class=sel size=1>" + two + u"</select>"},
        {u"SELECT.sort", u"", u"", u"<select name=sort class=sel size=1></select>"},
        {u"select", u"", u"", u""},
        {u"select", u"a:b:c|\"q\":<l>", u"a",
         u"\r\n<option value=\"a\" selected>b</option>\r\n<option value=\"&quot;q&quot;\"><l></option>"},
        {u"radio", u"a|b", u"b", u""},
        {u"radio.kind", u"a|b", u"b",
         u"<input type=radio name=kind value=\"a\">a <input type=radio name=kind value=\"b\" checked>b "},
        {u"radio.kind", u"", u"", u""},
        {u"checkbox", u"x:X", u"x", u""},
        {u"checkbox.tags", u"x:X|y:Y|z:Z", u"y, X ,w",
         u"<input type=checkbox name=tags value=\"x\" checked>X <input type=checkbox name=tags value=\"y\" checked>Y "
         u"<input type=checkbox name=tags value=\"z\">Z "},
        {u"list.x", u"a|b", u"", u""},
        // option files and category lists
        {u"select.kind", u"OPTION.contact_kind", u"fault",
         u"<select name=kind class=sel size=1>\r\n<option value=\"question\">A question</option>"
         u"\r\n<option value=\"fault\" selected>A fault on the site</option>"
         u"\r\n<option value=\"Something else\">Something else</option></select>"},
        {u"radio.sex", u"[data.sex]", u"2",
         u"<input type=radio name=sex value=\"1\">Male <input type=radio name=sex value=\"2\" checked>Female "
         u"<input type=radio name=sex value=\"\">Unknown "},
        {u"select", u"[CLASS.shop]|0:None|[class.article]", u"15",
         u"\r\n<option value=\"14\">Books</option>\r\n<option value=\"15\" selected>Music</option>"
         u"\r\n<option value=\"0\">None</option>\r\n<option value=\"1\">Site news</option>"
         u"\r\n<option value=\"2\">-Announcements</option>\r\n<option value=\"3\">-Releases</option>"
         u"\r\n<option value=\"4\">Technique</option>\r\n<option value=\"5\">-Web design</option>"
         u"\r\n<option value=\"6\">--Style sheets</option>"},
        {u"radio.c", u"[class.nothing]", u"", u""},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(cms.form_option(c.type, c.att, c.value), c.expected) << host::ToUtf8(c.type) << " "
                                                                      << host::ToUtf8(c.att);
    }
  });
}

TEST_F(FormElementsTest, ThroughFlagExpressions) {
  OnPage([](CMS_Main& cms) {
    EXPECT_EQ(cms.flag_dispose(u"{$=form_option(\"radio.k\",\"a|b\",\"a\")$}"),
              u"<input type=radio name=k value=\"a\" checked>a <input type=radio name=k value=\"b\">b ");
    EXPECT_EQ(cms.flag_dispose(u"{$=form_option(\"select\",\"a\")$}"), u"\r\n<option value=\"a\">a</option>");
    EXPECT_EQ(cms.flag_dispose(u"{$=form_option(\"select\",\"a\",\"a\",\"x\",\"y\")$}"),
              u"\r\n<option value=\"a\">a</option>");
    EXPECT_EQ(cms.flag_dispose(u"{$=form_option(\"select\")$}"),
              u"form_option(\"select\")[Flag Dispose Err: Subscript out of range]");
    EXPECT_EQ(cms.flag_dispose(u"{$=form_element(\"sp_keyes\",\"k\")$}"),
              u"\r\n<input type=\"text\" name=\"sp_keyes\" value=\"k\" size=\"40\">");
    EXPECT_EQ(cms.flag_dispose(u"{$=form_element(\"sp_keyes\")$}"),
              u"form_element(\"sp_keyes\")[Flag Dispose Err: Subscript out of range]");
    // four arguments are not offered
    EXPECT_EQ(cms.flag_dispose(u"{$=form_element(\"sp_keyes\",\"k\",\"n\",\"v\")$}"),
              u"form_element(\"sp_keyes\",\"k\",\"n\",\"v\")");
  });
}

}  // namespace
}  // namespace zelkor
