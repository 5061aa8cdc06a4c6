// The XML document layer: parse a text, a file or a byte stream, select
// nodes by XPath, read names, attributes, text and serialised XML.
//
// The parser runs in its safe form for documents from outside: no network
// access, no DTD loading, no external entities, no entity expansion beyond
// the predefined ones and the document's own internal entities (which stay
// entity references and are read through text()). White space between
// elements is dropped; white space inside an element that holds text stays.
//
// How bytes reach the parser:
//   LoadXml   - the text is handed over as UTF-8 with the encoding forced;
//               the declaration's encoding is ignored (an xcml text declares
//               UTF-8 whatever code page it came from).
//   LoadFile  - the file's bytes are read as text in the system code page
//               (a file that starts with the UTF-8 byte order mark is read
//               as UTF-8), then parsed as LoadXml does. Only local files:
//               a URL is refused.
//   LoadBytes - a byte stream such as a request body is parsed as XML bytes:
//               the byte order mark or the declaration names the encoding,
//               UTF-8 when neither does.
//
//   host::XmlDocument doc;
//   if (doc.LoadXml(u"<xcml><item><id>7</id></item></xcml>")) {
//     bool ok = false;
//     auto items = doc.SelectNodes(u"//xcml/item", &ok);   // one node
//     items[0].SelectSingleNode(u"id").text();              // "7"
//   } else {
//     doc.parse_error_code();                               // not 0
//   }
//
// Nodes keep the document content they came from alive: a node list taken
// before a new load stays readable after it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "host/text.h"

struct _xmlNode;

namespace zelkor::host {

struct XmlDocData;

// One node of a parsed document (an element, the document itself, text...).
// A default-made node is invalid; every read of an invalid node gives "",
// false or an empty list.
class XmlNode {
 public:
  XmlNode() = default;

  bool valid() const { return node_ != nullptr; }
  bool is_element() const;

  // The node's name ("" for text nodes and the document).
  Text name() const;
  // The text content: the text of the node and all its descendants in
  // document order, CDATA sections as they stand, entity references
  // resolved.
  Text text() const;
  // The attribute's value in out; false when the node is no element or has
  // no attribute of that name.
  bool GetAttribute(TextView attribute, Text& out) const;

  // The nodes that an XPath expression selects with this node as the
  // context, in document order. ok (when given) becomes false for an
  // expression that does not compile or does not select nodes.
  std::vector<XmlNode> SelectNodes(TextView xpath, bool* ok = nullptr) const;
  // The first node of SelectNodes, or an invalid node.
  XmlNode SelectSingleNode(TextView xpath) const;
  // The first child element named name that is in no namespace, or an
  // invalid node: what SelectSingleNode of a plain name selects, without
  // compiling an expression.
  XmlNode FirstChildElement(TextView name) const;
  // Every descendant element named tag (at any depth, document order);
  // "*" selects every descendant element.
  std::vector<XmlNode> ElementsByTagName(TextView tag) const;

  // The node serialised as XML.
  Text xml() const;

 private:
  friend class XmlDocument;
  XmlNode(std::shared_ptr<const XmlDocData> doc, _xmlNode* node) : doc_(std::move(doc)), node_(node) {}

  std::shared_ptr<const XmlDocData> doc_;
  _xmlNode* node_ = nullptr;
};

// A document. Each load replaces the content; a failed load leaves the
// document empty and sets the parse error.
class XmlDocument {
 public:
  XmlDocument() = default;

  // Parse a text. Returns true when it is well-formed.
  bool LoadXml(TextView text);
  // Parse a local file (see the head of this file for its encoding).
  // Returns false for a missing file, a URL or a parse error.
  bool LoadFile(TextView path);
  // Parse XML bytes. Returns true when they are well-formed.
  bool LoadBytes(std::string_view bytes);

  // True while a document is loaded.
  bool loaded() const { return doc_ != nullptr; }
  // 0 after a successful load (and before any load); otherwise the parser's
  // error number (kFileError for a file that cannot be read).
  int32_t parse_error_code() const { return error_code_; }
  // The parser's message and line of the last failed load ("" and 0 after
  // a successful one).
  const Text& parse_error_reason() const { return error_reason_; }
  int32_t parse_error_line() const { return error_line_; }

  static constexpr int32_t kFileError = -1;

  // The root element, or an invalid node without a document.
  XmlNode document_element() const;
  // XPath from the root element; ok false without a document or for a bad
  // expression.
  std::vector<XmlNode> SelectNodes(TextView xpath, bool* ok = nullptr) const;
  // The whole document serialised as XML, declaration included ("" without
  // a document).
  Text xml() const;

 private:
  bool Parse(std::string_view bytes, bool force_utf8);
  void SetError(int32_t code, Text reason, int32_t line);

  std::shared_ptr<const XmlDocData> doc_;
  int32_t error_code_ = 0;
  Text error_reason_;
  int32_t error_line_ = 0;
};

}  // namespace zelkor::host
