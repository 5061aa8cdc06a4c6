// The example site's forum post page end to end: the form from its
// definition, a bad post shown again with the posted values and the error
// block, a good post stored once with its values escaped, the same post
// again refused, and the edit page of a topic for its author.
#include <gtest/gtest.h>

#include <string>

#include "engine/site_fixture.h"
#include "examples/pages/pages.h"
#include "tools/site_frame.h"
#include "host/digest.h"

namespace zelkor {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Both sides of the sign-in check depend on this one value: SignIn writes it to the site's
// settings and also keys its own digest with it. It has to be an even run of hex digits, since
// HexBytes turns it into the raw key bytes.
const Text kSecret = u"00112233445566778899aabbccddeeff";
const char kStoredPassword[] = "e14fcd72fc01736928c70c08a0328de5";  // every seed member's

// An exact search, line breaks included, so an expected part that spans two lines has to spell out
// its "\r\n".
bool Has(const Text& body, const Text& part) { return body.find(part) != Text::npos; }

class ForumPostPageTest : public test::SiteTest {
 protected:
  ForumPostPageTest() { examples::RegisterPages(site_); }

  // Sends the form with its own address as the Referer, as a browser does when a page posts back
  // to itself.
  Text Post(host::Visitor& v, const std::string& url, const std::string& body) {
    return v.Post(url, body, Headers{{"Referer", "http://localhost" + url}}).BodyText();
  }

  // The count comes back as text. Tests compare it directly when nothing should change, and go
  // through CLng and NumText when they expect one more.
  Text Topics() { return Value(u"select count(*) from db_bbs_topic"); }

