// Text coders, run on a page object of the in-process host.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/cms_main.h"
#include "host/codepage.h"
#include "host/page_host.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

const char kXcmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"data\">\r\n";

class TextCodersTest : public ::testing::Test {
 protected:
  TextCodersTest() : site_({.physical_root = dir_.path(), .extra_roots = {}}) {
    WriteIni("");
    site_.AddPage(u"/t.asp", [this](host::ScriptingContext& ctx) {
      auto cms = std::make_shared<CMS_Main>();
      cms->OnStartPage(ctx);
      page_(*cms);
      cms->OnEndPage();
    });
  }

  void WriteIni(const std::string& manage) {
    dir_.Put("common/Zelkor_CMS_common.ini", "[Zelkor_CMS]\r\n00=1\r\n[Manage]\r\n" + manage);
  }

  void Run(std::function<void(CMS_Main&)> page) {
    page_ = std::move(page);
    const host::HostResponse r = host::Visitor(site_).Get("/t.asp");
    ASSERT_EQ(r.status, 200) << r.body;
  }

  void PutBadWords() {
    dir_.Put("common/data/sys_badword.xcml",
             std::string(kXcmlHead) +
                 "  <configure>\r\n    <node>item</node>\r\n    <field>word,replace</field>\r\n  </configure>\r\n"
                 "  <item>\r\n    <word>darn</word>\r\n    <replace>d**n</replace>\r\n  </item>\r\n"
                 "  <item>\r\n    <word>heck</word>\r\n    <replace></replace>\r\n  </item>\r\n</xcml>");
  }

  test::TempDir dir_;
  host::PageHost site_;
  std::function<void(CMS_Main&)> page_;
};

struct Case {
  const char16_t* in;
  const char16_t* out;
};

TEST_F(TextCodersTest, HtmlEscapeModes) {
  Run([](CMS_Main& cms) {
    const Text in = u"<b>it's  \"x\"\tend\r\nnext & more";
    const struct {
      uint8_t strt;
      const char16_t* out;
    } cases[] = {
        {1, u"&lt;b&gt;it&#39;s&nbsp;&nbsp;&quot;x&quot;&nbsp;endnext&nbsp;&&nbsp;more"},
        {9, u"&lt;b&gt;it&#39;s&nbsp;&nbsp;&quot;x&quot;&nbsp;endnext&nbsp;&&nbsp;more"},
        {2, u"&lt;b&gt;it&#39;s&nbsp;&nbsp;&quot;x&quot;&nbsp;\u3000&nbsp;end<br>next&nbsp;&&nbsp;more"},
        {0, u"&lt;b&gt;it&#39;s&nbsp;&nbsp;&quot;x&quot;\tend\r\nnext&nbsp;&&nbsp;more"},
    };
    for (const auto& c : cases) EXPECT_EQ(cms.code_html(in, c.strt), c.out) << int(c.strt);
    EXPECT_EQ(cms.code_html(Variant::Null()), u"");
    EXPECT_EQ(cms.code_html(u""), u"");
    EXPECT_EQ(cms.code_html(Variant(int32_t{5})), u"5");
    // The cut counts the width before escaping.
    EXPECT_EQ(cms.code_html(u"<<<<<<<<<<", 1, 6), u"&lt;&lt;&lt;...");
    EXPECT_EQ(cms.code_html(u"a b", 1, 0), u"a&nbsp;b");
  });
}

TEST_F(TextCodersTest, PlainTextOfRichText) {
  Run([](CMS_Main& cms) {
    const Text in = u"<p>a</P>[b]c[/B]";
    EXPECT_EQ(cms.code_text(in, 0), u"ac");
    EXPECT_EQ(cms.code_text(in, 1), u"a[b]c[/B]");
    EXPECT_EQ(cms.code_text(in, 2), u"&lt;p&gt;a&lt;/P&gt;c");
    EXPECT_EQ(cms.code_text(u"x < y\r\nz\t!", 0), u"x &lt; y&nbsp;&nbsp;z&nbsp;!");
    EXPECT_EQ(cms.code_text(u"abcdefghij", 0, 6), u"abc...");
    EXPECT_EQ(cms.code_text(u""), u"");
  });
}

