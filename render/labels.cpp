// Record labels: the first records of a channel query filled into a label
// template, as a list or as a picture grid, with an optional output cache
// in the application store.
#include <algorithm>

#include "engine/cms_main.h"
#include "host/database.h"
#include "host/datetime.h"
#include "render/label_flags.h"
#include "render/label_records.h"

namespace zelkor {

using namespace host;

namespace {

// The record flags that have a value of their own.
enum class Flag : uint8_t {
  kSn, kId, kClass, kImg, kTopic, kLinkurl, kLinkstyle, kSpic, kReview, kReviewurl, kTim, kPic, kPicurl,
  kSummary, kUnit, kDiscount, kPrice, kPriceOld, kPriceNow, kUserView, kEmoney, kEmoneyCons, kEmoneyCon,
  kSpecialBrand, kColumn, kNone,
};

struct FlagName {
  const char16_t* name;
  Flag flag;
};

constexpr FlagName kFlags[] = {
    {u"sn", Flag::kSn},           {u"id", Flag::kId},
    {u"class", Flag::kClass},     {u"img", Flag::kImg},
    {u"topic", Flag::kTopic},     {u"linkurl", Flag::kLinkurl},
    {u"linkstyle", Flag::kLinkstyle}, {u"spic", Flag::kSpic},
    {u"review", Flag::kReview},   {u"reviewurl", Flag::kReviewurl},
    {u"tim", Flag::kTim},         {u"pic", Flag::kPic},
    {u"picurl", Flag::kPicurl},   {u"summary", Flag::kSummary},
    {u"unit", Flag::kUnit},       {u"discount", Flag::kDiscount},
    {u"price", Flag::kPrice},     {u"price_old", Flag::kPriceOld},
    {u"price_now", Flag::kPriceNow}, {u"user_view", Flag::kUserView},
    {u"emoney", Flag::kEmoney},   {u"emoney_cons", Flag::kEmoneyCons},
    {u"emoney_con", Flag::kEmoneyCon}, {u"special", Flag::kSpecialBrand},
    {u"brand", Flag::kSpecialBrand},
    // filled in the step of another flag, never from a column of their own
    {u"picw", Flag::kNone},       {u"pich", Flag::kNone},
    {u"brandid", Flag::kNone},    {u"price_discount", Flag::kNone},
};

// A name outside the table is taken for a column, so a template can show further columns through
// the field map without a change here.
Flag FlagOf(const Text& name) {
  for (const FlagName& f : kFlags) {
    if (name == f.name) return f.flag;
  }
  return Flag::kColumn;
}

// A record flag of the template: its lower-case name, what fills it and
// the text replaced ("{$" name "}").
struct RecordFlag {
  Text name;
  Flag flag;
  Text placeholder;
};

// A cell as text; "" for Null and Empty.
Text CellText(const Variant& cell) {
  if (cell.is_text()) return cell.text();
  if (cell.is_null() || cell.is_empty()) return Text();
  return CStr(cell);
}

// A cell as a whole number; 0 for Null and Empty.
int32_t CellWhole(const Variant& cell) {
  if (cell.is_null() || cell.is_empty()) return 0;
  return CLng(cell);
}

// The current record's columns by the names of the field map, found once.
class Columns {
 public:
  // The set and the map are kept by reference and must outlive this object. Column positions are
  // looked up once, so the set must keep the same columns while its current record moves.
  Columns(Recordset& set, CMS_Main& cms, const Text& field_map) : set_(set), cms_(cms), map_(field_map) {}

