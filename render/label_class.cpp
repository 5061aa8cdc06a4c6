// Category labels: a channel's categories through a "class" label template,
// as first-level blocks with a grid (layer) or an indented list (tree) of
// what lies below them, or as one grid of chosen categories (line).
#include <algorithm>
#include <set>

#include "engine/cms_main.h"
#include "render/category_table.h"

namespace zelkor {

using namespace host;

namespace {

using render::kGroup;
using render::kId;
using render::kName;
using render::kStar;
using render::WholeOf;

Text Repeat(const Text& t, int32_t times) {
  Text out;
  for (int32_t i = 0; i < times; ++i) out += t;
  return out;
}

// The rows of a category selection with the link of each, rendered per mode.
class ClassLabel {
 public:
  ClassLabel(CMS_Main& cms, const Text& nsort, const Variant& rows, const std::vector<Text>& parts)
      : cms_(cms), nsort_(nsort), rows_(rows), parts_(parts) {}

  // First-level blocks, each with a grid of the rows below it.
  Text Layer(int32_t base, int32_t cnum) {
    const Text wid = NumText(100 / cnum) + u"%";
    const Text cell = Replace(parts_[2], u"{$wid}", wid);
    const Text filler = Replace(parts_[3], u"{$wid}", wid);
    Text out;
    Text block;
    Text grid;
    int32_t n = 0;
    auto close_row = [&] {
      if (n > 0) {
        grid += Repeat(filler, cnum - n);
        grid += parts_[4];
        n = 0;
      }
    };
    Walk(base, [&](bool first, bool prev_deeper, bool top, const Text& link, const Text& group) {
      if (top) {
        if (!first) {
          if (prev_deeper) close_row();
          out += Replace(block, u"{$item}", prev_deeper ? grid : Text());
          grid.clear();
        }
        block = Replace(Replace(parts_[0], u"{$name}", link), u"{$id}", group);
        return;
      }
      if (n == 0) grid += parts_[1];
      grid += Replace(Replace(cell, u"{$item_name}", link), u"{$item_id}", group);
      if (++n == cnum) {
        grid += parts_[4];
        n = 0;
      }
    });
    close_row();
    return out + Replace(block, u"{$item}", grid);
  }

  // First-level blocks, each with an indented list of its descendants.
  Text Tree(int32_t base) {
    Text out;
    Text block;
    Text list;
    Walk(base, [&](bool first, bool prev_deeper, bool top, const Text& link, const Text& group) {
      if (top) {
        if (!first) out += Replace(block, u"{$item}", prev_deeper ? list : Text());
        list.clear();
        block = Replace(Replace(parts_[0], u"{$name}", link), u"{$id}", group);
        return;
      }
      // star - base - 2 steps; a row not below its first level gets none
      const Text space = Repeat(parts_[2], std::max(0, star_ - base - 2)) + parts_[3];
      list += Replace(Replace(Replace(parts_[1], u"{$item_name}", link), u"{$item_id}", group), u"{$space}",
                            space);
    });
    return out + Replace(block, u"{$item}", list);
  }

  // One grid: the selected rows, then the listed ids not shown yet.
  Text Line(int32_t cnum, const Text& ids) {
    const Text wid = cnum > 0 ? NumText(100 / cnum) + u"%" : Text();
    const Text cell = Replace(parts_[1], u"{$wid}", wid);
    const Text filler = Replace(parts_[2], u"{$wid}", wid);
    Text out;
    int32_t n = 0;
    auto add = [&](const Text& link, const Text& id) {
      if (n == 0) out += parts_[0];
      out += Replace(Replace(cell, u"{$item_name}", link), u"{$item_id}", id);
      if (++n == cnum) {
        out += parts_[3];
        n = 0;
      }
    };
    std::set<int32_t> shown;
    if (rows_.is_array()) {
      const int32_t last = rows_.ubound(1);
      for (int32_t r = 1; r <= last; ++r) {
        const int32_t classid = WholeOf(rows_(r, kId));
        shown.insert(classid);
        add(Link(r), CStr(rows_(r, kGroup)));
      }
    }
    for (const Text& item : Split(ids, u",")) {
      const int32_t id = WholeOf(Variant(item));
      if (shown.count(id) != 0) continue;
      const Text link = cms_.class_linkurl(nsort_, id, Text());
      if (!link.empty()) add(link, item);
    }
    if (n > 0) {
      if (cnum > 0) out += Repeat(filler, cnum - n);
      out += parts_[3];
    }
    return out;
  }

