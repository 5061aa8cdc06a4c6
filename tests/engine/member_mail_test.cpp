// Site mail, avatars and member links on a copy of the example site: the
// recipient check and its mailbox capacity, stored mails and the new-mail
// counter, the avatar tag, the profile links and their flag expressions.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "engine/site_fixture.h"

namespace zelkor {
namespace {

using host::CStr;
using host::NumText;
using host::ScriptingContext;

// Fixture whose helpers run their work inside a loaded page and bring the result back as response
// text, so the tests compare strings. Capacity changes go through the group file, because the page
// code reads its groups from there or from the application's cached tables.
class MemberMailTest : public test::SiteTest {
 protected:
  // The body's text on a loaded page.
  Text Loaded(const std::function<Text(CMS_Main&)>& body) {
    // The lambda holds body by reference. That works because the page has finished and its text is
    // taken before Loaded returns.
    return RunLoaded([&body](CMS_Main& cms, ScriptingContext& ctx) { ctx.Response()->Write(body(cms)); })
        .BodyText();
  }

  // Rows of a select as "a,b;c,d".
  Text Rows(const Text& sql) {
    return Loaded([&sql](CMS_Main& cms) {
      const Variant t = cms.exec_array(sql);
      // A result that is no array is returned as its own text, so a failed expectation shows what
      // came back instead of failing on an index.
      if (!t.is_array()) return CStr(t);
      Text out;
      // Rows count from 1 but columns from 0, and both upper bounds are inclusive. Values are
      // joined unescaped, so a stored comma or semicolon would look like a separator.
      for (int32_t r = 1; r <= t.ubound(1); ++r) {
        if (r > 1) out += u";";
        for (int32_t c = 0; c <= t.ubound(2); ++c) out += (c > 0 ? u"," : u"") + CStr(t(r, c));
      }
      return out;
    });
  }

