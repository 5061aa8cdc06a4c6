// LIB_Sendmail: sends one mail through the mail component "Jmail.Message".
//
//   auto m = CreatePageObject<LIB_Sendmail>(ctx, u"Zelkor_CMS_3.LIB_Sendmail");
//   m->cfg_email = u"site@example.com";  m->cfg_name = u"Example";
//   m->cfg_server = u"smtp.example.com:587";
//   m->cfg_user = u"site";  m->cfg_pass = password;
//   m->email = u"you@example.com";  m->topic = u"Hello";  m->body = u"...";
//   m->Send();
//   m->chk();   // true once the server took the mail
//
// Send runs every step of the component even after one fails, and never
// raises: chk tells the outcome. A sender address, sender name, subject,
// recipient or character set holding CR, LF or NUL, or a recipient that is
// not one single address, sends nothing and sets chk false.
#pragma once

#include <cstdint>
#include <memory>

#include "host/text.h"
#include "host/web_objects.h"

namespace zelkor {

class LIB_Sendmail : public host::Object, public host::PageHooks {
 public:
  // ---- public variables ----
  Text cfg_email;               // sender address
  Text cfg_name;                // sender name
  Text cfg_module = u"jmail";   // only "jmail", in any letter case, sends
  Text cfg_charset = u"gb2312"; // character set of the mail
  uint8_t cfg_silent = 1;       // handed to the component's silent mode
  uint8_t cfg_priority = 1;     // handed to the component's priority
  Text cfg_server;              // mail server ("name" or "name:port")
  Text cfg_user;                // sign-in at the mail server
  Text cfg_pass;
  Text email;                   // recipient address
  Text topic;                   // subject
  Text body;                    // body
  bool ishtml = false;          // the body is HTML

  // Keeps the server object, then init.
  void OnStartPage(host::ScriptingContext& context) override;
  // Releases the server object.
  void OnEndPage() override;
  // cfg_module "jmail", cfg_charset "gb2312", cfg_silent 1, cfg_priority 1,
  // chk false; the other variables keep their values.
  void init();
  // Does nothing.
  void finish();

  // The result of the last send that ran.
  bool chk() const { return chk_; }
  // With every setting present and the module "jmail": hands the mail to
  // the component step by step; chk is true when no step failed. A missing
  // setting or another module returns at once and keeps chk.
  void Send();

 private:
  void send_jmail(bool& failed);

  std::shared_ptr<host::Server> server_;
  bool chk_ = false;
};

}  // namespace zelkor
