// Paged record lists: one page of a channel's records through a "list"
// label template, with the page bar of a LIB_Pagecute made for the call.
#include "engine/cms_main.h"
#include "host/database.h"
#include "render/label_records.h"
#include "support/lib_pagecute.h"

namespace zelkor {

using namespace host;

namespace {

int32_t Bounded(int32_t value, int32_t low, int32_t high, int32_t fallback) {
  return value >= low && value <= high ? value : fallback;
}

// Finishes the page bar object on every way out of the call.
class Finisher {
 public:
  explicit Finisher(LIB_Pagecute& p) : p_(p) {}
  ~Finisher() { p_.finish(); }
  Finisher(const Finisher&) = delete;
  Finisher& operator=(const Finisher&) = delete;

 private:
  LIB_Pagecute& p_;
};

}  // namespace

Text CMS_Main::label_list(const Text& strnsort, const Text& strlabel, const Text& strstyle, const Text& stritems) {
  const Text key = strnsort.empty() ? web_nsort() : strnsort;
  if (key.empty()) return Text();
  const size_t dot = key.find(u'.');
  const Text channel = dot == Text::npos ? key : key.substr(0, dot);

  // The template: a wrapper, or for the label "pic" the five grid parts.
  render::LabelTemplate t;
  if (!render::ReadLabelTemplate(*this, u"list", strlabel, strstyle, t)) {
    return u"label.list." + strlabel + u"_" + strstyle;
  }
  const Text& record = t.record;
  Text& tpl = t.wrapper;
  const bool grid = t.grid;
  std::vector<Text>& parts = t.parts;

  // The label items and the page size.
  render::RecordItems it = render::ReadRecordItems(*this, channel, stritems);
  if (it.items.empty()) it.items = item_value(stritems, u"p_items");
  const Text p_action = item_value(stritems, u"p_action");
  const Text p_url = item_value(stritems, u"p_url");
  const int32_t p_limit = Bounded(code_int(item_value(stritems, u"p_limit")), 1, 100, 5);
  const int32_t rnum = Bounded(code_int(item_value(stritems, u"rnum")), 1, 100, 3);
  int32_t cnum = code_int(item_value(stritems, u"cnum"));
  if (cnum < 1) {
    cnum = code_int(channel_item(channel, u"page_list"));
    if (grid) cnum /= rnum;
  }
  cnum = Bounded(cnum, 1, 100, 10);
  const int32_t count = grid ? cnum * rnum : cnum;
  const Text channel_type = channel_item(channel, u"type");

  // The condition, the field map and the paging definition.
  Text field_map;
  Text paging;
  const Text condition = label_common_sql(u"list", key, it.dataname, it.classid, it.specialid, it.nsort, it.sql_add,
                                          Text(), static_cast<int16_t>(count), field_map, paging);
  if (condition.empty() || field_map.empty() || paging.empty()) {
    return u"Channel: " + channel + u" ,  Type: " + channel_type + u" ,  label.list." + strlabel + u"." + strstyle;
  }

  LIB_Pagecute pager;
  Finisher finisher(pager);
  pager.init();
  pager.channel(this->channel(channel));
  pager.action(p_action);
  pager.items(it.items);
  pager.Num(static_cast<int16_t>(count));
  pager.URL(p_url);
  pager.limit(static_cast<uint8_t>(p_limit));
  const Text id = item_value(paging, u"id");
  const Text field = item_value(paging, u"field");
  if (!id.empty()) pager.id = id;
  if (!field.empty()) pager.field = field;
  pager.table = item_value(paging, u"table");
  pager.where(condition);
  pager.desc(item_value(paging, u"desc"));
  pager.tpl(data_pagecute(Text(), Text()));
  pager.unit(channel_item(channel, u"page_unit"));
  pager.tit(channel_item(channel, u"page_tit"));
  pager.sum(CLng(Variant(exec_num(pager.sql_count()))));

  // The page: the query-string "page" (0 when absent or no number) and the
  // posted jump word "pt", only compared; "_null" counts as empty.
  Text jump = code_form(u"pt");
  if (jump == u"_null") jump.clear();
  pager.load(code_id(u"page"), jump);

  Text out = grid ? parts[0] : Text();
  auto set = exec(pager.sql_query(), 1).object_as<Recordset>();
  if (!set || !set->is_open() || set->eof()) {
    if (set) set->Close();
    return Text();
  }
  const int32_t n = render::RenderRecords(*this, *set, field_map, record, it, grid ? cnum : 0,
                                          grid ? parts[1] : Text(), grid ? parts[3] : Text(), out);
  set->Close();
  pager.cute();
  const Text bar = pager.pagecutes();

  if (grid) {
    if (n % cnum != 0) out += parts[3];
    return Replace(parts[2], u"{$tpl}", out) + Replace(parts[4], u"{$pagecute}", bar);
  }
  return Replace(Replace(tpl, u"{$pagecute}", bar), u"{$tpl}", out);
}

}  // namespace zelkor
