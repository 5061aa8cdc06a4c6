// The XML document layer over libxml2 (the only unit that includes it).
#include "host/xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <climits>
#include <mutex>

#include "host/codepage.h"
#include "host/files.h"

namespace zelkor::host {

// Sole owner of one libxml2 tree. XmlDocument and each XmlNode share it through a shared_ptr, so
// the tree is freed when the last of them goes, and raw node pointers stay valid until then.
// Copying is deleted because two owners would free the same tree twice.
struct XmlDocData {
  explicit XmlDocData(xmlDocPtr d) : doc(d) {}
  ~XmlDocData() { xmlFreeDoc(doc); }
  XmlDocData(const XmlDocData&) = delete;
  XmlDocData& operator=(const XmlDocData&) = delete;
  xmlDocPtr doc;
};

namespace {

// Parser options of every load: no network, no DTD loading, no entity
// substitution, blank nodes between elements dropped, nothing printed.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Parse calls this before it touches libxml2. With call_once, threads that load their first
// document together wait until the library set-up has finished.
void InitParser() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Set on an XPath context so that a bad expression prints nothing; SelectNodes sees the failure
// from the null result instead.
void SilentError(void*, xmlErrorPtr) {}

// The pointer leads into s itself, so the string must outlive the libxml2 call. Callers therefore
// keep the converted text in a local variable.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Takes ownership of a string that libxml2 allocated: it is converted first, then released with
// xmlFree. Null, which libxml2 gives when there is no content, becomes "".
Text TakeXmlText(xmlChar* s) {
  if (s == nullptr) return Text();
  Text t = FromUtf8(reinterpret_cast<const char*>(s));
  xmlFree(s);
  return t;
}

// "prefix:name" of an element or attribute, "name" without a prefix.
std::string QualifiedName(const xmlChar* name, const xmlNs* ns) {
  std::string q;
  if (ns != nullptr && ns->prefix != nullptr) {
    q = reinterpret_cast<const char*>(ns->prefix);
    q += ':';
  }
  if (name != nullptr) q += reinterpret_cast<const char*>(name);
  return q;
}

// Serialise a document or a node into UTF-8 text (no character references
// for non-ASCII characters).
Text Serialise(xmlDocPtr doc, xmlNodePtr node) {
  xmlBufferPtr buf = xmlBufferCreate();
  if (buf == nullptr) return Text();
  // A null node means the whole document with its XML declaration. A single node is written
  // without one, since it is a fragment.
  xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_FORMAT | (node != nullptr ? XML_SAVE_NO_DECL : 0));
  if (save == nullptr) {
    xmlBufferFree(buf);
    return Text();
  }
  if (node != nullptr) {
    xmlSaveTree(save, node);
  } else {
    xmlSaveDoc(save, doc);
  }
  // Closing the save context flushes its output into buf, so it has to come before the buffer is
  // read.
  xmlSaveClose(save);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  // A final line break is dropped from a node's text; the document form keeps its own.
  if (node != nullptr && !out.empty() && out.back() == '\n') out.pop_back();
  return FromUtf8(out);
}

}  // namespace

// --- XmlNode ---

bool XmlNode::is_element() const { return node_ != nullptr && node_->type == XML_ELEMENT_NODE; }

Text XmlNode::name() const {
  if (node_ == nullptr) return Text();
  // libxml2 gives text and comment nodes internal names, and a document node has another layout,
  // so name and ns are read from elements and attributes alone.
  if (node_->type != XML_ELEMENT_NODE && node_->type != XML_ATTRIBUTE_NODE) return Text();
  return FromUtf8(QualifiedName(node_->name, node_->ns));
}

Text XmlNode::text() const {
  if (node_ == nullptr) return Text();
  return TakeXmlText(xmlNodeGetContent(node_));
}

