/*
 * Fills a mail object from the site's settings and sends it, stopping before the object is created
 * when no server is set.
 */
#include "examples/pages/site_mail.h"

#include "components/lib_sendmail.h"
#include "engine/library.h"

namespace zelkor::examples {

bool MailSiteEnabled(CMS_Main& cms) { return !cms.common(u"smtp.server").empty(); }

bool MailSite(host::ScriptingContext& ctx, CMS_Main& cms, const Text& topic, const Text& body) {
  if (!MailSiteEnabled(cms)) return false;
  auto mail = CreatePageObject<LIB_Sendmail>(ctx, u"Zelkor_CMS_3.LIB_Sendmail");
  mail->cfg_email = cms.web_email();
  mail->cfg_name = cms.web_name();
  mail->cfg_server = cms.common(u"smtp.server");
  mail->cfg_user = cms.common(u"smtp.user");
  mail->cfg_pass = cms.common(u"smtp.pass");
  mail->email = cms.web_email();
  mail->topic = topic;
  mail->body = body;
  mail->Send();
  // The outcome is read from the object after Send, whose call yields nothing used here.
  return mail->chk();
}

}  // namespace zelkor::examples
