/*
 * Exercises the XML document and node classes: loading from text, files and raw bytes, finding
 * nodes by path or name, and writing the tree back out. The three loaders choose the character
 * encoding differently: text ignores the declaration, files use the code page unless a byte order
 * mark says UTF-8, and bytes follow their declaration. A failed load leaves an empty document with
 * an error code, while nodes taken from an earlier load stay usable. Tests that need real files
 * put them in a TempDir.
 */
#include "host/xml.h"

#include <gtest/gtest.h>

#include "host/codepage.h"
#include "host/temp_dir.h"

namespace zelkor::host {
namespace {

TEST(XmlDocument, ReadsElementsAttributesAndText) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                          u"<xcml version=\"1.0\">\r\n"
                          u"  <item id=\"7\"><name>a &amp; b</name><tpl><![CDATA[<b>\"x\"</b>]]></tpl></item>\r\n"
                          u"  <item id=\"8\"><name>中文</name><sub><name>deep</name></sub></item>\r\n"
                          u"</xcml>"));
  EXPECT_EQ(doc.parse_error_code(), 0);
  EXPECT_EQ(doc.document_element().name(), u"xcml");

  bool ok = false;
  // The flag separates a refused query from one that matches nothing, since both return an empty
  // list.
  auto items = doc.SelectNodes(u"//xcml/item", &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(items.size(), 2u);
  Text id;
  EXPECT_TRUE(items[0].GetAttribute(u"id", id));
  EXPECT_EQ(id, u"7");
  EXPECT_FALSE(items[0].GetAttribute(u"missing", id));
  EXPECT_EQ(items[0].SelectSingleNode(u"name").text(), u"a & b");
  EXPECT_EQ(items[0].FirstChildElement(u"tpl").text(), u"<b>\"x\"</b>");
  EXPECT_EQ(items[1].FirstChildElement(u"name").text(), u"中文");
  // Text of an element includes its descendants; blanks between elements
  // are not kept.
  EXPECT_EQ(items[1].text(), u"中文deep");
  // The search goes through all levels in document order, so the name nested in sub comes second;
  // FirstChildElement looks at direct children.
  auto names = items[1].ElementsByTagName(u"name");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1].text(), u"deep");
  // The star matches each element below the item, but not the item itself: name, sub and the inner
  // name make 3.
  EXPECT_EQ(items[1].ElementsByTagName(u"*").size(), 3u);
  EXPECT_FALSE(items[0].FirstChildElement(u"nothing").valid());
  // A missing child yields an invalid node that still answers text() with an empty string, so
  // lookups can be chained without a check in between.
  EXPECT_EQ(items[0].FirstChildElement(u"nothing").text(), u"");
}

TEST(XmlDocument, TextIgnoresTheDeclaredEncoding) {
  // A text is already characters: a declaration naming another encoding
  // changes nothing.
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(u"<?xml version=\"1.0\" encoding=\"GB2312\"?><a>新闻</a>"));
  EXPECT_EQ(doc.document_element().text(), u"新闻");
}

TEST(XmlDocument, WhiteSpaceInsideValuesStays) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(u"<r>\r\n  <a> x </a>\r\n  <b>  </b>\r\n  <c></c>\r\n</r>"));
  XmlNode r = doc.document_element();
  EXPECT_EQ(r.FirstChildElement(u"a").text(), u" x ");
  // These blanks are the element's whole content, so they are data, unlike the line breaks and
  // indents between elements.
  EXPECT_EQ(r.FirstChildElement(u"b").text(), u"  ");
  EXPECT_EQ(r.FirstChildElement(u"c").text(), u"");
}

TEST(XmlDocument, BadTextsReportAParseError) {
  const Text cases[] = {
      u"",                       // empty
      u"plain text",             // no markup
      u"<a><b></a>",             // mismatched tags
      u"<a>x</a><b/>",           // two roots
      u"<a>\x01</a>",            // a character XML does not allow
      u"<a>&undefined;</a>",     // unknown entity
  };
  for (const Text& text : cases) {
    XmlDocument doc;
    EXPECT_FALSE(doc.LoadXml(text)) << ToUtf8(text);
    EXPECT_NE(doc.parse_error_code(), 0) << ToUtf8(text);
    EXPECT_FALSE(doc.parse_error_reason().empty()) << ToUtf8(text);
    EXPECT_FALSE(doc.loaded());
    EXPECT_FALSE(doc.document_element().valid());
    EXPECT_EQ(doc.xml(), u"");
    // Set to true beforehand, so that the check below proves the call itself cleared it. With no
    // document loaded, even a well-formed path is refused.
    bool ok = true;
    EXPECT_TRUE(doc.SelectNodes(u"//a", &ok).empty());
    EXPECT_FALSE(ok);
  }
}

TEST(XmlDocument, NodesOutliveANewLoad) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(u"<xcml><item>first</item></xcml>"));
  auto items = doc.SelectNodes(u"//xcml/item");
  // Both a failed load and a successful one follow while the old nodes are held. The nodes must
  // therefore not depend on the tree the document currently owns.
  ASSERT_FALSE(doc.LoadXml(u"<broken"));
  ASSERT_TRUE(doc.LoadXml(u"<xcml><item>second</item></xcml>"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text(), u"first");
  EXPECT_EQ(doc.SelectNodes(u"//xcml/item")[0].text(), u"second");
}