bool XmlNode::GetAttribute(TextView attribute, Text& out) const {
  out.clear();
  if (!is_element()) return false;
  const std::string want = ToUtf8(attribute);
  // The name is compared as written in the document, prefix and case included: "x:id" does not
  // match a plain "id".
  for (xmlAttrPtr a = node_->properties; a != nullptr; a = a->next) {
    if (QualifiedName(a->name, a->ns) == want) {
      // The last argument, 1, has entity references replaced by their text. If the value has no
      // child nodes the call gives null, which becomes "", and the result is still true: an empty
      // attribute counts as present.
      out = TakeXmlText(xmlNodeListGetString(node_->doc, a->children, 1));
      return true;
    }
  }
  return false;
}

std::vector<XmlNode> XmlNode::SelectNodes(TextView xpath, bool* ok) const {
  std::vector<XmlNode> result;
  if (ok != nullptr) *ok = false;
  if (node_ == nullptr || doc_ == nullptr) return result;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc_->doc);
  if (ctx == nullptr) return result;
  // Relative paths start at this node, while a path that begins with "/" or "//" still searches
  // the whole document.
  ctx->node = node_;
  ctx->error = SilentError;
  const std::string expr = ToUtf8(xpath);
  xmlXPathObjectPtr obj = xmlXPathEvalExpression(X(expr), ctx);
  // Just a node set counts as success. "count(item)" yields a number, so ok stays false; a valid
  // path that matches nothing gives ok true and an empty list.
  if (obj != nullptr && obj->type == XPATH_NODESET) {
    if (ok != nullptr) *ok = true;
    if (obj->nodesetval != nullptr) {
      for (int i = 0; i < obj->nodesetval->nodeNr; ++i) {
        xmlNodePtr n = obj->nodesetval->nodeTab[i];
        // Namespace nodes are copies owned by the result; they are left out.
        if (n == nullptr || n->type == XML_NAMESPACE_DECL) continue;
        result.push_back(XmlNode(doc_, n));
      }
    }
  }
  // Freeing the result releases the node set, not the tree nodes it points to, so the handles
  // collected above stay usable through doc_.
  if (obj != nullptr) xmlXPathFreeObject(obj);
  xmlXPathFreeContext(ctx);
  return result;
}

XmlNode XmlNode::SelectSingleNode(TextView xpath) const {
  auto nodes = SelectNodes(xpath);
  return nodes.empty() ? XmlNode() : nodes.front();
}

XmlNode XmlNode::FirstChildElement(TextView name) const {
  if (node_ == nullptr) return XmlNode();
  const std::string want = ToUtf8(name);
  for (xmlNodePtr n = node_->children; n != nullptr; n = n->next) {
    // In XPath 1.0 a plain name matches elements without a namespace, hence the test on ns. A
    // child that inherits a default xmlns is skipped even when its name is equal.
    if (n->type == XML_ELEMENT_NODE && n->ns == nullptr && xmlStrEqual(n->name, X(want))) return XmlNode(doc_, n);
  }
  return XmlNode();
}

std::vector<XmlNode> XmlNode::ElementsByTagName(TextView tag) const {
  std::vector<XmlNode> result;
  if (node_ == nullptr) return result;
  const std::string want = ToUtf8(tag);
  const bool any = want == "*";
  // Depth-first walk of the descendants in document order.
  xmlNodePtr n = node_->children;
  while (n != nullptr) {
    if (n->type == XML_ELEMENT_NODE && (any || QualifiedName(n->name, n->ns) == want)) {
      result.push_back(XmlNode(doc_, n));
    }
    // Descend into elements only. The child pointer of an entity reference leads to the entity's
    // declaration, outside this subtree, and the climb below would then never come back to node_.
    if (n->type == XML_ELEMENT_NODE && n->children != nullptr) {
      n = n->children;
      continue;
    }
    // Climb until a node has a next sibling. Reaching node_ ends the walk, so the start node's own
    // siblings are not visited. From a in <a><b><c/></b><d/></a> the order is b, c, d, then up to
    // a and stop.
    while (n != nullptr && n->next == nullptr) {
      n = n->parent;
      if (n == node_) n = nullptr;
    }
    if (n != nullptr) n = n->next;
  }
  return result;
}

