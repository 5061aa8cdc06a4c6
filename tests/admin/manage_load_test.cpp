// The admin start (redirect and manage_url, slots, page_load, the grade
// override) and the permission test Manage_popedom.
#include "admin/admin_fixture.h"

namespace zelkor {
namespace {

using test::Has;

class ManageLoadTest : public test::AdminTest {};

TEST_F(ManageLoadTest, WithoutManagerStoresTheAddressAndRedirects) {
  // One address with a query and one without: the second must be stored with no trailing question
  // mark.
  for (const char* url : {"/admin/list.asp?mod=news&id=3", "/admin/list.asp"}) {
    host::Visitor v(site_);
    bool after = false;
    const host::HostResponse r = RunLoaded(
        [&](CMS_Main& cms, host::ScriptingContext&) {
          cms.Zelkor_CMS_Manage_load();
          // Stays false because the load ends the page at the redirect, so code after it does not
          // run for a visitor without a manager.
          after = true;
        },
        url, &v);
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.Header("Location"), "./");
    EXPECT_FALSE(after);
    Text stored;
    // A second page of the same visitor reads the session. It leaves out the admin load, which
    // would redirect again.
    Page([&](CMS_Main& cms, host::ScriptingContext&) { stored = cms.code_str(cms.session_get(u"manage_url")); },
         "/admin/t.asp", &v);
    EXPECT_EQ(host::ToUtf8(stored), url);
  }
}

TEST_F(ManageLoadTest, SlotsOfTheManagerAndTheRequest) {
  host::Visitor v(site_);
  SignIn(v, u"editor", 5, Popedom({1}), u"Ed");
  Text slots;
  Page([&](CMS_Main& cms, host::ScriptingContext&) {
    cms.Zelkor_CMS_Manage_load();
    for (uint8_t n : {6, 8, 11, 17, 18, 21, 22, 23, 24, 26, 27}) slots += cms.code_str(cms.web(n)) + u"|";
    slots += host::NumText(host::Len(cms.code_str(cms.web(25))));
  }, "/admin/t.asp?mod=news&action=AddSave&id=5&classid=-2", &v);
  // The id 5 reaches slot 6, but classid -2 becomes 0 in slot 8. Slot 11 keeps mod and drops
  // action, id and classid, ending in & so that more can be appended. AddSave becomes Add and add.
  // Slot 25 is compared by its length of 200 alone.
  EXPECT_EQ(slots, u"5|0|?mod=news&|Add|add|editor|5|0|Ed|0|0|200");
}

TEST_F(ManageLoadTest, PageLoadActions) {
  struct Case {
    const char *action;
    const char16_t *expected;  // slots 17 and 18
  } cases[] = {{"AddSave", u"Add|add"}, {"edit_add", u"Add|add"}, {"EditSave", u"Edit|edit"}, {"list", u"|"}};
  // The action edit_add contains both words and gives Add, so add wins over edit. An action with
  // neither word leaves both slots empty.
  for (const Case& c : cases) {
    Text slots;
    Page([&](CMS_Main& cms, host::ScriptingContext&) {
      cms.page_load();
      slots = cms.code_str(cms.web(17)) + u"|" + cms.code_str(cms.web(18));
    }, std::string("/admin/t.asp?action=") + c.action);
    EXPECT_EQ(slots, c.expected) << c.action;
  }
}

TEST_F(ManageLoadTest, GradeOverrideOfSettingThree) {
  // The setting is a comma list of user names. Both users match it, chief in another case than
  // written, and their grade 10 comes out as 9.
  ini_.key(u"Zelkor_CMS", u"03", u"boss,Chief");
  for (const char16_t* user : {u"chief", u"boss"}) {
    host::Visitor v(site_);
    SignIn(v, user, 10, Popedom({}));
    Text grade;
    Page([&](CMS_Main& cms, host::ScriptingContext&) {
      cms.Zelkor_CMS_Manage_load();
      grade = cms.code_str(cms.web(22));
    }, "/admin/t.asp", &v);
    EXPECT_EQ(grade, u"9") << host::ToUtf8(user);
  }
  // A name that merely begins with a listed one is not matched, so chiefs keeps grade 10.
  host::Visitor other(site_);
  SignIn(other, u"chiefs", 10, Popedom({}));
  Text grade;
  Page([&](CMS_Main& cms, host::ScriptingContext&) {
    cms.Zelkor_CMS_Manage_load();
    grade = cms.code_str(cms.web(22));
  }, "/admin/t.asp", &other);
  EXPECT_EQ(grade, u"10");
}

TEST_F(ManageLoadTest, ManagePopedomNeverFails) {
  const Text p5 = Popedom({1, 2, 3, 4, 6, 200});  // index 5 is 0
  // Whole numbers are indexes counted from 1, other text is a channel name. Index 0 passes even
  // with a malformed string, and -1 needs grade 10. Otherwise the string must be 200 digits long:
  // 201 characters or a letter in it give False, as does index 201. Index -3, 1.5 and unknown
  // names pass, since they lead to no permission to test.
  struct Case {
    const char16_t* nsort;
    Text popedom;
    int16_t grade;
    bool expected;
  } cases[] = {
      {u"-1", p5, 10, true},        {u"-1", p5, 9, false},       {u"5", p5, 9, false},
      {u"4", p5, 9, true},          {u"0", u"short", 1, true},   {u"200", p5, 1, true},
      {u"201", p5, 1, false},       {u"-3", p5, 1, true},        {u"4", p5 + u"1", 1, false},
      {u"4", Popedom({4}, u'a'), 1, false},  {u"1.5", p5, 1, true}, {u"article", p5, 1, true},
      {u"news", p5, 1, true},       {u"nothing", p5, 1, true},   {u"article", Popedom({}), 1, false},
      {u"abc1", p5, 0, true},
  };
  Page([&](CMS_Main& cms, host::ScriptingContext&) {
    for (const Case& c : cases) {
      EXPECT_EQ(cms.Manage_popedom(c.nsort, c.popedom, c.grade), c.expected)
          << host::ToUtf8(c.nsort) << " grade " << c.grade;
    }
    // Empty arguments take the slots; odd slot values give False or True.
    cms.web_set(22, Text(u"x"));
    // With grade x, index 5 is refused here and index 4 passes below, so an unusable grade leaves
    // the decision to the digits.
    cms.web_set(23, Text(u"5"));
    cms.web_set(25, p5);
    EXPECT_FALSE(cms.Manage_popedom(u""));
    cms.web_set(23, Text(u"4"));
    EXPECT_TRUE(cms.Manage_popedom(u""));
    // A Null permission string refuses the index that has just passed.
    cms.web_set(25, Variant::Null());
    EXPECT_FALSE(cms.Manage_popedom(u""));
    // Grade 10 passes although slot 25 is still Null, so the grade outweighs the permission
    // string.
    cms.web_set(22, 10);
    EXPECT_TRUE(cms.Manage_popedom(u""));
  });
}

}  // namespace
}  // namespace zelkor
