// Batch actions on list rows through the in-process host: the example's
// article list (/admin/article.asp) and a test page that issues value
// actions and extra statements. Posts are checked against the record the
// emitters issued; forged or foreign posts change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/cms_main.h"
#include "engine/library.h"
#include "examples/pages/pages.h"
#include "host/database.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

bool Has(const Text& body, const Text& part) { return body.find(part) != Text::npos; }

// Batch posts are taken only with a Referer from the site itself; the same body sent with a
// foreign one changes nothing.
const Headers kFromList{{"Referer", "http://localhost/admin/article.asp?mod=article"}};
// The alert text that marks a refused batch. The page answers so for a forged field just as for a
// post without ids.
constexpr char16_t kNoTerm[] = u"Nothing was chosen.";

// The list form's fields as the example page issues them, then extra.
std::string ListPost(const std::string& action, const std::string& ids, const std::string& extra = "") {
  // Repeats the hidden fields that the list page writes, because a post whose names differ from
  // the issued ones is refused. The ids and extra parts are appended as they are, so each must
  // begin with "&". A word such as hidden2 needs no field of its own, since it works on the column
  // of _field_hidden.
  return "_chk=yes&_hde=yes&old_url=%2Fadmin%2Farticle.asp%3Fmod%3Darticle&_data_name=db_article&_field_id=id"
         "&_field_hidden=a_hidden&_field_isgood=a_isgood&_field_istop=a_istop&sel_type=" +
         action + ids + extra;
}

// A page issuing value actions and extra statements for db_article.
void ValuePage(host::ScriptingContext& ctx) {
  // The page object is loaded, the manager part set up and the channel chosen before the head is
  // written and the batch fields are issued.
  auto cms = CreatePageObject<CMS_Main>(ctx, u"Zelkor_CMS_3.CMS_Main");
  cms->Zelkor_CMS_Loader();
  cms->Zelkor_CMS_Manage_load();
  cms->web_nsort(u"article");
  cms->Manage_head();
  // The page is its own target: a batch post is carried out here and the page ends, so no new form
  // is issued in the same request.
  if (cms->hde_chk()) {
    cms->hde_load();
    return;
  }
  host::Response& out = *ctx.Response();
  // The table comes from the article channel chosen above, and the row key is issued as the field
  // "id". The calls below issue what a later post may send back: a column for each word, and for
  // some a value and a statement.
  out.Write(cms->hde_frm() + host::CStr(cms->hde_field(u"id", u"id")));
  out.Write(host::CStr(cms->hde_field(u"author", u"a_author")) + host::CStr(cms->hde_value(u"author", u"O'Neil")));
  // This statement carries both marks: {$id} stands for one row, {$ids} for the whole list of
  // chosen rows.
  out.Write(host::CStr(cms->hde_field(u"hits", u"a_hits")) + host::CStr(cms->hde_value(u"hits", u"5")) +
            host::CStr(cms->hde_sql(u"hits", u"update db_article set a_source='{$ids}' where id={$id}")));
  out.Write(host::CStr(cms->hde_field(u"emoney", u"a_emoney")) + host::CStr(cms->hde_value(u"emoney", u"1e2")) +
            host::CStr(cms->hde_sql(u"emoney", u"update db_article set a_keyword='all {$IDS}' where id in ({$ids})")));
  // Has the special value "_sys" and a statement without any mark, which the test expects to be
  // passed over.
  out.Write(host::CStr(cms->hde_field(u"emoney2", u"a_emoney")) + host::CStr(cms->hde_value(u"emoney2", u"_sys")) +
            host::CStr(cms->hde_sql(u"emoney2", u"update db_article set a_keyword='never'")));
  out.Write(host::CStr(cms->hde_field(u"pin", u"a_istop")) + host::CStr(cms->hde_value(u"pin", u"_sys")));
  // A word without a value of its own works as a flag: lock sets the column to 1 and lock2 sets it
  // to 0.
  out.Write(host::CStr(cms->hde_field(u"lock", u"a_isreview")));
  // Lists the action words on offer. The opposite lock2 must be named here as well, although it
  // shares the column issued for lock; the other words have no opposite on offer.
  out.Write(cms->hde_ck(u"author|hits|emoney|emoney2|pin|lock|lock2"));
}