TEST_F(TextCodersTest, PlainTextCutNeverSplitsAnEntityItWrote) {
  Run([](CMS_Main& cms) {
    // "ab&nbsp;cd": a cut inside "&nbsp;" goes back to before it.
    EXPECT_EQ(cms.code_text(u"ab\tcd", 0, 5, u""), u"ab");
    EXPECT_EQ(cms.code_text(u"ab\tcd", 0, 8, u"..."), u"ab...");
    EXPECT_EQ(cms.code_text(u"ab\tcd", 0, 8, u""), u"ab&nbsp;");
    EXPECT_EQ(cms.code_text(u"a<b", 0, 3, u""), u"a");
    EXPECT_EQ(cms.code_text(u"a<b", 0, 20, u""), u"a&lt;b");
    // An entity that came with the text is the text's own business.
    EXPECT_EQ(cms.code_text(u"ab&amp;cd", 0, 4, u""), u"ab&a");
  });
}

TEST_F(TextCodersTest, ScriptAndHtmlLineEscapes) {
  Run([](CMS_Main& cms) {
    const Case script[] = {
        {u"a\\\"b", u"a\\\\\\\"b"},
        {u"</script>", u"<\\/script>"},
        {u"it's", u"it\\'s"},
        {u"a\tb\r\nc\nd\re", u"a b cde"},
    };
    for (const auto& c : script) EXPECT_EQ(cms.code_js(c.in), c.out) << host::ToUtf8(c.in);
    EXPECT_EQ(cms.code_js(u"<a href='x'>\t\"y\"\r\nz\n", 0),
              u"&lt;a&nbsp;href=&#39;x&#39;&gt;&nbsp;&quot;y&quot;&nbsp;z");
    EXPECT_EQ(cms.code_js(u"abcdefghij", 1, 6), u"abc...");
    EXPECT_EQ(cms.code_js(u""), u"");
  });
}

TEST_F(TextCodersTest, SearchWords) {
  Run([](CMS_Main& cms) {
    EXPECT_EQ(cms.code_search(u"a' or '1'='1"), u"a or 11");
    EXPECT_EQ(cms.code_search(u"it's 100% a=b & c \"*;\""), u"its 100 ab  c ");
    EXPECT_EQ(cms.code_search(u"keyword", 2), u"");
  });
}

TEST_F(TextCodersTest, WidthAndCuts) {
  Run([](CMS_Main& cms) {
    EXPECT_EQ(cms.code_len(u"abc中文"), 7);
    EXPECT_EQ(cms.code_len(u""), 0);
    const Text letters = u"abcdefghij";
    const Text four = u"中文汉字";
    const struct {
      Text in;
      int32_t n;
      Text strd;
      Text cuted, cute;
    } cases[] = {
        {letters, 6, u"...", u"abc...", u"abcdef..."},
        {letters, 20, u"...", letters, letters},
        {letters, 10, u"...", u"abcdefg...", u"abcdefghij"},
        {letters, 3, u"...", u"", u""},
        {letters, 0, u"", u"", u""},
        {four, 8, u"", four, four},
        {four, 7, u"", four, u"中文汉字"},
        {four, 6, u"", u"中文汉", u"中文汉"},
        {four, 3, u"", u"中文", u"中文"},
        {u"a中b", 2, u"", u"a中", u"a中"},
        {u"", 5, u"...", u"", u""},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(cms.code_cuted(c.in, c.n, c.strd), c.cuted) << host::ToUtf8(c.in) << " " << c.n;
      EXPECT_EQ(cms.code_cute(c.in, c.n, c.strd), c.cute) << host::ToUtf8(c.in) << " " << c.n;
    }
  });
}

