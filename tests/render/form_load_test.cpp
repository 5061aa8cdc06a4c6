// The form definition renderer on a fixture definition and fixture row
// templates: the setters, the editor variables, and form_load byte for
// byte (actions, defaults, widths, re-posts, record sources, failures).
#include <gtest/gtest.h>

#include <string>

#include "host/database.h"
#include "render/form_fixture.h"
#include "support/lib_tree.h"

namespace zelkor {
namespace {

using host::CStr;
using host::ScriptingContext;

constexpr char kDefinition[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xcml version=\"1.0\" model=\"form\">\n"
    "<configure><form name=\"frm_t\" method=\"get\"><script>onsubmit=\"go()\"</script>"
    "<script_submit>s1</script_submit><script_reset>r1</script_reset><script_head>H</script_head>"
    "<script_end>E</script_end></form></configure>\n"
    "<input><type>hidden</type><name>fid</name><value>{$fid}</value></input>\n"
    "<input><type>select$$$size=3</type><name>kind</name><att>1:One|2:Two</att><value>1</value>"
    "<caption_title>Kind</caption_title></input>\n"
    "<input><type>text</type><name>topic</name><caption_title>Topic</caption_title><remark>Short</remark></input>\n"
    "<input><ae>edit</ae><type>txt</type><name>hits</name><caption_title>Hits</caption_title></input>\n"
    "<input><ae>save</ae><type>code</type><name>saved</name><value>S</value><caption_title>Saved</caption_title>"
    "</input>\n"
    "<input><type>put</type><name>username</name><value>guest</value><caption_title>By</caption_title></input>\n"
    "<input><type>text</type><name>upload</name><value>u</value><caption_title>Up</caption_title></input>\n"
    "<input><type>txt</type><name>fixed</name><value>v</value><values>w</values><caption_title>Fixed</caption_title>"
    "</input>\n"
    "</xcml>\n";

class FormLoadTest : public test::FormTest {
 protected:
  FormLoadTest() { dir_.Put("common/data/form/sys_t.xcml", kDefinition); }

  // The form of body's form_load on a loaded page (the definition
  // form/sys_t, button name "Go"), after the comment line.
  Text Form(const std::function<void(CMS_Main&)>& body, const std::string& url = "/t.asp") {
    const Text out = Written(
        [&](CMS_Main& cms) {
          cms.form_file(u"sys_t");
          cms.form_tit(u"Go");
          cms.form_set(u"fid", u"7");
          body(cms);
        },
        url);
    return out;
  }
};

// The start of the fixture's form up to the type-name comment.
Text Head(const Text& action, const Text& straction, const Text& target, const Text& type_name = u"String",
          const Text& chk = u"yes", const Text& put = u"yes", const Text& upid = u"", const Text& data = u"") {
  return u"\r\n<!-- " + action + u"," + straction + u": /common/data/form/sys_t.xcml -->\r\nH\r\n<form name=frm_t action=\"" +
         target + u"\" method=get onsubmit=\"go()\">\r\n<input type=hidden name=_action value=\"" + action +
         u"\">\r\n<input type=hidden name=_chk value=\"" + chk + u"\">\r\n<input type=hidden name=_put value=\"" + put +
         u"\">\r\n<input type=hidden name=_upid value=\"" + upid + u"\">\r\n<input type=hidden name=_data value=\"" +
         data + u"\"><!-- RS TypeName: " + type_name + u" -->";
}

Text Select(const Text& value, bool widths) {
  const Text w1 = widths ? u" width=\"15%\"" : u"", w2 = widths ? u" width=\"85%\"" : u"";
  return u"\r\n[|" + w1 + u"|" + w2 + u"|Kind||<select name=kind class=sel size=3 >\r\n<option value=\"1\"" +
         (value == u"1" ? u" selected" : u"") + u">One</option>\r\n<option value=\"2\"" +
         (value == u"2" ? u" selected" : u"") + u">Two</option></select>||News: ]";
}

Text Text_(const Text& caption, const Text& name, const Text& value, const Text& remark, bool widths) {
  const Text w1 = widths ? u" width=\"15%\"" : u"", w2 = widths ? u" width=\"85%\"" : u"";
  return u"\r\n[|" + w1 + u"|" + w2 + u"|" + caption + u"||<input type=text class=txt name=" + name + u" value=\"" +
         value + u"\"  >|" + remark + u"|News: ]";
}

Text Plain(const Text& caption, const Text& control) { return u"\r\n[|||" + caption + u"||" + control + u"||News: ]"; }

const Text kEnd = u"\r\nB(Go|s1|r1)\r\nE";

TEST_F(FormLoadTest, Setters) {
  const struct {
    const char16_t *nsort, *name, *expected;
  } files[] = {
      {u"article", u"article", u"form/chn_article"}, {u"article", u"Sys_article", u"form/Sys_article"},
      {u"article", u"", u"form/chn_"},               {u"article", u"CHN_x", u"form/CHN_x"},
  };
  for (const auto& f : files) {
    Written([&](CMS_Main& cms) {
      cms.web_nsort(f.nsort);
      cms.form_file(f.name);
      EXPECT_EQ(CStr(cms.web(16)), f.expected) << host::ToUtf8(f.name);
    });
  }
  // Keys, the first of two equal keys, the 200 cap: the values reach the
  // definition text.
  dir_.Put("common/data/form/sys_vars.xcml",
           "<xcml><input><type>source</type><name>s</name><value>{$editor_url}/{$k}/{$dup}/{$n199}/{$n200}"
           "</value></input></xcml>");
  const Text out = Written([](CMS_Main& cms) {
    cms.form_file(u"sys_vars");
    cms.form_set(u"editor", u"url", u"x");
    cms.form_set(u"k", u"v");
    cms.form_set(u"dup", u"first");
    cms.form_set(u"dup", u"second");
    for (int i = 4; i <= 200; ++i) cms.form_set(u"n" + host::NumText(i), u"#" + host::NumText(i));
    cms.form_load(u"add");
  });
  EXPECT_NE(out.find(u"x/v/first/#199/{$n200}"), Text::npos) << host::ToUtf8(out);
}

TEST_F(FormLoadTest, SystemPrefixOnAChannelOfType1) {
  std::string channels = dir_.Get("common/data/channel/channel.xcml");
  ASSERT_NE(channels.find("<type>2</type>"), std::string::npos);
  channels.replace(channels.find("<type>2</type>"), 14, "<type>1</type>");
  dir_.Put("common/data/channel/channel.xcml", channels);
  Written([&](CMS_Main& cms) {
    cms.web_nsort(u"article");
    ASSERT_EQ(cms.channel_item(u"type"), u"1");
    cms.form_file(u"article");
    EXPECT_EQ(CStr(cms.web(16)), u"form/sys_article");
    cms.form_tit(u"Add");
    EXPECT_EQ(CStr(cms.web(17)), u"Add");
  });
}

TEST_F(FormLoadTest, EditorVariables) {
  dir_.Put("common/data/form/sys_cod.xcml",
           "<xcml><input><type>source</type><name>s</name><value><![CDATA[[{$editor_url}|{$editor_ae_html}|"
           "{$editor_ae_ubb}|{$editor_cod}]]]></value></input></xcml>");
  const struct {
    const char* url;
    const char16_t* action;
    uint8_t strcod;
    const char16_t* expected;
  } cases[] = {
      {"/t.asp?id=1&cod=ubb", u"add", 0, u"[/t.asp?id=1&cod=|edit||1]"},
      {"/t.asp?id=1&cod=", u"add", 0, u"[/t.asp?id=1&cod=||edit|2]"},
      {"/t.asp?id=1&COD=HTML", u"edit", 1, u"[/t.asp?id=1&cod=||add|2]"},
      {"/t.asp?id=1", u"add", 1, u"[/t.asp?id=1&cod=|edit||1]"},
      {"/t.asp?id=1&", u"Add", 0, u"[/t.asp?id=1&cod=||add|2]"},
      {"/t.asp", u"add", 0, u"[/t.asp&cod=||edit|2]"},
      // A query that could start a flag expression or end the value is
      // percent-coded before it reaches the definition.
      {"/t.asp?q={$=web_name$}&a=%22%27]]%3E", u"add", 0,
       u"[/t.asp?q=%7B$=web_name$%7D&a=%22%27]]%3E&cod=||edit|2]"},
  };
  for (const auto& c : cases) {
    const Text out = Written(
        [&](CMS_Main& cms) {
          cms.form_file(u"sys_cod");
          cms.form_load_cod(c.action, c.strcod);
          cms.form_load(u"add");
        },
        c.url);
    EXPECT_NE(out.find(c.expected), Text::npos) << c.url << "\n" << host::ToUtf8(out);
  }
}

TEST_F(FormLoadTest, FreshForms) {
  const Text hidden = u"\r\n<input type=hidden name=fid value=\"7\">";
  const Text rows_common = Plain(u"By", u"\r\nP()guest") + Text_(u"Up", u"upload", u"u", u"", false) +
                           Plain(u"Fixed", u"\r\nT()v");
  // "add": no edit or save rows; the widths go to the first listed type
  // without options (the select has options, so the text row).
  EXPECT_EQ(Form([](CMS_Main& cms) { cms.form_load(u"add"); }),
            Head(u"add", u"add", u"/t.asp") + hidden + Select(u"1", false) +
                Text_(u"Topic", u"topic", u"", u"&nbsp;Short", true) + rows_common + kEnd);
  // "save" is written as "add" but shows the save rows; «Edit» hides the
  // edit rows; the given address is the action.
  EXPECT_EQ(Form([](CMS_Main& cms) { cms.form_load(u"save", u"/go.asp"); }),
            Head(u"add", u"save", u"/go.asp") + hidden + Select(u"1", false) +
                Text_(u"Topic", u"topic", u"", u"&nbsp;Short", true) + Plain(u"Saved", u"\r\nC()S") + rows_common +
                kEnd);
  EXPECT_EQ(Form([](CMS_Main& cms) { cms.form_load(u"Edit"); }),
            Head(u"add", u"Edit", u"/t.asp") + hidden + Select(u"1", false) +
                Text_(u"Topic", u"topic", u"", u"&nbsp;Short", true) + rows_common + kEnd);
  // The request address as the default action is percent-coded where it
  // could end the attribute.
  const Text out = Form([](CMS_Main& cms) { cms.form_load(u"add"); }, "/t.asp?a=%22%3E%3Cx");
  EXPECT_NE(out.find(u"action=\"/t.asp?a=%22%3E%3Cx\""), Text::npos) << host::ToUtf8(out);
}

TEST_F(FormLoadTest, RecordSources) {
  // A name/value list: values by name, "values" over the source, "upload"
  // never from the source, a missing name empty.
  Text out = Form([](CMS_Main& cms) {
    auto tree = std::make_shared<LIB_Tree>();
    tree->init();
    tree->add(u"kind", u"2");
    tree->add(u"topic", u"Say \"hi\"");
    tree->add(u"hits", u"9");
    tree->add(u"upload", u"no");
    tree->add(u"fixed", u"no");
    cms.form_load(u"edit", u"", Variant(std::shared_ptr<host::Object>(tree)));
  });
  EXPECT_EQ(out, Head(u"edit", u"edit", u"/t.asp", u"LIB_Tree") + u"\r\n<input type=hidden name=fid value=\"\">" +
                     Select(u"2", false) + Text_(u"Topic", u"topic", u"Say &quot;hi&quot;", u"&nbsp;Short", true) +
                     Plain(u"Hits", u"\r\nT()9") + Plain(u"By", u"\r\nP()") + Text_(u"Up", u"upload", u"u", u"", false) +
                     Plain(u"Fixed", u"\r\nT()w") + kEnd);

  // A record set: a Null field shows empty, a field it lacks the failure
  // in parentheses; the form goes on.
  Sql(u"update db_bbs_topic set t_remark = null where t_id = (select min(t_id) from db_bbs_topic)");
  out = Form([this](CMS_Main& cms) {
    auto conn = OpenDatabase();
    auto set = conn->Execute(
        u"select t_id as kind, t_remark as topic, t_username as username from db_bbs_topic order by t_id");
    cms.form_load(u"add", u"", Variant(std::shared_ptr<host::Object>(set)));
    conn->Close();
  });
  EXPECT_NE(out.find(u"<!-- RS TypeName: Recordset -->"), Text::npos);
  EXPECT_NE(out.find(u"name=topic value=\"\""), Text::npos) << host::ToUtf8(out);
  EXPECT_NE(out.find(u"name=fid value=\"(Item cannot be found"), Text::npos) << host::ToUtf8(out);
  EXPECT_NE(out.find(u"T()w"), Text::npos);
  EXPECT_TRUE(out.ends_with(kEnd));
}

TEST_F(FormLoadTest, RepostShowsThePostedValues) {
  // A genuine post of the rendered form: rows show what was posted, put
  // and upload rows keep the source's or the definition's values; the
  // control fields come back with a double quote coded.
  site_.AddPage(u"/re.asp", [](ScriptingContext& ctx) {
    auto cms = std::make_shared<CMS_Main>();
    cms->OnStartPage(ctx);
    cms->Zelkor_CMS_Loader();
    cms->web_set(2, u"News: ");
    cms->form_file(u"sys_t");
    cms->form_tit(u"Go");
    cms->form_set(u"fid", u"7");
    auto tree = std::make_shared<LIB_Tree>();
    tree->init();
    tree->add(u"topic", u"old");
    tree->add(u"username", u"owner");
    ctx.Response()->Clear();
    cms->form_load(u"add", u"", Variant(std::shared_ptr<host::Object>(tree)));
    cms->OnEndPage();
  });
  host::Visitor v(site_);
  const Text out =
      v.Post("/re.asp", "_chk=yes&_put=yes&_upid=3&_data=a%22b&fid=x&kind=2&topic=new+%22t%22&username=me&upload=z",
             {{"Referer", "http://localhost/re.asp"}})
          .BodyText();
  EXPECT_EQ(out, Head(u"add", u"add", u"/re.asp", u"LIB_Tree", u"yes", u"yes", u"3", u"a&quot;b") +
                     u"\r\n<input type=hidden name=fid value=\"x\">" + Select(u"2", false) +
                     Text_(u"Topic", u"topic", u"new &quot;t&quot;", u"&nbsp;Short", true) +
                     Plain(u"By", u"\r\nP()owner") + Text_(u"Up", u"upload", u"z", u"", false) +
                     Plain(u"Fixed", u"\r\nT()")  + kEnd);
}

TEST_F(FormLoadTest, PostedValuesStayData) {
  // A re-shown form: the posted value of a row whose remark holds a picker
  // comes back as text, never evaluated.
  dir_.Put("common/data/form/sys_p.xcml",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xcml version=\"1.0\" model=\"form\">\n"
           "<configure><form name=\"frm_p\"></form></configure>\n"
           "<input><type>text</type><name>tim</name><caption_title>Time</caption_title>"
           "<remark>{$select_time}</remark></input>\n"
           "<input><type>source</type><name>src</name></input>\n"
           "<input><type>code</type><name>cd</name><value><![CDATA[<i>own</i>]]></value></input>\n"
           "<input><type>source</type><value><![CDATA[<hr>]]></value></input>\n</xcml>\n");
  site_.AddPage(u"/p.asp", [](ScriptingContext& ctx) {
    auto cms = std::make_shared<CMS_Main>();
    cms->OnStartPage(ctx);
    cms->Zelkor_CMS_Loader();
    cms->form_file(u"sys_p");
    ctx.Response()->Clear();
    cms->form_load(u"add");
    cms->OnEndPage();
  });
  const Text out = host::Visitor(site_)
                       .Post("/p.asp", "_chk=yes&_put=yes&tim=%7B%24%3Dweb_name%24%7D%22%3E&src=%3Cb%3E&cd=%3Cs%3E",
                             {{"Referer", "http://localhost/p.asp"}})
                       .BodyText();
  EXPECT_NE(out.find(u"data-value=\"{$=web_name$}&quot;&gt;\""), Text::npos) << host::ToUtf8(out);
  EXPECT_EQ(out.find(u"Zelkor Example Site"), Text::npos) << host::ToUtf8(out);
  // Source and code rows write their value as HTML: a posted one is shown
  // as text, the definition's own stays HTML.
  EXPECT_NE(out.find(u"|]&lt;b&gt;"), Text::npos) << host::ToUtf8(out);
  EXPECT_NE(out.find(u"C()&lt;s&gt;"), Text::npos) << host::ToUtf8(out);
  EXPECT_NE(out.find(u"||]<hr>"), Text::npos) << host::ToUtf8(out);
  // The page's action word is coded in the comment that names the
  // definition.
  const Text form = Form([](CMS_Main& cms) { cms.form_load(u"--><b>"); });
  EXPECT_TRUE(form.starts_with(u"\r\n<!-- add,--&gt;&lt;b&gt;: /common/data/form/sys_t.xcml -->")) << host::ToUtf8(form);
}

TEST_F(FormLoadTest, BadDefinitions) {
  const std::string start = "<?xml version=\"1.0\"?><xcml>";
  const struct {
    const char* file;  // "" for no file
    const char16_t* form;
    Text expected;
  } cases[] = {
      {nullptr, u"sys_none", u"\r\n<!-- add,add: /common/data/form/sys_none.xcml -->"},
      {"", u"sys_bad", u"\r\n<!-- add,add: /common/data/form/sys_bad.xcml -->"},
      {"<xcml><input>", u"sys_bad", u"\r\n<!-- add,add: /common/data/form/sys_bad.xcml -->\r\n<!-- XML Error: 3-->"},
      // A variable that breaks the XML: the error comment.
      {"<xcml><input><value>{$fid}</value></input></xcml>", u"sys_bad",
       u"\r\n<!-- add,add: /common/data/form/sys_bad.xcml -->\r\n<!-- XML Error: 3-->"},
      // No configure: the defaults; a row with a missing template writes
      // the template's flags empty; an unknown type its remark.
      {"<xcml><input><type>zzz</type><remark>R</remark><td>gone</td></input></xcml>", u"sys_bad",
       u"\r\n<!-- add,add: /common/data/form/sys_bad.xcml -->\r\n\r\n<form name=frm_input action=\"/t.asp\" "
       u"method=post >\r\n<input type=hidden name=_action value=\"add\">\r\n<input type=hidden name=_chk "
       u"value=\"yes\">\r\n<input type=hidden name=_put value=\"yes\">\r\n<input type=hidden name=_upid value=\"\">"
       u"\r\n<input type=hidden name=_data value=\"\"><!-- RS TypeName: String -->\r\nB(Go||)"},
  };
  for (const auto& c : cases) {
    if (c.file) dir_.Put("common/data/form/sys_bad.xcml", c.file);
    const Text out = Written([&](CMS_Main& cms) {
      cms.form_file(c.form);
      cms.form_tit(u"Go");
      cms.form_set(u"fid", u"<]]>&");
      cms.form_load(u"add");
    });
    EXPECT_EQ(out, c.expected) << (c.file ? c.file : "(none)");
  }
  // No form selected: an empty path, no form.
  EXPECT_EQ(Written([](CMS_Main& cms) { cms.form_load(u"add"); }), u"\r\n<!-- add,add:  -->");
}

}  // namespace
}  // namespace zelkor
