/*
 * Builds an xcml document from a settings table and a fixed block of record rows, and reads such
 * documents back into two-dimensional tables. A writer goes from init to field, which creates the
 * rows and sets configured_, then to add and item for the records, and xml joins it all into text.
 * Settings are found by position: entry 0 names the enclosing element, entry 1 holds the record
 * element name and entry 2 the field list, so their names may change but their order matters.
 * data_array and data_value leave the writer's state alone and work on their arguments.
 */
#include "support/lib_xcml.h"

#include <cmath>

#include "host/errors.h"
#include "support/lib_file.h"
#include "support/lib_tree.h"
#include "support/lib_xml.h"

namespace zelkor {

using host::ScriptError;

namespace {

// The row buffer has one row more than this, since row 0 keeps the field names. add may count
// further; a higher count raises in item and xml.
constexpr int32_t kMaxRecords = 500;
// 255 names give a last index of 254, which still fits the uint8_t last_field_.
constexpr int32_t kMaxFields = 255;
constexpr int32_t kMaxSettings = 255;  // the configure entry and 254 settings

// 1 to 50 characters: a letter A-Z/a-z or "_" first, then letters, digits,
// "_" or "-".
bool IsElementName(const Text& name) {
  if (name.empty() || name.size() > 50) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    const bool other = (c >= u'0' && c <= u'9') || c == u'-';
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

// The text without the characters XML 1.0 does not allow (controls other
// than TAB, LF and CR; U+FFFE, U+FFFF; lone surrogates).
Text XmlChars(const Text& t) {
  Text out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    const char16_t c = t[i];
    if (c < 0x20) {
      if (c == u'\t' || c == u'\n' || c == u'\r') out += c;
    } else if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
        out += c;
        // Takes the trail surrogate together with its lead, so the next pass does not meet it
        // alone and drop it.
        out += t[++i];
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      // lone trail surrogate: dropped
    } else if (c != 0xFFFE && c != 0xFFFF) {
      out += c;
    }
  }
  return out;
}

// A value as written: whole inside one CDATA section when it holds a
// character of markup or a line break, otherwise unchanged. "]]>" inside
// the value ends one section and opens the next, so it reads back as is.
Text EscapeValue(const Text& raw) {
  // Cleaning has to come before the split below: dropping a control character that stands between
  // "]]" and ">" can itself form a "]]>".
  const Text v = XmlChars(raw);
  if (v.find_first_of(u"\"'&<>\r\n") == Text::npos) return v;
  // For "a]]>b" this gives <![CDATA[a]]]]><![CDATA[>b]]>: the first section holds "a]]", the
  // second ">b", and a parser joins them to the old text.
  return u"<![CDATA[" + host::Replace(v, u"]]>", u"]]]]><![CDATA[>") + u"]]>";
}

Text SettingName(const Variant& settings, int32_t entry) { return host::CStr(settings(entry, 0)); }
Text SettingValue(const Variant& settings, int32_t entry) { return host::CStr(settings(entry, 1)); }

// A text that reads as a number, as a whole number (halves to even); false
// for any other text.
bool WholeNumber(const Text& t, double& out) {
  if (!host::ParseNumber(t, out)) return false;
  // "1.5" and "2.5" both become 2.
  out = host::RoundHalfEven(out);
  return true;
}

}  // namespace

LIB_XCML::LIB_XCML() { init(); }

void LIB_XCML::init() {
  indent1_ = u"  ";
  indent2_ = u"    ";
  settings_ = Variant::Array2(2, 1);
  settings_(0, 0) = u"configure";
  settings_(0, 1) = Text();
  settings_(1, 0) = u"node";
  settings_(1, 1) = u"item";
  settings_(2, 0) = u"field";
  settings_(2, 1) = Text();
  // With the rows gone, configured_ must be false as well: add, item and xml test it before they
  // rely on records_.
  records_.clear();
  last_field_ = 0;
  record_count_ = 0;
  configured_ = false;
  decl_version_ = u"1.0";
  decl_encoding_ = u"UTF-8";
  // Has to follow both assignments above, because the text is put together from them.
  rebuild_declaration();
  root_ = u"xcml";
  version_ = u"1.0";
  model_.clear();
}

void LIB_XCML::finish() {}

void LIB_XCML::rebuild_declaration() {
  declaration_ = u"version=\"" + decl_version_ + u"\" encoding=\"" + decl_encoding_ + u"\"";
}

void LIB_XCML::isspace(bool value) {
  // Only the blanks go; xml writes its CR LF line breaks in either case.
  indent1_ = value ? u"  " : u"";
  indent2_ = value ? u"    " : u"";
}

Text LIB_XCML::xcml_info() const { return u" version=\"" + version_ + u"\" model=\"" + model_ + u"\""; }

void LIB_XCML::model(const Text& value) { model_ = value; }

void LIB_XCML::version(const Text& value) { version_ = value; }

void LIB_XCML::xml_info(const Text& value) {
  // The text given here lasts until xml_version or xml_encoding accepts a value, as both rebuild
  // the declaration from their own parts.
  if (!value.empty()) declaration_ = value;
}