  // Sets the mailbox capacity (setting 36) of groups in the site's group
  // file and drops the cached group tables.
  void SetMailCapacity(const std::map<int, int>& capacity) {
    const std::string path = dir_.native() + "/common/data/user_group.xcml";
    std::stringstream in;
    in << std::ifstream(path).rdbuf();
    std::string xml = in.str();
    for (const auto& [group, mails] : capacity) {
      // The id is looked up first so that the next config element after it is the one of this
      // group. The groups are edited one by one in the same string and written back once.
      size_t at = xml.find("<id>" + std::to_string(group) + "</id>");
      // A failed assertion leaves only this helper, before the file is written or the cache
      // dropped. The calling test goes on with the old capacities.
      ASSERT_NE(at, std::string::npos);
      // 8 is the length of the opening tag, so the position lands on the first character of the
      // list.
      at = xml.find("<config>", at) + 8;
      // Skipping 35 commas puts the position at the start of the 36th value. The list has to be
      // that long: a failed find plus 1 wraps to 0, and the search would start again at the top of
      // the file.
      for (int comma = 0; comma < 35; ++comma) at = xml.find(',', at) + 1;
      // The old number ends at the next comma, so a further value must follow it. Without one the
      // replacement would run on past the list.
      xml.replace(at, xml.find(',', at) - at, std::to_string(mails));
    }
    // The temporary stream closes at the end of this statement, so the new text is on disk before
    // the cached tables go and a page can read the file again.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << xml;
    site_.application()->Remove(u"zr_user_group");
    site_.application()->Remove(u"zr_user_group_config");
  }
};

// The check answers with the member's id when mail may be sent, 0 for an unknown or refused name,
// -1 when the group's capacity is 0 and -2 when the box is full. With tom's two mails, capacity 2
// gives -2 and capacity 3 gives his id, 2.
TEST_F(MemberMailTest, RecipientCheck) {
  // tom (group 2) has two mails in his box, mary (group 3) one.
  const struct {
    int capacity;  // of group 2
    const char16_t* name;
    // 9 looks at the capacity just as 1 does. The same row spells the name in capitals, so it also
    // shows that the lookup ignores case.
    uint8_t strt;
    int32_t expected;
  } cases[] = {
      {0, u"tom", 1, -1},  // the example groups receive no mail
      {0, u"tom", 0, 2},   // strt 0: only that the member exists
      {2, u"tom", 1, -2},
      {2, u"TOM", 9, -2},
      {3, u"tom", 1, 2},
      {3, u"nobody", 1, 0},
      {3, u"ghost", 0, 6},  // hidden accounts still receive mail
  };
  for (const auto& c : cases) {
    SetMailCapacity({{2, c.capacity}});
    EXPECT_EQ(Loaded([&c](CMS_Main& cms) { return NumText(cms.user_mail_check(c.name, c.strt)); }),
              NumText(c.expected))
        << host::ToUtf8(c.name) << " capacity " << c.capacity;
  }
  // Group 2 keeps the 3 from the last case, since a call changes just the groups in its map.
  SetMailCapacity({{3, 1}});
  // Without a second argument the capacity counts too: mary's one mail fills a box of one, so the
  // answer is -2 and not her id.
  EXPECT_EQ(Loaded([](CMS_Main& cms) { return NumText(cms.user_mail_check(u"mary")); }), u"-2");

  // Names the name check refuses cost no statement.
  EXPECT_EQ(Loaded([](CMS_Main& cms) {
              // Three refused names give three zeros, and nothing after the bar means that the
              // page's statement log stayed empty.
              return NumText(cms.user_mail_check(u"to m")) + NumText(cms.user_mail_check(u"x' or '1'='1")) +
                     NumText(cms.user_mail_check(Text())) + u"|" + cms.sql_tmp;
            }),
            u"000|");
}

// All sends run on one page, so each sees the mails stored before it and their order matters. The
// answers are 1 for a stored mail, 0 for a refused name and -2 for a full box.
TEST_F(MemberMailTest, SendStoresAndCounts) {
  SetMailCapacity({{2, 3}});
  const Text answers = Loaded([](CMS_Main& cms) {
    Text out;
    auto send = [&](const Text& from, const Text& to, const Text& topic, const Text& remark, const Text& tim,
                    uint8_t check, uint8_t sys, uint8_t type, uint8_t read, uint8_t isnew) {
      out += NumText(cms.user_mail_send(from, to, topic, remark, tim, check, sys, type, read, isnew)) + u" ";
    };
    // tom's third mail fills his box; the next one is refused, unless only
    // his existence is checked.
    send(u"mary", u"tom", u"It's $$$ok", u"Mail me at x@type.com @tim", u"not a date", 9, 9, 9, 9, 9);
    send(u"mary", u"tom", u"Full", u"-", u"2006-3-1 8:0:0", 2, 0, 1, 0, 1);
    send(u"admin", u"tom", u"Notice", u"System notice", u"2006-3-1 8:0:0", 1, 1, 2, 1, 0);
    // strischeck 0 takes any well-formed name.
    send(u"tom", u"nobody", u"Lost", u"-", Text(), 0, 0, 1, 0, 1);
    send(u"tom", u"no body", u"Lost", u"-", Text(), 0, 0, 1, 0, 1);
    // tom's box is over its capacity by now and check 2 would answer -2, as it did for the second
    // mail. The 0 shows that the sender's name is judged first.
    send(u"bad name", u"tom", u"x", u"-", Text(), 2, 0, 1, 0, 1);
    // The same recipient was accepted above with check 0; with check 1 the account has to exist.
    send(u"tom", u"nobody", u"x", u"-", Text(), 1, 0, 1, 0, 1);
    return out;
  });
  EXPECT_EQ(answers, u"1 -2 1 1 0 0 0 ");
  // The new mails are those after id 5. Flags passed as 9 come back as type 1, unread and not a
  // system mail, "$$$" is gone from the topic, and a missing or unreadable time becomes the page's
  // current time.
  EXPECT_EQ(Rows(u"select username,m_username,m_topic,m_remark,m_tim,m_type,m_isread,m_issys from db_user_mail "
                 u"where m_id>5 order by m_id"),
            u"mary,tom,It's ok,Mail me at x@type.com @tim,2006-3-5 9:5:7,1,0,0;"
            u"admin,tom,Notice,System notice,2006-3-1 8:0:0,2,1,1;"
            u"tom,nobody,Lost,-,2006-3-5 9:5:7,1,0,0");
  // On Access every stored mail raises the recipient's counter, strisnew 0
  // included.
  EXPECT_EQ(Rows(u"select u_mail_new from db_user where username='tom'"), u"3");
}

// A leading "$" selects the site's own faces and "#" the uploaded ones; other text is taken as the
// address itself. An empty or null face, a size that is no number or a refused scheme gives no tag
// at all, while a size of 0 or 80.5 is written as it is.
TEST_F(MemberMailTest, AvatarTag) {
  const struct {
    Variant face, wid, hei;
    const char16_t* expected;
  } cases[] = {
      {Variant(u"$3.gif"), Variant(16), Variant(16), u"<img border=0 src=\"/images/face/3.gif\" width=16 height=16>"},
      {Variant(u"#mary.jpg"), Variant(u"80"), Variant(80.5),
       u"<img border=0 src=\"/upload/face/mary.jpg\" width=80 height=80.5>"},
      {Variant(u"http://img.example.com/tom.gif"), Variant(64), Variant(0),
       u"<img border=0 src=\"http://img.example.com/tom.gif\" width=64 height=0>"},
      {Variant(u""), Variant(16), Variant(16), u""},
      {Variant::Null(), Variant(16), Variant(16), u""},
      {Variant(u"$1"), Variant(u"wide"), Variant(16), u""},
      {Variant(u"$1"), Variant(16), Variant::Null(), u""},
      // Every address is coded for the attribute; only http(s) and
      // addresses without a scheme are shown.
      {Variant(u"$a\"b.gif"), Variant(8), Variant(8), u"<img border=0 src=\"/images/face/a&quot;b.gif\" width=8 height=8>"},
      {Variant(u"/p/t.gif?a=1&b='2'"), Variant(8), Variant(8),
       u"<img border=0 src=\"/p/t.gif?a=1&amp;b=&#39;2&#39;\" width=8 height=8>"},
      {Variant(u"HTTPS://img.example.com/t.gif"), Variant(8), Variant(8),
       u"<img border=0 src=\"HTTPS://img.example.com/t.gif\" width=8 height=8>"},
      {Variant(u"javascript:alert(1)"), Variant(8), Variant(8), u""},
      {Variant(u" JavaScript:alert(1)"), Variant(8), Variant(8), u""},
      {Variant(u"java\tscript:alert(1)"), Variant(8), Variant(8), u""},
      {Variant(u"data:image/png;base64,AAAA"), Variant(8), Variant(8), u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Loaded([&c](CMS_Main& cms) { return cms.user_face(c.face, c.wid, c.hei); }), c.expected)
        << host::ToUtf8(c.expected);
  }
}

// Here the values pass through the database first, so the coding has to happen when the tag is
// built, whatever the column holds.
TEST_F(MemberMailTest, StoredAvatarsStayData) {
  // The avatar tag of the member loader, from the stored columns.
  const struct {
    const char16_t* photo;
    const char16_t* expected;
  } cases[] = {
      {u"x.gif\" onerror=\"alert(1)", u"<img border=0 src=\"x.gif&quot; onerror=&quot;alert(1)\" width=16 height=16>"},
      {u"javascript:alert(document.cookie)", u""},
  };
  for (const auto& c : cases) {
    // The value is pasted into the statement as it stands, so a case must not contain a single
    // quote.
    Sql(u"update db_user set u_photo='" + Text(c.photo) + u"',u_photo_w=16,u_photo_h=16 where username='tom'");
    EXPECT_EQ(Loaded([](CMS_Main& cms) {
                const Variant t = cms.exec_array(u"select u_photo,u_photo_w,u_photo_h from db_user where username='tom'");
                // Row 1 is the first record; columns 0 to 2 follow the select list: address,
                // width, height.
                return cms.user_face(t(1, 0), t(1, 1), t(1, 2));
              }),
              c.expected);
  }
}

TEST_F(MemberMailTest, ProfileLinks) {
  const Text tom = u"<a href=\"/member/user_view.asp?username=tom\" class=h_user target=_blank>tom</a>";
  const Text grey = u"<font class=gray>-----</font>";
  EXPECT_EQ(Loaded([](CMS_Main& cms) { return cms.user_view(u"tom"); }), tom);
  // An empty name gives the grey dashes in place of a link, whatever the second argument says.
  EXPECT_EQ(Loaded([](CMS_Main& cms) { return cms.user_view(Text(), 3); }), grey);
  // The name is URL-encoded in the code page and shown as it is.
  EXPECT_EQ(Loaded([](CMS_Main& cms) { return cms.user_view(u"张三"); }),
            u"<a href=\"/member/user_view.asp?username=%D5%C5%C8%FD\" class=h_user target=_blank>张三</a>");
  // strn 1 cuts like 8; the link keeps the whole name.
  EXPECT_EQ(Loaded([](CMS_Main& cms) {
              // The cut length includes the two dots: the 13 characters of the name become 6 plus
              // "..", 8 in all.
              return cms.user_view(u"alexandrina_v", 1) + u"|" + cms.user_view(u"alexandrina_v", 8) + u"|" +
                     cms.code_cuted(u"alexandrina_v", 8, u"..");
            }),
            u"<a href=\"/member/user_view.asp?username=alexandrina%5Fv\" class=h_user target=_blank>alexan..</a>|"
            u"<a href=\"/member/user_view.asp?username=alexandrina%5Fv\" class=h_user target=_blank>alexan..</a>|"
            u"alexan..");

  // Without a name the id itself is shown. An empty id gives nothing, even with a name, which is
  // why the expected text ends in a bar.
  EXPECT_EQ(Loaded([](CMS_Main& cms) {
              return cms.user_viewid(u"3", u"mary") + u"|" + cms.user_viewid(u"3") + u"|" +
                     cms.user_viewid(u"3", u"alexandrina_v", 1) + u"|" + cms.user_viewid(Text(), u"mary");
            }),
            u"<a href=\"/member/user_view.asp?userid=3\" class=h_user target=_blank>mary</a>|"
            u"<a href=\"/member/user_view.asp?userid=3\" class=h_user target=_blank>3</a>|"
            u"<a href=\"/member/user_view.asp?userid=3\" class=h_user target=_blank>alexan..</a>|");

  // Stored names and ids are coded where they stand.
  EXPECT_EQ(Loaded([](CMS_Main& cms) { return cms.user_view(u"<b>\"x"); }),
            u"<a href=\"/member/user_view.asp?username=%3Cb%3E%22x\" class=h_user target=_blank>&lt;b&gt;&quot;x</a>");
  // The quote in the id turns into %22 and so cannot end the href attribute.
  EXPECT_EQ(Loaded([](CMS_Main& cms) { return cms.user_viewid(u"3\" onclick=\"x", u"<i>"); }),
            u"<a href=\"/member/user_view.asp?userid=3%22+onclick%3D%22x\" class=h_user target=_blank>&lt;i&gt;</a>");

  // The list is split at commas: the empty middle entry becomes the grey dashes, the repeated name
  // is kept, and the parts are joined by blanks.
  EXPECT_EQ(Loaded([](CMS_Main& cms) { return cms.user_views(u"tom,,tom"); }), tom + u" " + grey + u" " + tom);
  EXPECT_EQ(Loaded([](CMS_Main& cms) { return cms.user_views(Text()) + u"|" + cms.user_views(Text(), u"none"); }),
            u"<font class=gray>no data</font>|<font class=gray>none</font>");
}

// The number of arguments decides the outcome: a count the function knows gives its link, others
// return the bare expression or, for user_view with five, nothing. An argument that cannot be
// converted leaves the expression with the error text behind it: "x" is no number, and 300 is one
// but too large.
TEST_F(MemberMailTest, FlagExpressions) {
  const Text link = u"<a href=\"/member/user_view.asp?";
  const Text tail = u"\" class=h_user target=_blank>";
  const struct {
    const char16_t* text;
    Text expected;
  } cases[] = {
      {u"{$=user_view(tom)$}", link + u"username=tom" + tail + u"tom</a>"},
      {u"{$=user_view(alexandrina,1)$}", link + u"username=alexandrina" + tail + u"alexan..</a>"},
      {u"{$=user_view(tom,x)$}", u"user_view(tom,x)[Flag Dispose Err: Type mismatch]"},
      {u"{$=user_view(a,b,c,d,e)$}", u""},
      {u"{$=user_view(a,b,c)$}", u"user_view(a,b,c)"},
      {u"{$=user_views(tom)$}", link + u"username=tom" + tail + u"tom</a>"},
      {u"{$=user_views$}", u"user_views"},
      {u"{$=user_viewid(3)$}", link + u"userid=3" + tail + u"3</a>"},
      {u"{$=user_viewid(3,mary)$}", link + u"userid=3" + tail + u"mary</a>"},
      {u"{$=user_viewid(3,alexandrina,1)$}", link + u"userid=3" + tail + u"alexan..</a>"},
      {u"{$=user_viewid(3,mary,300)$}", u"user_viewid(3,mary,300)[Flag Dispose Err: Overflow]"},
      {u"{$=user_viewid(a,b,c,d)$}", u"user_viewid(a,b,c,d)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Loaded([&c](CMS_Main& cms) { return cms.flag_dispose(Text(c.text)); }), c.expected)
        << host::ToUtf8(c.text);
  }
}

}  // namespace
}  // namespace zelkor