Text XmlNode::xml() const {
  if (node_ == nullptr || doc_ == nullptr) return Text();
  // The document node takes the whole-document form, declaration included, as XmlDocument::xml
  // does.
  if (node_->type == XML_DOCUMENT_NODE) return Serialise(doc_->doc, nullptr);
  return Serialise(doc_->doc, node_);
}

// --- XmlDocument ---

void XmlDocument::SetError(int32_t code, Text reason, int32_t line) {
  error_code_ = code;
  error_reason_ = std::move(reason);
  error_line_ = line;
}

// Common path of the three loads. The old tree and error are dropped first, so a failure cannot
// leave earlier content visible here; nodes taken earlier hold their own share of the old tree.
bool XmlDocument::Parse(std::string_view bytes, bool force_utf8) {
  InitParser();
  doc_.reset();
  SetError(0, Text(), 0);
  // The parser takes the length as an int, so a larger size would not survive the cast below.
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    SetError(XML_ERR_NO_MEMORY, u"document too large", 0);
    return false;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) {
    SetError(XML_ERR_NO_MEMORY, u"parser cannot be created", 0);
    return false;
  }
  // With force_utf8 the bytes have already been converted, so a declaration such as
  // encoding="gb2312" no longer describes them and has to be ignored.
  const int options = kParseOptions | (force_utf8 ? XML_PARSE_IGNORE_ENC : 0);
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                    force_utf8 ? "UTF-8" : nullptr, options);
  const bool good = doc != nullptr && ctxt->wellFormed && xmlDocGetRootElement(doc) != nullptr;
  if (good) {
    doc_ = std::make_shared<XmlDocData>(doc);
  } else {
    // The error record belongs to the parser context, so its code, message and line are copied out
    // before the context is freed. The defaults below stand when the parser recorded no error.
    xmlErrorPtr err = xmlCtxtGetLastError(ctxt);
    int32_t code = XML_ERR_DOCUMENT_EMPTY;
    Text reason = u"document is empty";
    int32_t line = 0;
    if (err != nullptr && err->code != XML_ERR_OK) {
      code = err->code;
      reason = err->message != nullptr ? FromUtf8(err->message) : Text();
      while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r')) reason.pop_back();
      line = err->line;
    }
    SetError(code, std::move(reason), line);
    // A rejected tree was never handed to XmlDocData, so nothing else would free it.
    if (doc != nullptr) xmlFreeDoc(doc);
  }
  xmlFreeParserCtxt(ctxt);
  return good;
}

bool XmlDocument::LoadXml(TextView text) { return Parse(ToUtf8(text), true); }

bool XmlDocument::LoadBytes(std::string_view bytes) { return Parse(bytes, false); }

bool XmlDocument::LoadFile(TextView path) {
  // The refusals below return before Parse runs, so the old document has to be dropped here for a
  // failed load to leave none.
  doc_.reset();
  if (path.empty() || InStr(path, u"://") > 0) {
    SetError(kFileError, u"not a local file", 0);
    return false;
  }
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) {
    SetError(kFileError, u"file cannot be read", 0);
    return false;
  }
  // The three bytes of the UTF-8 mark are cut off and the rest is parsed as it stands. Other files
  // are converted from the system code page to UTF-8 first, which is why both paths force the
  // encoding.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    return Parse(std::string_view(bytes).substr(3), true);
  }
  return Parse(ToUtf8(FromAnsi(bytes)), true);
}

XmlNode XmlDocument::document_element() const {
  if (doc_ == nullptr) return XmlNode();
  return XmlNode(doc_, xmlDocGetRootElement(doc_->doc));
}

std::vector<XmlNode> XmlDocument::SelectNodes(TextView xpath, bool* ok) const {
  // Relative paths start at the root element: for <xcml><item/></xcml> the path is "item", not
  // "xcml/item".
  XmlNode root = document_element();
  if (!root.valid()) {
    if (ok != nullptr) *ok = false;
    return {};
  }
  return root.SelectNodes(xpath, ok);
}

Text XmlDocument::xml() const {
  if (doc_ == nullptr) return Text();
  return Serialise(doc_->doc, nullptr);
}

}  // namespace zelkor::host
