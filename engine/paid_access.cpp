// Paid access, points ledger and upload bookkeeping: a member pays points
// once for an action on an item, every charge leaves a line in the points
// ledger, and the files uploaded for an item are attached to it when it is
// saved and deleted with it.
#include <vector>

#include "engine/cms_main.h"
#include "engine/member_slots.h"
#include "host/files.h"

namespace zelkor {

using namespace host;

namespace {


}  // namespace

int16_t CMS_Main::note_sp(const Text& strnsort, const Text& strhandle, int32_t striid, double strmoney,
                          double stremoney, int32_t strintegral, uint8_t strt, const Text& strremark) {
  if (!(stremoney > 0) && strintegral <= 0) return 0;
  if (!isuser()) return -1;
  if (user_timed()) return 0;
  const Text nsort = strnsort.empty() ? web_nsort() : strnsort;
  if (nsort.empty()) return 5;

  const Text userid = NumberText(RoundHalfEven(NumberOrZero(user(member_slot::kId))));
  const Text username = user(member_slot::kName);
  const Text key = u"username=" + code_sql(username, 1) + u"$$$nsort=" + code_sql(nsort, 1) + u"$$$handle=" +
                   code_sql(strhandle, 1) + u"$$$iid=" + NumText(striid);
  const Text query = sql_plus(u"note_query", key);
  if (!query.empty() && exec_num(query) >= 1) return 0;

  const double points = NumberOrZero(user(member_slot::kEmoney));
  const double integral = NumberOrZero(user(member_slot::kIntegral));
  if (stremoney > points || integral < strintegral) return 1;
  if (strt == 0) return 2;

  // The remark goes last: no later parameter is looked for inside it.
  exec_named(u"note_sp", u"userid=" + userid + u"$$$username=" + code_sql(username, 1) + u"$$$nsort=" +
                             code_sql(nsort, 1) + u"$$$iid=" + NumText(striid) + u"$$$money=" +
                             NumberText(strmoney) + u"$$$emoney=" + NumberText(stremoney) + u"$$$integral=" +
                             NumText(strintegral) + u"$$$handle=" + code_sql(strhandle, 1) + u"$$$tim=" +
                             code_sql(time_now_, 1) + u"$$$remark=" + code_sql(strremark, 1));
  if (datatype_ == 0 && NumberOrZero(userid) > 0) {
    exec_named(u"note_sp.user", u"userid=" + userid + u"$$$money=" + NumberText(strmoney) + u"$$$emoney=" +
                                    NumberText(stremoney) + u"$$$integral=" + NumText(strintegral));
  }
  notes_sp(static_cast<int32_t>(NumberOrZero(userid)), username, nsort, striid, 0, 0 - stremoney, -strintegral, strhandle,
           strremark, time_now_);

  // The session copy is charged too, so that a second purchase before the
  // member's row is read again cannot spend the same points.
  user(member_slot::kEmoney, NumberText(points - stremoney));
  user(member_slot::kIntegral, NumberText(integral - strintegral));
  user(member_slot::kMoney, NumberText(NumberOrZero(user(member_slot::kMoney)) - strmoney));
  return 0;
}

void CMS_Main::notes_sp(int32_t struserid, const Text& strusename, const Text& strnsort, int32_t striid,
                        double strmoney, double stremoney, int32_t strintegral, const Text& strhandle,
                        const Text& strremark, const Text& strtim) {
  const Text tim = strtim.empty() ? time_now_ : strtim;
  double id = struserid;
  Text name = strusename;
  if (name.empty() || struserid == 0) {
    id = RoundHalfEven(NumberOrZero(user(member_slot::kId)));  // 0 for a guest
    name = user(member_slot::kName);
  }
  exec_named(u"notes_sp", u"userid=" + NumberText(id) + u"$$$username=" + code_sql(name, 1) + u"$$$nsort=" +
                              code_sql(strnsort, 1) + u"$$$iid=" + NumText(striid) + u"$$$money=" +
                              NumberText(strmoney) + u"$$$emoney=" + NumberText(stremoney) + u"$$$integral=" +
                              NumText(strintegral) + u"$$$handle=" + code_sql(strhandle, 1) + u"$$$tim=" +
                              code_sql(tim, 1) + u"$$$remark=" + code_sql(strremark, 1));
}

// ---- uploads ----

void CMS_Main::upload_del(const Text& strnsort, const Variant& striid) {
  std::vector<Variant> ids;
  if (striid.is_array()) {
    for (int32_t i = 0; i <= striid.ubound(1); ++i) ids.push_back(striid(i));
  } else {
    for (const Text& part : Split(code_str(striid), u",")) ids.emplace_back(part);
  }
  if (ids.empty()) return;

  const Text nsort = code_sql(strnsort, 1);
  // Stored paths are trusted only inside the upload directory: no "..",
  // no disk path, no address of another scheme.
  Text upload_root;
  try {
    upload_root = map_path(dirs(u"upload", 0));
  } catch (const ScriptError&) {
    upload_root.clear();  // no upload directory on this host: no file is deleted
  }
  if (!upload_root.empty() && upload_root.back() != u'/') upload_root += u'/';
  for (const Variant& raw : ids) {
    if (!is_int(raw, 1)) continue;
    const Text id = NumberText(CDbl(raw));
    const Text where = u"nsort=" + nsort + u"$$$iid=" + id;
    const Text select = sql_plus(u"upload.url", where);
    const Variant urls = select.empty() ? Variant() : exec_array(select);
    if (urls.is_array()) {
      for (int32_t r = 1; r <= urls.ubound(1); ++r) {
        const Text url = code_str(urls(r, 0));
        if (upload_root.empty() || url.empty() || InStr(url, u"..") > 0 || InStr(url, u":") > 0 || IsDiskPath(url)) continue;
        Text disk;
        try {
          disk = dir_file_mappath(url, 1);
        } catch (const ScriptError&) {
          continue;  // a path the host refuses to map
        }
        if (disk.size() <= upload_root.size() || !StartsWith(disk, upload_root)) continue;
        file_delete(url, 1);
      }
    }
    exec_named(u"upload.del", where);
  }
}

void CMS_Main::upload_note(const Text& strnsort, int32_t striid) {
  Text list = code_form(u"_upid");
  if (list.empty()) return;
  if (list.front() == u',') list.erase(0, 1);
  const Text nsort = code_sql(strnsort, 1);
  for (const Text& part : Split(list, u",")) {
    if (!is_int(Variant(part), 1)) continue;
    const Text id = NumberText(CDbl(Variant(part)));
    // Only a row that no item holds yet: a posted id must not move another
    // item's file.
    if (exec_num(u"select count(*) from db_sys_upload where u_id=" + id + u" and u_type<>1") < 1) continue;
    exec_named(u"upload.update", u"id=" + id + u"$$$nsort=" + nsort + u"$$$iid=" + NumText(striid));
  }
}

}  // namespace zelkor
