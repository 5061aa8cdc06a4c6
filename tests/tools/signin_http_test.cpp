// Member and manager sign-in of the example site over the HTTP front:
// the guessing limits per address and per account, new session ids at
// sign-in and sign-out, the sign-in key that a saved cookie needs, the
// cookie's lifetime, and sign-out only as a genuine post.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "examples/pages/pages.h"
#include "host/clock.h"
#include "host/datetime.h"
#include "host/http_server.h"
#include "host/temp_dir.h"
#include "tools/http_visitor.h"

namespace zelkor {
namespace {

using test::HttpVisitor;
using test::Reply;

constexpr uint32_t kLoopback = 0x7f000001;  // 127.0.0.1; + n gives 127.0.0.(1 + n)
constexpr char kRefused[] = "The name or the password is wrong";
constexpr char kWelcome[] = "Welcome, tom. You are signed in.";
const std::string kSession = host::PageHost::kSessionCookie;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The Set-Cookie line of cookie name; "" when the reply sets none.
std::string SetCookie(const Reply& r, const std::string& name) {
  for (size_t i = 0; i < r.HeaderCount("Set-Cookie"); ++i) {
    const std::string c = r.Header("Set-Cookie", i);
    if (c.rfind(name + "=", 0) == 0) return c;
  }
  return std::string();
}

class SigninHttpTest : public ::testing::Test {
 protected:
  SigninHttpTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    examples::RegisterPages(site_);
  }
  void SetUp() override { ASSERT_TRUE(server_.Start()) << server_.error(); }

  HttpVisitor Visitor(uint32_t n = 0) { return HttpVisitor(server_.port(), kLoopback + n); }

  // The sign-in form, then its post.
  static Reply MemberSignIn(HttpVisitor& v, const std::string& name, const std::string& pass,
                            bool remember = false) {
    v.Get("/user/login.asp");
    return v.PostFromSite("/user/login.asp",
                          "_chk=yes&username=" + name + "&password=" + pass + (remember ? "&remember=1" : ""));
  }
  static Reply MemberSignOut(HttpVisitor& v) { return v.PostFromSite("/user/login.asp?action=logout", "_chk=yes"); }
  static bool IsMember(HttpVisitor& v) { return Has(v.Get("/user/index.asp").body, "<h1>tom</h1>"); }

  static Reply ManagerSignIn(HttpVisitor& v, const std::string& pass) {
    return v.PostFromSite("/admin/index.asp", "_chk=yes&username=admin&password=" + pass + "&valcode=");
  }
  static bool IsManager(HttpVisitor& v) { return v.Get("/admin/Zelkor_CMS.asp").status == 200; }

  // Whether a visitor who brings only this site cookie (no session) is
  // taken for the member.
  bool IsMemberBy(const std::string& site_cookie, uint32_t n = 0) {
    HttpVisitor v = Visitor(n);
    v.SetCookie("zr", site_cookie);
    return IsMember(v);
  }