void LIB_XCML::xml_version(const Text& value) {
  if (value.empty()) return;
  decl_version_ = value;
  rebuild_declaration();
}

void LIB_XCML::xml_encoding(const Text& value) {
  if (value.empty()) return;
  decl_encoding_ = value;
  rebuild_declaration();
}

void LIB_XCML::cfg(const Text& value) {
  if (IsElementName(value)) root_ = value;
}

void LIB_XCML::node_name(const Text& value) {
  // Addresses the entry by position, so it also works after an earlier rename. node below changes
  // the value of the same entry.
  if (IsElementName(value)) settings_(1, 0) = value;
}

void LIB_XCML::field_name(const Text& value) {
  if (IsElementName(value)) settings_(2, 0) = value;
}

void LIB_XCML::node(const Text& value) {
  if (IsElementName(value)) settings_(1, 1) = value;
}

void LIB_XCML::field(const Text& value) {
  if (value.empty()) return;
  const std::vector<Text> names = host::Split(value, u",");
  if (names.empty() || names.size() > static_cast<size_t>(kMaxFields)) return;
  for (const Text& n : names) {
    if (!IsElementName(n)) return;
  }
  settings_(2, 1) = value;  // raises before anything changes when "field" is gone
  last_field_ = static_cast<uint8_t>(names.size() - 1);
  // All rows are allocated at once, each as wide as the name list, so item can assign by index
  // without growing anything. Earlier field texts are discarded.
  records_.assign(kMaxRecords + 1, std::vector<Text>(names.size()));
  records_[0] = names;
  configured_ = true;
}

Text LIB_XCML::configure(const Text& straction, const Text& strfield, const Text& strvalue) {
  LIB_Tree list;
  list.init();
  // Edits are made on this local list and reach settings_ only through the assignment at the end;
  // a return before that leaves the settings as they were.
  list.tree(settings_);
  const Text action = host::LCase(straction);
  if (action == u"add" || action == u"edit") {
    list.add(strfield, strvalue);
    // The test follows the add because only the list knows whether the name was already there.
    // Changing an entry of a list with 255 entries keeps the count and passes; appending a 256th
    // is given up.
    if (list.count() > kMaxSettings) return Text();  // the list is full: nothing changes
  } else if (action == u"rename") {
    list.rename(strfield, strvalue);
  } else if (action == u"del") {
    list.del(strfield);
  } else if (action == u"clear") {
    Text name = u"configure";
    Text val;
    // The settings are no longer an array once every entry has been deleted; the name "configure"
    // with an empty value then serves as the first entry.
    if (settings_.is_array() && settings_.ubound(1) >= 0) {
      name = SettingName(settings_, 0);
      val = SettingValue(settings_, 0);
    }
    list.init();
    list.add(name, val);
  } else if (action == u"get" || action == u"item") {
    return list.item(strfield);
  } else {
    return Text();
  }
  settings_ = list.tree();
  return Text();
}

bool LIB_XCML::err() const { return !configured_; }

void LIB_XCML::add() {
  if (!configured_) return;
  // Stops the int16_t counter from wrapping to a negative row index.
  if (record_count_ == INT16_MAX) throw ScriptError(host::kOverflow);
  ++record_count_;
}

void LIB_XCML::item(const Text& strer, const Text& strvalue) {
  if (!configured_) return;
  int32_t column = -1;
  double number = 0;
  if (WholeNumber(strer, number)) {
    // With the fields "id,name" last_field_ is 1: "2" selects column 1, "3" is ignored, and "0"
    // passes this test but leaves column at -1, which raises below.
    if (number > static_cast<double>(last_field_) + 1) return;  // beyond the fields: nothing
    if (number >= 1) column = static_cast<int32_t>(number) - 1;
  } else {
    const std::vector<Text>& names = records_[0];
    for (size_t i = 0; i < names.size(); ++i) {
      // The first match wins when two field names differ only in case.
      if (host::EqualsNoCase(names[i], strer)) {
        column = static_cast<int32_t>(i);
        break;
      }
    }
  }
  // The column is judged before the record count, so an unknown name raises even when no record
  // has been started.
  if (column < 0) throw ScriptError(host::kSubscriptOutOfRange);
  if (record_count_ > kMaxRecords) throw ScriptError(host::kSubscriptOutOfRange);
  // Before the first add the current row is the name row: left alone.
  if (record_count_ < 1) return;
  records_[record_count_][column] = strvalue;
}

