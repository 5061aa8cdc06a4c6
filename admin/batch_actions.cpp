// Batch actions on the ticked rows of an admin list: the emitters that write
// the batch form's controls and record what they issued in the visitor's
// session, and the post side that checks a batch post against that record
// and runs the action.
//
// The table, key column, action column, value and extra statement of a
// batch post come from the issued record, never from the post: the posted
// copies are only compared with it. Only the row ids and the action word
// are taken from the post, and the action word must be one the list
// offered.
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/cms_main.h"
#include "engine/site_origin.h"

namespace zelkor {

using namespace host;

namespace {

constexpr char16_t kCrLf[] = u"\r\n";
// Issued-record names that are no hidden field of the form.
constexpr char16_t kDataNameKey[] = u"_data_name";
constexpr char16_t kOfferedKey[] = u"_offered";

// The flag actions: action word and the number it writes.
struct FlagAction {
  const char16_t* word;
  const char16_t* value;
};
constexpr FlagAction kFlagActions[] = {
    {u"hidden", u"1"}, {u"hidden2", u"0"}, {u"lock", u"1"},   {u"lock2", u"0"},   {u"isgood", u"1"},
    {u"isgood2", u"0"}, {u"istop", u"1"},  {u"istopz", u"2"}, {u"istops", u"3"}, {u"istop2", u"0"},
};

bool IsActionWord(const Text& word) {
  if (word == u"delete") return true;
  for (const FlagAction& a : kFlagActions) {
    if (word == a.word) return true;
  }
  return false;
}

const char16_t* FlagValue(const Text& word) {
  for (const FlagAction& a : kFlagActions) {
    if (word == a.word) return a.value;
  }
  return nullptr;
}

Text Hidden(const Text& name, const Text& value) {
  return u"<input type=hidden name=" + name + u" value=\"" + value + u"\">";
}

Text RowCheckbox(const Text& id, bool disabled) {
  return u"<input type=checkbox name=sel_id value=\"" + id + u"\"" + (disabled ? u" disabled" : u"") + u">";
}

// A plain SQL name: a letter or "_", then letters, digits and "_".
bool IsSqlName(const Text& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
    const bool digit = c >= u'0' && c <= u'9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// A number as a plain decimal: whole numbers without exponent, others in
// the shortest fixed form.
Text PlainNumber(double d) {
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return NumText(static_cast<int64_t>(d));
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return Text(buf, res.ptr);
}

// The record kept in the session: name/value pairs, names without case.
using Issued = std::vector<std::pair<Text, Text>>;

Issued FromVariant(const Variant& v) {
  Issued out;
  if (!v.is_array() || v.dims() != 2) return out;
  for (int32_t i = 0; i <= v.ubound(1); ++i) out.emplace_back(CStr(v(i, 0)), CStr(v(i, 1)));
  return out;
}

Variant ToVariant(const Issued& rec) {
  Variant v = Variant::Array2(static_cast<int32_t>(rec.size()) - 1, 1);
  for (size_t i = 0; i < rec.size(); ++i) {
    v(static_cast<int32_t>(i), 0) = Variant(rec[i].first);
    v(static_cast<int32_t>(i), 1) = Variant(rec[i].second);
  }
  return v;
}

const Text* Find(const Issued& rec, const Text& name) {
  for (const auto& [n, value] : rec) {
    if (EqualsNoCase(n, name)) return &value;
  }
  return nullptr;
}

void Put(Issued& rec, const Text& name, const Text& value) {
  for (auto& [n, v] : rec) {
    if (EqualsNoCase(n, name)) {
      v = value;
      return;
    }
  }
  rec.emplace_back(name, value);
}

Text IssuedName(const Text& data_name) { return u"hde_issued_" + LCase(data_name); }

}  // namespace

// Reads the issued record of the list of page slot 15, lets change() alter
// it and stores it back. The data name is recorded as issued.
template <typename F>
static void UpdateIssued(CMS_Main& cms, F change) {
  const Text data_name = CStr(cms.web(15));
  const Text name = IssuedName(data_name);
  Issued rec = FromVariant(cms.session_get(name));
  if (!Find(rec, kDataNameKey)) Put(rec, kDataNameKey, data_name);
  change(rec);
  cms.session_set(name, ToVariant(rec));
}

Text CMS_Main::hde_frm(const Text& strer) {
  Text action;
  if (strer == u"handle") {
    action = CStr(web(11)) + u"action=handle";
  } else if (strer.empty()) {
    action = web_browse_file();
  } else {
    action = strer;
  }
  UpdateIssued(*this, [](Issued&) {});
  return kCrLf + (u"<form name=frm_select action=\"" + code_input_text(Variant(action), 0) + u"\" method=post>") +
         kCrLf + Hidden(u"_chk", u"yes") + kCrLf + Hidden(u"_hde", u"yes") + kCrLf +
         Hidden(u"old_url", code_input_text(Variant(web_browse_file()), 0)) + kCrLf +
         Hidden(u"_data_name", code_input_text(web(15), 0));
}

Variant CMS_Main::hde_field(const Text& strt, const Text& strvar) {
  const Text name = u"_field_" + strt;
  UpdateIssued(*this, [&](Issued& rec) { Put(rec, name, strvar); });
  return Variant(kCrLf + Hidden(name, code_input_text(Variant(strvar), 0)));
}

Variant CMS_Main::hde_value(const Text& strt, const Text& strvar) {
  const Text name = u"_value_" + strt;
  UpdateIssued(*this, [&](Issued& rec) { Put(rec, name, strvar); });
  return Variant(kCrLf + Hidden(name, code_input_text(Variant(strvar), 0)));
}

Variant CMS_Main::hde_sql(const Text& strt, const Text& strvar) {
  const Text name = u"_sql_" + strt;
  UpdateIssued(*this, [&](Issued& rec) { Put(rec, name, strvar); });
  return Variant(kCrLf + Hidden(name, code_input_txt(strvar, 0)));
}

Text CMS_Main::hde_sel(const Text& strer) { return RowCheckbox(strer, strer.empty()); }

Text CMS_Main::hde_selid(const Text& strer) {
  if (strer.empty()) return kCrLf + Hidden(u"sel_id", CStr(web(6)));
  // A text that is no number raises the conversion error to the caller.
  return RowCheckbox(strer, CDbl(Variant(strer)) == 0);
}

Text CMS_Main::hde_all() const {
  return u"<input type=checkbox name=sel_all value=\"yes\" onclick=\"javascript:select_all();\">";
}

Text CMS_Main::hde_ck(const Text& strer) {
  Text options;
  Text offered = u",";
  for (const Text& part : Split(strer, u"|")) {
    if (part.empty()) continue;
    Text value = part;
    Text label = part;
    const int32_t colon = InStr(part, u":");
    if (colon > 0) {
      value = Left(part, colon - 1);
      label = Mid(part, colon + 1);
    } else if (IsActionWord(part)) {
      label = lang(u"common", u"ck_" + part);
    }
    offered += LCase(value) + u",";
    options += u"<option value=\"" + value + u"\">" + label + u"</option>";
  }
  UpdateIssued(*this, [&](Issued& rec) {
    const Text* before = Find(rec, kOfferedKey);
    // Words offered by earlier lists of the same data name stay offered.
    Put(rec, kOfferedKey, before ? *before + Mid(offered, 2) : offered);
  });
  return u"<select name=sel_type class=sel size=1>" + options +
         u"</select> <input type=submit class=btns value=\"" + lang(u"common", u"handle") +
         u"\" onclick=\"javascript:return select_click();\">";
}

bool CMS_Main::hde_chk() const {
  return chk(1) && request_ && Trim(request_->Form(u"_hde")) == u"yes";
}

Text CMS_Main::hde_data(const Text& strer) {
  return code_form(strer == u"_" ? Text(u"_hde") : Text(u"sel_type"));
}

void CMS_Main::hde_load() {
  if (!hde_chk()) return;
  if (code_str(session_get(u"manage_user")).empty() || !Manage_popedom(web_nsort())) {
    sys_error(u"Zelkor_CMS.asp?action=main&error=popedom", 1);
  }

  const Text posted_data = code_form(u"_data_name");
  const Text posted_key = code_form(u"_field_id");
  const Text action = LCase(code_form(u"sel_type"));
  // Whole numbers in the 32-bit range, written again as plain numbers.
  Text ids;
  int32_t id_count = 0;
  std::vector<Text> id_list;
  for (const Text& item : Split(code_selid(u"sel_id", 1), u",")) {
    const Variant n(item);
    if (item.empty() || !is_int(n, 1)) continue;
    const double d = CDbl(n);
    if (d < -2147483648.0 || d > 2147483647.0) continue;
    id_list.push_back(NumText(static_cast<int64_t>(d)));
  }
  for (const Text& id : id_list) {
    ids += (ids.empty() ? u"" : u",") + id;
    ++id_count;
  }
  const SiteOrigin site = request_ ? RequestOrigin(*request_) : SiteOrigin();
  const Text module_address = CStr(web(11));
  const Text posted_url = Trim(request_ ? request_->Form(u"old_url") : Text());
  const Text back = posted_url.empty() ? module_address
                                       : ReturnAddress(site, posted_url, ReturnCheck::kOwnSite, module_address);

  Text column_word = action;
  if (InStr(u",hidden2,lock2,isgood2,istopz,istops,istop2,", u"," + action + u",") > 0) {
    column_word = Left(action, Len(action) - 1);
  }
  const bool is_delete = action == u"delete";
  const Text field_name = u"_field_" + column_word;
  const Text value_name = u"_value_" + action;
  const Text sql_name = u"_sql_" + action;
  const Text posted_field = action.empty() ? Text() : code_form(field_name);

  auto no_term = [&] { page_msg(u"no_term", back, 1); };
  if (action.empty() || ids.empty() || posted_data.empty() || posted_key.empty() ||
      (!is_delete && posted_field.empty())) {
    no_term();
    return;
  }

  // The record issued for this list; the posted copies must match it.
  const Variant stored = session_get(IssuedName(posted_data));
  const Issued rec = FromVariant(stored);
  if (rec.empty()) {
    no_term();
    return;
  }
  auto issued = [&](const Text& name) {
    const Text* v = Find(rec, name);
    return v ? Trim(*v) : Text();
  };
  std::vector<Text> compared = {kDataNameKey, u"_field_id", value_name, sql_name};
  if (!is_delete) compared.push_back(field_name);
  for (const Text& name : compared) {
    if (code_form(name) != issued(name)) {
      no_term();
      return;
    }
  }
  const Text table = issued(kDataNameKey);
  const Text key = issued(u"_field_id");
  const Text column = is_delete ? Text() : issued(field_name);
  const Text value = issued(value_name);
  const Text extra = issued(sql_name);
  if (InStr(issued(kOfferedKey), u"," + action + u",") == 0 || !IsSqlName(table) || !IsSqlName(key) ||
      (!is_delete && !IsSqlName(column))) {
    no_term();
    return;
  }

  const Text where = u" where " + key + u" in (" + ids + u")";
  if (const char16_t* flag = FlagValue(action)) {
    exec(u"update " + table + u" set " + column + u"=" + flag + where, 0);
  } else if (is_delete) {
    const Text nsort = web_nsort();
    if (!nsort.empty() && channel_item(nsort, u"is_upload") == u"1") upload_del(nsort, Variant(ids));
    exec(u"delete from " + table + where, 0);
  } else {
    Text literal;
    if (IsNumeric(Variant(value))) {
      literal = PlainNumber(CDbl(Variant(value)));
    } else {
      Text v = value;
      if (v == u"_sys") v = Right(action, 1) == u"2" ? u"0" : u"1";
      literal = u"'" + Replace(v, u"'", u"''") + u"'";
    }
    exec(u"update " + table + u" set " + column + u"=" + literal + where, 0);
  }

  if (!extra.empty()) {
    Text statement = extra;
    if (InStr(statement, u"{$ids}", TextCompare) > 0) statement = Replace(statement, u"{$ids}", ids);
    if (InStr(statement, u"{$id}", TextCompare) > 0) {
      for (const Text& id : id_list) exec(Replace(statement, u"{$id}", id), 0);
    } else if (InStr(extra, u"{$ids}", TextCompare) > 0) {
      exec(statement, 0);
    }
  }

  web_set(5, u"handle");
  web_set(7, id_count);
  web_set(8, 0);
  page_msg(u"ok_handle", back, 1);
}

}  // namespace zelkor