TEST_F(TextCodersTest, TrimAndUrlForms) {
  Run([](CMS_Main& cms) {
    const struct {
      const char16_t* in;
      uint8_t strt;
      const char16_t* out;
    } trims[] = {
        {u"  a b  \r\n\r\n", 1, u"  a b"},
        {u"\r\na\r\n", 1, u"\r\na"},
        {u"\r\na\r\n", 2, u"a"},
        {u" \r\n a ", 2, u" \r\n a"},
        {u" \r\n a ", 3, u"a"},
        {u"a\r\n  \r\n", 1, u"a\r\n"},
        {u"a\t", 1, u"a\t"},
        {u"  x  ", 0, u"  x  "},
        {u"\r\n\r\n", 2, u""},
    };
    for (const auto& c : trims) EXPECT_EQ(cms.code_trim(c.in, c.strt), c.out) << int(c.strt);

    EXPECT_EQ(cms.code_url(u"news"), u"news/");
    EXPECT_EQ(cms.code_url(u" news/ "), u"news/");
    EXPECT_EQ(cms.code_url(u"a.asp?x=1"), u"a.asp?x=1");
    EXPECT_EQ(cms.code_url(u"list?x"), u"list?x");
    EXPECT_EQ(cms.code_url(u" ", 0), u"/");
    EXPECT_EQ(cms.code_url(u""), u"");
    cms.set_web(u"/", u"site");
    EXPECT_EQ(cms.code_url(u" ", 1), u"/site/");
    EXPECT_EQ(cms.code_url(u" ", 0), u"/");
  });
}

TEST_F(TextCodersTest, FormFieldEscapes) {
  Run([](CMS_Main& cms) {
    const Text in = u"<a href=\"x\">it's</a>\t\r\n";
    EXPECT_EQ(cms.code_input_txt(in), u"<a href=&quot;x&quot;>it's</a>\t\r\n");
    EXPECT_EQ(cms.code_input_txt(in, 1), u"<a href=&quot;x&quot;>it's</a>&nbsp;&nbsp;&nbsp;");
    EXPECT_EQ(cms.code_input_text(in), u"<a href=&quot;x&quot;>it&#39;s</a>\t\r\n");
    EXPECT_EQ(cms.code_input_textarea(in), u"&lt;a href=\"x\"&gt;it's&lt;/a&gt;\t\r\n");
    EXPECT_EQ(cms.code_input_textarea(in, 1), u"&lt;a href=\"x\"&gt;it's&lt;/a&gt;&nbsp;&nbsp;&nbsp;");
    EXPECT_EQ(cms.code_input_space(u"a\tb\r\n"), u"a&nbsp;b&nbsp;&nbsp;");
    EXPECT_EQ(cms.code_input_editor(in), u"&lt;a href=\"x\"&gt;it's&lt;/a&gt;\t\r\n");
    EXPECT_EQ(cms.code_input_editor(u"a\\b\r\n</p>'\"\t", 2), u"a\\\\b\\n<\\/p>\\'\\\"\t");
    EXPECT_EQ(cms.code_input_editor(u"a\t", 2, 1), u"a&nbsp;");
    EXPECT_EQ(cms.code_input_editor(in, 3), in);
    EXPECT_EQ(cms.code_input_text(Variant::Null()), u"");
    EXPECT_EQ(cms.code_input_editor(Variant::Null(), 2), u"");
    EXPECT_EQ(cms.code_word(u"<i>\"x\" 'y'</i>\t  "), u"&lt;i&gt;&quot;x&quot; &#39;y&#39;&lt;/i&gt;&nbsp;");
    EXPECT_EQ(cms.code_word(u"   "), u"");
  });
}

