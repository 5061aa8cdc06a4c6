// LIB_Sendmail and the mail component, through a small SMTP server.
#include "components/lib_sendmail.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "components/smtp_sink.h"
#include "engine/library.h"
#include "host/codepage.h"
#include "host/http_client.h"
#include "host/mail_message.h"
#include "host/page_host.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

// Sends mails from LIB_Sendmail to a small SMTP server owned by the test, then compares what chk()
// reports with what the server received. The fixture has one page, whose handler creates the mail
// object and passes it to body_. Run stores a new body_ and requests the page, which fills the
// object with working settings, applies the change of the case, sends, and checks. The server is
// shared by the runs of one test, so its mails add up. The tests outside the fixture cover an
// object without a page and a password on an unencrypted connection.
class LibSendmail : public ::testing::Test {
 protected:
  LibSendmail() {
    RegisterLibraryClasses();
    // These options are reached through a free function, not through site_, so they stay set after
    // the fixture is gone.
    host::HttpClientOptions().connect_timeout_ms = 2000;
    host::HttpClientOptions().total_timeout_ms = 5000;
    // The handler looks at body_ when a request comes in, so one registered page serves each Run.
    // A request before the first Run would call an empty std::function, which throws.
    site_.AddPage(u"/m.asp", [this](host::ScriptingContext& ctx) {
      auto m = CreatePageObject<LIB_Sendmail>(ctx, u"Zelkor_CMS_3.LIB_Sendmail");
      body_(*m);
    });
  }

  // Runs body on a page's mail object that is filled for the sink.
  void Run(const std::function<void(LIB_Sendmail&)>& change, const std::function<void(LIB_Sendmail&)>& check) {
    // Shows that the page got as far as the lambda; otherwise a page that failed early would skip
    // its checks and the test would pass.
    bool ran = false;
    // The lambda holds references to locals and parameters of Run, so body_ is usable only until
    // Run returns.
    body_ = [&](LIB_Sendmail& m) {
      ran = true;
      m.cfg_email = u"site@example.com";
      m.cfg_name = u"\u7AD9\u70B9 Site";
      m.cfg_server = host::FromUtf8(sink_.server());
      m.cfg_user = u"site";
      m.cfg_pass = u"p4ss";
      m.email = u"you@example.com";
      m.topic = u"\u4F60\u597D hello";
      m.body = u"\u6B63\u6587 text";
      change(m);
      m.Send();
      check(m);
    };
    host::Visitor(site_).Get("/m.asp");
    EXPECT_TRUE(ran);
  }

  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  // Builds a MIME encoded word, charset and Base64 between =? and ?=. The whole text goes into one
  // word, its ASCII part included.
  static std::string Word(const std::u16string& t, const char* charset) {
    std::string bytes;
    host::ToCharset(t, charset, bytes);
    return "=?" + std::string(charset) + "?B?" + Base64(bytes) + "?=";
  }
  static std::string Base64(const std::string& bytes) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
      // Three bytes form a 24-bit number that is cut into four 6-bit indexes. The cast to uint8_t
      // keeps bytes above 0x7F from being sign-extended. A lone "a" (0x61) gives 0x610000, so
      // indexes 24 and 16, and with padding "YQ==".
      uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
      if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
      if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
      out += a[v >> 18];
      out += a[(v >> 12) & 63];
      out += i + 1 < bytes.size() ? a[(v >> 6) & 63] : '=';
      out += i + 2 < bytes.size() ? a[v & 63] : '=';
    }
    return out;
  }
  // The decoded body of a mail's data.
  static std::string BodyOf(const std::string& data) {
    // Expects a mail with one Base64 body after the first blank line; the 4 skips the two line
    // ends.
    const size_t blank = data.find("\r\n\r\n");
    return test::SmtpSink::Base64Decode(data.substr(blank + 4));
  }

  test::SmtpSink sink_;
  // Must stay declared before site_, whose initializer calls dir_.path(); members are built in
  // order of declaration and destroyed in reverse.
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
  std::function<void(LIB_Sendmail&)> body_;
};

