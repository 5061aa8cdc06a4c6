// The posting interval and the verification code on a copy of the example
// site, with marks and codes in the session and in the site cookie: codes
// issued, checked and ended, cookie values that were forged or pushed back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/cms_main.h"
#include "engine/example_site_page.h"
#include "host/clock.h"
#include "host/datetime.h"
#include "host/page_host.h"
#include "host/temp_dir.h"
#include "support/lib_ini.h"

namespace zelkor {

namespace {

using host::HostResponse;
using host::ScriptingContext;
using host::Visitor;

class VerifyCodeTest : public ::testing::Test {
 protected:
  using Body = std::function<Text(CMS_Main&)>;

  void SetUp() override {
    std::filesystem::copy(ZELKOR_EXAMPLE_SITE, dir_.native(), std::filesystem::copy_options::recursive);
    ini_.filename(dir_.Path(u"common/Zelkor_CMS_common.ini"));
    // The include templates of the code belong to the site.
    dir_.Put("common/template/inc_common.xcml",
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"template\">\r\n"
             "<configure><node>item</node><field>id,name,content</field></configure>\r\n"
             "<item><id>1</id><name>valcode</name><content>[code {$valcode}]</content></item>\r\n"
             "<item><id>2</id><name>valcode_s</name><content>[small {$valcode}]</content></item>\r\n"
             "</xcml>\r\n");
  }

  // Runs body on a configured page object for the visitor (a POST when
  // form is not empty) and writes what it returns.
  HostResponse Run(Visitor& visitor, const Body& body, const std::string& form = std::string()) {
    site_.AddPage(u"/t.asp", [body](ScriptingContext& ctx) {
      auto cms = std::make_shared<CMS_Main>();
      cms->OnStartPage(ctx);
      CMS_MainTestAccess::Configure(*cms);
      ctx.Response()->Write(body(*cms));
      cms->OnEndPage();
    });
    return form.empty() ? visitor.Get("/t.asp") : visitor.Post("/t.asp", form);
  }
  Text Page(Visitor& visitor, const Body& body) { return Run(visitor, body).BodyText(); }

  // Sets switch n (from 1) of setting "09".
  void SetSwitch(int n, char16_t digit) {
    Text s = ini_.key(u"Zelkor_CMS", u"09");
    s[n - 1] = digit;
    ini_.key(u"Zelkor_CMS", u"09", s);
  }
  // Sets number n (from 0) of setting "10".
  void SetNumber(int n, const Text& value) {
    std::vector<Text> parts = host::Split(ini_.key(u"Zelkor_CMS", u"10"), u"|");
    parts[n] = value;
    ini_.key(u"Zelkor_CMS", u"10", host::Join(parts, u"|"));
  }

  // The value of a subkey of the visitor's site cookie ("" when absent).
  static std::string CookieKey(const Visitor& v, const std::string& key) {
    const std::string raw = v.CookieValue("zr");
    for (const Text& part : host::Split(host::FromUtf8(raw), u"&")) {
      const std::string p = host::ToUtf8(part);
      if (p.rfind(key + "=", 0) == 0) return host::ToUtf8(host::UrlDecode(host::FromUtf8(p.substr(key.size() + 1))));
    }
    return std::string();
  }
  // The visitor's site cookie with subkey key set to value.
  static void SetCookieKey(Visitor& v, const std::string& key, const std::string& value) {
    std::vector<Text> parts = host::Split(host::FromUtf8(v.CookieValue("zr")), u"&");
    const Text head = host::FromUtf8(key + "=");
    const Text part = head + host::UrlEncode(host::FromUtf8(value));
    bool found = false;
    for (Text& p : parts) {
      if (host::StartsWith(p, head)) {
        p = part;
        found = true;
      }
    }
    if (!found) parts.push_back(part);
    v.SetCookie("zr", host::ToUtf8(host::Join(parts, u"&")));
  }

