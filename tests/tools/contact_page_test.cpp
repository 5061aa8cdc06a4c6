// The example site's contact page end to end: the form is armed when shown,
// a bad post shows the error block with the visitor's input coded, a good
// post stores one site mail to the member admin, and the same post again,
// or twice at once, stores nothing more.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "examples/pages/pages.h"
#include "host/clock.h"
#include "host/database.h"
#include "host/datetime.h"
#include "components/smtp_sink.h"
#include "host/files.h"
#include "host/temp_dir.h"
#include "tools/site_frame.h"

namespace zelkor {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Runs the contact page in process against a private copy of the example site, so what one test
// stores is not seen by the next. Member order matters: scoped_ is built from clock_ and site_
// from dir_.path(), so each must stay declared after the member it reads. All members exist before
// the constructor body copies the site and registers its pages.
class ContactPageTest : public ::testing::Test {
 protected:
  ContactPageTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    examples::RegisterPages(site_);
  }

  // The number of site mails to admin, and the text of the newest one.
  int32_t Mails(Text* last = nullptr) {
    // Reads the copied site's database file directly, not through a page, so the count shows what
    // was really stored. The tests compare counts before and after, since the example database may
    // already hold mails to admin.
    host::Connection conn;
    conn.Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + dir_.Path(u"common/database/zelkor.db"));
    auto rs = conn.Execute(u"select count(*) from db_user_mail where m_username='admin'");
    const int32_t n = host::CLng(rs->field(0));
    if (last) {
      // The highest m_id comes first, so the first row is the newest mail. Ask for it only once a
      // mail is known to exist, as the row is read without a check for an empty result.
      rs = conn.Execute(u"select username, m_topic, m_remark from db_user_mail where m_username='admin' order by m_id desc");
      *last = host::CStr(rs->field(0)) + u"|" + host::CStr(rs->field(1)) + u"|" + host::CStr(rs->field(2));
    }
    conn.Close();
    return n;
  }

  // Posts with a Referer on the same host and port as the form. The page refuses another port, so
  // a test of that has to call v.Post itself with its own header.
  static Text Post(host::Visitor& v, const std::string& body) {
    return v.Post("/contact.asp", body, Headers{{"Referer", "http://localhost/contact.asp"}}).BodyText();
  }

  std::shared_ptr<host::FixedClock> clock_ =
      std::make_shared<host::FixedClock>(host::DateSerial(2006, 3, 5) + host::TimeSerial(9, 5, 7));
  host::ScopedClock scoped_{clock_};
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
};

bool Has(const Text& body, const Text& part) { return body.find(part) != Text::npos; }

// Decodes to name "Bob & Co", kind "fault" and remark "The search page is slow."; %26 keeps the
// ampersand from ending the name field.
const char kGoodPost[] = "_chk=yes&_put=yes&name=Bob+%26+Co&kind=fault&remark=The+search+page+is+slow.";

TEST_F(ContactPageTest, FormFromTheFrontPage) {
  host::Visitor v(site_);
  EXPECT_TRUE(Has(v.Get("/index.asp").BodyText(), u"<a href=\"/contact.asp\">Contact us</a>"));
  const Text form = v.Get("/contact.asp").BodyText();
  for (const char16_t* part : {u"<title>Contact us - Zelkor Example Site</title>",
                               u"<a href=\"/index.asp\">Zelkor Example Site</a>\r\n<a href=\"/contact.asp\">Contact us</a>",
                               u"<select name=kind class=sel size=1>\r\n<option value=\"question\">A question</option>",
                               u"<textarea name=\"remark\" rows=6 cols=50></textarea>",
                               u"<input type=hidden name=_chk value=\"yes\">"}) {
    EXPECT_TRUE(Has(form, part)) << host::ToUtf8(part) << "\n" << host::ToUtf8(form);
  }
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // problems found.
  EXPECT_EQ(test::FrameProblems(form), std::vector<std::string>()) << host::ToUtf8(form);
}

TEST_F(ContactPageTest, BadPostShowsTheErrorsCoded) {
  const int32_t before = Mails();
  host::Visitor v(site_);
  v.Get("/contact.asp");
  // The name decodes to <b>Bob</b>, the kind to a script element and the remark to a single space,
  // which must count as an empty message.
  const Text body = Post(v, "_chk=yes&name=%3Cb%3EBob%3C%2Fb%3E&kind=%3Cscript%3Ex()%3C%2Fscript%3E&remark=+");
  EXPECT_TRUE(Has(body, u"<font class=t>Please check your message</font>")) << host::ToUtf8(body);
  EXPECT_TRUE(Has(body, u"<tr><td>-The subject \"&lt;script&gt;x()&lt;/script&gt;\" is not offered.</td></tr>")) << host::ToUtf8(body);
  EXPECT_TRUE(Has(body, u"<tr><td>-The message is empty.</td></tr>"));
  EXPECT_FALSE(Has(body, u"<script>x()"));
  // the form again, the name coded for its attribute
  EXPECT_TRUE(Has(body, u"value=\"&lt;b&gt;Bob&lt;/b&gt;\"")) << host::ToUtf8(body);
  EXPECT_EQ(Mails(), before);
  // No new Get comes before this post: a post turned down for its input must not use up the armed
  // form.
  EXPECT_TRUE(Has(Post(v, kGoodPost), u"Thank you, your message was sent."));  // still armed
  EXPECT_EQ(Mails(), before + 1);
}