TEST(XmlDocument, BadXPathIsRefused) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(u"<xcml><item/></xcml>"));
  // The third expression is valid XPath but yields a number instead of nodes, so it is refused
  // like the malformed ones.
  for (const Text& expr : {Text(u"//xcml/"), Text(u"item["), Text(u"count(//item)"), Text(u"")}) {
    bool ok = true;
    EXPECT_TRUE(doc.SelectNodes(expr, &ok).empty()) << ToUtf8(expr);
    EXPECT_FALSE(ok) << ToUtf8(expr);
  }
}

TEST(XmlDocument, ExternalEntitiesAreNotLoaded) {
  test::TempDir dir;
  // The file really exists, so an entity that did get loaded would show up in the text.
  dir.Put("secret.txt", "top secret");
  const std::string url = "file://" + dir.Native("secret.txt");
  XmlDocument doc;
  const Text text = FromUtf8("<!DOCTYPE a [<!ENTITY ext SYSTEM \"" + url +
                             "\"><!ENTITY in \"inner\">]><a>&in;|&ext;</a>");
  ASSERT_TRUE(doc.LoadXml(text));
  // The internal entity expands to inner, while the external one adds nothing after the bar and
  // does not make the load fail.
  EXPECT_EQ(doc.document_element().text(), u"inner|");
  // An external DTD is not fetched either.
  XmlDocument dtd;
  const Text with_dtd = FromUtf8("<!DOCTYPE a SYSTEM \"" + url + "\"><a>x</a>");
  ASSERT_TRUE(dtd.LoadXml(with_dtd));
  EXPECT_EQ(dtd.xml().find(u"top secret"), Text::npos);
}

TEST(XmlDocument, FilesAreReadInTheCodePage) {
  test::TempDir dir;
  // Code page bytes under a UTF-8 declaration, as the site's files are.
  dir.Put("a.xcml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<xcml><name>" + ToAnsi(u"新闻中心") +
                        "</name></xcml>\r\n");
  // A file with the UTF-8 byte order mark is read as UTF-8.
  dir.Put("b.xcml", "\xEF\xBB\xBF<xcml><name>" + ToUtf8(u"下载") + "</name></xcml>");
  XmlDocument doc;
  // The declaration claims UTF-8 but the bytes are in the code page; obeying it would garble or
  // reject the name.
  ASSERT_TRUE(doc.LoadFile(dir.Path(u"a.xcml")));
  EXPECT_EQ(doc.document_element().FirstChildElement(u"name").text(), u"新闻中心");
  ASSERT_TRUE(doc.LoadFile(dir.Path(u"B.XCML")));  // letter case of the name does not matter
  EXPECT_EQ(doc.document_element().FirstChildElement(u"name").text(), u"下载");

  // This load follows a successful one on the same document, so the checks also show that a
  // failure drops the earlier content.
  EXPECT_FALSE(doc.LoadFile(dir.Path(u"missing.xcml")));
  EXPECT_EQ(doc.parse_error_code(), XmlDocument::kFileError);
  EXPECT_FALSE(doc.loaded());
  // A web address is not fetched; it ends in the same error as a missing file.
  EXPECT_FALSE(doc.LoadFile(u"http://example.com/a.xml"));
  EXPECT_EQ(doc.parse_error_code(), XmlDocument::kFileError);
}

TEST(XmlDocument, BytesFollowTheirDeclaration) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + ToUtf8(u"中文") + "</a>"));
  EXPECT_EQ(doc.document_element().text(), u"中文");
  // Here the declaration decides, unlike in LoadFile: the same characters load from UTF-8 and from
  // GBK bytes, each under its own label.
  ASSERT_TRUE(doc.LoadBytes("<?xml version=\"1.0\" encoding=\"GBK\"?><a>" + ToAnsi(u"中文") + "</a>"));
  EXPECT_EQ(doc.document_element().text(), u"中文");
  ASSERT_TRUE(doc.LoadBytes("<a>x</a>"));  // no declaration: UTF-8

  // Nothing at all, form data instead of markup, and bytes that are not valid UTF-8 inside an
  // element without a declaration.
  for (const std::string& bytes : {std::string(), std::string("name=value&x=1"), std::string("<a>\xFF\xFE</a>")}) {
    EXPECT_FALSE(doc.LoadBytes(bytes)) << bytes;
    EXPECT_NE(doc.parse_error_code(), 0) << bytes;
  }
}

TEST(XmlDocument, SerialisesWithoutCharacterReferences) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(u"<xcml a=\"1\"><v><![CDATA[x<y]]></v><w>中</w></xcml>"));
  const Text xml = doc.xml();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix test
  // for the declaration.
  EXPECT_EQ(xml.rfind(u"<?xml", 0), 0u);
  EXPECT_NE(xml.find(u"<![CDATA[x<y]]>"), Text::npos);
  EXPECT_NE(xml.find(u"<w>中</w>"), Text::npos);
  // A node's own xml() gives just that element, without the declaration that the document's output
  // starts with.
  EXPECT_EQ(doc.document_element().FirstChildElement(u"w").xml(), u"<w>中</w>");
  // The serialised text parses back to the same content.
  XmlDocument again;
  ASSERT_TRUE(again.LoadXml(xml));
  EXPECT_EQ(again.document_element().FirstChildElement(u"v").text(), u"x<y");
}

}  // namespace
}  // namespace zelkor::host
