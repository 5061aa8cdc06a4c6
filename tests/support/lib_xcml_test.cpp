/*
 * Builds XML documents made of a settings block and records, and reads such documents back into a
 * two-dimensional table. On the writing side init comes first, field then fixes the columns, add
 * opens a record, item fills it and xml returns the text. On the reading side data_array puts the
 * field names in row 0 and one record in each further row, and data_value looks up one cell of
 * such a table. Several tests join both sides, so a change to the escaping shows up as a value
 * that does not survive the round trip.
 */
#include "support/lib_xcml.h"

#include <gtest/gtest.h>

#include "host/files.h"
#include "host/temp_dir.h"
#include "support/lib_xml.h"

namespace zelkor {
namespace {

using host::ScriptError;

// Writes the sample document: three fields, one further setting, two
// records with a CDATA value, an empty value, a leading blank, double-byte
// text and a line break.
Text Sample(bool spaced) {
  LIB_XCML x;
  x.init();
  x.isspace(spaced);
  x.model(u"data");
  // Set before field, yet written after it: the "node" and "field" settings already hold the first
  // places, and added settings follow them.
  x.configure(u"add", u"encrypt_field", u"name");
  x.field(u"id,name,tpl");
  x.add();
  // A field is addressed by its one-based number or by its name in any case, so "1" is id and
  // "NAME" is name.
  x.item(u"1", u"7");
  x.item(u"NAME", u"a&b");
  x.item(u"tpl", u" lead");
  x.add();
  // The id of this second record is never set, and the output must still carry an empty id
  // element.
  x.item(u"2", u"中文");
  x.item(u"3", u"line1\r\nline2");
  return x.xml();
}

// CDATA appears only where the value needs it: "a&b" and the value with a line break are wrapped,
// while the leading blank and the double-byte text are written plainly.
TEST(LibXcml, WritesTheDocumentWithIndentation) {
  EXPECT_EQ(Sample(true),
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            u"<xcml version=\"1.0\" model=\"data\">\r\n"
            u"  <configure>\r\n"
            u"    <node>item</node>\r\n"
            u"    <field>id,name,tpl</field>\r\n"
            u"    <encrypt_field>name</encrypt_field>\r\n"
            u"  </configure>\r\n"
            u"  <item>\r\n"
            u"    <id>7</id>\r\n"
            u"    <name><![CDATA[a&b]]></name>\r\n"
            u"    <tpl> lead</tpl>\r\n"
            u"  </item>\r\n"
            u"  <item>\r\n"
            u"    <id></id>\r\n"
            u"    <name>中文</name>\r\n"
            u"    <tpl><![CDATA[line1\r\nline2]]></tpl>\r\n"
            u"  </item>\r\n"
            u"</xcml>");
}

// Switching the spacing off removes the indentation alone. The line breaks between elements stay,
// and so does the blank that belongs to the value " lead".
TEST(LibXcml, WritesTheDocumentWithoutIndentation) {
  EXPECT_EQ(Sample(false),
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            u"<xcml version=\"1.0\" model=\"data\">\r\n"
            u"<configure>\r\n"
            u"<node>item</node>\r\n"
            u"<field>id,name,tpl</field>\r\n"
            u"<encrypt_field>name</encrypt_field>\r\n"
            u"</configure>\r\n"
            u"<item>\r\n"
            u"<id>7</id>\r\n"
            u"<name><![CDATA[a&b]]></name>\r\n"
            u"<tpl> lead</tpl>\r\n"
            u"</item>\r\n"
            u"<item>\r\n"
            u"<id></id>\r\n"
            u"<name>中文</name>\r\n"
            u"<tpl><![CDATA[line1\r\nline2]]></tpl>\r\n"
            u"</item>\r\n"
            u"</xcml>");
}

TEST(LibXcml, DocumentWithoutRecordsAndOtherHeads) {
  LIB_XCML x;
  x.init();
  x.field(u"id,name");
  EXPECT_EQ(x.xml(),
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            u"<xcml version=\"1.0\" model=\"\">\r\n"
            u"  <configure>\r\n"
            u"    <node>item</node>\r\n"
            u"    <field>id,name</field>\r\n"
            u"  </configure>\r\n"
            u"</xcml>");
  // Writing must not use up or alter the state, so a second call gives the same text.
  EXPECT_EQ(x.xml(), x.xml());

  // Each refused value below follows an accepted one, so the expected head shows that the refusal
  // kept the earlier setting.
  x.xml_version(u"1.1");
  x.xml_encoding(u"GB2312");
  x.xml_encoding(u"");  // ignored
  x.version(u"2.0");
  x.model(u"WSAP");
  x.cfg(u"doc");
  x.cfg(u"bad name");  // ignored
  x.node(u"row");
  x.node(u"1row");  // ignored
  x.xml_info(u"");   // ignored
  EXPECT_EQ(x.xcml_info(), u" version=\"2.0\" model=\"WSAP\"");
  const Text head = u"<?xml version=\"1.1\" encoding=\"GB2312\"?>\r\n<doc version=\"2.0\" model=\"WSAP\">\r\n";
  EXPECT_EQ(x.xml().substr(0, head.size()), head);
  // This text replaces the whole content of the declaration, so the version 1.1 and the encoding
  // set above no longer appear. The 23 characters compared are the 21 of the declaration plus CR
  // and LF.
  x.xml_info(u"version=\"1.0\"");
  EXPECT_EQ(x.xml().substr(0, 23), u"<?xml version=\"1.0\"?>\r\n");
  // A record that is opened but never filled is written with all its fields empty.
  x.add();
  EXPECT_NE(x.xml().find(u"  <row>\r\n    <id></id>\r\n    <name></name>\r\n  </row>\r\n</doc>"), Text::npos);
}

TEST(LibXcml, RefusedFieldListsChangeNothing) {
  // The lists fail for a blank, an empty name, a leading digit, a dot, a colon, non-ASCII letters
  // and a length of 51. The 50 letters accepted at the end of the test mark the limit from the
  // other side.
  const Text bad[] = {u"id, name", u"id,,name", u"1id", u"id,na.me", u"x:y", u"名字", u"a b",
                      Text(51, u'a')};
  for (const Text& list : bad) {
    LIB_XCML x;
    x.init();
    x.field(list);
    // A refused list is reported through err() and an empty document, not by an exception.
    EXPECT_TRUE(x.err()) << host::ToUtf8(list);
    EXPECT_EQ(x.xml(), u"");
    x.add();
    x.item(u"1", u"v");  // nothing happens while not configured
    EXPECT_EQ(x.xml(), u"");
  }
  LIB_XCML x;
  x.init();
  x.field(u"_a-1,B2");
  EXPECT_FALSE(x.err());
  // Once a good list is in place, a refused one leaves it working, while the next accepted list
  // replaces it.
  x.field(u"id, name");
  EXPECT_NE(x.xml().find(u"<field>_a-1,B2</field>"), Text::npos);
  x.field(Text(50, u'z'));
  EXPECT_NE(x.xml().find(u"<field>" + Text(50, u'z') + u"</field>"), Text::npos);
}

TEST(LibXcml, ItemAddressesFieldsByNumberOrName) {
  LIB_XCML x;
  x.init();
  x.field(u"id,name");
  x.item(u"1", u"before add");  // must not touch the name row
  x.item(u"name", u"before add");
  x.add();
  // A number above the field count is ignored silently, whereas zero, a negative number and an
  // unknown name raise an error.
  x.item(u"3", u"beyond");  // nothing stored
  EXPECT_THROW(x.item(u"0", u"v"), ScriptError);
  EXPECT_THROW(x.item(u"-1", u"v"), ScriptError);
  try {
    x.item(u"title", u"v");
    ADD_FAILURE();
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.number(), host::kSubscriptOutOfRange);
  }
  x.item(u"Id", u"5");
  // The search text runs from the field list into the first record, so it shows both that the
  // names are intact and that nothing written before add() ended up in the record.
  EXPECT_NE(x.xml().find(u"<field>id,name</field>\r\n  </configure>\r\n  <item>\r\n    <id>5</id>\r\n    <name></name>"),
            Text::npos);
}

TEST(LibXcml, WrittenDocumentsAlwaysParse) {
  const Text values[] = {
      u"a]]>b",                 // would end the CDATA section early
      u"]]>",                   //
      u"x]]>]]>y",              //
      u"bell\x07 and nul\x01",  // characters XML does not allow
      Text(u"lone \xD800 surrogate"),
      u"a\"b'c<d>e",
      u"   ",  // blanks alone stay
  };
  // Entries pair with the values above by index. Characters that XML forbids are dropped and
  // nothing takes their place, which is why "lone  surrogate" keeps two blanks; the other values
  // come back unchanged.
  const Text read_back[] = {u"a]]>b",           u"]]>",        u"x]]>]]>y", u"bell and nul",
                            u"lone  surrogate", u"a\"b'c<d>e", u"   "};
  LIB_XCML x;
  x.init();
  x.field(u"v");
  for (const Text& v : values) {
    x.add();
    x.item(u"1", v);
  }
  // Settings pass through the same cleaning as record values: "]]>" survives and the control
  // character goes.
  x.configure(u"add", u"note", u"]]> and \x02");
  const Text doc = x.xml();
  // With 0 as second argument the first is taken as the document text; without it, as a file path.
  Variant t = x.data_array(doc, 0);
  ASSERT_TRUE(t.is_array()) << host::ToUtf8(doc);
  // Seven records give an upper bound of 7 because row 0 holds the field name.
  ASSERT_EQ(t.ubound(1), 7);
  for (int r = 1; r <= 7; ++r) EXPECT_EQ(host::CStr(t(r, 0)), read_back[r - 1]) << r;
  // The table carries records only, so the setting has to be checked with a separate reader.
  LIB_XML reader;
  reader.init();
  reader.LoadXML(doc, u"configure");
  EXPECT_EQ(reader.item(u"note"), u"]]> and ");
}

TEST(LibXcml, ConfigureEditsTheSettingsList) {
  LIB_XCML x;
  x.init();
  x.field(u"id");
  // The action word is matched without case, but "get" wants the exact name: "Node" finds nothing
  // and "node" finds "item". Adding, editing and deleting do ignore the case of the name.
  EXPECT_EQ(x.configure(u"get", u"Node"), u"");
  EXPECT_EQ(x.configure(u"GET", u"node"), u"item");
  EXPECT_EQ(x.configure(u"Add", u"Node", u"row"), u"");
  // "item" is a second word for "get", and "row" shows that the add replaced the existing setting.
  EXPECT_EQ(x.configure(u"item", u"node"), u"row");
  x.configure(u"add", u"send_url", u"http://peer/a.asp?x=1&y=2");
  x.configure(u"edit", u"SEND_URL", u"http://peer/b.asp");
  x.configure(u"add", u"", u"ignored");
  x.configure(u"rename", u"send_url", u"node");  // a name that exists: nothing
  x.configure(u"rename", u"send_url", u"revert_url");
  // An unknown action changes nothing and raises no error.
  x.configure(u"frobnicate", u"node", u"x");
  EXPECT_EQ(x.xml(),
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml version=\"1.0\" model=\"\">\r\n  <configure>\r\n"
            u"    <node>row</node>\r\n    <field>id</field>\r\n    <revert_url>http://peer/b.asp</revert_url>\r\n"
            u"  </configure>\r\n</xcml>");
  x.configure(u"del", u"REVERT_URL");
  EXPECT_EQ(x.configure(u"get", u"revert_url"), u"");

  // Without "node" and "field" the document cannot be written.
  x.configure(u"clear");
  EXPECT_EQ(x.configure(u"get", u"node"), u"");
  EXPECT_THROW(x.xml(), ScriptError);
  EXPECT_THROW(x.field(u"a,b"), ScriptError);
  x.node(u"bad name");  // refused before the list is touched
  // Running init again restores the two required settings, so field and xml work once more.
  x.init();
  x.field(u"id");
  EXPECT_FALSE(x.xml().empty());
}

TEST(LibXcml, AtMost500Records) {
  LIB_XCML x;
  x.init();
  x.field(u"n");
  for (int i = 1; i <= 500; ++i) {
    x.add();
    x.item(u"1", host::NumText(i));
  }
  const Text doc = x.xml();
  Variant t = x.data_array(doc, 0);
  ASSERT_EQ(t.ubound(1), 500);
  EXPECT_EQ(host::CStr(t(500, 0)), u"500");
  // The add beyond the limit does not raise the error itself; the item and xml calls after it do.
  x.add();
  EXPECT_THROW(x.item(u"1", u"501"), ScriptError);
  EXPECT_THROW(x.xml(), ScriptError);
}

TEST(LibXcml, DataArrayReadsAFileInTheCodePage) {
  const Text fixtures = T(ZELKOR_TEST_FIXTURES);
  host::AddDiskRoot(fixtures);
  LIB_XCML x;
  Variant t = x.data_array(fixtures + u"/xcml/channel_gbk.xcml");
  // Removed before the first ASSERT, since a failing ASSERT leaves the function at once and the
  // root would stay registered for later tests.
  host::RemoveDiskRoot(fixtures);
  ASSERT_TRUE(t.is_array());
  ASSERT_EQ(t.ubound(1), 2);
  ASSERT_EQ(t.ubound(2), 2);
  EXPECT_EQ(host::CStr(t(0, 0)), u"id");
  EXPECT_EQ(host::CStr(t(0, 2)), u"tpl");
  EXPECT_EQ(host::CStr(t(1, 1)), u"新闻中心");
  // Line ends inside values come back as the XML parser gives them: LF.
  EXPECT_EQ(host::CStr(t(1, 2)), u"<div class=\"news\">\n  {$title}\n</div>");
  EXPECT_EQ(host::CStr(t(2, 1)), u" 下载 ");
  EXPECT_EQ(host::CStr(t(2, 2)), u"");
}

TEST(LibXcml, DataArrayRoundTrip) {
  // Reading needs no init, so a temporary object is enough. The CR LF that Sample puts into a
  // value comes back as a single LF.
  Variant t = LIB_XCML().data_array(Sample(true), 0);
  ASSERT_TRUE(t.is_array());
  ASSERT_EQ(t.ubound(1), 2);
  EXPECT_EQ(host::CStr(t(0, 1)), u"name");
  EXPECT_EQ(host::CStr(t(1, 0)), u"7");
  EXPECT_EQ(host::CStr(t(1, 1)), u"a&b");
  EXPECT_EQ(host::CStr(t(1, 2)), u" lead");
  EXPECT_EQ(host::CStr(t(2, 1)), u"中文");
  EXPECT_EQ(host::CStr(t(2, 2)), u"line1\nline2");
}

TEST(LibXcml, DataArrayOfBadDocuments) {
  LIB_XCML x;
  // No records: row 0 alone.
  Variant t = x.data_array(
      u"<xcml><configure><node>item</node><field>id,name</field></configure></xcml>", 0);
  ASSERT_TRUE(t.is_array());
  EXPECT_EQ(t.ubound(1), 0);
  EXPECT_EQ(host::CStr(t(0, 1)), u"name");
  // A missing field element reads as "".
  t = x.data_array(u"<xcml><configure><node>r</node><field>a,b</field></configure><r><b>2</b></r></xcml>", 0);
  ASSERT_EQ(t.ubound(1), 1);
  EXPECT_EQ(host::CStr(t(1, 0)), u"");
  EXPECT_EQ(host::CStr(t(1, 1)), u"2");

  // These give an Empty result, unlike the valid document without records above, which still
  // yields its row of names.
  const Text empty_cases[] = {
      u"",
      u"<xcml><configure><node>item</node>",  // not well-formed
      u"<xcml><item><id>1</id></item></xcml>",  // no settings
      u"<xcml><configure><node>item</node></configure></xcml>",  // no field
      u"<xcml><configure><node></node><field>id</field></configure></xcml>",
  };
  for (const Text& doc : empty_cases) {
    EXPECT_TRUE(x.data_array(doc, 0).is_empty()) << host::ToUtf8(doc);
  }
  EXPECT_TRUE(x.data_array(u"relative/path.xcml").is_empty());
  EXPECT_TRUE(x.data_array(u"/no/such/file.xcml").is_empty());
}

TEST(LibXcml, DataValueLooksUpOneValue) {
  // Upper bounds again: row 0 with the column names, three data rows and three columns. "Article"
  // and "article" differ only in case, to show that values are compared exactly.
  Variant t = Variant::Array2(3, 2);
  const char16_t* cells[4][3] = {{u"nsort", u"name", u"key"},
                                 {u"Article", u"Articles", u"k1"},
                                 {u"article", u"News", u"k2"},
                                 {u"down", u"Downloads", u"k3"}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) t(r, c) = cells[r][c];
  }
  struct Case {
    const char16_t* item;
    // Names the result column or gives its zero-based number. When empty, the column after the key
    // column is used, and the last column wraps round to the first.
    const char16_t* er;
    const char16_t* want;
  } cases[] = {
      {u"article", u"", u"News"},           // column 0 -> column 1, case counts
      {u"nsort=article", u"name", u"News"},
      {u"NSORT=down", u"", u"Downloads"},   // next column
      {u"key=k3", u"", u"down"},            // last column -> column 0
      {u"=k2", u"1", u"News"},              // "" names the column "key"
      {u"nsort=down", u"2", u"k3"},
      {u"title=x", u"", u""},               // no such key column
      {u"nsort=down", u"title", u""},       // no such value column
      {u"nsort=none", u"", u""},
      {u"", u"", u""},
  };
  LIB_XCML x;
  for (const Case& c : cases) {
    EXPECT_EQ(x.data_value(t, c.item, c.er), c.want) << host::ToUtf8(c.item) << " / " << host::ToUtf8(c.er);
  }
  EXPECT_EQ(x.data_value(Variant(u"null"), u"article"), u"");
  // A column number outside the table raises an error, while an unknown column name just gives "".
  EXPECT_THROW(x.data_value(t, u"nsort=down", u"7"), ScriptError);
}

}  // namespace
}  // namespace zelkor
