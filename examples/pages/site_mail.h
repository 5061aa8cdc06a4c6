// Mail to the site itself through its "[SMTP]" settings (server, user,
// pass): the contact page hands over what a visitor wrote.
//
//   if (examples::MailSiteEnabled(*cms)) {
//     bool sent = examples::MailSite(ctx, *cms, u"Contact: " + subject, text);
//   }
//
// The mail goes from and to the site's own address (setting "03"), under the
// site's name; nothing the visitor typed picks a sender or a recipient.
#pragma once

#include "engine/cms_main.h"
#include "host/web_objects.h"

namespace zelkor::examples {

// True when "[SMTP] server" is set.
bool MailSiteEnabled(CMS_Main& cms);

// Sends topic and body (plain text) to the site's own address; true once
// the mail server took it. False when "[SMTP]" is not set, the site address
// is no single address, or the send failed.
bool MailSite(host::ScriptingContext& ctx, CMS_Main& cms, const Text& topic, const Text& body);

}  // namespace zelkor::examples