class BatchPagesTest : public ::testing::Test {
 protected:
  // Sets up the copied site with the example's pages and puts the value page beside them, so that
  // both kinds of batch run on the same database.
  BatchPagesTest() {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    examples::RegisterPages(site_);
    site_.AddPage(u"/admin/value.asp", ValuePage);
  }

  // The password is the same for every user, so an account added by a test must accept it too. The
  // assertion inside ends this helper and not the calling test, which goes on with a failure
  // already recorded.
  static void SignIn(host::Visitor& v, const std::string& user = "admin") {
    const host::HostResponse r =
        v.Post("/admin/index.asp", "_chk=yes&username=" + user + "&password=admin&valcode=",
               Headers{{"Referer", "http://localhost/admin/index.asp"}});
    ASSERT_EQ(r.Header("Location"), "Zelkor_CMS.asp");
  }

  // Returns the result as one text for easy comparison: columns joined by commas, each row closed
  // by a semicolon. Two rows of two columns read "1,1;2,2;", a single count of zero reads "0;",
  // and no rows give an empty text.
  Text Query(const Text& sql) {
    host::Connection conn;
    conn.Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + dir_.Path(u"common/database/zelkor.db"));
    auto rs = conn.Execute(sql);
    Text out;
    for (; !rs->eof(); rs->MoveNext()) {
      for (int32_t c = 0; c < rs->field_count(); ++c) out += (c ? u"," : u"") + host::CStr(rs->field(c));
      out += u";";
    }
    conn.Close();
    return out;
  }
  // Changes the database behind the pages' back, to bring rows into a known state before a post.
  void Exec(const Text& sql) {
    host::Connection conn;
    conn.Open(u"Provider=Microsoft.Jet.Oledb.4.0;Data Source=" + dir_.Path(u"common/database/zelkor.db"));
    conn.Execute(sql);
    conn.Close();
  }
  // The values come as id, hidden, good, top, so "1,0,0,3;" is article 1 with its top mark at 3.
  // Article 3 is read as the neighbour that the posts leave alone.
  Text Flags() { return Query(u"select id, a_hidden, a_isgood, a_istop from db_article where id in (1,2,3) order by id"); }

  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path(), .extra_roots = {}}};
};

TEST_F(BatchPagesTest, ListPageWritesTheControls) {
  host::Visitor v(site_);
  SignIn(v);
  const Text body = v.Get("/admin/article.asp?mod=article").BodyText();
  // These are the fields that ListPost sends back. If the page's form changes, that helper has to
  // change with it.
  EXPECT_TRUE(Has(body, u"\r\n<form name=frm_select action=\"?mod=article&action=handle\" method=post>\r\n"
                        u"<input type=hidden name=_chk value=\"yes\">\r\n<input type=hidden name=_hde value=\"yes\">\r\n"
                        u"<input type=hidden name=old_url value=\"/admin/article.asp?mod=article\">\r\n"
                        u"<input type=hidden name=_data_name value=\"db_article\">\r\n"
                        u"<input type=hidden name=_field_id value=\"id\">"))
      << host::ToUtf8(body);
  EXPECT_TRUE(Has(body, u"<input type=checkbox name=sel_all value=\"yes\" onclick=\"javascript:select_all();\">"));
  const Text newest = Query(u"select max(id) from db_article");
  // Query closes its row with a semicolon, which is cut off here to leave the bare id.
  EXPECT_TRUE(Has(body, u"<input type=checkbox name=sel_id value=\"" + newest.substr(0, newest.size() - 1) + u"\">"));
  EXPECT_TRUE(Has(body, u"<select name=sel_type class=sel size=1><option value=\"hidden\">Hide</option>"
                        u"<option value=\"hidden2\">Show</option>"));
  EXPECT_TRUE(Has(body, u"<option value=\"delete\">Delete</option></select> <input type=submit class=btns "
                        u"value=\"Apply\" onclick=\"javascript:return select_click();\">"));
  // The menu links the list and the publisher.
  const Text main = v.Get("/admin/Zelkor_CMS.asp").BodyText();
  EXPECT_TRUE(Has(main, u"article.asp?mod=article")) << host::ToUtf8(main);
  EXPECT_TRUE(Has(main, u"template.asp?nsort=article"));
}