Text LIB_XCML::xml() const {
  if (!configured_) return Text();
  if (record_count_ > kMaxRecords) throw ScriptError(host::kSubscriptOutOfRange);
  // These reads raise when the entry at that position has been removed, before any output is
  // built.
  const Text settings_name = SettingName(settings_, 0);
  const Text record_name = SettingValue(settings_, 1);
  (void)SettingValue(settings_, 2);  // "field" must still stand in the list

  Text out;
  out += u"<?xml";
  if (!declaration_.empty()) out += u" " + declaration_;
  out += u"?>\r\n<" + root_ + u" version=\"" + XmlChars(version_) + u"\" model=\"" + XmlChars(model_) + u"\">";
  out += u"\r\n" + indent1_ + u"<" + settings_name + u">";
  const int32_t last_setting = settings_.ubound(1);
  // Starts at 1 because entry 0 has already supplied the element around the settings. Entries
  // added through configure are written here too.
  for (int32_t i = 1; i <= last_setting; ++i) {
    const Text name = SettingName(settings_, i);
    out += u"\r\n" + indent2_ + u"<" + name + u">" + EscapeValue(SettingValue(settings_, i)) + u"</" + name + u">";
  }
  out += u"\r\n" + indent1_ + u"</" + settings_name + u">";

  const std::vector<Text>& names = records_[0];
  // The row index equals the record number, row 0 being the names. Without records the document
  // ends after the settings, and a field that was never set becomes an empty element.
  for (int32_t r = 1; r <= record_count_; ++r) {
    const std::vector<Text>& row = records_[r];
    out += u"\r\n" + indent1_ + u"<" + record_name + u">";
    for (int32_t c = 0; c <= last_field_; ++c) {
      out += u"\r\n" + indent2_ + u"<" + names[c] + u">" + EscapeValue(row[c]) + u"</" + names[c] + u">";
    }
    out += u"\r\n" + indent1_ + u"</" + record_name + u">";
  }
  out += u"\r\n</" + root_ + u">";
  return out;
}

Variant LIB_XCML::data_array(const Text& strer, uint8_t strt) {
  Text text;
  if (strt == 1) {
    LIB_FILE file;
    text = file.file_get(strer);
  } else {
    text = strer;
  }
  LIB_XML reader;
  reader.init();
  // Selects the configure element as record 0, which the two item calls below read. A text that
  // does not parse selects nothing, so both come back empty and the result is an Empty Variant.
  reader.LoadXML(text, u"configure");
  const Text node = reader.item(u"node");
  const Text fields = reader.item(u"field");
  if (node.empty() || fields.empty()) return Variant();

  const std::vector<Text> names = host::Split(fields, u",");
  // Replaces the configure selection with the data records; node and fields therefore have to be
  // read before this call.
  reader.Load_Node(node);
  const int32_t n = reader.count();
  Variant table = Variant::Array2(n, static_cast<int32_t>(names.size()) - 1);
  for (size_t c = 0; c < names.size(); ++c) table(0, static_cast<int32_t>(c)) = names[c];
  for (int32_t r = 1; r <= n; ++r) {
    for (size_t c = 0; c < names.size(); ++c) {
      // Table rows are one ahead of the reader's records, because row 0 holds the names: row 1
      // comes from record 0.
      table(r, static_cast<int32_t>(c)) = reader.item(names[c], r - 1);
    }
  }
  return table;
}

Text LIB_XCML::data_value(const Variant& strdata, const Text& stritem, const Text& strer) {
  if (stritem.empty() || !strdata.is_array() || strdata.dims() != 2) return Text();
  const int32_t last_column = strdata.ubound(2);
  const int32_t last_row = strdata.ubound(1);
  if (last_row < 0 || last_column < 0) return Text();

  auto column_named = [&](const Text& name) -> int32_t {
    for (int32_t c = 0; c <= last_column; ++c) {
      const Variant& cell = strdata(0, c);
      if (!cell.is_null() && host::EqualsNoCase(host::CStr(cell), name)) return c;
    }
    return -1;
  };

  int32_t key_column = 0;
  int32_t value_column = 1;
  Text wanted = stritem;
  // Positions count from 1. For "id=7" eq is 3, the key is "id" and the wanted text "7"; for "=7"
  // the key is empty and becomes "key".
  const int32_t eq = host::InStr(stritem, u"=");
  if (eq > 0) {
    Text key = host::Left(stritem, eq - 1);
    if (key.empty()) key = u"key";
    key_column = column_named(key);
    if (key_column < 0) return Text();
    wanted = host::Mid(stritem, eq + 1);
    // Defaults to the column right of the key, wrapping to column 0 when the key is the last one.
    // A given strer overrides this.
    value_column = key_column < last_column ? key_column + 1 : 0;
  }
  if (!strer.empty()) {
    double number = 0;
    if (WholeNumber(strer, number)) {
      // Converting a double outside the int32_t range would be undefined, so it is refused first.
      if (number < INT32_MIN || number > INT32_MAX) throw ScriptError(host::kSubscriptOutOfRange);
      value_column = static_cast<int32_t>(number);
    } else {
      value_column = column_named(strer);
      if (value_column < 0) return Text();
    }
  }
  // Row 0 holds the names and is not searched. The result column is read only on a match, so a
  // number outside the table has no effect when no row fits.
  for (int32_t r = 1; r <= last_row; ++r) {
    const Variant& cell = strdata(r, key_column);
    if (cell.is_null()) continue;
    if (host::CStr(cell) == wanted) {
      const Variant& v = strdata(r, value_column);
      return v.is_null() ? Text() : host::CStr(v);
    }
  }
  return Text();
}

void LIB_XCML::OnStartPage(host::ScriptingContext& context) {
  init();
}

void LIB_XCML::OnEndPage() {
  finish();
}

}  // namespace zelkor
