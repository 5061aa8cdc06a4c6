// The example site under a flood, over the HTTP front: requests without
// cookies do not sign a manager out, contact posts keep the posting
// interval, and one address opening a fresh session for every post cannot
// fill the site's mailbox for later visitors.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "examples/pages/pages.h"
#include "host/database.h"
#include "host/http_server.h"
#include "host/temp_dir.h"
#include "host/wire_client.h"
#include "tools/http_visitor.h"

namespace zelkor {
namespace {

constexpr char kContactPost[] = "_chk=yes&_put=yes&name=Flood&kind=fault&remark=Hello+there.";
constexpr char kThanks[] = "Thank you, your message was sent.";

bool Has(const std::string& body, const std::string& part) { return body.find(part) != std::string::npos; }

class SiteLimitsTest : public ::testing::Test {
 protected:
  SiteLimitsTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
  }

  // Starts the site with these host options over the HTTP front.
  void Start(host::PageHost::Options options) {
    options.physical_root = dir_.path();
    site_ = std::make_unique<host::PageHost>(options);
    examples::RegisterPages(*site_);
    server_ = std::make_unique<host::HttpServer>(*site_, host::HttpServer::Options{.port = 0});
    ASSERT_TRUE(server_->Start()) << server_->error();
  }

  bool SignInManager(test::HttpVisitor& c) {
    const test::Reply in = c.PostFromSite("/admin/index.asp", "_chk=yes&username=admin&password=admin&valcode=");
    return in.status == 302 && ManagerSignedIn(c);
  }
  static bool ManagerSignedIn(test::HttpVisitor& c) {
    const test::Reply main = c.Get("/admin/Zelkor_CMS.asp");
    return main.status == 200 && Has(main.body, "Signed in as");
  }

  // Fetches the contact form (arming its guard), then posts it.
  test::Reply PostContact(test::HttpVisitor& c) {
    c.Get("/contact.asp");
    return c.PostFromSite("/contact.asp", kContactPost);
  }

  // requests GETs without cookies of a page that stores a session, from
  // threads over addresses 127.0.0.2 onwards.
  void Flood(int requests, int addresses) {
    std::atomic<int> next{0}, failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < addresses; ++t) {
      threads.emplace_back([&, t] {
        test::Client c(server_->port(), test::Loopback(2 + t));
        while (next.fetch_add(1) < requests) {
          const auto r = c.Get("/support/valcode.asp");
          if (!r || r->status != 200) failed.fetch_add(1);
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
  }

  int32_t AdminMails() {
    host::Connection conn;
    conn.Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + dir_.Path(u"common/database/zelkor.db"));
    const int32_t n = host::CLng(conn.Execute(u"select count(*) from db_user_mail where m_username='admin'")->field(0));
    conn.Close();
    return n;
  }

  test::TempDir dir_;
  std::unique_ptr<host::PageHost> site_;
  std::unique_ptr<host::HttpServer> server_;
};

// With the host's own bounds: 10,500 new sessions from eleven addresses
// reach the store's cap of 10,000, and the manager stays signed in.
TEST_F(SiteLimitsTest, CookielessFloodLeavesTheManagerSignedIn) {
  Start({});
  test::HttpVisitor manager(server_->port());
  ASSERT_TRUE(SignInManager(manager));
  Flood(10500, 11);
  EXPECT_EQ(site_->session_count(), 10000);
  EXPECT_TRUE(ManagerSignedIn(manager));
}

// A small store without a per-address bound: the flood's one-request
// sessions go first, those of visitors who came back after them, the
// signed-in manager's never.
TEST_F(SiteLimitsTest, SmallStoreDropsOneRequestSessionsFirst) {
  Start({.max_sessions = 50, .max_new_sessions_per_address = 0});
  test::HttpVisitor manager(server_->port());
  ASSERT_TRUE(SignInManager(manager));
  test::HttpVisitor visitor(server_->port());
  visitor.Get("/contact.asp");  // the form guard keeps a session
  visitor.Get("/index.asp");
  const std::string id = visitor.Cookie(host::PageHost::kSessionCookie);
  ASSERT_FALSE(id.empty());
  for (int round = 0; round < 5; ++round) {
    Flood(200, 4);
    visitor.Get("/contact.asp");  // the visitor comes back now and then
  }
  EXPECT_EQ(site_->session_count(), 50);
  EXPECT_EQ(visitor.Cookie(host::PageHost::kSessionCookie), id);
  EXPECT_TRUE(Has(visitor.PostFromSite("/contact.asp", kContactPost).body, kThanks));
  EXPECT_TRUE(ManagerSignedIn(manager));
}

TEST_F(SiteLimitsTest, ContactPostsWithinThePostingIntervalAreRefused) {
  Start({});
  const int32_t before = AdminMails();
  test::HttpVisitor visitor(server_->port());
  int sent = 0, refused = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_until(start + i * std::chrono::milliseconds(250));
    const test::Reply r = PostContact(visitor);
    if (Has(r.body, kThanks)) ++sent;
    // The refusal says why and keeps what the visitor wrote in the form.
    if (Has(r.body, "You posted a moment ago. Please wait 30 seconds, then send again.") &&
        Has(r.body, "Hello there.")) {
      ++refused;
    }
  }
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(refused, 19);
  EXPECT_EQ(AdminMails(), before + 1);
}

// One address, a fresh session for every post: the posting interval's mark
// goes with the session, the host's bound on posts of the address does not.
TEST_F(SiteLimitsTest, FreshSessionsCannotFillTheMailbox) {
  Start({});
  const int32_t before = AdminMails();
  int sent = 0;
  for (int i = 0; i < 250; ++i) {
    test::HttpVisitor flooder(server_->port());
    const test::Reply r = PostContact(flooder);
    ASSERT_EQ(r.status, 200);
    if (Has(r.body, kThanks)) {
      ++sent;
    } else {
      ASSERT_TRUE(Has(r.body, "Too many posts came from your address")) << r.body;
    }
  }
  EXPECT_EQ(sent, 20);
  EXPECT_EQ(AdminMails(), before + 20);

  test::HttpVisitor later(server_->port(), test::Loopback(2));
  EXPECT_TRUE(Has(PostContact(later).body, kThanks));
  EXPECT_EQ(AdminMails(), before + 21);
}

}  // namespace
}  // namespace zelkor