TEST_F(LibSendmail, PlainMailInTheCharacterSet) {
  ASSERT_TRUE(sink_.ok());
  Run([](LIB_Sendmail&) {}, [](LIB_Sendmail& m) { EXPECT_TRUE(m.chk()); });
  ASSERT_EQ(sink_.mails().size(), 1u);
  const test::SmtpSink::Mail mail = sink_.mails()[0];
  // The sign-in data is an empty identity, the user and the password, with a NUL before each of
  // the last two: 1 + 4 + 1 + 4 = 10 bytes. Without the length the string would end at its first
  // NUL and be empty.
  EXPECT_EQ(mail.auth, std::string("\0site\0p4ss", 10));
  EXPECT_EQ(mail.from, "<site@example.com>");
  ASSERT_EQ(mail.to.size(), 1u);
  EXPECT_EQ(mail.to[0], "<you@example.com>");
  // No charset was set by this case, so gb2312 here is the default of the component.
  EXPECT_TRUE(Has(mail.data, "From: " + Word(u"\u7AD9\u70B9 Site", "gb2312") + " <site@example.com>\r\n")) << mail.data;
  EXPECT_TRUE(Has(mail.data, "To: <you@example.com>\r\n"));
  EXPECT_TRUE(Has(mail.data, "Subject: " + Word(u"\u4F60\u597D hello", "gb2312") + "\r\n"));
  EXPECT_TRUE(Has(mail.data, "Content-Type: text/plain; charset=\"gb2312\"\r\n"));
  EXPECT_TRUE(Has(mail.data, "X-Priority: 1\r\n"));
  // The expected bytes come from the host's ANSI code page, so this holds only while that page
  // encodes these characters as gb2312 does.
  EXPECT_EQ(BodyOf(mail.data), host::ToAnsi(u"\u6B63\u6587 text"));
}

TEST_F(LibSendmail, HtmlInUtf8) {
  ASSERT_TRUE(sink_.ok());
  Run(
      [](LIB_Sendmail& m) {
        m.ishtml = true;
        m.cfg_charset = u"utf-8";
        m.body = u"<p>\u6B63\u6587</p>";
        m.cfg_silent = 0;
      },
      [](LIB_Sendmail& m) { EXPECT_TRUE(m.chk()); });
  ASSERT_EQ(sink_.mails().size(), 1u);
  const std::string data = sink_.mails()[0].data;
  EXPECT_TRUE(Has(data, "Content-Type: text/html; charset=\"utf-8\"\r\n"));
  EXPECT_EQ(BodyOf(data), "<p>\xE6\xAD\xA3\xE6\x96\x87</p>");
}

TEST_F(LibSendmail, EveryFailureGivesChkFalse) {
  ASSERT_TRUE(sink_.ok());
  // Refused addresses are written with angle brackets, the form in which the sink records
  // recipients.
  sink_.refuse.insert("<nobody@example.com>");
  std::string gone;  // a port where nothing listens any more
  {
    test::SmtpSink closed;
    gone = closed.server();
  }
  const struct {
    const char* what;
    std::function<void(LIB_Sendmail&)> change;
    bool sent;  // the sink got the mail
  } cases[] = {
      {"refused sign-in", [](LIB_Sendmail& m) { m.cfg_pass = u"wrong"; }, false},
      {"refused recipient", [](LIB_Sendmail& m) { m.email = u"nobody@example.com"; }, false},
      {"unknown character set", [](LIB_Sendmail& m) { m.cfg_charset = u"no-such-set"; }, false},
      {"no server", [&](LIB_Sendmail& m) { m.cfg_server = host::FromUtf8(gone); }, false},
      {"server text with a path", [](LIB_Sendmail& m) { m.cfg_server += u"/x"; }, false},
      {"line break in the subject", [](LIB_Sendmail& m) { m.topic = u"a\r\nBcc: x@example.com"; }, false},
      {"line feed in the sender name", [](LIB_Sendmail& m) { m.cfg_name = u"a\nb"; }, false},
      {"NUL in the sender", [](LIB_Sendmail& m) { m.cfg_email = Text(u"a@b.c\0d", 7); }, false},
      {"CR in the character set", [](LIB_Sendmail& m) { m.cfg_charset = u"gb2312\r"; }, false},
      {"two recipients", [](LIB_Sendmail& m) { m.email = u"a@example.com,b@example.com"; }, false},
      {"a blank in the recipient", [](LIB_Sendmail& m) { m.email = u"a b@example.com"; }, false},
      {"angle brackets", [](LIB_Sendmail& m) { m.email = u"<a@example.com>"; }, false},
  };
  for (const auto& c : cases) {
    Run(c.change, [&](LIB_Sendmail& m) { EXPECT_FALSE(m.chk()) << c.what; });
  }
  // The cases share one sink, so a single look after the loop proves that none of them delivered a
  // mail.
  EXPECT_TRUE(sink_.mails().empty());
  // The transcript also covers sessions that broke off before a mail was complete, which mails()
  // would not show.
  EXPECT_FALSE(Has(sink_.transcript(), "Bcc"));
  // Set last because it stays on for later connections to this sink, and the cases above need a
  // server that answers.
  sink_.drop = true;
  Run([](LIB_Sendmail&) {}, [](LIB_Sendmail& m) { EXPECT_FALSE(m.chk()) << "dropped connection"; });
}

