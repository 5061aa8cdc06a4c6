// The navigation of the admin console: the manager's menu from the menu
// files, filtered by grade and permissions, and a channel's category list.
#include <vector>

#include "engine/cms_main.h"
#include "support/lib_xml.h"

namespace zelkor {

using namespace host;

namespace {

// Builds the console's navigation as HTML and writes it straight to the response. Manage_menu
// reads each menu file through one shared XML reader, turns its records into entries and keeps
// those that Manage_popedom allows: first the system block, then one block per channel, then the
// kernel block. The grade in slot 22 decides whether the first and last blocks appear.
// manage_class works separately, from a category table, and opens the group that holds the current
// category.
constexpr int32_t kMaxRecords = 254;  // records read from one menu file
const char16_t kHidden[] = u"style=\"display:none;\"";

// One menu entry. nsort is what Manage_popedom tests, either a permission number or a channel key;
// when it is empty in a channel's menu, the channel's own permission decides.
struct MenuRecord {
  Text nsort, name, url, style;
};

struct MenuFile {
  Text caption;
  std::vector<MenuRecord> records;
};

// The caption and the records of a menu file's text; a text that does not
// parse gives neither. The records are the elements `node`, or the ones
// the configure element names when node is empty.
MenuFile ReadMenu(LIB_XML& reader, const Text& text, const Text& node) {
  MenuFile menu;
  reader.LoadXML(text, u"configure");
  if (reader.ErrType() != 0) return menu;
  menu.caption = reader.item(u"caption");
  const Text records = node.empty() ? reader.item(u"node") : node;
  if (records.empty()) return menu;
  reader.Load_Node(records);
  if (reader.ErrType() != 0) return menu;
  // The cap holds the loop to 254 records however long the file is; later records are ignored.
  const int32_t n = reader.count() < kMaxRecords ? reader.count() : kMaxRecords;
  reader.begin(0);
  for (int32_t i = 0; i < n; ++i, reader.move()) {
    menu.records.push_back({reader.rs(u"nsort"), reader.rs(u"name"), reader.rs(u"url"), reader.rs(u"style")});
  }
  return menu;
}

// The whole part of a number cell; 0 when the cell is no number.
int32_t WholePart(const Variant& cell) {
  // An Empty cell counts as numeric, so it needs its own test. The range test below must come
  // before the cast, which is undefined for a double outside 32 bits; the cast cuts towards zero,
  // so 2.9 gives 2.
  if (!IsNumeric(cell) || IsEmpty(cell)) return 0;
  const double d = CDbl(cell);
  if (d < -2147483648.0 || d > 2147483647.0) return 0;
  return static_cast<int32_t>(d);
}

}  // namespace

void CMS_Main::Manage_menu(uint8_t strt, const Text& strpower) {
  if (!response_) return;
  const int32_t grade = code_int(code_str(web(22)), 0, 0);
  const Text top = tpl_sys(u"common", u"menu", u"top");
  const Text item = tpl_sys(u"common", u"menu", u"item");
  const Text end = tpl_sys(u"common", u"menu", u"end") + tpl(u"common", u"ukong");
  auto top_of = [&](const Text& sort, const Text& style, const Text& caption) {
    return tpl_disp(tpl_disp(tpl_disp(top, u"sort", sort), u"style", style), u"caption", caption);
  };
  auto item_of = [&](const MenuRecord& r) {
    const Text style = r.style.empty() ? Text(u"class=h_menu") : r.style;
    Text t = tpl_disp(item, u"item_name", r.name);
    t = tpl_disp(t, u"item_url", r.url);
    t = tpl_disp(t, u"item_style", style);
    // Other entries keep the template's plain link; only a sign-out address goes on to the form,
    // because Zelkor_CMS_Manage_login accepts the sign-out only when chk(1) passes.
    if (InStr(r.url, u"action=logout") == 0) return t;
    // Sign-out takes effect only as a genuine post: the entry's link becomes
    // a one-button form that looks like it.
    const Text form = u"<form action=\"" + r.url + u"\" method=post style=\"display:inline;margin:0\">"
                      u"<input type=hidden name=_chk value=\"yes\"><button type=submit " + style +
                      u" style=\"background:none;border:0;padding:0;font:inherit;color:inherit;"
                      u"text-decoration:underline;cursor:pointer\">" + r.name + u"</button></form>";
    // The form takes the place of the link alone, from "<a " through the four characters of
    // "</a>", so the markup around it stays. Without a complete link the form stands for the whole
    // entry.
    const size_t open = t.find(u"<a ");
    const size_t close = open == Text::npos ? Text::npos : t.find(u"</a>", open);
    if (close == Text::npos) return form;
    return t.substr(0, open) + form + t.substr(close + 4);
  };
  auto file_text = [&](const Text& name) { return file_get(path(name, u"data", 1)); };

  LIB_XML reader;
  reader.init();
  if (grade >= 5) {
    const MenuFile menu = ReadMenu(reader, file_text(u"channel/sys_system"), u"item");
    Text out = top_of(u"common", kHidden, menu.caption);
    for (const MenuRecord& r : menu.records) {
      if (Manage_popedom(r.nsort)) out += item_of(r);
    }
    response_->Write(out + end);
  }

  const Variant table = channel();
  if (table.is_array()) {
    // Row 0 holds the column names, so channels start at row 1 and the key column is found by its
    // heading.
    for (int32_t row = 1; row <= table.ubound(1); ++row) {
      Text key;
      for (int32_t c = 0; c <= table.ubound(2); ++c) {
        if (EqualsNoCase(CStr(table(0, c)), u"nsort")) key = CStr(table(row, c));
      }
      if (key.empty()) continue;
      const int32_t type = code_int(channel_item(key, u"type"), 0, 0);
      // The range is tested before the cast because uint8_t would wrap: type 256 would be looked
      // up as type 0. For a clone type the menu file is that of the channel getCloneNsort names;
      // names and permissions still come from key.
      const Text base = type <= 255 && isCloneType(static_cast<uint8_t>(type))
                            ? getCloneNsort(static_cast<uint8_t>(type), key)
                            : key;
      const bool permitted = Manage_popedom(key);
      // Going by the test, a channel is listed only when its hidden value is 2 or more and its
      // type is above 1.
      if (code_int(channel_item(key, u"hidden"), 0, 0) <= 1 || type <= 1 || base.empty()) continue;
      const MenuFile menu = ReadMenu(reader, flag_dispose(file_text(u"channel/chn_" + base)), Text());
      const Text name = channel_item(key, u"name");
      const Text head = tpl_disp(top_of(NumText(type) + u"_" + key, kHidden, menu.caption), u"name", name);
      Text entries;
      for (const MenuRecord& r : menu.records) {
        // A record with its own nsort is judged by that alone, so a manager without the channel's
        // permission can still see single entries of it.
        if (r.nsort.empty() ? permitted : Manage_popedom(r.nsort)) entries += item_of(r);
      }
      // A permitted channel without entries still shows its heading; one that is not permitted is
      // left out.
      if (entries.empty() && !permitted) continue;
      Text out = head;
      if (!entries.empty()) {
        entries = tpl_disp(entries, u"tit", name);
        entries = tpl_disp(entries, u"tit_fir", channel_item(key, u"tit_fir"));
        out += tpl_disp(entries, u"nsort", key);
      }
      response_->Write(out + end);
    }
  }

  // No test per record is needed here, as Manage_popedom passes everything from grade 10 up. The
  // block is folded away unless strt is 1.
  if (grade == 10) {
    const MenuFile menu = ReadMenu(reader, file_text(u"channel/sys_kernel"), u"item");
    Text out = top_of(u"manage", strt == 1 ? Text() : Text(kHidden), menu.caption);
    for (const MenuRecord& r : menu.records) out += item_of(r);
    response_->Write(out + end);
  }
  reader.finish();

  Text edition = tpl_sys(u"common", u"menu", u"edition");
  // A template without the value mark is reduced to the bare mark, so the edition link is always
  // written.
  if (InStr(edition, u"{$value}", TextCompare) == 0) edition = u"{$value}";
  edition = tpl_disp(edition, u"caption", lang(u"module", u"edition_info", u"no"));
  edition = tpl_disp(edition, u"value",
                     u"<a href=\"" + web_url() +
                         u"\" class=h_menu target=_blank><font style=\"font-family:Verdana,Arial; font-size:10px;\">" +
                         (strpower.empty() ? Text(u"CMS System") : strpower) + u"</font></a>");
  response_->Write(edition);
}

void CMS_Main::manage_class(const Variant& strnsort, const Text& stritem) {
  if (!response_) return;
  const Variant table = strnsort.is_array() ? strnsort : class_array(code_str(strnsort));
  int32_t rows = 0;
  try {
    // Columns 0 to 3 are read below as group, id, name and depth, so a table with fewer than four
    // columns writes nothing.
    if (!table.is_array() || table.ubound(2) < 3) return;
    rows = table.ubound(1);
  } catch (const ScriptError&) {
    return;  // a one-dimensional array is no category table
  }

  const int32_t tp = code_int(item_value(stritem, u"tp", u";", u"="), 0, 0);
  Text url = item_value(stritem, u"url", u";", u"=");
  const Text classid = item_value(stritem, u"classid", u";", u"=");
  // A numeric classid in stritem wins over the page's own category in slot 8.
  const int32_t current = IsNumeric(Variant(classid)) && !classid.empty() ? WholePart(Variant(classid))
                                                                         : WholePart(web(8));
  // An address without the mark gets the id at its end: "?mod=a&classid=" becomes
  // "?mod=a&classid=7" for category 7.
  if (InStr(url, u"{$classid}", TextCompare) == 0) url += u"{$classid}";

  response_->Write(tpl_sys(u"common", u"class", u"top"));
  const Text space = tpl_sys(u"common", u"class", u"space");
  const Text items = tpl_sys(u"common", u"class", u"items");
  const Text item = tpl_sys(u"common", u"class", u"item");

  int32_t group = 0;
  bool found = false;  // a row is the current category
  // The group has to be known before any row is written, since rows ahead of the current one
  // depend on it too.
  for (int32_t r = 1; r <= rows && !found; ++r) {
    // An empty id cell reads as 0 and would otherwise match when no category is chosen and current
    // is 0.
    found = WholePart(table(r, 1)) == current && !IsEmpty(table(r, 1));
    if (found) group = WholePart(table(r, 0));
  }
  Text out;
  for (int32_t r = 1; r <= rows; ++r) {
    const int32_t id = WholePart(table(r, 1));
    const int32_t row_group = WholePart(table(r, 0));
    const int32_t depth = WholePart(table(r, 3));
    const bool is_current = id == current && !IsEmpty(table(r, 1));
    Text text;
    Text mark;
    if (depth > 1) {
      // Deeper rows show only in the current group, unless tp=1 asks for the whole tree.
      if (tp != 1 && row_group != group) continue;
      Text indent;
      // One space unit for each level below the first: depth 3 gets two.
      for (int32_t i = 1; i < depth; ++i) indent += space;
      text = tpl_disp(item, u"space", indent);
      if (is_current) mark = u"s";
    } else {
      text = items;
      // The top row of the current group is marked along with the current row. Testing found
      // matters because group is also 0 when no row matched.
      if (is_current || (found && row_group == group)) mark = u"s";
    }
    text = tpl_disp(text, u"url", Replace(url, u"{$classid}", CStr(table(r, 1)), TextCompare));
    text = tpl_disp(text, u"name", CStr(table(r, 2)));
    out += tpl_disp(text, u"s", mark);
  }
  response_->Write(out + tpl_sys(u"common", u"class", u"end"));
}

}  // namespace zelkor
