// Member groups on a copy of the example site: the group table and its
// settings, powers, member flags, ranks and honours.
#include <gtest/gtest.h>

#include "engine/site_fixture.h"

namespace zelkor {

// Sets a member's group without a sign-in, so the group look-ups can be tested with no member row
// or cookie.
class CMS_MainTestAccess {
 public:
  // What the member step hands over once a member is identified.
  static void Member(CMS_Main& cms, const Variant& groupid) { cms.user_group_member(groupid); }
  // The table row found for the member's group. It is 0 when the search finds none, as for group 3
  // in a table whose count is 2.
  static int32_t Index(const CMS_Main& cms) { return cms.user_group_index; }
  // One less than the number of records: three groups give 2. It is also the last row the member
  // search reaches.
  static int32_t Count(const CMS_Main& cms) { return cms.user_group_num; }
};

namespace {

using host::CStr;
using host::HostResponse;
using host::ScriptingContext;
using Access = CMS_MainTestAccess;

// An xcml data file of records given as field values.
std::string DataFile(const std::string& fields, const std::vector<std::vector<std::string>>& records) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"data\">\r\n"
      "<configure><node>item</node><field>" +
      fields + "</field></configure>\r\n";
  std::vector<std::string> names;
  // Splits the field list at its commas. At the last name comma is npos, and the oversized length
  // makes substr take the rest of the string.
  for (size_t start = 0;;) {
    const size_t comma = fields.find(',', start);
    names.push_back(fields.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (const auto& r : records) {
    xml += "<item>";
    // Values are written without escaping, so they must hold no markup. A record may have fewer
    // values than there are fields, as {"0", "G"} has, but never more, since names is indexed by
    // the value's position.
    for (size_t i = 0; i < r.size(); ++i) xml += "<" + names[i] + ">" + r[i] + "</" + names[i] + ">";
    xml += "</item>\r\n";
  }
  return xml + "</xcml>\r\n";
}

// Settings "1".."n" joined by ",".
std::string Numbers(int n) {
  std::string s;
  // The values are multiples of ten, so that a setting's value differs from its position:
  // Numbers(3) is "10,20,30" and entry 40 reads 400.
  for (int i = 1; i <= n; ++i) s += (i > 1 ? "," : "") + std::to_string(i * 10);
  return s;
}

class MemberGroupsTest : public test::SiteTest {
 protected:
  // The text is written after the page has loaded, so a page stopped by the loader does not show
  // it.
  Text Loaded(const std::function<Text(CMS_Main&)>& body) {
    return RunLoaded([&body](CMS_Main& cms, ScriptingContext& ctx) { ctx.Response()->Write(body(cms)); })
        .BodyText();
  }
  bool Cached() const {
    return site_.application()->Has(u"zr_user_group") && site_.application()->Has(u"zr_user_group_config");
  }
};

TEST_F(MemberGroupsTest, ExampleGroupsAreCachedOnce) {
  EXPECT_EQ(Loaded([](CMS_Main& cms) {
              // The id is looked up in the group table, so this call has to follow the load that
              // RunLoaded makes.
              Access::Member(cms, 3);
              return host::NumText(Access::Count(cms)) + u"|" + CStr(cms.user_group(u"name")) + u"|" +
                     cms.user_group_config(31) + u"|" + CStr(cms.user_group(u"name", 0));
            }),
            u"3|VIP Members|1|Guests");
  ASSERT_TRUE(Cached());
  // Later pages copy the cache: the file is not read again.
  dir_.Put("common/data/user_group.xcml", DataFile("id,name,remark,config", {{"5", "Five", "", "1"}, {"0", "G"}}));
  EXPECT_EQ(Loaded([](CMS_Main& cms) { return CStr(cms.user_groups(1, 1)); }), u"Administrators");
  // One missing entry rebuilds both from the file.
  site_.application()->Remove(u"zr_user_group_config");
  // user_groups takes a row and a column, so (1, 1) is the name in the first record.
  // user_group_config takes a setting and a group id, so (1, 5) is the first setting of group 5.
  EXPECT_EQ(Loaded([](CMS_Main& cms) { return CStr(cms.user_groups(1, 1)) + u"|" + cms.user_group_config(1, 5); }),
            u"Five|1");
  EXPECT_EQ(CStr(site_.application()->Get(u"zr_user_group")(1, 1)), u"Five");
}

TEST_F(MemberGroupsTest, TooFewGroupsStopThePage) {
  // One group is too few, and "x" is no data file at all. Both end the page with the same message.
  for (const std::string& file : {DataFile("id,name,remark,config", {{"1", "One", "", "1"}}), std::string("x")}) {
    dir_.Put("common/data/user_group.xcml", file);
    const Text body = Loaded([](CMS_Main&) { return Text(u"after"); });
    EXPECT_NE(body.find(u"The member group table is incomplete."), Text::npos);
    EXPECT_EQ(body.find(u"after"), Text::npos);
    // Neither entry may remain after a failure, or later pages would copy an incomplete table
    // instead of reading the mended file.
    EXPECT_FALSE(site_.application()->Has(u"zr_user_group"));
    EXPECT_FALSE(site_.application()->Has(u"zr_user_group_config"));
  }
}

TEST_F(MemberGroupsTest, GroupCellsAndSettings) {
  // Groups 1, 2 and 3: the count is 2, so member look-ups never reach 3.
  dir_.Put("common/data/user_group.xcml",
           DataFile("id,name,config,remark", {{"1", "One", Numbers(120), "first"},
                                              {"2", "Two", Numbers(40), "second"},
                                              {"3", "Three", "7", "third"}}));
  // A look-up that finds no group hands back what was asked: setting 31 gives "31" and "name"
  // gives "name". With a group found, an unknown column such as "Name" or "9" gives the id, and
  // "1.9" is cut to column 1. Setting 41 of group 2, past its 40 entries, is empty, while setting
  // 150 of group 1 reads its first entry, 10.
  const struct {
    int member;  // the member's group id; -1 a guest
    std::function<Text(CMS_Main&)> read;
    const char16_t* expected;
  } cases[] = {
      {-1, [](CMS_Main& c) { return host::NumText(Access::Count(c)); }, u"2"},
      {-1, [](CMS_Main& c) { return c.user_group_config(31); }, u"31"},
      {-1, [](CMS_Main& c) { return CStr(c.user_group(u"name")); }, u"name"},
      {3, [](CMS_Main& c) { return host::NumText(Access::Index(c)) + c.user_group_config(1); }, u"01"},
      {3, [](CMS_Main& c) { return CStr(c.user_group(u"name", 3)); }, u"Three"},
      {2, [](CMS_Main& c) { return host::NumText(Access::Index(c)) + u"|" + c.user_group_config(40); }, u"2|400"},
      {2, [](CMS_Main& c) { return c.user_group_config(41) + u"|" + c.user_group_config(3, 3); }, u"|3"},
      {2, [](CMS_Main& c) { return CStr(c.user_group(u"remark")) + CStr(c.user_group(u"3")); }, u"secondsecond"},
      {-1, [](CMS_Main& c) { return c.user_group_config(100, 1) + u"|" + c.user_group_config(150, 1); }, u"1000|10"},
      {-1, [](CMS_Main& c) { return CStr(c.user_group(u"Name", 1)) + CStr(c.user_group(u"9", 1)); }, u"11"},
      {-1, [](CMS_Main& c) { return CStr(c.user_group(u"1.9", 2)) + CStr(c.user_group(u"name", 7)); }, u"Twoname"},
      {-1, [](CMS_Main& c) { return CStr(c.user_groups(3, 1)) + u"|" + CStr(c.user_groups(4, 9)); }, u"Three|"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(Loaded([&c](CMS_Main& cms) {
                // A guest case skips this call, so the page keeps the group state it was loaded
                // with.
                if (c.member >= 0) Access::Member(cms, c.member);
                return c.read(cms);
              }),
              c.expected)
        << "case " << i;
  }
}

TEST_F(MemberGroupsTest, PowerCheck) {
  dir_.Put("common/data/user_power.xcml",
           DataFile("key,name,groups", {{"post", "Post", "0.1"}, {"open", "Open", ""}, {"admin", "Admin", "1"}}));
  // A power is either a key of the data file or a literal list of group ids parted by dots. Ids
  // match whole, so group 12 is not in "1.2" and group 2 is not in "12.3". An empty list admits
  // everyone, and "post" stands for "0.1", which takes in guests but not group 2.
  const struct {
    const char16_t* power;
    int member;  // -1 a guest
    // With 255 the visitor's own group decides. Another value is tested in its place, so a guest
    // asked about group 2 holds "1.2".
    uint8_t group;
    bool held;
  } cases[] = {
      {u"1.2", 2, 255, true},    {u"1.2", 12, 255, false}, {u"1.2", -1, 255, false}, {u"1.2", -1, 2, true},
      {u"", -1, 255, true},      {u"post", -1, 255, true},  {u"post", 2, 255, false}, {u"open", 7, 255, true},
      {u"admin", 1, 255, true},  {u"Admin", 1, 255, false},  // keys with letter case: a literal list
      {u"0", -1, 255, true},     {u"12.3", 2, 255, false},
  };
  for (const auto& c : cases) {
    const Text held = Loaded([&c](CMS_Main& cms) {
      if (c.member >= 0) Access::Member(cms, c.member);
      return cms.user_power_check(c.power, c.group) ? Text(u"yes") : Text(u"no");
    });
    EXPECT_EQ(held, c.held ? u"yes" : u"no") << host::ToUtf8(c.power) << " member " << c.member;
  }
}

TEST_F(MemberGroupsTest, MemberFlags) {
  // Five digits and 45 zeros make the full 50. Positions count from 1, so flag 3 is 1 and flag 5
  // is 9. A position outside 1 to 50, a shorter text or one with a character that is no digit
  // gives 0.
  const Text flags = u"00109" + Text(45, u'0');
  const struct {
    uint8_t n;
    Text text;
    uint8_t expected;
  } cases[] = {
      {3, flags, 1}, {5, flags, 9}, {1, flags, 0}, {51, flags, 0}, {0, flags, 0},
      {3, flags.substr(1), 0},  // 49 digits
      {2, u"0x" + Text(48, u'0'), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Loaded([&c](CMS_Main& cms) { return host::NumText(cms.user_p(c.n, c.text)); }), host::NumText(c.expected))
        << int(c.n);
  }
  // Without a text the page's member flags web(25) are read.
  EXPECT_EQ(Loaded([&flags](CMS_Main& cms) {
              cms.web_set(25, flags);
              return host::NumText(cms.user_p(3));
            }),
            u"1");
}

TEST_F(MemberGroupsTest, RankPictures) {
  // The title carries the whole rank after capping, not the share of a single picture, so the five
  // suns for rank 100 all say 80.
  auto tag = [](const char* picture, const char* rank) {
    return host::FromUtf8(std::string("<img border=0 src=\"/images/rank/") + picture + ".gif\" title=\"Rank: " + rank +
                          "\">");
  };
  // A sun counts 16, a moon 4 and a star 1, so 21 gives one of each. Ranks above 80 are cut to 80,
  // which is five suns. Zero, text that is no number and an empty value give no picture.
  const struct {
    Variant rank;
    Text html;
  } cases[] = {
      {21, tag("sun", "21") + tag("moon", "21") + tag("star", "21")},
      {u"100", tag("sun", "80") + tag("sun", "80") + tag("sun", "80") + tag("sun", "80") + tag("sun", "80")},
      {3, tag("star", "3") + tag("star", "3") + tag("star", "3")},
      {4, tag("moon", "4")},
      {0, Text()},
      {u"abc", Text()},
      {Variant(), Text()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Loaded([&c](CMS_Main& cms) { return cms.user_rank(c.rank); }), c.html) << host::ToUtf8(CStr(c.rank));
  }
}

TEST_F(MemberGroupsTest, HonourPictures) {
  // The pictures follow the order of the list. A name the site does not know, here zz, is passed
  // over without leaving a gap.
  EXPECT_EQ(Loaded([](CMS_Main& cms) { return cms.user_honor(u"writer,zz,star") + u"|" + cms.user_honor(u""); }),
            u"<img border=0 src=\"/images/honor/writer.gif\" title=\"Writer\">"
            u"<img border=0 src=\"/images/honor/star.gif\" title=\"Star member\">|");
}

}  // namespace
}  // namespace zelkor