  // The column that the map names for key; "" when the map names none.
  const Text& Named(TextView key) {
    // The returned reference points into slots_. A later lookup of a new key may grow the vector
    // and move it, so use the text before asking for another key.
    Slot& s = SlotOf(key);
    return s.column;
  }
  bool Maps(TextView key) { return !Named(key).empty(); }
  // The value of the column the map names for key. A column the query does
  // not return raises the database layer's error, as does a key the map
  // does not name.
  const Variant& Value(TextView key) {
    Slot& s = SlotOf(key);
    // Reading by name here leaves the error to the database layer.
    if (s.index < 0) return set_.field(s.column);  // raises
    return set_.field(s.index);
  }
  Text TextOf(TextView key) { return CellText(Value(key)); }
  // A key resolved once, for the columns read on every record.
  size_t Resolve(TextView key) {
    // Returns a position and not a reference: slots are only appended, so the number stays valid
    // when the vector moves.
    SlotOf(key);
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].key == key) return i;
    }
    return 0;  // not reached: SlotOf added the key
  }
  const Variant& At(size_t slot) {
    const Slot& s = slots_[slot];
    if (s.index < 0) return set_.field(s.column);  // raises
    return set_.field(s.index);
  }

 private:
  struct Slot {
    Text key;
    Text column;
    int32_t index = -1;
  };
  // A key that the map does not name is stored too, with index -1, so the map is searched once per
  // key and not once per record.
  Slot& SlotOf(TextView key) {
    for (Slot& s : slots_) {
      if (s.key == key) return s;
    }
    Slot s;
    s.key = Text(key);
    s.column = cms_.item_value(map_, s.key);
    s.index = s.column.empty() ? -1 : set_.field_index(s.column);
    slots_.push_back(std::move(s));
    return slots_.back();
  }

  Recordset& set_;
  CMS_Main& cms_;
  const Text& map_;
  std::vector<Slot> slots_;
};

// An item read as a whole number between low and high, else fallback.
int32_t Bounded(int32_t value, int32_t low, int32_t high, int32_t fallback) {
  // A value outside the range is not moved to the nearest limit: 250 with limits 1 and 100 and
  // fallback 10 gives 10.
  return value >= low && value <= high ? value : fallback;
}

}  // namespace