TEST_F(TextCodersTest, XmlDigestsAndWraps) {
  Run([](CMS_Main& cms) {
    EXPECT_EQ(cms.XML_EnCode(u"a<b"), u"<![CDATA[a<b]]>");
    EXPECT_EQ(cms.code_xml(u"plain"), u"plain");
    EXPECT_EQ(cms.XML_DeCode(cms.XML_EnCode(u"a<b")), u"a<b");
    EXPECT_EQ(cms.md5(u"abc"), u"3cd24fb0d6963f7d");
    EXPECT_EQ(cms.md5(u"abc", u""), u"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(cms.ent_encrypt(u"x1"), u"cmsx1ent");
    EXPECT_EQ(cms.ent_decrypt(cms.ent_encrypt(u"hello")), u"hello");
    EXPECT_EQ(cms.ent_decrypt(u"abcdefgh"), u"de");
    EXPECT_EQ(cms.ent_decrypt(u"abcde"), u"");
    EXPECT_EQ(cms.ent_encrypt(u""), u"");
    EXPECT_EQ(cms.pass_decrypt(u"0123abc"), u"0123abc");
    EXPECT_EQ(cms.pass_decrypt(Variant::Null()), u"");
    Variant a = u"1";
    Variant b = 2;
    cms.code_swap(a, b);
    EXPECT_EQ(host::CStr(a), u"2");
    EXPECT_EQ(host::CStr(b), u"1");
  });
}

TEST_F(TextCodersTest, SignInValueIsHmacMd5UnderTheSecret) {
  // RFC 2202, section 2: the HMAC-MD5 test cases.
  const std::string aa80(80, '\xaa');
  const struct {
    std::string key;
    std::string data;
    const char16_t* digest;
  } cases[] = {
      {std::string(16, '\x0b'), "Hi There", u"9294727a3638bb1c13f48ef8158bfc9d"},
      {"Jefe", "what do ya want for nothing?", u"750c783e6ab0b503eaa86e310a5db738"},
      {std::string(16, '\xaa'), std::string(50, '\xdd'), u"56be34521d144c88dbb8c733f0e8b3f6"},
      {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
       std::string(50, '\xcd'), u"697eaf0aca3a3aea3a75164746ffaa79"},
      {std::string(16, '\x0c'), "Test With Truncation", u"56461ef2342edc00f9bab995690efd4c"},
      {aa80, "Test Using Larger Than Block-Size Key - Hash Key First", u"6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {aa80, "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       u"6f630fad67cda0ee1fb1f562db3aa53e"},
  };
  for (const auto& c : cases) {
    std::string hex;
    for (unsigned char b : c.key) {
      static const char kHex[] = "0123456789ABCDEF";
      hex += kHex[b >> 4];
      hex += kHex[b & 15];
    }
    WriteIni("signin_secret=" + hex + "\r\n");
    const Text data = host::FromAnsi(c.data);
    ASSERT_EQ(host::ToAnsi(data), c.data);  // the code page gives the bytes back
    Run([&](CMS_Main& cms) {
      cms.cache_del(u"signin_secret");  // the site's secret was just changed
      EXPECT_EQ(cms.pass_encrypt(data), c.digest);
    });
  }
}

TEST_F(TextCodersTest, SignInSecretIsMadeOnceAndKept) {
  Text first;
  Run([&](CMS_Main& cms) {
    EXPECT_EQ(cms.pass_encrypt(Variant::Null()), u"");
    EXPECT_EQ(cms.pass_encrypt(u""), u"");
    first = cms.pass_encrypt(u"stored-password-value");
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of(u"0123456789abcdef"), Text::npos);
    // Never written to output.
    EXPECT_EQ(cms.common(u"manage.signin_secret").size(), 64u);
  });
  const std::string ini = dir_.Get("common/Zelkor_CMS_common.ini");
  const size_t at = ini.find("signin_secret=");
  ASSERT_NE(at, std::string::npos);
  const std::string secret = ini.substr(at + 14, 64);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Later pages, and a new application reading the file, give the same value.
  Run([&](CMS_Main& cms) { EXPECT_EQ(cms.pass_encrypt(u"stored-password-value"), first); });
  host::PageHost other({.physical_root = dir_.path(), .extra_roots = {}});
  other.AddPage(u"/t.asp", [&](host::ScriptingContext& ctx) {
    auto cms = std::make_shared<CMS_Main>();
    cms->OnStartPage(ctx);
    EXPECT_EQ(cms->pass_encrypt(u"stored-password-value"), first);
    EXPECT_NE(cms->pass_encrypt(u"other-value"), first);
    cms->OnEndPage();
  });
  host::Visitor(other).Get("/t.asp");

  // Another site's secret gives other values.
  test::TempDir dir2;
  dir2.Put("common/Zelkor_CMS_common.ini", "[Manage]\r\n");
  host::PageHost site2({.physical_root = dir2.path(), .extra_roots = {}});
  site2.AddPage(u"/t.asp", [&](host::ScriptingContext& ctx) {
    auto cms = std::make_shared<CMS_Main>();
    cms->OnStartPage(ctx);
    EXPECT_NE(cms->pass_encrypt(u"stored-password-value"), first);
    cms->OnEndPage();
  });
  host::Visitor(site2).Get("/t.asp");
}

