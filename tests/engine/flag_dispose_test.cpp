// The flag-expression evaluator's grammar and the name table, on a page of
// the example site.
#include "engine/example_site_page.h"
#include "engine/flag_names.h"

namespace zelkor {
namespace {

// Checks how flag_dispose finds {$=...$} expressions in a text, evaluates them and puts the
// results back. Dispose builds a new page object for each text, so cases do not share page state,
// apart from the settings the first page read. The fixture adds a data file whose stored value is
// itself an expression, which makes the order of replacement visible. The last test skips the page
// and calls the argument conversions and the name lookup directly.
const Text kSite = u"Zelkor Example Site";

class FlagDisposeTest : public test::ExampleSiteTest {
 protected:
  void SetUp() override {
    // The base copy must come first: it does not overwrite, so a file already at the target would
    // make it fail.
    ExampleSiteTest::SetUp();
    // Item k holds an expression as its value and item empty holds nothing. The tests use the
    // first for results that contain expressions and the second for the condition that picks items
    // without a value.
    PutSiteFile("common/data/echo.xcml",
                "<xcml><configure><node>item</node><field>key,value</field></configure>\n"
                "<item><key>k</key><value>{$=web_name$}</value></item>\n"
                "<item><key>empty</key><value></value></item></xcml>\n");
  }
  // The parameter is a Variant so that Null and numbers can be passed as well as text.
  Text Dispose(const Variant& text) {
    return Page([&](CMS_Main& cms) { return cms.flag_dispose(text); });
  }
};

TEST_F(FlagDisposeTest, Grammar) {
  // Results of path are absolute, so the expected texts need the temporary folder of this run.
  const Text root = dir_.path();
  // Two traces help with the harder rows. In web_\r\nna\r\nme(x the CR LF pairs go first, leaving
  // web_name(x; its last character is taken as the closing one, so no argument remains and the
  // site name results. In {$=web{$=tpl(none)$}_name$} {$=web_name$} the inner tpl gives "", the
  // neighbours join into {$=web_name$}, and the later expression then replaces both places.
  const struct {
    Text text;
    Text expected;
  } cases[] = {
      {u"no expression {$x} {$=", u"no expression {$x} {$="},
      {u"", u""},
      {u"{$=web_name$}|{$=web_name$}", kSite + u"|" + kSite},
      // another letter case is another expression, and an unknown name
      {u"{$=web_name$}|{$=WEB_NAME$}", kSite + u"|WEB_NAME"},
      {u"{$=nosuch(\"a\",\"b\")$}", u"nosuch(\"a\",\"b\")"},
      // CR LF pairs are removed from the inner text; a lone LF stays
      {u"{$=web_\r\nname$}", kSite},
      {u"{$=web_\nname$}", u"web_\nname"},
      {u"{$=web_\r\nna\r\nme(x$}", kSite},  // the last character closes, whatever it is
      // unclosed openers and braces inside stay as written
      {u"{$=a{$=web_name$}", u"{$=a" + kSite},
      {u"{$=web{name$} {$=web_name", u"{$=web{name$} {$=web_name"},
      // no arguments
      {u"{$=web_name()$}", kSite},
      {u"{$=web_name(\"\")$}", kSite},
      {u"{$=file_common$}{$=dirs$}{$=time_now$}", u"Zelkor_CMS_common.ini/2006-3-5 9:5:7"},
      // quotes next to "(", ")" and "," are dropped; a blank keeps its quote
      {u"{$=dirs(\"skin\",\"1\")$}", u"/skin/"},
      {u"{$=dirs(\"skin\",\"0\")$}", u"/"},
      {u"{$=dirs(\"skin\", \"0\")$}", u"dirs(\"skin\", \"0\")[Flag Dispose Err: Type mismatch]"},
      {u"{$=lang(\"common\",\"err_config\")$}", u"The statistics row could not be read."},
      // "{44}" and "vbcrlf"
      {u"{$=path(x{44}y,,5)$}", root + u"/x;y"},
      {u"{$=nosuch(x{44}y)$}{$=path({4,,5)$}", u"nosuch(x{44}y){$=path({4,,5)$}"},
      {u"{$=web{44}{$=tpl(none)$}_name$} {$=web{44}_name$}", u"web{44}_name web{44}_name"},
      {u"{$=path(vbcrlf,,5)$}", root + u"/\r\n"},
      {u"{$=path(VBCRLF,,5)$}", root + u"/VBCRLF"},
      // argument-count groups
      {u"{$=tpl_sys(common,page,msg)$}", u"\r\n<div class=\"msg\"><p>{$msg}</p><p><a href=\"{$url}\">{$check_back}</a></p></div>"},
      {u"{$=path(a,b,c,d)$}", u"path(a,b,c,d)"},
      {u"{$=common()$}", u"common()"},
      {u"{$=common$}", u"common"},
      {u"{$=label_show(a,b)$}", u"label_show(a,b)"},
      {u"{$=tpl(a,b,c,d,e)$}", u""},
      {u"{$=common(01,b,c,d,e)$}", kSite},
      {u"{$=tpl(redx)$}|{$=tpl(common,redx)$}", u"<font color=\"red\">*</font>|<font color=\"red\">*</font>"},
      {u"{$=path(x)$}|{$=path(x,tpl)$}", root + u"/x|" + root + u"/common/template/x.tpl"},
      {u"{$=num(1)$} {$=nums(1)$} {$=dir(8)$} {$=web(6)$}.", u"2 20 /skin/ ."},
      {u"{$=data_value(echo=not,empty,1)$}.{$=data_att(sys_default,=,;)$}",
       u".1=page_size=20;2=list_order=id desc;3=guest_name=Guest"},
      {u"{$=data_option_att(sex)$}", u"1:Male|2:Female|:Unknown"},
      // errors
      {u"{$=num(abc)$}", u"num(abc)[Flag Dispose Err: Type mismatch]"},
      {u"{$=num(300)$}", u"num(300)[Flag Dispose Err: Overflow]"},
      {u"{$=lang(common)$}", u"lang(common)[Flag Dispose Err: Subscript out of range]"},
      {u"{$=linkurl(article)$}", u"linkurl(article)[Flag Dispose Err: Subscript out of range]"},
      {u"{$=user_group_config(x)$}", u"user_group_config(x)[Flag Dispose Err: Type mismatch]"},
      {u"{$=common(abc)$}", u"common(abc)[Flag Dispose Err: Invalid procedure call or argument]"},
      // quotes dropped inside the name can cut the text below the name
      {u"{$=a\",\"b(x)$}", u"a\",\"b(x)[Flag Dispose Err: Invalid procedure call or argument]"},
      // an earlier result holding a later expression has it replaced; a
      // later result holding an earlier one keeps it
      {u"{$=data_value(echo=not,k,1)$} {$=web_name$}", kSite + u" " + kSite},
      {u"{$=web_name$} {$=data_value(echo=not,k,1)$}", kSite + u" {$=web_name$}"},
      // replacement points whose neighbours join into a later expression
      {u"{$=web{$=tpl(none)$}_name$} {$=web_name$}", kSite + u" " + kSite},
      {u"{{$=tpl(none)$}$=web_name$} {$=web_name$}", kSite + u" " + kSite},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Dispose(c.text), c.expected) << host::ToUtf8(c.text);
  }
  // Null gives an empty text instead of an error, and a number passes through as its text.
  EXPECT_EQ(Dispose(Variant::Null()), u"");
  EXPECT_EQ(Dispose(Variant(12.5)), u"12.5");
}

TEST_F(FlagDisposeTest, OneAndTwoArgumentForms) {
  EXPECT_EQ(Page([](CMS_Main& cms) {
              // Run configures the page without the loader, so the channels must be loaded here
              // before web_nsort and the channel names can answer.
              CMS_MainTestAccess::LoadChannels(cms);
              cms.web_nsort(u"news");
              // With one argument channel_item reads the current channel, news; with two it reads
              // the channel named first. A second argument 0 makes dirs_chn(article) drop its
              // slashes, and five arguments make md5 give "".
              return cms.flag_dispose(
                  u"{$=md5(abc)$}|{$=md5(abc,x,y,z,w)$}|{$=channel_item(tit_fir)$}|"
                  u"{$=channel_item(article,tit_fir)$}|{$=dirs_chn(article)$}|{$=dirs_chn(article,0)$}|"
                  u"{$=dirs(skin)$}|{$=dirs(skin,0)$}|{$=dirs(skin,x)$}");
            }),
            u"3cd24fb0d6963f7d||News|Articles|/article/|article|/skin/|/|dirs(skin,x)[Flag Dispose Err: Type mismatch]");
}

TEST_F(FlagDisposeTest, EachDistinctExpressionIsEvaluatedOnce) {
  Text reads = Page([](CMS_Main& cms) {
    // Written echo=no, the stored {$=web_name$} comes back resolved, whereas echo=not in Grammar
    // returns it as written. Both copies of the expression are filled from one evaluation, so the
    // read counter stays at 1.
    const Text out = cms.flag_dispose(u"{$=data_value(echo=no,k,1)$}{$=data_value(echo=no,k,1)$}");
    return out + u"|" + host::NumText(CMS_MainTestAccess::file_count(cms));
  });
  EXPECT_EQ(reads, kSite + kSite + u"|1");
}

TEST_F(FlagDisposeTest, SecretsReadAsEmpty) {
  // The keys are written before the first page runs, because that page fills settings_ and later
  // pages reuse it. Each gets a value, so an empty answer means the name is withheld, not that the
  // key is missing.
  LIB_INI ini;
  ini.filename(dir_.Path(u"common/Zelkor_CMS_common.ini"));
  ini.key(u"Database", u"user", u"sa");
  ini.key(u"Database", u"pass", u"dbpass");
  ini.key(u"Manage", u"safecode", u"0123456789abcdef");
  ini.key(u"Manage", u"signin_secret", u"00ff");
  ini.key(u"SMTP", u"pass", u"smtppass");
  ini.key(u"Payment", u"key", u"paykey");
  ini.key(u"Payment", u"partner_secret", u"paysecret");
  ini.key(u"SMS", u"key", u"smskey");
  ini.key(u"Exchange", u"secret", u"exsecret");
  ini.key(u"Exchange", u"key", u"exkey");
  // This key is the counterexample: it sits in the same section as two withheld keys and must
  // still be readable.
  ini.key(u"Exchange", u"window", u"300");
  EXPECT_EQ(Dispose(u"{$=common(exchange.secret)$}{$=common(Exchange.KEY)$}[{$=common(exchange.window)$}]"), u"[300]");
  // Letter case and blanks around the key make no difference, as DATABASE. Pass shows. The
  // bracketed names at the end are ordinary ones and show that the other lookups still work.
  EXPECT_EQ(Dispose(u"{$=common(database.user)$}{$=common(database.pass)$}{$=common(DATABASE. Pass )$}"
                    u"{$=common(manage.safecode)$}{$=common(Manage.SIGNIN_SECRET)$}{$=common(smtp.pass)$}"
                    u"{$=common(payment.key)$}{$=common(payment.partner_secret)$}{$=common(sms.key)$}"
                    u"[{$=common(database.type)$}|{$=common(smtp.server)$}]"),
            u"[access|]");
  // Pages still read them.
  EXPECT_EQ(Page([](CMS_Main& cms) { return cms.common(u"database.pass"); }), u"dbpass");
}

TEST(FlagNamesTest, ArgumentConversions) {
  // Index 2 is one above the largest 32-bit integer, 2147483647, and index 3 lies below the byte
  // range, so both overflow; 255 is the largest byte. Index 5 is past the end of the list.
  const flag_names::Args args = {u"12", u"abc", u"2147483648", u"-1", u"255"};
  EXPECT_EQ(flag_names::LongArg(args, 0), 12);
  EXPECT_EQ(flag_names::ByteArg(args, 4), 255);
  const struct {
    size_t index;
    bool as_byte;
    // The numbers are the script errors 13 type mismatch, 6 overflow and 9 subscript out of range.
    int32_t error;
  } failures[] = {{1, true, 13}, {1, false, 13}, {2, false, 6}, {3, true, 6}, {5, true, 9}, {5, false, 9}};
  for (const auto& f : failures) {
    try {
      if (f.as_byte) {
        flag_names::ByteArg(args, f.index);
      } else {
        flag_names::LongArg(args, f.index);
      }
      // Reached only when the conversion did not throw. The failure is not fatal, so the remaining
      // rows still run.
      ADD_FAILURE() << "no error for argument " << f.index;
    } catch (const host::ScriptError& e) {
      EXPECT_EQ(e.number(), f.error) << f.index;
    }
  }
  // The table knows a name only in its own groups.
  EXPECT_NE(flag_names::Find(u"web_name", 0), nullptr);
  // This is why an expression such as web_name(x) comes back as its inner text.
  EXPECT_EQ(flag_names::Find(u"web_name", 1), nullptr);
  EXPECT_NE(flag_names::Find(u"dirs", 0), nullptr);
  EXPECT_NE(flag_names::Find(u"dirs", 5), nullptr);
  EXPECT_EQ(flag_names::Find(u"Dirs", 1), nullptr);
}

}  // namespace
}  // namespace zelkor