namespace render {

RecordItems ReadRecordItems(CMS_Main& cms, const Text& channel, const Text& stritems) {
  RecordItems it;
  it.channel = channel;
  it.nsort = cms.item_value(stritems, u"nsort");
  it.dataname = cms.item_value(stritems, u"dataname");
  it.action = cms.item_value(stritems, u"action");
  it.classid = cms.code_int(cms.item_value(stritems, u"classid"));
  it.specialid = cms.code_int(cms.item_value(stritems, u"specialid"));
  it.sql_add = cms.item_value(stritems, u"sql_add");
  it.img_mode = cms.item_value(stritems, u"img");
  it.picm = cms.code_num(cms.item_value(stritems, u"picm"));
  it.tnum = cms.code_int(cms.item_value(stritems, u"tnum"));
  it.snum = cms.code_int(cms.item_value(stritems, u"snum"));
  it.target = cms.item_value(stritems, u"target");
  it.style = cms.item_value(stritems, u"style");
  it.review = cms.item_value(stritems, u"review");
  // The bounds keep the cast from wrapping: 300 would become 44, but here it falls back to 4, as
  // does 0.
  it.timetype = static_cast<uint8_t>(Bounded(cms.code_int(cms.item_value(stritems, u"timetype")), 1, 255, 4));
  it.picw = cms.code_int(cms.item_value(stritems, u"picw"));
  it.pich = cms.code_int(cms.item_value(stritems, u"pich"));
  it.items = cms.item_value(stritems, u"items");
  if (it.picw < 1) it.picw = cms.code_int(cms.channel_item(channel, u"pic_width"));
  if (it.pich < 1) it.pich = cms.code_int(cms.channel_item(channel, u"pic_height"));
  it.page_unit = cms.channel_item(channel, u"page_unit");
  it.is_review = cms.code_int(cms.channel_item(channel, u"is_review"));
  return it;
}

// What is equal for all records is prepared before the loop: the flag list, link attributes, icon
// and picture items. Each record then starts from a fresh copy of the template. Only full grid
// rows are closed here; the caller closes a last row that is not full, using the returned count.
int32_t RenderRecords(CMS_Main& cms, Recordset& set, const Text& field_map, const Text& record, const RecordItems& it,
                      int32_t cnum, const Text& row_open, const Text& row_close, Text& out) {
  const bool grid = cnum > 0;
  // The flags of the record template and of the items item, found once.
  std::vector<RecordFlag> flags;
  for (const TextView f : render::LabelFlags(record)) {
    Text name = render::LabelFlagName(f);
    // A flag that occurs twice gets one entry, so its value is built once per record.
    if (std::any_of(flags.begin(), flags.end(), [&](const RecordFlag& r) { return r.name == name; })) continue;
    const Flag kind = FlagOf(name);
    flags.push_back({name, kind, u"{$" + name + u"}"});
  }
  const bool wants_linkurl = std::any_of(flags.begin(), flags.end(), [](const RecordFlag& r) {
    return r.flag == Flag::kLinkurl;
  });
  // These are views into it.items, which must stay unchanged while records are rendered; the loop
  // fills a copy.
  const std::vector<TextView> item_flags = render::LabelFlags(it.items);
  const Text target_attr = cms.linkurl_target(it.target);
  const Text style_attr = cms.linkurl_style(it.style);
  const Text class_items = u"target=" + it.target;
  Text icon;
  const bool icon_per_record = it.img_mode == u"2";
  // Mode "1" is the channel's icon, with the sub-sort added for announcements. Mode "2" is chosen
  // per record in the loop. A value that begins with "h_" names an icon for img, and other text is
  // used as it stands.
  if (it.img_mode == u"1") {
    icon = EqualsNoCase(it.channel, u"announce") ? cms.img(u"h_" + it.channel + u"_" + it.nsort) : cms.img(u"h_" + it.channel);
  } else if (!icon_per_record) {
    icon = EqualsNoCase(Left(it.img_mode, 2), u"h_") ? cms.img(it.img_mode) : it.img_mode;
  }
  const Text pic_items_tail = u";picw=" + NumText(it.picw) + u";pich=" + NumText(it.pich);
  const Text pic_items = u"picm=" + NumberText(it.picm) + pic_items_tail;
  const bool shop = it.channel == u"shop";

  // Record links differ only in the id while the items item adds nothing:
  // the link is built once with a stand-in for the id, checked against the
  // full build on the first record.
  const Text link_items = u"nsort=" + it.nsort + u";action=" + it.action + u";id=";
  // U+E000 lies in Unicode's private use area, so ordinary link text does not contain it and
  // replacing it touches only the id.
  constexpr char16_t kIdMark = u'\uE000';
  Text link_pattern;
  int link_state = 0;  // 0 not built, 1 pattern in use, 2 full build per record
  // A link with an items part is built in full and leaves the state alone. Otherwise the first
  // record builds both forms: for id 7 the pattern with 7 in place of the mark must equal the full
  // link. If it does not, for example because the mark came out encoded, later records use the
  // full build.
  auto record_link = [&](const Text& id_text, const Text& items_part) {
    if (!items_part.empty() || link_state == 2) return cms.linkurl(it.channel, link_items + id_text + items_part);
    if (link_state == 1) return Replace(link_pattern, TextView(&kIdMark, 1), id_text);
    const Text full = cms.linkurl(it.channel, link_items + id_text);
    link_pattern = cms.linkurl(it.channel, link_items + kIdMark);
    link_state = Replace(link_pattern, TextView(&kIdMark, 1), id_text) == full ? 1 : 2;
    return full;
  };

  // A page's records fall in a few categories: each category's link is
  // built once.
  std::vector<std::pair<int32_t, Text>> class_links;
  // The reference is into class_links and may move when a new category is added, so the caller
  // uses it at once.
  auto class_link = [&](int32_t classid) -> const Text& {
    for (const auto& [id, link] : class_links) {
      if (id == classid) return link;
    }
    class_links.emplace_back(classid, cms.class_linkurl(it.channel, classid, class_items));
    return class_links.back().second;
  };

  int32_t i = 0;
  {
    Columns columns(set, cms, field_map);
    const bool maps_classid = columns.Maps(u"classid");
    const bool maps_pic = columns.Maps(u"pic");
    const bool maps_isreview = columns.Maps(u"isreview");
    const bool maps_linkurl = columns.Maps(u"linkurl");
    // Resolving a key that is not mapped raises nothing; the error comes when At reads it. The id
    // is read on each record, so the query must return it, while topic and tim matter only when
    // the template has their flags.
    const size_t id_column = columns.Resolve(u"id");
    const size_t pic_column = columns.Resolve(u"pic");
    const size_t isreview_column = columns.Resolve(u"isreview");
    const size_t linkurl_column = columns.Resolve(u"linkurl");
    const size_t topic_column = columns.Resolve(u"topic");
    const size_t tim_column = columns.Resolve(u"tim");
    while (!set.eof()) {
      ++i;
      // i counts from 1. With cnum 4 and 10 records, rows open before records 1, 5 and 9 and close
      // after 4 and 8.
      if (grid && (i - 1) % cnum == 0) out += row_open;
      const int32_t id = CellWhole(columns.At(id_column));
      const Text id_text = NumText(id);
      // The width left for the topic shrinks by what stands beside it. With tnum 40, a picture (4)
      // and a review text of length 4 (4 + 1), 31 remain.
      int32_t width = it.tnum;
      Text picture;
      Text spic;
      if (maps_pic) {
        picture = CellText(columns.At(pic_column));
        if (!picture.empty()) {
          spic = u" " + cms.ico(u"img");
          // The space is taken off for a picture even when the template has no {$spic}.
          width -= 4;
        }
      }
      // Two cases show the link: the channel allows reviews and the label gives a text for it, or
      // the record's own isreview is "2". The second needs no text from the label.
      const bool shows_review = (it.is_review == 1 && !it.review.empty()) ||
                                (maps_isreview && CellText(columns.At(isreview_column)) == u"2");
      Text review_link;
      if (shows_review) {
        review_link = u" " + cms.linkurl_common(u"review", u"nsort=" + it.channel + u";id=" + id_text + u";title=" + it.review);
        width -= cms.code_len(it.review) + 1;
      }
      Text items_part;
      if (wants_linkurl && !it.items.empty()) {
        Text filled = it.items;
        for (const TextView f : item_flags) {
          // Cuts the "{$" and the "}" off: "{$id}" has 5 characters, and 2 are taken from position
          // 2.
          const Text name(f.substr(2, f.size() - 3));
          // A flag that the map does not name stays in the link items as written.
          if (columns.Maps(name)) ReplaceInPlace(filled, f, columns.TextOf(name));
        }
        // The order matters, because ";" separates items for linkurl. "a=1;2&b=x{38}y" first
        // protects its ";" as "a=1{59}2&b=x{38}y", then turns "&" into the separator, and last
        // restores {38}, giving "a=1{59}2;b=x&y". With the first two steps swapped, the separators
        // would be turned into {59} as well.
        filled = Replace(Replace(Replace(filled, u";", u"{59}"), u"&", u";"), u"{38}", u"&");
        items_part = u";" + filled;
      }

      Text text = record;
      bool special_done = false;
      for (const RecordFlag& f : flags) {
        switch (f.flag) {
          case Flag::kSn: text = Replace(text, f.placeholder, NumText(i)); break;
          case Flag::kId: text = Replace(text, f.placeholder, id_text); break;
          case Flag::kClass:
            // Without a mapped classid the flag is blanked, unlike the price and picture flags,
            // which then stay in the text.
            ReplaceInPlace(text, f.placeholder, maps_classid ? class_link(CellWhole(columns.Value(u"classid"))) : Text());
            break;
          case Flag::kImg: {
            Text value = icon;
            if (icon_per_record) {
              const int32_t top = columns.Maps(u"istop") ? CellWhole(columns.Value(u"istop")) : 0;
              const int32_t good = columns.Maps(u"isgood") ? CellWhole(columns.Value(u"isgood")) : 0;
              Text name = u"h_" + it.channel;
              // istop comes before isgood: a record with istop 2 and isgood 1 gets "_topz". If
              // neither matches, the plain channel icon is used.
              if (top == 1) {
                name += u"_top";
              } else if (top == 2) {
                name += u"_topz";
              } else if (top == 3) {
                name += u"_tops";
              } else if (good == 1) {
                name += u"_good";
              }
              value = cms.img(name);
            }
            ReplaceInPlace(text, f.placeholder, value);
            break;
          }
          case Flag::kTopic:
            // The deductions can exceed tnum, as with tnum 3 and a picture, which leaves -1; 0 is
            // passed then.
            ReplaceInPlace(text, f.placeholder, cms.code_html(columns.At(topic_column), 1, width > 0 ? width : 0, it.sp));
            break;
          case Flag::kLinkurl: {
            const Text stored = maps_linkurl ? CellText(columns.At(linkurl_column)) : Text();
            // A link stored in the record wins over the built one, and the items part is not used
            // for it.
            ReplaceInPlace(text, f.placeholder, !stored.empty() ? cms.code_url(stored, 0) : record_link(id_text, items_part));
            break;
          }
          case Flag::kLinkstyle: text = Replace(text, f.placeholder, target_attr + style_attr); break;
          case Flag::kSpic: text = Replace(text, f.placeholder, spic); break;
          case Flag::kReview: text = Replace(text, f.placeholder, review_link); break;
          case Flag::kReviewurl:
            ReplaceInPlace(text, f.placeholder, cms.linkurl_common(u"review", u"nsort=" + it.channel + u";id=" + id_text));
            break;
          case Flag::kTim: text = Replace(text, f.placeholder, cms.time_type(CellText(columns.At(tim_column)), it.timetype)); break;
          case Flag::kPic:
            // picture was read above for the topic width. An empty one is passed on too, so pic
            // and pic_url decide what such a record shows.
            if (maps_pic) ReplaceInPlace(text, f.placeholder, cms.pic(it.channel, picture, pic_items));
            break;
          case Flag::kPicurl:
            if (maps_pic) {
              ReplaceInPlace(text, f.placeholder, cms.pic_url(picture));
              // {$picw} and {$pich} are filled in this step only: a template that uses them
              // without {$picurl} keeps them as text.
              ReplaceInPlace(text, u"{$picw}", NumText(it.picw));
              ReplaceInPlace(text, u"{$pich}", NumText(it.pich));
            }
            break;
          case Flag::kSummary:
            text = Replace(text, f.placeholder,
                           columns.Maps(u"summary") ? cms.code_text(columns.TextOf(u"summary"), 0, it.snum, u"...") : Text());
            break;
          case Flag::kUnit: {
            Text unit = columns.Maps(u"unit") ? columns.TextOf(u"unit") : Text();
            // A record without a unit of its own takes the channel's.
            if (unit.empty()) unit = it.page_unit;
            ReplaceInPlace(text, f.placeholder, unit);
            break;
          }
          case Flag::kDiscount:
            if (columns.Maps(u"discount")) ReplaceInPlace(text, f.placeholder, cms.fmt_discount(columns.TextOf(u"discount")));
            break;
          case Flag::kPrice:
            if (columns.Maps(u"price")) ReplaceInPlace(text, f.placeholder, cms.fmt_price(columns.Value(u"price")));
            break;
          case Flag::kPriceOld:
            if (columns.Maps(u"price_old")) {
              ReplaceInPlace(text, f.placeholder, cms.fmt_price(columns.Value(u"price_old")));
            }
            break;
          case Flag::kPriceNow:
            if (columns.Maps(u"price")) {
              // The discount is read without asking the map, so a query with a mapped price must
              // also return it once a template uses {$price_now}.
              const int32_t d = CellWhole(columns.Value(u"discount"));
              Variant percent(d);
              ReplaceInPlace(text, f.placeholder, cms.fmt_price(columns.Value(u"price"), percent));
              // The two numbers add up to 100: a discount of 80 passes 80 for {$price_now} and 20
              // for {$price_discount}.
              Variant rest(100 - d);
              ReplaceInPlace(text, u"{$price_discount}", cms.fmt_price(columns.Value(u"price"), rest));
            }
            break;
          case Flag::kUserView:
            if (columns.Maps(u"username")) ReplaceInPlace(text, f.placeholder, cms.user_view(columns.TextOf(u"username"), 0));
            break;
          case Flag::kEmoney:
            if (columns.Maps(u"emoney")) ReplaceInPlace(text, f.placeholder, cms.fmt_emoney(columns.Value(u"emoney"), 0));
            break;
          case Flag::kEmoneyCons:
            if (columns.Maps(u"emoney_cons")) {
              ReplaceInPlace(text, f.placeholder, cms.fmt_emoney(columns.Value(u"emoney_cons"), 3));
            }
            break;
          case Flag::kEmoneyCon:
            if (columns.Maps(u"emoney_con")) {
              ReplaceInPlace(text, f.placeholder, cms.fmt_emoney(columns.Value(u"emoney_con"), 0));
            }
            break;
          case Flag::kSpecialBrand:
            // "special" and "brand" share this step, so a template with both flags runs it once
            // per record.
            if (special_done) break;
            special_done = true;
            // The channel "shop" fills the brand flags and the others the special one. {$brandid}
            // is filled only along with a mapped brand, and a flag of the other group stays in the
            // text.
            if (shop) {
              if (columns.Maps(u"brand")) {
                ReplaceInPlace(text, u"{$brand}", columns.TextOf(u"brand"));
                if (columns.Maps(u"brandid")) ReplaceInPlace(text, u"{$brandid}", columns.TextOf(u"brandid"));
              }
            } else if (columns.Maps(u"specialid")) {
              ReplaceInPlace(text, u"{$special}", columns.TextOf(u"specialid"));
            }
            break;
          case Flag::kColumn:
            if (columns.Maps(f.name)) ReplaceInPlace(text, f.placeholder, columns.TextOf(f.name));
            break;
          case Flag::kNone: break;
        }
      }
      out += text;
      if (grid && i % cnum == 0) out += row_close;
      // The loop ends on eof, so a path that skipped this call would render the same record
      // forever.
      set.MoveNext();
    }
  }
  return i;
}

// out must come in fresh: a missing template is noticed by the record still being empty, and text
// from an earlier call would pass for a found one. After false, out may be partly filled.
bool ReadLabelTemplate(CMS_Main& cms, const Text& kind, const Text& strlabel, const Text& strstyle,
                       LabelTemplate& out) {
  Text unused;
  // Label and style form one row key, so "pic" with style "a" looks for "pic_a".
  cms.label_common_tpl(kind, strlabel + u"_" + strstyle, out.record, out.wrapper, unused);
  if (out.record.empty()) return false;
  out.grid = strlabel == u"pic";
  if (out.grid) {
    out.parts = Split(out.wrapper, u"$$$");
    // In label_show the five parts are the text before the rows, the row opening, the frame that
    // takes the rows, the row closing and the text after the frame.
    if (out.parts.size() != 5) return false;
    out.parts[2] = cms.code_trim(out.parts[2], 3);
    if (out.parts[2].empty()) out.parts[2] = u"{$tpl}";
  } else {
    // label_common_tpl puts a line break before the wrapper, so a blank cell can be recognised
    // only after trimming.
    out.wrapper = cms.code_trim(out.wrapper, 3);
    if (out.wrapper.empty()) out.wrapper = u"{$tpl}";
  }
  return true;
}

}  // namespace render

