// The who-is-online list: the table db_user_online with one row per member
// or guest seen within the time-out, kept once per visit step, and the
// online figures of the statistics row.
#include <optional>

#include "engine/cms_main.h"
#include "host/database.h"
#include "host/datetime.h"

namespace zelkor {

using namespace host;

namespace {

constexpr int32_t kTitleWidth = 250;  // characters of l_where
constexpr int32_t kItemSlot = 7;      // web(7): id of the item shown

// The statements of one visit step as one change: the visitor's row and
// the counter are written together or not at all, so a statement that
// fails leaves neither half behind.
class StepTransaction {
 public:
  explicit StepTransaction(std::shared_ptr<Connection> conn) : conn_(std::move(conn)) { conn_->BeginTrans(); }
  ~StepTransaction() {
    if (!conn_) return;
    try {
      conn_->RollbackTrans();
    } catch (const ScriptError&) {
      // Closing the connection at page end drops the transaction as well.
    }
  }
  StepTransaction(const StepTransaction&) = delete;
  StepTransaction& operator=(const StepTransaction&) = delete;

  void Commit() {
    conn_->CommitTrans();
    conn_.reset();
  }

 private:
  std::shared_ptr<Connection> conn_;
};

}  // namespace

void CMS_Main::Zelkor_CMS_Load_Online() {
  if (isuser_ && user_data.is_array()) user_group_member(user_data(2));
  if (!page_power_.empty()) page_check_ = user_power_check(page_power_, 255);

  const Text now = time_now_;
  // Runs a named query unless it has no form for this database kind.
  auto run = [this](const char16_t* key, const Text& params = Text()) {
    const Text sql = sql_plus(key, params);
    if (!sql.empty()) exec(sql);
  };
  auto number = [this](const char16_t* key, const Text& params = Text()) {
    const Text sql = sql_plus(key, params);
    return sql.empty() ? 0.0 : exec_num(sql);
  };
  auto count = [this](const char16_t* name) { return CLng(web_config(name)); };

  if (cookies_on && (user_space_ == 1 || user_space_ == 2)) {
    // Every text value is escaped for SQL (which also drops "$$$"); the
    // item id goes into a bare placeholder and is sent only as a number.
    const Variant item = web(kItemSlot);
    const Text iid = is_int(item, 1) ? NumberText(CDbl(item)) : Text(u"0");
    const Text place = u"$$$nsort=" + code_sql(web_nsort(), 1) + u"$$$iid=" + iid + u"$$$where=" +
                       code_sql(Left(web_tit(), kTitleWidth), 1) + u"$$$now=" + now;
    const Text ip = code_sql(ip_sys(0), 1);
    const Text from = u"$$$ip=" + ip + u"$$$sys=" + code_sql(ip_sys(1), 1);
    const uint8_t tracking = Num(1);
    const bool counting = Num(2) > 1;
    std::optional<StepTransaction> step;
    if (isuser_ ? tracking != 0 : tracking > 1) step.emplace(connection());

    if (isuser_) {
      if (tracking != 0) {
        const Text id = is_int(user_data(0), 1) ? NumberText(CDbl(user_data(0))) : Text(u"0");
        const Text who = u"userid=" + id + u"$$$username=" + code_sql(code_str(user_data(1)), 1);
        if (number(u"online_query", who) == 0) {
          web_config(u"num_online", count(u"num_online") + 1);
          web_config(u"num_online_user", count(u"num_online_user") + 1);
        }
        if (datatype_ == 1) {
          run(u"online.add", who + place + from);
        } else {
          const Text member = u"$$$userid=" + id;
          if (!(number(u"online.user.exists", u"userid=" + id) > 0)) {
            run(u"online.add", who + place + from);
            run(u"online_config.add");
            run(u"online.user.user", u"ip=" + ip + u"$$$now=" + now + member);
          } else {
            run(u"online.user.exists.user_online", Mid(place, 4) + member);
            run(u"online.user.exists.user", u"ip=" + ip + u"$$$now=" + now + member);
          }
        }
        if (counting) run(u"online_config.add");
      }
    } else if (tracking > 1) {
      const Text sid = session_id();
      if (code_str(cookies_get(u"guest_name")) != sid) cookies_set(u"guest_name", sid);
      const Text guest = u"username=" + code_sql(sid, 1);
      const Text all = u"userid=0$$$" + guest + place + from;
      if (datatype_ == 1) {
        run(u"online.add", all);
      } else if (!(number(u"online.guest.exists", guest) > 0)) {
        run(u"online.add", all);
        run(u"online_config.add");
      } else {
        run(u"online.guest.exists.user_online", Mid(place, 4) + u"$$$" + guest);
      }
      if (user_space_ == 1) web_config(u"num_online", count(u"num_online") + 1);
      if (counting) run(u"online_config.add");
    }

    const int32_t online = count(u"num_online");
    if (online > count(u"max_online")) {
      run(u"online_update.max", u"maxonline=" + NumText(online) + u"$$$maxtim=" + now);
      web_config(u"max_online", online);
      web_config(u"max_tim", now);
    }
    if (step) step->Commit();
  }

  // Clean-up, at most once per time-out for the whole site. A last
  // clean-up time that is no date counts as long past.
  double at = 0;
  ParseDate(now, at);
  const Variant last = web_config(u"time_online");
  const double timeout = nums(1);
  if (!IsDate(last) || static_cast<double>(DateDiff(u"s", CDate(last), at)) > timeout * 60) {
    run(u"online_delete.out", u"outminute=" + NumberText(timeout));
    web_config(u"time_online", now);
    web_config(u"num_online", number(u"online_count"));
    web_config(u"num_online_user", number(u"online_count.user"));
  }
}

}  // namespace zelkor
