// A page that renews its session's id: the items stay under the new cookie
// id, the old id names no session, and the new id is sent once.
#include <gtest/gtest.h>

#include "host/page_host.h"
#include "host/temp_dir.h"

namespace zelkor::host {
namespace {

class SessionRenewTest : public ::testing::Test {
 protected:
  // One page stores an item, one renews the id, one does both in a single request, and one writes
  // the item back, giving an empty text when the session has none.
  SessionRenewTest() {
    site_.AddPage(u"/set.asp", [](ScriptingContext& ctx) { ctx.Session()->Set(u"item", Text(u"kept")); });
    site_.AddPage(u"/renew.asp", [](ScriptingContext& ctx) { ctx.Session()->RenewId(); });
    site_.AddPage(u"/renew_new.asp", [](ScriptingContext& ctx) {
      ctx.Session()->Set(u"item", Text(u"fresh"));
      ctx.Session()->RenewId();
    });
    site_.AddPage(u"/get.asp", [](ScriptingContext& ctx) { ctx.Response()->Write(CStr(ctx.Session()->Get(u"item"))); });
  }

  test::TempDir dir_;
  PageHost site_{{.physical_root = dir_.path()}};
};

TEST_F(SessionRenewTest, ItemsMoveToTheNewIdAndTheOldOneIsVoid) {
  Visitor v(site_);
  v.Get("/set.asp");
  const std::string old_id = v.CookieValue(PageHost::kSessionCookie);
  ASSERT_FALSE(old_id.empty());

  const HostResponse r = v.Get("/renew.asp");
  const std::string new_id = v.CookieValue(PageHost::kSessionCookie);
  EXPECT_NE(new_id, old_id);
  EXPECT_EQ(r.SetCookie(PageHost::kSessionCookie), std::string(PageHost::kSessionCookie) + "=" + new_id + "; path=/; HttpOnly; SameSite=Lax");
  EXPECT_EQ(v.Get("/get.asp").BodyText(), u"kept");
  // Counted before the second visitor comes, whose request might start a session of its own.
  EXPECT_EQ(site_.session_count(), 1);

  // Presents the old id as someone who kept the cookie would; an empty item shows that it no
  // longer leads to the session.
  Visitor old(site_);
  old.SetCookie(PageHost::kSessionCookie, old_id);
  EXPECT_EQ(old.Get("/get.asp").BodyText(), u"");
  EXPECT_TRUE(v.Get("/get.asp").SetCookie(PageHost::kSessionCookie).empty());  // sent once
}

// The session is created and renewed within one request, so the visitor must get one cookie, not
// one for each id, and the store must hold a single session.
TEST_F(SessionRenewTest, ANewSessionIsStoredOnceUnderItsNewId) {
  Visitor v(site_);
  const HostResponse r = v.Get("/renew_new.asp");
  EXPECT_EQ(r.set_cookies.size(), 1u);
  EXPECT_EQ(v.Get("/get.asp").BodyText(), u"fresh");
  EXPECT_EQ(site_.session_count(), 1);
}

}  // namespace
}  // namespace zelkor::host