// A valid cache entry is returned before the template is read or the query run. The two marker
// texts leave the function before the store at the end, so a missing template or query is not
// cached.
Text CMS_Main::label_show(const Text& strnsort, const Text& strlabel, const Text& strstyle, const Text& stritems,
                          const Text& strcache) {
  const Text key = strnsort.empty() ? web_nsort() : strnsort;
  if (key.empty()) return Text();

  // The output cache: "name=minutes".
  Text cache_name;
  const size_t eq = strcache.find(u'=');
  if (eq != Text::npos) {
    double minutes = 0;
    if (ParseNumber(TextView(strcache).substr(eq + 1), minutes)) {
      // Half minutes round to the even number: "top=10.5" gives 10 and "top=11.5" gives 12. Text
      // that is no number gives 0, which turns the cache off.
      minutes = std::min(RoundHalfEven(minutes), 32767.0);
    } else {
      minutes = 0;
    }
    const Text name = strcache.substr(0, eq);
    if (minutes >= 1 && !name.empty()) {
      // The name alone is the key, without channel, style or items, so labels with different
      // output need different names.
      cache_name = u"label_" + name;
      const Variant entry = cache_get(cache_name);
      if (entry.is_text()) {
        const Text& stored = entry.text();
        // An entry is the time, "=" and the output. The first "=" divides them, so those in the
        // markup stay in the output.
        const size_t at = stored.find(u'=');
        double then = 0;
        double now = 0;
        // An entry whose time cannot be read counts as a miss and is rebuilt. The limit is
        // inclusive: with 10 minutes, a difference of 10 is still served.
        if (at != Text::npos && ParseDate(TextView(stored).substr(0, at), then) && ParseDate(time_now(), now) &&
            DateDiff(u"n", then, now) <= static_cast<int64_t>(minutes)) {
          return stored.substr(at + 1);
        }
      }
    }
  }

  const size_t dot = key.find(u'.');
  const Text channel = dot == Text::npos ? key : key.substr(0, dot);
  render::LabelTemplate t;
  if (!render::ReadLabelTemplate(*this, u"show", strlabel, strstyle, t)) {
    return u"label.show." + strlabel + u"_" + strstyle;
  }
  const Text& record = t.record;
  Text& tpl = t.wrapper;
  const bool grid = t.grid;
  std::vector<Text>& parts = t.parts;

  // The label items.
  render::RecordItems it = render::ReadRecordItems(*this, channel, stritems);
  const Text type = item_value(stritems, u"type");
  // In a list cnum is the number of records; in a grid it is the records per row and rnum the
  // number of rows. It is at least 1, so the remainder taken below cannot divide by 0.
  const int32_t cnum = Bounded(code_int(item_value(stritems, u"cnum")), 1, 100, 10);
  const int32_t rnum = Bounded(code_int(item_value(stritems, u"rnum")), 1, 100, 3);
  it.sp = item_value(stritems, u"sp");
  // "no" turns the ellipsis off, since an empty item already means the default.
  if (it.sp == u"no") {
    it.sp.clear();
  } else if (it.sp.empty()) {
    it.sp = u"...";
  }
  const Text channel_type = channel_item(channel, u"type");

  // The query.
  const int32_t count = grid ? cnum * rnum : cnum;
  Text field_map;
  // The whole key goes in here, not the channel, so a sub-key such as "news.hot" selects its own
  // query definition.
  const Text sql = label_common_sql(u"show", key, it.dataname, it.classid, it.specialid, it.nsort, it.sql_add, type,
                                    static_cast<int16_t>(count), field_map);
  if (sql.empty() || field_map.empty()) {
    return u"Channel: " + channel + u" ,  Type: " + channel_type + u" ,  label.show." + strlabel + u"." + strstyle;
  }

  Text out = grid ? parts[0] : Text();
  auto set = exec(sql, 1).object_as<Recordset>();
  int32_t i = 0;
  // Without an open recordset i stays 0 and the label is still put together, just without records.
  if (set && set->is_open()) {
    i = render::RenderRecords(*this, *set, field_map, record, it, grid ? cnum : 0, grid ? parts[1] : Text(),
                              grid ? parts[3] : Text(), out);
    set->Close();
  }

  Text result;
  if (grid) {
    // Closes a last row that is not full: 10 records with cnum 4 leave 2 over. After 8 the row is
    // closed already, and with no records none was opened.
    if (i > 0 && i % cnum != 0) out += parts[3];
    result = Replace(parts[2], u"{$tpl}", out) + parts[4];
  } else {
    result = Replace(tpl, u"{$tpl}", out);
  }
  // The format must match the reading above. A result without records is stored as well, so new
  // records may show only after the minutes have passed.
  if (!cache_name.empty()) cache_set(cache_name, time_now() + u"=" + result);
  return result;
}

}  // namespace zelkor