  // Signs v in as the seed member id/name.
  void SignIn(host::Visitor& v, const std::string& id, const std::string& name) {
    ini_.key(u"Manage", u"signin_secret", kSecret);
    std::string key;
    // A failed ASSERT leaves only this helper, not the calling test, which would then go on with
    // an unsigned visitor.
    ASSERT_TRUE(host::HexBytes(kSecret, key));
    // One cookie holds the whole sign-in as name=value pairs joined by "&". Its login_password is
    // the hex HMAC-MD5 of the stored password text under the secret's bytes, not the stored text
    // itself.
    v.SetCookie("zr", "cookies_true=yes&login_id=" + id + "&login_username=" + name + "&login_password=" +
                          host::ToUtf8(host::HexText(host::HmacMd5(key, kStoredPassword))));
  }
};

// topic «It's 张三 "here"» in the code page, kind 1, tags help and fun.
const char kGoodPost[] =
    "_chk=yes&_put=yes&fid=2&sp_cod=1&topic=It%27s+%D5%C5%C8%FD+%22here%22&kind=1&tags=help&tags=fun&tags=evil"
    "&remark=Hello+%3Cb%3Eall%3C%2Fb%3E";

TEST_F(ForumPostPageTest, FormFromTheFrontPage) {
  host::Visitor v(site_);
  EXPECT_TRUE(Has(v.Get("/index.asp").BodyText(), u"<a href=\"/forum/post.asp?fid=2\">"));
  const Text form = v.Get("/forum/post.asp?fid=2").BodyText();
  // Each part is matched whole, so a change in attribute order or spacing fails here. The parts
  // also pin the defaults of a new topic: kind 3 checked, the news tag unchecked and sp_cod 1.
  for (const char16_t* part : {
           u"<!-- add,add: /common/data/form/chn_topic.xcml -->",
           u"<form name=frm_topic action=\"/forum/post.asp?fid=2\" method=post onsubmit=\"return topic_check(this)\">",
           u"<input type=hidden name=_chk value=\"yes\">",
           u"<input type=hidden name=fid value=\"2\">",
           u"<input type=hidden name=sp_cod value=\"1\">",
           u"class=\"topic\">General&nbsp;talk: Your topic</td>",
           u"<input type=text class=txt name=topic value=\"\" size=60 maxlength=100 >",
           u"<input type=radio name=kind value=\"3\" checked >Chat ",
           u"<input type=checkbox name=tags value=\"news\" >News ",
           u"<textarea name=\"remark\" rows=10 cols=70></textarea>",
           u"<a href=\"/forum/post.asp?fid=2&cod=html\">HTML editor</a>",
           u"value=\"Post\"",
       }) {
    EXPECT_TRUE(Has(form, part)) << host::ToUtf8(part) << "\n" << host::ToUtf8(form);
  }
  EXPECT_EQ(test::FrameProblems(form), std::vector<std::string>()) << host::ToUtf8(form);
  // Without a cod argument the plain text area is used, so no editor call may appear. With
  // cod=html below, the call appears and sp_cod turns to 2.
  EXPECT_FALSE(Has(form, u"editor_html(\""));
  // The other editor, chosen by its link.
  const Text html = v.Get("/forum/post.asp?fid=2&cod=html").BodyText();
  EXPECT_TRUE(Has(html, u"editor_html(\"remark\",\"\"")) << host::ToUtf8(html);
  EXPECT_TRUE(Has(html, u"<input type=hidden name=sp_cod value=\"2\">"));
  EXPECT_TRUE(Has(html, u"<a href=\"/forum/post.asp?fid=2&cod=ubb\">Text codes</a>"));
  // Boards that do not exist or are hidden.
  for (const char* url : {"/forum/post.asp?fid=99", "/forum/post.asp?fid=4", "/forum/post.asp",
                          "/forum/post.asp?id=999&action=edit"}) {
    const Text body = v.Get(url).BodyText();
    EXPECT_TRUE(Has(body, u"class=refused")) << url;
    // The last address names a topic to edit instead of a board; it too must end in the refusal
    // without any form.
    EXPECT_FALSE(Has(body, u"<form name=frm_topic")) << url;
  }
}

TEST_F(ForumPostPageTest, BadPostIsShownAgain) {
  const Text before = Topics();
  host::Visitor v(site_);
  // Getting the form arms the guard for this visitor. Without this step the post would be refused
  // outright and the field checks below would never be reached.
  v.Get("/forum/post.asp?fid=2");
  // The topic "+" decodes to a single space and still counts as missing, and kind 9 is not
  // accepted as a choice. _data and remark carry quotes and angle brackets to test how they are
  // written back.
  const Text body = Post(v, "/forum/post.asp?fid=2",
                         "_chk=yes&_put=yes&_data=%22%3E%3Cx&fid=2&sp_cod=1&topic=+&kind=9&tags=help&"
                         "remark=%22%3E%3Cscript%3Ex()%3C%2Fscript%3E");
  EXPECT_TRUE(Has(body, u"Please check your topic")) << host::ToUtf8(body);
  EXPECT_TRUE(Has(body, u"-The topic is missing."));
  EXPECT_TRUE(Has(body, u"-Please choose the kind of topic."));
  // The posted values, coded for their places.
  EXPECT_TRUE(Has(body, u"<input type=hidden name=_data value=\"&quot;><x\">")) << host::ToUtf8(body);
  EXPECT_TRUE(Has(body, u"<input type=checkbox name=tags value=\"help\" checked >Help "));
  // Inside the text area the angle brackets are coded and the quote stays, while in the hidden
  // field's value above it is the quote that is coded.
  EXPECT_TRUE(Has(body, u"rows=10 cols=70>\"&gt;&lt;script&gt;x()&lt;/script&gt;</textarea>")) << host::ToUtf8(body);
  EXPECT_FALSE(Has(body, u"<script>x()"));
  EXPECT_EQ(Topics(), before);
  // Still armed: the mended post goes in.
  EXPECT_TRUE(Has(Post(v, "/forum/post.asp?fid=2", kGoodPost), u"location.href=\"/forum/list.asp?classid=2\""));
  EXPECT_EQ(Topics(), host::NumText(host::CLng(Variant(before)) + 1));
}

TEST_F(ForumPostPageTest, GoodPostIsStoredOnce) {
  const Text before = Topics();
  host::Visitor v(site_);
  // A fresh visitor posts without having fetched the form, so even a valid post is refused. The
  // count check further down, before + 1, also proves that this one stored nothing.
  EXPECT_TRUE(Has(Post(v, "/forum/post.asp?fid=2", kGoodPost), u"class=refused"));  // never armed
  v.Get("/forum/post.asp?fid=2");
  const Text answer = Post(v, "/forum/post.asp?fid=2", kGoodPost);
  EXPECT_TRUE(Has(answer, u"alert(\"The record was added.\");\r\nlocation.href=\"/forum/list.asp?classid=2\";"))
      << host::ToUtf8(answer);
  EXPECT_EQ(Topics(), host::NumText(host::CLng(Variant(before)) + 1));
  // The newest row's fields are expected joined by "|". Of the posted tags help, fun and evil only
  // the first two are stored, and the remark keeps its raw <b> because coding happens on display.
  EXPECT_EQ(Value(u"select f_id, t_topic, t_kind, t_tags, t_remark, t_cod, t_username, t_orderid from db_bbs_topic "
                  u"order by t_id desc"),
            u"2|It's 张三 \"here\"|1|help,fun|Hello <b>all</b>|1|Guest|" +
                host::NumText(host::CLng(Variant(Value(u"select max(t_orderid) from db_bbs_topic")))));
  // The same post again.
  EXPECT_TRUE(Has(Post(v, "/forum/post.asp?fid=2", kGoodPost), u"class=refused"));
  EXPECT_EQ(Topics(), host::NumText(host::CLng(Variant(before)) + 1));
}

// A visitor's second new topic within the posting interval (30 seconds in
// the example) is refused with the form filled in; after it, one is taken.
TEST_F(ForumPostPageTest, NewTopicsKeepThePostingInterval) {
  const int32_t before = host::CLng(Variant(Topics()));
  host::Visitor v(site_);
  v.Get("/forum/post.asp?fid=2");
  EXPECT_TRUE(Has(Post(v, "/forum/post.asp?fid=2", kGoodPost), u"The record was added."));
  clock_->Advance(20);
  // The stored post used up the guard, so the form is fetched again. Otherwise the refusal below
  // would come from the guard and not from the interval.
  v.Get("/forum/post.asp?fid=2");
  const Text refused = Post(v, "/forum/post.asp?fid=2", kGoodPost);
  EXPECT_TRUE(Has(refused, u"You posted a moment ago. Please wait 30 seconds, then send again.")) << host::ToUtf8(refused);
  EXPECT_TRUE(Has(refused, u"Hello &lt;b&gt;all&lt;/b&gt;")) << host::ToUtf8(refused);
  EXPECT_EQ(host::CLng(Variant(Topics())), before + 1);
  clock_->Advance(31);  // the refused post set the mark again
  // Sent without fetching the form again: a post refused for the interval leaves the guard armed.
  // It comes 31 seconds after the refused post and 51 after the stored one.
  EXPECT_TRUE(Has(Post(v, "/forum/post.asp?fid=2", kGoodPost), u"The record was added."));
  EXPECT_EQ(host::CLng(Variant(Topics())), before + 2);
}

TEST_F(ForumPostPageTest, EditShowsTheRecordToItsAuthor) {
  // Gives the record known values, with a quote in the topic, two tags and t_cod 2, so that the
  // edit form can be checked for each. The t_cod of 2 is what brings up the HTML editor below.
  Sql(u"update db_bbs_topic set t_topic='Say \"books\"', t_kind=2, t_tags='news,fun', t_cod=2 where t_id=3");
  host::Visitor guest(site_);
  EXPECT_TRUE(Has(guest.Get("/forum/post.asp?id=3&action=edit").BodyText(), u"Only the author"));
  // Being signed in is not enough: tom is a member but not the author of topic 3, and gets the
  // same answer as the guest.
  host::Visitor tom(site_);
  SignIn(tom, "2", "tom");
  EXPECT_TRUE(Has(tom.Get("/forum/post.asp?id=3&action=edit").BodyText(), u"Only the author"));

  host::Visitor mary(site_);
  SignIn(mary, "3", "mary");
  const Text form = mary.Get("/forum/post.asp?id=3&action=edit").BodyText();
  for (const char16_t* part : {
           u"<!-- edit,edit: /common/data/form/chn_topic.xcml -->",
           u"<!-- RS TypeName: Recordset -->",
           u"<input type=hidden name=_action value=\"edit\">",
           u"<input type=hidden name=fid value=\"2\">",
           u"<input type=hidden name=sp_cod value=\"2\">",
           u"name=topic value=\"Say &quot;books&quot;\"",
           u"<input type=radio name=kind value=\"2\" checked >Idea ",
           u"<input type=checkbox name=tags value=\"news\" checked >News ",
           u"<input type=checkbox name=tags value=\"fun\" checked >Fun ",
           u"editor_html(\"remark\",\"What are you reading?\"",
           u"value=\"Save\"",
       }) {
    EXPECT_TRUE(Has(form, part)) << host::ToUtf8(part) << "\n" << host::ToUtf8(form);
  }
  const Text before = Topics();
  // No tags are sent, as when a browser posts with every box cleared, so the stored "news,fun"
  // must become empty. The apostrophes in the topic must reach the record unchanged.
  const Text answer = Post(mary, "/forum/post.asp?id=3&action=edit",
                           "_chk=yes&_put=yes&_action=edit&sp_cod=2&topic=Books+%27new%27&kind=3&remark=x");
  EXPECT_TRUE(Has(answer, u"The record was changed.")) << host::ToUtf8(answer);
  // An edit changes the row in place, so the number of topics stays the same.
  EXPECT_EQ(Topics(), before);
  // The empty place between the two bars is the cleared tags field; the author's name stays mary.
  EXPECT_EQ(Value(u"select t_topic, t_kind, t_tags, t_remark, t_cod, t_username from db_bbs_topic where t_id=3"),
            u"Books 'new'|3||x|2|mary");
}

}  // namespace
}  // namespace zelkor
