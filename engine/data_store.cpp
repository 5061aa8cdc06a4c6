// The data-file store: xcml data files read by data key, flag-evaluated,
// parsed into data tables and kept in the application store under a cache
// name; the members that take values, joined records, option lists and
// page-bar settings out of them; and the writer of data files.
#include <algorithm>

#include "engine/cms_main.h"
#include "engine/config_constants.h"
#include "host/files.h"
#include "support/lib_tree.h"
#include "support/lib_xcml.h"
#include "support/lib_xml.h"
#include "support/mod_common.h"

namespace zelkor {

using namespace host;

namespace {

// The data-key prefixes: path kind and default cache-name prefix.
struct KeyKind {
  const char16_t* prefix;
  const char16_t* kind;
  const char16_t* cache;
};

constexpr KeyKind kKeyKinds[] = {
    {u"data.", u"data", u"data_"},
    {u"lang.", u"lang", u"lang_"},
    {u"modc.", u"modc", u"mod_"},
    {u"tplc.", u"tplc", u"tpl_"},
};

const KeyKind* KeyKindOf(const Text& source) {
  const TextView head = TextView(source).substr(0, 5);
  for (const KeyKind& k : kKeyKinds) {
    if (head == k.prefix) return &k;
  }
  return nullptr;
}

// The runtime's error for a call chain that does not end.
constexpr int32_t kOutOfStackSpace = 28;

// Cache names that keep nothing.
bool Reserved(const Text& cache) { return cache.empty() || cache == u"no" || cache == u"not"; }

// Removes the last entry of a list on every way out of a scope.
class PopOnExit {
 public:
  explicit PopOnExit(std::vector<Text>& list) : list_(list) {}
  ~PopOnExit() { list_.pop_back(); }
  PopOnExit(const PopOnExit&) = delete;
  PopOnExit& operator=(const PopOnExit&) = delete;

 private:
  std::vector<Text>& list_;
};

// Joins texts: an empty line takes a text whole; a non-empty one gets the
// separator and the text appended.
void JoinPart(Text& line, const Text& part, const Text& separator) {
  if (line.empty()) {
    line = part;
  } else {
    line += separator;
    line += part;
  }
}

// Counts one file evaluation and gathers its request mark into the outer
// one on every way out.
class FileEvaluation {
 public:
  FileEvaluation(int32_t& depth, bool& bound) : depth_(depth), bound_(bound), outer_(bound) {
    ++depth_;
    bound_ = false;
  }
  ~FileEvaluation() {
    --depth_;
    bound_ = outer_ || bound_;
  }
  FileEvaluation(const FileEvaluation&) = delete;
  FileEvaluation& operator=(const FileEvaluation&) = delete;