  std::shared_ptr<host::FixedClock> clock_ =
      std::make_shared<host::FixedClock>(host::DateSerial(2006, 3, 5) + host::TimeSerial(9, 5, 7));
  host::ScopedClock scoped_{clock_};
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
  host::HttpServer server_{site_, {.port = 0}};
};

TEST_F(SigninHttpTest, MemberGuessesFromOneAddressAreLimited) {
  HttpVisitor guesser = Visitor(1);
  for (int i = 0; i < 30; ++i) {
    const Reply r = MemberSignIn(guesser, "tom", "guess" + std::to_string(i));
    ASSERT_TRUE(Has(r.body, kRefused)) << i << r.body;
  }
  // The right password from that address is answered as a wrong one.
  const Reply refused = MemberSignIn(guesser, "tom", "123456");
  EXPECT_TRUE(Has(refused.body, kRefused)) << refused.body;
  EXPECT_FALSE(Has(refused.body, kWelcome));
  EXPECT_FALSE(IsMember(guesser));

  // The owner at another address signs in.
  HttpVisitor owner = Visitor(2);
  EXPECT_TRUE(Has(MemberSignIn(owner, "tom", "123456").body, kWelcome));
  EXPECT_TRUE(IsMember(owner));

  // After the window the guesser's address may try again.
  clock_->Advance(16 * 60);
  EXPECT_TRUE(Has(MemberSignIn(guesser, "tom", "123456").body, kWelcome));
}

TEST_F(SigninHttpTest, ManagerGuessesSpreadOverAddressesAreBounded) {
  // The owner signed in from 127.0.0.1 before.
  HttpVisitor owner = Visitor();
  ASSERT_EQ(ManagerSignIn(owner, "admin").Header("Location"), "Zelkor_CMS.asp");

  for (uint32_t a = 0; a < 30; ++a) {
    HttpVisitor guesser = Visitor(10 + a);
    for (int i = 0; i < 4; ++i) {
      const Reply r = ManagerSignIn(guesser, "wrong" + std::to_string(i));
      ASSERT_EQ(r.status, 200) << a << " " << i;
    }
  }
  // A 31st address with the right password is refused as for a wrong one.
  HttpVisitor next = Visitor(50);
  const Reply refused = ManagerSignIn(next, "admin");
  EXPECT_EQ(refused.status, 200);
  EXPECT_TRUE(Has(refused.body, "The account name or the password is wrong.")) << refused.body;
  EXPECT_FALSE(IsManager(next));

  // The owner's known address is not held, and anyone waits 5 minutes at most.
  HttpVisitor again = Visitor();
  EXPECT_EQ(ManagerSignIn(again, "admin").Header("Location"), "Zelkor_CMS.asp");
  clock_->Advance(5 * 60 + 1);
  EXPECT_EQ(ManagerSignIn(next, "admin").Header("Location"), "Zelkor_CMS.asp");
}

TEST_F(SigninHttpTest, MemberSignInAndSignOutRenewTheSessionId) {
  HttpVisitor v = Visitor();
  v.Get("/user/login.asp");  // the form guard stores a session
  const std::string before = v.Cookie(kSession);
  ASSERT_FALSE(before.empty());

  ASSERT_TRUE(Has(MemberSignIn(v, "tom", "123456").body, kWelcome));
  const std::string signed_in = v.Cookie(kSession);
  EXPECT_NE(signed_in, before);
  EXPECT_TRUE(IsMember(v));

  // The id fixed before the sign-in carries no member.
  HttpVisitor fixed = Visitor();
  fixed.SetCookie(kSession, before);
  EXPECT_FALSE(IsMember(fixed));

  EXPECT_TRUE(Has(MemberSignOut(v).body, "You have signed out."));
  EXPECT_NE(v.Cookie(kSession), signed_in);
  EXPECT_FALSE(IsMember(v));
  HttpVisitor stale = Visitor();
  stale.SetCookie(kSession, signed_in);
  EXPECT_FALSE(IsMember(stale));
}

TEST_F(SigninHttpTest, SavedCookieStopsAtSignOutAndAtSignInElsewhere) {
  HttpVisitor v = Visitor();
  ASSERT_TRUE(Has(MemberSignIn(v, "tom", "123456", true).body, kWelcome));
  const std::string saved = v.Cookie("zr");
  // The cookie's subkeys stay readable beside the key.
  for (const char* key : {"login_id=2", "login_username=tom", "login_password=", "login_key="}) {
    EXPECT_TRUE(Has(saved, key)) << saved;
  }
  EXPECT_TRUE(IsMemberBy(saved));  // a new session from the cookie alone

  MemberSignOut(v);
  EXPECT_FALSE(IsMemberBy(saved));

  // A sign-in elsewhere: the earlier cookie stops, the later one serves.
  HttpVisitor first = Visitor(1);
  HttpVisitor second = Visitor(2);
  MemberSignIn(first, "tom", "123456", true);
  const std::string first_cookie = first.Cookie("zr");
  MemberSignIn(second, "tom", "123456", true);
  EXPECT_FALSE(IsMemberBy(first_cookie, 3));
  EXPECT_TRUE(IsMemberBy(second.Cookie("zr"), 3));
  // The earlier visitor's sign-out leaves the later sign-in alone.
  MemberSignOut(first);
  EXPECT_TRUE(IsMemberBy(second.Cookie("zr"), 4));
}

TEST_F(SigninHttpTest, CookieLastsForTheBrowserSessionUnlessRemembered) {
  HttpVisitor plain = Visitor();
  const Reply session_only = MemberSignIn(plain, "tom", "123456");
  const std::string line = SetCookie(session_only, "zr");
  ASSERT_TRUE(Has(line, "login_password=")) << line;
  EXPECT_FALSE(Has(line, "expires=")) << line;
  EXPECT_TRUE(Has(line, "iscookies=no")) << line;  // the word later pages set the expiry by

  HttpVisitor remembered = Visitor(1);
  const std::string kept = SetCookie(MemberSignIn(remembered, "tom", "123456", true), "zr");
  EXPECT_TRUE(Has(kept, "expires=Tue, 04 Apr 2006 00:00:00 GMT")) << kept;  // 30 days
}

TEST_F(SigninHttpTest, SignOutOnlyAsAGenuinePost) {
  // Member: a link or a foreign form offers the button and signs nobody out.
  HttpVisitor member = Visitor();
  ASSERT_TRUE(Has(MemberSignIn(member, "tom", "123456").body, kWelcome));
  const Reply asked = member.Get("/user/login.asp?action=logout");
  EXPECT_TRUE(Has(asked.body, "<form class=\"signout\" action=\"/user/login.asp?action=logout\" method=post>"))
      << asked.body;
  EXPECT_TRUE(IsMember(member));
  member.Post("/user/login.asp?action=logout", "_chk=yes", {{"Referer", "http://elsewhere.example/"}});
  EXPECT_TRUE(IsMember(member));
  EXPECT_TRUE(Has(MemberSignOut(member).body, "You have signed out."));
  EXPECT_FALSE(IsMember(member));

  // Manager: the same.
  HttpVisitor manager = Visitor(1);
  ASSERT_EQ(ManagerSignIn(manager, "admin").Header("Location"), "Zelkor_CMS.asp");
  EXPECT_EQ(manager.Get("/admin/index.asp?action=logout").Header("Location"), "Zelkor_CMS.asp");
  EXPECT_TRUE(IsManager(manager));
  manager.Post("/admin/index.asp?action=logout", "_chk=yes", {{"Referer", "http://elsewhere.example/"}});
  EXPECT_TRUE(IsManager(manager));
  const Reply out = manager.PostFromSite("/admin/index.asp?action=logout", "_chk=yes");
  EXPECT_EQ(out.Header("Location"), "/");
  EXPECT_FALSE(IsManager(manager));
}

}  // namespace
}  // namespace zelkor
