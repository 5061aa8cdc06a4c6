// Paid access, the points ledger and upload bookkeeping on a copy of the
// example site: members signed in through the sign-in cookies pay for
// items, and uploaded files in the copied site's upload folder are attached
// to items and deleted with them.
#include <gtest/gtest.h>

#include <string>

#include "engine/site_fixture.h"
#include "host/files.h"

namespace zelkor {
namespace {

using host::CStr;
using host::HostResponse;
using host::NumText;
using host::ScriptingContext;

constexpr char16_t kStoredPassword[] = u"e14fcd72fc01736928c70c08a0328de5";  // every example member's

class PaidAccessTest : public test::SiteTest {
 protected:
  // Gives the visitor the sign-in cookies of an example member.
  void SignIn(host::Visitor& visitor, int id, const std::string& name) {
    // The cookie needs the encrypted form of the stored password, which only the page object can
    // produce, so a page is run just to fetch it. Nothing is signed in here: the member is
    // recognised when a later page of this visitor loads.
    Text signin;
    RunLoaded([&signin](CMS_Main& cms, ScriptingContext&) { signin = cms.pass_encrypt(Variant(kStoredPassword)); });
    visitor.SetCookie("zr", "cookies_true=yes&login_id=" + std::to_string(id) + "&login_username=" + name +
                                "&login_password=" + host::ToUtf8(signin));
  }

  // The body's text on a member page (Zelkor_CMS_Load) of the visitor.
  Text Page(host::Visitor& visitor, const std::function<Text(CMS_Main&)>& body) {
    // The loader must come before Zelkor_CMS_Load, and the body runs after both, when the member's
    // values are in place. Passing the visitor keeps cookies and session from one call to the
    // next.
    return Run(
               [&body](CMS_Main& cms, ScriptingContext& ctx) {
                 cms.Zelkor_CMS_Loader();
                 cms.Zelkor_CMS_Load();
                 ctx.Response()->Write(body(cms));
               },
               "/t.asp", &visitor)
        .BodyText();
  }

  // Rows of a select as "a,b;c,d" ("null" for none).
  Text Rows(const Text& sql) {
    // This runs without a visitor of the test, so looking at the database leaves tom's session
    // alone. Rows of the returned array are read from index 1 and columns from 0. A result that is
    // no array is written as its own text, and the loop is skipped.
    return RunLoaded([&sql](CMS_Main& cms, ScriptingContext& ctx) {
             const Variant t = cms.exec_array(sql);
             Text out = t.is_array() ? Text() : CStr(t);
             for (int32_t r = 1; t.is_array() && r <= t.ubound(1); ++r) {
               if (r > 1) out += u";";
               for (int32_t c = 0; c <= t.ubound(2); ++c) out += (c > 0 ? u"," : u"") + CStr(t(r, c));
             }
             ctx.Response()->Write(out);
           })
        .BodyText();
  }
  void Exec(const Text& sql) {
    RunLoaded([&sql](CMS_Main& cms, ScriptingContext&) { cms.exec(sql); });
  }

  // Notes of paid items, then ledger lines. The example data starts at "1/2", so a completed
  // payment reads "2/3".
  Text Notes() { return Rows(u"select count(*) from db_sys_note") + u"/" + Rows(u"select count(*) from db_sys_notes"); }

