/*
 * Checks a reader that parses XML text, a file or a posted body, selects elements below the xcml
 * root as a list of records, and reads values from them by path. After init, a load parses the
 * document and Load_Node, or the node name passed to the load, makes the selection. A cursor then
 * steers rs and node, while item takes a record number; div_load builds a second list of
 * sub-elements with a cursor of its own. Failures mostly show as "" plus a code in ErrType, which
 * stays until a later failure or selection changes it.
 */
#include "support/lib_xml.h"

#include <gtest/gtest.h>

#include "host/codepage.h"
#include "host/temp_dir.h"

namespace zelkor {
namespace {

// The two input elements sit at different depths, and the second title holds markup inside CDATA
// that must be read as plain text.
const Text kDoc =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    u"<xcml version=\"1.0\" model=\"\">\r\n"
    u"  <configure>\r\n"
    u"    <node>item</node>\r\n"
    u"    <field>id,title</field>\r\n"
    u"  </configure>\r\n"
    u"  <item id=\"a\">\r\n"
    u"    <id>1</id>\r\n"
    u"    <title>first</title>\r\n"
    u"    <form name=\"f1\"><input name=\"x\">ix</input><div><input name=\"y\">iy</input></div></form>\r\n"
    u"  </item>\r\n"
    u"  <item id=\"b\">\r\n"
    u"    <id>2</id>\r\n"
    u"    <title><![CDATA[<b>second</b>]]></title>\r\n"
    u"  </item>\r\n"
    u"</xcml>";

LIB_XML Loaded(const Text& text = kDoc, const Text& node = u"configure") {
  LIB_XML x;
  x.init();
  x.LoadXML(text, node);
  return x;
}

TEST(LibXml, ReadsTheSettingsThenTheRecords) {
  LIB_XML x = Loaded();
  EXPECT_EQ(x.ErrType(), 0);
  EXPECT_EQ(x.count(), 1);
  EXPECT_EQ(x.item(u"node"), u"item");
  EXPECT_EQ(x.item(u"field"), u"id,title");

  // The argument is read from the settings before the call replaces them with the records, so the
  // document itself says which elements are its records.
  x.Load_Node(x.item(u"node"));
  EXPECT_EQ(x.count(), 2);
  EXPECT_EQ(x.Length(), 2);
  EXPECT_EQ(x.rs(u"title"), u"first");
  x.move();
  EXPECT_EQ(x.rs(u"title"), u"<b>second</b>");
  EXPECT_EQ(x.rs(u"@id"), u"");  // item/rs need an element part
  EXPECT_EQ(x.node(u"@id"), u"b");
  // item takes the record number itself, whatever the cursor.
  EXPECT_EQ(x.item(u"id"), u"1");
  EXPECT_EQ(x.item(u"id", 1), u"2");
  EXPECT_EQ(x.item(u"form@name"), u"f1");
  // The explicit record number overrides the cursor, which stands on the second record. The path
  // has to match step by step, so only the input inside the div is found.
  EXPECT_EQ(x.node(u"form/div/input", 0), u"iy");
  EXPECT_EQ(x.ErrType(), 0);
}

TEST(LibXml, BadInputSetsTheCodeAndReadsNothing) {
  const Text cases[] = {u"", u"<xcml><configure>", u"not xml at all", u"<a>\x01</a>"};
  for (const Text& text : cases) {
    LIB_XML x = Loaded(text);
    EXPECT_EQ(x.ErrType(), 3) << host::ToUtf8(text);
    EXPECT_EQ(x.count(), 0);
    EXPECT_EQ(x.item(u"node"), u"");
    // A later failure overwrites the earlier code: 3 from the load turns into 6 from the read and
    // then 4 from the selection.
    EXPECT_EQ(x.ErrType(), 6);
    x.Load_Node(u"item");  // no document element
    EXPECT_EQ(x.ErrType(), 4);
  }
}

TEST(LibXml, CodesStayUntilTheNextSelection) {
  LIB_XML x = Loaded(kDoc, u"item");
  EXPECT_EQ(x.rs(u"missing"), u"");
  EXPECT_EQ(x.ErrType(), 6);
  EXPECT_EQ(x.rs(u"title"), u"first");
  // A read that succeeds does not clear the code of the failed one before it; only the new
  // selection below brings it back to 0.
  EXPECT_EQ(x.ErrType(), 6);

  // An empty location reads nothing and leaves the code.
  x.Load_Node(u"item");
  EXPECT_EQ(x.item(u""), u"");
  EXPECT_EQ(x.item(u"@id"), u"");
  EXPECT_EQ(x.ErrType(), 0);

  // node reads the record's own text with the empty path.
  EXPECT_EQ(x.node(u""), u"1firstixiy");
  EXPECT_EQ(x.node(u"nothing"), u"");
  EXPECT_EQ(x.ErrType(), 5);
  x.Load_Node(u"item");
  EXPECT_EQ(x.node(u"@nothing"), u"");
  EXPECT_EQ(x.ErrType(), 5);

  // Past the last record.
  x.Load_Node(u"item");
  // Two steps from record 0 pass both records, so the read fails. begin(1) then puts the cursor on
  // the second record, as its numbers are zero-based.
  x.move(2);
  EXPECT_EQ(x.rs(u"title"), u"");
  EXPECT_EQ(x.ErrType(), 6);
  x.begin(1);
  EXPECT_EQ(x.rs(u"id"), u"2");

  // A bad selection keeps the previous list.
  x.Load_Node(u"");
  EXPECT_EQ(x.ErrType(), 4);
  EXPECT_EQ(x.count(), 2);
  x.Load_Node(u"item[");
  EXPECT_EQ(x.ErrType(), 4);
  EXPECT_EQ(x.count(), 2);
}

TEST(LibXml, RootOtherThanXcmlSelectsNothing) {
  LIB_XML x = Loaded(u"<root><item><id>1</id></item></root>", u"item");
  // A selection that matches nothing counts as a success with an empty list.
  EXPECT_EQ(x.ErrType(), 0);
  EXPECT_EQ(x.count(), 0);
}

TEST(LibXml, SubElementsOfOneRecord) {
  LIB_XML x = Loaded(kDoc, u"item");
  EXPECT_EQ(x.div_count(), 0);
  EXPECT_EQ(x.div(u"@name"), u"");
  EXPECT_EQ(x.ErrType(), 0);

  // Sub-elements are found at any depth, so the input inside the div is included.
  x.div_load(u"input");
  ASSERT_EQ(x.div_count(), 2);
  EXPECT_EQ(x.div(u"@name"), u"x");
  EXPECT_EQ(x.div(), u"ix");
  x.div_move();
  EXPECT_EQ(x.div(u"@name"), u"y");
  EXPECT_EQ(x.div(u"@name", 0), u"x");
  EXPECT_EQ(x.div(u"@nothing"), u"");
  EXPECT_EQ(x.ErrType(), 8);
  x.div_move();
  EXPECT_EQ(x.div(), u"");

  x.div_load(u"input", 5);  // no such record: the list stays
  EXPECT_EQ(x.ErrType(), 7);
  EXPECT_EQ(x.div_count(), 2);
  // This record exists but has no input, so the list is replaced by an empty one, unlike the call
  // above with a record number that does not exist.
  x.div_load(u"input", 1);
  EXPECT_EQ(x.div_count(), 0);
}

TEST(LibXml, RecordsOfTheLastSelectionSurviveAFailedLoad) {
  LIB_XML x = Loaded(kDoc, u"item");
  x.LoadXML(u"<broken");
  EXPECT_EQ(x.ErrType(), 3);
  EXPECT_EQ(x.count(), 2);
  EXPECT_EQ(x.rs(u"title"), u"first");
  // A successful load without a node name keeps code and list.
  x.LoadXML(u"<xcml/>");
  EXPECT_EQ(x.ErrType(), 3);
  EXPECT_EQ(x.count(), 2);
}

TEST(LibXml, WithoutInitNothingIsRead) {
  // Without init the loads fail with a code and the reads give "", but xml and LoadRequest throw.
  LIB_XML x;
  x.LoadXML(kDoc, u"configure");
  EXPECT_EQ(x.ErrType(), 3);
  x.Load_Node(u"item");
  EXPECT_EQ(x.count(), 0);
  EXPECT_EQ(x.item(u"node"), u"");
  EXPECT_EQ(x.node(u""), u"");
  EXPECT_THROW(x.xml(), host::ScriptError);
  EXPECT_THROW(x.LoadRequest(), host::ScriptError);
}

TEST(LibXml, LoadsThePostedBody) {
  host::Request::Data data;
  data.method = u"POST";
  data.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xcml><configure><node>item</node></configure></xcml>";
  auto request = std::make_shared<host::Request>(data);

  LIB_XML x;
  x.init();
  try {
    x.LoadRequest();
    ADD_FAILURE() << "no request to read";
  } catch (const host::ScriptError& e) {
    EXPECT_EQ(e.number(), host::kObjectNotSet);
  }

  x.set_page_objects(nullptr, request);
  // The first argument holds text and no object, so the page's own request is read.
  x.LoadRequest(Variant(Text()), u"configure");
  EXPECT_EQ(x.ErrType(), 0);
  EXPECT_EQ(x.item(u"node"), u"item");

  // A request handed over as an object.
  host::Request::Data form;
  form.body = "a=1&b=2";
  // The cast to the base class makes the Variant hold a plain object. The form body is not XML,
  // hence code 3.
  x.LoadRequest(Variant(std::static_pointer_cast<host::Object>(std::make_shared<host::Request>(form))));
  EXPECT_EQ(x.ErrType(), 3);
  // An object that holds no body.
  x.Load_Node(u"configure");
  EXPECT_EQ(x.ErrType(), 4);
  x.LoadRequest(Variant(std::static_pointer_cast<host::Object>(std::make_shared<LIB_XML>())));
  EXPECT_EQ(x.ErrType(), 3);
}

TEST(LibXml, FilesThroughThePathMapping) {
  test::TempDir site;
  // The file is stored in the ANSI code page and has no XML declaration, so the right name below
  // proves that it was decoded from that code page.
  site.Put("common/data/a.xcml", host::ToAnsi(u"<xcml><item><name>新闻</name></item></xcml>"));
  auto server = std::make_shared<host::Server>(nullptr, site.path(), u"/");
  LIB_XML x;
  x.init();
  EXPECT_THROW(x.dir_file_mappath(u"/common/data/a.xcml"), host::ScriptError);  // no server yet
  x.set_page_objects(server, nullptr);
  EXPECT_EQ(x.dir_file_mappath(u""), u"");
  EXPECT_EQ(x.dir_file_mappath(u"/common/data/a.xcml"), site.Path(u"common/data/a.xcml"));
  // Disk paths and addresses with a scheme pass through unmapped.
  EXPECT_EQ(x.dir_file_mappath(site.Path(u"x")), site.Path(u"x"));
  EXPECT_EQ(x.dir_file_mappath(u"http://peer/x.asp"), u"http://peer/x.asp");

  x.loadFile(u"/common/data/a.xcml", u"item");
  EXPECT_EQ(x.ErrType(), 0);
  EXPECT_EQ(x.rs(u"name"), u"新闻");
  x.load(site.Path(u"common/data/a.xcml"), u"item");
  EXPECT_EQ(x.ErrType(), 0);
  EXPECT_EQ(x.rs(u"name"), u"新闻");

  for (const Text& bad : {Text(u"/common/data/missing.xcml"), Text(u"http://peer/x.xml")}) {
    LIB_XML y;
    y.init();
    y.set_page_objects(server, nullptr);
    y.loadFile(bad);
    EXPECT_EQ(y.ErrType(), 2) << host::ToUtf8(bad);
    y.init();
    // Selecting without a document changes the code, so the 2 below cannot be left over from
    // loadFile.
    y.Load_Node(u"x");
    y.load(bad);
    EXPECT_EQ(y.ErrType(), 2) << host::ToUtf8(bad);
  }
}

TEST(LibXml, SerialisesAndReleases) {
  LIB_XML x = Loaded(u"<xcml><item>中</item></xcml>", u"item");
  EXPECT_NE(x.xml().find(u"<item>中</item>"), Text::npos);
  // Releasing drops both the document and the records. A later load then fails with 3, just as it
  // does before init.
  x.finish();
  EXPECT_EQ(x.count(), 0);
  EXPECT_EQ(x.rs(u"x"), u"");
  EXPECT_THROW(x.xml(), host::ScriptError);
  x.LoadXML(kDoc, u"item");
  EXPECT_EQ(x.ErrType(), 3);
}

}  // namespace
}  // namespace zelkor