TEST_F(BatchPagesTest, FlagActionsSetTheirColumns) {
  host::Visitor v(site_);
  SignIn(v);
  // Showing the list is not idle: it issues the record against which the posts below are checked,
  // and without it they would be refused.
  v.Get("/admin/article.asp?mod=article");
  // Every mark starts at 0, so whatever the cases find was set by their own posts.
  Exec(u"update db_article set a_hidden=0, a_isgood=0, a_istop=0");
  // The cases build on each other: each first word sets a mark and the word ending in 2 clears it
  // again, so the clearing has something to undo. The top mark goes through 1, 2 and 3 before
  // istop2 returns it to 0. HIDDEN2 shows that action words match in any letter case.
  const struct {
    std::string action;
    Text flags;  // rows 1, 2 (posted) and 3 (not posted)
  } cases[] = {
      {"hidden", u"1,1,0,0;2,1,0,0;3,0,0,0;"},   {"HIDDEN2", u"1,0,0,0;2,0,0,0;3,0,0,0;"},
      {"isgood", u"1,0,1,0;2,0,1,0;3,0,0,0;"},   {"isgood2", u"1,0,0,0;2,0,0,0;3,0,0,0;"},
      {"istop", u"1,0,0,1;2,0,0,1;3,0,0,0;"},    {"istopz", u"1,0,0,2;2,0,0,2;3,0,0,0;"},
      {"istops", u"1,0,0,3;2,0,0,3;3,0,0,0;"},   {"istop2", u"1,0,0,0;2,0,0,0;3,0,0,0;"},
  };
  for (const auto& c : cases) {
    // The host joins ticked boxes as "1, x, 2": the x is dropped.
    const host::HostResponse r =
        v.Post("/admin/article.asp?mod=article&action=handle", ListPost(c.action, "&sel_id=1&sel_id=x&sel_id=2"),
               kFromList);
    EXPECT_EQ(Flags(), c.flags) << c.action;
    // The first number counts the ids that were accepted: 1 and 2, with the x left out.
    EXPECT_TRUE(Has(r.BodyText(), u"alert(\"2 of 0 records were processed.\");")) << host::ToUtf8(r.BodyText());
    EXPECT_TRUE(Has(r.BodyText(), u"/admin/article.asp?mod=article")) << c.action;
  }
}

