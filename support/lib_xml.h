// LIB_XML: reads xcml documents (and other XML) through one XML document:
// load a file, a text or a posted body, select the records under the root,
// and read values through a value path with a record cursor and a second
// cursor over the sub-elements of one record.
//
//   LIB_XML x;
//   x.init();
//   x.LoadXML(text, u"configure");
//   if (x.ErrType() == 0) {
//     x.Load_Node(x.item(u"node"));          // the records
//     for (int32_t i = 0; i < x.count(); ++i, x.move()) use(x.rs(u"title"));
//   }
//
// A value path is an element path relative to the record, optionally
// followed by "@" and an attribute name: "title", "a/b", "form@name",
// "@id"; the empty path is the record's own text. Nothing raises for a bad
// document or a missing value: the member returns "" and sets ErrType.
//
// ErrType: 0 none, 1 no document, 2 file not loaded, 3 text or body not
// parsed, 4 records not selected, 5 `node`, 6 `item`/`rs`, 7 `div_load`,
// 8 `div` could not read. Only `init` and `Load_Node` set it back to 0.
//
// Page objects: an object made by another class has none; the page host
// hands the server (path mapping) and the request (posted body) through
// set_page_objects.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/text.h"
#include "host/variant.h"
#include "host/web_objects.h"
#include "host/xml.h"

namespace zelkor {

class LIB_XML : public host::Object, public host::PageHooks {
 public:
  // Page hooks: OnStartPage runs init, OnEndPage runs finish.
  void OnStartPage(host::ScriptingContext& context) override;
  void OnEndPage() override;

  // The page's server and request: the server maps paths for
  // dir_file_mappath, file_get and loadFile; the request's body is what
  // LoadRequest reads without an object argument.
  void set_page_objects(std::shared_ptr<host::Server> server, std::shared_ptr<host::Request> request);

  // Creates the document once (later calls do nothing); ErrType 0.
  void init();
  // Releases the sub-list, the record list and the document.
  void finish();

  uint8_t ErrType() const { return err_type_; }
  // The loaded document serialised. Object variable not set (91) before
  // init or after finish.
  Text xml() const;

  // "" for ""; a disk path or a URL unchanged; any other path mapped by the
  // page's server (Object variable not set (91) without one).
  Text dir_file_mappath(const Text& path);
  // LIB_FILE::file_get of the mapped path. strt is not used.
  Text file_get(const Text& strfile, uint8_t strt = 1);

  // Loads the local file strfile as it stands (not mapped; a URL is
  // refused: no network access). ErrType 2 when it cannot be loaded or
  // parsed; otherwise Load_Node of strnode when it is not empty.
  void load(const Text& strfile, const Text& strnode = Text());
  // Parses the text of file_get(strfile). ErrType 2 on failure.
  void loadFile(const Text& strfile, const Text& strnode = Text());
  // Parses strxml. ErrType 3 on failure.
  void LoadXML(const Text& strxml, const Text& strnode = Text());
  // Parses the posted body: that of strrequest when it is a request
  // object, else that of the page's request. ErrType 3 when the body does
  // not parse (or the object holds none). Object variable not set (91)
  // before init, after finish, or without a request to read.
  void LoadRequest(const Variant& strrequest = Variant(Text()), const Text& strnode = Text());

  // Selects the elements strnode that are children of an element xcml
  // ("//xcml/" strnode) as the record list; count and cursor follow.
  // ErrType 0, or 4 (the previous list stays) without a document or for a
  // bad name.
  void Load_Node(const Text& strnode);

  // The value path strer of record strnum (-1: the cursor); any path, the
  // empty one included. "" and ErrType 5 when something is missing.
  Text node(const Text& strer, int32_t strnum = -1);
  int32_t count() const { return static_cast<int32_t>(records_.size()); }
  int32_t Length() const { return count(); }
  // The value path strer of record strnum (not the cursor). A path without
  // an element part gives "" and leaves ErrType; "" and ErrType 6 when
  // something is missing.
  Text item(const Text& strer, int32_t strnum = 0);
  // Sets the cursor (no test).
  void begin(int32_t strnum = 0);
  // item of the record at the cursor (strnum -1) or of record strnum.
  Text rs(const Text& strer, int32_t strnum = -1);
  // Advances the cursor (no test against count).
  void move(uint8_t strnum = 1);

  // Selects every descendant element named strdiv of record strnum (-1:
  // the cursor) as the sub-list. ErrType 7 (the previous sub-list stays)
  // when there is no such record.
  void div_load(const Text& strdiv, int32_t strnum = -1);
  int32_t div_count() const;
  void div_begin(int32_t strnum = 0);
  void div_move(uint8_t strnum = 1);
  // The value path strer of sub-list element strd (-1: the sub-cursor), as
  // `node` reads a record. "" before a div_load; "" and ErrType 8 when
  // something is missing.
  Text div(const Text& strer = Text(), int32_t strd = -1);

 private:
  const host::XmlNode* record(int32_t index) const;
  void after_load(bool ok, uint8_t code, const Text& strnode);

  std::shared_ptr<host::Server> server_;
  std::shared_ptr<host::Request> request_;
  std::unique_ptr<host::XmlDocument> doc_;
  bool ready_ = false;
  std::vector<host::XmlNode> records_;
  int32_t cursor_ = 0;
  std::vector<host::XmlNode> sub_;
  bool sub_loaded_ = false;
  int32_t sub_cursor_ = 0;
  uint8_t err_type_ = 0;
};

}  // namespace zelkor
