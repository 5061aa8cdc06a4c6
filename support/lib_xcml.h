// LIB_XCML: writes xcml documents as text and reads them into data tables.
//
// An xcml document is a declaration, a root element "xcml" with the
// attributes version and model, a "configure" element whose settings "node"
// (the record element name) and "field" (the field names joined by ",")
// describe the records, then one element per record with one child element
// per field. Lines are joined by CR LF; indentation is two and four blanks
// unless `isspace` is off.
//
//   LIB_XCML x;
//   x.init();
//   x.field(u"id,name");
//   x.add();
//   x.item(u"1", u"7");
//   x.item(u"NAME", u"a&b");        // written as <![CDATA[a&b]]>
//   Text doc = x.xml();
//   Variant t = x.data_array(doc, 0);   // t(0,1) "name", t(1,1) "a&b"
//
// Values that hold a double quote, an apostrophe, "&", "<", ">", CR or LF
// are written inside a CDATA section; characters that XML 1.0 does not allow
// are dropped, so a written document always parses. Reading follows the XML
// parser: line ends inside values come back as LF.
#pragma once

#include <cstdint>
#include <vector>

#include "host/text.h"
#include "host/variant.h"
#include "host/web_objects.h"

namespace zelkor {

class LIB_XCML : public host::Object, public host::PageHooks {
 public:
  // Page hooks: OnStartPage runs init, OnEndPage runs finish.
  void OnStartPage(host::ScriptingContext& context) override;
  void OnEndPage() override;

  LIB_XCML();

  // Resets the writer to its defaults: indents on, settings configure /
  // node "item" / field "", declaration version 1.0 encoding UTF-8, root
  // "xcml", version "1.0", model "", no records, not configured.
  void init();
  // Does nothing.
  void finish();

  // False empties both indents; true restores two and four blanks.
  void isspace(bool value);
  // The root attribute text: ` version="..." model="..."`.
  Text xcml_info() const;
  // The root's model and version attributes, written as given.
  void model(const Text& value);
  void version(const Text& value);
  // A non-empty text replaces the whole declaration text.
  void xml_info(const Text& value);
  // A non-empty text sets the declaration's version (encoding) and rebuilds
  // the declaration text.
  void xml_version(const Text& value);
  void xml_encoding(const Text& value);
  // The root element name; ignored unless it is a valid element name.
  void cfg(const Text& value);
  // Renames the settings entries "node" / "field"; ignored for a name that
  // is no valid element name.
  void node_name(const Text& value);
  void field_name(const Text& value);
  // The record element name; ignored unless it is a valid element name.
  void node(const Text& value);
  // The field list (names joined by ","). Accepted only when every name is
  // a valid element name and there are at most 255; then the record buffer
  // is made anew and the writer is configured. Otherwise nothing changes.
  void field(const Text& value);

  // Edits or reads the settings list: "add"/"edit" set or append an entry,
  // "rename", "del", "clear" (only the configure entry stays), "get"/"item"
  // return the value of the entry named exactly strfield. The action is
  // compared without letter case; other actions do nothing. Returns "" for
  // every action but get/item.
  Text configure(const Text& straction, const Text& strfield = Text(), const Text& strvalue = Text());

  // True while no field list has been accepted.
  bool err() const;

  // Starts the next record (only when configured). Overflow (6) past
  // 32767 records.
  void add();
  // Stores strvalue in the current record, in the field given by number
  // (from 1) or by name (without letter case). Nothing before a field list
  // is accepted or before the first `add`, nothing for a number beyond the
  // field count; Subscript out of range (9) for a number below 1, a name
  // that matches no field or a record beyond 500.
  void item(const Text& strer, const Text& strvalue);

  // The whole document; "" while not configured. Subscript out of range (9)
  // with more than 500 records, or when "node"/"field" were removed from
  // the settings.
  Text xml() const;

  // Reads an xcml document into a data table: row 0 the field names as the
  // "field" setting writes them, rows 1..n the records' field texts (a
  // missing field gives ""). strt 1: strer is a disk path read through
  // LIB_FILE; otherwise strer is the document text. Empty when the text
  // does not parse or lacks "node" or "field". Never raises.
  Variant data_array(const Text& strer, uint8_t strt = 1);

  // Looks one value up in a data table. stritem "value" searches column 0
  // and returns column 1; "name=value" searches the column named name
  // ("" means "key") and returns the next column (column 0 after the last).
  // strer names the result column by number (from 0) or name. The first row
  // whose key cell equals the value exactly wins; "" when nothing fits.
  // Subscript out of range (9) for a result column outside the table.
  Text data_value(const Variant& strdata, const Text& stritem, const Text& strer = Text());

 private:
  void rebuild_declaration();

  Text indent1_;
  Text indent2_;
  Variant settings_;  // tree_array: configure, node, field, further settings
  std::vector<std::vector<Text>> records_;  // row 0 the names, rows 1..500
  uint8_t last_field_ = 0;
  int16_t record_count_ = 0;
  bool configured_ = false;
  Text declaration_;
  Text decl_version_;
  Text decl_encoding_;
  Text root_;
  Text version_;
  Text model_;
};

}  // namespace zelkor