TEST_F(TextCodersTest, BadWordFilter) {
  PutBadWords();
  Run([](CMS_Main& cms) {
    EXPECT_EQ(cms.code_health(u"darn it, heck! Darn"), u"d**n it, ! Darn");
    EXPECT_EQ(cms.code_html(u"darn <i>"), u"d**n&nbsp;&lt;i&gt;");
    EXPECT_EQ(cms.code_text(u"<b>heck</b>no"), u"no");
    EXPECT_EQ(cms.code_js(u"darn"), u"d**n");
    cms.ishealth = false;
    EXPECT_EQ(cms.code_health(u"darn"), u"darn");
    EXPECT_EQ(cms.code_html(u"darn"), u"darn");
  });
}

TEST_F(TextCodersTest, WithoutDataFilesTextsStayUnchanged) {
  Run([](CMS_Main& cms) {
    EXPECT_EQ(cms.code_health(u"darn"), u"darn");
    EXPECT_EQ(cms.code_em(u"[em05]"), u"[em05]");
  });
}

TEST_F(TextCodersTest, EmoticonCodes) {
  dir_.Put("common/data/sys_em.xcml",
           std::string(kXcmlHead) +
               "  <configure>\r\n    <node>item</node>\r\n    <field>name,key,img1,img2</field>\r\n  </configure>\r\n"
               "  <item>\r\n    <name>smile</name>\r\n    <key>em</key>\r\n"
               "    <img1><![CDATA[<img src=em/]]></img1>\r\n    <img2><![CDATA[.gif>]]></img2>\r\n  </item>\r\n"
               "  <item>\r\n    <name>broken</name>\r\n    <key>(</key>\r\n"
               "    <img1>X</img1>\r\n    <img2>Y</img2>\r\n  </item>\r\n"
               "  <item>\r\n    <name>empty</name>\r\n    <key></key>\r\n"
               "    <img1>E</img1>\r\n    <img2>F</img2>\r\n  </item>\r\n"
               "  <item>\r\n    <name>face</name>\r\n    <key>f[ab]</key>\r\n"
               "    <img1>[</img1>\r\n    <img2>]</img2>\r\n  </item>\r\n</xcml>");
  Run([](CMS_Main& cms) {
    const Case cases[] = {
        {u"[em05]", u"<img src=em/05.gif>"},
        {u"a[EM12]b\r\n[em]", u"a<img src=em/12.gif>b\r\n<img src=em/.gif>"},
        {u"[fa1][fb22][fc3]", u"[1][22][fc3]"},
        {u"no codes [5] here", u"no codes [5] here"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(cms.code_em(c.in), c.out) << host::ToUtf8(c.in);
  });
}

}  // namespace
}  // namespace zelkor