  // gtest builds a new fixture for each test, so tom starts with no cookies and no session. The
  // base class holds site_ and is constructed first, which this initialiser relies on.
  host::Visitor tom_{site_};
};

TEST_F(PaidAccessTest, Answers) {
  host::Visitor guest(site_);
  EXPECT_EQ(Page(guest,
                 [](CMS_Main& cms) {
                   // The last three amounts are money, points and integral. A guest is let through
                   // with 0 when only money is asked, and gets -1 as soon as points or integral
                   // are.
                   return NumText(cms.note_sp(u"article", u"view", 3, 9, 0, 0)) + u" " +
                          NumText(cms.note_sp(u"article", u"view", 3, 0, 5, 0)) + u" " +
                          NumText(cms.note_sp(u"article", u"view", 3, 0, 0, 5));
                 }),
            u"0 -1 -1");

  // tom holds 120 points and 80 integral.
  SignIn(tom_, 2, "tom");
  EXPECT_EQ(Page(tom_,
                 [](CMS_Main& cms) {
                   Text out = cms.isuser() ? u"member:" : u"guest:";
                   // This page has set no current channel, so the empty one cannot be filled in
                   // and the answer is 5.
                   out += NumText(cms.note_sp(Text(), u"view", 3, 0, 5, 0)) + u" ";  // no channel
                   // One more than he holds, 121 points against 120 or 81 integral against 80,
                   // gives 1.
                   out += NumText(cms.note_sp(u"article", u"view", 3, 0, 121, 0)) + u" ";
                   out += NumText(cms.note_sp(u"article", u"view", 3, 0, 0, 81)) + u" ";
                   // The final 0 asks for the check without the payment: he can afford exactly 120
                   // and 80, so the answer is 2 and nothing is written. The 999 in money does not
                   // stand in the way.
                   out += NumText(cms.note_sp(u"article", u"view", 3, 999, 120, 80, 0)) + u" ";  // check only
                   cms.user(26, u"1");  // a timed membership in force pays nothing
                   out += NumText(cms.note_sp(u"article", u"view", 3, 0, 5, 0));
                   return out;
                 }),
            u"member:5 1 1 2 0");
  // None of the answers above, the 0 for the timed membership included, may add a note or a ledger
  // line.
  EXPECT_EQ(Notes(), u"1/2");

  // mary already holds the note of article 5.
  host::Visitor mary(site_);
  SignIn(mary, 3, "mary");
  // The channel is matched without case, so the note she holds for "article" also covers
  // "ARTICLE". She gets 0 and is not charged again.
  EXPECT_EQ(Page(mary, [](CMS_Main& cms) { return NumText(cms.note_sp(u"ARTICLE", u"view", 5, 0, 5, 0)); }), u"0");
  EXPECT_EQ(Notes(), u"1/2");
}

TEST_F(PaidAccessTest, PaymentWritesNoteLedgerAndBalances) {
  SignIn(tom_, 2, "tom");
  const Text paid = Page(tom_, [](CMS_Main& cms) {
    // Sets the current channel, which stands in for the empty first argument of the payment below.
    cms.web_nsort(u"down");
    // Exactly the points he holds; the remark keeps what looks like a
    // placeholder.
    const Text first = NumText(cms.note_sp(Text(), u"down", 3, 1.5, 120, 30, 2, u"It's @tim $$$"));
    // The first payment left him no points, yet this answers 0 as well: the note now exists, so
    // neither balance nor price matters any more.
    const Text again = NumText(cms.note_sp(u"down", u"down", 3, 1.5, 120, 30));
    return first + again + u"|" + cms.user(11) + u"," + cms.user(12) + u"," + cms.user(13);
  });
  // Points go from 120 to 0 and integral from 80 to 50. The values held by the page follow the
  // payment at once, without a reload.
  EXPECT_EQ(paid, u"00|0,8.5,50");
  // The note keeps the price as asked, with positive amounts. In the remark the quote and "@tim"
  // survive as typed, while "$$$" is dropped. The condition on n_id skips the example row.
  EXPECT_EQ(Rows(u"select userid,username,nsort,iid,sp_money,sp_emoney,sp_integral,n_handle,n_remark,n_tim "
                 u"from db_sys_note where n_id>1"),
            u"2,tom,down,3,1.5,120,30,down,It's @tim ,2006-3-5 9:5:7");
  // The ledger records changes and not prices: points and integral are negative, and money is 0
  // although the note says 1.5.
  EXPECT_EQ(Rows(u"select userid,username,nsort,iid,sp_money,sp_emoney,sp_integral,n_handle,n_remark,n_tim "
                 u"from db_sys_notes where n_id>2"),
            u"2,tom,down,3,0,-120,-30,down,It's @tim ,2006-3-5 9:5:7");
  EXPECT_EQ(Rows(u"select u_emoney,u_money,u_integral,u_emoney_con,u_emoney_cons from db_user where userid=2"),
            u"0,8.5,50,120,120");
}

TEST_F(PaidAccessTest, SessionBalanceStopsASecondPurchase) {
  SignIn(tom_, 2, "tom");
  EXPECT_EQ(Page(tom_, [](CMS_Main& cms) { return NumText(cms.note_sp(u"article", u"view", 1, 0, 100, 0)); }),
            u"0");
  // The next page within the visit interval reads the member from the
  // session, not from his row.
  EXPECT_EQ(Page(tom_,
                 [](CMS_Main& cms) {
                   // sql_tmp is searched for the member query, so a fresh read of his row would
                   // show up as "re-read" in the result.
                   const bool reread = cms.sql_tmp.find(u"from db_user where") != Text::npos;
                   return (reread ? u"re-read " : u"") + cms.user(11) + u" " +
                          NumText(cms.note_sp(u"article", u"view", 2, 0, 100, 0));
                 }),
            u"20 1");
  // 120 less 100 leaves 20 in the row as well as in the session. The refused second purchase, 100
  // against 20, changes neither and adds no line.
  EXPECT_EQ(Rows(u"select u_emoney from db_user where userid=2"), u"20");
  EXPECT_EQ(Notes(), u"2/3");
}

TEST_F(PaidAccessTest, LedgerLine) {
  SignIn(tom_, 2, "tom");
  Page(tom_, [](CMS_Main& cms) {
    // With both id and name given, the line is written for that member and not for the one signed
    // in. A given time is stored as it stands; an empty one becomes the current time.
    cms.notes_sp(5, u"spam", u"shop", 1, 2.5, -3, -4, u"buy", u"Order 1", u"2006-1-2 3:4:5");
    cms.notes_sp(5, Text(), u"shop", 2, 0, 1, 0, u"gift", u"It's yours", Text());  // no name: tom
    cms.notes_sp(0, u"spam", u"o'k", 3, 0, 1, 0, u"gift", Text(), Text());          // id 0: tom
    return Text();
  });
  host::Visitor guest(site_);
  Page(guest, [](CMS_Main& cms) {
    // With nobody signed in there is no member to fall back on, so the line is stored with id 0
    // and an empty name. Leaving out the time works like passing it empty.
    cms.notes_sp(0, Text(), u"shop", 4, 0, 1, 0, u"gift", Text());
    return Text();
  });
  EXPECT_EQ(Rows(u"select userid,username,nsort,iid,sp_money,sp_emoney,sp_integral,n_handle,n_remark,n_tim "
                 u"from db_sys_notes where n_id>2 order by n_id"),
            u"5,spam,shop,1,2.5,-3,-4,buy,Order 1,2006-1-2 3:4:5;"
            u"2,tom,shop,2,0,1,0,gift,It's yours,2006-3-5 9:5:7;"
            u"2,tom,o'k,3,0,1,0,gift,,2006-3-5 9:5:7;"
            u"0,,shop,4,0,1,0,gift,,2006-3-5 9:5:7");
}

TEST_F(PaidAccessTest, UploadsDeletedWithTheirItems) {
  const std::string upload = "upload/article/2006-9/";
  for (const char* name : {"200609291830001.jpg", "200609291830002.jpg", "a4.jpg", "a7.jpg"}) {
    dir_.Put(upload + name, "jpeg");
  }
  const Text outside = dir_.Path(u"common/data/sys_unit.xcml");
  // Item 4 has one ordinary file. Item 7 has one too, beside four paths that must not be followed:
  // a climb with "..", an absolute path, a climb hidden behind "upload/", and a web address.
  Exec(u"insert into db_sys_upload (u_url, nsort, iid, u_type) values ('article/2006-9/a4.jpg', 'article', 4, 1), "
       u"('../common/Zelkor_CMS_common.ini', 'article', 7, 1), ('" + outside + u"', 'article', 7, 1), "
       u"('upload/../../common/data/user_group.xcml', 'article', 7, 1), ('http://x.example.com/y.jpg', 'article', 7, 1), "
       u"('article/2006-9/a7.jpg', 'article', 7, 1)");
  auto exists = [this](const std::string& name) { return host::FileExists(dir_.Path(host::FromUtf8(name))); };

  // Only the 5 in the last list takes effect. The empty id selects nothing, so the row with item
  // 0, an upload not yet attached, stays.
  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    cms.upload_del(u"article", Variant(Text()));
    cms.upload_del(u"gallery", Variant(u"5"));  // no rows: nothing
    cms.upload_del(u"article", Variant(u"5, 4"));  // " 4" is no whole number
  });
  EXPECT_FALSE(exists(upload + "200609291830001.jpg"));
  EXPECT_FALSE(exists(upload + "200609291830002.jpg"));
  EXPECT_TRUE(exists(upload + "a4.jpg"));
  EXPECT_EQ(Rows(u"select iid from db_sys_upload order by u_id"), u"0;4;7;7;7;7;7");

