// The mail component "Jmail.Message": one message handed to an SMTP server
// over libcurl.
//
//   auto m = std::dynamic_pointer_cast<host::MailMessage>(server->CreateObject(u"Jmail.Message"));
//   m->CharSet(u"gb2312");
//   m->From(u"site@example.com");
//   m->FromName(u"Example");
//   m->Subject(u"Hello");
//   m->AddRecipient(u"you@example.com");
//   m->Body(u"text");
//   m->MailServerUserName(u"site");
//   m->MailServerPassword(u"...");
//   m->Send(u"smtp.example.com:587");   // raises when the server did not take it
//
// Every failing step raises ScriptError, whatever the silent setting says,
// so a caller learns failure from raised errors alone. Header texts (sender
// name, subject) travel as encoded words and the body as Base64, both in
// the named character set. The password is given only over TLS (STARTTLS,
// or smtps on port 465, certificate checked) unless the server is on the
// loopback interface; it goes to the named server alone and appears in no
// error text. The connect and total time-outs are the host's network
// settings (host/http_client.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/text.h"
#include "host/variant.h"

namespace zelkor::host {

// The error number of every failure of the mail component.
inline constexpr int32_t kMailError = 4101;

class MailMessage : public Object {
 public:
  // Kept for callers; it does not hide errors.
  void silent(bool value) { silent_ = value; }
  bool silent() const { return silent_; }
  // The character set of the header texts and the body. An unknown set is
  // refused by Send.
  void CharSet(TextView value);
  void Priority(uint8_t value) { priority_ = value; }
  // The sender's address: one address, without blanks, angle brackets,
  // list separators or control characters; anything else raises.
  void From(TextView value);
  // Sender name and subject: any text without CR, LF or NUL.
  void FromName(TextView value);
  void Subject(TextView value);
  // Adds one recipient address (the rule of From).
  void AddRecipient(TextView value);
  // The body as plain text or as HTML; the last one set wins.
  void Body(TextView value);
  void HTMLBody(TextView value);
  void MailServerUserName(TextView value) { user_ = Text(value); }
  void MailServerPassword(TextView value) { pass_ = Text(value); }

  // Sends the message through server ("name", "name:port", "[v6]:port";
  // port 25 when none is named, smtps on 465). Raises when the server,
  // the sender, a recipient or the character set is missing or refused, the
  // sign-in is refused or would go unprotected, or the connection fails.
  bool Send(TextView server);
  // Forgets the recipients, the texts and the sign-in.
  void Clear();

  // The message as it goes to the server (headers and Base64 body, CR LF
  // line ends). Raises for an unknown character set.
  std::string Mime() const;

 private:
  bool silent_ = false;
  Text charset_ = u"us-ascii";
  uint8_t priority_ = 3;
  Text from_;
  Text from_name_;
  Text subject_;
  std::vector<Text> recipients_;
  Text body_;
  bool html_ = false;
  Text user_;
  Text pass_;
};

// True for an address the component takes: one local part, "@", one
// domain, none of blank, "<", ">", ",", ";", CR, LF, NUL.
bool IsSingleMailAddress(TextView address);

// True when the server text names the loopback interface ("localhost",
// 127.x.x.x, ::1), with or without a port.
bool IsLoopbackServer(TextView server);

// Registers "Jmail.Message" with the host's object registry.
void RegisterMailComponent();

}  // namespace zelkor::host