TEST_F(BatchPagesTest, ForumAndAnnouncementListsUseTheirTablesColumns) {
  host::Visitor v(site_);
  SignIn(v);
  // The forum's table names its columns with t_, so the key is t_id. This request also issues the
  // record for the post below.
  const Text forum = v.Get("/admin/article.asp?mod=forum").BodyText();
  EXPECT_TRUE(Has(forum, u"<input type=hidden name=_field_id value=\"t_id\">")) << host::ToUtf8(forum);
  EXPECT_TRUE(Has(forum, u"<input type=hidden name=_field_isgood value=\"t_isgood\">"));
  EXPECT_TRUE(Has(forum, u"<tr class=\"row\" id=\"row6\">"));
  Exec(u"update db_bbs_topic set t_isgood=0");
  const Headers from_forum{{"Referer", "http://localhost/admin/article.asp?mod=forum"}};
  v.Post("/admin/article.asp?mod=forum&action=handle",
         "_chk=yes&_hde=yes&old_url=%2Fadmin%2Farticle.asp%3Fmod%3Dforum&_data_name=db_bbs_topic&_field_id=t_id"
         "&_field_isgood=t_isgood&sel_type=isgood&sel_id=2&sel_id=5",
         from_forum);
  // With all good marks cleared first, exactly the two posted topics may come back.
  EXPECT_EQ(Query(u"select t_id from db_bbs_topic where t_isgood=1 order by t_id"), u"2;5;");

  // Announcements have no good mark: neither offered nor taken.
  const Text notes = v.Get("/admin/article.asp?mod=announce").BodyText();
  EXPECT_TRUE(Has(notes, u"<th>Hidden</th><th>Pin</th>")) << host::ToUtf8(notes);
  EXPECT_FALSE(Has(notes, u"isgood"));
  const Headers from_notes{{"Referer", "http://localhost/admin/article.asp?mod=announce"}};
  // The body names a column for isgood although the page issued none, so that action must be
  // refused. The same body with istopz is taken, which shows that the surplus field does not spoil
  // the rest of the post.
  const std::string post = "_chk=yes&_hde=yes&old_url=%2Fadmin%2Farticle.asp%3Fmod%3Dannounce&_data_name=db_announce"
                           "&_field_id=id&_field_isgood=n_isgood&_field_istop=n_istop&sel_id=2&sel_type=";
  EXPECT_TRUE(Has(v.Post("/admin/article.asp?mod=announce&action=handle", post + "isgood", from_notes).BodyText(),
                  kNoTerm));
  v.Post("/admin/article.asp?mod=announce&action=handle", post + "istopz", from_notes);
  // Announcement 2 gets the value 2 from istopz, while announcement 1, which was not posted, stays
  // at 1.
  EXPECT_EQ(Query(u"select id, n_istop from db_announce order by id"), u"1,1;2,2;");
}

TEST_F(BatchPagesTest, DeleteRemovesTheUploadsFirst) {
  host::Visitor v(site_);
  SignIn(v);
  v.Get("/admin/article.asp?mod=article");
  const std::filesystem::path file = std::filesystem::path(dir_.native()) / "upload/article/2006-9/200609291830001.jpg";
  // The file is made by hand at the place the upload belongs, with its folder. If it were not
  // there before the post, its absence afterwards would prove nothing.
  std::filesystem::create_directories(file.parent_path());
  { std::ofstream(file) << "x"; }
  v.Post("/admin/article.asp?mod=article&action=handle", ListPost("delete", "&sel_id=5&sel_id=4"), kFromList);
  EXPECT_EQ(Query(u"select count(*) from db_article where id in (4,5)"), u"0;");
  // No upload row of the channel may remain, so the rows of the deleted articles go along with
  // them. Article 3 is checked last to show that the deletion kept to the posted ids.
  EXPECT_EQ(Query(u"select count(*) from db_sys_upload where nsort='article'"), u"0;");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(Query(u"select count(*) from db_article where id=3"), u"1;");
}