TEST_F(ContactPageTest, GoodPostStoresOneMail) {
  const int32_t before = Mails();
  host::Visitor v(site_);
  // never armed
  EXPECT_TRUE(Has(Post(v, kGoodPost), u"class=refused"));
  EXPECT_EQ(Mails(), before);

  // Showing the form arms it for this visitor, so the post refused above is now accepted.
  v.Get("/contact.asp");
  const Text answer = Post(v, kGoodPost);
  EXPECT_TRUE(Has(answer, u"<div class=\"msg\"><p>Thank you, your message was sent.</p>"
                          u"<p><a href=\"/index.asp\">Back</a></p></div>"))
      << host::ToUtf8(answer);
  Text last;
  EXPECT_EQ(Mails(&last), before + 1);
  // The name the visitor typed goes into the first line of the text, not into username, and its
  // ampersand is stored uncoded. The topic carries the label of kind "fault", not its value.
  EXPECT_EQ(last, u"Guest|Contact: A fault on the site|From: Bob & Co\r\nThe search page is slow.");

  // the same post again
  EXPECT_TRUE(Has(Post(v, kGoodPost), u"class=refused"));
  EXPECT_EQ(Mails(), before + 1);
  // and from another port of the host
  v.Get("/contact.asp");
  // The form was just armed again, so the refusal comes from the Referer's port 8080 and not from
  // a used-up form.
  EXPECT_TRUE(Has(v.Post("/contact.asp", kGoodPost, Headers{{"Referer", "http://localhost:8080/contact.asp"}})
                      .BodyText(),
                  u"class=refused"));
  EXPECT_EQ(Mails(), before + 1);
}

// With a mail server set, a good post is also mailed to the site's own
// address, from it; the visitor picks neither.
TEST_F(ContactPageTest, GoodPostIsMailedToTheSiteWhenItHasAServer) {
  test::SmtpSink sink;
  ASSERT_TRUE(sink.ok());
  const Text ini_path = dir_.Path(u"common/Zelkor_CMS_common.ini");
  std::string ini;
  ASSERT_TRUE(host::ReadFileBytes(ini_path, ini));
  const std::string unset = "[SMTP]\r\nserver=\r\nuser=\r\npass=\r\n";
  // Guards the replace below: with npos as its position, it would throw instead of failing the
  // test with a message.
  ASSERT_NE(ini.find(unset), std::string::npos);
  ini.replace(ini.find(unset), unset.size(),
              "[SMTP]\r\nserver=" + sink.server() + "\r\nuser=" + sink.user + "\r\npass=" + sink.pass + "\r\n");
  host::WriteFileBytes(ini_path, ini);

  host::Visitor v(site_);
  v.Get("/contact.asp");
  // The added email field tries to bring in an outside address; the last check looks for it in
  // sender, recipient and data.
  EXPECT_TRUE(Has(Post(v, std::string(kGoodPost) + "&email=visitor%40evil.example"), u"Thank you"));
  const auto mails = sink.mails();
  // An assertion that ends the test, because the lines below index the first mail and its first
  // recipient.
  ASSERT_EQ(mails.size(), 1u) << sink.transcript();
  ASSERT_EQ(mails[0].to.size(), 1u);
  EXPECT_NE(mails[0].to[0].find("admin@example.com"), std::string::npos) << mails[0].to[0];  // setting 03
  EXPECT_NE(mails[0].from.find("admin@example.com"), std::string::npos) << mails[0].from;
  // Subject and text in the site's code page, Base64-coded.
  EXPECT_NE(mails[0].data.find("Subject: =?gb2312?B?Q29udGFjdDogQSBmYXVsdCBvbiB0aGUgc2l0ZQ==?="), std::string::npos)
      << mails[0].data;
  // The text is 40 bytes, one more than a multiple of three, hence the closing "==". That padding
  // also shows that nothing follows "slow." in the text.
  EXPECT_NE(mails[0].data.find("RnJvbTogQm9iICYgQ28NClRoZSBzZWFyY2ggcGFnZSBpcyBzbG93Lg=="), std::string::npos)
      << mails[0].data;  // "From: Bob & Co\r\nThe search page is slow."
  EXPECT_EQ((mails[0].from + mails[0].to[0] + mails[0].data).find("evil.example"), std::string::npos);
}

TEST_F(ContactPageTest, TwoIdenticalPostsAtOnceStoreOne) {
  const int32_t before = Mails();
  host::Visitor v(site_);
  v.Get("/index.asp");
  v.Get("/contact.asp");
  host::HostRequest post;
  post.method = "POST";
  post.path = "/contact.asp";
  post.body = kGoodPost;
  // The request is built by hand with the visitor's cookies, so both threads send the same armed
  // form without sharing the Visitor object.
  post.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                  {"Referer", "http://localhost/contact.asp"},
                  {"Cookie", std::string(host::PageHost::kSessionCookie) + "=" +
                                 v.CookieValue(host::PageHost::kSessionCookie) + "; zr=" + v.CookieValue("zr")}};
  Text answers[2];
  // Each thread writes only its own element of answers, and both are joined before the answers are
  // read, so no lock is needed.
  std::thread a([&] { answers[0] = site_.Run(post).BodyText(); });
  std::thread b([&] { answers[1] = site_.Run(post).BodyText(); });
  a.join();
  b.join();
  EXPECT_EQ(Mails(), before + 1);
  // Comparing two bools for inequality demands that exactly one is true: either thread may win,
  // but two thanks or none fails. The next line asks the same of the refusal.
  EXPECT_NE(Has(answers[0], u"Thank you"), Has(answers[1], u"Thank you"));
  EXPECT_NE(Has(answers[0], u"class=refused"), Has(answers[1], u"class=refused"));
}

}  // namespace
}  // namespace zelkor