  std::shared_ptr<host::FixedClock> clock_ =
      std::make_shared<host::FixedClock>(host::DateSerial(2006, 3, 5) + host::TimeSerial(9, 5, 7));
  host::ScopedClock scoped_{clock_};
  test::TempDir dir_;
  host::PageHost site_{{.physical_root = dir_.path()}};
  LIB_INI ini_;
};

// The example site keeps marks and codes in the session (switch 11 = 1),
// asks the code on the register form (12 = 1), and sets 30 s between posts
// and 10 s between searches.

Text Post(CMS_Main& cms) { return cms.put_space() ? u"yes" : u"no"; }
Text Search(CMS_Main& cms) { return cms.put_space(1) ? u"yes" : u"no"; }

TEST_F(VerifyCodeTest, PostingInterval) {
  for (char16_t store : {u'1', u'0'}) {
    SetSwitch(11, store);
    Visitor v(site_);
    const char* mode = store == u'1' ? "session" : "cookie";
    EXPECT_EQ(Page(v, Post), u"yes") << mode;  // no mark yet
    clock_->Advance(30);
    EXPECT_EQ(Page(v, Post), u"no") << mode;  // not more than 30 s
    clock_->Advance(30);
    EXPECT_EQ(Page(v, Post), u"no") << mode;  // the refused attempt restarted the interval
    clock_->Advance(31);
    EXPECT_EQ(Page(v, Post), u"yes") << mode;
    // The search interval has a mark of its own.
    EXPECT_EQ(Page(v, Search), u"yes") << mode;
    clock_->Advance(10);
    EXPECT_EQ(Page(v, Search), u"no") << mode;
    clock_->Advance(11);
    EXPECT_EQ(Page(v, Search), u"yes") << mode;
  }
}

TEST_F(VerifyCodeTest, NoIntervalWritesNoMark) {
  SetNumber(4, u"0");
  SetNumber(6, u"-5");
  Visitor v(site_);
  EXPECT_EQ(Page(v, [](CMS_Main& cms) {
              return Text(cms.put_space() && cms.put_space() && cms.put_space(1) ? u"yes" : u"no") + u"|" +
                     host::NumText(cms.put_space_num()) + u"|" + host::NumText(cms.put_space_num(1)) + u"|" +
                     host::NumText(cms.session_count());
            }),
            u"yes|0|-5|0");
  // The interval is rounded to whole seconds, halves to even.
  SetNumber(4, u"2.5");
  SetNumber(6, u"3.5");
  EXPECT_EQ(Page(v, [](CMS_Main& cms) {
              return host::NumText(cms.put_space_num()) + u"|" + host::NumText(cms.put_space_num(1));
            }),
            u"2|4");
}

TEST_F(VerifyCodeTest, SpoiltSessionMarkLetsTheVisitorAct) {
  Visitor v(site_);
  EXPECT_EQ(Page(v, [](CMS_Main& cms) {
              cms.session_set(u"space_put", u"not a date");
              return Post(cms);
            }),
            u"yes");
  EXPECT_EQ(Page(v, Post), u"no");  // the attempt wrote a proper mark
}

TEST_F(VerifyCodeTest, CookieMarksAreSealed) {
  SetSwitch(11, u'0');
  Visitor v(site_);
  EXPECT_EQ(Page(v, Post), u"yes");
  const std::string mark = CookieKey(v, "space_put");
  ASSERT_EQ(mark.rfind("2006-3-5 9:5:7|", 0), 0u) << mark;
  EXPECT_EQ(mark.size(), std::string("2006-3-5 9:5:7|").size() + 32);

  // A mark pushed back to an earlier time does not verify: the attempt is
  // refused and a fresh mark is written.
  clock_->Advance(5);
  SetCookieKey(v, "space_put", "2006-3-5 8:0:0" + mark.substr(mark.find('|')));
  EXPECT_EQ(Page(v, Post), u"no");
  SetCookieKey(v, "space_put", "2006-3-5 8:0:0");
  EXPECT_EQ(Page(v, Post), u"no");
  // The site's own mark from before stands: more than 30 s since it.
  clock_->Advance(31);
  SetCookieKey(v, "space_put", CookieKey(v, "space_put"));
  EXPECT_EQ(Page(v, Post), u"yes");
  // A mark of the search interval does not stand for a posting mark.
  clock_->Advance(1);
  EXPECT_EQ(Page(v, Search), u"yes");
  const std::string search_mark = CookieKey(v, "space_search");
  clock_->Advance(40);
  SetCookieKey(v, "space_put", search_mark);
  EXPECT_EQ(Page(v, Post), u"no");
}

TEST_F(VerifyCodeTest, CodeIssuedCheckedAndEnded) {
  for (char16_t store : {u'1', u'0'}) {
    SetSwitch(11, store);
    const char* mode = store == u'1' ? "session" : "cookie";
    Visitor v(site_);
    const Text code = Page(v, [](CMS_Main& cms) {
      cms.val_sort(u"register");
      return cms.val_code(0);
    });
    ASSERT_EQ(code.size(), 4u) << mode;
    for (char16_t c : code) EXPECT_TRUE(c >= u'0' && c <= u'9') << mode;
    const Text other = code == u"1111" ? u"2222" : u"1111";

    // The next page checks it, as often as it likes, until it ends it.
    EXPECT_EQ(Page(v, [&](CMS_Main& cms) {
                cms.val_sort(u"register");
                Text out = cms.val_chk(other) ? u"T" : u"F";
                out += cms.val_chk(code) ? u"T" : u"F";
                out += cms.val_chk() ? u"T" : u"F";  // no field posted
                out += cms.val_chk(code) ? u"T" : u"F";
                cms.val_end();
                return out;
              }),
              u"FTFT")
        << mode;
    EXPECT_EQ(Page(v, [&](CMS_Main& cms) {
                cms.val_sort(u"register");
                return Text(cms.val_chk(code) ? u"T" : u"F");
              }),
              u"F")
        << mode;
  }
}

TEST_F(VerifyCodeTest, CodeFromThePostedField) {
  Visitor v(site_);
  const Text code = Page(v, [](CMS_Main& cms) {
    cms.val_sort(u"register");
    return cms.val_code(0);
  });
  auto check = [](CMS_Main& cms) {
    cms.val_sort(u"register");
    return Text(cms.val_chk() ? u"T" : u"F");
  };
  EXPECT_EQ(Run(v, check, "_valcode=%20" + host::ToUtf8(code) + "%20").BodyText(), u"T");
  EXPECT_EQ(Run(v, check, "_valcode=" + host::ToUtf8(code) + "0").BodyText(), u"F");
  EXPECT_EQ(Run(v, check, "other=1").BodyText(), u"F");
}

TEST_F(VerifyCodeTest, SessionStoreHoldsTheMarkedCode) {
  Visitor v(site_);
  EXPECT_EQ(Page(v, [](CMS_Main& cms) {
              cms.val_sort(u"register");
              const Text code = cms.val_code(0);
              Text out = host::CStr(cms.session_get(u"vc_register")) == u"vc" + code ? u"stored" : u"missing";
              out += cms.val_get() == code ? u"|read" : u"|unread";
              cms.val_end();
              const Text spoilt = host::CStr(cms.session_get(u"vc_register"));
              out += spoilt.size() == 2 && cms.val_get() == spoilt ? u"|spoilt" : u"|kept";
              return out;
            }),
            u"stored|read|spoilt");
}

TEST_F(VerifyCodeTest, CodeSwitchedOff) {
  SetSwitch(12, u'0');
  SetSwitch(14, u'1');
  Visitor v(site_);
  EXPECT_EQ(Page(v, [](CMS_Main& cms) {
              cms.val_sort(u"register");
              return Text(cms.val_chk(u"anything") ? u"T" : u"F") + u"|" + cms.val_code() + u"|" +
                     host::NumText(cms.session_count());
            }),
            u"T||0");
  // Other kinds follow switch 14; a code asked for by name is kept whatever
  // the switches say.
  EXPECT_EQ(Page(v, [](CMS_Main& cms) {
              cms.val_sort(u"comment");
              const Text a = cms.val_code(0);
              const Text b = cms.val_code(0, u"register");
              return Text(cms.val_chk(a) ? u"T" : u"F") + (cms.val_get(u"vc_register") == b ? u"|kept" : u"|none");
            }),
            u"T|kept");
}

TEST_F(VerifyCodeTest, KindSwitches) {
  SetSwitch(12, u'0');
  SetSwitch(13, u'1');
  SetSwitch(14, u'0');
  SetSwitch(15, u'1');
  Visitor v(site_);
  EXPECT_EQ(Page(v, [](CMS_Main& cms) {
              Text out;
              for (const char16_t* kind : {u"register", u"login", u"search", u"comment", u"Search"}) {
                out += cms.is_valcode(kind) ? u"1" : u"0";
              }
              out += cms.is_valcode() ? u"|set" : u"|unset";
              cms.val_sort(u"register");  // off: changes nothing
              out += cms.is_valcode() ? u"|set" : u"|unset";
              cms.val_sort(u"login");
              out += cms.is_valcode() ? u"|set" : u"|unset";
              return out;
            }),
            u"01100|unset|unset|set");
}

TEST_F(VerifyCodeTest, CodeForms) {
  Visitor v(site_);
  EXPECT_EQ(Page(v, [](CMS_Main& cms) {
              cms.val_sort(u"register");
              Text out;
              for (uint8_t strt : {2, 1, 9, 3}) {
                const Text form = cms.val_code(strt);
                out += host::Replace(form, cms.val_get(), u"#") + u"|";
              }
              return out;
            }),
            u"<input type=hidden name=_valcode value=\"#\">|[code #]|[code #]|[small #]|");
}

TEST_F(VerifyCodeTest, CookieHoldsNoReadableCode) {
  SetSwitch(11, u'0');
  Visitor v(site_);
  const HostResponse issued = Run(v, [](CMS_Main& cms) {
    cms.val_sort(u"register");
    const Text code = cms.val_code(0);
    return code + u"|" + cms.val_get();  // this page knows the code it made
  });
  const Text body = issued.BodyText();
  ASSERT_EQ(body.size(), 9u);
  const Text code = body.substr(0, 4);
  EXPECT_EQ(body.substr(5), code);
  const std::string kept = CookieKey(v, "vc_register");
  ASSERT_EQ(kept.size(), 50u) << kept;
  EXPECT_EQ(kept.substr(0, 2), "vs");
  EXPECT_EQ(kept.find_first_not_of("0123456789abcdef", 2), std::string::npos) << kept;
  // The page end set the cookie's expiry and path.
  const std::string set_cookie = issued.SetCookie("zr");
  EXPECT_NE(set_cookie.find("expires="), std::string::npos) << set_cookie;
  EXPECT_NE(set_cookie.find("path=/"), std::string::npos) << set_cookie;
  // A later page cannot read the sealed code back.
  EXPECT_EQ(Page(v, [](CMS_Main& cms) {
              cms.val_sort(u"register");
              return u"[" + cms.val_get() + u"]";
            }),
            u"[]");
}

TEST_F(VerifyCodeTest, ForgedOrReplayedCookieCodesAreRefused) {
  SetSwitch(11, u'0');
  auto issue = [](CMS_Main& cms) {
    cms.val_sort(u"register");
    return cms.val_code(0);
  };
  auto check = [](const Text& typed) {
    return [typed](CMS_Main& cms) {
      cms.val_sort(u"register");
      return Text(cms.val_chk(typed) ? u"T" : u"F");
    };
  };

  Visitor v(site_);
  const Text code = Page(v, issue);
  const std::string sealed = CookieKey(v, "vc_register");

  // The code in the clear, or a seal that was changed, does not pass.
  SetCookieKey(v, "vc_register", "vc" + host::ToUtf8(code));
  EXPECT_EQ(Page(v, check(code)), u"F");
  std::string changed = sealed;
  changed.back() = changed.back() == '0' ? '1' : '0';
  SetCookieKey(v, "vc_register", changed);
  EXPECT_EQ(Page(v, check(code)), u"F");

  // Another visitor's genuine code does not pass in this session.
  Visitor other(site_);
  const Text other_code = Page(other, issue);
  SetCookieKey(v, "vc_register", CookieKey(other, "vc_register"));
  EXPECT_EQ(Page(v, check(other_code)), u"F");

  // The genuine value passes until the code is ended; pushed back after
  // that it is refused.
  SetCookieKey(v, "vc_register", sealed);
  EXPECT_EQ(Page(v, [&](CMS_Main& cms) {
              cms.val_sort(u"register");
              const bool ok = cms.val_chk(code);
              cms.val_end();
              return Text(ok ? u"T" : u"F");
            }),
            u"T");
  EXPECT_NE(CookieKey(v, "vc_register"), sealed);
  SetCookieKey(v, "vc_register", sealed);
  EXPECT_EQ(Page(v, check(code)), u"F");

  // A new code replaces one not yet used: the older value no longer passes.
  const Text first = Page(v, issue);
  const std::string first_sealed = CookieKey(v, "vc_register");
  const Text second = Page(v, issue);
  SetCookieKey(v, "vc_register", first_sealed);
  EXPECT_EQ(Page(v, check(first)), u"F");
  (void)second;
}

}  // namespace
}  // namespace zelkor
