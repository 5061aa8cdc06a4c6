// The contact page: a form armed by the form guard; its post is checked
// (form_chk), the visitor's mistakes are shown in the error block, a message
// within the posting interval or past the address's bound on posts is
// refused there too (examples/pages/posting.h), and a good message is
// stored as site mail to the member "admin" and answered by page_msg, which
// disarms the guard so that the same post is not stored twice. When the
// site has a mail server ("[SMTP]"), the message is also mailed to the
// site's own address.
#include "components/lib_error.h"
#include "engine/cms_main.h"
#include "engine/library.h"
#include "examples/pages/frame.h"
#include "engine/member_slots.h"
#include "examples/pages/posting.h"
#include "examples/pages/site_mail.h"

namespace zelkor::examples {

namespace {

constexpr char16_t kKinds[] = u"contact_kind";  // option file data/option/contact_kind.xcml
constexpr int32_t kNameColumns = 40;
constexpr int32_t kRemarkColumns = 2000;

// The label of value in an option_list; "" when the list lacks it.
Text KindLabel(const Text& list, const Text& value) {
  for (const Text& part : host::Split(list, u"|")) {
    const std::vector<Text> pieces = host::Split(part, u":");
    if (!pieces.empty() && pieces[0] == value) return pieces.size() > 1 ? pieces[1] : pieces[0];
  }
  return Text();
}

// The form, armed, with the visitor's values (coded) when it is shown again.
void WriteForm(CMS_Main& cms, host::Response& out, const Text& name, const Text& kind, const Text& remark) {
  cms.form_first();
  cms.page_table(u"100%");
  cms.page_td(cms.web_tit());
  out.Write(u"\r\n<tr><td><form name=frm_contact action=\"/contact.asp\" method=post>"
            u"\r\n<input type=hidden name=_chk value=\"yes\"><input type=hidden name=_put value=\"yes\">"
            u"\r\n<p>Your name: <input type=text name=name size=30 value=\"" + FieldValue(cms, name) +
            u"\"></p>\r\n<p>About: " + cms.form_option(u"select.kind", u"option." + Text(kKinds), kind) +
            u"</p>\r\n<p>Message:" + cms.form_element(u"textarea", u"rows=6 cols=50", u"remark", remark) +
            u"</p>\r\n<p><input type=submit class=btn value=\"Send\"></p></form></td></tr>");
  cms.page_table(u"0");
}

}  // namespace

void ContactPage(host::ScriptingContext& ctx) {
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Load();
  cms->web_tit(cms->lang(u"common", u"contact"));
  cms->Zelkor_CMS_Load_Online();
  host::Response& out = *ctx.Response();

  FrameHead(*cms, out);
  cms->page_bar(cms->web_name(), u"/index.asp");
  cms->page_bar(u"tit", u"/contact.asp");
  cms->page_bar();

  const bool posted = host::LCase(ctx.Request()->ServerVariables(u"REQUEST_METHOD")) == u"post";
  if (!posted) {
    WriteForm(*cms, out, Text(), Text(), Text());
  } else if (!host::CBool(cms->form_chk())) {
    out.Write(u"\r\n<p class=refused>This message was sent already, or the form did not come from this site. "
              u"<a href=\"/contact.asp\">Open the form again</a>.</p>");
  } else {
    const Text name = cms->code_form(u"name");
    const Text kind = cms->code_form(u"kind");
    const Text remark = cms->code_remark(u"remark", 0, kRemarkColumns, 1, Text());
    const Text label = KindLabel(cms->data_option_att(kKinds), kind);

    // Texts of the error block are written as given: visitor values coded.
    auto errors = CreatePageObject<LIB_Error>(ctx, u"Zelkor_CMS_3.LIB_Error");
    errors->tit(u"Please check your message");
    if (name.empty()) errors->add(u"Your name is missing.");
    if (cms->code_len(name) > kNameColumns) {
      errors->add(u"The name \"" + cms->code_html(Variant(name), 1, kNameColumns) + u"\" is too long.");
    }
    if (label.empty()) errors->add(u"The subject \"" + cms->code_html(Variant(kind)) + u"\" is not offered.");
    if (remark.empty()) errors->add(u"The message is empty.");
    if (!errors->chk()) {
      const Text refused = PostingRefusal(ctx, *cms);
      if (!refused.empty()) errors->add(refused);
    }

    if (!errors->chk()) {
      // A member sends under the member's name, a guest under the site's
      // guest name; the name the visitor typed goes into the text.
      const Text sender = cms->isuser() ? cms->user(member_slot::kName) : cms->common(u"19");
      const int32_t sent = cms->user_mail_send(sender, u"admin", u"Contact: " + label,
                                               u"From: " + name + u"\r\n" + remark, Text());
      if (sent == 1) {
        if (MailSiteEnabled(*cms)) {
          MailSite(ctx, *cms, u"Contact: " + label, u"From: " + name + u"\r\n" + remark);
        }
        cms->page_msg(u"Thank you, your message was sent.", u"/index.asp", 0);
      } else {
        errors->add(u"The message could not be delivered now; please try again later.");
      }
    }
    if (errors->chk()) {
      errors->echo();
      WriteForm(*cms, out, name, kind, remark);
    }
  }
  FrameFoot(*cms, out);
}

}  // namespace zelkor::examples