TEST_F(BatchPagesTest, ForgedOrIncompletePostsChangeNothing) {
  host::Visitor v(site_);
  SignIn(v);
  // With a record issued, the refusals below are due to the bodies themselves and not to a list
  // that was never shown.
  v.Get("/admin/article.asp?mod=article");
  Exec(u"update db_article set a_hidden=0, a_isgood=0, a_istop=0");
  // The snapshot covers all articles and includes the topic, since one forged body aims at
  // a_topic.
  const Text before = Query(u"select id, a_topic, a_hidden, a_isgood from db_article order by id");
  // Most bodies are sound apart from one detail, so a failing case points at the check concerned.
  // The table name must match in exact case, and a value or statement that was not issued spoils
  // an action that is otherwise on offer.
  const struct {
    std::string name, body;
  } cases[] = {
      {"no ids", ListPost("hidden", "&sel_id=x")},
      {"no action", ListPost("", "&sel_id=1")},
      {"not offered", ListPost("lock", "&sel_id=1&_field_lock=a_hidden")},
      {"forged column",
       "_chk=yes&_hde=yes&_data_name=db_article&_field_id=id&_field_hidden=a_topic&sel_type=hidden&sel_id=1"},
      {"forged key", "_chk=yes&_hde=yes&_data_name=db_article&_field_id=a_isgood&_field_hidden=a_hidden"
                     "&sel_type=hidden&sel_id=1"},
      {"forged table", "_chk=yes&_hde=yes&_data_name=db_news&_field_id=id&_field_hidden=a_hidden&sel_type=hidden"
                       "&sel_id=1"},
      {"table case", "_chk=yes&_hde=yes&_data_name=DB_article&_field_id=id&_field_hidden=a_hidden&sel_type=hidden"
                     "&sel_id=1"},
      {"forged value", ListPost("hidden", "&sel_id=1", "&_value_hidden=5")},
      {"forged statement", ListPost("hidden", "&sel_id=1", "&_sql_hidden=delete+from+db_article+where+{$ids}")},
  };
  for (const auto& c : cases) {
    const host::HostResponse r = v.Post("/admin/article.asp?mod=article&action=handle", c.body, kFromList);
    EXPECT_TRUE(Has(r.BodyText(), kNoTerm)) << c.name << ": " << host::ToUtf8(r.BodyText());
  }
  // Compared once after all the cases, so a difference means that at least one of them wrote to
  // the table.
  EXPECT_EQ(Query(u"select id, a_topic, a_hidden, a_isgood from db_article order by id"), before);

  // Not a batch post: another origin, a GET, a wrong _hde.
  const std::string ok = ListPost("hidden", "&sel_id=1");
  v.Post("/admin/article.asp?mod=article&action=handle", ok, Headers{{"Referer", "http://evil.example/x"}});
  v.Get("/admin/article.asp?mod=article&action=handle&" + ok);
  // The correct opening is cut off and written anew with "YES", leaving the other fields as they
  // were. These three requests are judged by the data alone, not by an alert.
  v.Post("/admin/article.asp?mod=article", "_chk=yes&_hde=YES" + ok.substr(std::string("_chk=yes&_hde=yes").size()),
         kFromList);
  EXPECT_EQ(Query(u"select id, a_topic, a_hidden, a_isgood from db_article order by id"), before);
}

TEST_F(BatchPagesTest, ListNeverIssuedAndVisitorsWithoutRightChangeNothing) {
  Exec(u"update db_article set a_hidden=0");
  // The account has a rights text of 200 zeros and grade 1, so it can sign in but may not use the
  // list.
  Exec(u"insert into db_sys_manager (m_user, m_username, m_password, m_popedom, m_grade, m_hidden) values "
       u"('editor', 'Editor', '7a57a5a743894a0e', '" + Text(200, u'0') + u"', 1, 0)");
  // One body serves all three visitors, so the different answers come from who sends it: a refused
  // batch, the sign-in page, or the main page with the popedom error.
  const std::string post = ListPost("hidden", "&sel_id=1");
  {
    host::Visitor fresh(site_);  // signed in, but the list page was never shown
    SignIn(fresh);
    const host::HostResponse r = fresh.Post("/admin/article.asp?mod=article&action=handle", post, kFromList);
    EXPECT_TRUE(Has(r.BodyText(), kNoTerm));
  }
  {
    host::Visitor guest(site_);
    EXPECT_EQ(guest.Post("/admin/article.asp?mod=article&action=handle", post, kFromList).Header("Location"), "./");
  }
  {
    host::Visitor editor(site_);
    SignIn(editor, "editor");
    EXPECT_EQ(editor.Post("/admin/article.asp?mod=article&action=handle", post, kFromList).Header("Location"),
              "Zelkor_CMS.asp?action=main&error=popedom");
  }
  // The sum runs over the whole table, so it would betray a single article hidden by any of the
  // three.
  EXPECT_EQ(Query(u"select sum(a_hidden) from db_article"), u"0;");
}