 private:
  // The link of row r to its list page, the name as its title. Links differ
  // only in the id and the name: the address is built once with a stand-in
  // for the id and checked against class_linkurl on the first row; a name
  // that is empty or holds ";" (read as further items) takes the full call.
  Text Link(int32_t r) {
    const int32_t id = WholeOf(rows_(r, kId));
    const Text name = CStr(rows_(r, kName));
    if (link_state_ == 2 || name.empty() || name.find(u';') != Text::npos) {
      return cms_.class_linkurl(nsort_, id, u"title=" + name);
    }
    const Text id_text = NumText(id);
    if (link_state_ == 1) {
      return u"<a href=\"" + Replace(url_pattern_, TextView(&kIdMark, 1), id_text) + u"\">" + name + u"</a>";
    }
    const Text full = cms_.class_linkurl(nsort_, id, u"title=" + name);
    const Text channel = nsort_.empty() ? cms_.web_nsort() : nsort_;
    url_pattern_ = cms_.linkurl(channel, u"action=list;classid=" + Text(1, kIdMark));
    const Text fast = u"<a href=\"" + Replace(url_pattern_, TextView(&kIdMark, 1), id_text) + u"\">" + name + u"</a>";
    link_state_ = fast == full ? 1 : 2;
    return full;
  }
  static constexpr char16_t kIdMark = u'\uE000';
  int link_state_ = 0;  // 0 not built, 1 pattern in use, 2 full call per row
  Text url_pattern_;

  // Calls step(first, previous row deeper, first-level row, link, group)
  // for each row in order; star_ holds the row's star.
  template <typename Step>
  void Walk(int32_t base, Step step) {
    const int32_t last = rows_.ubound(1);
    bool prev_deeper = false;
    for (int32_t r = 1; r <= last; ++r) {
      star_ = WholeOf(rows_(r, kStar));
      const bool top = star_ == base + 1;
      step(r == 1, prev_deeper, top, Link(r), CStr(rows_(r, kGroup)));
      prev_deeper = !top;
    }
  }

  CMS_Main& cms_;
  const Text& nsort_;
  const Variant& rows_;
  const std::vector<Text>& parts_;
  int32_t star_ = 0;
};

}  // namespace

Text CMS_Main::label_class(const Text& strnsort, const Text& strmod, const Text& strstyle, const Text& stritems) {
  const Text mode = LCase(strmod);
  const bool layer = mode == u"layer";
  const bool tree = mode == u"tree";
  const bool line = mode == u"line";
  if (!layer && !tree && !line) return u"label.class.mod(layer,tree,line)." + mode;

  // The selection. A ladder above 255 counts as every level.
  const Text classid_text = item_value(stritems, u"classid");
  const int32_t classid = code_int(classid_text);
  int32_t ladder = code_int(item_value(stritems, u"ladder"));
  if (layer && ladder == 0) ladder = 2;
  if (ladder > 255) ladder = 0;
  Variant rows;
  Text ids;
  if (line) {
    ids = code_selid(item_value(stritems, u"classids"), 0);
    if (classid_text != u"0") rows = class_ary(strnsort, classid, static_cast<uint8_t>(ladder));
  } else {
    rows = class_ary(strnsort, classid, static_cast<uint8_t>(ladder));
  }
  const bool has_rows = rows.is_array() && rows.dims() == 2 && rows.ubound(1) >= 1 && rows.ubound(2) >= kStar;
  if (!has_rows) rows = Variant();
  if (!has_rows && (!line || ids.empty())) return Text();

  // The template: the mode's parts and the wrapper.
  const Text marker = u"label.class." + mode + u"_" + strstyle;
  Text value;
  Text wrapper;
  Text unused;
  label_common_tpl(u"class", mode + u"_" + strstyle, value, wrapper, unused);
  if (value.empty()) return marker;
  if (wrapper == u"\r\n") wrapper = u"{$tpl}";
  const std::vector<Text> parts = Split(value, u"$$$");
  if (parts.size() != (layer ? 5u : 4u)) return marker;

  ClassLabel label(*this, strnsort, rows, parts);
  Text out;
  if (line) {
    int32_t cnum = code_int(item_value(stritems, u"cnum"));
    if (cnum > 20) cnum = 5;
    out = label.Line(cnum, ids);
  } else {
    const int32_t base = classid == 0 ? 0 : WholeOf(Variant(class_item(strnsort, classid, u"star")));
    if (layer) {
      int32_t cnum = code_int(item_value(stritems, u"cnum"));
      if (cnum < 2 || cnum > 20) cnum = 5;
      out = label.Layer(base, cnum);
    } else {
      out = label.Tree(base);
    }
  }
  return tpl_disp(wrapper, u"tpl", out);
}

}  // namespace zelkor