  RunLoaded([](CMS_Main& cms, ScriptingContext&) {
    // The bound 3 gives four elements, 0 to 3. The number 4 and the text "7" are accepted as ids,
    // while "x" and 2.5 are passed over without stopping the others.
    Variant ids = Variant::Array1(3);
    ids(0) = 4;
    ids(1) = Text(u"7");
    ids(2) = Text(u"x");
    ids(3) = 2.5;
    cms.upload_del(u"article", ids);
  });
  EXPECT_FALSE(exists(upload + "a4.jpg"));
  // The refused paths of item 7 do not keep its ordinary file from being deleted.
  EXPECT_FALSE(exists(upload + "a7.jpg"));
  // Stored paths that leave the upload folder delete nothing; their rows go.
  EXPECT_TRUE(exists("common/Zelkor_CMS_common.ini"));
  EXPECT_TRUE(exists("common/data/sys_unit.xcml"));
  EXPECT_TRUE(exists("common/data/user_group.xcml"));
  EXPECT_EQ(Rows(u"select iid from db_sys_upload order by u_id"), u"0");
}

TEST_F(PaidAccessTest, UploadsAttachedToTheSavedItem) {
  // An upload without a channel and with item 0 is one that waits for its item to be saved.
  Exec(u"insert into db_sys_upload (u_id, u_url, nsort, iid, u_type) values (20, 'down/new.zip', '', 0, 0)");
  site_.AddPage(u"/save.asp", [](ScriptingContext& ctx) {
    auto cms = std::make_shared<CMS_Main>();
    cms->OnStartPage(ctx);
    cms->Zelkor_CMS_Loader();
    // Only channel and item are passed; the row ids come from the posted field "_upid", so the
    // page has to be reached by a form post.
    cms->upload_note(u"down", 9);
    cms->OnEndPage();
  });
  host::Visitor editor(site_);
  // Row 1 belongs to article 5 already; " 21" and "x" are no ids.
  editor.Post("/save.asp", "_upid=%2C3%2C20%2C1%2C+21%2Cx");
  // The field decodes to ",3,20,1, 21,x". Rows 3 and 20 were free and now belong to item 9 of
  // "down", with type 1; row 1 keeps its owner.
  EXPECT_EQ(Rows(u"select u_id,nsort,iid,u_type from db_sys_upload order by u_id"),
            u"1,article,5,1;2,article,5,1;3,down,9,1;20,down,9,1");

  editor.Post("/save.asp", "_upid=");  // nothing posted: nothing changes
  // Posting an id that is already attached to this item neither fails nor adds a row, so the count
  // stays at 2.
  editor.Post("/save.asp", "_upid=20");
  EXPECT_EQ(Rows(u"select count(*) from db_sys_upload where nsort='down' and iid=9"), u"2");
}

}  // namespace
}  // namespace zelkor
