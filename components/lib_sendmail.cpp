/*
 * Checks the mail's settings, then drives the mail component through a fixed series of guarded
 * steps. The server object kept at page start creates the component, so a send outside a page ends
 * as a failure. A failing step raises one shared flag while the later steps still run, and the
 * negated flag becomes the result.
 */
#include "components/lib_sendmail.h"

#include <functional>

#include "host/errors.h"
#include "host/mail_message.h"

namespace zelkor {

using namespace host;

namespace {

// The explicit length 3 makes NUL part of the searched set; a plain literal would end before it.
bool HasBreak(const Text& t) { return t.find_first_of(Text(u"\r\n\0", 3)) != Text::npos; }

}  // namespace

void LIB_Sendmail::OnStartPage(ScriptingContext& context) {
  server_ = context.Server();
  init();
}

void LIB_Sendmail::OnEndPage() { server_.reset(); }

void LIB_Sendmail::init() {
  cfg_module = u"jmail";
  cfg_charset = u"gb2312";
  cfg_silent = 1;
  cfg_priority = 1;
  chk_ = false;
}

void LIB_Sendmail::finish() {}

void LIB_Sendmail::Send() {
  for (const Text* t : {&topic, &email, &body, &cfg_email, &cfg_name, &cfg_server, &cfg_user, &cfg_pass}) {
    // Leaves before chk_ is touched, so the result of an earlier send stays readable.
    if (t->empty()) return;
  }
  if (LCase(cfg_module) != u"jmail") return;
  // Header texts with a line break would write headers of their own.
  if (HasBreak(cfg_email) || HasBreak(cfg_name) || HasBreak(topic) || HasBreak(email) || HasBreak(cfg_charset) ||
      !IsSingleMailAddress(email)) {
    chk_ = false;
    return;
  }
  bool failed = false;
  send_jmail(failed);
  chk_ = !failed;
}

void LIB_Sendmail::send_jmail(bool& failed) {
  std::shared_ptr<MailMessage> mail;
  // Each step runs even when an earlier one failed; a failure is noted.
  auto step = [&](const std::function<void(MailMessage&)>& op) {
    try {
      // When creation failed, every step lands here and fails the same way, so no step needs its
      // own null test.
      if (!mail) throw ScriptError(kObjectRequired);
      op(*mail);
    } catch (const ScriptError&) {
      failed = true;
    } catch (const std::exception&) {
      failed = true;
    }
  };
  try {
    if (!server_) throw ScriptError(kObjectRequired);
    mail = std::dynamic_pointer_cast<MailMessage>(server_->CreateObject(u"Jmail.Message"));
    if (!mail) throw ScriptError(kCannotCreateObject);
  } catch (const ScriptError&) {
    failed = true;
  }
  step([&](MailMessage& m) { m.silent(cfg_silent == 1); });
  step([&](MailMessage& m) { m.CharSet(cfg_charset); });
  step([&](MailMessage& m) { m.Priority(cfg_priority); });
  step([&](MailMessage& m) { m.From(cfg_email); });
  step([&](MailMessage& m) { m.FromName(cfg_name); });
  step([&](MailMessage& m) { m.Subject(topic); });
  step([&](MailMessage& m) { m.AddRecipient(email); });
  step([&](MailMessage& m) {
    if (ishtml) {
      m.HTMLBody(body);
    } else {
      m.Body(body);
    }
  });
  step([&](MailMessage& m) { m.MailServerUserName(cfg_user); });
  step([&](MailMessage& m) { m.MailServerPassword(cfg_pass); });
  step([&](MailMessage& m) { m.Send(cfg_server); });
  // Clear is a counted step too: if it fails after a successful Send, chk still ends false.
  step([&](MailMessage& m) { m.Clear(); });
  mail.reset();
}

}  // namespace zelkor