TEST_F(LibSendmail, MissingSettingsKeepChk) {
  ASSERT_TRUE(sink_.ok());
  // Each entry breaks one precondition of Send. A module name that is not accepted counts the same
  // as an empty setting.
  const std::function<void(LIB_Sendmail&)> missing[] = {
      [](LIB_Sendmail& m) { m.topic.clear(); },      [](LIB_Sendmail& m) { m.email.clear(); },
      [](LIB_Sendmail& m) { m.body.clear(); },       [](LIB_Sendmail& m) { m.cfg_email.clear(); },
      [](LIB_Sendmail& m) { m.cfg_name.clear(); },   [](LIB_Sendmail& m) { m.cfg_server.clear(); },
      [](LIB_Sendmail& m) { m.cfg_user.clear(); },   [](LIB_Sendmail& m) { m.cfg_pass.clear(); },
      [](LIB_Sendmail& m) { m.cfg_module = u"smtp"; },
  };
  for (const auto& change : missing) {
    Run(change, [](LIB_Sendmail& m) { EXPECT_FALSE(m.chk()); });  // a fresh object stays false
    // The second run first sends a complete mail, then breaks the setting and sends again. chk()
    // staying true shows that Send returns early without touching the earlier result.
    Run([](LIB_Sendmail& m) { m.cfg_module = u"JMail"; },
        [&](LIB_Sendmail& m) {
          EXPECT_TRUE(m.chk());
          change(m);
          m.Send();
          EXPECT_TRUE(m.chk());  // the first send's result stays
        });
  }
  // Each entry accounts for exactly one mail, the complete one; neither the broken first run nor
  // the repeated Send adds any.
  EXPECT_EQ(sink_.mails().size(), std::size(missing));
}

TEST(LibSendmailComponent, NoComponentNoMail) {
  LIB_Sendmail m;  // no page: the component cannot be created
  // No page creates this object, so init has to be called by hand.
  m.init();
  m.cfg_email = u"a@example.com";
  m.cfg_name = m.cfg_server = m.cfg_user = m.cfg_pass = u"x";
  m.email = u"b@example.com";
  m.topic = m.body = u"t";
  m.Send();
  EXPECT_FALSE(m.chk());
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LibSendmailComponent, PasswordOnlyOverTlsOffLoopback) {
  EXPECT_TRUE(host::IsLoopbackServer(u"127.0.0.1:25"));
  EXPECT_TRUE(host::IsLoopbackServer(u"localhost"));
  EXPECT_TRUE(host::IsLoopbackServer(u"[::1]:2525"));
  // A host name that merely begins with the loopback address must not count, so comparing prefixes
  // would not be enough.
  EXPECT_FALSE(host::IsLoopbackServer(u"127.0.0.1.example.com"));
  EXPECT_FALSE(host::IsLoopbackServer(u"192.0.2.2:25"));

  // A plain server on an address of this machine that is not loopback.
  test::SmtpSink far("192.0.2.2");
  if (!far.ok()) GTEST_SKIP() << "no address off loopback to listen on";
  host::MailMessage m;
  m.CharSet(u"utf-8");
  m.From(u"site@example.com");
  m.AddRecipient(u"you@example.com");
  m.Body(u"x");
  m.MailServerUserName(u"site");
  m.MailServerPassword(u"p4ss");
  try {
    m.Send(host::FromUtf8(far.server()));
    // FAIL records the failure and returns from the test; it throws nothing, so the catch below
    // sees only errors from Send.
    FAIL() << "sent without TLS";
  } catch (const host::ScriptError& e) {
    EXPECT_EQ(e.number(), host::kMailError);
    // The error text may reach a page or a log, so the password must not appear in it.
    EXPECT_EQ(host::ToUtf8(e.description()).find("p4ss"), std::string::npos);
  }
  EXPECT_TRUE(far.mails().empty());
  // No AUTH in the transcript means that Send gave up before signing in, not after the password
  // had gone out.
  EXPECT_FALSE(Has(far.transcript(), "AUTH"));
}

}  // namespace
}  // namespace zelkor
