/*
 * Reads values out of one XML document through two lists of selected elements, the records and the
 * sub-elements of one record, each with its own cursor. init creates the document, a load member
 * fills it, Load_Node selects the records, and node, item and rs read from them; div_load then
 * picks the list that div reads. The value readers go through SplitPath and ReadPath. Failures are
 * reported in the shared err_type_, which a later successful read does not clear.
 */
#include "support/lib_xml.h"

#include <climits>

#include "host/errors.h"
#include "host/files.h"
#include "support/lib_file.h"

namespace zelkor {

using host::ScriptError;
using host::XmlNode;

namespace {

// A plain ASCII element name, which XPath reads as "the child of that name".
bool IsPlainName(const Text& t) {
  if (t.empty()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char16_t c = t[i];
    const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    const bool other = (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
    // The first character cannot be a dot, so "." and ".." are not taken for names and go to
    // XPath, where they have a meaning of their own.
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

struct ValuePath {
  Text location;   // element path relative to the base ("" : the base)
  Text attribute;  // "" : the element's text
};

ValuePath SplitPath(const Text& path) {
  ValuePath p;
  // "form@name" gives location "form" and attribute "name"; "@id" gives an empty location, which
  // means the base element itself. Anything after a second "@" is ignored.
  const std::vector<Text> parts = host::Split(path, u"@");
  if (!parts.empty()) p.location = parts[0];
  if (parts.size() > 1) p.attribute = parts[1];
  return p;
}

// Reads the value path from base into out; false when the element or the
// attribute is missing (or the location is no valid expression).
bool ReadPath(const XmlNode& base, const ValuePath& path, Text& out) {
  out.clear();
  XmlNode target = base;
  if (!path.location.empty()) {
    // A plain name is looked up directly as a child; anything else, such as "a/b", is evaluated as
    // an XPath expression.
    target = IsPlainName(path.location) ? base.FirstChildElement(path.location) : base.SelectSingleNode(path.location);
    if (!target.valid()) return false;
  }
  if (path.attribute.empty()) {
    out = target.text();
    return true;
  }
  return target.GetAttribute(path.attribute, out);
}

}  // namespace

void LIB_XML::set_page_objects(std::shared_ptr<host::Server> server, std::shared_ptr<host::Request> request) {
  server_ = std::move(server);
  request_ = std::move(request);
}

void LIB_XML::init() {
  // ready_ is not reset by finish, so the document is created once per object.
  if (ready_) return;
  doc_ = std::make_unique<host::XmlDocument>();
  err_type_ = 0;
  ready_ = true;
}

void LIB_XML::finish() {
  sub_.clear();
  records_.clear();
  doc_.reset();
}

Text LIB_XML::xml() const {
  if (doc_ == nullptr) throw ScriptError(host::kObjectNotSet);
  return doc_->xml();
}

Text LIB_XML::dir_file_mappath(const Text& path) {
  if (path.empty()) return Text();
  // Returns before the server is needed, so disk paths and URLs work in objects without page
  // objects.
  if (host::IsDiskPath(path) || host::InStr(path, u"://") > 0) return path;
  if (server_ == nullptr) throw ScriptError(host::kObjectNotSet);
  return server_->MapPath(path);
}

Text LIB_XML::file_get(const Text& strfile, uint8_t) {
  LIB_FILE file;
  return file.file_get(dir_file_mappath(strfile));
}

void LIB_XML::after_load(bool ok, uint8_t code, const Text& strnode) {
  if (!ok) {
    // Returns without touching records_ or the cursor, so an earlier selection stays in place
    // after a failed load.
    err_type_ = code;
    return;
  }
  // Without strnode a successful load leaves both the record list and err_type_ as they were,
  // until Load_Node is called.
  if (!strnode.empty()) Load_Node(strnode);
}

void LIB_XML::load(const Text& strfile, const Text& strnode) {
  // The null test comes first, so loading without a document counts as a failed load instead of
  // raising.
  after_load(doc_ != nullptr && doc_->LoadFile(strfile), 2, strnode);
}

void LIB_XML::loadFile(const Text& strfile, const Text& strnode) {
  const Text text = file_get(strfile);
  after_load(doc_ != nullptr && doc_->LoadXml(text), 2, strnode);
}

void LIB_XML::LoadXML(const Text& strxml, const Text& strnode) {
  after_load(doc_ != nullptr && doc_->LoadXml(strxml), 3, strnode);
}

void LIB_XML::LoadRequest(const Variant& strrequest, const Text& strnode) {
  if (doc_ == nullptr) throw ScriptError(host::kObjectNotSet);
  bool ok = false;
  if (strrequest.is_object()) {
    auto request = strrequest.object_as<host::Request>();
    // An object that is not a request gives a null pointer here and ends as ErrType 3, not as an
    // error raised.
    ok = request != nullptr && doc_->LoadBytes(request->BinaryRead());
  } else {
    if (request_ == nullptr) throw ScriptError(host::kObjectNotSet);
    ok = doc_->LoadBytes(request_->BinaryRead());
  }
  after_load(ok, 3, strnode);
}

void LIB_XML::Load_Node(const Text& strnode) {
  if (!ready_) return;
  err_type_ = 0;
  bool ok = false;
  std::vector<XmlNode> selected;
  if (doc_ != nullptr) selected = doc_->SelectNodes(u"//xcml/" + strnode, &ok);
  if (!ok) {
    err_type_ = 4;
    return;
  }
  // The selection is moved in only after it succeeded; a failed one keeps the old list together
  // with its cursor.
  records_ = std::move(selected);
  cursor_ = 0;
}

const XmlNode* LIB_XML::record(int32_t index) const {
  // The cursors are set and advanced without a test, so this is where a position outside the list
  // is caught, negative ones included.
  if (index < 0 || index >= count()) return nullptr;
  return &records_[static_cast<size_t>(index)];
}

Text LIB_XML::node(const Text& strer, int32_t strnum) {
  if (!ready_) return Text();
  const XmlNode* base = record(strnum == -1 ? cursor_ : strnum);
  Text out;
  if (base == nullptr || !ReadPath(*base, SplitPath(strer), out)) {
    err_type_ = 5;
    return Text();
  }
  return out;
}

Text LIB_XML::item(const Text& strer, int32_t strnum) {
  if (!ready_) return Text();
  const ValuePath path = SplitPath(strer);
  // Leaves before the record is looked up, so "@id" gives "" here without setting an error, while
  // node reads that attribute.
  if (path.location.empty()) return Text();
  // -1 does not stand for the cursor here; it is simply out of range. rs translates it before
  // calling.
  const XmlNode* base = record(strnum);
  Text out;
  if (base == nullptr || !ReadPath(*base, path, out)) {
    err_type_ = 6;
    return Text();
  }
  return out;
}

void LIB_XML::begin(int32_t strnum) { cursor_ = strnum; }

Text LIB_XML::rs(const Text& strer, int32_t strnum) { return item(strer, strnum == -1 ? cursor_ : strnum); }

void LIB_XML::move(uint8_t strnum) {
  // The subtraction tests for overflow without causing it; a step that would pass INT32_MAX leaves
  // the cursor where it is.
  if (ready_ && cursor_ <= INT32_MAX - strnum) cursor_ += strnum;
}

void LIB_XML::div_load(const Text& strdiv, int32_t strnum) {
  if (!ready_) return;
  const XmlNode* base = record(strnum == -1 ? cursor_ : strnum);
  if (base == nullptr) {
    err_type_ = 7;
    return;
  }
  // Replaces the earlier sub-list even when nothing matches; div_count is then 0 and div reports
  // 8.
  sub_ = base->ElementsByTagName(strdiv);
  sub_cursor_ = 0;
  sub_loaded_ = true;
}

int32_t LIB_XML::div_count() const { return sub_loaded_ ? static_cast<int32_t>(sub_.size()) : 0; }

void LIB_XML::div_begin(int32_t strnum) { sub_cursor_ = strnum; }

void LIB_XML::div_move(uint8_t strnum) {
  if (sub_cursor_ <= INT32_MAX - strnum) sub_cursor_ += strnum;
}

Text LIB_XML::div(const Text& strer, int32_t strd) {
  if (!sub_loaded_) return Text();
  const int32_t index = strd == -1 ? sub_cursor_ : strd;
  Text out;
  // The range tests must stand before ReadPath, as the index is used unchecked there.
  if (index < 0 || index >= div_count() || !ReadPath(sub_[static_cast<size_t>(index)], SplitPath(strer), out)) {
    err_type_ = 8;
    return Text();
  }
  return out;
}

void LIB_XML::OnStartPage(host::ScriptingContext& context) {
  set_page_objects(context.Server(), context.Request());
  init();
}

void LIB_XML::OnEndPage() {
  finish();
  // Lets go of the page's server and request, so the object does not keep them alive after the
  // page.
  set_page_objects(nullptr, nullptr);
}

}  // namespace zelkor
