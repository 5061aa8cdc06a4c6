// LIB_WSAP: the message format, items and encipherment, reading rules,
// signatures and the HTTP exchange.
#include "components/lib_wsap.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "components/wsap_site.h"
#include "host/codepage.h"
#include "host/errors.h"
#include "host/xml.h"
#include "support/lib_coder.h"

namespace zelkor {
namespace {

using host::Variant;

// Gives an object for tests that run without a page. In a page SendUrl defaults to the page's own
// address; here a fixed one is set, so the send_url line of the message is known in advance.
LIB_WSAP Fresh() {
  LIB_WSAP w;
  w.init();
  w.SendUrl(u"http://a.example/s.asp");
  return w;
}

// Joins the lines with CR LF and puts none after the last, which is how SendData ends its message.
// The break depends on text being there already, so an empty first line would add none.
Text Lines(std::initializer_list<const char16_t*> lines) {
  Text out;
  for (const char16_t* l : lines) out += (out.empty() ? u"" : u"\r\n") + Text(l);
  return out;
}

TEST(LibWsap, MessageLayoutAndCdata) {
  LIB_WSAP w = Fresh();
  EXPECT_EQ(w.SendData(), u"");  // nothing added
  w.SendAdd(u"", u"ignored");
  EXPECT_EQ(w.SendData(), u"");
  w.SendAdd(u"a", u"1");
  // Names are compared without regard to case. The entry keeps its first spelling and its place,
  // so the message below has key "a" with value 2 ahead of "v".
  w.SendAdd(u"A", u"2");  // replaces the value of "a"
  w.SendAdd(u"v", u"x<y");
  w.SendAdd(u"plain", u"only letters");
  // Only the value with markup in it is wrapped in CDATA. The exact comparison also fixes the
  // order of the items, which is the order in which they were added.
  EXPECT_EQ(w.SendData(), Lines({u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", u"<xcml version=\"1.0\" model=\"WSAP\">",
                                 u"<configure>", u"<node>item</node>", u"<field>key,value</field>",
                                 u"<encrypt_field></encrypt_field>", u"<send_url>http://a.example/s.asp</send_url>",
                                 u"</configure>", u"<item>", u"<key>a</key>", u"<value>2</value>", u"</item>", u"<item>",
                                 u"<key>v</key>", u"<value><![CDATA[x<y]]></value>", u"</item>", u"<item>",
                                 u"<key>plain</key>", u"<value>only letters</value>", u"</item>", u"</xcml>"}));
  // A text set directly takes the place of the message built from the items.
  w.SendData(u"explicit");
  EXPECT_EQ(w.SendData(), u"explicit");
}

TEST(LibWsap, FieldNamesAndMethod) {
  LIB_WSAP w = Fresh();
  // The name is used in two places, the element inside each item and the field line of the
  // configure block, and a reader needs both to agree.
  w.Field_Key(u"name");
  w.SendAdd(u"n", u"v");
  EXPECT_NE(w.SendData().find(u"<item>\r\n<name>n</name>\r\n<value>v</value>"), Text::npos);
  EXPECT_NE(w.SendData().find(u"<field>name,value</field>"), Text::npos);
  w.Field_Key(u"1name");  // no element name: no message
  EXPECT_EQ(w.SendData(), u"");

  w.SendMethod(u"post");
  EXPECT_EQ(w.SendMethod(), u"POST");
  w.SendMethod(u"PUT");
  EXPECT_EQ(w.SendMethod(), u"POST");
  // The field name is still "1name", so there is no message to post and the method changes to GET.
  // Only the method is checked, so it does not matter whether anything answers at this address.
  w.SendHttp(u"http://127.0.0.1:1/x");  // the empty message goes as a GET
  EXPECT_EQ(w.SendMethod(), u"GET");
}

// The third argument "1" means the object's own key, and such names are listed for the reader.
// Other text is used as the key itself and the name is not listed, so both sides have to know
// about it. With an empty object key nothing is enciphered, even when the argument brings a key of
// its own.
TEST(LibWsap, EncipheredItems) {
  const struct {
    const char16_t* key;      // the object's key
    const char16_t* strkey;   // SendAdd's third argument
    bool enciphered;
    const char16_t* listed;
  } cases[] = {
      {u"", u"1", false, u""},
      {u"k", u"1", true, u"pw"},
      {u"", u"own", false, u""},
      {u"k", u"own", true, u""},
      {u"k", u"", false, u""},
  };
  for (const auto& c : cases) {
    LIB_WSAP w = Fresh();
    w.key(c.key);
    w.SendAdd(u"pw", u"abc", c.strkey);
    const bool plain = w.SendData().find(u"<value>abc</value>") != Text::npos;
    EXPECT_EQ(!plain, c.enciphered) << host::ToUtf8(c.key) << "/" << host::ToUtf8(c.strkey);
    EXPECT_EQ(w.EnCrypt_Item_Send(), c.listed);
  }
  LIB_WSAP w = Fresh();
  w.key(u"k");
  w.SendAdd(u"x", u"1", u"1");
  // Repeated names, in either case, add no second entry to the list, and the first spelling stays:
  // x, X, x and y give "x,y".
  w.SendAdd(u"X", u"2", u"1");
  w.SendAdd(u"x", u"3", u"1");
  w.SendAdd(u"y", u"4", u"1");
  EXPECT_EQ(w.EnCrypt_Item_Send(), u"x,y");
  w.SendAdd(u"x", u"plain");  // stays listed
  EXPECT_EQ(w.EnCrypt_Item_Send(), u"x,y");
  // The same key and text give the same cipher, so the value expected for "y" can be computed
  // apart from the message.
  const Text cipher = LIB_Coder().EnCrypt(u"k", u"4", 1);
  EXPECT_NE(w.SendData().find(u"<value>" + cipher + u"</value>"), Text::npos);
}

TEST(LibWsap, NeverSentCutShort) {
  LIB_WSAP w = Fresh();
  // The names have to differ, because a repeated name would replace an item and the count would
  // not reach 500.
  for (int i = 0; i < 500; ++i) w.SendAdd(u"n" + host::NumText(i), u"v");
  EXPECT_FALSE(w.SendData().empty());
  // Adding item 501 is accepted. The error is raised when the message is written, so SendData
  // fails as a whole and does not return a list with items left out.
  w.SendAdd(u"one_more", u"v");
  try {
    w.SendData();
    FAIL() << "a list of 501 items was written";
  } catch (const host::ScriptError& e) {
    EXPECT_EQ(e.number(), host::kSubscriptOutOfRange);
  }
}

TEST(LibWsap, ReplyBytesToText) {
  LIB_WSAP w = Fresh();
  const Text ah = host::FromAnsi("\xB0\xA1");
  // Each 16-bit unit holds two reply bytes, the low one first: 0xB041 and 0x42A1 give 41 B0 A1 42.
  // The two-byte character B0 A1 lies across both units, so the bytes have to be joined before
  // they are decoded.
  EXPECT_EQ(w.Byte2Str(Text{char16_t(0xB041), char16_t(0x42A1)}), u"A" + ah + u"B");
  EXPECT_EQ(w.Byte2Str(Text{char16_t(0xB041)}), u"A?");  // a lead byte without its partner
}

// Adds nothing to the base class and only gives these tests their own suite name. The page, peer,
// clock and configuration helpers come from WsapSite.
class LibWsapSite : public test::WsapSite {};

// ServerURL ends before "&&&&&" in the query, ServerURLs keeps all of it. When nothing is left of
// the query, the question mark goes too. Port 80 is left out for http, but 443 is written for
// https.
TEST_F(LibWsapSite, OwnAddress) {
  const struct {
    int port;
    bool https;
    const char* query;
    const char16_t* cut;
    const char16_t* whole;
  } cases[] = {
      {80, false, "a=1&&&&&b=2", u"http://localhost/w.asp?a=1", u"http://localhost/w.asp?a=1&&&&&b=2"},
      {8080, false, "", u"http://localhost:8080/w.asp", u"http://localhost:8080/w.asp"},
      {443, true, "x=1", u"https://localhost:443/w.asp?x=1", u"https://localhost:443/w.asp?x=1"},
      {80, false, "&&&&&b=2", u"http://localhost/w.asp", u"http://localhost/w.asp?&&&&&b=2"},
  };
  for (const auto& c : cases) {
    host::HostRequest req;
    req.query = c.query;
    // The page runs inside Send further down, so the references to c are still valid when its
    // checks are made.
    page_ = [&](LIB_WSAP& w, host::ScriptingContext&) {
      EXPECT_EQ(w.ServerURL(), c.cut);
      EXPECT_EQ(w.ServerURLs(), c.whole);
      EXPECT_EQ(w.SendUrl(), c.cut);
      w.SendUrl(u"");
      EXPECT_EQ(w.RevertUrl(), c.cut);
    };
    host::Visitor v(site_);
    v.port = c.port;
    v.https = c.https;
    req.path = "/w.asp";
    v.Send(req);
  }
}

TEST_F(LibWsapSite, GetIsNoMessage) {
  host::HostRequest req;
  req.query = "id=a%20b&x=1";
  Run(
      [](LIB_WSAP& w, host::ScriptingContext&) {
        w.LoadRequest();
        // In these tests 11 is what LoadRequest leaves for a request it does not accept, and 12 is
        // what LoadReturn leaves for such a reply. A message that was read gives 1.
        EXPECT_EQ(w.ErrType(), 11);
        EXPECT_EQ(w.RequestData(u"a"), u"");
        EXPECT_TRUE(host::IsEmpty(w.RequestTree()));
        // The parameter name is matched without regard to case, but the value comes back as it was
        // sent, with %20 still in it.
        EXPECT_EQ(w.Request(u"ID"), u"a%20b");
        EXPECT_EQ(w.Request(), u"id=a%20b&x=1");
        EXPECT_EQ(w.Request(u"y"), u"");
        EXPECT_EQ(w.RevertData(), u"");
      },
      req);
}

// Reading rules on messages from a peer allowed to send unsigned.
TEST_F(LibWsapSite, ReadingRules) {
  // With an empty secret, messages carry no signature, and the listed addresses are the ones such
  // messages are read from.
  Config(u"", "unsigned_peers=10.0.0.9, 127.0.0.1\r\n");
  const Text cipher = LIB_Coder().EnCrypt(u"k", u"secret text", 1);
  const Text own = LIB_Coder().EnCrypt(u"mine", u"n text", 1);
  const Text msg = Message([&](LIB_WSAP& w) {
    w.SendUrl(u"http://sender/s.asp");
    w.key(u"k");
    w.SendAdd(u"A", u"1");
    w.SendAdd(u"pw", u"secret text", u"1");
    w.SendAdd(u"n", u"n text", u"mine");
    w.SendAdd(u"u", u"\u4E2D\u6587 & more");
  });
  // The message is edited below, which a signature would not survive, so this has to hold before
  // the test goes on.
  ASSERT_EQ(msg.find(u"sign"), Text::npos);
  // The sender's "A" and a later "a" are one entry.
  const Text merged = host::Replace(msg, u"<key>u</key>", u"<key>a</key>");
  Post(host::ToUtf8(merged), [&](LIB_WSAP& w, host::ScriptingContext&) {
    EXPECT_EQ(w.ErrType(), 1);
    EXPECT_EQ(w.RequestURL(), u"http://sender/s.asp");
    EXPECT_EQ(w.EnCrypt_Field_Request(), u"pw");
    EXPECT_EQ(w.RequestData(u"a"), u"");
    EXPECT_EQ(w.RequestData(u"A"), u"\u4E2D\u6587 & more");
    EXPECT_EQ(w.RequestData(u"pw"), cipher);  // no key: as it came
    w.key(u"k");
    EXPECT_EQ(w.RequestData(u"pw"), u"secret text");
    EXPECT_EQ(w.RequestData(u"PW"), u"");
    // "0" asks for the value as it came, although the object now has a key.
    EXPECT_EQ(w.RequestData(u"pw", u"0"), cipher);
    // The name is not on the sender's list, so the object's key is not tried. The reader has to
    // pass the key itself, as the next line does.
    EXPECT_EQ(w.RequestData(u"n"), own);  // unlisted
    EXPECT_EQ(w.RequestData(u"n", u"mine"), u"n text");
    EXPECT_NE(w.RequestData().find(u"<xcml"), Text::npos);
    const Variant tree = w.RequestTree();
    ASSERT_TRUE(host::IsArray(tree));
    // Three entries, A, pw and n, with indexes 0 to 2: the four items sent became three through
    // the merge.
    EXPECT_EQ(host::UBound(tree), 2);
  });
  // Different field names: no record has the reader's name element.
  const Text named = Message([&](LIB_WSAP& w) {
    w.Field_Key(u"name");
    w.SendAdd(u"a", u"1");
  });
  Post(host::ToUtf8(named), [&](LIB_WSAP& w, host::ScriptingContext&) {
    EXPECT_EQ(w.ErrType(), 1);
    EXPECT_TRUE(host::IsEmpty(w.RequestTree()));
  });
  // Unsigned from an address not listed; a document type declaration.
  Post(host::ToUtf8(msg), [](LIB_WSAP& w, host::ScriptingContext&) { EXPECT_EQ(w.ErrType(), 11); }, "10.0.0.8");
  // Sender and content are the same as in the accepted message above, so the declaration alone is
  // the reason for the refusal.
  const Text dtd = host::Replace(msg, u"?>\r\n<xcml", u"?>\r\n<!DOCTYPE xcml [<!ENTITY e \"x\">]>\r\n<xcml");
  Post(host::ToUtf8(dtd), [](LIB_WSAP& w, host::ScriptingContext&) { EXPECT_EQ(w.ErrType(), 11); });
  Post("<xcml><configure>", [](LIB_WSAP& w, host::ScriptingContext&) { EXPECT_EQ(w.ErrType(), 11); });
}

TEST_F(LibWsapSite, SignedRequests) {
  auto fill = [](LIB_WSAP& w) { w.SendAdd(u"text", u"hello"); };
  // Builds the page's check for an expected ErrType. A refused message must also give no values,
  // so "text" has to be empty for everything other than 1.
  auto read = [](int16_t expected) {
    return [expected](LIB_WSAP& w, host::ScriptingContext&) {
      EXPECT_EQ(w.ErrType(), expected);
      EXPECT_EQ(w.RequestData(u"text"), expected == 1 ? u"hello" : u"");
    };
  };
  const Text good = Message(fill);
  ASSERT_NE(good.find(u"<sign_time>"), Text::npos);
  ASSERT_NE(good.find(u"</send_url>\r\n<sign_time>"), Text::npos);
  Post(host::ToUtf8(good), read(1));
  // A signed message is accepted once. That is why the cases below call Message again instead of
  // reusing this text: a refusal must not come from repetition.
  Post(host::ToUtf8(good), read(11));  // a replay

  // The value is changed after signing, so the signature no longer fits the content.
  const Text forged = host::Replace(Message(fill), u"hello", u"hellp");
  Post(host::ToUtf8(forged), read(11));

  // The message has to be made before Config changes the secret, so that it is signed with one and
  // checked against the other.
  const Text fresh = Message(fill);
  Config(u"another");
  Post(host::ToUtf8(fresh), read(11));
  Config(u"s3cret");

  const Text stale = Message(fill);
  // Both messages are made at the same clock time. The first is read 301 later and refused; the
  // clock then goes back by 2, so the second is read at 299 and accepted. It is a separate message
  // so that it does not count as a replay.
  const Text late = Message(fill);
  clock_->Advance(301);
  Post(host::ToUtf8(stale), read(11));
  clock_->Advance(-2);
  Post(host::ToUtf8(late), read(1));

  Config(u"");
  // Made while the secret is empty, so it has no signature, and then read by a site that has a
  // secret again.
  const Text unsigned_msg = Message(fill);
  EXPECT_EQ(unsigned_msg.find(u"sign"), Text::npos);
  Config(u"s3cret");
  Post(host::ToUtf8(unsigned_msg), read(11));  // missing signature
  // One more character in front of the signature is enough to make it wrong.
  const Text stripped = host::Replace(Message(fill), u"<sign>", u"<sign>0");
  Post(host::ToUtf8(stripped), read(11));
}

// A listening socket that never answers.
class SilentPeer {
 public:
  SilentPeer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from the initializer, which lets the system choose a free one. getsockname
    // then reads back which one it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    // getsockname reads this length as the size of the buffer, so it has to be set before the
    // call.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentPeer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

int FreePort() {
  // The number is read before p is destroyed on return; the destructor then closes the socket.
  SilentPeer p;
  return p.port();  // closed again: nothing listens there
}

TEST_F(LibWsapSite, SettingsFromTheConfigurationTheLoaderNamed) {
  // Only the file the page's loader named holds a secret: messages are
  // signed when it is read.
  Config(u"");
  dir_.Put("conf/Zelkor_CMS_common.ini", "[Exchange]\r\nsecret=moved\r\n");
  // The page without a loader runs second, so it also shows that the file named in the first
  // request does not carry over to the next one.
  for (const bool named : {true, false}) {
    Run([named](LIB_WSAP& w, host::ScriptingContext& ctx) {
      // The file has to be named before SendData, which signs with the secret found at that time.
      if (named) ctx.SiteConfig(u"/conf/Zelkor_CMS_common.ini");
      w.SendAdd(u"a", u"1");
      EXPECT_EQ(w.SendData().find(u"<sign>") != Text::npos, named);
    });
  }
}

TEST_F(LibWsapSite, ExchangeOverHttp) {
  const std::string peer = Serve();
  // This handler is the other side of the exchange and runs for the requests sent to the address
  // from Serve. It reads the message, then answers with its own items through the Revert methods.
  peer_ = [](LIB_WSAP& w, host::ScriptingContext& ctx) {
    w.LoadRequest();
    // The query can be read after LoadRequest even when no message was accepted, so the test can
    // pick the peer's behaviour through the address.
    if (w.Request(u"status") == u"404") {
      ctx.Response()->Status(u"404 Not Found");
      ctx.Response()->Write(u"gone \u4E2D");
      return;
    }
    w.key(u"k");
    w.RevertUrl(u"http://peer/answer.asp");
    w.RevertAdd(u"echo", w.RequestData(u"text"));
    w.RevertAdd(u"greeting", u"\u4F60\u597D");
    // "1" enciphers the value with the object's key. Both sides set the key "k", so the caller
    // gets the plain text back and finds "note" on the list of enciphered fields.
    w.RevertAdd(u"note", u"for peers", u"1");
    ctx.Response()->Write(w.RevertData());
  };
  Run([&](LIB_WSAP& w, host::ScriptingContext&) {
    w.key(u"k");
    w.SendAdd(u"text", u"hi");
    w.SendHttp(host::FromUtf8(peer));
    EXPECT_EQ(w.ErrType(), 1);
    EXPECT_EQ(w.Status(), 200);
    // The answer travels in the code page and its declaration says so: a
    // parser that reads the bytes by it reads the text.
    EXPECT_TRUE(w.ReturnDatas().starts_with(u"<?xml version=\"1.0\" encoding=\"gbk\"?>")) << host::ToUtf8(w.ReturnDatas());
    host::XmlDocument doc;
    // ToAnsi turns the text back into the bytes of the code page, which is what the gbk
    // declaration promises to a parser.
    ASSERT_TRUE(doc.LoadBytes(host::ToAnsi(w.ReturnDatas())));
    // Index 1 is the second item, "greeting", because the peer added "echo" before it.
    EXPECT_EQ(doc.SelectNodes(u"//xcml/item")[1].SelectSingleNode(u"value").text(), u"\u4F60\u597D");
    EXPECT_EQ(w.SendMethod(), u"POST");
    EXPECT_EQ(w.ErrData(), u"");
    // SendHttp only fetches the reply. The Return values can be read after LoadReturn has checked
    // and parsed it.
    w.LoadReturn();
    EXPECT_EQ(w.ErrType(), 1);
    EXPECT_EQ(w.ReturnURL(), u"http://peer/answer.asp");
    EXPECT_EQ(w.EnCrypt_Field_Return(), u"note");
    EXPECT_EQ(w.ReturnData(u"echo"), u"hi");
    EXPECT_EQ(w.ReturnData(u"greeting"), u"\u4F60\u597D");
    EXPECT_EQ(w.ReturnData(u"note"), u"for peers");
    w.LoadReturn();  // the same reply reads again
    EXPECT_EQ(w.ErrType(), 1);
    const Text first = w.ReturnDatas();

    w.SendHttp(host::FromUtf8(peer + "?status=404"));
    EXPECT_EQ(w.Status(), 404);
    EXPECT_EQ(w.ErrData(), u"gone \u4E2D");
    // A 404 puts its body into ErrData and leaves the last good reply in place, so a caller has to
    // look at Status to notice the failure; ErrType stays 1.
    EXPECT_EQ(w.ReturnDatas(), first);
    EXPECT_EQ(w.ErrType(), 1);
    w.LoadReturn();  // still the earlier reply
    EXPECT_EQ(w.ErrType(), 1);
  });

  // An answer to another request is not read.
  Text old_answer;
  Run([&](LIB_WSAP& w, host::ScriptingContext&) {
    w.SendAdd(u"text", u"first");
    w.SendHttp(host::FromUtf8(peer));
    old_answer = w.ReturnDatas();
  });
  // The peer now repeats an answer that was good for the first request. It arrives with status
  // 200, but LoadReturn refuses it because it belongs to another request, and its values stay
  // empty.
  peer_ = [&](LIB_WSAP&, host::ScriptingContext& ctx) { ctx.Response()->Write(old_answer); };
  Run([&](LIB_WSAP& w, host::ScriptingContext&) {
    w.SendAdd(u"text", u"second");
    w.SendHttp(host::FromUtf8(peer));
    EXPECT_EQ(w.Status(), 200);
    w.LoadReturn();
    EXPECT_EQ(w.ErrType(), 12);
    EXPECT_EQ(w.ReturnData(u"echo"), u"");
  });
  // A reply that is no message.
  peer_ = [](LIB_WSAP&, host::ScriptingContext& ctx) { ctx.Response()->Write(u"<html>"); };
  Run([&](LIB_WSAP& w, host::ScriptingContext&) {
    w.LoadReturn();  // nothing yet: no change
    EXPECT_EQ(w.ErrType(), 1);
    w.SendHttp(host::FromUtf8(peer));
    w.LoadReturn();
    EXPECT_EQ(w.ErrType(), 12);
  });
}

TEST_F(LibWsapSite, RedirectsSizeAndUnsignedPeers) {
  const std::string peer = Serve();
  peer_ = [&](LIB_WSAP& w, host::ScriptingContext& ctx) {
    w.LoadRequest();  // also keeps the query string
    const Text to = w.Request(u"to");
    if (to == u"loop") ctx.Response()->Redirect(host::FromUtf8(peer + "?to=loop"));
    if (to == u"ftp") ctx.Response()->Redirect(u"ftp://127.0.0.1/x");
    // The target has no query, so the second request finds "to" empty and gets the normal answer.
    if (to == u"once") ctx.Response()->Redirect(host::FromUtf8(peer));
    if (!to.empty()) return;
    // 600 characters are more than the 500 bytes allowed in the last case, but far below the limit
    // of the others.
    w.RevertAdd(u"big", Text(600, u'x'));
    ctx.Response()->Write(w.RevertData());
  };
  const struct {
    const char* query;
    size_t limit;
    int16_t err;
  } cases[] = {
      {"?to=once", 1 << 20, 1},
      {"?to=loop", 1 << 20, 5},
      {"?to=ftp", 1 << 20, 5},
      {"", 500, 5},  // the reply passes the size limit
  };
  for (const auto& c : cases) {
    // The options are shared by the whole program, so each case sets its limit before sending.
    host::HttpClientOptions().max_reply_bytes = c.limit;
    Run([&](LIB_WSAP& w, host::ScriptingContext&) {
      w.SendAdd(u"a", u"1");
      w.SendHttp(host::FromUtf8(peer + c.query));
      EXPECT_EQ(w.ErrType(), c.err) << c.query;
      // A 302 is followed as a GET, as browsers do: the answer carries
      // the peer's items, though no message reached it.
      if (c.err == 1) {
        EXPECT_NE(w.ReturnDatas().find(u"<key>big</key>"), Text::npos);
      }
    });
  }
  // The last case leaves 500 in force. The peer's answers below are larger than that and would
  // fail with 5 before LoadReturn could judge them.
  host::HttpClientOptions().max_reply_bytes = 1 << 20;

  // Without a secret an answer is read only from a listed peer.
  const struct {
    const char* more;
    int16_t err;
  } peers[] = {{"", 12}, {"unsigned_peers=127.0.0.1\r\n", 1}};
  for (const auto& p : peers) {
    // The secret is empty in both rounds, so neither answer is signed. The reply arrives both
    // times; the list of peers decides whether LoadReturn accepts it, giving 1 or 12.
    Config(u"", p.more);
    Run([&](LIB_WSAP& w, host::ScriptingContext&) {
      w.SendAdd(u"a", u"1");
      w.SendHttp(host::FromUtf8(peer));
      EXPECT_EQ(w.Status(), 200);
      EXPECT_EQ(w.ReturnDatas().find(u"sign"), Text::npos);
      w.LoadReturn();
      EXPECT_EQ(w.ErrType(), p.err) << p.more;
    });
  }
}

// 4 means the address itself was not usable, 5 that a request was tried and failed. In both cases
// the status is -1 and there is no reply text.
TEST_F(LibWsapSite, SendFailures) {
  // Has to live until the loop ends, since its port must still be listening when the last case
  // connects.
  SilentPeer silent;
  const struct {
    std::string url;
    int16_t err;
  } cases[] = {
      {"ftp://127.0.0.1/x", 4},
      {"no address", 4},
      {"http://127.0.0.1:" + std::to_string(FreePort()) + "/x", 5},
      {"http://no-such-host.invalid/x", 5},
      {"http://127.0.0.1:" + std::to_string(silent.port()) + "/x", 5},
  };
  // The silent peer takes the connection but sends nothing, so that case ends through this
  // timeout.
  host::HttpClientOptions().total_timeout_ms = 500;
  for (const auto& c : cases) {
    LIB_WSAP w = Fresh();
    w.SendAdd(u"a", u"1");
    // Send uses the address set here, whereas SendHttp takes it as its argument.
    w.URL(host::FromUtf8(c.url));
    w.Send(0);
    EXPECT_EQ(w.ErrType(), c.err) << c.url;
    EXPECT_EQ(w.Status(), -1);
    EXPECT_EQ(w.ReturnDatas(), u"");
  }
}

}  // namespace
}  // namespace zelkor
