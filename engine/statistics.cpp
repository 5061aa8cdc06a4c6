// The statistics row: the site's counters, loaded once per application from
// db_sys_config, rolled over once a day and reached by name.
#include <algorithm>

#include "engine/cms_main.h"
#include "host/database.h"
#include "host/datetime.h"

namespace zelkor {

using namespace host;

namespace {

// The row has slots 0..50; 0..10 mirror db_sys_config.
constexpr int32_t kLastSlot = 50;
// web_load refills the low slots from the database columns. Slots 31 to 33 are filled when
// config_init builds the row, and slot 41 is written by update_user.
constexpr int32_t kSlotToday = 0;
constexpr int32_t kSlotForumNew = 7;
constexpr int32_t kSlotChannels = 10;
constexpr int32_t kSlotTimeOnline = 31;
constexpr int32_t kSlotOnline = 32;
constexpr int32_t kSlotOnlineUsers = 33;
constexpr int32_t kSlotUpdateUser = 41;

// Names must be in lower case: web_config lowers the name it is given and SlotOf then compares
// exactly.
struct NamedSlot {
  const char16_t* name;
  int32_t slot;
};

// Counters: set from a number, read as whole numbers.
constexpr NamedSlot kNumberSlots[] = {
    {u"counter", 1},  {u"max_online", 3}, {u"bbs_topic", 5},  {u"bbs_data", 6},
    {u"bbs_new", 7},  {u"num_reg", 8},    {u"num_online", 32}, {u"num_online_user", 33},
};

// Values kept as given.
constexpr NamedSlot kValueSlots[] = {
    {u"today_tim", 0}, {u"start_tim", 2}, {u"max_tim", 4}, {u"new_username", 9}, {u"num_channel", 10},
    {u"time_online", 31},
};

template <size_t N>
int32_t SlotOf(const NamedSlot (&table)[N], const Text& name) {
  for (const NamedSlot& s : table) {
    if (name == s.name) return s.slot;
  }
  // Slot 0 is a real slot, so "not found" has to be negative.
  return -1;
}

// Empty, Null and "" count as no value.
bool NoValue(const Variant& v) { return v.is_empty() || v.is_null() || (v.is_text() && v.text().empty()); }

// The calendar day of a date value or date text.
bool SameDay(const Variant& v, double day) {
  // A value that is no date counts as another day, which makes config_init run the daily change.
  if (!IsDate(v)) return false;
  const DateParts a = SplitDate(CDate(v));
  const DateParts b = SplitDate(day);
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// The names of a comma list, without the empty ones a list of the stored
// form does not hold.
std::vector<Text> ListNames(const Text& list) {
  std::vector<Text> names;
  for (const Text& n : Split(list, u",")) {
    if (!n.empty()) names.push_back(n);
  }
  return names;
}

bool ListHas(const Text& list, const Text& name) {
  // The commas around both texts make only whole names match: "ann" is not found in "joann,bob",
  // as ",ann," does not occur in ",joann,bob,".
  return InStr(u"," + list + u",", u"," + name + u",", TextCompare) > 0;
}

}  // namespace

// Takes the row from the application store, or builds and stores it when there is none, then runs
// the daily change if slot 0 is not today. On most requests the cached row is current and the
// method ends at the day test.
void CMS_Main::config_init() {
  config_data = cache_init_get(u"config");
  if (!config_data.is_array()) {
    // The array must exist before web_load, which fills it in place and throws when config_data is
    // no array.
    config_data = Variant::Array1(kLastSlot);
    web_load(u"config");
    config_data(kSlotTimeOnline) = time_now_;
    const Text all = sql_plus(u"online_count");
    const Text users = sql_plus(u"online_count.user");
    config_data(kSlotOnline) = all.empty() ? 0.0 : exec_num(all);
    config_data(kSlotOnlineUsers) = users.empty() ? 0.0 : exec_num(users);
    cache_init_set(u"config", config_data);
  }

  double today = 0;
  ParseDate(time_today_, today);
  if (SameDay(config_data(kSlotToday), today)) return;

  // A new day: the database's daily statements, then a fresh copy of the
  // database columns.
  auto run = [this](const Text& sql) {
    if (!sql.empty()) exec(sql);
  };
  // The daily statements run before web_load, so the fresh copy holds what they changed.
  run(sql_plus(u"today", u"todaytime=" + time_today_ + u"$$$t=0"));
  if (datatype_ == 0) {
    run(sql_plus(u"today.bbs_class"));
    run(sql_plus(u"today.user"));
    const Text define = sql_plus(u"today.define", u"nowtime=" + time_now_ + u"$$$todaytime=" + time_today_);
    for (const Text& piece : Split(define, u";")) run(piece);
  }
  web_load(u"config");
  // Set by hand after the reload, whatever the database returned; a slot 0 with an older date
  // would make the next request run the daily statements again.
  config_data(kSlotToday) = time_today_;
  config_data(kSlotForumNew) = 0;
  cache_init_set(u"config", config_data);
}

void CMS_Main::web_load(const Text& strer) {
  const Text what = LCase(strer);
  if (what == u"config") {
    if (!config_data.is_array()) throw ScriptError(kSubscriptOutOfRange);
    auto set = exec(sql_plus(u"config"), 1).object_as<Recordset>();
    if (!set || !set->is_open() || set->eof()) {
      // Closed first because sys_error does not return: it ends the request by throwing.
      if (set) set->Close();
      sys_error(lang(u"module", u"err_config", u"no"));
    }
    const Variant rows = set->GetRows();
    set->Close();
    // A row with fewer columns leaves the later slots as they were, and one with more is cut at
    // slot 50. GetRows puts the column first and the record second.
    const int32_t last = std::min(rows.ubound(1), kLastSlot);
    for (int32_t i = 0; i <= last; ++i) config_data(i) = rows(i, 0);
  } else if (what == u"user_honor") {
    user_honor_data = data_array(u"data.user_honor");
    user_honor_num = user_honor_data.is_array() ? user_honor_data.ubound(1) : 0;
  }
}

// Reads a slot when strvalue is empty and writes it otherwise, with the name in any letter case. A
// write puts the whole row back into the application store and returns Empty.
Variant CMS_Main::web_config(const Text& strer, const Variant& strvalue) {
  const Text name = LCase(strer);
  const Variant& data = config_data;  // reads leave the shared table uncopied
  if (const int32_t slot = SlotOf(kNumberSlots, name); slot >= 0) {
    // Text that is not a number is not stored; the call then acts as a read and returns the
    // current count.
    if (!NoValue(strvalue) && IsNumeric(strvalue)) {
      config_data(slot) = code_int(CStr(strvalue));
      cache_init_set(u"config", config_data);
      return Variant();
    }
    return code_int(code_str(data(slot)));
  }
  if (const int32_t slot = SlotOf(kValueSlots, name); slot >= 0) {
    if (NoValue(strvalue)) return data(slot);
    // An empty strvalue already means a read, so the word "null" is the way to clear a slot.
    config_data(slot) = strvalue.is_text() && strvalue.text() == u"null" ? Variant() : strvalue;
    cache_init_set(u"config", config_data);
    return Variant();
  }
  if (name == u"chn" || name == u"channel") {
    const Text channels = code_str(data(kSlotChannels));
    if (channels.empty()) return Variant();
    // Here strvalue is the key to look up in the channel list, not a value to store.
    return code_int(item_value(channels, code_str(strvalue), u";", u"="));
  }
  if (name == u"update_user") return update_user(code_str(strvalue));
  if (name == u"_update") {
    cache_init_set(u"config", config_data);
    return Variant();
  }
  if (name == u"_data") return config_data;
  return Variant();
}

// Handles the name list in slot 41 by a four-character command: "sea=" tests for a name, "add="
// and "del=" change the list, and "" returns it. Other text replaces the whole list, and "null"
// empties it.
Variant CMS_Main::update_user(const Text& strvalue) {
  Text list = code_str(config_data(kSlotUpdateUser));
  if (strvalue.empty()) return list;
  const Text prefix = Len(strvalue) >= 4 ? LCase(Left(strvalue, 4)) : Text();
  // Mid counts from 1, so "add=bob" gives the prefix "add=" and the name "bob".
  const Text name = Mid(strvalue, 5);
  auto store = [this](const Text& value) {
    config_data(kSlotUpdateUser) = value;
    cache_init_set(u"config", config_data);
  };
  if (prefix == u"sea=") return !name.empty() && ListHas(list, name);
  if (prefix == u"add=") {
    // The first name goes in without a comma. A name already listed in another letter case is not
    // added again.
    if (!name.empty() && !ListHas(list, name)) store(list.empty() ? name : list + u"," + name);
    return Variant();
  }
  if (prefix == u"del=") {
    if (name.empty() || !ListHas(list, name)) return Variant();
    // Every entry equal to the name without letter case goes, as sea=
    // finds it.
    std::vector<Text> kept;
    for (const Text& n : ListNames(list)) {
      if (!EqualsNoCase(n, name)) kept.push_back(n);
    }
    store(Join(kept, u","));
    return Variant();
  }
  store(strvalue == u"null" ? Text() : strvalue);
  return Variant();
}

}  // namespace zelkor