 private:
  int32_t& depth_;
  bool& bound_;
  bool outer_;
};

}  // namespace

Text CMS_Main::flag_dispose_file(const Text& text, bool& bound) {
  FileEvaluation evaluation(file_evaluation_, request_bound_);
  Text out = flag_dispose(text);
  bound = request_bound_;
  return out;
}

Variant CMS_Main::data_array(const Text& strer, const Text& strcachename) {
  if (strer.empty()) return Variant();
  const KeyKind* kind = KeyKindOf(strer);
  // The cache name: the one given, or the key's prefix and the rest of the
  // key with "/" read as "_".
  Text own;
  if (strcachename.empty() && kind) {
    own = kind->cache;
    const size_t prefix = own.size();
    own.append(TextView(strer).substr(5));
    std::replace(own.begin() + static_cast<std::ptrdiff_t>(prefix), own.end(), u'/', u'_');
  }
  const Text& cache = strcachename.empty() ? own : strcachename;

  const bool keep = !Reserved(cache);
  if (file_evaluation_ == 0) request_bound_ = false;
  bool bound = false;
  if (keep) {
    Variant kept = cache_get(cache);
    if (kept.is_array()) return kept;
  }

  const Text disk = kind ? path(Mid(strer, 6), kind->kind, 1) : map_path(strer);
  Text text = file_get(disk, 0, 1);
  if (cache != u"not") {
    // A file whose flag expressions read the file again would never end.
    if (std::find(data_reading_.begin(), data_reading_.end(), disk) != data_reading_.end()) {
      throw ScriptError(kOutOfStackSpace, u"Out of stack space");
    }
    data_reading_.push_back(disk);
    PopOnExit pop(data_reading_);
    text = flag_dispose_file(text, bound);
  }
  LIB_XCML reader;
  Variant table = reader.data_array(text, 0);
  if (keep && !bound) cache_set(cache, table);
  return table;
}

Text CMS_Main::data_value(const Text& strdata, const Text& stritem, const Text& strer) {
  if (stritem.empty() || strdata.empty()) return Text();
  Text source = strdata;
  if (!IsDiskPath(source) && InStr(source, u".") == 0) source = u"data." + source;
  Text cache;
  const int32_t eq = InStr(source, u"=");
  if (eq > 0) {
    cache = Mid(source, eq + 1);
    source = Left(source, eq - 1);
  }
  const Variant table = data_array(source, cache);
  if (!table.is_array()) return Text();
  LIB_XCML lookup;
  return lookup.data_value(table, stritem, strer);
}

Text CMS_Main::data_default(const Text& strer) {
  const Variant table = data_array(u"data.sys_default");
  if (!table.is_array()) return Text();
  for (int32_t r = 1; r <= table.ubound(1); ++r) {
    if (EqualsNoCase(CStr(table(r, 1)), strer)) return CStr(table(r, 2));
  }
  return Text();
}

Text CMS_Main::data_att(const Text& strer, const Text& strs1, const Text& strs2) {
  if (strer.empty()) return Text();
  Text source = strer;
  if (Mid(source, 4, 1) != u"." && Mid(source, 5, 1) != u".") source = u"data." + source;
  const Variant table = data_array(source);
  if (!table.is_array()) return Text();
  Text out;
  for (int32_t r = 1; r <= table.ubound(1); ++r) {
    Text line;
    for (int32_t c = 0; c <= table.ubound(2); ++c) JoinPart(line, CStr(table(r, c)), strs1);
    JoinPart(out, line, strs2);
  }
  return out;
}

Text CMS_Main::data_option_att(const Text& strer, const Text& strfield) {
  if (strer.empty()) return Text();
  const Text memo_key = strfield.empty() ? strer : strer + u"_" + strfield;

  Variant memo = cache_get(u"data_option_att");
  int32_t memo_row = -1;
  if (memo.is_array()) {
    for (int32_t r = 1; r <= memo.ubound(1); ++r) {
      if (CStr(memo(r, 0)) == memo_key) {
        memo_row = r;
        const Text list = CStr(memo(r, 1));
        if (!list.empty()) return list;
        break;
      }
    }
  }

  Text kind = u"data";
  Text name = u"option/" + strer;
  const int32_t dot = InStr(strer, u".");
  if (dot > 0) {
    kind = Left(strer, dot - 1);
    name = Mid(strer, dot + 1);
  }
  LIB_XML reader;
  reader.init();
  reader.LoadXML(file_get(path(name, kind, 1), 0, 1), u"configure");
  const Text node = reader.item(u"node");
  const Text field_option = reader.item(u"field_option");

  Text list;
  if (!node.empty()) {
    auto setting = [&](const Text& item) {
      Text v = MOD_Common::list_value(strfield, item, u";", u"=");
      if (v.empty()) v = MOD_Common::list_value(field_option, item, u";", u"=");
      return v;
    };
    Text label_field = setting(u"name");
    if (label_field.empty()) label_field = u"name";
    Text value_field = setting(u"value");
    if (value_field.empty()) value_field = u"value";
    const bool rules = setting(u"isvalue") != u"no";

    reader.Load_Node(node);
    for (int32_t i = 0; i < reader.count(); ++i) {
      Text label = reader.item(label_field, i);
      Text value = reader.item(value_field, i);
      if (rules) {
        if (value.empty()) value = label;
        if (value == u"null") value.clear();
      }
      label = disp(disp(label, u":", Text()), u"|", Text());
      value = disp(disp(value, u":", Text()), u"|", Text());
      JoinPart(list, value + u":" + label, u"|");
    }
  }

  if (!memo.is_array()) {
    memo = Variant::Array2(1, 1);
    memo(0, 0) = u"name";
    memo(0, 1) = u"remark";
    memo(1, 0) = memo_key;
    memo(1, 1) = list;
  } else if (memo_row > 0) {
    memo(memo_row, 1) = list;
  } else {
    const int32_t rows = memo.ubound(1);
    Variant grown = Variant::Array2(rows + 1, 1);
    for (int32_t r = 0; r <= rows; ++r) {
      grown(r, 0) = memo(r, 0);
      grown(r, 1) = memo(r, 1);
    }
    grown(rows + 1, 0) = memo_key;
    grown(rows + 1, 1) = list;
    memo = grown;
  }
  cache_set(u"data_option_att", memo);
  return list;
}

Variant CMS_Main::data_pagecute(const Text& strer, const Text& strcachename) {
  const Text name = strer.empty() ? Text(u"default") : strer;
  const Variant table = data_array(u"tplc.pagecute/" + name, strcachename);
  if (!table.is_array()) return table;
  LIB_Tree tree;
  tree.init();
  for (int32_t r = 1; r <= table.ubound(1); ++r) tree.add(CStr(table(r, 0)), CStr(table(r, 1)));
  tree.add(u"versiontype", common(u"database.type") == config::kAccessKind ? u"0" : u"1");
  return tree.tree();
}

void CMS_Main::data_update(const Text& strer, const Variant& strary) {
  if (strer.empty() || !strary.is_array()) return;
  if (Len(strer) < 5) throw ScriptError(kInvalidProcedureCall);
  const Text kind = LCase(Left(strer, 4));
  const Text rest = LCase(Mid(strer, 6));
  Text model;
  if (kind == u"data") {
    model = u"data";
  } else if (kind == u"lang") {
    model = u"language";
  } else if (kind == u"modc") {
    model = u"module";
  } else if (kind == u"tplc") {
    model = u"template";
  } else {
    return;
  }

  std::vector<Text> fields;
  for (int32_t c = 0; c <= strary.ubound(2); ++c) fields.push_back(CStr(strary(0, c)));
  LIB_XCML writer;
  writer.init();
  writer.model(model);
  writer.field(Join(fields, u","));
  if (writer.err()) return;
  for (int32_t r = 1; r <= strary.ubound(1); ++r) {
    writer.add();
    for (int32_t c = 0; c <= strary.ubound(2); ++c) writer.item(NumText(c + 1), CStr(strary(r, c)));
  }
  const Text document = writer.xml();
  if (document.empty()) return;
  // The host writes to an existing file whatever the letter case of its
  // name, so a lowered key still replaces the file that reads see.
  file_create(path(rest, kind, 1), document, 0);
}

void CMS_Main::data_array_table(const Variant& strer) {
  if (!strer.is_array() || !response_) return;
  Text out = u"<table cellspacing=1 cellpadding=2 class=data><tr>";
  for (int32_t c = 0; c <= strer.ubound(2); ++c) out += u"<th>" + CStr(strer(0, c)) + u"</th>";
  out += u"</tr>";
  for (int32_t r = 1; r <= strer.ubound(1); ++r) {
    out += u"<tr>";
    for (int32_t c = 0; c <= strer.ubound(2); ++c) out += u"<td>" + CStr(strer(r, c)) + u"</td>";
    out += u"</tr>";
  }
  out += u"</table>";
  response_->Write(out);
}

}  // namespace zelkor