TEST_F(BatchPagesTest, ValueActionsAndExtraStatements) {
  host::Visitor v(site_);
  SignIn(v);
  const Text page = v.Get("/admin/value.asp").BodyText();
  // In the form the quote is coded as "&#39;", but the browser would send the plain character. The
  // posts below therefore carry "%27", and the comparison with the issued value must work on the
  // decoded text.
  EXPECT_TRUE(Has(page, u"\r\n<input type=hidden name=_value_author value=\"O&#39;Neil\">")) << host::ToUtf8(page);
  EXPECT_TRUE(Has(page, u"name=_sql_hits value=\"update db_article set a_source='{$ids}' where id={$id}\">"));
  // The columns start at values that no expected result shares with them: a_emoney is 7, so both
  // the later 100 and 0 are real changes.
  Exec(u"update db_article set a_hits=0, a_emoney=7, a_istop=0, a_source='', a_keyword=''");
  const Headers from{{"Referer", "http://localhost/admin/value.asp"}};
  const std::string base = "_chk=yes&_hde=yes&_data_name=db_article&_field_id=id&sel_id=2&sel_id=3";
  // Each call adds the fields of one action to the common part. Values and statements must repeat
  // the issued text exactly, which is why they are written out in encoded form.
  auto post = [&](const std::string& fields) { return v.Post("/admin/value.asp", base + fields, from); };

  post("&sel_type=author&_field_author=a_author&_value_author=O%27Neil");
  // The quote inside the value must reach the table as one character, without breaking the update
  // that carries it.
  EXPECT_EQ(Query(u"select a_author from db_article where id in (2,3)"), u"O'Neil;O'Neil;");

  // A number goes in bare; the statement runs once per id with both marks.
  post("&sel_type=hits&_field_hits=a_hits&_value_hits=5"
       "&_sql_hits=update+db_article+set+a_source%3D%27%7B%24ids%7D%27+where+id%3D%7B%24id%7D");
  // Each row reads as a_hits 5 followed by a_source "2,3"; the second comma belongs to the stored
  // list of ids and does not separate columns.
  EXPECT_EQ(Query(u"select a_hits, a_source from db_article where id in (2,3) order by id"), u"5,2,3;5,2,3;");

  // "1e2" is written as 100; {$IDS} in capitals is found but not replaced.
  post("&sel_type=emoney&_field_emoney=a_emoney&_value_emoney=1e2"
       "&_sql_emoney=update+db_article+set+a_keyword%3D%27all+%7B%24IDS%7D%27+where+id+in+%28%7B%24ids%7D%29");
  EXPECT_EQ(Query(u"select a_emoney, a_keyword from db_article where id in (2,3) order by id"),
            u"100,all {$IDS};100,all {$IDS};");

  // "_sys" gives '0' for a word ending in 2, else '1'; a statement without
  // marks is not run.
  post("&sel_type=emoney2&_field_emoney2=a_emoney&_value_emoney2=_sys"
       "&_sql_emoney2=update+db_article+set+a_keyword%3D%27never%27");
  // The keyword is still the one from the step before, which proves that the statement setting it
  // to "never" did not run.
  EXPECT_EQ(Query(u"select a_emoney, a_keyword from db_article where id=2"), u"0,all {$IDS};");
  post("&sel_type=pin&_field_pin=a_istop&_value_pin=_sys");
  // The word pin does not end in 2, so "_sys" gives 1 for the posted rows 2 and 3; row 1 keeps its
  // 0.
  EXPECT_EQ(Query(u"select a_istop from db_article where id in (1,2,3) order by id"), u"0;1;1;");

  // LOCK in capitals finds the column issued for lock. The next post reaches the same column
  // through lock2 and takes the mark back.
  post("&sel_type=LOCK&_field_lock=a_isreview");
  EXPECT_EQ(Query(u"select a_isreview from db_article where id in (2,3)"), u"1;1;");
  post("&sel_type=lock2&_field_lock=a_isreview");
  EXPECT_EQ(Query(u"select a_isreview from db_article where id in (2,3)"), u"0;0;");
}

}  // namespace
}  // namespace zelkor
