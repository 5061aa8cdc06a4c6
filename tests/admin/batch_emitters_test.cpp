// The batch form's emitters: their HTML shapes, the action list's parts and
// the issued record they keep in the session.
#include <gtest/gtest.h>

#include "admin/admin_fixture.h"

namespace zelkor::test {
namespace {

class BatchEmittersTest : public AdminTest {};

TEST_F(BatchEmittersTest, ActionListParts) {
  // A part without a colon takes its caption from the language text, or shows the key itself when
  // there is none. With a colon, the text after the first one is the caption, so a:b:c gives value
  // a and caption b:c. Empty parts give no option, and an empty list still writes the select and
  // the button.
  const struct {
    Text parts, options;
  } cases[] = {
      {u"lock|lock2|delete",
       u"<option value=\"lock\">Lock</option><option value=\"lock2\">Unlock</option>"
       u"<option value=\"delete\">Delete</option>"},
      {u"update:Refresh", u"<option value=\"update\">Refresh</option>"},
      {u"a:b:c", u"<option value=\"a\">b:c</option>"},
      {u"Lock", u"<option value=\"Lock\">Lock</option>"},  // capitals: no language text
      {u"istopz||", u"<option value=\"istopz\">Pin (level 2)</option>"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    const Text body = Page([&](CMS_Main& cms, host::ScriptingContext& ctx) { ctx.Response()->Write(cms.hde_ck(c.parts)); });
    EXPECT_EQ(body, u"<select name=sel_type class=sel size=1>" + c.options +
                        u"</select> <input type=submit class=btns value=\"Apply\" "
                        u"onclick=\"javascript:return select_click();\">")
        << host::ToUtf8(c.parts);
  }
}

TEST_F(BatchEmittersTest, CheckboxesAndHiddenFields) {
  const Text body = Page(
      [](CMS_Main& cms, host::ScriptingContext& ctx) {
        // Slot 6 supplies the hidden sel_id field when hde_selid gets no argument, hence the value
        // 42 in the expected text.
        cms.web_set(6, 42);
        cms.web_set(15, u"db_Article");
        host::Response& out = *ctx.Response();
        out.Write(cms.hde_sel(u"7") + u"|" + cms.hde_sel() + u"|" + cms.hde_selid(u"0") + u"|" + cms.hde_selid(u"9") +
                  u"|" + cms.hde_selid() + u"|");
        out.Write(host::CStr(cms.hde_field(u"id", u"a\"b'c")) + u"|");
        out.Write(host::CStr(cms.hde_sql(u"x", u"'q\"")) + u"|");
        // Text that is not a number raises type mismatch (13). It is caught here so that the page
        // goes on to read the issued record.
        try {
          cms.hde_selid(u"seven");
        } catch (const host::ScriptError& e) {
          out.Write(host::NumText(e.number()) + u"|");
        }
        // The first index is the row, the second picks name (0) or value (1). The session key is
        // in lower case although the table was set as db_Article, and the record keeps the field
        // value raw while the HTML carries it escaped.
        const Variant rec = cms.session_get(u"hde_issued_db_article");
        out.Write(host::CStr(rec(0, 0)) + u"=" + host::CStr(rec(0, 1)) + u";" + host::CStr(rec(1, 0)) + u"=" +
                  host::CStr(rec(1, 1)));
      },
      "/admin/t.asp?mod=article");
  EXPECT_EQ(body,
            u"<input type=checkbox name=sel_id value=\"7\">|<input type=checkbox name=sel_id value=\"\" disabled>|"
            u"<input type=checkbox name=sel_id value=\"0\" disabled>|<input type=checkbox name=sel_id value=\"9\">|"
            u"\r\n<input type=hidden name=sel_id value=\"42\">|"
            u"\r\n<input type=hidden name=_field_id value=\"a&quot;b&#39;c\">|"
            u"\r\n<input type=hidden name=_sql_x value=\"'q&quot;\">|13|"
            u"_data_name=db_Article;_field_id=a\"b'c");
}

TEST_F(BatchEmittersTest, FormStartCodesTheAddresses) {
  host::Visitor v(site_);
  // Zelkor_CMS_Manage_load redirects a visitor without a manager, so the sign-in has to come
  // first.
  SignIn(v, u"admin", 10, Popedom({}));
  const Text signed_in = Page(
      [](CMS_Main& cms, host::ScriptingContext& ctx) {
        cms.Zelkor_CMS_Manage_load();
        cms.web_set(15, u"db_article");
        ctx.Response()->Write(cms.hde_frm() + u"|" + cms.hde_frm(u"x.asp"));
      },
      "/admin/t.asp?mod=a%22b", &v);
  // The %22 of the request is decoded to a quote and then written as &quot;, which keeps it from
  // closing the action attribute.
  EXPECT_TRUE(Has(signed_in, u"\r\n<form name=frm_select action=\"?mod=a&quot;b&action=handle\" method=post>"))
      << host::ToUtf8(signed_in);
  EXPECT_TRUE(Has(signed_in, u"<input type=hidden name=old_url value=\"/admin/t.asp?mod=a"));
  // A given address becomes the action as it stands, without the query or action=handle.
  EXPECT_TRUE(Has(signed_in, u"|\r\n<form name=frm_select action=\"x.asp\" method=post>"));
}

}  // namespace
}  // namespace zelkor::test
